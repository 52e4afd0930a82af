#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "QuarnCore/Platform/ReadResult.h"

namespace quarn {

// Where extraction stops. Pages may share one content stream that each page
// decodes again, so a small file can cost seconds a page: text, pages and
// time are all bounded. The time is the calling thread's CPU time from the
// start of loading, checked before each page, through poppler after every
// eleven or so operators inside one, and once pages are read every 256 bytes
// poppler reads from the file, after which every read ends: a damaged stream's
// pile of operands with no operator, which poppler never interrupts and Flate
// inflates up to a thousandfold, stops within about 0.01 s. A page stopped
// inside keeps the text read so far. In a release build the corpus's pages
// sharing 4 MB of paths, its damaged streams and 64 MB of piled operands in
// a 66 KB file each cost 0.6 s.
//
// Before poppler sees the file, a file naming more objects than its length
// can hold (a table's size, an index, an object number) or more pages (a
// page tree's count, a linearized file's) is refused: poppler sizes its
// object table and its page cache from those numbers. Pages are read in the
// order they draw their text, and a page adds at most maxTextBytes characters.
struct DocumentTextLimits {
    std::size_t maxTextBytes = 262'144;
    int maxPages = 200;
    double maxSeconds = 0.6; // CPU seconds; loading the file counts
};

struct DocumentTextRead {
    std::string text;
    bool cut = false; // a limit stopped it before the last page
};

// The text of documents users bring (PDF). QuarnCore reads none itself:
// until the platform installs a reader, every document is refused as one
// whose reader is not installed.
class DocumentText {
public:
    virtual ~DocumentText() = default;
    // The text of the pages of a PDF file, in UTF-8, pages ended by a form
    // feed, until a limit is reached; empty for a PDF without text.
    virtual ReadResult<DocumentTextRead> pdfText(std::span<const std::uint8_t> data,
                                                 const DocumentTextLimits& limits) const = 0;

    // Safe from any thread.
    static std::shared_ptr<const DocumentText> current();
    static void install(std::shared_ptr<const DocumentText> reader);
};

} // namespace quarn
