/*
 * Turns typed text into a double, a double into short decimal text, and text with line breaks into
 * one line. The functions share no state and do not call each other. Since format rounds, parsing
 * its output may give a slightly different value.
 */
#include "QuarnKit/Forms/NumberText.h"

#include <charconv>
#include <cmath>

namespace quarn::NumberText {

std::optional<double> parse(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    std::string s(text);
    // A comma is a decimal point, not a thousands separator: "1,234" reads as 1.234, and "1,234.5"
    // fails because parsing stops at the second point.
    for (char& c : s)
        if (c == ',') c = '.';
    std::string_view body = s;
    bool negative = false;
    // from_chars accepts a leading minus but no plus, so the sign is taken off here. A second sign
    // is refused, or "+-5" would read as -5.
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
        if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity and underflow as zero, as strtod would.
        std::string copy(body);
        value = std::strtod(copy.c_str(), nullptr);
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    // Text left over after the number, as in "12mm", rejects the whole input.
    if (end != body.data() + body.size()) return std::nullopt;
    return negative ? -value : value;
}

std::string format(double value, int maxDecimals) {
    if (maxDecimals < 0) maxDecimals = 0;
    // Anything under half of the last shown decimal becomes a plain zero, which also drops its
    // sign: -0.0004 with 3 decimals gives 0.4, below 0.5. NaN and infinity fail this test and go
    // on to the next line.
    if (std::abs(value) * std::pow(10.0, maxDecimals) < 0.5) value = 0;
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    // The largest double has 309 digits before the point, which leaves room for a sign, the point
    // and 89 decimals.
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, maxDecimals);
    std::string out = ec == std::errc() ? std::string(buf, end) : std::to_string(value);
    // Without the check for a point, "100" would be cut down to "1".
    if (out.find('.') != std::string::npos) {
        while (!out.empty() && out.back() == '0') out.pop_back();
        if (!out.empty() && out.back() == '.') out.pop_back();
    }
    if (out == "-0") out = "0";
    return out;
}

std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x0A && c <= 0x0D) {
            if (c == 0x0D && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out.push_back(' ');
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            ++i;
            out.push_back(' ');
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            i += 2;
            out.push_back(' ');
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

} // namespace quarn::NumberText
