#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small locale-free text helpers shared by the parsers.
namespace quarn::text {

// Splits at every newline character (LF, VT, FF, CR, NEL, LS, PS); CR LF is one
// break. Empty pieces are kept.
std::vector<std::string> splitLines(std::string_view s);
// The same lines, as views into the text, without copying them.
void forEachLine(std::string_view s, const std::function<void(std::string_view)>& line);
// Removes the given characters from both ends.
std::string trim(std::string_view s, std::string_view chars = " \t\r\n");
// A whole text as a base-10 signed 64-bit integer: optional "+" or "-", then
// digits only, no blanks, no overflow.
std::optional<std::int64_t> parseInt64(std::string_view s);
// ASCII letters only, whatever the process locale; other bytes pass through.
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);

} // namespace quarn::text
