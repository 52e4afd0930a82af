#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Locale-free number reading shared by the model readers.
namespace quarn::detail {

// The whole text as a 32-bit float, the way the C library's strtof reads it in
// the "C" locale: optional sign, decimal or 0x-hexadecimal digits, exponent,
// inf/infinity/nan. Out-of-range values become infinity or zero. Nothing for an
// empty text, leading white space or characters left over.
std::optional<float> parseFloat(std::string_view text);

// True when the bytes are valid UTF-8.
bool isValidUtf8(std::string_view bytes);

// UTF-8 with each invalid sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view bytes);

} // namespace quarn::detail
