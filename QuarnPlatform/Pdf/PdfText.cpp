#include "QuarnPlatform/Pdf/PdfText.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>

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

// Whether a stream's filters decode a picture. Text needs no picture's
// pixels, and such a filter in a content stream or form (a JPEG of 65000 x
// 65000 whose rows poppler reads as white space, a JBIG2 page of 100000 x
// 100000) costs seconds or gigabytes that no operator interrupts: these
// streams read as empty, whatever they say they are.
bool pictureCoded(Object& dictionary) {
    // A filter by reference is fetched, and what it names may be a stream of
    // its own: that one is let be, so a filter naming its own stream ends.
    static thread_local bool looking = false;
    if (looking || !dictionary.isDict()) return false;
    looking = true;
    struct Done {
        ~Done() { looking = false; }
    } done;
    static constexpr const char* pictureFilters[] = {"DCTDecode", "DCT", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode", "CCF"};
    const auto picture = [](const Object& filter) {
        return filter.isName() && std::any_of(std::begin(pictureFilters), std::end(pictureFilters),
                                              [&](const char* name) { return filter.isName(name); });
    };
    const Object filter = dictionary.dictLookup("Filter");
    if (picture(filter)) return true;
    if (!filter.isArray()) return false;
    for (int i = 0; i < filter.arrayGetLength(); ++i)
        if (picture(filter.arrayGet(i))) return true;
    return false;
}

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
        Goffset size = !limited || start + length > end_ ? end_ - start : length;
        if (pictureCoded(dictionary)) size = 0;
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

// Poppler sizes its object table from the largest object number a file
// names (a trailer's or cross-reference stream's /Size, an /Index pair, a
// table's subsection, an "n g obj" it finds while repairing) before any
// budget runs: 33,000,000 in a 300-byte file took 1.3 GB. Every object costs
// its file some bytes, so a number far past the file's length is a lie; but
// writers number sparsely (a 107 KB InDesign file names object 156,341), so
// every file may name a million (a table of about 40 MB), and the ceiling
// keeps a 10 MB attachment's table near 160 MB. Page counts are held
// to the same bound: the page tree's /Count, and a linearized file's /N, from
// which poppler sizes its page cache (/N also counts an object stream's
// objects and a colour profile's components, both far below the bound).
class ObjectNumberCheck {
public:
    explicit ObjectNumberCheck(std::span<const std::uint8_t> data)
        : d_(data), bound_(std::min<std::int64_t>(std::max<std::int64_t>(std::int64_t(data.size()), 1'048'576), 4'000'000)) {}

    // Whether every number the file gives for its object count is within the bound.
    bool holds() {
        for (at_ = 0; at_ < d_.size();) {
            const std::uint8_t c = d_[at_];
            if (c == '/') {
                ++at_;
                const std::string key = name();
                if ((key == "Size" || key == "Count" || key == "N") && over(number())) return false;
                if (key == "Index" && !indexHolds()) return false;
                if (key == "W" && !widthsHold()) return false;
            } else if (isDigit(c) && !regularBefore()) {
                if (!objectHeaderHolds()) return false;
            } else if (c == 'x' && !regularBefore() && word("xref")) {
                if (!tableHolds()) return false;
            } else {
                ++at_;
            }
        }
        return true;
    }

private:
    static bool isSpace(std::uint8_t c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
    static bool isDelimiter(std::uint8_t c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != 0; }
    static bool isRegular(std::uint8_t c) { return !isSpace(c) && !isDelimiter(c); }
    static bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
    static int hexValue(std::uint8_t c) {
        return isDigit(c) ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    }

    bool over(std::optional<std::int64_t> n) const { return n && *n > bound_; }
    bool regularBefore() const { return at_ > 0 && isRegular(d_[at_ - 1]); }
    // White space and comments, which poppler's lexer reads alike: a number
    // behind "%...\n" is still the number.
    void skipSpace() {
        while (at_ < d_.size()) {
            if (isSpace(d_[at_])) {
                ++at_;
            } else if (d_[at_] == '%') {
                while (at_ < d_.size() && d_[at_] != '\n' && d_[at_] != '\r') ++at_;
            } else {
                break;
            }
        }
    }
    // A name's text with its #hh escapes decoded, as poppler's lexer reads it.
    std::string name() {
        std::string out;
        while (at_ < d_.size() && isRegular(d_[at_])) {
            if (d_[at_] == '#' && at_ + 2 < d_.size() && hexValue(d_[at_ + 1]) >= 0 && hexValue(d_[at_ + 2]) >= 0) {
                out += char(hexValue(d_[at_ + 1]) * 16 + hexValue(d_[at_ + 2]));
                at_ += 3;
            } else {
                out += char(d_[at_++]);
            }
            if (out.size() > 16) break; // no key looked for is longer
        }
        return out;
    }
    // An unsigned integer after optional white space (a sign or fraction is
    // read past and the whole part kept); none when no digit follows.
    std::optional<std::int64_t> number() {
        skipSpace();
        if (at_ < d_.size() && d_[at_] == '+') ++at_;
        if (at_ >= d_.size() || !isDigit(d_[at_])) return std::nullopt;
        std::int64_t n = 0;
        while (at_ < d_.size() && isDigit(d_[at_])) {
            n = std::min<std::int64_t>(n * 10 + (d_[at_++] - '0'), std::int64_t{1} << 40);
        }
        if (at_ < d_.size() && d_[at_] == '.') {
            ++at_;
            while (at_ < d_.size() && isDigit(d_[at_])) ++at_;
        }
        return n;
    }
    bool word(std::string_view w) {
        if (d_.size() - at_ < w.size() || std::memcmp(d_.data() + at_, w.data(), w.size()) != 0) return false;
        if (at_ + w.size() < d_.size() && isRegular(d_[at_ + w.size()])) return false;
        at_ += w.size();
        return true;
    }
    // [first count first count ...]
    bool indexHolds() {
        skipSpace();
        if (at_ >= d_.size() || d_[at_] != '[') return true;
        ++at_;
        for (;;) {
            const auto first = number();
            const auto count = number();
            if (!first || !count) return true;
            if (over(*first + *count)) return false;
        }
    }
    // A cross-reference stream's entry widths: entries of no bytes cost the
    // file nothing, and poppler reads every one an /Index names (90,000
    // pairs of a million in 900 KB ran past 30 s).
    bool widthsHold() {
        skipSpace();
        if (at_ >= d_.size() || d_[at_] != '[') return true;
        ++at_;
        std::int64_t sum = 0;
        for (int i = 0; i < 3; ++i) {
            const auto w = number();
            if (!w) return true;
            sum += *w;
        }
        return sum > 0;
    }
    // "n g obj": the number poppler grows its table to while repairing a
    // file, which takes "obj" however the word goes on ("objent" too).
    bool objectHeaderHolds() {
        const auto n = number();
        const std::size_t after = at_;
        if (at_ < d_.size() && isSpace(d_[at_]) && number() && at_ < d_.size() && isSpace(d_[at_])) {
            skipSpace();
            if (d_.size() - at_ >= 3 && std::memcmp(d_.data() + at_, "obj", 3) == 0 && over(n)) return false;
        }
        at_ = after; // the generation may begin a header of its own
        return true;
    }
    // A table's subsections, "first count" and count entries of three tokens.
    // A number past an int is no table to poppler, which rebuilds one from
    // the object headers (a fuzzed Ghostscript file of pdf.js's reads so).
    bool tableHolds() {
        for (;;) {
            const auto first = number();
            const auto count = number();
            if (!first || !count || *first > INT_MAX || *count > INT_MAX) return true;
            if (over(*first + *count)) return false;
            for (std::int64_t k = 0; k < 3 * *count; ++k) {
                skipSpace();
                const std::size_t from = at_;
                while (at_ < d_.size() && isRegular(d_[at_])) ++at_;
                if (at_ == from) return true;
            }
        }
    }

    std::span<const std::uint8_t> d_;
    std::int64_t bound_;
    std::size_t at_ = 0;
};

void append(void* text, const char* bytes, int length) {
    if (length > 0) static_cast<std::string*>(text)->append(bytes, std::size_t(length));
}

// Poppler keeps every character of a page until the page ends, at some
// hundred bytes each: past `limit` characters a page adds none, so one page
// of a Flate-packed stream cannot fill memory before the clock stops it.
class CappedTextOutput : public TextOutputDev {
public:
    CappedTextOutput(std::string& page, std::size_t limit)
        // Raw order: the chat needs the words, and poppler's layout of a page
        // grows faster than its words (20,000 scattered ones took seconds).
        : TextOutputDev(append, &page, false, 0, true, false), limit_(limit) {}

    void startPage(int pageNum, GfxState* state, XRef* xref) override {
        chars_ = 0;
        TextOutputDev::startPage(pageNum, state, xref);
    }
    void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX, double originY,
                  CharCode c, int nBytes, const Unicode* u, int uLen) override {
        if (chars_ >= limit_) {
            capped_ = true;
            return;
        }
        ++chars_;
        TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, c, nBytes, u, uLen);
    }
    bool capped() const { return capped_; }

private:
    std::size_t limit_;
    std::size_t chars_ = 0;
    bool capped_ = false;
};

} // namespace

std::optional<Extracted> extract(std::span<const std::uint8_t> data, const Limits& limits) {
    // Under ten bytes nothing is a PDF (poppler's own document loader agrees).
    if (data.size() < 10 || data.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    if (!ObjectNumberCheck(data).holds()) return std::nullopt;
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
        std::string page;
        bool capped = false;
        {
            CappedTextOutput device(page, limits.maxTextBytes);
            if (!device.isOk()) continue;
            document.displayPage(&device, i + 1, 72, 72, 0, false, true, false, Budget::abortCheck, &budget,
                                 Budget::showAnnotation, &budget);
            capped = device.capped();
        }
        out.text += page;
        out.text += '\f';
        if (budget.over || capped) {
            out.cut = true;
            break;
        }
    }
    return out;
}

} // namespace quarn::pdfText
