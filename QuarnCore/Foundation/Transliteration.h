#pragma once

#include <string>

namespace quarn {

// The text run through an ICU transform (for example "Any-Latin"); unchanged
// when the transform cannot be built.
std::string icuTransformed(const std::string& text, const char* transformID);

} // namespace quarn
