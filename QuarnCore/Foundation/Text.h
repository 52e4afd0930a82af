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
// Only ASCII letters change case; other bytes stay as they are.
std::string asciiUpper(std::string_view s);
std::string asciiLower(std::string_view s);
// Unicode scalars of UTF-8 text; a malformed byte reads as U+FFFD.
std::u32string scalars(std::string_view utf8);
void appendUtf8(std::string& out, char32_t c);
std::string utf8(std::u32string_view scalars);
// The text with each ill-formed UTF-8 sequence replaced by U+FFFD, one per
// maximal subpart, as the WHATWG decoder does; valid text comes back unchanged.
std::string repairedUtf8(std::string_view bytes);
// A control character (C0, DEL, C1) or a mark, embedding, override or isolate
// that changes the direction of the text around it: a name holding one can
// hide text or reorder what is shown next to it.
bool hidesOrReorders(char32_t c);

} // namespace quarn::text
