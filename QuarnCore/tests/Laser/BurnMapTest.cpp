#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "QuarnCore/Laser/BurnMap.h"
#include "QuarnCore/Project/ToolpathResult.h"

using namespace quarn;

namespace {

using Cell = std::pair<std::int64_t, std::int64_t>; // column, row

ToolpathResult burnRun(double beam, double power, std::vector<Move> moves, ToolType type = ToolType::laser) {
    ToolpathResult r;
    r.tool.type = type;
    r.tool.diameter = beam;
    r.tool.laserPower = power;
    r.moves = std::move(moves);
    return r;
}

Move rapidTo(double x, double y) { return {MoveKind::rapid, {x, y, 0}}; }
Move feedTo(double x, double y, std::optional<float> power = std::nullopt) {
    return {MoveKind::feed, {x, y, 0}, power};
}

// Every burned cell with its level.
std::map<Cell, int> burned(const BurnMap& map) {
    std::map<Cell, int> out;
    for (std::int64_t y = 0; y < map.height; ++y)
        for (std::int64_t x = 0; x < map.width; ++x)
            if (map.level(x, y) != 0) out[{x, y}] = map.level(x, y);
    return out;
}

TEST(BurnMap, NothingToMapWithoutALaserFeed) {
    EXPECT_FALSE(BurnMap::make({}, 100));
    const std::vector<Move> routed{rapidTo(0, 0), feedTo(10, 0), feedTo(10, 10)};
    EXPECT_FALSE(BurnMap::make({burnRun(3, 0, routed, ToolType::endMill)}, 100));
    EXPECT_FALSE(BurnMap::make({burnRun(0.1, 1, {rapidTo(0, 0), rapidTo(10, 0), {MoveKind::plunge, {10, 0, -1}}})},
                               100));
    EXPECT_FALSE(BurnMap::make({burnRun(0.1, 1, {})}, 100));
}

TEST(BurnMap, ThinBeamMarksOneCellPerSampleInsideTheMinimumMargin) {
    // An L of two feeds: the box (10, 10)–(12, 11) grows by 0.5 mm, so the
    // 3 × 2 mm map at 12 cells along X has 0.25 mm cells. A beam narrower than
    // two cells stamps single cells.
    std::map<Cell, int> expected;
    for (std::int64_t x = 2; x <= 10; ++x) expected[{x, 2}] = 128; // y = 10 is row 2
    for (std::int64_t y = 2; y <= 6; ++y) expected[{10, y}] = 128; // x = 12 is column 10
    for (double beam : {0.1, 0.4}) {
        const auto map =
            BurnMap::make({burnRun(beam, 0.5, {rapidTo(10, 10), feedTo(10, 10), feedTo(12, 10), feedTo(12, 11)})}, 12);
        ASSERT_TRUE(map);
        EXPECT_EQ(map->rect, Rect2(9.5, 9.5, 12.5, 11.5));
        EXPECT_EQ(map->width, 12);
        EXPECT_EQ(map->height, 8);
        ASSERT_EQ(map->cells.size(), 96u);
        EXPECT_EQ(burned(*map), expected) << beam;
    }
}

TEST(BurnMap, WideBeamStampsADiscAndWidensTheMargin) {
    // A 1 mm beam on 0.25 mm cells stamps every cell within 2 cells of the centre.
    const auto map = BurnMap::make({burnRun(1.0, 1, {rapidTo(5, 5), feedTo(5, 5)})}, 8);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->rect, Rect2(4, 4, 6, 6));
    ASSERT_EQ(map->width, 8);
    ASSERT_EQ(map->height, 8);
    std::map<Cell, int> expected;
    for (std::int64_t y = 0; y < 8; ++y)
        for (std::int64_t x = 0; x < 8; ++x)
            if ((x - 4) * (x - 4) + (y - 4) * (y - 4) <= 4) expected[{x, y}] = 255;
    EXPECT_EQ(expected.size(), 13u);
    EXPECT_EQ(burned(*map), expected);
}

TEST(BurnMap, LevelsComeFromTheMoveOrTheTool) {
    struct Case {
        double toolPower;
        std::optional<float> movePower;
        int level;
    };
    for (const Case& c : {Case{0.001, std::nullopt, 1}, Case{1.2, std::nullopt, 255}, Case{0.5, 0.001f, 1},
                          Case{0.1, 1.2f, 255}, Case{0.9, 0.3f, 77}, Case{0.3, std::nullopt, 77},
                          Case{0.5, std::nullopt, 128}, Case{0, 0.8f, 204}}) {
        const auto map = BurnMap::make({burnRun(0.1, c.toolPower, {rapidTo(0, 0), feedTo(1, 0, c.movePower)})}, 8);
        ASSERT_TRUE(map);
        const auto cells = burned(*map);
        ASSERT_FALSE(cells.empty());
        for (const auto& [cell, level] : cells) EXPECT_EQ(level, c.level) << c.toolPower;
    }
    // Feeds at no power burn nothing.
    const auto dark = BurnMap::make({burnRun(0.1, 0.7, {rapidTo(0, 0), feedTo(4, 0, 0.0f), feedTo(4, 4, -1.0f)})}, 16);
    ASSERT_TRUE(dark);
    EXPECT_TRUE(burned(*dark).empty());
}

TEST(BurnMap, CrossingsKeepTheStrongerPowerWhicheverComesFirst) {
    // Lines along y = 2 at 0.3 and x = 2 at 0.8 on 0.25 mm cells; they cross at cell (10, 10).
    const std::vector<Move> across{rapidTo(0, 2), feedTo(0, 2, 0.3f), feedTo(4, 2, 0.3f)};
    const std::vector<Move> up{rapidTo(2, 0), feedTo(2, 0, 0.8f), feedTo(2, 4, 0.8f)};
    for (bool weakFirst : {true, false}) {
        std::vector<ToolpathResult> runs{burnRun(0.1, 1, across), burnRun(0.1, 1, up)};
        if (!weakFirst) std::swap(runs[0], runs[1]);
        const auto map = BurnMap::make(runs, 20);
        ASSERT_TRUE(map);
        ASSERT_EQ(map->rect, Rect2(-0.5, -0.5, 4.5, 4.5));
        EXPECT_EQ(map->level(10, 10), 204);
        EXPECT_EQ(map->level(4, 10), 77);
        EXPECT_EQ(map->level(10, 4), 204);
        EXPECT_EQ(map->level(4, 4), 0);
    }
}

TEST(BurnMap, AFeedAfterARapidStartsAtTheRapidsTarget) {
    // Two strokes along y = 0 and y = 4; nothing may join (4, 0) to (0, 4).
    const auto map = BurnMap::make(
        {burnRun(0.1, 1, {rapidTo(0, 0), feedTo(0, 0), feedTo(4, 0), rapidTo(0, 4), feedTo(4, 4)})}, 20);
    ASSERT_TRUE(map);
    std::set<Cell> expected;
    for (std::int64_t x = 2; x <= 18; ++x) {
        expected.insert({x, 2});
        expected.insert({x, 18});
    }
    std::set<Cell> got;
    for (const auto& [cell, level] : burned(*map)) got.insert(cell);
    EXPECT_EQ(got, expected);
}

TEST(BurnMap, GridSizeFollowsMaxSideNotTheJob) {
    // A long thin burn: about maxSide columns and at least one row.
    const auto thin = BurnMap::make({burnRun(0.1, 1, {rapidTo(0, 0), feedTo(0, 0), feedTo(1000, 0)})}, 1600);
    ASSERT_TRUE(thin);
    EXPECT_NEAR(static_cast<double>(thin->width), 1600, 1);
    EXPECT_EQ(thin->height, 2); // 1 mm of margins on 0.6256 mm cells
    EXPECT_EQ(thin->level(0, 0), 255);
    EXPECT_EQ(thin->level(1599, 0), 255);
    for (std::int64_t x = 0; x < thin->width; ++x) EXPECT_EQ(thin->level(x, 1), 0) << x;
    // A small job stops at 0.05 mm cells.
    const auto small = BurnMap::make({burnRun(0.1, 1, {rapidTo(0, 0), feedTo(0, 0), feedTo(1, 1)})}, 1600);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 40);
    EXPECT_EQ(small->height, 40);
    // A zero or negative maxSide still gives one cell.
    const auto one = BurnMap::make({burnRun(0.1, 1, {rapidTo(0, 0), feedTo(0, 0), feedTo(100, 0)})}, 0);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->width, 1);
    EXPECT_EQ(one->height, 1);
    EXPECT_EQ(one->level(0, 0), 255);
}

TEST(BurnMap, FarOrBrokenRapidTargetsOnlyDrawTheirPartOverTheMap) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto map = BurnMap::make({burnRun(0.1, 1,
                                            {rapidTo(-1e15, 2), feedTo(4, 2), rapidTo(nan, 0), feedTo(4, 4),
                                             feedTo(nan, 1), rapidTo(0, 0), feedTo(0, 0)})},
                                   20);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->rect, Rect2(-0.5, -0.5, 4.5, 4.5));
    std::set<Cell> expected;
    for (std::int64_t x = 0; x <= 18; ++x) expected.insert({x, 10}); // the far stroke, clipped to the map
    expected.insert({2, 2});                                         // the last feed, where it stands
    std::set<Cell> got;
    for (const auto& [cell, level] : burned(*map)) got.insert(cell);
    EXPECT_EQ(got, expected);
}

} // namespace
