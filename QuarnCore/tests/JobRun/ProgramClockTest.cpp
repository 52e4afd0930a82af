// A program timed in pieces against the same program timed whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "QuarnCore/JobRun/JobTimeEstimate.h"

using namespace quarn;

namespace {

// Z is much slower than X and Y, which differ in acceleration, so the axis that limits a move
// depends on its direction.
MotionLimits shopLimits() {
    MotionLimits l;
    l.maxRate = Vec3(5000, 5000, 800);
    l.acceleration = Vec3(400, 300, 50);
    l.junctionDeviation = 0.02;
    l.arcTolerance = 0.01;
    return l;
}

// A raster of short burns with turns at both ends, so the planner's corners
// and look-ahead decide most of the time.
std::string raster(int rows, const char* end) {
    std::string t = std::string("G21") + end + "G90" + end + "M4 S0" + end + "G1 F3000" + end;
    // A row is one rapid and 20 burns, 21 lines in all. Even rows burn from X 1 up to 20, odd rows
    // from 19 down to 0, and S changes with each burn.
    for (int r = 0; r < rows; ++r) {
        const double y = r * 0.1;
        t += "G0 X0 Y" + std::to_string(y) + end;
        for (int k = 1; k <= 20; ++k)
            t += "G1 X" + std::to_string(r % 2 ? 20 - k : k) + " S" + std::to_string((k * 37 + r) % 1000) + end;
    }
    return t + "M5" + end + "G0 X0 Y0" + end;
}

// Pieces that each end at a line break, cut every `lines` lines.
std::vector<std::string> piecesOf(const std::string& text, std::size_t lines) {
    std::vector<std::string> out;
    std::size_t start = 0, count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        // The count is divided by lines, so that must not be zero. The cut falls after the line
        // feed, which keeps CR and LF in one piece. Ten lines cut every 3 give pieces of 3, 3, 3
        // and 1.
        if (++count % lines == 0) {
            out.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    // Keeps what is left when the text ends without a line break or short of a full piece.
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

struct Program {
    const char* name;
    std::string text;
    bool dwellMilliseconds;
    Units units;
};

TEST(ProgramClock, PiecesTimeAsTheWholeTextDoes) {
    const std::vector<Program> programs{
        {"raster", raster(60, "\n"), false, Units::millimeters},
        {"raster, CR LF", raster(40, "\r\n"), false, Units::millimeters},
        // arcs as chords, a dwell between moves and one after the last
        {"arcs and dwells",
         "G21\nG90\nG0 X0 Y0 Z5\nG1 Z-1 F200\nG2 X10 Y0 I5 J0 F900\nG4 P0.5\nG3 X0 Y0 R5\nG1 X3 Y4\nG4 P0.25\nM5\n",
         false, Units::millimeters},
        // inches, relative moves, comments and a feed move before any feed
        {"inches and relative",
         "(start)\nG20\nG91\nG1 X1\nG1 X1 Y1 F20 ; a comment\n\nG0 Z0.5\nG90\nG1 X0 Y0\nG4 P250\n", true,
         Units::inches},
        {"no final line break", "G21\nG1 X5 F600\nG1 X9 Y2", false, Units::millimeters},
        {"no moves", "G21\nM5\n", false, Units::millimeters},
    };
    // Each variant changes one field of the same limits, so a mismatch points at the link or at
    // the look-ahead.
    MotionLimits noLink = shopLimits();
    noLink.linkBytesPerSecond = 0;
    MotionLimits slowLink = shopLimits();
    slowLink.linkBytesPerSecond = 300;
    MotionLimits noLookAhead = shopLimits();
    noLookAhead.plannerBlocks = 1;
    const std::vector<std::pair<const char*, std::optional<MotionLimits>>> limitsRows{
        {"no limits", std::nullopt},
        {"planner", shopLimits()},
        {"planner without a link", noLink},
        {"planner behind a slow link", slowLink},
        {"planner of one block", noLookAhead},
    };
    for (const Program& p : programs)
        for (const auto& [limitsName, limits] : limitsRows) {
            const double whole = JobTimeEstimate(p.text, 4000, std::nullopt, Vec3(0, 0, 5), p.dwellMilliseconds,
                                                 p.units, limits)
                                     .total();
            // One line per piece puts a boundary between all the moves, 3 leaves some moves
            // together, and a million hands over the text in a single add.
            for (const std::size_t lines : {std::size_t{1}, std::size_t{3}, std::size_t{1000000}}) {
                ProgramClock clock(4000, std::nullopt, Vec3(0, 0, 5), p.dwellMilliseconds, p.units, limits);
                for (const std::string& piece : piecesOf(p.text, lines)) clock.add(piece);
                // This comparison allows 4 units in the last place, so time lost or rounded at
                // piece boundaries would show.
                EXPECT_DOUBLE_EQ(clock.total(), whole)
                    << p.name << ", " << limitsName << ", pieces of " << lines << " lines";
            }
        }
}

TEST(ProgramClock, ALongProgramMatchesAndTakesTime) {
    const std::string text = raster(2000, "\n"); // about 42,000 lines
    const double whole =
        JobTimeEstimate(text, 6000, std::nullopt, Vec3(), false, Units::millimeters, shopLimits()).total();
    ProgramClock clock(6000, std::nullopt, Vec3(), false, Units::millimeters, shopLimits());
    // 977 shares no factor with the 21 lines of a row, so the cuts wander through the rows: 42,006
    // lines make 42 full pieces and one of 972.
    for (const std::string& piece : piecesOf(text, 977)) clock.add(piece);
    // Rules out a match between two totals that are both zero.
    EXPECT_GT(whole, 60);
    EXPECT_DOUBLE_EQ(clock.total(), whole);
}

} // namespace
