#include "QuarnPlatform/Pdf/PdfText.h"

#include <algorithm>
#include <climits>
#include <cstring>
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
    std::size_t read = 0; // bytes read since the last look at the clock
    bool pages = false;   // reads end only once pages are read: a file whose loading ran long is not unreadable

    bool spent() {
        if (!over && threadSeconds() - start > seconds) over = true;
        return over;
    }
    static bool abortCheck(void* self) { return static_cast<Budget*>(self)->spent(); }
    static bool showAnnotation(Annot*, void* self) { return !static_cast<Budget*>(self)->spent(); }
};

// The file as poppler reads it, every stream of it cut from this one: once
// the budget is spent every read ends, so nothing poppler never checks (a
// damaged stream's pile of operands, which Flate may inflate a thousandfold)
// reads on. The budget is asked every 256 bytes read.
class BudgetedStream : public BaseStream {
public:
    BudgetedStream(const char* buffer, Goffset start, Goffset length, Object&& dictionary, Budget& budget)
        : BaseStream(std::move(dictionary), length), buf_(buffer), start_(start), end_(start + length), at_(start),
          budget_(budget) {}

    BaseStream* copy() override { return new BudgetedStream(buf_, start_, end_ - start_, dict.copy(), budget_); }
    Stream* makeSubStream(Goffset start, bool limited, Goffset length, Object&& dictionary) override {
        const Goffset size = !limited || start + length > end_ ? end_ - start : length;
        return new BudgetedStream(buf_, start, size, std::move(dictionary), budget_);
    }
    StreamKind getKind() const override { return strWeird; }
    void reset() override { at_ = start_; }
    void close() override {}
    int getChar() override { return open(1) ? (buf_[at_++] & 0xff) : EOF; }
    int lookChar() override { return open(0) ? (buf_[at_] & 0xff) : EOF; }
    Goffset getPos() override { return at_; }
    void setPos(Goffset pos, int dir = 0) override {
        const Goffset i = dir >= 0 ? pos : end_ - pos;
        at_ = i < start_ ? start_ : i > end_ ? end_ : i;
    }
    Goffset getStart() override { return start_; }
    void moveStart(Goffset delta) override {
        start_ += delta;
        length -= delta;
        at_ = start_;
    }
    int getUnfilteredChar() override { return getChar(); }
    void unfilteredReset() override { reset(); }

private:
    bool hasGetChars() override { return true; }
    int getChars(int count, unsigned char* out) override {
        if (count <= 0 || !open(std::size_t(count))) return 0;
        const int n = int(std::min<Goffset>(count, end_ - at_));
        std::memcpy(out, buf_ + at_, std::size_t(n));
        at_ += n;
        return n;
    }
    // Whether there is a byte to read, counting n read.
    bool open(std::size_t n) {
        if (at_ < start_ || at_ >= end_ || (budget_.pages && budget_.over)) return false;
        if (!budget_.pages) return true;
        budget_.read += n;
        if (budget_.read >= 256) {
            budget_.read = 0;
            if (budget_.spent()) return false;
        }
        return true;
    }

    const char* buf_;
    Goffset start_, end_, at_;
    Budget& budget_;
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
    auto* stream = new BudgetedStream(reinterpret_cast<const char*>(data.data()), 0, Goffset(data.size()), Object(objNull), budget);
    PDFDoc document(stream, GooString(""), GooString(""));
    Extracted out;
    if (!document.isOk()) {
        if (document.getErrorCode() == errEncrypted) return out;
        return std::nullopt;
    }
    const int pages = document.getNumPages();
    budget.pages = true;
    for (int i = 0; i < pages; ++i) {
        if (i >= limits.maxPages || out.text.size() > limits.maxTextBytes || budget.spent()) {
            out.cut = true;
            break;
        }
        if (!document.getPage(i + 1)) continue;
        // Laid out as poppler's own page text is: physical layout, not raw order.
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
