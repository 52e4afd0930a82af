/*
 * Checks how ReportUnitsDetector works out whether a controller reports positions in millimetres
 * or inches. Accepted lines add their relative moves, in millimetres, to moved; status reports
 * then show motion followed by a settled Idle, and the distance from anchor to the reported
 * position is compared with moved. Lines that can't be measured this way mark the detector as
 * spoiled until a settled Idle supplies a new anchor.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Machine/ReportUnitsDetector.h"

using namespace quarn;
using Finding = ReportUnitsDetector::Finding;

namespace {

// Starts from a known position, without which the first settled Idle can only set the anchor.
ReportUnitsDetector anchoredAtZero() {
    ReportUnitsDetector d;
    d.anchor = Vec3(0, 0, 0);
    return d;
}

TEST(ReportUnitsDetector, Measurements) {
    // There is no anchor yet, so the settled Idle yields no finding, but its position becomes the
    // anchor for the next move.
    ReportUnitsDetector fresh;
    fresh.accepted("G91 G0 X10", false);
    EXPECT_FALSE(fresh.status("Run", Vec3(5, 0, 0), false));
    EXPECT_FALSE(fresh.status("Idle", Vec3(10, 0, 0), true));
    EXPECT_EQ(fresh.anchor, Vec3(10, 0, 0));

    auto mm = anchoredAtZero();
    mm.accepted("G91 G0 X10", false);
    mm.status("Run", std::nullopt, false);
    EXPECT_EQ(mm.status("Idle", Vec3(10, 0, 0), true), (Finding{Units::millimeters, {10, 0, 0}, {10, 0, 0}}));

    auto in = anchoredAtZero();
    // The jog asks for 25.4 mm and the position changes by 1, which is 25.4 / 25.4, so the reports
    // are in inches.
    in.accepted("$J=G91G21X25.4F500", false);
    in.status("Jog", std::nullopt, false);
    EXPECT_EQ(in.status("Idle", Vec3(1, 0, 0), true), (Finding{Units::inches, {25.4, 0, 0}, {1, 0, 0}}));

    auto small = anchoredAtZero();
    // Half a millimetre is too short to judge by. The anchor still advances and moved returns to
    // zero, so the next move is measured afresh.
    small.accepted("G91 X0.5", false);
    small.status("Run", std::nullopt, false);
    EXPECT_FALSE(small.status("Idle", Vec3(0.5, 0, 0), true));
    EXPECT_EQ(small.anchor, Vec3(0.5, 0, 0));
    EXPECT_EQ(small.moved, Vec3());
}

TEST(ReportUnitsDetector, Decide) {
    struct Row {
        Vec3 commanded, reported;
        std::optional<Units> units;
    };
    // An inch report is the commanded distance divided by 25.4: 1 mm gives 0.0394, and 0.6 mm
    // gives 0.0236, which is too short to decide. For 10 mm, 10.9 still passes as millimetres but
    // 11.5 fits neither unit. Other axes must agree too: Y may miss by 0.4, but not by 0.55.
    const Row rows[] = {
        {{10, 0, 0}, {10.9, 0, 0}, Units::millimeters}, {{10, 0, 0}, {11.5, 0, 0}, std::nullopt},
        {{1, 0, 0}, {0.0394, 0, 0}, Units::inches},     {{0.6, 0, 0}, {0.6, 0, 0}, std::nullopt},
        {{0.6, 0, 0}, {0.0236, 0, 0}, std::nullopt},    {{10, 0.4, 0}, {10, 0, 0}, Units::millimeters},
        {{10, 0.4, 0}, {10, 0.95, 0}, std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ReportUnitsDetector::decide(r.commanded, r.reported), r.units);
}

TEST(ReportUnitsDetector, SpoilingAndModes) {
    auto absolute = anchoredAtZero();
    absolute.accepted("G90 G0 X10", false);
    EXPECT_TRUE(absolute.spoiled);
    absolute.status("Run", std::nullopt, false);
    EXPECT_FALSE(absolute.status("Idle", Vec3(10, 0, 0), true));
    EXPECT_EQ(absolute.anchor, Vec3(10, 0, 0));
    EXPECT_FALSE(absolute.spoiled);

    auto job = anchoredAtZero();
    // Relative mode is set by hand so that absolute mode can't be the cause; the line is passed
    // with true as second argument.
    job.absolute = false;
    job.accepted("G1 X5", true);
    EXPECT_TRUE(job.spoiled);

    ReportUnitsDetector inch;
    // On an ordinary line G20 and G91 stay in force afterwards, while the jog below uses them for
    // its own line only and leaves both modes as they were.
    inch.accepted("G91 G20 X1", false);
    EXPECT_TRUE(inch.inches);
    EXPECT_FALSE(inch.absolute);
    EXPECT_DOUBLE_EQ(inch.moved.x, 25.4);
    ReportUnitsDetector jog;
    jog.accepted("$J=G20G91X1F10", false);
    EXPECT_DOUBLE_EQ(jog.moved.x, 25.4);
    EXPECT_FALSE(jog.inches);
    EXPECT_TRUE(jog.absolute);

    ReportUnitsDetector homing;
    homing.accepted("$H", false);
    EXPECT_TRUE(homing.spoiled);
    ReportUnitsDetector settings;
    // A settings request moves nothing, so the detector must still equal a new one.
    settings.accepted("$$", false);
    EXPECT_EQ(settings, ReportUnitsDetector{});
    ReportUnitsDetector arc;
    // An arc spoils the measurement even in relative mode.
    arc.accepted("G91 G2 X1 Y1 I1", false);
    EXPECT_TRUE(arc.spoiled);
    ReportUnitsDetector dwell;
    dwell.accepted("G4 P1", false);
    EXPECT_TRUE(dwell.spoiled);
}

TEST(ReportUnitsDetector, PendingMoveWaitsForMotion) {
    auto d = anchoredAtZero();
    d.accepted("G91 G0 X10", false);
    // Idle reports that arrive before the move begins must not use it up or shift the anchor.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(d.status("Idle", Vec3(0, 0, 0), true));
    EXPECT_EQ(d.anchor, Vec3(0, 0, 0));
    EXPECT_EQ(d.moved, Vec3(10, 0, 0));
    EXPECT_FALSE(d.status("Hold:0", Vec3(0, 0, 0), true));
    // Motion is noted from the state alone; this report carries no position.
    d.status("Run", std::nullopt, false);
    EXPECT_FALSE(d.status("Idle", Vec3(10, 0, 0), false)); // not settled yet
    EXPECT_TRUE(d.status("Idle", Vec3(10, 0, 0), true));
}

} // namespace
