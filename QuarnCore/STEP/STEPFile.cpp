/*
 * Reads the text of a STEP Part 21 file into entities that can be looked up by number.
 * STEPFile::parse checks the opening marker and the size, then STEPParser makes one forward pass
 * in which value and arguments call each other for nested lists. Values hold pointers instead of
 * copies: text, lists and parts live in the Storage blocks, which the finished file takes over
 * from the parser. Last, index sorts the entities and may add a direct table, and the entity
 * lookups depend on that order. Errors leave as a thrown STEPError.
 */
#include "QuarnCore/STEP/STEPFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_set>

#include <fmt/format.h>

namespace quarn {

// Throws on a bad index, unlike STEPEntity::operator[], which answers with an omitted value.
const STEPValue& STEPList::at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("STEP list index");
    return data_[i];
}

// With both end iterators given, std::equal also compares lengths, so a list never equals its own
// longer continuation.
bool STEPList::operator==(const STEPList& o) const { return std::equal(begin(), end(), o.begin(), o.end()); }

STEPValue STEPValue::real(double v) {
    STEPValue out(Kind::real, 0);
    out.real_ = v;
    return out;
}

// Stores the pointer and a length narrowed to 32 bits, not the characters. The bytes must outlive
// the value, which is why the parser passes text through keep first.
STEPValue STEPValue::text(Kind k, std::string_view s) {
    STEPValue out(k, 0);
    out.text_ = s.data();
    out.size_ = std::uint32_t(s.size());
    return out;
}

STEPValue STEPValue::list(STEPList items) {
    STEPValue out(Kind::list, 0);
    out.items_ = items.begin();
    out.size_ = std::uint32_t(items.size());
    return out;
}

// Expects two adjacent values: the type name as an enumeration, then the wrapped value. Only the
// pointer is stored, so the pair has to stay in place.
STEPValue STEPValue::typed(const STEPValue* nameAndInner) {
    STEPValue out(Kind::typed, 0);
    out.items_ = nameAndInner;
    return out;
}

std::optional<double> STEPValue::asDouble() const {
    switch (kind) {
    case Kind::integer: return double(number_);
    case Kind::real: return real_;
    // A typed wrapper is looked through, so LENGTH_MEASURE(2.5) reads as 2.5.
    case Kind::typed: return inner().asDouble();
    default: return std::nullopt;
    }
}

std::optional<std::int64_t> STEPValue::asInt() const {
    switch (kind) {
    case Kind::integer: return number_;
    case Kind::real:
        // A real counts as an integer only when it is whole: 3.0 gives 3 and 3.5 gives nothing.
        // The strict bound of 2 to the 63rd is tested before the cast, because converting a larger
        // double is undefined.
        if (std::isfinite(real_) && real_ == std::floor(real_) && std::fabs(real_) < 0x1p63) return std::int64_t(real_);
        return std::nullopt;
    case Kind::typed: return inner().asInt();
    default: return std::nullopt;
    }
}

std::optional<bool> STEPValue::asBool() const {
    if (kind != Kind::enumeration) return std::nullopt;
    // The parser stores enumerations in upper case, so .t. matches too. Other values, such as .U.,
    // give nothing instead of false.
    if (textView() == "T") return true;
    if (textView() == "F") return false;
    return std::nullopt;
}

bool STEPValue::operator==(const STEPValue& o) const {
    // Kinds must match first, so integer 1 and real 1.0 differ, and so do reference #1 and integer
    // 1.
    if (kind != o.kind) return false;
    switch (kind) {
    case Kind::ref:
    case Kind::integer: return number_ == o.number_;
    case Kind::real: return real_ == o.real_;
    case Kind::string:
    case Kind::enumeration: return textView() == o.textView();
    case Kind::list: return *asList() == *o.asList();
    case Kind::typed: return typeName() == o.typeName() && inner() == o.inner();
    case Kind::omitted:
    case Kind::derived: return true;
    }
    return false;
}

namespace {
// One shared value that operator[] can return by reference when an index has no argument behind
// it.
const STEPValue omittedStepValue;
} // namespace

// For an instance written with several parts, name and args describe the first one; the others are
// reached through part.
std::string_view STEPEntity::name() const { return parts.empty() ? std::string_view() : parts.front().name; }
STEPList STEPEntity::args() const { return parts.empty() ? STEPList() : parts.front().args; }

// Compares exactly and the parser stores names in upper case, so a lower-case argument finds
// nothing. The first part of that name wins.
const STEPEntity::Part* STEPEntity::part(std::string_view upperName) const {
    for (const auto& p : parts)
        if (p.name == upperName) return &p;
    return nullptr;
}

const STEPValue& STEPEntity::operator[](std::int64_t i) const {
    auto a = args();
    // Callers may read past the end: index 4 of an entity with four arguments gives the omitted
    // value. The sign is tested before the unsigned conversion, which would turn -1 into a huge
    // index.
    if (i < 0 || std::uint64_t(i) >= a.size()) return omittedStepValue;
    return a[std::size_t(i)];
}

bool STEPEntity::operator==(const STEPEntity& o) const {
    return id == o.id && std::equal(parts.begin(), parts.end(), o.parts.begin(), o.parts.end());
}

STEPError STEPError::syntax(int line, const std::string& message) {
    return {Kind::syntax, line, message, fmt::format("The STEP file can't be read at line {}: {}.", line, message)};
}
STEPError STEPError::notPart21() {
    return {Kind::notPart21, 0, {}, "This is not a STEP file (it doesn't start with ISO-10303-21)."};
}
STEPError STEPError::truncated() {
    return {Kind::truncated, 0, {}, "The STEP file ends too early; it may be incomplete."};
}
STEPError STEPError::tooLarge(std::size_t bytes) {
    return {Kind::tooLarge, 0, {},
            fmt::format("The STEP file is too large to read here ({} MB).", (bytes + 999'999) / 1'000'000)};
}

const STEPEntity* STEPFile::entity(std::int64_t id) const {
    if (!slots_.empty()) {
        if (id < firstID_ || std::uint64_t(id - firstID_) >= slots_.size()) return nullptr;
        // A slot holds the entity's position plus one, with 0 for an unused number. If the first
        // number is 10, entity 12 is found through slot 2.
        auto slot = slots_[std::size_t(id - firstID_)];
        return slot == 0 ? nullptr : &entities[slot - 1];
    }
    // Without a table the lookup is a binary search, which relies on index having sorted the
    // entities and left one per number.
    auto it = std::lower_bound(entities.begin(), entities.end(), id,
                               [](const STEPEntity& e, std::int64_t n) { return e.id < n; });
    return it != entities.end() && it->id == id ? &*it : nullptr;
}

const STEPEntity* STEPFile::entity(const STEPValue& v) const {
    auto id = v.refID();
    return id ? entity(*id) : nullptr;
}

// Blocks that never move once handed out, so values may point into them.
struct STEPFile::Storage {
    template <class T, std::size_t blockSize> class Blocks {
    public:
        // Hands out room for n elements. For plain types such as char the memory isn't
        // initialised, so the caller has to write all of it. Zero elements give null.
        T* take(std::size_t n) {
            if (n == 0) return nullptr;
            // A long run gets a block of its own rather than leaving most of one unused.
            if (n > blockSize / 4) return blocks_.emplace_back(std::make_unique_for_overwrite<T[]>(n)).get();
            // The tail of the old block is given up. It is shorter than a quarter block, since
            // longer runs were served above: for values, runs over 4096 of the 16384 get their own
            // block, and next_ and left_ stay as they were.
            if (n > left_) {
                next_ = blocks_.emplace_back(std::make_unique_for_overwrite<T[]>(blockSize)).get();
                left_ = blockSize;
            }
            T* out = next_;
            next_ += n;
            left_ -= n;
            return out;
        }

    private:
        // When this vector grows it moves the owning pointers, not the arrays, so addresses
        // already handed out stay valid.
        std::vector<std::unique_ptr<T[]>> blocks_;
        T* next_ = nullptr;
        std::size_t left_ = 0;
    };

    Blocks<STEPValue, 16384> values;
    Blocks<STEPEntity::Part, 4096> parts;
    Blocks<char, 65536> chars;
};

namespace {

constexpr std::string_view stepMarker = "ISO-10303-21;";

// Valid UTF-8 kept, every invalid sequence replaced by U+FFFD.
void appendUtf8Replacing(std::string& out, std::string_view in) {
    std::size_t i = 0;
    while (i < in.size()) {
        auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out.push_back(char(c));
            ++i;
            continue;
        }
        int len = 0;
        std::uint32_t cp = 0;
        // The smallest code point that needs this many bytes. It exposes overlong forms: C0 80
        // decodes to 0, below 0x80, and is refused.
        std::uint32_t minimum = 0;
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, minimum = 0x80;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, minimum = 0x800;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, minimum = 0x10000;
        // A stray continuation byte or a lead of F8 and above leaves len at 0 and fails here, as
        // does a sequence cut off by the end of the text.
        bool ok = len > 0 && i + std::size_t(len) <= in.size();
        for (int k = 1; ok && k < len; ++k) {
            auto d = static_cast<unsigned char>(in[i + std::size_t(k)]);
            if ((d & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (d & 0x3F);
        }
        // Surrogates are refused even when well formed as bytes: ED A0 80 would be U+D800.
        if (ok && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.append(in.substr(i, std::size_t(len)));
            i += std::size_t(len);
        } else {
            // One mark replaces the lead byte and the continuation bytes it could claim. E2 82 41
            // becomes one U+FFFD followed by the letter A, so a plain character after a broken
            // sequence survives.
            out.append("\xEF\xBF\xBD");
            // Skip the lead byte and any continuation bytes that belong to it.
            ++i;
            while (i < in.size() && (static_cast<unsigned char>(in[i]) & 0xC0) == 0x80 && len > 1) ++i, --len;
        }
    }
}

// Encodes without checking, so callers must screen out surrogates and values above 0x10FFFF.
// U+00E9 becomes C3 A9.
void appendCodePoint(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::optional<std::uint32_t> hexValue(std::string_view s) {
    // Eight digits are the most that fit into 32 bits, so the sum below can't overflow.
    if (s.empty() || s.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : s) {
        if (!isHexDigit(c)) return std::nullopt;
        // Setting bit 0x20 folds A to F onto a to f, so both cases share one formula: 1F gives 1 *
        // 16 + 15 = 31.
        v = v * 16 + std::uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
}

// The hyphen is included so that ISO-10303-21 and END-ISO-10303-21 each read as a single name.
bool isNameByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The character shown for a byte in a message: bytes from 128 on as U+0080 to U+00FF.
std::string shownByte(unsigned char c) {
    std::string s;
    appendCodePoint(s, c);
    return s;
}

} // namespace

class STEPParser {
public:
    // The input is only viewed and must outlive the parser. The parsed file doesn't depend on it,
    // because text that is kept gets copied into the storage.
    explicit STEPParser(std::string_view data) : bytes_(data), storage_(std::make_shared<STEPFile::Storage>()) {}

    STEPFile file();

private:
    std::string_view bytes_;
    std::size_t i_ = 0;
    // Used in error messages, so code that jumps ahead over line breaks has to count them itself.
    int line_ = 1;
    int depth_ = 0;
    std::shared_ptr<STEPFile::Storage> storage_;
    // The values of the lists still open, innermost last.
    std::vector<STEPValue> open_;
    // A reused buffer for the parts of the instance being read; they are copied to storage once
    // their number is known.
    std::vector<STEPEntity::Part> parts_;
    // These views point into the storage's character blocks, whose addresses don't change, so they
    // stay valid as more text is added.
    std::unordered_set<std::string_view> kept_;
    std::string upper_;

    bool atEnd() const { return i_ >= bytes_.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(bytes_[i_]); }
    [[noreturn]] void fail(const std::string& message) const { throw STEPError::syntax(line_, message); }

    void skip();
    void expect(char c);
    std::string_view keyword();
    std::string_view name();
    STEPList arguments();
    std::int64_t integerLiteral();
    STEPValue value();
    STEPValue number();
    std::string stringLiteral();
    void skipSection();
    std::string_view keep(std::string_view text);
    std::string_view keepUpper(std::string_view text);
    void index(STEPFile& out);
};

// Names, enumerations and short strings repeat: each is stored once.
std::string_view STEPParser::keep(std::string_view text) {
    if (text.empty()) return {};
    constexpr std::size_t shortText = 64;
    // Only texts of up to 64 bytes are looked up and shared. Longer ones are copied each time,
    // which spares hashing strings that seldom repeat.
    if (text.size() <= shortText)
        if (auto it = kept_.find(text); it != kept_.end()) return *it;
    char* at = storage_->chars.take(text.size());
    std::memcpy(at, text.data(), text.size());
    std::string_view stored(at, text.size());
    if (text.size() <= shortText) kept_.insert(stored);
    return stored;
}

std::string_view STEPParser::keepUpper(std::string_view text) {
    upper_.assign(text);
    for (auto& c : upper_)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    // upper_ is overwritten by the next call, so the result must be the stored copy and not a view
    // of the buffer.
    return keep(upper_);
}

void STEPParser::skip() {
    while (!atEnd()) {
        unsigned char c = peek();
        // Besides blanks and form feed, the three bytes of a UTF-8 byte order mark are passed over
        // one by one.
        if (c == ' ' || c == '\t' || c == 12 || c == '\r' || c == 0xEF || c == 0xBB || c == 0xBF) {
            ++i_;
        } else if (c == '\n') {
            ++i_;
            ++line_;
        } else if (c == '/' && i_ + 1 < bytes_.size() && bytes_[i_ + 1] == '*') {
            auto close = bytes_.find("*/", i_ + 2);
            if (close == std::string_view::npos) throw STEPError::truncated();
            for (std::size_t k = i_ + 2; k < close; ++k)
                if (bytes_[k] == '\n') ++line_;
            i_ = close + 2;
        } else {
            return;
        }
    }
}

void STEPParser::expect(char c) {
    skip();
    if (atEnd()) throw STEPError::truncated();
    if (bytes_[i_] != c) fail(fmt::format("expected \u201C{}\u201D", c));
    ++i_;
}

std::string_view STEPParser::name() {
    std::size_t start = i_;
    while (!atEnd() && isNameByte(peek())) ++i_;
    if (i_ == start) {
        // Running out of input is reported as a truncated file, and a wrong character as a syntax
        // error with its line.
        if (atEnd()) throw STEPError::truncated();
        fail("expected a name");
    }
    return keepUpper(bytes_.substr(start, i_ - start));
}

std::string_view STEPParser::keyword() {
    skip();
    return name();
}

// Reads a bracketed list, calling value for each item, which calls back here for nested lists. The
// depth limit keeps hostile or broken nesting from exhausting the stack.
STEPList STEPParser::arguments() {
    expect('(');
    if (++depth_ > STEPFile::maxNesting) fail("lists nest too deeply");
    skip();
    if (!atEnd() && peek() == ')') {
        ++i_;
        --depth_;
        return {};
    }
    // Nested lists share open_ as a stack. For (1,(2,3),4) the inner list starts at position 1,
    // moves 2 and 3 to storage and cuts open_ back to one value; then the inner list itself and 4
    // are added, so the outer list stores three.
    const std::size_t first = open_.size();
    for (;;) {
        auto v = value();
        open_.push_back(v);
        skip();
        if (atEnd()) throw STEPError::truncated();
        char c = bytes_[i_];
        if (c == ',') {
            ++i_;
        } else if (c == ')') {
            ++i_;
            break;
        } else {
            fail("expected \u201C,\u201D or \u201C)\u201D");
        }
    }
    --depth_;
    const std::size_t n = open_.size() - first;
    STEPValue* at = storage_->values.take(n);
    std::copy(open_.begin() + std::ptrdiff_t(first), open_.end(), at);
    open_.resize(first);
    return {at, n};
}

std::int64_t STEPParser::integerLiteral() {
    std::size_t start = i_;
    while (!atEnd() && peek() >= '0' && peek() <= '9') ++i_;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(bytes_.data() + start, bytes_.data() + i_, v);
    // Takes digits only, without a sign, so entity numbers can't be negative. A number beyond 64
    // bits is an error too, not a wrapped value.
    if (i_ == start || ec != std::errc()) {
        if (atEnd()) throw STEPError::truncated();
        fail("expected a number");
    }
    return v;
}

// Decimal reals through from_chars, which neither takes a leading '+' nor tells
// underflow from overflow: an out-of-range text whose leading digit sits below
// the decimal point is an underflow and reads as a signed zero.
static std::optional<double> readStepReal(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    // from_chars would accept inf, nan and a minus of its own; demanding a digit or point first
    // keeps out those words and a doubled sign such as --5.
    if (body.empty() || !((body[0] >= '0' && body[0] <= '9') || body[0] == '.')) return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (p != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        auto e = body.find_first_of("eE");
        std::string_view mantissa = body.substr(0, e);
        long long exponent = 0;
        if (e != std::string_view::npos) {
            std::string_view ex = body.substr(e + 1);
            if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
            auto [q, ec2] = std::from_chars(ex.data(), ex.data() + ex.size(), exponent);
            // The exponent itself doesn't fit, so a huge value of the same sign takes its place;
            // only the sign of the sum below matters.
            if (ec2 == std::errc::result_out_of_range) exponent = ex.starts_with('-') ? -(1LL << 40) : (1LL << 40);
            (void)q;
        }
        // Position of the first non-zero digit relative to the point.
        auto point = mantissa.find('.');
        if (point == std::string_view::npos) point = mantissa.size();
        long long magnitude = 0;
        for (std::size_t k = 0; k < mantissa.size(); ++k) {
            if (mantissa[k] >= '1' && mantissa[k] <= '9') {
                // Gives the power of ten that goes with a mantissa written as 0.d: 123.4 gives 3
                // and 0.001 gives -2.
                magnitude = k < point ? (long long)(point - k) : -(long long)(k - point) + 1;
                break;
            }
        }
        // 0.001E-400 sums to -402 and becomes zero, while 1E400 sums to 401 and is refused as an
        // overflow. A mantissa of zeros alone has magnitude 0.
        if (magnitude + exponent <= 0) return negative ? -0.0 : 0.0;
        return std::nullopt;
    }
    if (ec != std::errc()) return std::nullopt;
    return negative ? -v : v;
}

// Gathers anything shaped roughly like a number and leaves judging to the conversions, so 1.2.3 is
// reported whole as one bad number. The caller has made sure there is a byte to peek at.
STEPValue STEPParser::number() {
    std::size_t start = i_;
    if (peek() == '+' || peek() == '-') ++i_;
    while (!atEnd()) {
        unsigned char c = peek();
        if (c >= '0' && c <= '9') {
            ++i_;
        } else if (c == '.') {
            ++i_;
        } else if (c == 'E' || c == 'e') {
            ++i_;
            if (!atEnd() && (peek() == '+' || peek() == '-')) ++i_;
        } else {
            break;
        }
    }
    std::string_view text = bytes_.substr(start, i_ - start);
    if (text.find_first_of(".Ee") == std::string_view::npos) {
        std::string_view digits = text;
        bool negative = false;
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
            negative = digits[0] == '-';
            digits.remove_prefix(1);
        }
        // Parsed as unsigned so the most negative value still fits.
        std::uint64_t u = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u);
        if (!digits.empty() && ec == std::errc() && p == digits.data() + digits.size()) {
            if (!negative && u <= std::uint64_t(INT64_MAX)) return STEPValue::integer(std::int64_t(u));
            // Subtracting from zero wraps as unsigned, so the text -9223372036854775808 turns into
            // exactly INT64_MIN.
            if (negative && u <= std::uint64_t(INT64_MAX) + 1) return STEPValue::integer(std::int64_t(0 - u));
        }
    }
    // Whole numbers too large for 64 bits also arrive here and are kept as reals, with a double's
    // precision.
    if (auto v = readStepReal(text)) return STEPValue::real(*v);
    // Second attempt for an exponent directly after the point: 1.E5 is tried again as 1.0E5.
    std::string retry;
    retry.reserve(text.size() + 4);
    for (std::size_t k = 0; k < text.size(); ++k) {
        retry.push_back(text[k]);
        if (text[k] == '.' && k + 1 < text.size() && (text[k + 1] == 'E' || text[k + 1] == 'e')) retry.push_back('0');
    }
    if (auto v = readStepReal(retry)) return STEPValue::real(*v);
    fail(fmt::format("bad number \u201C{}\u201D", text));
}

std::string STEPParser::stringLiteral() {
    ++i_; // the opening apostrophe
    std::string raw;
    for (;;) {
        // Line breaks inside a string are dropped, so a literal wrapped over two lines joins up.
        // Only the line feed is counted, which makes a CR LF pair one line.
        auto next = bytes_.find_first_of("'\r\n", i_);
        if (next == std::string_view::npos) throw STEPError::truncated();
        raw.append(bytes_.substr(i_, next - i_));
        i_ = next + 1;
        char c = bytes_[next];
        if (c == '\n') {
            ++line_;
        } else if (c == '\'') {
            // A doubled apostrophe stands for one and the string goes on; a single one ends it.
            if (!atEnd() && bytes_[i_] == '\'') {
                raw.push_back('\'');
                ++i_;
            } else {
                break;
            }
        }
    }
    // Decoding waits for the whole text, since an escape sequence may itself be wrapped over two
    // lines.
    return STEPFile::decode(raw);
}

STEPValue STEPParser::value() {
    skip();
    if (atEnd()) throw STEPError::truncated();
    unsigned char c = peek();
    switch (c) {
    case '#': ++i_; return STEPValue::ref(integerLiteral());
    case '$': ++i_; return STEPValue::omitted();
    case '*': ++i_; return STEPValue::derived();
    case '\'': return STEPValue::string(keep(stringLiteral()));
    // Text in double quotes skips decode, so backslashes in it stay as written; only invalid UTF-8
    // is replaced.
    case '"': {
        auto close = bytes_.find('"', i_ + 1);
        if (close == std::string_view::npos) throw STEPError::truncated();
        std::string text;
        appendUtf8Replacing(text, bytes_.substr(i_ + 1, close - i_ - 1));
        i_ = close + 1;
        return STEPValue::string(keep(text));
    }
    case '.': {
        auto close = bytes_.find('.', i_ + 1);
        if (close == std::string_view::npos) throw STEPError::truncated();
        auto text = keepUpper(bytes_.substr(i_ + 1, close - i_ - 1));
        i_ = close + 1;
        return STEPValue::enumeration(text);
    }
    case '(': return STEPValue::list(arguments());
    default: break;
    }
    if (c == '+' || c == '-' || (c >= '0' && c <= '9')) return number();
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
        auto typeName = keyword();
        auto args = arguments();
        STEPValue* nameAndInner = storage_->values.take(2);
        nameAndInner[0] = STEPValue::enumeration(typeName);
        // A single argument is stored directly, so LENGTH_MEASURE(2.5) wraps the number 2.5. None
        // or several are wrapped as a list.
        nameAndInner[1] = args.size() == 1 ? args.front() : STEPValue::list(args);
        return STEPValue::typed(nameAndInner);
    }
    fail(fmt::format("unexpected \u201C{}\u201D", shownByte(c)));
}

// Searches for the end marker without parsing what lies between, counting the line breaks it jumps
// over.
void STEPParser::skipSection() {
    constexpr std::string_view end = "ENDSEC;";
    auto at = bytes_.find(end, i_);
    if (at == std::string_view::npos) throw STEPError::truncated();
    for (std::size_t k = i_; k < at; ++k)
        if (bytes_[k] == '\n') ++line_;
    i_ = at + end.size();
}

STEPFile STEPParser::file() {
    STEPFile out;
    if (keyword() != "ISO-10303-21") throw STEPError::notPart21();
    expect(';');
    for (;;) {
        skip();
        if (atEnd()) throw STEPError::truncated();
        auto section = keyword();
        if (section == "HEADER") {
            expect(';');
            for (;;) {
                auto entry = keyword();
                if (entry == "ENDSEC") break;
                auto args = arguments();
                expect(';');
                // A header entry that appears twice keeps the arguments of its last appearance.
                out.header[std::string(entry)] = args;
            }
            expect(';');
        } else if (section == "DATA") {
            skip();
            if (atEnd()) throw STEPError::truncated();
            // The optional parameter list of a DATA section is parsed to get past it, and its
            // result is dropped.
            if (peek() == '(') arguments();
            expect(';');
            for (;;) {
                skip();
                if (atEnd()) throw STEPError::truncated();
                if (peek() != '#') {
                    if (keyword() != "ENDSEC") fail("expected an entity or ENDSEC");
                    expect(';');
                    break;
                }
                ++i_;
                STEPEntity e;
                e.id = integerLiteral();
                expect('=');
                parts_.clear();
                skip();
                // A bracket right after the equals sign means an instance of several parts, as in
                // #5=(A(1)B(2)); the parts follow each other without commas.
                if (!atEnd() && peek() == '(') {
                    ++i_;
                    skip();
                    for (;;) {
                        if (atEnd()) throw STEPError::truncated();
                        if (peek() == ')') {
                            ++i_;
                            break;
                        }
                        skip();
                        auto partName = name();
                        auto args = arguments();
                        parts_.push_back({partName, args});
                        skip();
                    }
                } else {
                    auto partName = keyword();
                    auto args = arguments();
                    parts_.push_back({partName, args});
                }
                expect(';');
                auto* at = storage_->parts.take(parts_.size());
                std::copy(parts_.begin(), parts_.end(), at);
                e.parts = {at, parts_.size()};
                // Tested before adding, so the list never grows past maxEntities.
                if (out.entities.size() == STEPFile::maxEntities) throw STEPError::tooLarge(bytes_.size());
                out.entities.push_back(e);
            }
        } else if (section == "END-ISO-10303-21") {
            expect(';');
            break;
        } else if (section == "ANCHOR" || section == "REFERENCE" || section == "SIGNATURE") {
            skipSection();
        } else {
            fail(fmt::format("unexpected \u201C{}\u201D", section));
        }
    }
    // Schema names are copied into strings of their own; entries that aren't strings are left out.
    if (auto it = out.header.find("FILE_SCHEMA"); it != out.header.end() && !it->second.empty()) {
        if (auto items = it->second.front().asList())
            for (const auto& item : *items)
                if (auto s = item.asString()) out.schema.emplace_back(*s);
    }
    index(out);
    // The entities point into these blocks, so the file must own them from here on. The parser has
    // no storage left and can't be used again.
    out.storage_ = std::move(storage_);
    return out;
}

void STEPParser::index(STEPFile& out) {
    auto& all = out.entities;
    auto byID = [](const STEPEntity& a, const STEPEntity& b) { return a.id < b.id; };
    // The sort must be stable: equal numbers keep the order they were written in, and the loop
    // below relies on that to find the last one.
    if (!std::is_sorted(all.begin(), all.end(), byID)) std::stable_sort(all.begin(), all.end(), byID);
    // Of instances with one number the last written stays.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
        // With the numbers 3, 5, 5, 9 the first 5 is passed over and its successor kept.
        if (k + 1 < all.size() && all[k + 1].id == all[k].id) continue;
        all[kept++] = all[k];
    }
    all.resize(kept);
    all.shrink_to_fit();
    if (all.empty()) return;
    // A table by number while the numbers are dense enough for it to cost no more
    // than 16 bytes an instance.
    auto span = std::uint64_t(all.back().id) - std::uint64_t(all.front().id);
    // With 1000 entities the numbers may spread over at most 5023 before the table is left out;
    // slots_ then stays empty and entity searches instead.
    if (span >= 4 * std::uint64_t(all.size()) + 1024) return;
    out.firstID_ = all.front().id;
    out.slots_.assign(std::size_t(span) + 1, 0);
    // Positions are stored plus one because 0 already marks an unused number.
    for (std::size_t k = 0; k < all.size(); ++k) out.slots_[std::size_t(all[k].id - out.firstID_)] = std::uint32_t(k + 1);
}

bool STEPFile::sniff(std::string_view data) {
    // The marker has to lie entirely within the first 256 bytes, after an optional byte order mark
    // and blanks.
    data = data.substr(0, 256);
    std::size_t i = 0;
    if (data.starts_with("\xEF\xBB\xBF")) i = 3;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
    return data.substr(i).starts_with(stepMarker);
}

STEPFile STEPFile::parse(std::string_view data) {
    // Checked before the size, so a huge file of another type is reported as not STEP rather than
    // as too large.
    if (!sniff(data)) throw STEPError::notPart21();
    if (data.size() > maxBytes) throw STEPError::tooLarge(data.size());
    STEPFile f = STEPParser(data).file();
    f.sourceBytes = data.size();
    return f;
}

std::string STEPFile::decode(std::string_view bytes) {
    std::string out;
    if (bytes.find('\\') == std::string_view::npos) {
        appendUtf8Replacing(out, bytes);
        return out;
    }
    // Plain bytes collect here so that a multi-byte character is checked as a whole. They must be
    // flushed before an escape adds its character, or the order would be lost.
    std::string pending;
    auto flush = [&] {
        appendUtf8Replacing(out, pending);
        pending.clear();
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        char c = bytes[i];
        if (c != '\\') {
            pending.push_back(c);
            ++i;
            continue;
        }
        std::string_view rest = bytes.substr(i);
        if (rest.starts_with("\\\\")) {
            pending.push_back('\\');
            i += 2;
        } else if (rest.starts_with("\\X2\\") || rest.starts_with("\\X4\\")) {
            flush();
            bool wide = rest[2] == '4';
            std::size_t group = wide ? 8 : 4;
            i += 4;
            std::vector<std::uint32_t> units;
            // Stops at the closing mark, at a group that isn't hexadecimal or when too few bytes
            // remain. Groups read until then still count.
            while (!bytes.substr(i).starts_with("\\X0\\") && i + group <= bytes.size()) {
                auto v = hexValue(bytes.substr(i, group));
                if (!v) break;
                units.push_back(*v);
                i += group;
            }
            if (wide) {
                for (auto cp : units)
                    if (!(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF) appendCodePoint(out, cp);
            } else {
                for (std::size_t k = 0; k < units.size(); ++k) {
                    std::uint32_t u = units[k];
                    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
                        units[k + 1] <= 0xDFFF) {
                        // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                        // U+1F600. A lone half becomes U+FFFD in the next branch.
                        appendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (units[k + 1] - 0xDC00));
                        ++k;
                    } else if (u >= 0xD800 && u <= 0xDFFF) {
                        appendCodePoint(out, 0xFFFD);
                    } else {
                        appendCodePoint(out, u);
                    }
                }
            }
            if (bytes.substr(i).starts_with("\\X0\\")) i += 4;
        } else if (rest.starts_with("\\X\\") && rest.size() >= 5 && isHexDigit(rest[3]) && isHexDigit(rest[4])) {
            flush();
            appendCodePoint(out, *hexValue(rest.substr(3, 2)));
            i += 5;
        } else if (rest.starts_with("\\S\\") && rest.size() >= 4) {
            flush();
            // Shifts the character into the upper half of Latin-1: the letter i, 0x69, becomes
            // U+00E9.
            appendCodePoint(out, static_cast<unsigned char>(rest[3]) + 128u);
            i += 4;
        } else if (rest.size() >= 4 && rest[1] == 'P' && rest[3] == '\\') {
            // The code page choice is passed over without effect, so shifted characters are read
            // as Latin-1 whichever page is named.
            i += 4;
        } else {
            // A backslash that starts no known escape stays in the text as it is.
            pending.push_back('\\');
            ++i;
        }
    }
    flush();
    return out;
}

} // namespace quarn

// Has to agree with operator==, so equal values get equal hashes. Starting from the kind separates
// integer 1 from reference 1, and omitted and derived values have nothing else to mix in.
std::size_t std::hash<quarn::STEPValue>::operator()(const quarn::STEPValue& v) const noexcept {
    std::size_t h = std::size_t(v.kind) * 0x9E3779B97F4A7C15ull;
    auto mix = [&h](std::size_t x) { h ^= x + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    using K = quarn::STEPValue::Kind;
    switch (v.kind) {
    case K::ref:
    case K::integer: mix(std::hash<std::int64_t>{}(v.number_)); break;
    // Negative and positive zero compare equal but may have different bits, so both are hashed as
    // 0.0.
    case K::real: mix(std::hash<double>{}(v.real_ == 0 ? 0.0 : v.real_)); break;
    case K::string:
    case K::enumeration: mix(std::hash<std::string_view>{}(v.textView())); break;
    case K::typed:
        mix(std::hash<std::string_view>{}(v.typeName()));
        mix((*this)(v.inner()));
        break;
    case K::list:
        for (const auto& item : *v.asList()) mix((*this)(item));
        break;
    default: break;
    }
    return h;
}

// Folds in the number, then each part's name and arguments in order, so the same parts in another
// order generally hash differently.
std::size_t std::hash<quarn::STEPEntity>::operator()(const quarn::STEPEntity& e) const noexcept {
    std::size_t h = std::hash<std::int64_t>{}(e.id);
    for (const auto& p : e.parts) {
        h = h * 31 + std::hash<std::string_view>{}(p.name);
        for (const auto& a : p.args) h = h * 31 + std::hash<quarn::STEPValue>{}(a);
    }
    return h;
}
