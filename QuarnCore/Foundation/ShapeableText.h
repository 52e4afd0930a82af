#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Outside text as it may be handed to a text shaper. A shaper's work on one
// user-perceived character (grapheme cluster) grows with its length, and a
// single character may be made of a letter and any number of marks (Unicode
// puts no bound on it): a character longer than the longest real ones keeps
// its first scalars, and the rest are shown as one replacement character.
namespace quarn::characters {

// Real characters stay under this: a base and the 30 marks that Unicode's
// stream-safe text format lets follow it, which holds emoji sequences too.
inline constexpr std::size_t mostShapedScalars = 31;
// What stands for the scalars left out of a character.
inline constexpr char16_t leftOutSign = u'\uFFFD';

// The text with every character held to `mostShapedScalars`; none when no
// character is longer, so that the common case copies nothing.
std::optional<std::u16string> shapeable(std::u16string_view text);

} // namespace quarn::characters
