#pragma once

#include <string>
#include <string_view>

namespace quarn::unicode {

// Unicode normalisation form C of UTF-8 text; text that is not UTF-8 comes back unchanged.
std::string nfc(std::string_view text);
// Canonically equivalent texts are equal.
bool canonicallyEqual(std::string_view a, std::string_view b);

} // namespace quarn::unicode
