/*
 * Checks the G-code reader from single words up to the geometry of finished motion segments. Two
 * tables drive the first half: one compares how a line splits into letter and number pairs, the
 * other compares whole texts with the segments they should give, built by small helpers that
 * mirror the reader's timing rules. The second half calls the segment methods directly for sweep,
 * length, points along the path and polylines. Coordinates are in millimetres, feeds in
 * millimetres per minute, and line numbers count from 0.
 */
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "SimulationTestSupport.h"
#include "QuarnCore/Simulation/GcodeMotion.h"

using namespace quarn;
using GcodeMotion::Start;
using GcodeMotion::Word;
using Kind = MotionSegment::Kind;

namespace quarn {
// GoogleTest finds a printer through the namespace of the printed type, so these operators stand
// outside the unnamed namespace below. Without them a failed comparison would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Vec3& v) {
    return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
namespace GcodeMotion {
// The letter is a Unicode code point and may lie outside ASCII, so it is shown in hexadecimal. The
// hex setting stays on a stream until changed, hence the switch back to decimal.
std::ostream& operator<<(std::ostream& os, const Word& w) {
    return os << "U+" << std::hex << static_cast<unsigned>(w.letter) << std::dec << "=" << w.value;
}
} // namespace GcodeMotion
} // namespace quarn

namespace {

constexpr double pi = std::numbers::pi;

// ---------------------------------------------------------------- words

struct WordsCase {
    // Becomes part of the test's name, so it must be unique within the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::string line;
    std::vector<Word> expected;
};

// Makes numbers too long to write out. With 400 nines the value passes the largest double, about
// 1.8e308; 400 zeros after the point push it below the smallest.
std::string digits(std::size_t n, char d) { return std::string(n, d); }

// Holds no state; it exists to tie the test body to its table of cases.
class Words : public testing::TestWithParam<WordsCase> {};

// Values are compared exactly, without a tolerance, so an expected number must be the very double
// that the text reads as.
TEST_P(Words, SplitsLine) {
    const WordsCase& c = GetParam();
    EXPECT_EQ(GcodeMotion::words(c.line), c.expected) << "line: " << c.line;
}

// A number is taken as one whole run, and one bad character costs the whole word instead of
// cutting the number short: X1-2 gives nothing, not X1. An exponent is no part of the run, so X1E3
// is X = 1 followed by E = 3. A semicolon ends the line even inside parentheses, which is why the
// X2 after "(a;b)" is lost.
INSTANTIATE_TEST_SUITE_P(
    Table, Words,
    testing::Values(
        WordsCase{"SignsAndBareFraction", "G01X-.5 Y+2", {{'G', 1}, {'X', -0.5}, {'Y', 2}}},
        WordsCase{"ExponentIsAWordOfItsOwn", "X1E3", {{'X', 1}, {'E', 3}}},
        WordsCase{"TwoPointsDropTheWord", "X5.5.5 Y1", {{'Y', 1}}},
        WordsCase{"SpaceAfterLetter", "G 1", {{'G', 1}}},
        WordsCase{"LowerCaseIsUpperCased", "g1 x2.25", {{'G', 1}, {'X', 2.25}}},
        WordsCase{"TrailingPoint", "X5.", {{'X', 5}}},
        WordsCase{"SemicolonComment", "G1 ; X2 (Y3)", {{'G', 1}}},
        WordsCase{"SemicolonInsideParentheses", "G1 (a;b) X2", {{'G', 1}}},
        WordsCase{"ParenthesisedComment", "G1 (X2) Y3", {{'G', 1}, {'Y', 3}}},
        WordsCase{"NestedParentheses", "G1 (a (b) X2) Y3", {{'G', 1}, {'Y', 3}}},
        WordsCase{"StrayCloseNeverGoesNegative", "G1 ) X2 (Y3) Z4", {{'G', 1}, {'X', 2}, {'Z', 4}}},
        WordsCase{"UnclosedParenthesis", "G1 X2 (Y3", {{'G', 1}, {'X', 2}}},
        WordsCase{"NonLettersSkipped", "*5 #7 X2", {{'X', 2}}},
        WordsCase{"LetterWithoutNumber", "X Y", {}},
        WordsCase{"SignAlone", "X- Y+ Z.", {}},
        WordsCase{"SignInsideRun", "X1-2 Y--1 Z+-3", {}},
        WordsCase{"LineNumberWord", "N10 G1", {{'N', 10}, {'G', 1}}},
        // Characters with a numeric value join the run and spoil it.
        WordsCase{"VulgarFraction", "X\u00BD Y1", {{'Y', 1}}},
        WordsCase{"Superscript", "X1\u00B2 Y1", {{'Y', 1}}},
        WordsCase{"ArabicIndicDigit", "X\u0661 Y1", {{'Y', 1}}},
        WordsCase{"NonAsciiLetterUpperCased", "\u03C95", {{U'\u03A9', 5}}},
        // Too large to be finite: dropped like any unreadable number.
        WordsCase{"OverflowingNumber", "X" + digits(400, '9') + " Y1", {{'Y', 1}}},
        WordsCase{"OverflowingNegative", "X-" + digits(400, '7') + ".5 Y1", {{'Y', 1}}},
        // Too small for a double: reads as zero.
        WordsCase{"UnderflowingNumber", "X0." + digits(400, '0') + "1", {{'X', 0}}},
        WordsCase{"LongButFinite", "X1" + digits(299, '0') + " Y0.5", {{'X', 1e299}, {'Y', 0.5}}},
        WordsCase{"LongFraction", "X1." + digits(200, '0') + "5", {{'X', 1}}}),
    [](const testing::TestParamInfo<WordsCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- parse

MotionSegment straight(Kind kind, Vec3 a, Vec3 b, double feed, double power, std::int64_t line) {
    // Distance over feed gives minutes, times 60 gives seconds: 5 mm at 60 mm/min takes 5 s. The
    // feed must not be 0 here, which is why untimed moves have a helper of their own.
    return {kind, a, b, std::nullopt, ArcPlane::xy, false, feed, power, a.distance(b) / feed * 60, line};
}
// Power is fixed at 0, because a rapid is expected to carry none even while the beam is on. The
// default rate matches the one that defaults() gives the reader.
MotionSegment rapid(Vec3 a, Vec3 b, std::int64_t line, double rate = 1000) {
    return straight(Kind::rapid, a, b, rate, 0, line);
}
MotionSegment cut(Vec3 a, Vec3 b, double feed, std::int64_t line, double power = 0) {
    return straight(Kind::cut, a, b, feed, power, line);
}
// Feed and time are both 0, also where the text gave a negative feed: the refused value is not
// kept in the segment.
MotionSegment untimed(Vec3 a, Vec3 b, std::int64_t line) {
    return {Kind::cut, a, b, std::nullopt, ArcPlane::xy, false, 0, 0, 0, line};
}
// The caller passes the length along the curve, since the distance from start to end would be the
// chord, and 0 for a full circle.
MotionSegment arc(Vec3 a, Vec3 b, Vec3 c, ArcPlane plane, bool cw, double feed, double length,
                  std::int64_t line) {
    return {Kind::cut, a, b, c, plane, cw, feed, 0, length / feed * 60, line};
}
// Start and end are the same point and the feed is 0, so the time has to be given. Power can be
// other than 0, because a beam may stay on while the machine waits.
MotionSegment dwell(Vec3 at, double seconds, std::int64_t line, double power = 0) {
    return {Kind::dwell, at, at, std::nullopt, ArcPlane::xy, false, 0, power, seconds, line};
}

using simtest::expectVec3Near;

void expectSegment(const MotionSegment& got, const MotionSegment& want) {
    EXPECT_EQ(got.kind, want.kind);
    expectVec3Near(got.start, want.start, "start");
    expectVec3Near(got.end, want.end, "end");
    // Must stop here on a mismatch, because the next line reads the wanted centre and the one that
    // was found.
    ASSERT_EQ(got.center.has_value(), want.center.has_value());
    if (want.center) expectVec3Near(*got.center, *want.center, "center");
    EXPECT_EQ(got.plane, want.plane);
    EXPECT_EQ(got.clockwise, want.clockwise);
    EXPECT_NEAR(got.feed, want.feed, 1e-9);
    EXPECT_NEAR(got.power, want.power, 1e-12);
    // The tolerance grows with the time: a 500 s dwell may be off by 5e-7 s, while anything under
    // a second is held to 1e-9.
    EXPECT_NEAR(got.seconds, want.seconds, 1e-9 * std::max(1.0, want.seconds));
    EXPECT_EQ(got.line, want.line);
}

// Sets no maximum power, so S words have no effect on the power in cases that start from here.
Start defaults() {
    Start s;
    s.rapidRate = 1000;
    return s;
}
// With a maximum of 1000, S500 reads as power 0.5. The beam itself is still off, so a case needs
// M3 or M4 before any power shows. Laser mode decides what a dwell after a rapid carries: 0 with
// it, the set power without it.
Start laserStart(bool laserMode, std::optional<double> maxPower = 1000) {
    Start s = defaults();
    s.laserMode = laserMode;
    s.maxPower = maxPower;
    return s;
}
// Takes a plain function pointer, so the lambdas in the table cannot capture anything.
Start with(void (*change)(Start&)) {
    Start s = defaults();
    change(s);
    return s;
}

struct ParseCase {
    const char* name;
    std::string text;
    Start start;
    // In program order; a line that yields no segment has no entry, but still counts in the line
    // numbers of those after it.
    std::vector<MotionSegment> expected;
};

class Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Parse, ReadsMotion) {
    const ParseCase& c = GetParam();
    const auto got = GcodeMotion::parse(c.text, c.start);
    // Stops on a wrong count, as the loop below indexes both lists together.
    ASSERT_EQ(got.size(), c.expected.size()) << c.text;
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i) + " of:\n" + c.text);
        expectSegment(got[i], c.expected[i]);
    }
}

const Vec3 o{0, 0, 0};
// The distance from the chord to the centre for radius 6 over a chord of 10: √(6² - 5²).
const double root11 = std::sqrt(11.0);
// Length of the shorter arc through a chord of 10 on a circle of radius 6.
const double minorArc6 = 12 * std::asin(5.0 / 6.0);

// Each line is read whole before it moves: an F after X still applies to that move, and of two F
// or M words the last wins. G20 scales feeds as well as positions, so F10 becomes 254. R6 over a
// chord of 10 allows two centres, (5, -√11) and (5, √11). Clockwise, a positive R takes the lower
// one and the short arc, a negative R the upper one and the long arc. A radius too short for the
// chord gives a half circle about its middle.
INSTANTIATE_TEST_SUITE_P(
    Table, Parse,
    testing::Values(
        // Lines and their indices
        ParseCase{"EmptyText", "", defaults(), {}},
        ParseCase{"BlankLinesStillCount", "\n\n\n\nG1 X1 F60", defaults(), {cut(o, {1, 0, 0}, 60, 4)}},
        ParseCase{"EveryLineEnding", "G0 X1\rG0 X2\r\nG0 X3\nG0 X4", defaults(),
                  {rapid(o, {1, 0, 0}, 0), rapid({1, 0, 0}, {2, 0, 0}, 1), rapid({2, 0, 0}, {3, 0, 0}, 2),
                   rapid({3, 0, 0}, {4, 0, 0}, 3)}},
        // A controller ends lines at LF and CR only.
        ParseCase{"OtherBreaksStayInTheirLine", "G0 X1 (a\vb\fc\u0085d\u2028e\u2029f)\nG0 X2", defaults(),
                  {rapid(o, {1, 0, 0}, 0), rapid({1, 0, 0}, {2, 0, 0}, 1)}},
        ParseCase{"StartPosition", "G1 Z-1 F60", with([](Start& s) { s.position = {1, 2, 3}; }),
                  {cut({1, 2, 3}, {1, 2, -1}, 60, 0)}},
        ParseCase{"MotionModeIsModal", "G1 F100\nX5\nY5", defaults(),
                  {cut(o, {5, 0, 0}, 100, 1), cut({5, 0, 0}, {5, 5, 0}, 100, 2)}},
        ParseCase{"ShortSegmentDroppedButPositionMoves", "G1 X0.0000000001 F60\nX1", defaults(),
                  {cut({1e-10, 0, 0}, {1, 0, 0}, 60, 1)}},
        ParseCase{"OtherGWordsIgnored", "G1 F60\nG28 G53 G54 G80 G92 G90.1 G17.1 G38.2 X3", defaults(),
                  {cut(o, {3, 0, 0}, 60, 1)}},
        ParseCase{"AbsurdGWordIgnored", "G1 F60\nG" + digits(25, '9') + " X3", defaults(),
                  {cut(o, {3, 0, 0}, 60, 1)}},

        // Distances and units
        ParseCase{"RelativeAfterG91", "G0 X5 Y1\nG91\nG1 X10 F100\nG90 G1 X2", defaults(),
                  {rapid(o, {5, 1, 0}, 0), cut({5, 1, 0}, {15, 1, 0}, 100, 2), cut({15, 1, 0}, {2, 1, 0}, 100, 3)}},
        ParseCase{"G20ScalesPositionsOnItsLine", "G20 G1 X1 F1", defaults(), {cut(o, {25.4, 0, 0}, 25.4, 0)}},
        ParseCase{"G20ScalesFeed", "G20 F10\nG1 X1", defaults(), {cut(o, {25.4, 0, 0}, 254, 1)}},
        ParseCase{"G20RelativeAndBackToG21", "G20 G91 G1 X1 F10\nG21 X1", defaults(),
                  {cut(o, {25.4, 0, 0}, 254, 0), cut({25.4, 0, 0}, {26.4, 0, 0}, 254, 1)}},
        ParseCase{"StartsInInches", "G1 X1 Y-0.5 F10", with([](Start& s) { s.units = Units::inches; }),
                  {cut(o, {25.4, -12.7, 0}, 254, 0)}},

        // Feeds
        // The controller refuses these moves: drawn, but taking no time.
        ParseCase{"NoFeedIsDrawnButNotTimed", "G1 X2", defaults(), {untimed(o, {2, 0, 0}, 0)}},
        ParseCase{"NegativeFeedIsDrawnButNotTimed", "G1 X2 F-50", defaults(), {untimed(o, {2, 0, 0}, 0)}},
        ParseCase{"NoFeedArcIsDrawnButNotTimed", "G2 X2 Y0 I1 J0", defaults(),
                  {{Kind::cut, o, {2, 0, 0}, Vec3{1, 0, 0}, ArcPlane::xy, true, 0, 0, 0, 0}}},
        ParseCase{"LastFeedWordWins", "G1 X2 F30 F60", defaults(), {cut(o, {2, 0, 0}, 60, 0)}},
        ParseCase{"FeedOnRapidLineSetsRegisterOnly", "G0 X10 F100\nG1 X20", defaults(),
                  {rapid(o, {10, 0, 0}, 0), cut({10, 0, 0}, {20, 0, 0}, 100, 1)}},
        ParseCase{"RapidRateBelowOne", "G0 X1", with([](Start& s) { s.rapidRate = 0; }),
                  {rapid(o, {1, 0, 0}, 0, 1)}},

        // Dwells
        ParseCase{"DwellPInMilliseconds", "G4 P500", with([](Start& s) { s.dwellMilliseconds = true; }),
                  {dwell(o, 0.5, 0)}},
        ParseCase{"DwellPInSeconds", "G4 P500", defaults(), {dwell(o, 500, 0)}},
        ParseCase{"DwellSIsSecondsEvenInMilliseconds", "G4 S2",
                  with([](Start& s) { s.dwellMilliseconds = true; }), {dwell(o, 2, 0)}},
        ParseCase{"DwellSLeavesSpindleAlone", "M3 S500\nG4 S2\nG1 X1 F60", laserStart(false),
                  {dwell(o, 2, 1, 0.5), cut(o, {1, 0, 0}, 60, 2, 0.5)}},
        ParseCase{"DwellPWithSSetsSpindle", "M3\nG4 P1 S12000\nG1 X1 F60", laserStart(false, 24000),
                  {dwell(o, 1, 1, 0.5), cut(o, {1, 0, 0}, 60, 2, 0.5)}},
        ParseCase{"DwellPWithSInMilliseconds", "G4 P1 S12000",
                  with([](Start& s) { s.dwellMilliseconds = true; }), {dwell(o, 0.001, 0)}},
        ParseCase{"ZeroAndNegativeDwellsAddNothing", "G4 P0\nG4 P-3\nG4 S-1\nG4", defaults(), {}},
        ParseCase{"DwellNeverMoves", "G4 X10 P1\nG1 Y1 F60", defaults(),
                  {dwell(o, 1, 0), cut(o, {0, 1, 0}, 60, 1)}},
        ParseCase{"DwellWithoutTimeDoesNotMove", "G4 X10\nG1 Y1 F60", defaults(), {cut(o, {0, 1, 0}, 60, 1)}},

        // Power
        ParseCase{"LaserModeRapidAfterCut", "M3 S500\nG1 X1 F60\nG0 X2\nG4 P1", laserStart(true),
                  {cut(o, {1, 0, 0}, 60, 1, 0.5), rapid({1, 0, 0}, {2, 0, 0}, 2), dwell({2, 0, 0}, 1, 3, 0)}},
        ParseCase{"WithoutLaserModeDwellAfterRapidHasPower", "M3 S500\nG0 X2\nG4 P1", laserStart(false),
                  {rapid(o, {2, 0, 0}, 1), dwell({2, 0, 0}, 1, 2, 0.5)}},
        ParseCase{"NoMaxPower", "M3 S500\nG1 X1 F60", laserStart(true, std::nullopt), {cut(o, {1, 0, 0}, 60, 1)}},
        ParseCase{"ZeroMaxPower", "M3 S500\nG1 X1 F60", laserStart(true, 0.0), {cut(o, {1, 0, 0}, 60, 1)}},
        ParseCase{"M5UntilM3OrM4", "M3 S500\nG1 X1 F60\nM5\nX2\nM4\nX3", laserStart(true),
                  {cut(o, {1, 0, 0}, 60, 1, 0.5), cut({1, 0, 0}, {2, 0, 0}, 60, 3),
                   cut({2, 0, 0}, {3, 0, 0}, 60, 5, 0.5)}},
        ParseCase{"LastMWordWins", "M3 M5 S500 G1 X1 F60\nM5 M4 X2", laserStart(true),
                  {cut(o, {1, 0, 0}, 60, 0), cut({1, 0, 0}, {2, 0, 0}, 60, 1, 0.5)}},
        ParseCase{"BeamOnAtStart", "S250 G1 X1 F60", with([](Start& s) {
                      // Does the work of an M3 before the text begins, so S250 of 1000 gives 0.25
                      // at once.
                      s.beamOn = true;
                      s.maxPower = 1000;
                  }),
                  {cut(o, {1, 0, 0}, 60, 0, 0.25)}},
        ParseCase{"PowerClamped", "M3 S2000 G1 X1 F60\nS-5 X2", laserStart(true),
                  {cut(o, {1, 0, 0}, 60, 0, 1), cut({1, 0, 0}, {2, 0, 0}, 60, 1, 0)}},

        // Arcs
        ParseCase{"RadiusHalfCircle", "G2 X10 Y0 R5 F1", defaults(),
                  {arc(o, {10, 0, 0}, {5, 0, 0}, ArcPlane::xy, true, 1, 5 * pi, 0)}},
        ParseCase{"NegativeRadiusHalfCircle", "G2 X10 Y0 R-5 F1", defaults(),
                  {arc(o, {10, 0, 0}, {5, 0, 0}, ArcPlane::xy, true, 1, 5 * pi, 0)}},
        ParseCase{"RadiusShortWay", "G2 X10 Y0 R6 F1", defaults(),
                  {arc(o, {10, 0, 0}, {5, -root11, 0}, ArcPlane::xy, true, 1, minorArc6, 0)}},
        ParseCase{"NegativeRadiusLongWay", "G2 X10 Y0 R-6 F1", defaults(),
                  {arc(o, {10, 0, 0}, {5, root11, 0}, ArcPlane::xy, true, 1, 12 * pi - minorArc6, 0)}},
        ParseCase{"CounterClockwiseRadius", "G3 X10 Y0 R6 F1", defaults(),
                  {arc(o, {10, 0, 0}, {5, root11, 0}, ArcPlane::xy, false, 1, minorArc6, 0)}},
        ParseCase{"RadiusInInches", "G20 G3 X1 R0.5 F1", defaults(),
                  {arc(o, {25.4, 0, 0}, {12.7, 0, 0}, ArcPlane::xy, false, 25.4, 12.7 * pi, 0)}},
        ParseCase{"RadiusTooShortForChord", "G3 X10 R2 F1", defaults(),
                  {arc(o, {10, 0, 0}, {5, 0, 0}, ArcPlane::xy, false, 1, 5 * pi, 0)}},
        ParseCase{"OffsetsWinOverRadius", "G2 X10 R7 I5 F1", defaults(),
                  {arc(o, {10, 0, 0}, {5, 0, 0}, ArcPlane::xy, true, 1, 5 * pi, 0)}},
        ParseCase{"FullCircle", "G2 X0 Y0 I5 J0 F60", defaults(),
                  {arc(o, o, {5, 0, 0}, ArcPlane::xy, true, 60, 10 * pi, 0)}},
        ParseCase{"OffsetsOnlyDoNotMove", "G2 I5 J0 F60", defaults(), {}},
        ParseCase{"HelixFullTurn", "G3 X0 Y0 Z-2 I5 F60", defaults(),
                  {arc(o, {0, 0, -2}, {5, 0, 0}, ArcPlane::xy, false, 60, std::hypot(2, 10 * pi), 0)}},
        ParseCase{"OffsetCenterInAllThreeAxes", "G0 Y3\nG18 G3 X10 Z0 I5 J2 K0 F60", defaults(),
                  {rapid(o, {0, 3, 0}, 0), arc({0, 3, 0}, {10, 3, 0}, {5, 5, 0}, ArcPlane::zx, false, 60, 5 * pi, 1)}},
        ParseCase{"RadiusInG18", "G18 G2 X10 R5 F60", defaults(),
                  {arc(o, {10, 0, 0}, {5, 0, 0}, ArcPlane::zx, true, 60, 5 * pi, 0)}},
        ParseCase{"RadiusInG19KeepsNormalCoordinate", "G0 X7\nG19 G2 Y10 R-6 F60", defaults(),
                  {rapid(o, {7, 0, 0}, 0),
                   arc({7, 0, 0}, {7, 10, 0}, {7, 5, root11}, ArcPlane::yz, true, 60, 12 * pi - minorArc6, 1)}},
        ParseCase{"PlaneIsModalAndStraightMovesStayXY", "G18\nG2 X10 I5 F60\nG1 X0\nG17 G3 X10 I5",
                  defaults(),
                  {arc(o, {10, 0, 0}, {5, 0, 0}, ArcPlane::zx, true, 60, 5 * pi, 1),
                   cut({10, 0, 0}, o, 60, 2), arc(o, {10, 0, 0}, {5, 0, 0}, ArcPlane::xy, false, 60, 5 * pi, 3)}},

        // Comments and malformed numbers
        ParseCase{"CommentOnlyLines", "(G1 X5)\n; G1 X5\n  (unclosed G1 X5", defaults(), {}},
        ParseCase{"CommentInsideLine", "G1 (comment) X5 F60", defaults(), {cut(o, {5, 0, 0}, 60, 0)}},
        ParseCase{"ExponentIsNotPartOfNumber", "G1 X1E3 F60", defaults(), {cut(o, {1, 0, 0}, 60, 0)}},
        ParseCase{"MalformedAxisDropped", "G1 F60\nX5.5.5 Y2", defaults(), {cut(o, {0, 2, 0}, 60, 1)}},
        ParseCase{"MalformedOnlyAxisDoesNotMove", "G1 F60\nX5.5.5\nX1", defaults(), {cut(o, {1, 0, 0}, 60, 2)}},
        ParseCase{"SpacedAndLowerCase", "g 1 x 5 f 60", defaults(), {cut(o, {5, 0, 0}, 60, 0)}},
        ParseCase{"OverflowingAxisDropped", "G1 F60\nX" + digits(400, '9') + " Y5", defaults(),
                  {cut(o, {0, 5, 0}, 60, 1)}},
        ParseCase{"OverflowingFeedDropped", "G1 F60\nX1 F" + digits(400, '9'), defaults(),
                  {cut(o, {1, 0, 0}, 60, 1)}},
        // Without R the centre is the start itself: a turn of radius 0 that is too short to keep.
        ParseCase{"OverflowingRadiusDropped", "G2 X10 R" + digits(400, '9') + "\nG1 Y1 F1", defaults(),
                  {cut({10, 0, 0}, {10, 1, 0}, 1, 1)}},
        // Finite as written, infinite once scaled to millimetres: treated as unreadable.
        ParseCase{"AxisOverflowingWhenScaled", "G20 G1 F1\nX1" + digits(307, '0') + " Y1", defaults(),
                  {cut(o, {0, 25.4, 0}, 25.4, 1)}},
        // The 1e308 move itself is too long to measure and dropped; the sum past it is unreadable.
        ParseCase{"RelativeSumOverflowing", "G91 G1 F60 X1" + digits(308, '0') + "\nX1" + digits(308, '0') +
                                                "\nY1",
                  defaults(), {cut({1e308, 0, 0}, {1e308, 1, 0}, 60, 2)}}),
    [](const testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

TEST(GcodeMotionParse, SegmentsAreAlwaysFinite) {
    // Each coordinate fits in a double, but going from -1e308 to 1e308 spans 2e308, which does
    // not. How many segments remain is left open; the ones that do must have a finite length and
    // time.
    const std::string big = "1" + digits(308, '0');
    const auto segs = GcodeMotion::parse("G1 F60 X-" + big + "\nX" + big + "\nG2 X0 R" + big, defaults());
    for (const MotionSegment& s : segs) {
        EXPECT_TRUE(std::isfinite(s.length()));
        EXPECT_TRUE(std::isfinite(s.seconds));
    }
}

TEST(GcodeMotionParse, MalformedUtf8IsSkipped) {
    // The spaces after the byte escapes are needed: a hexadecimal escape takes in every hex digit
    // that follows, so without the space "\xc3" would swallow the 5.
    const std::string text = "G1 \xff\xfe X\xc3 5 F60\n\xe2\x80 G1 Y2";
    const auto segs = GcodeMotion::parse(text, defaults());
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].end, Vec3(0, 2, 0));
    EXPECT_EQ(segs[0].line, 1);
}

// ---------------------------------------------------------------- segment geometry

MotionSegment arcSegment(Vec3 a, Vec3 b, Vec3 c, bool cw, ArcPlane plane = ArcPlane::xy) {
    // Feed is a plain 60 and the time 0, since the geometry tests look at neither.
    return {Kind::cut, a, b, c, plane, cw, 60, 0, 0, 0};
}

// The sign of the sweep gives the direction, negative for clockwise. An arc that ends where it
// starts is a full turn, not an empty one. The same two points differ by direction: from (5, 0) to
// (0, -5) is a quarter turn clockwise but three quarters the other way. For a helix the length
// combines arc and rise: hypot(3, 2.5π) ≈ 8.41.
TEST(MotionSegmentGeometry, SweepAndLength) {
    struct Row {
        const char* name;
        MotionSegment seg;
        double sweep, length;
    } rows[] = {
        {"straight", cut(o, {3, 4, 12}, 60, 0), 0, 13},
        {"dwell", dwell({1, 1, 1}, 2, 0), 0, 0},
        {"clockwise full turn", arcSegment(o, o, {5, 0, 0}, true), -2 * pi, 10 * pi},
        {"counter-clockwise full turn", arcSegment(o, o, {5, 0, 0}, false), 2 * pi, 10 * pi},
        {"clockwise quarter", arcSegment({5, 0, 0}, {0, -5, 0}, o, true), -pi / 2, 2.5 * pi},
        {"counter-clockwise three quarters", arcSegment({5, 0, 0}, {0, -5, 0}, o, false), 1.5 * pi, 7.5 * pi},
        {"helix quarter", arcSegment({5, 0, 0}, {0, 5, 3}, o, false), pi / 2, std::hypot(3, 2.5 * pi)},
        // In G18 angles run from Z towards X: Z+ to X+ is counter-clockwise.
        {"zx quarter", arcSegment({0, 0, 5}, {5, 0, 0}, o, false, ArcPlane::zx), pi / 2, 2.5 * pi},
        // In G19 angles run from Y towards Z.
        {"yz quarter", arcSegment({0, 5, 0}, {0, 0, 5}, o, true, ArcPlane::yz), -1.5 * pi, 7.5 * pi},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_NEAR(r.seg.sweep(), r.sweep, 1e-12);
        EXPECT_NEAR(r.seg.length(), r.length, 1e-12);
    }
}

TEST(MotionSegmentGeometry, PointTurnsInThePlanesAxisOrder) {
    // G3 from Z0 X0 to X10 with the centre at X5 bulges towards +Z; G2 in G19
    // along +Y bulges towards +Z too.
    const auto g18 = GcodeMotion::parse("G18 G3 X10 I5 F60", defaults());
    const auto g19 = GcodeMotion::parse("G19 G2 Y10 J5 F60", defaults());
    ASSERT_EQ(g18.size(), 1u);
    ASSERT_EQ(g19.size(), 1u);
    // Angles run from Z towards X, and the start lies at X -5 from the centre, which is -π/2. Half
    // of the counter-clockwise half turn adds π/2, giving angle 0, straight along +Z.
    expectVec3Near(g18[0].point(0.5), {5, 0, 5}, "g18 middle");
    // Here angles run from Y towards Z and the start is at π. Going clockwise takes away π/2,
    // which again points along +Z.
    expectVec3Near(g19[0].point(0.5), {0, 5, 5}, "g19 middle");
}

TEST(MotionSegmentGeometry, PointClampsAndEndsExactly) {
    const MotionSegment line = cut({1, 1, 1}, {3, 5, -1}, 60, 0);
    EXPECT_EQ(line.point(-1), line.start);
    EXPECT_EQ(line.point(2), line.end);
    // NaN fails every ordered comparison, so it needs an outcome of its own: it counts as the
    // start.
    EXPECT_EQ(line.point(NAN), line.start);
    expectVec3Near(line.point(0.25), {1.5, 2, 0.5}, "quarter");

    // The end lies off the circle: a spiral from radius 5 to radius 6.
    const MotionSegment spiral = arcSegment({5, 0, 0}, {0, 6, 2}, o, false);
    // Radius, angle and height each go evenly from start to end, so halfway the radius is 5.5, the
    // angle π/4 and z = 1.
    const Vec3 mid = spiral.point(0.5);
    EXPECT_NEAR(std::hypot(mid.x, mid.y), 5.5, 1e-12);
    EXPECT_NEAR(std::atan2(mid.y, mid.x), pi / 4, 1e-12);
    EXPECT_NEAR(mid.z, 1, 1e-12);
    // Compared exactly: the end is the stored point, not one worked out again from angle and
    // radius, so consecutive segments meet without a rounding gap.
    EXPECT_EQ(spiral.point(1), spiral.end);
    EXPECT_EQ(spiral.point(0), spiral.start);
}

TEST(MotionSegmentGeometry, PolylineStaysWithinTolerance) {
    const MotionSegment line = cut(o, {3, 4, 0}, 60, 0);
    // The start is not part of the result, so a straight move gives just its end. Whoever draws
    // the path has to supply the first point.
    EXPECT_EQ(line.polyline(0.01), std::vector<Vec3>{line.end});

    const Vec3 c{5, 0, 0};
    const MotionSegment circle = arcSegment(o, o, c, true);
    for (const double tol : {0.01, 0.5}) {
        const auto pts = circle.polyline(tol);
        ASSERT_FALSE(pts.empty());
        EXPECT_EQ(pts.back(), circle.end);
        // Begins at the circle's start because the list leaves it out; otherwise the first chord
        // would go unchecked.
        Vec3 prev = circle.start;
        for (const Vec3& p : pts) {
            EXPECT_NEAR(p.distance(c), 5, 1e-9);
            // The middle of a chord is where it strays furthest inside the circle, so checking
            // that one point bounds the error of the whole chord. The last 1e-12 allows for
            // rounding.
            const Vec3 chordMid{(prev.x + p.x) / 2, (prev.y + p.y) / 2, 0};
            EXPECT_GE(chordMid.distance(c), 5 - tol - 1e-12) << "tolerance " << tol;
            prev = p;
        }
    }
    // ρ = 5 and tolerance 0.01: 2·acos(0.998) per chord gives 50 chords.
    EXPECT_EQ(circle.polyline(0.01).size(), 50u);
}

TEST(MotionSegmentGeometry, PolylineTolerancesAreBounded) {
    const MotionSegment circle = arcSegment(o, o, {5, 0, 0}, false);
    // This is the finest tolerance in effect: zero, negative and NaN tolerances must give the same
    // number of points, not an endless or empty list.
    const std::size_t finest = circle.polyline(1e-4).size();
    EXPECT_EQ(circle.polyline(0).size(), finest);
    EXPECT_EQ(circle.polyline(-3).size(), finest);
    EXPECT_EQ(circle.polyline(NAN).size(), finest);
    // A tolerance past the diameter still makes at least one chord per turn.
    EXPECT_GE(circle.polyline(100).size(), 1u);
    EXPECT_LE(circle.polyline(100).size(), 2u);
    // A degenerate radius cannot make the count explode: at most 0.001 rad per chord.
    const MotionSegment dot = arcSegment({1, 0, 0}, {1, 0, 3}, {1, 0, 0}, true);
    // The centre lies on the start, so the radius is 0 while the move still rises 3 mm. A full
    // turn at 0.001 rad per chord is 2π / 0.001 ≈ 6283.2, rounded up to 6284.
    EXPECT_LE(dot.polyline(1e-9).size(), 6284u);
    EXPECT_EQ(dot.polyline(1e-9).back(), dot.end);
}

TEST(MotionSegmentGeometry, EqualityAndHashFieldByField) {
    const MotionSegment a = arcSegment(o, {10, 0, 0}, {5, 0, 0}, true);
    MotionSegment b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<MotionSegment>{}(a), std::hash<MotionSegment>{}(b));
    b.line = 1;
    EXPECT_NE(a, b);
    // Different values may share a hash in principle; this holds for the particular pair compared
    // here, and shows that the line number enters the hash.
    EXPECT_NE(std::hash<MotionSegment>{}(a), std::hash<MotionSegment>{}(b));
    b = a;
    // An arc without its centre must not equal one that has it, even with all other fields alike.
    b.center.reset();
    EXPECT_NE(a, b);
    // Fixes the number behind the enumerator, so inserting or reordering kinds before it fails
    // here.
    EXPECT_EQ(static_cast<int>(MotionSegment::Kind::dwell), 2);
}

TEST(ArcPlaneNames, RawValuesAndWords) {
    // Every plane must survive the trip to its raw name and back. The lookup is case-sensitive, so
    // "XY" further down finds nothing.
    for (const ArcPlane p : {ArcPlane::xy, ArcPlane::zx, ArcPlane::yz}) EXPECT_EQ(arcPlaneFromRaw(rawValue(p)), p);
    EXPECT_EQ(word(ArcPlane::zx), "G18");
    EXPECT_EQ(word(ArcPlane::yz), "G19");
    EXPECT_EQ(arcPlaneFromRaw("XY"), std::nullopt);
    EXPECT_EQ(arcPlaneFromRaw(""), std::nullopt);
}

} // namespace
