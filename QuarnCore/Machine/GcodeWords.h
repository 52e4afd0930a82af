#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// One G-code line's words, read the one way every scan of a program reads
// them: a letter and what follows it up to the next letter, blanks left out,
// comments in parentheses and after ";" skipped. Plain walks that cannot
// throw: a line of a user's file can be any length and hold any bytes.
struct GcodeWord {
    char letter = 0;        // upper case
    std::string_view value; // as written, blanks and comments left out: a view of the line read
    std::optional<double> number; // `value` when it is a plain decimal (see GcodeWords::number)
    bool operator==(const GcodeWord&) const = default;
};

struct GcodeLine {
    std::vector<GcodeWord> words;
    bool strayBefore = false; // something other than a comment stands before the first letter
    // The values a blank or a comment splits, joined; the words hold views of them.
    std::deque<std::string> joinedValues;

    GcodeLine() = default;
    GcodeLine(GcodeLine&&) = default;
    GcodeLine& operator=(GcodeLine&&) = default;
    // A copy's views would still look into the original.
    GcodeLine(const GcodeLine&) = delete;
    GcodeLine& operator=(const GcodeLine&) = delete;

    // Grbl refuses a line with a word lacking its number or anything before
    // its first letter: none of its words is carried out.
    bool wellFormed() const;
    // The number of the first `letter` word that has one.
    std::optional<double> number(char letter) const;
    // Whether it holds a G word of exactly one of `codes` (G4, G04 and G4.0 are G4; G4.1 is not).
    bool hasG(std::initializer_list<int> codes) const;
};

namespace GcodeWords {
// The words are views of `line`, which must outlive them.
GcodeLine read(std::string_view line);
// A sign, digits with at most one point and at least one digit, nothing else;
// none when too large to be finite, zero when too small.
std::optional<double> number(std::string_view text);
} // namespace GcodeWords

// Whether a line Grbl carries out holds a G word of one of `codes`.
inline bool hasGWord(std::string_view line, std::initializer_list<int> codes) {
    const GcodeLine l = GcodeWords::read(line);
    return l.wellFormed() && l.hasG(codes);
}

} // namespace quarn
