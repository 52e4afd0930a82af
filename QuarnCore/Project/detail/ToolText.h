#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text helpers shared by the tool library's folder and name rules.
namespace quarn::tooltext {

// Tabs and the Unicode space separators; line breaks are not blanks.
std::string_view trimBlanks(std::string_view s);
std::string_view trimSpacesAndTabs(std::string_view s);
// Calls f(codePoint, byteBegin, byteEnd) for each code point; invalid bytes give -1.
template <class F> void forEachCodePoint(std::string_view s, F&& f);
bool isLetter(std::int32_t c);
bool isNumeric(std::int32_t c);
bool containsNumeric(std::string_view s);
// Lower-cased maximal runs of letters.
std::vector<std::string> letterWords(std::string_view s);
std::string lower(std::string_view s);
std::string upper(std::string_view s);
// The pieces between any of the separator bytes, empty pieces dropped.
std::vector<std::string_view> splitDroppingEmpty(std::string_view s, std::string_view separators);

} // namespace quarn::tooltext

#include "QuarnCore/Project/detail/ToolText.inl"
