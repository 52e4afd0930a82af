/*
 * Turns text from model files and archives into floats and well-formed UTF-8 without using the
 * locale. Number parsing handles the sign and the special words itself, leaves the digits to
 * from_chars and narrows the result from double. The UTF-8 check and the repair walk the bytes
 * with one shared sequence test, so they agree on what is valid.
 */
#include "QuarnCore/Models/detail/TextNumbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace quarn::detail {

namespace {

// Only `a` is folded, and only its ASCII letters, so `b` must be given in lower case.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t n;
    std::uint32_t cp;
    // Lead bytes C0 and C1 could only begin overlong forms, and those above F4 only values past
    // U+10FFFF, so they are refused here.
    if (b0 >= 0xC2 && b0 <= 0xDF) { n = 2; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { n = 3; cp = b0 & 0x0F; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { n = 4; cp = b0 & 0x07; }
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the Unicode range. E0 80 80 decodes to 0,
    // below the 0x800 a three-byte form needs; ED A0 80 gives the surrogate D800.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

std::optional<float> parseFloat(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::string_view rest = text;
    if (rest[0] == '+' || rest[0] == '-') {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty()) return std::nullopt;
    const float sign = negative ? -1.0f : 1.0f;
    if (equalsIgnoringCase(rest, "inf") || equalsIgnoringCase(rest, "infinity"))
        return sign * std::numeric_limits<float>::infinity();
    if (equalsIgnoringCase(rest, "nan")) return std::numeric_limits<float>::quiet_NaN();
    auto format = std::chars_format::general;
    // from_chars takes hex digits without the 0x prefix, so it is removed here. A bare "0x" stays
    // in the general format, stops at the x and is refused below.
    if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        format = std::chars_format::hex;
        rest.remove_prefix(2);
    }
    // Signs were taken above; a second one is not a number.
    if (rest.empty() || rest[0] == '+' || rest[0] == '-') return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, format);
    // The whole text must be consumed: "1.5mm" or a trailing space gives no value.
    if (end != rest.data() + rest.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Tell overflow from underflow by the exponent's sign.
        const auto e = rest.find_first_of(format == std::chars_format::hex ? "pP" : "eE");
        const bool tiny = e != std::string_view::npos && e + 1 < rest.size() && rest[e + 1] == '-';
        return tiny ? sign * 0.0f : sign * std::numeric_limits<float>::infinity();
    }
    if (ec != std::errc()) return std::nullopt;
    // Past the largest float plus half a step, rounding gives infinity; say so
    // explicitly since the narrowing itself would be undefined.
    if (value >= 3.4028235677973366e38) return sign * std::numeric_limits<float>::infinity();
    return sign * static_cast<float>(value);
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string repairUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequenceLength(bytes, i);
        if (n == 0) {
            // U+FFFD replaces one byte and the scan resumes at the next, so valid text after a bad
            // byte survives: E2 82 41 becomes two replacement characters and "A". The result may
            // be longer than the input, as each replacement takes three bytes.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace quarn::detail
