/*
 * Checks the pure calculations under jogging: reducing a motion to a direction of signs, reading
 * and merging machine limits, choosing the increment size and queue depth for a feed, and writing
 * the G-code. Limits cap the feed, the plan is computed from feed and acceleration, and the lines
 * are built from direction, distance and feed.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "QuarnCore/JobRun/JogStream.h"
#include "QuarnCore/Machine/GrblSettings.h"

using namespace quarn;
using Lines = std::vector<std::string>;

namespace {

TEST(JogDirection, SignsAndDescription) {
    const JogDirection d = JogDirection::of(5, -3, 0);
    EXPECT_EQ(d, JogDirection(1, -1, 0));
    EXPECT_EQ(d.description(), "X+Y-");
    EXPECT_EQ(JogDirection(0, 0, 0).description(), "none");
    // NaN and negative zero both count as no movement on that axis.
    EXPECT_TRUE(JogDirection::of(0, NAN, -0.0).isZero());
    EXPECT_EQ(JogDirection(7, 0, -9).description(), "X+Z-");
}

TEST(JogStopReason, RawValues) {
    EXPECT_EQ(rawValue(JogStopReason::switched), "another arrow pressed");
    EXPECT_EQ(rawValue(JogStopReason::background), "app in background");
    EXPECT_EQ(jogStopReasonFromRaw("travel limit"), JogStopReason::limit);
    // Lookup goes by the stored text, not by the enumerator's name.
    EXPECT_FALSE(jogStopReasonFromRaw("limit"));
}

TEST(JogLimits, FromSettings) {
    GrblSettings s{{{110, "5000"},
                    {111, "3000"},
                    {112, "800"},
                    {120, "200"},
                    {121, "0"},
                    {122, "50"},
                    {20, "1"},
                    {22, "1"},
                    {130, "400"},
                    {131, "300"}}};
    const JogLimits l = JogLimits::fromSettings(s, true);
    // X and Y share the lower of their two values, 3000 of 5000 and 3000. The zero acceleration
    // for Y is skipped, leaving 200, and the Z travel that was not reported becomes 0.
    EXPECT_EQ(l, (JogLimits{3000.0, 800.0, 200.0, 50.0, Vec3(400, 300, 0)}));
    EXPECT_FALSE(JogLimits::fromSettings(s, false).travel);
    s.values[22] = "0";
    // Travel needs setting 22 switched on as well as the flag passed in.
    EXPECT_FALSE(JogLimits::fromSettings(s, true).travel);
    EXPECT_EQ(JogLimits::fromSettings(GrblSettings{}, true), JogLimits{});
}

TEST(JogLimits, MergeFeedAndAcceleration) {
    auto xy = [](std::optional<double> v) { return JogLimits{v, {}, {}, {}, {}}; };
    // Zero means unknown, so it must not win as the smaller value; two unknowns merge to none.
    EXPECT_EQ(xy(2000).merged(xy(0)).xyFeed, 2000.0);
    EXPECT_EQ(xy(2000).merged(xy({})).xyFeed, 2000.0);
    EXPECT_FALSE(xy(0).merged(xy({})).xyFeed);
    EXPECT_EQ(xy(2000).merged(xy(1500)).xyFeed, 1500.0);
    const JogLimits withTravel{{}, {}, {}, {}, Vec3(1, 2, 3)};
    EXPECT_EQ(xy(1).merged(withTravel).travel, Vec3(1, 2, 3));

    const JogLimits l{3000.0, 500.0, 200.0, 50.0, {}};
    EXPECT_EQ(l.feed(50000, JogDirection(1, 0, 0)), 3000);
    // A move that includes Z is bound by the slower axis for feed and acceleration alike. Below,
    // tiny and NaN feeds are raised to 1.
    EXPECT_EQ(l.feed(50000, JogDirection(1, 0, -1)), 500);
    EXPECT_EQ(l.feed(0.2, JogDirection(0, 0, -1)), 1);
    EXPECT_EQ(l.feed(NAN, JogDirection(0, 0, -1)), 1);
    EXPECT_EQ(l.acceleration(JogDirection(1, 0, 1)), 50.0);
    EXPECT_EQ(l.acceleration(JogDirection(0, 1, 0)), 200.0);
    EXPECT_FALSE(JogLimits{}.acceleration(JogDirection(1, 0, 0)));
}

TEST(JogPlanning, Plans) {
    // 1000 mm/min is 16.67 mm/s, so a 1 mm increment lasts 0.06 s.
    EXPECT_EQ(JogStream::plan(JogMode::jogCommand, 1000, std::nullopt), (JogPlan{1000, 1, 0.06, 0.25, 3}));
    const JogPlan slow = JogStream::plan(JogMode::jogCommand, 1000, 10.0);
    // The three leads fit 0.6 · v/a with a cap of 1 s: 16.67/10 gives 1.0, 16.67/4 would give 2.5
    // and is capped, 50/50 gives 0.6.
    EXPECT_DOUBLE_EQ(slow.lead, 1.0);
    EXPECT_NEAR(JogStream::plan(JogMode::jogCommand, 1000, 4.0).lead, 1.0, 0);
    EXPECT_NEAR(JogStream::plan(JogMode::jogCommand, 3000, 50.0).lead, 0.6, 1e-12);
    const JogPlan g = JogStream::plan(JogMode::gcode, 600, std::nullopt);
    EXPECT_EQ(g.distance, 2);
    EXPECT_DOUBLE_EQ(g.slice, 0.2);
    EXPECT_EQ(g.lead, 0.25);
    EXPECT_EQ(g.maxInFlight, 1);
    EXPECT_EQ(JogStream::plan(JogMode::jogCommand, 0.001, std::nullopt).distance, 0.001);
}

TEST(JogPlanning, Lines) {
    // The distance is measured along the diagonal, so each axis gets 1/√2 of it, and the feed of
    // 0.5 is raised to 1.
    EXPECT_EQ(JogStream::lines(JogDirection(1, 1, 0), 1, 0.5, JogMode::jogCommand),
              Lines{"$J=G91G21X0.707Y0.707F1"});
    EXPECT_EQ(JogStream::lines(JogDirection(-1, 1, 0), 0.8485, 600, JogMode::gcode),
              Lines{"G1X-0.600Y0.600F600"});
    EXPECT_EQ(JogStream::lines(JogDirection(0, 0, -1), 2, 300, JogMode::jogCommand),
              Lines{"$J=G91G21Z-2.000F300"});
    // Without a direction or a usable distance there is no line at all, rather than a move of zero
    // length.
    EXPECT_TRUE(JogStream::lines(JogDirection(), 1, 100, JogMode::jogCommand).empty());
    EXPECT_TRUE(JogStream::lines(JogDirection(1, 0, 0), 0, 100, JogMode::jogCommand).empty());
    EXPECT_TRUE(JogStream::lines(JogDirection(1, 0, 0), NAN, 100, JogMode::jogCommand).empty());
}

} // namespace
