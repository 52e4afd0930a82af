#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <cstddef>

namespace quarn::pdfText {

// Where extraction stops. Pages may share one content stream that each page
// decodes again, so a small file can cost seconds a page: text, pages and
// time are all bounded. Poppler cannot stop inside a page, so the time is
// checked between pages and the last page read may pass it.
struct Limits {
    std::size_t maxTextBytes = 262'144;
    int maxPages = 200;
    double maxSeconds = 1.0; // the first page is always read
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
