#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <cstddef>

namespace quarn::pdfText {

// Where extraction stops. Pages may share one content stream that each page
// decodes again, so a small file can cost seconds a page: text, pages and
// time are all bounded. The time is the calling thread's CPU time from the
// start of loading, checked before each page and, through poppler, every
// eleven or so operators inside one, so a file costs at most maxSeconds plus
// those operators and the text layout of the page that ran out (a page stopped
// inside keeps the text read so far).
struct Limits {
    std::size_t maxTextBytes = 262'144;
    int maxPages = 200;
    double maxSeconds = 0.8; // CPU seconds; loading the file counts
};

struct Extracted {
    std::string text;
    bool cut = false; // a limit stopped it before the last page
};

// The text of the pages of a PDF file, in UTF-8, pages ended by a form feed
// as pdftotext ends them, until a limit is reached (the text then stops at the
// page passing maxTextBytes); empty for a PDF without text, or a locked one.
// None when the bytes are not a PDF that opens.
std::optional<Extracted> extract(std::span<const std::uint8_t> data, const Limits& limits = {});

} // namespace quarn::pdfText
