/*
 * Takes an EPS file apart without running it. The container step strips a binary header, if there
 * is one, and whatever stands before "%!", and keeps the preview. The box and producer lookups
 * then search the PostScript bytes as plain text. The lexer steps through such bytes with one
 * shared position: each call to next() moves it past the token returned, and an empty result means
 * the input is used up. String contents are skipped rather than returned, so callers see where a
 * string stood but not what it held.
 */
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "QuarnCore/Import/DXF/DXFImporter.h"
#include "QuarnCore/Import/EPS/EPSImporter.h"

namespace quarn::EPSImporter {

namespace {

bool isPSSpace(std::uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// A delimiter ends a word without any space before it, so "/a/b[" reads as two literals and an
// array start.
bool isPSDelimiter(std::uint8_t c) {
    if (isPSSpace(c)) return true;
    switch (c) {
    case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
        return true;
    default:
        return false;
    }
}

// A lone CR, a lone LF and a CR LF pair each count as a line break.
bool atLineStart(ByteView b, std::size_t i) { return i == 0 || b[i - 1] == '\r' || b[i - 1] == '\n'; }

// The caller makes sure that four bytes are there. Each byte is widened to unsigned before its
// shift, so a high top byte does not run into the sign bit of an int.
std::uint32_t le32(ByteView d, std::size_t at) {
    return d[at] | std::uint32_t{d[at + 1]} << 8 | std::uint32_t{d[at + 2]} << 16 | std::uint32_t{d[at + 3]} << 24;
}

// Gives a view into the bytes, not a copy: it is valid only while they are, and needs from <= to.
std::string_view asText(ByteView b, std::size_t from, std::size_t to) {
    return {reinterpret_cast<const char*>(b.data()) + from, to - from};
}

std::size_t lineEnd(ByteView b, std::size_t from) {
    std::size_t i = from;
    while (i < b.size() && b[i] != '\r' && b[i] != '\n') ++i;
    return i;
}

// An integer in the given base with an optional sign, within the signed 64-bit range.
std::optional<std::int64_t> radixInteger(std::string_view s, int base) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // A sign with no digits after it is not a number.
    if (s.empty()) return std::nullopt;
    // Accumulated as a negative number so the smallest 64-bit value fits.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (char c : s) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
        if (digit < 0 || digit >= base) return std::nullopt;
        // Tests for overflow before the multiplication. In base 10, with value at
        // -922337203685477580, the digit 8 still passes, while 9 would go below the lowest value
        // and is refused.
        if (value < (lowest + digit) / base) return std::nullopt;
        value = value * base - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so negating it would overflow.
        if (value == lowest) return std::nullopt;
        return -value;
    }
    return value;
}

// Reads the four numbers after the first line that begins with the key. That line alone decides:
// if its numbers make no box, later ones are not tried.
std::optional<Rect2> boxFor(ByteView b, std::string_view key) {
    std::size_t from = 0;
    for (;;) {
        const auto at = EPSFilters::find(b, key, from);
        if (!at) return std::nullopt;
        // A hit in the middle of a line is not a header comment, so the search resumes one byte
        // further on.
        if (!atLineStart(b, *at)) {
            from = *at + 1;
            continue;
        }
        const std::size_t start = *at + key.size();
        const std::string_view rest = asText(b, start, lineEnd(b, start));
        std::vector<double> reals;
        std::size_t i = 0;
        while (i < rest.size()) {
            while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
            std::size_t j = i;
            while (j < rest.size() && rest[j] != ' ' && rest[j] != '\t') ++j;
            // Words that do not read as numbers are passed over; the count of four is checked at
            // the end.
            if (j > i)
                if (const auto v = DXFImporter::readDouble(rest.substr(i, j - i))) reals.push_back(*v);
            i = j;
        }
        // The box must have a positive width and height, so "0 0 0 0" gives none.
        if (reals.size() == 4 && reals[0] < reals[2] && reals[1] < reals[3])
            return Rect2(reals[0], reals[1], reals[2], reals[3]);
        return std::nullopt;
    }
}

} // namespace

std::string_view rawValue(Producer p) {
    switch (p) {
    case Producer::corel: return "corel";
    case Producer::illustrator: return "illustrator";
    case Producer::illustratorLegacy: return "illustratorLegacy";
    case Producer::poppler: return "poppler";
    case Producer::cairo: return "cairo";
    case Producer::ghostscript: return "ghostscript";
    }
    return {};
}

ImportError failure(std::string_view message, int code) {
    return ImportError(std::string(domain), code, std::string(message));
}

Container container(ByteView data) {
    Container out;
    ByteView ps = data;
    // The DOS form of EPS begins with the letters EPSF with their top bits set, followed by
    // offsets and lengths in a 30-byte header. Other input is taken as PostScript from its first
    // byte.
    if (data.size() >= 30 && data[0] == 0xC5 && data[1] == 0xD0 && data[2] == 0xD3 && data[3] == 0xC6) {
        // Held in 64 bits so that an offset plus a length, each up to 0xFFFFFFFF, cannot wrap
        // round and pass the range test.
        const std::uint64_t psOffset = le32(data, 4), psLength = le32(data, 8);
        const std::uint64_t tiffOffset = le32(data, 20), tiffLength = le32(data, 24);
        if (psLength == 0 || psOffset < 30 || psOffset + psLength > data.size()) throw failure(notEPSMessage, 1);
        ps = data.subspan(psOffset, psLength);
        // The preview is optional: a range that does not fit the file leaves it out, whereas a bad
        // PostScript range above throws.
        if (tiffOffset >= 30 && tiffLength > 0 && tiffOffset + tiffLength <= data.size()) {
            const ByteView tiff = data.subspan(tiffOffset, tiffLength);
            out.preview = Bytes(tiff.begin(), tiff.end());
        }
    }
    // Some bytes may stand before "%!", but it has to lie within the first 1024.
    const auto magic = EPSFilters::find(ps.first(std::min<std::size_t>(ps.size(), 1024)), "%!", 0);
    if (!magic) throw failure(notEPSMessage, 1);
    // Copied from "%!" on, so offsets into postScript count from there and not from the start of
    // the file.
    out.postScript.assign(ps.begin() + static_cast<std::ptrdiff_t>(*magic), ps.end());
    return out;
}

// The high-resolution box wins; one that is absent or unusable falls back to the plain box.
std::optional<Rect2> boundingBox(ByteView postScript) {
    if (auto box = boxFor(postScript, "%%HiResBoundingBox:")) return box;
    return boxFor(postScript, "%%BoundingBox:");
}

std::optional<Producer> producer(ByteView postScript, std::size_t prologEnd) {
    // Searches at least 4096 bytes, or up to the prolog's end if that is further, but not past the
    // data. With 10000 bytes, a prologEnd of 500 gives 4096 and one of 6000 gives 6000.
    const std::size_t headSize = std::min(postScript.size(), std::max<std::size_t>(4096, std::min(postScript.size(), prologEnd)));
    const ByteView head = postScript.first(headSize);
    std::string creator;
    if (const auto at = EPSFilters::find(head, "%%Creator:", 0)) {
        const std::size_t start = *at + 10;
        const std::string_view line = asText(head, start, lineEnd(head, start));
        creator.reserve(line.size());
        // Lowers ASCII letters only, so the needles given to named() must be lower case. Those
        // given to has() match the exact case.
        for (char c : line) creator.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    const auto has = [&](std::string_view needle) { return EPSFilters::find(head, needle, 0).has_value(); };
    const auto named = [&](std::string_view needle) { return creator.find(needle) != std::string::npos; };
    // The order settles files that match more than one test. A creator naming Illustrator is tried
    // after the two procset names, so a file with Adobe_Illustrator_AI counts as legacy even
    // though its creator would match too.
    if (named("poppler") || named("xpdf") || has("/pdfSetup")) return Producer::poppler;
    if (named("cairo")) return Producer::cairo;
    if (named("corel") || has("wCorel")) return Producer::corel;
    if (has("Adobe_AGM_Core")) return Producer::illustrator;
    if (has("Adobe_Illustrator_AI")) return Producer::illustratorLegacy;
    if (named("illustrator")) return Producer::illustrator;
    if (named("ps2write")) return Producer::ghostscript;
    return std::nullopt;
}

// Reads the whole word as a number or gives nothing, in which case next() treats it as a name.
// "16#FF" is 255, and "12pt" is a name.
std::optional<double> Lexer::number(std::string_view word) {
    if (word.empty()) return std::nullopt;
    const char first = word.front();
    if (!(first == '+' || first == '-' || first == '.' || (first >= '0' && first <= '9'))) return std::nullopt;
    if (const auto hash = word.find('#'); hash != std::string_view::npos) {
        const auto base = radixInteger(word.substr(0, hash), 10);
        // Digits and letters together give 36 digit values, hence the upper limit. The check also
        // makes the narrowing to int below lossless.
        if (!base || *base < 2 || *base > 36) return std::nullopt;
        const auto value = radixInteger(word.substr(hash + 1), static_cast<int>(*base));
        if (!value) return std::nullopt;
        return static_cast<double>(*value);
    }
    std::size_t i = 0;
    // Moves i past a run of digits and returns how many there were.
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i;
        return i - from;
    };
    if (word[i] == '+' || word[i] == '-') ++i;
    std::size_t mantissa = digits();
    if (i < word.size() && word[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
    if (mantissa == 0) return std::nullopt;
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        ++i;
        if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    if (i != word.size()) return std::nullopt;
    // from_chars takes no leading "+" and wants a digit before and after the point.
    std::string text(word);
    // The sign goes first so that "+.5" becomes ".5" and then "0.5". Likewise "-.5" becomes "-0.5"
    // and "5.e3" becomes "5.0e3".
    if (text.front() == '+') text.erase(0, 1);
    if (text.front() == '.') text.insert(0, "0");
    else if (text.size() > 1 && text[0] == '-' && text[1] == '.') text.insert(1, "0");
    if (const auto dot = text.find('.'); dot != std::string::npos && (dot + 1 == text.size() || text[dot + 1] == 'e' || text[dot + 1] == 'E'))
        text.insert(dot + 1, "0");
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Expects pos on the opening parenthesis, which takes the depth to 1. Balanced inner pairs are
// part of the string, and a backslash hides the byte after it, so "\)" does not close. An unclosed
// string runs to the end of the data.
void Lexer::skipString() {
    int depth = 0;
    while (pos < b.size()) {
        const std::uint8_t c = b[pos++];
        if (c == '\\') {
            if (pos < b.size()) ++pos;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth <= 0) return;
        }
    }
}

std::optional<Token> Lexer::next() {
    const std::size_t n = b.size();
    for (;;) {
        // A stray ")" or a single ">" has nothing to close here and is skipped like white space;
        // ">>" is kept for the dictionary end.
        while (pos < n && (isPSSpace(b[pos]) || b[pos] == ')' || (b[pos] == '>' && !(pos + 1 < n && b[pos + 1] == '>'))))
            ++pos;
        if (pos >= n) return std::nullopt;
        const std::uint8_t c = b[pos];
        if (c == '%') {
            const std::size_t start = pos;
            const std::size_t end = lineEnd(b, pos);
            pos = end;
            // Only "%%" comments and the private data marker at the start of a line become tokens.
            // The text is cut at maxCommentBytes, but pos has already passed the whole line.
            if (atLineStart(b, start) && start + 1 < n &&
                (b[start + 1] == '%' || (b[start + 1] == 'A' && asText(b, start, end).starts_with("%AI9_PrivateDataBegin")))) {
                return Token{Token::Kind::comment, 0, std::string(asText(b, start, std::min(end, start + maxCommentBytes)))};
            }
            continue;
        }
        if (c == '(') {
            skipString();
            return Token{Token::Kind::string, 0, {}};
        }
        if (c == '<') {
            if (pos + 1 < n && b[pos + 1] == '~') {
                const auto close = EPSFilters::find(b, "~>", pos + 2);
                pos = close ? *close + 2 : n;
                return Token{Token::Kind::string, 0, {}};
            }
            // Has to come before the hex string case, which would otherwise swallow "<<" up to the
            // next ">".
            if (pos + 1 < n && b[pos + 1] == '<') {
                pos += 2;
                return Token{Token::Kind::dictBegin, 0, {}};
            }
            const auto close = EPSFilters::find(b, ">", pos + 1);
            pos = close ? *close + 1 : n;
            return Token{Token::Kind::string, 0, {}};
        }
        if (c == '>') { // only ">>" reaches here
            pos += 2;
            return Token{Token::Kind::dictEnd, 0, {}};
        }
        if (c == '[' || c == ']' || c == '{' || c == '}') {
            ++pos;
            const Token::Kind k = c == '[' ? Token::Kind::arrayBegin
                                  : c == ']' ? Token::Kind::arrayEnd
                                  : c == '{' ? Token::Kind::procBegin
                                             : Token::Kind::procEnd;
            return Token{k, 0, {}};
        }
        const auto word = [&] {
            const std::size_t from = pos;
            while (pos < n && !isPSDelimiter(b[pos])) ++pos;
            return asText(b, from, pos);
        };
        if (c == '/') {
            ++pos;
            // "//name" comes back as an ordinary name, without a mark that it had slashes.
            if (pos < n && b[pos] == '/') {
                ++pos;
                return Token{Token::Kind::name, 0, std::string(word())};
            }
            return Token{Token::Kind::literal, 0, std::string(word())};
        }
        // No delimiter gets this far, so the word holds at least one byte and pos moves on.
        const std::string_view w = word();
        if (const auto v = number(w)) return Token{Token::Kind::number, *v, {}};
        return Token{Token::Kind::name, 0, std::string(w)};
    }
}

} // namespace quarn::EPSImporter
