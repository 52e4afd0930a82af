#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "QuarnCore/Project/Units.h"
#include "QuarnCore/Simulation/MotionSegment.h"

namespace quarn {

// Reads G-code text back into timed motion: linear and circular moves,
// dwells, planes, units, absolute and relative distances, feed, the
// spindle/laser value and the beam switches M3, M4, M5. Everything else is
// ignored. Pure functions: nothing is kept between calls, nothing fails.
namespace GcodeMotion {

// One letter/number word of a line; the letter is upper-cased.
struct Word {
    char32_t letter = 0;
    double value = 0;
    bool operator==(const Word&) const = default;
};

// The words of one line in order. Comments (after ";" and inside
// parentheses) are skipped; a number that does not read in full as a plain
// decimal, or that is too large to be finite, drops its word.
std::vector<Word> words(std::string_view line);

// What holds before the first line of a program.
struct Start {
    Vec3 position;                    // mm, in the program's own coordinates
    double rapidRate = 0;             // mm/min of G0 moves; below 1 counts as 1
    std::optional<double> maxPower;   // the S value of full power; none when the program has none
    bool dwellMilliseconds = false;   // a dwell's P word counts milliseconds, not seconds
    Units units = Units::millimeters; // in force before any G20 or G21
    bool laserMode = false;           // the controller switches the beam off during rapids
    bool beamOn = false;              // the beam counts as on before any M word
};

// Calls each(line) for every line of a program, as a controller counts them:
// lines end at LF, CR and CR LF only (a VT, FF, NEL or Unicode separator is
// part of its line). A final line break adds no line. Every reader of
// G-code text splits it here, so line numbers agree everywhere.
template <typename Each> void forEachLine(std::string_view text, Each&& each) {
    const char* const data = text.data();
    const std::size_t n = text.size();
    std::size_t lineStart = 0, i = 0;
    while (i < n) {
        const char b = data[i];
        std::size_t terminator = 0;
        if (b == '\n') terminator = 1;
        else if (b == '\r') terminator = (i + 1 < n && data[i + 1] == '\n') ? 2 : 1;
        if (terminator == 0) {
            ++i;
            continue;
        }
        each(text.substr(lineStart, i - lineStart));
        i += terminator;
        lineStart = i;
    }
    if (lineStart < n) each(text.substr(lineStart));
}

// The segments of a UTF-8 text in text order, its lines split by
// forEachLine; every line counts for the segments' line index.
//
// Memory: at most one segment (128 bytes) per line, and a line that moves takes
// at least 3 bytes ("X1" and its break), so at most about 43 bytes per byte of
// text; room for one segment per line break, at most 2,097,152, is reserved up
// front and touched only as it fills. A line's words are held only while read.
std::vector<MotionSegment> parse(std::string_view text, const Start& start);
// The same segments handed over one at a time, so a reader of a long program
// never holds them all.
void parseEach(std::string_view text, const Start& start, const std::function<void(const MotionSegment&)>& take);

// Reads a program handed over in pieces, each ending at a line break (the
// last may end without one), exactly as parseEach reads the whole text.
class PieceReader {
public:
    PieceReader(const Start& start, std::function<void(const MotionSegment&)> take);
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;
    ~PieceReader();
    void read(std::string_view piece);
    // Lines read so far.
    std::int64_t lines() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// How many lines parse() reads in the text: an empty line in the middle
// counts, a final line break adds no line.
std::size_t lineCount(std::string_view text);

} // namespace GcodeMotion

} // namespace quarn
