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
// start of loading, checked before each page and, through poppler, after
// every eleven or so operators inside one, so a page stopped inside keeps the
// text read so far. Past maxSeconds a file costs at most those operators and
// the layout of the text read, except for one case poppler never checks:
// operands piled up with no operator between them, which only a damaged stream
// holds. They cost reading alone, about 26 ns a decoded byte in a release
// build: a stream of 64 MB of them costs 1.7 s, and Flate packs that into a
// 66 KB file. The pages-sharing-paths and damaged-stream files of the fuzz
// corpus cost 0.62-0.67 s each.
struct Limits {
    std::size_t maxTextBytes = 262'144;
    int maxPages = 200;
    double maxSeconds = 0.6; // CPU seconds; loading the file counts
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
