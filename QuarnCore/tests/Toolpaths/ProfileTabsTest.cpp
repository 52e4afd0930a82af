/*
 * Pins where tabs land on a closed outline and how the outline is adapted to them. Tabs are
 * intervals of distance walked from the loop's first point, so the loops are plain squares whose
 * positions can be worked out by hand. The cases go from counting tabs, through placing them and
 * dodging notches, to restarting the loop outside a tab and lifting the path over each one.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"

using namespace quarn;
using Tab = ProfileStrategy::Tab;

namespace {

// Runs counter-clockwise from the origin with its first side along x, so on a perimeter of 160
// position 50 is (40, 10).
std::vector<Vec2> squareOfPerimeter(double perimeter) {
    const double s = perimeter / 4;
    return {{0, 0}, {s, 0}, {s, s}, {0, s}};
}

const TabSettings fourTabs{true, 4, 6.35, 3.175};

} // namespace

TEST(ProfileTabs, HowManyFit) {
    struct Case { double total; std::int64_t asked; std::int64_t expected; };
    // A footprint is 6.35 + 6 = 12.35 long. The expected counts match one tab per 1.5 footprints
    // (18.525): 50 gives 2 and 1e6 gives 53981. A loop of 15 still holds one tab, 12 is shorter
    // than a footprint and holds none, and a request below 1 counts as 1.
    for (const Case c : {Case{200, 4, 4}, Case{50, 4, 2}, Case{15, 4, 1}, Case{12, 4, 0}, Case{200, 0, 1},
                         Case{200, -3, 1}, Case{1e6, 1000000000000, 53981}}) {
        SCOPED_TRACE(::testing::Message() << c.total << " asked " << c.asked);
        TabSettings s = fourTabs;
        s.countPerShape = c.asked;
        EXPECT_EQ(ProfileStrategy::tabsThatFit(c.total, s, 6), c.expected);
    }
}

TEST(ProfileTabs, EvenlySpacedNeverCoverTheStart) {
    const auto loop = squareOfPerimeter(200);
    const auto tabs = ProfileStrategy::tabIntervals(loop, fourTabs, 6);
    ASSERT_EQ(tabs.size(), 4u);
    const double half = 12.35 / 2;
    for (std::size_t i = 0; i < 4; ++i) {
        // Centres sit in the middle of four equal shares of 50, which keeps position 0 free.
        EXPECT_NEAR(tabs[i].lo, 25 + 50.0 * i - half, 1e-9);
        EXPECT_NEAR(tabs[i].hi, 25 + 50.0 * i + half, 1e-9);
    }
    EXPECT_TRUE(ProfileStrategy::tabIntervals(squareOfPerimeter(12), fourTabs, 6).empty());
}

TEST(ProfileTabs, TabOnANotchMovesJustPastIt) {
    const auto loop = squareOfPerimeter(200);
    const double half = 12.35 / 2;
    // A notch at 22..27 under the first tab (centre 25): the nearer clear
    // place is past its upper end, the footprint touching the notch.
    const auto tabs = ProfileStrategy::tabIntervals(loop, fourTabs, 6, {Tab{22, 27}});
    ASSERT_EQ(tabs.size(), 4u);
    // The tab spans 18.825 to 31.175. Clearing the notch upwards shifts it 8.175, downwards 9.175,
    // so up wins.
    EXPECT_NEAR(tabs[0].lo, 27, 1e-9);
    EXPECT_NEAR(tabs[0].hi, 27 + 2 * half, 1e-9);
    EXPECT_NEAR(tabs[1].lo, 75 - half, 1e-9) << "tabs clear of notches stay";
    // Notch nearer the tab's far side: it moves back before the notch.
    const auto back = ProfileStrategy::tabIntervals(loop, fourTabs, 6, {Tab{27, 40}});
    EXPECT_NEAR(back[0].hi, 27, 1e-9);
}

TEST(ProfileTabs, CentresAcrossTheStartSplitAndRestartTheLoop) {
    const auto loop = squareOfPerimeter(160); // sides of 40
    const double half = 5;
    // The centre lies off the outline and lands at position 2. Its span of -3 to 7 crosses the
    // start, so it is stored as 157..160 and 0..7.
    const auto tabs = ProfileStrategy::tabIntervals(loop, std::vector<Vec2>{{2, -1}}, half, std::vector<Tab>{});
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_NEAR(tabs[0].lo, 157, 1e-9);
    EXPECT_NEAR(tabs[0].hi, 160, 1e-9);
    EXPECT_NEAR(tabs[1].lo, 0, 1e-9);
    EXPECT_NEAR(tabs[1].hi, 7, 1e-9);

    const auto clear = ProfileStrategy::startClearOfTabs(loop, {{2, -1}}, half, std::vector<Tab>{});
    ASSERT_FALSE(clear.loop.empty());
    EXPECT_EQ(clear.loop.front(), Vec2(7, 0));
    // The new start at 7 lies inside a side, so it is added to the four corners.
    EXPECT_EQ(clear.loop.size(), 5u);
    EXPECT_NEAR(points::length(clear.loop, true), 160, 1e-9);
    // The two pieces join at the end of the restarted loop.
    ASSERT_EQ(clear.tabs.size(), 2u);
    EXPECT_NEAR(clear.tabs[0].lo, 150, 1e-9);
    EXPECT_NEAR(clear.tabs[0].hi, 153, 1e-9);
    EXPECT_NEAR(clear.tabs[1].lo, 153, 1e-9);
    EXPECT_NEAR(clear.tabs[1].hi, 160, 1e-9);

    // Tabs away from the start leave the loop as it is.
    const auto away = ProfileStrategy::startClearOfTabs(loop, {{20, 0}}, half, std::vector<Tab>{});
    EXPECT_EQ(away.loop, loop);
    EXPECT_EQ(away.tabs, (std::vector<Tab>{{15, 25}}));
    EXPECT_TRUE(ProfileStrategy::startClearOfTabs(loop, {}, half, std::vector<Tab>{}).tabs.empty());
}

TEST(ProfileTabs, RotatedAddsAVertexOnlyBetweenVertices) {
    const auto loop = squareOfPerimeter(160);
    EXPECT_EQ(ProfileStrategy::rotated(loop, 40), (std::vector<Vec2>{{40, 0}, {40, 40}, {0, 40}, {0, 0}}));
    // Position 50 is 10 up the second side, so that point is inserted and the corner (40, 0)
    // becomes the last.
    EXPECT_EQ(ProfileStrategy::rotated(loop, 50), (std::vector<Vec2>{{40, 10}, {40, 40}, {0, 40}, {0, 0}, {40, 0}}));
}

TEST(ProfileTabs, ApplyTabsRaisesTheLoopOverTabs) {
    const auto loop = squareOfPerimeter(160);
    const auto pts = ProfileStrategy::applyTabs(loop, {Tab{10, 20}}, -6, -3);
    ASSERT_GE(pts.size(), 4u);
    // The loop's own start is not emitted first; it appears only as the closing point. Each tab
    // edge gives two points at the same x and y, so the rise and the drop are vertical.
    EXPECT_EQ(pts[0], Vec3(10, 0, -6));
    EXPECT_EQ(pts[1], Vec3(10, 0, -3));
    EXPECT_EQ(pts[2], Vec3(20, 0, -3));
    EXPECT_EQ(pts[3], Vec3(20, 0, -6));
    EXPECT_EQ(pts.back(), Vec3(0, 0, -6));
}

TEST(ProfileTabs, FitWarningsInOrder) {
    EXPECT_TRUE(ProfileStrategy::tabFitWarnings(false, false, 4).empty());
    EXPECT_EQ(ProfileStrategy::tabFitWarnings(true, true, 4),
              (std::vector<std::string>{
                  "Some shapes are too small for 4 tabs, so they get fewer.",
                  "Some shapes are too small for a tab, so they will come loose. Hold them down with tape or screws."}));
}
