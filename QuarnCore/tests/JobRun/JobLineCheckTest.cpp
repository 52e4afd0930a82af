#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Grbl11Oracle.h"
#include "QuarnCore/JobRun/JobLineCheck.h"
#include "QuarnCore/JobRun/JobLineCheckGrbl11.h"

using namespace quarn;
using Dialect = JobLineCheck::Dialect;

namespace {

// One line alone through Grbl 1.1's rules: what is refused and what is left
// when those words go. Every line here was put to Grbl 1.1h's own parser (the
// simulator's validator): the refused ones answer error:20 or error:21 and
// what is left is taken.
TEST(JobLineCheck, GrblRefusedWordsAreLeftOutAndTheRestKept) {
    struct Case {
        std::string line, words, without;
    };
    const Case cases[] = {
        {"G20G90G64G40", "G64", "G20G90G40"}, // CamBam's header
        {"g20g64", "g64", "g20"},             // lower case, as Grbl upper-cases it
        {"G21G90G64G40", "G64", "G21G90G40"},
        {"G0G90G40G21G17G94G80", "G80", "G0G90G40G21G17G94"}, // two motion codes: the cancel goes
        {"G80G0X1", "G80", "G0X1"},
        {"G64P0.01", "G64, P0.01", ""}, // its tolerance goes with it: the line goes
        {"G61.1", "G61.1", ""},
        {"M6T2", "M6", "T2"}, // Grbl takes T and ignores it
        {"G49H1", "H1", "G49"},
        {"M66P0L3", "M66, P0, L3", ""},
        {"G4P1M66", "M66", "G4P1"}, // a dwell keeps its P
        {"G40G40", "G40", "G40"},
        {"M0M1", "M1", "M0"},
        {"M7", "M7", ""}, // mist is off in a stock build
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto check = JobLineCheck::check({"G21", c.line}, Dialect::grbl11, {3, 7});
        ASSERT_FALSE(check.refusal) << *check.refusal;
        ASSERT_EQ(check.refused.size(), 1u);
        const auto& r = check.refused[0];
        EXPECT_EQ(r.line, (JobLineCheck::Line{1, 7, c.line}));
        EXPECT_EQ(r.words, c.words);
        EXPECT_EQ(r.without, c.without);
        const auto out = check.leftOut({"G21", c.line});
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], "G21");
        if (c.without.empty()) {
            EXPECT_FALSE(out[1]);
        } else {
            EXPECT_EQ(out[1], c.without);
        }
    }
}

TEST(JobLineCheck, GrblTakesItsOwnCodesAsTheyAre) {
    const std::vector<std::string> lines = {
        "G21",          "G90",         "G91.1",        "G17",         "G94",          "G54",
        "G59",          "G61",         "G40",          "G49",         "G43.1Z1",      "G28",
        "G28.1",        "G30.1",       "G92X0Y0",      "G92.1",       "G53G0Z0",      "G10L20P1X0",
        "G4P0.5",       "N10G1X1F100", "G2X2Y0I0.5J0", "G38.2Z-5F20", "G0X1",         "M3S1000",
        "M4",           "M5",          "M8",           "M9",          "T1",           "M0",
        "M2",           "M30",         "G93G1X1F2",    "G94",         "G1X2Y2Z0F100", "G0 X1 (to the corner)",
        "G1 X2 ; along",
        "G10L20X0",     // no P: the active work offset
        "G10L2X0Y0",    // the same
        "G10L2.5P1X0",  // L and P are read as whole numbers
        "G10L20P6.9X0", // P6
        "G10L20.7P1X0"};
    const auto check = JobLineCheck::check(lines, Dialect::grbl11);
    EXPECT_FALSE(check.refusal) << *check.refusal;
    EXPECT_TRUE(check.refused.empty()) << check.refused[0].line.text;
    EXPECT_FALSE(check.asks());
    // The oracle agrees that Grbl takes each of them in this order.
    grbl11oracle::State state;
    for (const auto& line : lines)
        if (line[0] != '$') {
            EXPECT_EQ(grbl11oracle::error(line, state), 0) << line;
        }
}

// What our own Grbl posts write runs as it is, and the oracle takes every line.
TEST(JobLineCheck, OurGrblPostsRunUnchanged) {
    for (const char* name : {"grbl-mm", "grbl-inch", "laser-mm", "laser-inch"}) {
        SCOPED_TRACE(name);
        std::ifstream in(std::filesystem::path(QUARN_FIXTURES_DIR) / "rs274" / (std::string(name) + ".ngc"));
        ASSERT_TRUE(in);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            std::string compact;
            for (char c : line)
                if (c != ' ' && c != '\r')
                    compact += c;
            if (!compact.empty() && compact[0] != '(')
                lines.push_back(compact);
        }
        ASSERT_GT(lines.size(), 5u); // read, not empty
        const auto check = JobLineCheck::check(lines, Dialect::grbl11);
        EXPECT_FALSE(check.refusal) << *check.refusal;
        EXPECT_FALSE(check.asks()) << check.confirmation();
        grbl11oracle::State state;
        for (const auto& line : lines)
            EXPECT_EQ(grbl11oracle::error(line, state), 0) << line;
    }
}

// Lines Grbl refuses whole where a left-out code or value did nothing on the
// controller the file was made for: what is sent in their place carries none
// of the left-out command's words (an S would set the laser power) and Grbl
// takes it. "" drops the line.
TEST(JobLineCheck, LeftOutCommandsTakeTheirValueWords) {
    struct Case {
        std::string line, sent;
        int error; // Grbl 1.1's answer to the line as written
    };
    const Case cases[] = {
        {"M100P100", "", 20},                   // an air compressor in a laser program's files
        {"M106S255", "", 20},                   // a fan: not the laser's power
        {"M106P1S200", "", 20},                 // a fan by number
        {"M107", "", 20},                       // fan off
        {"G21M106S255", "G21", 20},             // the units stay
        {"M7S100", "", 20},                     // mist is off in a stock build
        {"G64P0.01", "", 20},                   // path blending and its tolerance
        {"M66P2L0", "", 20},                    // waiting for an input
        {"T4M6", "T4", 20},                     // Grbl takes T and ignores it
        {"G21G90G64G40", "G21G90G40", 20},      // a CAM header
        {"G0X0.5Y0.I0.J-0.5", "G0X0.5Y0.", 36}, // an arc centre on a rapid
        {"G0X1R5", "G0X1", 36},
        {"G1X1F100P2", "G1X1F100", 36},
        {"G4P1L2", "G4P1", 36},
        {"G2X1Y0R0.5I0.5", "G2X1Y0R0.5", 36}, // radius form: the centre is unused
        {"G17K0", "G17", 36},
        {"G21T300", "G21", 38},
        {"M62P1", "", 20},    // a digital output
        {"M67E0Q50", "", 20}, // an analog output: its E and Q are its own
        {"M106E1", "", 20},   // a fan by its extruder number
        {"G21M68E1Q2", "G21", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<std::string> lines = {"G21", "G1X0F100", c.line};
        grbl11oracle::State state;
        ASSERT_EQ(grbl11oracle::error(lines[0], state), 0);
        ASSERT_EQ(grbl11oracle::error(lines[1], state), 0);
        grbl11oracle::State before = state;
        EXPECT_EQ(grbl11oracle::error(c.line, before), c.error);
        const auto check = JobLineCheck::check(lines, Dialect::grbl11);
        ASSERT_FALSE(check.refusal) << *check.refusal;
        ASSERT_EQ(check.refused.size(), 1u);
        EXPECT_EQ(check.refused[0].without, c.sent);
        const auto out = check.leftOut(lines);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[2].value_or(""), c.sent);
        if (!c.sent.empty()) {
            EXPECT_EQ(grbl11oracle::error(c.sent, state), 0) << c.sent;
        }
    }
}

// Lines Grbl refuses where leaving words out would change what the job makes:
// the job is refused before a byte is sent, naming the line.
TEST(JobLineCheck, LinesGrblRefusesForTheirWordsRefuseTheJob) {
    struct Case {
        std::vector<std::string> lines; // after a header; the last is refused
        int error;
        std::string names;
    };
    const Case cases[] = {
        {{"M106X5S255"}, 20, "axis words that would move once it goes"},
        {{"G1X5S255M106"}, 20, "a value that M106 or the rest of the line could take (S255)"},
        {{"G1X5F900M106"}, 20, "(F900)"},
        {{"G80", "X1"}, 31, "axis words while the motion is cancelled (G80)"},
        {{"G80", "G92X0"}, 31, "(G80)"},
        {{"G2X1Y1"}, 35, "an arc without its centre in its plane (G2)"},
        {{"G2I1J0"}, 26, "an arc without its end point (G2)"},
        {{"G3Z1I1"}, 32, "an arc with no end point in its plane (G3)"},
        {{"G18", "G2X1Z1J1"}, 35, "an arc without its centre in its plane (G2)"},
        {{"G18G2X1Z1J1"}, 35, "an arc without its centre in its plane (G2)"}, // the plane of its own line
        {{"G2X1Y0I0.5P2"}, 36, "the arc's turns (P2)"},
        {{"G4"}, 28, "a dwell without its time (P) (G4)"},
        {{"G10X0"}, 28, "setting offsets without its L and P words (G10)"},
        {{"G10P1X0"}, 20, "setting offsets without its L word (G10)"},
        {{"G10L19.9P1X0"}, 20, "a kind of G10 GRBL 1.1 doesn't have (L19.9)"},
        {{"G10L2P1R5X0"}, 20, "a rotated work offset (R5)"},
        {{"G1X5M106E1"}, 20, "a word GRBL 1.1 doesn't read (E1)"}, // E may be the move's
        {{"M67E0Q50X1"}, 20, "(Q50)"},
        {{"G10L20P9X0"}, 29, "a work offset GRBL 1.1 doesn't have (P9)"},
        {{"G10L3P1X0"}, 20, "a kind of G10 GRBL 1.1 doesn't have (L3)"},
        {{"G92"}, 26, "setting the origin without axis words (G92)"},
        {{"G43.1X1Z1"}, 37, "a tool length offset on an axis other than Z (G43.1)"},
        // Left out, the offset would be missing from this Z and every later one.
        {{"G43Z25H1"}, 20, "a tool length offset from a tool table (G43)"},
        {{"G43H1"}, 20, "a tool length offset from a tool table (G43)"},
        {{"G2X1Y1R1", "G53X0"}, 30, "a machine-coordinate move without G0 or G1 (G53)"},
        {{"G0G28Z0"}, 24, "two commands that both take the axis words (G0, G28)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        std::vector<std::string> lines = {"G21", "G1X0F100"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        grbl11oracle::State state;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            ASSERT_EQ(grbl11oracle::error(lines[i], state), 0) << lines[i];
        EXPECT_EQ(grbl11oracle::error(lines.back(), state), c.error);
        const auto check = JobLineCheck::check(lines, Dialect::grbl11);
        ASSERT_TRUE(check.refusal);
        const std::string at = "Line " + std::to_string(lines.size()) + " \u201C" + lines.back() + "\u201D";
        EXPECT_EQ(check.refusal->rfind(at + " holds what GRBL 1.1 refuses: ", 0), 0u) << *check.refusal;
        EXPECT_NE(check.refusal->find(c.names), std::string::npos) << *check.refusal;
    }
}

// An arc by its radius that can't reach its end from where the file's own
// lines leave the machine is refused before the start, in the line's units,
// distance mode and plane, as Grbl 1.1h's parser refuses it mid-run.
TEST(JobLineCheck, ArcsAreHeldToWhereTheFileLeavesTheMachine) {
    struct Case {
        std::vector<std::string> before;
        std::string line;
        int error;          // Grbl 1.1h's answer
        std::string names;  // in the refusal; "" when the check takes the line
    };
    const Case cases[] = {
        {{"G21", "G0X0Y0", "G1F100"}, "G2X10Y0R4", 34,
         "is an arc of radius R4 to an end point 10 mm away: no circle of that radius reaches it, and the "
         "controller refuses the line (error:34: The arc's radius doesn't fit its end points). Make the file again "
         "with that arc mended, then run the job."},
        {{"G21", "G0X0Y0", "G1F100"}, "G2X10Y0R5", 0, ""}, // half a circle just fits
        {{"G21", "G0X0Y0", "G1F100"}, "G3X10Y0R-4", 34, "radius R-4 to an end point 10 mm away"},
        {{"G21", "G0X0Y0", "G1F100"}, "G2X6Y8R4.99", 34, "10 mm away"},
        {{"G21", "G0X0Y0", "G1F100"}, "G2X6Y8R5.01", 0, ""},
        {{"G21", "G0X3", "G1F100"}, "G2X13R4", 34, "10 mm away"}, // the end keeps the start's Y, whatever it is
        {{"G21", "G91", "G1F100"}, "G2X10Y0R4", 34, "10 mm away"}, // a relative chord needs no start
        {{"G20", "G0X0Y0", "G1F10"}, "G2X1Y0R0.4", 34, "radius R0.4 to an end point 1 in away"},
        {{"G20", "G0X0Y0", "G1F10"}, "G2X1Y0R0.5", 0, ""},
        {{"G21", "G0X25.4Y0", "G20", "G1F10"}, "G2X0Y0R0.4", 34, "1 in away"}, // a start in mm, the arc in inches
        {{"G21", "G0X25.4Y0", "G1F100"}, "G20G2X0Y0R0.4", 34, "1 in away"}, // the line's own units
        {{"G21", "G0X0Y0Z0", "G18", "G1F100"}, "G2X3Y40Z4R2.5", 0, ""}, // Y is off the ZX plane
        {{"G21", "G0X0Y0Z0", "G1F100"}, "G2X3Y40Z4R2.5", 34, "radius R2.5 to an end point 40.1123 mm away"},
        {{"G21", "G0X0Y0Z0", "G1F100"}, "G19G2Y0Z10R4", 34, "10 mm away"},
        {{"G21", "G0X0Y0", "G92X-10", "G1F100"}, "G2X0Y0R4", 34, "10 mm away"}, // G92 renames where it is
        {{"G21", "G0X0Y0", "G53G0X50", "G0X0", "G1F100"}, "G2X10Y0R4", 34, "10 mm away"},
        {{"G21", "G0X0Y0", "G1F100"}, "G2X0Y0R5", 33,
         "is an arc given by its radius (R5) that ends where it starts, which the controller refuses "
         "(error:33: The arc or move target is invalid). A whole circle needs its centre (I, J or K)."},
        {{"G21", "G91", "G1F100"}, "G3X0Y0R5", 33, "(error:33"},
        {{"G21", "G0X0Y0", "G1F100"}, "G2X0Y0I5J0", 0, ""}, // a whole circle by its centre
        // By its centre: Grbl wants it as far from the end as from the start.
        {{"G21", "G0X0Y0", "G1F100"}, "G2X10Y0I0J0", 33,
         "is an arc whose centre is 0 mm from its start and 10 mm from its end point, so no circle about it "
         "joins them, and the controller refuses the line (error:33: The arc or move target is invalid). Make "
         "the file again with that arc mended, then run the job."},
        {{"G21", "G0X1", "G1F100"}, "G2X10Y0I0J0", 33, "0 mm from its start and at least 9 mm from its end"},
        {{"G21", "G0X0Y0", "G1F100"}, "G2X10Y0I5J0", 0, ""},
        {{"G21", "G0X0Y0", "G1F100"}, "G2X10Y0I5.4J0", 33, "5.4 mm from its start and 4.6 mm"},
        {{"G21", "G0X0Y0", "G1F100"}, "G2X20Y0I10.004J0", 0, ""}, // 0.008 mm off: within 0.1 % of the radius
        {{"G21", "G0X0Y0", "G1F100"}, "G2X10Y0I5.3J1", 33, "5.3935 mm from its start"}, // past 0.1 %
        {{"G21", "G0X0Y0", "G1F100"}, "G2X10Y0I4.5J0", 33, "4.5 mm from its start and 5.5 mm"}, // past 0.5 mm
        {{"G20", "G0X0Y0", "G1F10"}, "G2X1Y0I0.2J0", 33, "0.2 in from its start and 0.8 in from its end"},
        {{"G21", "G0X0Y0Z0", "G18", "G1F100"}, "G2X10Z0I5K0", 0, ""},
        {{"G21", "G0X0Y0Z0", "G18", "G1F100"}, "G2X10Z0I0K5", 33, "5 mm from its start"},
        {{"G21", "G91", "G1F100"}, "G2X10Y0I1J0", 33, "1 mm from its start and 9 mm"}, // relative: no start needed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> lines = c.before;
        lines.push_back(c.line);
        grbl11oracle::State state;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            ASSERT_EQ(grbl11oracle::error(lines[i], state), 0) << lines[i];
        EXPECT_EQ(grbl11oracle::error(c.line, state), c.error);
        const auto check = JobLineCheck::check(lines, Dialect::grbl11);
        if (c.names.empty()) {
            EXPECT_FALSE(check.refusal) << *check.refusal;
            continue;
        }
        ASSERT_TRUE(check.refusal);
        const std::string at = "Line " + std::to_string(lines.size()) + " \u201C" + c.line + "\u201D ";
        EXPECT_EQ(check.refusal->rfind(at, 0), 0u) << *check.refusal;
        EXPECT_NE(check.refusal->find(c.names), std::string::npos) << *check.refusal;
    }
    // Where the file leaves the start unsaid, nothing is refused: it is the machine's.
    for (const std::vector<std::string>& lines :
         {std::vector<std::string>{"G21", "G1F100", "G2X10Y0R4"}, {"G21", "G0X0Y0", "G28", "G1F100", "G2X10Y0R4"},
          {"G21", "G0X0Y0", "G53G0X50", "G1F100", "G2X10Y0R4"}, {"G21", "G0X0Y0", "G55", "G1F100", "G2X10Y0R4"},
          {"G21", "G0X0Y0", "G38.2X20F10", "G1F100", "G2X10Y0R4"}})
        EXPECT_FALSE(JobLineCheck::check(lines, Dialect::grbl11).refusal) << lines[lines.size() - 3];
    // Other firmware reads arcs its own way.
    EXPECT_FALSE(JobLineCheck::check({"G21", "G0X0Y0", "G1F100", "G2X10Y0R4"}, Dialect::grbl).refusal);
}

// Grbl 1.1h keeps 79 characters of a line once its reader has dropped spaces,
// control characters, "/", comments and the bytes it acts on at once; the 80th
// is error:11.
TEST(JobLineCheck, LinesAreMeasuredAsGrblsReaderKeepsThem) {
    const std::string digits79 = "G1X1." + std::string(68, '0') + "Y2F100"; // 79 kept
    ASSERT_EQ(digits79.size(), 79u);
    struct Case {
        std::string line;
        int error;
        std::size_t kept; // 0 when the check takes the line
    };
    const Case cases[] = {
        {digits79, 0, 0},
        {digits79 + "0", 11, 80},
        {"g1x1." + std::string(68, '0') + "y2f100", 0, 0},       // lower case counts the same
        {"G1X1." + std::string(69, '0') + "Y2F100", 11, 80},
        {"G1X1.0" + std::string(67, '0') + "Y2F100(a comment that runs on past the buffer)", 0, 0},
        {digits79 + ";and a long comment after it that Grbl never keeps", 0, 0},
        {"/" + digits79, 0, 0},                                  // "/" is dropped, not counted
        {"G1X1." + std::string(68, '0') + "\tY2F100", 0, 0},     // a tab too
        {"G1X1." + std::string(100, '0') + "Y2F100", 11, 111},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        grbl11oracle::State state;
        ASSERT_EQ(grbl11oracle::error("G21", state), 0);
        EXPECT_EQ(grbl11oracle::error(c.line, state), c.error);
        const auto check = JobLineCheck::check({"G21", c.line, "G0X0"}, Dialect::grbl11);
        if (!c.kept) {
            EXPECT_FALSE(check.refusal) << *check.refusal;
            continue;
        }
        EXPECT_EQ(check.refusal, "Line 2 \u201C" + c.line + "\u201D holds " + std::to_string(c.kept) +
                                     " characters once its spaces and comments are dropped; the controller "
                                     "reads 79 at most and refuses the line (error:11: The line is too long for "
                                     "the controller). Make the file with shorter lines, then run the job.");
    }
    // grblHAL and FluidNC keep far longer lines.
    EXPECT_FALSE(JobLineCheck::check({"G21", digits79 + "0000"}, Dialect::grbl).refusal);
}

// Grbl 1.1h drops "/" wherever it stands and runs the line ($C answers ok):
// the start asks, saying so, and the line is read without it.
TEST(JobLineCheck, BlockDeleteLinesAreNamedAsGrblRunsThem) {
    struct Case {
        std::string line, runs; // runs: "" when nothing is asked
    };
    const Case cases[] = {
        {"/G0X10", "G0X10"},
        {"/ G0 X10 (skip)", "G0X10"},
        {"G0X1/0", "G0X10"}, // inside a number, too
        {"G0X10(/not a mark)", ""},
        {"G0X10;/nor this", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<std::string> lines = {"G21", "G0Y0", c.line, "G1F100"};
        grbl11oracle::State state;
        for (const auto& line : lines)
            EXPECT_EQ(grbl11oracle::error(line, state), 0) << line;
        const auto check = JobLineCheck::check(lines, Dialect::grbl11, {1, 2, 30, 31});
        ASSERT_FALSE(check.refusal) << *check.refusal;
        EXPECT_TRUE(check.refused.empty());
        if (c.runs.empty()) {
            EXPECT_FALSE(check.asks());
            continue;
        }
        EXPECT_TRUE(check.asks());
        EXPECT_EQ(check.confirmation(), "Line 30 \u201C" + c.line +
                                            "\u201D holds \u201C/\u201D, which the controller ignores: it runs the "
                                            "line as \u201C" + c.runs +
                                            "\u201D, even where the file meant it skipped (block delete).");
        // The line runs, so the lines after it start where it ends.
        auto arc = lines;
        arc.push_back("G2X0Y0R4");
        EXPECT_EQ(grbl11oracle::error(arc.back(), state), 34);
        ASSERT_TRUE(JobLineCheck::check(arc, Dialect::grbl11).refusal);
        EXPECT_NE(JobLineCheck::check(arc, Dialect::grbl11).refusal->find("(error:34"), std::string::npos);
    }
}

// A refused line's arc centre no longer counts once the motion it sat on goes
// with it, and lines after a left-out one read the modes as sent.
TEST(JobLineCheck, LaterLinesAreCheckedAgainstWhatIsSent) {
    const std::vector<std::string> lines = {"G21", "G1X0F100", "G0X0.5Y0.I0.J-0.5", "X1I0.5"};
    const auto check = JobLineCheck::check(lines, Dialect::grbl11);
    ASSERT_FALSE(check.refusal) << *check.refusal;
    ASSERT_EQ(check.refused.size(), 2u);
    EXPECT_EQ(check.refused[1].without, "X1");
    const auto out = check.leftOut(lines);
    grbl11oracle::State state;
    for (const auto& line : out)
        if (line) {
            EXPECT_EQ(grbl11oracle::error(*line, state), 0) << *line;
        }
}

// Lines whose refused words can't go without changing what the job makes
// refuse the job, naming the file's own line.
TEST(JobLineCheck, WhatCannotBeLeftOutRefusesTheJob) {
    struct Case {
        std::string line, names;
    };
    const Case cases[] = {
        {"G20G21", "two units codes on one line"},
        {"G90G91X1", "two distance codes on one line"},
        {"G17G18", "two plane codes on one line"},
        {"G54G55", "two work-offset codes on one line"},
        {"M3M5", "two spindle codes on one line"},
        {"G41D3", "cutter compensation (G41)"},
        {"G42", "cutter compensation (G42)"},
        {"G81X1Y1Z-2R1F100", "a canned cycle (G81)"},
        {"G83X1Y1Z-2R1Q1F100", "a canned cycle (G83)"},
        {"O100SUB", "O100"},
        {"#1=5", "# parameters"},
        {"G1X#1", "# parameters"},
        {"G1X1A90", "a rotary axis (A90)"},
        {"G1X1X2", "the word X twice"},
        {"G5X1Y1I1J1P1Q1", "G5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto check =
            JobLineCheck::check({"G21", "G0X0", c.line, "G1X1F100"}, Dialect::grbl11, {1, 2, 12, 13});
        ASSERT_TRUE(check.refusal);
        EXPECT_EQ(check.refusal->rfind("Line 12 \u201C" + c.line + "\u201D holds what GRBL 1.1 refuses: ", 0),
                  0u)
            << *check.refusal;
        EXPECT_NE(check.refusal->find(c.names), std::string::npos) << *check.refusal;
        EXPECT_TRUE(check.refused.empty());
    }
}

// Other firmware of the family reads far more G-code: only its "$" rules apply.
TEST(JobLineCheck, OtherDialectsAreNotHeldToGrbl11) {
    const std::vector<std::string> lines = {"G21G90G64G40", "G81X1Y1Z-2R1F100", "M6T2", "G1X1"};
    for (const Dialect d : {Dialect::grbl, Dialect::marlin, Dialect::other}) {
        const auto check = JobLineCheck::check(lines, d);
        EXPECT_TRUE(check.refused.empty());
        EXPECT_FALSE(check.refusal);
    }
}

TEST(JobLineCheck, DollarLinesThatWriteOrResetTheControllerRefuseTheJob) {
    struct Case {
        std::string line, refusal;
    };
    const Case cases[] = {
        {"$20=0",
         "Line 12 changes the controller's settings ($20=0, soft limits). Change settings from the console, "
         "not from a job."},
        {"$100=250",
         "Line 12 changes the controller's settings ($100=250, X steps per mm). Change settings from the "
         "console, not from a job."},
        {"$132=80",
         "Line 12 changes the controller's settings ($132=80, Z maximum travel). Change settings from the "
         "console, not from a job."},
        {"$40=1", "Line 12 changes the controller's settings ($40=1). Change settings from the console, not "
                  "from a job."},
        {"$N0=G0X200",
         "Line 12 changes the controller's start-up blocks ($N0=G0X200, run each time the controller "
         "starts). Change start-up blocks from the console, not from a job."},
        {"$n1=G20",
         "Line 12 changes the controller's start-up blocks ($n1=G20, run each time the controller starts). "
         "Change start-up blocks from the console, not from a job."},
        {"$I=shop",
         "Line 12 changes the controller's build info ($I=shop). Change the build info from the console, "
         "not from a job."},
        {"$RST=*",
         "Line 12 resets the controller ($RST=*, its settings, work offsets and start-up blocks). Reset it "
         "from the console, not from a job."},
        {"$RST=$",
         "Line 12 resets the controller ($RST=$, its settings). Reset it from the console, not from a job."},
        {"$rst=#",
         "Line 12 resets the controller ($rst=#, its work offsets). Reset it from the console, not from a "
         "job."},
        {"$SLP", "Line 12 puts the controller to sleep ($SLP), which only a reset ends. Send it from the "
                 "console, not "
                 "from a job."},
    };
    for (const Dialect d : {Dialect::grbl11, Dialect::grbl, Dialect::other}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.line);
            const auto check = JobLineCheck::check({"$H", "G21G90G64", c.line, "G0X1"}, d, {1, 2, 12, 13});
            EXPECT_EQ(check.refusal, c.refusal);
            EXPECT_FALSE(check.asks()); // a refused job asks nothing
        }
    }
}

TEST(JobLineCheck, HomingAndUnlockLinesAreNamedInTheConfirmation) {
    const auto check =
        JobLineCheck::check({"$H", "G20G90G64G40", "G0X1", "$X"}, Dialect::grbl11, {2, 5, 6, 9});
    ASSERT_FALSE(check.refusal);
    EXPECT_EQ(check.homing, (std::vector<JobLineCheck::Line>{{0, 2, "$H"}, {3, 9, "$X"}}));
    EXPECT_EQ(
        check.confirmation(),
        "The controller refuses these lines whole, so the other words on them would be lost too: line 5 "
        "\u201CG20G90G64G40\u201D (G64, path blending). \u201CLeave Out and Start\u201D sends them with only "
        "those words left out; units, distance, plane, feed-mode, work-offset and tool-length words stay. Line 2 "
        "\u201C$H\u201D homes the machine. Line 9 \u201C$X\u201D unlocks the machine without homing it.");
    // Without numbers, a line is named by its place.
    EXPECT_EQ(JobLineCheck::check({"G0X0", "$X"}, Dialect::grbl).homing,
              (std::vector<JobLineCheck::Line>{{1, 2, "$X"}}));
}

// A job carries only the "$" lines the check knows and allows: homing and
// unlocking. Every other one is refused before a byte is sent, with what the
// controller would do with it mid-job; Grbl 1.1h's answers are its own
// (system.c: error:8 for a command that wants it idle, error:2 or error:3 for
// one it doesn't know).
TEST(JobLineCheck, DollarLinesAJobMayNotCarryRefuseTheJob) {
    struct Case {
        std::string line;
        std::string grbl11; // the refusal past "Line 4 “line” "
        std::string grbl;   // on other Grbl-family firmware; "" when it runs
    };
    const std::string unknown = "is a \u201C$\u201D command Tavren doesn't know for this controller, so it can't tell "
                                "what the controller would do with it in the middle of a job. Send it from the "
                                "console, not from a job.";
    auto notGrbl11 = [](const std::string& errors) {
        return "is a \u201C$\u201D command GRBL 1.1 doesn't know: it refuses the line (" + errors +
               ") and the job pauses. The file may be meant for another controller; make it with a post for GRBL, "
               "then run it.";
    };
    const std::string checkMode =
        "switches the controller to checking lines only: nothing after it would move the machine, and the job "
        "would still end as done. Switch check mode from the console, not from a job.";
    auto report = [](const std::string& what) {
        return "asks the controller for " + what + ", which a job has no use for. Send it from the console, not "
                                                   "from a job.";
    };
    const std::string jog = "is a jog, which the controller runs only while it is idle: while the job moves the "
                            "machine it refuses the line (error:8) and the job pauses. Jog from the jog controls, "
                            "not from a job.";
    const Case cases[] = {
        {"$Q", notGrbl11("error:2, or error:8 while the machine moves"), unknown},
        {"$C", checkMode, checkMode},
        {"$c", checkMode, checkMode},
        {"$G", report("its parser state"), report("its parser state")},
        {"$#", report("its work offsets"), report("its work offsets")},
        {"$$", report("its settings"), report("its settings")},
        {"$I", report("its build info"), report("its build info")},
        {"$N", report("its start-up blocks"), report("its start-up blocks")},
        {"$", report("its help"), report("its help")},
        {"$J=G91X10F500", jog, jog},
        // One axis: grblHAL and FluidNC. Grbl 1.1h with $22=0 answers error:5.
        {"$HX", notGrbl11("error:3, or error:5 with homing off, or error:8 while the machine moves"), ""},
        {"$XY", notGrbl11("error:3"), unknown},
        {"$SD/Run=job.nc", notGrbl11("error:3, or error:8 while the machine moves"), unknown},
        {"$Bye", notGrbl11("error:2, or error:8 while the machine moves"), unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<std::string> lines = {"G21", "$H", "G0X1", c.line, "G0X2"};
        const std::string at = "Line 4 \u201C" + c.line + "\u201D ";
        EXPECT_EQ(JobLineCheck::check(lines, Dialect::grbl11).refusal, at + c.grbl11);
        const auto other = JobLineCheck::check(lines, Dialect::grbl);
        if (c.grbl.empty()) {
            EXPECT_FALSE(other.refusal) << *other.refusal;
            EXPECT_EQ(other.homing, (std::vector<JobLineCheck::Line>{{1, 2, "$H"}, {3, 4, c.line}}));
        } else {
            EXPECT_EQ(other.refusal, at + c.grbl);
        }
        // Next Wave's own commands aren't known here: only what every Grbl does is refused.
        const auto nextWave = JobLineCheck::check(lines, Dialect::nextWave);
        if (c.grbl == unknown || c.grbl.empty())
            EXPECT_FALSE(nextWave.refusal) << *nextWave.refusal;
        else
            EXPECT_EQ(nextWave.refusal, at + c.grbl);
        // Marlin runs no "$" line at all: it would skip it.
        EXPECT_EQ(JobLineCheck::check(lines, Dialect::marlin).refusal,
                  "Line 2 \u201C$H\u201D is a GRBL command, which Marlin doesn't run: it would skip the line and "
                  "run the rest of the job without it. Make the file with the Marlin post, then run it.");
    }
}

// Grbl acts on these bytes wherever they stand in the stream, comments
// included: a line holding one is never sent as it stands.
TEST(JobLineCheck, LinesHoldingABytePickedOffTheWireRefuseTheJob) {
    struct Case {
        std::string line, holds;
    };
    const Case cases[] = {
        {"G0X1?", "\u201C?\u201D"},
        {"G0X1(what?)", "\u201C?\u201D"},
        {"~", "\u201C~\u201D"},
        {"M0!", "\u201C!\u201D"},
        {std::string("G0X1") + '\x18', "the control byte 0x18 (soft reset)"},
        {"G0X1(\xC3\xA9)", "a character outside ASCII (byte 0xC3)"},
        {std::string("G0X1") + '\x85', "a character outside ASCII (byte 0x85)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<std::string> lines = {"G21", c.line, "G0X2"};
        for (const Dialect d : {Dialect::grbl11, Dialect::grbl}) {
            const auto check = JobLineCheck::check(lines, d, {3, 9, 10});
            ASSERT_TRUE(check.refusal);
            EXPECT_EQ(check.refusal->rfind("Line 9 \u201C" + c.line + "\u201D holds " + c.holds +
                                               ", which the controller acts on the moment it arrives, so Tavren "
                                               "didn't start the job.",
                                           0),
                      0u)
                << *check.refusal;
        }
        EXPECT_FALSE(JobLineCheck::check(lines, Dialect::marlin).refusal);
    }
    // A Next Wave laser takes them in a line.
    EXPECT_FALSE(JobLineCheck::check({"G21", "G0X1?"}, Dialect::nextWave).refusal);
}

TEST(JobLineCheck, MarlinStoredSettingsRefuseTheJob) {
    struct Case {
        std::vector<std::string> lines;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {{"G28", "M500"},
         "Line 2 stores the controller's settings (M500). Change settings from the console, not from "
         "a job."},
        {{"M92X80", "G1X1F100", "M500"},
         "Line 1 changes the controller's settings (M92X80, steps per mm) and line 3 stores them (M500). "
         "Change "
         "settings from the console, not from a job."},
        {{"M203X500", "M500"},
         "Line 1 changes the controller's settings (M203X500, maximum feed rates) and line 2 "
         "stores them (M500). Change settings from the console, not from a job."},
        {{"M206X-3", "M500"},
         "Line 1 changes the controller's settings (M206X-3, home offsets) and line 2 stores "
         "them (M500). Change settings from the console, not from a job."},
        {{"M502"},
         "Line 1 resets the controller's settings to its factory defaults (M502). Reset them from the "
         "console, not from a job."},
        {{"M92X80", "G1X1"}, std::nullopt}, // not stored: gone at the next reset
        {{"M5000", "M50"}, std::nullopt},
        {{"$20=0"},
         "Line 1 \u201C$20=0\u201D is a GRBL command, which Marlin doesn't run: it would skip the line and run the "
         "rest of the job without it. Make the file with the Marlin post, then run it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        EXPECT_EQ(JobLineCheck::check(c.lines, Dialect::marlin).refusal, c.refusal);
    }
}

// Grbl refuses a feed move while no feed rate is set (error:22).
TEST(JobLineCheck, TheFirstFeedMoveWithoutAFeedRateRefusesTheJob) {
    struct Case {
        std::vector<std::string> lines;
        std::optional<int> refusedLine;
    };
    const Case cases[] = {
        {{"G21", "G1X10"}, 2},
        {{"G21", "G2X10Y0I5J0"}, 2},
        {{"G0X1", "X2", "G1F100", "X3"}, std::nullopt},
        {{"F100", "G1X10"}, std::nullopt},
        {{"G1X1F100", "G1X2"}, std::nullopt},
        {{"G1F0", "G1X1"}, 1},                // a written G1 wants a rate even without axes
        {{"G1"}, 1},
        {{"G1X1F100", "G1F0"}, 2},            // F0 takes the rate away
        {{"G0F0", "G0X1", "G38.2Z-1F10"}, std::nullopt},
        {{"G1X1F100", "G80", "G1"}, std::nullopt},
        {{"G1F100", "G93G1X1F2", "G1X2"}, 3}, // inverse time wants F on every line
        {{"G93G1X1F2", "G94", "G1X2"}, 3},    // back in units per minute, no rate yet
        {{"G1F100", "G28X0", "G92X0", "G10L20P1X0"}, std::nullopt},
        {{"G1X1F100", "G0X5", "G1X2"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        // Grbl 1.1's parser refuses that line first, with error:22.
        grbl11oracle::State state;
        std::optional<int> oracleLine;
        for (std::size_t i = 0; i < c.lines.size() && !oracleLine; ++i)
            if (const int e = grbl11oracle::error(c.lines[i], state)) {
                oracleLine = static_cast<int>(i) + 1;
                EXPECT_EQ(e, 22) << c.lines[i];
            }
        EXPECT_EQ(oracleLine, c.refusedLine);
        for (const Dialect d : {Dialect::grbl11, Dialect::grbl}) {
            const auto check = JobLineCheck::check(c.lines, d);
            if (!c.refusedLine) {
                EXPECT_FALSE(check.refusal) << *check.refusal;
                continue;
            }
            ASSERT_TRUE(check.refusal);
            const std::string line = c.lines[static_cast<std::size_t>(*c.refusedLine - 1)];
            EXPECT_EQ(*check.refusal,
                      "Line " + std::to_string(*c.refusedLine) + " \u201C" + line +
                          "\u201D is a feed move before any feed rate is set, which the controller "
                          "refuses (error:22). Set a feed rate (an F word) on that line or before it, "
                          "then run the job.");
        }
        EXPECT_FALSE(JobLineCheck::check(c.lines, Dialect::marlin).refusal); // Marlin has a feed of its own
    }
}

// The check's words are views of the line with their numbers read as
// strtod reads them, past a double's range too.
TEST(JobLineCheck, WordsAreReadAsGrblReadsTheirNumbers) {
    const std::string line = "G1.10X-1.5Y+2Z.5F5.R" + std::string(400, '1') + "P0." + std::string(400, '0') + "1";
    const auto s = joblines::scan(line, false);
    ASSERT_FALSE(s.unreadable);
    ASSERT_EQ(s.words.size(), 7u);
    const double values[] = {1.1, -1.5, 2, 0.5, 5};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s.words[i].text.data(), line.data() + line.find(s.words[i].letter));
        EXPECT_EQ(s.words[i].value, values[i]);
        EXPECT_EQ(s.words[i].value, std::strtod(std::string(s.words[i].text.substr(1)).c_str(), nullptr));
    }
    EXPECT_EQ(s.words[0].whole, 1);
    EXPECT_EQ(s.words[0].hundredths, 10);
    EXPECT_TRUE(std::isinf(s.words[5].value));
    EXPECT_EQ(s.words[6].value, 0.0);
    EXPECT_EQ(joblines::scan("G1X#1", false).unreadable, "# parameters");
}

TEST(JobLineCheck, ModalSettingsOfALineAreNamed) {
    EXPECT_EQ(JobLineCheck::modalSettings("G20G90G64G40"), "the units and distance mode (G20, G90)");
    EXPECT_EQ(JobLineCheck::modalSettings("G0G90G40G21G17G94G80"),
              "the distance mode, units, plane and feed-rate mode (G90, G21, G17, G94)");
    EXPECT_EQ(JobLineCheck::modalSettings("G55"), "the work offset (G55)");
    EXPECT_EQ(JobLineCheck::modalSettings("g18"), "the plane (g18)");
    EXPECT_FALSE(JobLineCheck::modalSettings("G1X1F100"));
    EXPECT_FALSE(JobLineCheck::modalSettings("G91.1"));
    EXPECT_FALSE(JobLineCheck::modalSettings("$N0=G20"));
}

} // namespace
