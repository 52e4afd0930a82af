/*
 * Checks the set-up G-code that lets a stopped program carry on from a chosen line. A plan is
 * built from a program, a zero-based line, a machine and an optional position. It gathers the
 * state that the earlier lines leave behind and turns it into steps, into preamble text in the
 * controller's dialect, and into patched lines where the program relied on a mode the set-up
 * doesn't restore. Small programs pin the exact text, and one test reads that text back as motion
 * to see where it ends.
 */
#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "QuarnCore/JobRun/ResumePlan.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Simulation/GcodeMotion.h"

using namespace quarn;
using Lines = std::vector<std::string>;
using S = ResumeStep;

namespace {

// By default there is a 3 s spindle delay but no plunge feed and no safe height, so the plan has
// to take those two from the program.
ResumeMachine router(GrblFlavor flavor, double delay = 3, std::optional<double> plunge = {},
                     std::optional<double> safeZ = {}) {
    return {ResumeMachine::Kind::router, flavor, delay, plunge, safeZ};
}

// Stops at index 9 with X10 Y20 Z-1.5 known, G1, F1200, M3 S18000, highest rapid Z 5, plunge feed 300.
StreamProgram routerProgram(bool inches) {
    // Ten decimals in inches keep the conversion error far below the four decimals the plan
    // prints.
    auto u = [&](double mm) { return inches ? fmt::format("{:.10f}", mm / 25.4) : fmt::format("{}", mm); };
    return {Lines{inches ? "G20" : "G21", "G90", "G17", "G54", "M3S18000", "G0Z" + u(5), "G0X0Y0",
                  "G1Z" + u(-1.5) + "F" + u(300), "G1X" + u(10) + "Y" + u(20) + "F" + u(1200), "X" + u(30),
                  "X" + u(40)},
            {},
            {}};
}

StreamProgram laserProgram() {
    return {Lines{"G21", "G90", "M4S800", "G0X0Y0", "G1X10Y20F3000", "G0X15Y20", "G1X20Y20", "X30"}, {}, {}};
}

TEST(ResumePlan, RouterInMillimetres) {
    const auto program = routerProgram(false);
    const ResumePlan plan(program, 9, router(GrblFlavor::grbl11), std::nullopt);
    // Z goes up first, the spindle gets its 3 s before any sideways move, and Z comes down last,
    // over X10 Y20. F1200 follows the plunge because that move left 300 in force.
    EXPECT_EQ(plan.preamble, (Lines{"G90", "G21", "G17", "G54", "G0 Z5.000", "M3 S18000", "G4 P3",
                                    "G0 X10.000 Y20.000", "G1 Z-1.500 F300.0", "F1200.0"}));
    EXPECT_EQ(plan.steps, (std::vector<S>{{S::Raise{5}},
                                          {S::Spindle{18000.0, 3}},
                                          {S::MoveTo{10.0, 20.0}},
                                          {S::Lower{-1.5, 300.0}},
                                          {S::Feed{1200}}}));
    EXPECT_EQ(plan.patched, (std::map<int, std::string>{{9, "G1X30"}}));
    EXPECT_EQ(plan.firstLine(), "G1X30");
    EXPECT_EQ(plan.lines.front(), "G90");
    EXPECT_EQ(plan.lines[4], "G0Z5.000");
    EXPECT_EQ(plan.lines.back(), "X40");
    EXPECT_EQ(plan.lines.size(), 12u);
    EXPECT_FALSE(plan.laser);
    EXPECT_TRUE(plan.warnings().empty());
}

TEST(ResumePlan, NextWaveRouterInInches) {
    const ResumePlan plan(routerProgram(true), 9, router(GrblFlavor::nextWave), std::nullopt);
    // The same stop in inches: 5 / 25.4 gives 0.1969 and 1200 / 25.4 gives 47.2. This dialect gets
    // S, M3 and the feed on lines of their own, and the moves over the part name all three axes.
    EXPECT_EQ(plan.preamble,
              (Lines{"G90", "G20", "G00 Z0.1969", "S18000", "M3", "G04 P3", "G00 X0.3937 Y0.7874 Z0.1969",
                     "F11.8", "G1 X0.3937 Y0.7874 Z-0.0591", "F47.2"}));
    ASSERT_EQ(plan.patched.size(), 1u);
    EXPECT_EQ(plan.patched.at(9).substr(0, 4), "G01X");
}

TEST(ResumePlan, GrblLaser) {
    const ResumePlan plan(laserProgram(), 5, {ResumeMachine::Kind::laser, GrblFlavor::grbl11, 0, {}, {}},
                          std::nullopt);
    EXPECT_EQ(plan.preamble, (Lines{"G90", "G21", "G17", "G54", "M4 S0", "G0 X10.000 Y20.000", "F3000.0"}));
    EXPECT_EQ(plan.steps, (std::vector<S>{{S::LaserOff{}}, {S::MoveTo{10.0, 20.0}}, {S::Feed{3000}}}));
    EXPECT_EQ(plan.patched, (std::map<int, std::string>{{6, "G1X20Y20S800"}}));
    EXPECT_TRUE(plan.laser);
    const ResumePlan nextWave(laserProgram(), 5,
                              {ResumeMachine::Kind::laser, GrblFlavor::nextWave, 0, {}, {}}, std::nullopt);
    EXPECT_EQ(nextWave.preamble, (Lines{"G90", "G21", "S0", "M3", "G00 X10.000 Y20.000", "F3000.0"}));
    EXPECT_EQ(nextWave.patched, (std::map<int, std::string>{{6, "G1X20Y20S800"}}));
}

TEST(ResumePlan, LaserPartOfARouterJob) {
    StreamProgram p{Lines{"G21", "G0Z5", "G1X1Z-1F100", "M4S500", "G0X10Y20Z2", "G1X11"}, {}, 3};
    const ResumePlan plan(p, 5, router(GrblFlavor::grbl11), std::nullopt);
    EXPECT_TRUE(plan.laser);
    EXPECT_EQ(plan.preamble, (Lines{"G90", "G21", "G17", "G54", "G0 Z5.000", "M4 S0", "G0 X10.000 Y20.000",
                                    "G0 Z2.000", "F100.0"}));
    EXPECT_EQ(plan.steps[3], (S{S::Lower{2, std::nullopt}}));
    EXPECT_EQ(plan.patched.at(5), "G1X11S500");
}

TEST(ResumePlan, StartAndClamping) {
    const auto program = routerProgram(false);
    for (long long line : {0LL, -5LL}) {
        const ResumePlan plan(program, line, router(GrblFlavor::grbl11), std::nullopt);
        EXPECT_EQ(plan.line, 0);
        EXPECT_TRUE(plan.preamble.empty() && plan.steps.empty() && plan.patched.empty());
        EXPECT_EQ(plan.lines, program.lines);
        EXPECT_EQ(plan.firstLine(), "G21");
    }
    const ResumePlan beyond(program, 99, router(GrblFlavor::grbl11), std::nullopt);
    EXPECT_EQ(beyond.line, 10);
    const ResumePlan empty(StreamProgram{}, 3, router(GrblFlavor::grbl11), std::nullopt);
    EXPECT_TRUE(empty.lines.empty());
    EXPECT_EQ(empty.firstLine(), "");
}

TEST(ResumePlan, RaiseHeights) {
    const auto program = routerProgram(false);
    // The raise takes the highest of the program's rapid height 5, the given position and the safe
    // height: 12 wins here, 8 below. A given plunge feed of 150 also replaces the program's 300.
    const ResumePlan above(program, 9, router(GrblFlavor::grbl11), Vec3(0, 0, 12));
    EXPECT_EQ(above.preamble[4], "G0 Z12.000");
    const ResumePlan safe(program, 9, router(GrblFlavor::grbl11, 3, 150.0, 8.0), Vec3(0, 0, 1));
    EXPECT_EQ(safe.preamble[4], "G0 Z8.000");
    EXPECT_EQ(safe.preamble[8], "G1 Z-1.500 F150.0");
    // A cut above every candidate height makes no lowering.
    StreamProgram high{Lines{"G0Z2", "G0X1Y1", "G1Z30F100", "G1X5"}, {}, {}};
    const ResumePlan noLower(high, 3, router(GrblFlavor::grbl11), std::nullopt);
    EXPECT_EQ(noLower.preamble,
              (Lines{"G90", "G21", "G17", "G54", "G0 Z30.000", "G0 X1.000 Y1.000", "F100.0"}));
}

TEST(ResumePlan, KnownAxesDecideMoveAndLowering) {
    StreamProgram unknown{Lines{"G91", "G1X5Y5Z-1F100", "G1X1"}, {}, {}};
    // Relative moves from an unknown start leave X, Y and Z unknown, so there is no move and no
    // lowering, and the raise falls back to 5. G91 comes last because the set-up itself is written
    // for G90.
    const ResumePlan a(unknown, 2, router(GrblFlavor::grbl11, 0), std::nullopt);
    EXPECT_EQ(a.preamble, (Lines{"G90", "G21", "G17", "G54", "G0 Z5.000", "F100.0", "G91"}));
    StreamProgram zOnly{Lines{"G0Z3", "G1Z-2F400", "G91", "G1X1", "G1X1"}, {}, {}};
    // G0Z3 and G1Z-2 are absolute, so Z is known to be -2 while X and Y are not: the plan lowers
    // without moving sideways.
    const ResumePlan b(zOnly, 4, router(GrblFlavor::grbl11, 0), std::nullopt);
    EXPECT_EQ(b.preamble,
              (Lines{"G90", "G21", "G17", "G54", "G0 Z3.000", "G1 Z-2.000 F400.0", "F400.0", "G91"}));
    // Without a plunge feed half the feed is used, without any feed 250.
    StreamProgram noPlunge{Lines{"G0X0Y0Z5", "G1Z-1", "G1X3F800", "G1X4"}, {}, {}};
    EXPECT_EQ(ResumePlan(noPlunge, 3, router(GrblFlavor::grbl11, 0), std::nullopt).preamble[6],
              "G1 Z-1.000 F400.0");
    StreamProgram noFeed{Lines{"G0X0Y0Z5", "G0Z-1", "G0X3", "G0X4"}, {}, {}};
    EXPECT_EQ(ResumePlan(noFeed, 3, router(GrblFlavor::grbl11, 0), std::nullopt).preamble[6],
              "G1 Z-1.000 F250.0");
}

TEST(ResumePlan, DwellAndModes) {
    const auto program = routerProgram(false);
    // A dwell above zero is rounded to one decimal and written even if it becomes 0; zero and
    // negative delays are left out. As a double, 2.55 lies slightly below its value, so plain
    // one-decimal printing would give 2.5 and fail.
    const std::pair<double, std::optional<std::string>> rows[] = {
        {2.55, "G4 P2.6"}, {0, std::nullopt}, {-1, std::nullopt}, {1.5, "G4 P1.5"}, {0.04, "G4 P0"}};
    for (auto [delay, dwell] : rows) {
        const ResumePlan plan(program, 9, router(GrblFlavor::grbl11, delay), std::nullopt);
        // Without a dwell the XY move slides into index 6, which is read here as no dwell.
        EXPECT_EQ(plan.preamble[6] == "G0 X10.000 Y20.000" ? std::nullopt : std::optional(plan.preamble[6]),
                  dwell)
            << delay;
    }
    StreamProgram modes{Lines{"G55", "G18", "G0X1Y1Z1", "G1X2F10"}, {}, {}};
    const ResumePlan nw(modes, 3, router(GrblFlavor::nextWave, 0), std::nullopt);
    EXPECT_EQ(Lines(nw.preamble.begin(), nw.preamble.begin() + 4), (Lines{"G90", "G21", "G18", "G55"}));
    StreamProgram warned{Lines{"G92X0", "G0X1Y1", "G1X2F10"}, {}, {}};
    EXPECT_EQ(ResumePlan(warned, 2, router(GrblFlavor::grbl11), std::nullopt).warnings(), Lines{"G92"});
}

// The plan's set-up, read by the independent motion reader from anywhere,
// ends over the restart point with the program's feed in force.
TEST(ResumePlan, PreambleEndsOverTheRestartPoint) {
    struct Case {
        StreamProgram program;
        long long line;
        ResumeMachine machine;
        Vec3 restart;
        double feed;
        // Half of the last printed digit: 0.0005 mm for three decimals, 0.00005 in for four.
        double tol;
    };
    const Case cases[] = {
        {routerProgram(false), 9, router(GrblFlavor::grbl11), {10, 20, -1.5}, 1200, 0.0005},
        {routerProgram(true), 9, router(GrblFlavor::nextWave), {10, 20, -1.5}, 1200, 0.00005 * 25.4 + 1e-9},
        {laserProgram(),
         5,
         {ResumeMachine::Kind::laser, GrblFlavor::grbl11, 0, {}, {}},
         {10, 20, 0},
         3000,
         0.0005},
    };
    for (const Case& c : cases) {
        const ResumePlan plan(c.program, c.line, c.machine, std::nullopt);
        std::string text;
        for (int i = 0; i < plan.preambleCount(); ++i)
            text += plan.lines[static_cast<std::size_t>(i)] + "\n";
        // A short probe move shows the feed in force at the end of the set-up.
        text += plan.state.inches ? "G91 G1 X0.04\n" : "G91 G1 X1\n";
        for (const Vec3 start : {Vec3(0, 0, 0), Vec3(-50, 30, -10), Vec3(100, 100, 50)}) {
            GcodeMotion::Start s;
            s.position = start;
            s.rapidRate = 5000;
            const auto segments = GcodeMotion::parse(text, s);
            ASSERT_GE(segments.size(), 2u);
            // The last segment is the probe, so the one before it ends the set-up. The size check
            // above keeps this index from wrapping below zero.
            const auto& last = segments[segments.size() - 2];
            EXPECT_NEAR(last.end.x, c.restart.x, c.tol);
            EXPECT_NEAR(last.end.y, c.restart.y, c.tol);
            // The laser plan doesn't move Z, so it ends at whatever height it started from.
            if (c.program.lines[0] != "G21" || c.machine.kind == ResumeMachine::Kind::router) {
                EXPECT_NEAR(last.end.z, c.restart.z, c.tol);
            }
            EXPECT_NEAR(segments.back().feed, c.feed, plan.state.inches ? 0.05 * 25.4 : 0.05);
        }
    }
}

TEST(ResumeMachine, FromProfiles) {
    RouterMachine r;
    r.controller = GrblFlavor::nextWave;
    r.spindleDelay = 7;
    EXPECT_EQ(ResumeMachine::router(r, 100.0, 2.0), router(GrblFlavor::nextWave, 7, 100.0, 2.0));
    r.spindle = RouterMachine::Spindle::manual;
    // A spindle run by hand gets no wait, whatever delay the profile holds.
    EXPECT_EQ(ResumeMachine::router(r, {}, {}).spindleDelay, 0);
    LaserMachine l;
    l.controller = GrblFlavor::nextWave;
    EXPECT_EQ(ResumeMachine::laser(l, 3.0),
              (ResumeMachine{ResumeMachine::Kind::laser, GrblFlavor::nextWave, 0, {}, 3.0}));
}

} // namespace
