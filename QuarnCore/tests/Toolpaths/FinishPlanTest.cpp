/*
 * Checks how final-pass loops are paired with the rough loops beside them. LoopProximity finds the
 * nearest loop within a reach; FinishPlan uses a reach to form groups of finals and roughs and
 * lists finals without a rough as orphans. Calling begin on a group fills its started finals with
 * start points and tabs, and centers, addTabs and finalOrder are then tested on that state.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Toolpaths/FinishPlan.h"
#include "ToolpathsTestSupport.h"

using namespace quarn;
using Loop = std::vector<Vec2>;

namespace {

using quarn::testing::rectRing;

} // namespace

TEST(LoopProximity, NearestWithinReachAndTies) {
    const LoopProximity index({rectRing(0, 0, 10, 10), rectRing(20, 0, 30, 10)}, 2);
    EXPECT_EQ(index.nearest({5, -1}, 2), 0u);
    EXPECT_EQ(index.nearest({31.5, 5}, 2), 1u);
    EXPECT_EQ(index.nearest({5, -3}, 2), std::nullopt);
    EXPECT_EQ(index.nearest({5, -2}, 2), 0u) << "a segment at exactly the distance is found";
    // The point is 5 from both x = 10 and x = 20. It also shows that a query may reach farther
    // than the 2 the index was built with.
    EXPECT_EQ(index.nearest({15, 5}, 5), 0u) << "equal distances: the lower position";
}

// The reach is 2 * 0.25 + 0.5 = 1, well over the 0.25 gap, so the final loop counts as covered.
TEST(FinishPlan, OneShapeOneCoveredGroup) {
    // Cleanup amount 0.25: the rough loop runs 0.25 outside the final loop.
    const FinishPlan plan({rectRing(0, 0, 50, 30)}, {rectRing(-0.25, -0.25, 50.25, 30.25)}, 2 * 0.25 + 0.5);
    ASSERT_EQ(plan.groups.size(), 1u);
    EXPECT_EQ(plan.groups[0].finals, std::vector<std::size_t>{0});
    EXPECT_EQ(plan.groups[0].roughs, std::vector<std::size_t>{0});
    EXPECT_EQ(plan.groups[0].covered, std::vector<bool>{true});
    // Starts at the number of rough loops in the group.
    EXPECT_EQ(plan.groups[0].remaining, 1);
    EXPECT_TRUE(plan.orphans.empty());
    // One entry for each final loop, empty for an orphan.
    EXPECT_EQ(plan.groupOf, (std::vector<std::optional<std::size_t>>{0}));
}

TEST(FinishPlan, NeckSplitRoughLoopsShareOneFinal) {
    // An inside profile of a dumbbell: the rough offset splits into two loops.
    const Loop final{{0, 0}, {20, 0}, {20, 9}, {30, 9}, {30, 0}, {50, 0}, {50, 20}, {30, 20}, {30, 11}, {20, 11}, {20, 20}, {0, 20}};
    const FinishPlan plan({final}, {rectRing(0.5, 0.5, 19.5, 19.5), rectRing(30.5, 0.5, 49.5, 19.5)}, 1.5);
    ASSERT_EQ(plan.groups.size(), 1u);
    EXPECT_EQ(plan.groups[0].roughs, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(plan.groups[0].remaining, 2);
    // The middle of the neck, near x = 25, is more than 5 from either rough loop, against a reach
    // of 1.5.
    EXPECT_EQ(plan.groups[0].covered, std::vector<bool>{false}) << "the neck has no rough loop within reach";
}

TEST(FinishPlan, FarFinalLoopIsAnOrphan) {
    const FinishPlan plan({rectRing(0, 0, 10, 10), rectRing(100, 100, 102, 102)}, {rectRing(-0.5, -0.5, 10.5, 10.5)}, 1.5);
    ASSERT_EQ(plan.groups.size(), 1u);
    EXPECT_EQ(plan.orphans, std::vector<std::size_t>{1});
    EXPECT_EQ(plan.groupOf, (std::vector<std::optional<std::size_t>>{0, std::nullopt}));
}

// The rough loop's edge at x = 45 is 5 from the second final and 30 from the first. Both are
// beyond the reach of 1.5, so it joins the nearer one but does not cover it, and the first final
// is left an orphan.
TEST(FinishPlan, UnmatchedRoughJoinsTheNearestFinal) {
    const FinishPlan plan({rectRing(0, 0, 10, 10), rectRing(50, 0, 60, 10)}, {rectRing(40, 0, 45, 5)}, 1.5);
    ASSERT_EQ(plan.groups.size(), 1u);
    EXPECT_EQ(plan.groups[0].finals, std::vector<std::size_t>{1});
    EXPECT_EQ(plan.groups[0].covered, std::vector<bool>{false});
    EXPECT_EQ(plan.orphans, std::vector<std::size_t>{0});
}

TEST(FinishPlan, BeginHandsFinalTabCentresToTheNearestRough) {
    FinishPlan plan({rectRing(0, 0, 100, 50)}, {rectRing(-0.5, -0.5, 100.5, 50.5)}, 1.5);
    plan.begin(0, {-10, -10}, TabSettings{true, 4, 6.35, 3.175}, 6, false);
    const auto& g = plan.groups[0];
    EXPECT_TRUE(g.begun);
    ASSERT_EQ(g.started.size(), 1u);
    // The loop is turned to start at the corner nearest the position given to begin.
    EXPECT_EQ(g.started[0].loop.front(), Vec2(0, 0));
    // A perimeter of 300 with four tabs gives a spacing of 75, and the first centre lies half a
    // spacing from the start.
    ASSERT_EQ(g.started[0].tabs.size(), 4u);
    const auto handed = plan.centers(0, 0);
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(*handed, g.started[0].centers);
    EXPECT_EQ(g.started[0].centers[0], Vec2(37.5, 0)); // 300 / 8 along the bottom
}

TEST(FinishPlan, AddTabsRestartsFinalsClearOfTheirTabs) {
    FinishPlan plan({rectRing(0, 0, 40, 40)}, {rectRing(-0.5, -0.5, 40.5, 40.5)}, 1.5);
    plan.begin(0, {0, 0}, TabSettings{false, 4, 6.35, 3.175}, 6, false);
    // With tabs switched off there are no centres to hand to the rough loop.
    EXPECT_EQ(plan.centers(0, 0), std::nullopt);
    plan.addTabs({{1, -0.5}}, 0, 5, false);
    const auto& sf = plan.groups[0].started[0];
    // The centre is kept as given, on the rough loop, not moved onto the final loop.
    EXPECT_EQ(sf.centers, std::vector<Vec2>{Vec2(1, -0.5)});
    // The tab centre at x = 1 plus the 5 passed to addTabs gives x = 6.
    EXPECT_EQ(sf.loop.front(), Vec2(6, 0)) << "the start moves past the tab";
    ASSERT_EQ(sf.tabs.size(), 2u);
}

TEST(FinishPlan, FinalOrderTakesNearestFirstPointsEarlierOnTies) {
    FinishPlan plan({rectRing(0, 0, 10, 10), rectRing(20, 0, 30, 10)}, {rectRing(0.5, 0.5, 9.5, 9.5), rectRing(20.5, 0.5, 29.5, 9.5)}, 1.5);
    ASSERT_EQ(plan.groups.size(), 2u);
    plan.groups[0].finals = {0, 1}; // both finals in one group for the order
    // Has to come after the change to finals, so that both loops are started in group 0.
    plan.begin(0, {0, 0}, TabSettings{}, 6, false);
    ASSERT_EQ(plan.groups[0].started.size(), 2u);
    EXPECT_EQ(plan.finalOrder(0, {25, 0}), (std::vector<std::size_t>{1, 0}));
    // Distance is taken to each loop's first point, (0, 0) and (20, 0), both 10 away. That (10, 0)
    // is a corner of the first loop does not count.
    EXPECT_EQ(plan.finalOrder(0, {10, 0}), (std::vector<std::size_t>{0, 1})) << "equally near: the earlier";
}
