/*
 * Pins down how G-code text is interpreted for a Grbl controller, mostly through tables of input
 * lines and expected answers. Lines are split into letter and value words, and those words update
 * a small modal state holding the motion mode and whether distances are absolute. That state is
 * then passed to the repeat check, because a bare "X5" means different things under different
 * modes. Other cases cover reading settings, deriving hold behaviour from a router, finding arc
 * end points and spotting lines that write stored settings.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Machine/GrblModal.h"
#include "QuarnCore/Machine/GrblSettings.h"
#include "QuarnCore/Machine/RouterMachine.h"

using namespace quarn;
using W = GrblModal::Word;
using Words = std::vector<W>;
using Motion = GrblModal::Motion;

namespace {

TEST(GrblModal, Words) {
    EXPECT_EQ(GrblModal::words("N10 g1 x1.5 (comment) y-2 ; tail"),
              (Words{{'G', "1"}, {'X', "1.5"}, {'Y', "-2"}}));
    EXPECT_EQ(GrblModal::words("G0X1Y2"), (Words{{'G', "0"}, {'X', "1"}, {'Y', "2"}}));
    EXPECT_TRUE(GrblModal::words("(only)").empty());
    // Digits with no letter before them are dropped, and the word after them is still read.
    EXPECT_EQ(GrblModal::words("12 G1"), (Words{{'G', "1"}}));
    // Blanks inside a number are ignored, so "X1 0" is X10 and not X1.
    EXPECT_EQ(GrblModal::words("X1 0"), (Words{{'X', "10"}}));
    EXPECT_EQ(GrblModal::words("G1 N5"), (Words{{'G', "1"}}));
}

TEST(GrblModal, ApplyAndBefore) {
    // Each row starts from a default state, which is rapid and absolute. "17" therefore leaves it
    // as it was, "01" counts as G1 despite the leading zero, and "1.0" does not.
    const std::pair<const char*, GrblModal> rows[] = {
        {"38.2", {Motion::probe, true}}, {"17", {Motion::rapid, true}},  {"80", {Motion::none, true}},
        {"01", {Motion::linear, true}},  {"1.0", {Motion::rapid, true}}, {"03", {Motion::arc, true}},
        {"91", {Motion::rapid, false}},
    };
    for (auto [g, expected] : rows) {
        GrblModal m;
        m.applyG(g);
        EXPECT_EQ(m, expected) << g;
    }
    const std::vector<std::string> lines = {"G91", "G1 X1", "G90 G0 X0"};
    // The line at the index is excluded: G91 and then G1 give linear and relative, while the G90
    // G0 at index 2 is not yet applied. Out-of-range indexes are clamped, so -3 yields the default
    // and 99 applies all three lines.
    EXPECT_EQ(GrblModal::before(2, lines), (GrblModal{Motion::linear, false}));
    EXPECT_EQ(GrblModal::before(0, lines), GrblModal{});
    EXPECT_EQ(GrblModal::before(-3, lines), GrblModal{});
    EXPECT_EQ(GrblModal::before(99, lines), (GrblModal{Motion::rapid, true}));
}

TEST(GrblSettingsReaders, Table) {
    GrblSettings none;
    EXPECT_FALSE(none.maxTravelX() || none.maxTravelY() || none.maxSpindle());
    EXPECT_FALSE(none.homingEnabled());
    EXPECT_FALSE(none.reportsInches());
    EXPECT_FALSE(none.laserMode());
    // The value must be a number equal to 1 from its first character, so even a leading space
    // reads as off.
    const std::pair<const char*, bool> homing[] = {
        {"1.000", true}, {"2", false}, {"yes", false}, {" 1", false}};
    for (auto [value, on] : homing)
        EXPECT_EQ((GrblSettings{{{22, value}}}.homingEnabled()), on) << value;
}

TEST(HoldLift, FromRouter) {
    RouterMachine manual;
    manual.spindle = RouterMachine::Spindle::manual;
    manual.spindleDelay = 4;
    manual.controller = GrblFlavor::nextWave;
    const HoldLift m = HoldLift::router(manual);
    // The delay of 4 is expected to become 0, since a manual spindle is not started by the
    // controller.
    EXPECT_EQ(m.machine, (ResumeMachine{ResumeMachine::Kind::router, GrblFlavor::nextWave, 0, {}, {}}));
    EXPECT_FALSE(m.spindleControlled);
    RouterMachine controlled;
    controlled.spindleDelay = 4;
    EXPECT_EQ(HoldLift::router(controlled).machine.spindleDelay, 4);
    EXPECT_TRUE(HoldLift::router(controlled).spindleControlled);
}

TEST(GrblRepeatSafety, Table) {
    GrblModal absolute;
    GrblModal relative{Motion::rapid, false};
    GrblModal probing;
    // Leaves G38.2 as the active motion, so a later bare "X5" would probe again.
    probing.apply("G38.2 Z-10 F50");
    struct Row {
        const char* line;
        GrblModal before;
        std::optional<std::string> answer;
    };
    const Row rows[] = {
        {"G0 X10 Y10", absolute, std::nullopt},
        {"G91 G0 X1", absolute, "a relative move"},
        {"G53 G0 Z0", relative, std::nullopt},
        {"X1 Y1 I2 J0", absolute, "an arc"},
        {"G2 X1 Y1 I1 G28", absolute, "an arc"},
        {"G28", absolute, "a machine command"},
        {"M5", absolute, std::nullopt},
        {"M6 T2", absolute, "a machine command"},
        {"F500", absolute, std::nullopt},
        {"$H", absolute, "a machine command"},
        {"  $J=G91X1F100", absolute, "a machine command"},
        {"X5", probing, "a machine command"},
        {"X5", relative, "a relative move"},
        {"G90 X5", relative, std::nullopt},
        {"X5", GrblModal{Motion::arc, true}, "an arc"},
        {"(nothing)", relative, std::nullopt},
        {"G4 P1", absolute, "a machine command"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Grbl::repeatSafety(r.line, r.before), r.answer) << r.line;
}

TEST(GrblArcEnds, NeedsEveryAxisKnownAndNothingUnmodelled) {
    ModalState s;
    s.apply("G0 X0 Y0 Z0");
    // The start comes from the tracked position and the end from the line, with the unnamed Z
    // carried over as 0.
    auto ends = Grbl::arcEnds("G2 X10 Y0 R5", s);
    ASSERT_TRUE(ends);
    EXPECT_EQ(ends->first, Vec3(0, 0, 0));
    EXPECT_EQ(ends->second, Vec3(10, 0, 0));
    ModalState partial;
    // Z was never set, so the arc's end points cannot be known in full.
    partial.apply("G0 X0 Y0");
    EXPECT_FALSE(Grbl::arcEnds("G2 X10 Y0 R5", partial));
    EXPECT_FALSE(Grbl::arcEnds("G53 G0 Z0", s));
}

TEST(GrblWritesEEPROM, Table) {
    // A "$" line with "=" writes, except for jogs in either letter case. G10 needs L2 or L20, in
    // whatever word order, and text inside a comment does not count.
    const std::pair<const char*, bool> rows[] = {
        {"$32=1", true},
        {"$N0=G21", true},
        {"$I=box", true},
        {"$RST=*", true},
        {"$ 100 = 80", true},
        {"$$", false},
        {"$J=G91X1F100", false},
        {"$j=G91X1F100", false},
        {"$H", false},
        {"G10L20P1X0", true},
        {"G10 L2 P1 X0", true},
        {"G10 P1 L20 X0", true},
        {"G10 L1 P1 Z1", false},
        {"G28.1", true},
        {"G30.1", true},
        {"G28", false},
        {"G1 X10 (G10 L20)", false},
        {"", false},
    };
    for (auto [line, writes] : rows)
        EXPECT_EQ(Grbl::writesEEPROM(line), writes) << line;
}

} // namespace
