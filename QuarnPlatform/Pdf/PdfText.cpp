#include "QuarnPlatform/Pdf/PdfText.h"

#include <climits>
#include <ctime>
#include <memory>

#include <poppler/ErrorCodes.h>
#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>
#include <poppler/Stream.h>
#include <poppler/TextOutputDev.h>

namespace quarn::pdfText {

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Asked by poppler every few operators of a page, so one page with a huge
// content stream stops inside itself, not after it.
struct Budget {
    double start = threadSeconds();
    double seconds = 0;
    bool over = false;

    bool spent() {
        if (!over && threadSeconds() - start > seconds) over = true;
        return over;
    }
    static bool abortCheck(void* self) { return static_cast<Budget*>(self)->spent(); }
    static bool showAnnotation(Annot*, void* self) { return !static_cast<Budget*>(self)->spent(); }
};

void append(void* text, const char* bytes, int length) {
    if (length > 0) static_cast<std::string*>(text)->append(bytes, std::size_t(length));
}

} // namespace

std::optional<Extracted> extract(std::span<const std::uint8_t> data, const Limits& limits) {
    // Under ten bytes nothing is a PDF (poppler's own document loader agrees).
    if (data.size() < 10 || data.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    Budget budget;
    budget.seconds = limits.maxSeconds;
    // A chat attachment's damage is the user's message, not a log line; and
    // quiet without a callback, poppler does not format a message for every
    // stray token of a damaged stream, which was most of such a page's time.
    const GlobalParamsIniter params(nullptr);
    globalParams->setErrQuiet(true);
    // Poppler reads the buffer in place and keeps no pointer past the document.
    auto* stream = new MemStream(reinterpret_cast<const char*>(data.data()), 0, Goffset(data.size()), Object(objNull));
    PDFDoc document(stream, GooString(""), GooString(""));
    Extracted out;
    if (!document.isOk()) {
        if (document.getErrorCode() == errEncrypted) return out;
        return std::nullopt;
    }
    const int pages = document.getNumPages();
    for (int i = 0; i < pages; ++i) {
        if (i >= limits.maxPages || out.text.size() > limits.maxTextBytes || budget.spent()) {
            out.cut = true;
            break;
        }
        if (!document.getPage(i + 1)) continue;
        // As pdftotext lays a page out by default: physical layout, not raw order.
        std::string page;
        {
            TextOutputDev device(append, &page, true, 0, false, false);
            if (!device.isOk()) continue;
            document.displayPage(&device, i + 1, 72, 72, 0, false, true, false, Budget::abortCheck, &budget,
                                 Budget::showAnnotation, &budget);
        }
        out.text += page;
        out.text += '\f';
        if (budget.over) {
            out.cut = true;
            break;
        }
    }
    return out;
}

} // namespace quarn::pdfText
