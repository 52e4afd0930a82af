#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/JobRun/JobTimeEstimate.h"
#include "QuarnCore/Machine/GrblSettings.h"

namespace quarn {
namespace {

// X and Y: 6000 mm/min, 200 mm/s²; Z: 1000 mm/min, 50 mm/s²; 0.01 mm junction
// deviation; a link fast enough not to matter unless a case says so.
MotionLimits limits() {
    MotionLimits l;
    l.maxRate = Vec3(6000, 6000, 1000);
    l.acceleration = Vec3(200, 200, 50);
    l.junctionDeviation = 0.01;
    l.linkBytesPerSecond = 1e12;
    return l;
}

double estimate(const std::vector<std::string>& lines, const MotionLimits& l = limits()) {
    return JobTimeEstimate(lines, 6000, std::nullopt, {}, l).total();
}

// Times worked out by hand from v = a·t and d = v²/2a.
TEST(JobTimeAcceleration, MovesSpeedUpAndSlowDown) {
    // The 90° corner: across it the acceleration is 200/cos 45° = 282.84 mm/s²,
    // sin(θ/2) = 0.70711, so v² = 282.84 · 0.01 · 0.70711 / 0.29289 = 6.8284;
    // each leg is 0.25 s up, 0.23693 s down to 2.6131 mm/s and 87.517 mm at 50.
    struct Case {
        std::vector<std::string> lines;
        double seconds;
        const char* what;
    } cases[] = {
        {{"G1 X100 F3000"}, 0.25 + 0.25 + 87.5 / 50, "reaches its feed: 6.25 mm up and down at each end"},
        {{"G1 X2 F3000"}, 2 * std::sqrt(200 * 2) / 200, "too short for its feed: peaks at 20 mm/s"},
        {{"G1 Z10 F3000"}, 10 / (1000 / 60.0) + (1000 / 60.0) / 50, "Z's own rate and acceleration"},
        {{"G1 X100 F3000", "G1 Y100"}, 2 * (0.25 + 0.236934 + 87.517074 / 50), "a 90° corner"},
        {{"G1 X2 F3000", "G1 X4"}, 2 * std::sqrt(200 * 4) / 200, "straight on: one 4 mm move"},
        {{"G1 X2 F3000", "G1 X0"}, 2 * 0.2, "a reversal stops"},
        {{"G1 X2 F3000", "G4 P1", "G1 X4"}, 0.2 + 1 + 0.2, "a dwell empties the planner"},
        {{"G0 X100"}, 0.5 + 0.5 + 50.0 / 100, "a rapid at the axis rate, not the configured one"},
    };
    for (const Case& c : cases) EXPECT_NEAR(estimate(c.lines), c.seconds, 1e-4) << c.what;
}

TEST(JobTimeAcceleration, CornerSpeedCarriesIntoTheFirstLegsLine) {
    JobTimeEstimate e({"G1 X100 F3000", "G1 Y100"}, 6000, std::nullopt, {}, limits());
    ASSERT_EQ(e.lineCount(), 2);
    EXPECT_NEAR(e.cumulative[0], 0.25 + 0.236934 + 87.517074 / 50, 1e-4);
}

// Split into 0.1 mm pieces, a straight line enters each piece no faster than
// lets the machine stop within the 15 pieces the planner holds, √(2 · 200 · 1.5),
// and peaks inside it at √(600 + 200 · 0.1).
TEST(JobTimeAcceleration, ShortMovesRunAtWhatThePlannerCanSee) {
    std::vector<std::string> lines{"F3000"};
    for (int k = 1; k <= 1000; ++k) lines.push_back("G1 X" + std::to_string(k * 0.1));
    JobTimeEstimate e(lines, 6000, std::nullopt, {}, limits());
    const double piece = 2 * (std::sqrt(620.0) - std::sqrt(600.0)) / 200;
    EXPECT_NEAR(e.cumulative[600] - e.cumulative[500], 100 * piece, 1e-9);
    EXPECT_GT(e.total(), 100 / 50.0 * 2);
}

// An arc runs as chords; a full circle of 10 mm radius at 600 mm/min is its
// length over its feed plus one speed-up and one slow-down.
TEST(JobTimeAcceleration, ArcsRunAsChords) {
    const double length = 2 * M_PI * 10, v = 10, ramps = v / 200;
    EXPECT_NEAR(estimate({"G1 X0 F600", "G2 X0 Y0 I10 J0"}), length / v + ramps, 0.01);
}

TEST(JobTimeAcceleration, NoLineEndsBeforeTheLinkCarriedIt) {
    MotionLimits slow = limits();
    slow.linkBytesPerSecond = 10;
    // 12 bytes with the line break: 1.2 s, where the move alone takes 0.14 s.
    JobTimeEstimate e({"G1 X1 F6000", "G1 X1"}, 6000, std::nullopt, {}, slow);
    EXPECT_NEAR(e.cumulative[0], 1.2, 1e-9);
    EXPECT_NEAR(e.cumulative[1], 1.8, 1e-9);
}

TEST(JobTimeAcceleration, LimitsComeFromEveryRateAndAcceleration) {
    GrblSettings s;
    s.values = {{110, "5000.000"}, {111, "4000"}, {112, "800"}, {120, "200"}, {121, "150"}, {122, "50"},
                {11, "0.020"}, {12, "0.005"}};
    auto l = MotionLimits::fromGrbl(s);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->maxRate, Vec3(5000, 4000, 800));
    EXPECT_EQ(l->acceleration, Vec3(200, 150, 50));
    EXPECT_DOUBLE_EQ(l->junctionDeviation, 0.02);
    EXPECT_DOUBLE_EQ(l->arcTolerance, 0.005);

    for (int missing : {110, 111, 112, 120, 121, 122}) {
        GrblSettings partial = s;
        partial.values.erase(missing);
        EXPECT_FALSE(MotionLimits::fromGrbl(partial)) << missing;
        partial.values[missing] = "0";
        EXPECT_FALSE(MotionLimits::fromGrbl(partial)) << missing;
    }
    GrblSettings noCorners = s;
    noCorners.values.erase(11);
    noCorners.values.erase(12);
    ASSERT_TRUE(MotionLimits::fromGrbl(noCorners));
    EXPECT_DOUBLE_EQ(MotionLimits::fromGrbl(noCorners)->junctionDeviation, 0.01);
}

// Without limits the estimate is distance over speed, as before.
TEST(JobTimeAcceleration, WithoutLimitsTheEstimateStands) {
    const std::vector<std::string> lines{"G1 X100 F3000", "G1 Y100", "G0 X0 Y0"};
    EXPECT_DOUBLE_EQ(JobTimeEstimate(lines, 6000, std::nullopt, {}).total(), 2 + 2 + std::hypot(100, 100) / 100);
    EXPECT_GT(estimate(lines), 2 + 2 + std::hypot(100, 100) / 100);
}

} // namespace
} // namespace quarn
