/*
 * Turns text into the dark and light modules of Code 128 and Code 39 symbols. For Code 128,
 * modules() has values() choose the code sets and append the check from checksum() and the stop
 * value, then widens each value through its pattern. For Code 39, modules() has normalized() check
 * the text before framing it with asterisks and looking its characters up. Text that cannot be
 * held leaves as an EncodeError before the first module is made.
 */
#include "QuarnCore/Arrays/LinearBarcodes.h"

#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "QuarnCore/Foundation/Characters.h"

namespace quarn {

namespace {

// Malformed UTF-8 becomes U+FFFD, which lies above 126 and so is refused by values() like other
// unsupported characters.
std::vector<char32_t> scalars(std::string_view text) {
    std::vector<char32_t> out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int32_t length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string utf8(char32_t c) {
    std::string out;
    icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(out);
    return out;
}

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

} // namespace

namespace Code128 {

EncodeError::EncodeError(Kind kind, std::string character)
    : LinearEncodeError(kind, character,
                        kind == Kind::empty ? std::string("Code 128 needs at least one character.")
                                            : "Code 128 can't encode \u201c" + character +
                                                  "\u201d: use letters, digits, spaces and the usual keyboard "
                                                  "symbols.") {}

// Transcribed from the symbol character table, values 0 to 106.
const std::array<std::string_view, 107> patterns{
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

namespace {
constexpr int codeC = 99, codeB = 100, startB = 104, startC = 105, stop = 106;
} // namespace

std::vector<int> values(std::string_view text) {
    const std::vector<char32_t> s = scalars(text);
    if (s.empty()) throw EncodeError(EncodeError::Kind::empty, "");
    // With the range held to 32 to 126, subtracting 32 below gives set B values 0 to 94, clear of
    // the two switch values.
    for (char32_t c : s)
        if (c < 32 || c > 126) throw EncodeError(EncodeError::Kind::unsupported, utf8(c));

    const std::size_t n = s.size();
    auto digitsFrom = [&](std::size_t i) {
        std::size_t r = 0;
        while (i + r < n && isDigit(s[i + r])) ++r;
        return r;
    };
    const std::size_t leading = digitsFrom(0);
    // "1234" starts in set C as 105, 12, 34; "123" starts in set B, since its odd digit would need
    // a switch back.
    bool inC = leading >= 4 || (leading == 2 && n == 2);
    std::vector<int> out{inC ? startC : startB};
    for (std::size_t i = 0; i < n;) {
        const std::size_t r = digitsFrom(i);
        if (inC) {
            // Nothing is consumed here: the same character is read again in set B. Fewer than two
            // digits follow, so the branch back to set C cannot fire at once and the loop moves
            // on.
            if (r < 2) {
                out.push_back(codeB);
                inC = false;
                continue;
            }
            out.push_back(static_cast<int>((s[i] - U'0') * 10 + (s[i + 1] - U'0')));
            i += 2;
        } else if (r > 5 || (r > 3 && i + r == n)) {
            // A switch to set C in mid-text costs a value, and another to come back, so it takes
            // six digits to pay, or four at the end of the text. An odd run leaves its first digit
            // in set B: "A12345" gives 104, 33, 17, 99, 23, 45.
            if (r % 2 == 1) out.push_back(static_cast<int>(s[i++]) - 32);
            out.push_back(codeC);
            inC = true;
        } else {
            out.push_back(static_cast<int>(s[i++]) - 32);
        }
    }
    out.push_back(checksum(out));
    out.push_back(stop);
    return out;
}

// The start value and the one after it both weigh 1, later ones their position. "A" gives 104 + 1
// × 33 = 137, and 137 mod 103 = 34. An empty list gives 0.
int checksum(const std::vector<int>& v) {
    if (v.empty()) return 0;
    long sum = v[0];
    for (std::size_t k = 1; k < v.size(); ++k) sum += static_cast<long>(k) * v[k];
    return static_cast<int>(sum % 103);
}

std::vector<bool> modules(std::string_view text) {
    std::vector<bool> out;
    for (int v : values(text)) {
        bool dark = true;
        for (char d : patterns[static_cast<std::size_t>(v)]) {
            out.insert(out.end(), static_cast<std::size_t>(d - '0'), dark);
            dark = !dark;
        }
    }
    return out;
}

} // namespace Code128

namespace Code39 {

EncodeError::EncodeError(Kind kind, std::string character)
    : LinearEncodeError(kind, character,
                        kind == Kind::empty ? std::string("Code 39 needs at least one character.")
                                            : "Code 39 can't encode \u201c" + character +
                                                  "\u201d: use A\u2013Z, 0\u20139, space and - . $ / + %.") {}

// Transcribed from the character encodation table, in the order of the alphabet.
const std::array<std::string_view, 44> patterns{
    "000110100", "100100001", "001100001", "101100000", "000110001", "100110000", "001110000", "000100101",
    "100100100", "001100100", "100001001", "001001001", "101001000", "000011001", "100011000", "001011000",
    "000001101", "100001100", "001001100", "000011100", "100000011", "001000011", "101000010", "000010011",
    "100010010", "001010010", "000000111", "100000110", "001000110", "000010110", "110000001", "011000001",
    "111000000", "010010001", "110010000", "011010000", "010000101", "110000100", "011000100", "010101000",
    "010100010", "010001010", "000101010", "010010100"};

std::string upperCased(std::string_view text) { return characters::upperCased(text); }

// The check runs on the upper-cased text, so an error names the character in that form. "*" is in
// the alphabet but refused here, because modules() keeps it for start and stop.
std::string normalized(std::string_view text) {
    std::string upper = upperCased(text);
    if (upper.empty()) throw EncodeError(EncodeError::Kind::empty, "");
    for (std::string_view ch : characters::split(upper))
        if (ch == "*" || ch.size() != 1 || alphabet.find(ch[0]) == std::string_view::npos)
            throw EncodeError(EncodeError::Kind::unsupported, std::string(ch));
    return upper;
}

std::vector<bool> modules(std::string_view text) {
    const std::string body = "*" + normalized(text) + "*";
    std::vector<bool> out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A character's nine elements begin and end with a bar, so without this gap the bars of
        // two neighbours would run together.
        if (i > 0) out.push_back(false);
        const std::string_view p = patterns[alphabet.find(body[i])];
        // Even positions are bars. "*" is 010010100, six narrow and three wide elements, 6 + 3 × 3
        // = 15 modules, so "A" with its frame takes 3 × 15 + 2 = 47.
        for (std::size_t k = 0; k < p.size(); ++k)
            out.insert(out.end(), p[k] == '1' ? wide : 1, k % 2 == 0);
    }
    return out;
}

} // namespace Code39

} // namespace quarn
