#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

namespace quarn {

// A reply's inline Markdown (emphasis, strong, code, strike-through and
// links) as escaped rich text for a label. Block syntax stays as typed and
// whitespace is kept; only http, https and mailto links are made clickable,
// any other shows as its text. Never fails: an unmatched marker is text.
namespace ChatMarkdown {
QString html(const std::string& text);
// A reply is converted in pieces that no span crosses, so a closed piece
// converts the same whatever text follows it, and a streaming reply converts
// only its last piece again. A piece closes at the first line break past
// `pieceBytes`, else at the first space past twice that, else at three times
// that, moved on to where a character ends: a paragraph without breaks is
// still cut, and never inside a character. A character too long to show
// whole ends its piece with the part of it that is shown, and the rest of it
// is left out. A code fence open at a cut goes on in the next piece. Offsets
// are bytes.
struct Piece {
    std::size_t begin = 0, end = 0; // the piece's text
    std::size_t next = 0;           // where the following piece begins (a cut line break, or the rest of a long character, is left out)
    int fenceIn = 0, fenceOut = 0;  // backticks of a code fence open at the start, at the end
    bool closed = false;            // false: the piece runs to the text's end and may still grow
    bool operator==(const Piece&) const = default;
};
inline constexpr std::size_t pieceBytes = 4096;
inline constexpr qsizetype paragraphChars = 2048, solidChars = 4096;
Piece piece(std::string_view text, std::size_t begin, int fenceIn = 0);
// One piece cut into blocks at line breaks no span crosses, each block at
// least `minChars` long but the last, each as rich text like `html`; the
// breaks themselves are left out. Text without such a break is cut after the
// first free space past `paragraphChars`, else at `solidChars`, each moved on
// to where a character begins, keeping every character. Its work grows with the piece, not the text. `lineBreakAfter`
// gets, for each block, whether a line break left out follows it (else the
// next block goes on with the same line).
std::vector<QString> pieceBlocks(std::string_view text, const Piece& piece, qsizetype minChars,
                                 std::vector<bool>* lineBreakAfter = nullptr);
// The characters a block of `pieceBlocks` (or `html`) shows, line breaks as
// line feeds.
QString plainText(const QString& html);
// The blocks of every piece of `text`, in order: what a streamed reply shows
// once it has ended.
std::vector<QString> htmlBlocks(std::string_view text, qsizetype minChars);
bool linkAllowed(const QString& url);
// The steps `html` takes on `text`: its work, which grows linearly with the
// text (past 32 a character and 2,000,000 it gives up and shows plain text).
std::size_t steps(const std::string& text);
} // namespace ChatMarkdown

} // namespace quarn
