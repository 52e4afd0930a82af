/*
 * Splits a G-code line into letter and value words in one pass and answers questions about them.
 * read hands each finished value to number, and GcodeLine's queries rely on the result. A value is
 * normally a view into the line; only one broken up by a blank or comment is copied, into storage
 * that the returned GcodeLine owns.
 */
#include "QuarnCore/Machine/GcodeWords.h"

#include <charconv>
#include <cmath>

namespace quarn {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
} // namespace

std::optional<double> GcodeWords::number(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    // Taken off by hand because from_chars accepts no "+". A second sign is then refused by the
    // loop below.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t body = i;
    std::size_t digits = 0, significant = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            ++digits;
            // Counts whole-number digits from the first nonzero one: 1 for "007.5", 0 for
            // "0.0001". It tells too large from too small further down.
            if (!point && (c != '0' || significant > 0)) ++significant;
        } else {
            // Refusing letters here keeps exponents, "inf" and "nan" away from from_chars.
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    double value = 0;
    const char* first = text.data() + body;
    const char* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    // from_chars reports both extremes with the same error, so a nonzero whole part decides: with
    // one the value was too large, without one too small.
    if (ec == std::errc::result_out_of_range) {
        if (significant > 0) return std::nullopt; // too large
        value = 0;                                // too small
    } else if (ec != std::errc() || ptr != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

GcodeLine GcodeWords::read(std::string_view line) {
    GcodeLine out;
    out.words.reserve(8);
    int depth = 0;
    bool open = false;
    // The open word's value: where it starts and ends in the line, or, once
    // a blank or a comment split it, the characters joined.
    std::size_t from = 0, end = 0;
    bool split = false;
    std::string joined;
    auto finish = [&] {
        if (!open) return;
        GcodeWord& w = out.words.back();
        if (split) {
            // The deque matters: adding to its end does not move the strings already there, so
            // views held by earlier words stay valid.
            out.joinedValues.push_back(std::move(joined));
            joined.clear();
            w.value = out.joinedValues.back();
        } else {
            w.value = line.substr(from, end - from);
        }
        w.number = number(w.value);
    };
    for (std::size_t k = 0; k < line.size(); ++k) {
        const char raw = line[k];
        if (depth > 0) {
            // Grbl ends a comment at the first ")"; "(" inside it is text.
            if (raw == ')') depth = 0;
            continue;
        }
        if (raw == '(') {
            depth = 1;
            continue;
        }
        if (raw == ';') break;
        if (isBlank(raw)) continue;
        if (isLetter(raw)) {
            // A letter closes the word before it; the last word is closed after the loop.
            finish();
            out.words.push_back({upper(raw), {}, std::nullopt});
            open = true;
            from = end = k + 1;
            split = false;
        } else if (open) {
            // A value holds no letter, so it is as written.
            if (split) {
                joined.push_back(raw);
            } else if (end == from || end == k) {
                // No character yet, or the next one in line: the view simply grows. In "X 10" the
                // start first moves past the blank.
                if (end == from) from = k;
                end = k + 1;
            } else {
                // A gap inside the value: in "X1 0" the view ends at 2 when "0" arrives at 3, so
                // "1" is copied and the value becomes "10".
                split = true;
                joined.assign(line.substr(from, end - from));
                joined.push_back(raw);
            }
        } else {
            out.strayBefore = true;
        }
    }
    finish();
    return out;
}

bool GcodeLine::wellFormed() const {
    // A line without words, such as a mere comment, passes both tests and is well formed.
    if (strayBefore) return false;
    for (const GcodeWord& w : words)
        if (!w.number) return false;
    return true;
}

std::optional<double> GcodeLine::number(char letter) const {
    for (const GcodeWord& w : words)
        if (w.letter == letter && w.number) return w.number;
    return std::nullopt;
}

bool GcodeLine::hasG(std::initializer_list<int> codes) const {
    for (const GcodeWord& w : words) {
        if (w.letter != 'G' || !w.number) continue;
        for (const int code : codes)
            if (*w.number == code) return true;
    }
    return false;
}

} // namespace quarn
