#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// User-perceived characters (grapheme clusters) of UTF-8 text.
namespace quarn::characters {

// Whether a byte continues a UTF-8 sequence rather than starting one.
inline bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte offsets where each character starts, followed by the text's length.
std::vector<std::size_t> boundaries(std::string_view text);
// The characters themselves, as views into the text.
std::vector<std::string_view> split(std::string_view text);
std::size_t count(std::string_view text);
// The same over UTF-16 code units.
std::vector<std::size_t> boundaries(std::u16string_view text);
// Where the character that holds the scalar beginning at byte `at` begins
// and ends. `from` is where a character begins, at or before `at`: the text
// is read from there to that character's end only. The text's end ends its
// last character, which may go on when more of the text comes.
struct Extent {
    std::size_t begin = 0, end = 0;
};
Extent characterAt(std::string_view text, std::size_t from, std::size_t at);
// Whether one character (as `split` gives them) is white space or a line
// break (Unicode's), judged by its first scalar.
bool isSpaceOrLineBreak(std::string_view character);
// The text without white space and line breaks at either end.
std::string trimmedWhitespace(std::string_view text);
// Full Unicode case mappings under the root locale.
std::string lowerCased(std::string_view text);
std::string upperCased(std::string_view text);
// Equal after full case folding.
bool equalIgnoringCase(std::string_view a, std::string_view b);
// Negative, zero or positive as a sorts before, with or after b after full case folding.
int compareIgnoringCase(std::string_view a, std::string_view b);

// Outside text as it may be handed to a text shaper. A shaper's work on one
// character grows with its length, and a single character may be made of a
// letter and any number of marks (Unicode puts no bound on it): a character
// longer than the longest real ones keeps its first scalars, and the rest
// are shown as one replacement character.
// Real characters stay under this: a base and the 30 marks that Unicode's
// stream-safe text format lets follow it, which holds emoji sequences too.
inline constexpr std::size_t mostShapedScalars = 31;
// What stands for the scalars left out of a character.
inline constexpr char16_t leftOutSign = u'\uFFFD';

// The text with every character held to `mostShapedScalars`; none when no
// character is longer, so that the common case copies nothing.
std::optional<std::u16string> shapeable(std::u16string_view text);

// Code units of the text's first `characters` characters, or the whole
// length when it holds no more. Reads no further than it needs to.
std::size_t firstCharactersLength(std::u16string_view text, std::size_t characters);

} // namespace quarn::characters
