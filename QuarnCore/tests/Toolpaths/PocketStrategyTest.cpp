#include <gtest/gtest.h>

#include <cmath>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Toolpaths/PocketStrategy.h"

using namespace quarn;
using Segment = PocketStrategy::Segment;

namespace {

std::vector<Vec2> rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// The smallest distance from p to any edge of any ring.
double distanceToRings(Vec2 p, const std::vector<std::vector<Vec2>>& rings) {
    double best = INFINITY;
    for (const auto& r : rings)
        for (std::size_t i = 0; i < r.size(); ++i) best = std::min(best, std::sqrt(distanceSquared(p, r[i], r[(i + 1) % r.size()])));
    return best;
}

} // namespace

TEST(PocketRaster, RectangleRowsSpreadEvenlyAlongX) {
    const auto segs = PocketStrategy::rasterSegments({rect(0, 0, 100, 50)}, 0, 6);
    ASSERT_EQ(segs.size(), 9u); // ceil(50 / 6)
    const double gap = 50.0 / 9.0;
    for (std::size_t t = 0; t < segs.size(); ++t) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(segs[t][0].y, gap * (t + 0.5), 1e-9);
        EXPECT_NEAR(segs[t][1].y, segs[t][0].y, 1e-9);
        EXPECT_NEAR(segs[t][0].x, 0, 1e-9);
        EXPECT_NEAR(segs[t][1].x, 100, 1e-9);
    }
}

TEST(PocketRaster, AngleTurnsTheRows) {
    struct Case { double angle; bool alongY; };
    for (const Case c : {Case{0, false}, Case{90, true}, Case{180, false}}) {
        SCOPED_TRACE(c.angle);
        const auto segs = PocketStrategy::rasterSegments({rect(0, 0, 100, 50)}, c.angle, 6);
        ASSERT_FALSE(segs.empty());
        EXPECT_EQ(segs.size(), c.alongY ? 17u : 9u);
        for (const auto& s : segs) {
            const Vec2 d = s[1] - s[0];
            EXPECT_NEAR(std::abs(c.alongY ? d.x : d.y), 0, 1e-9);
            EXPECT_NEAR(d.length(), c.alongY ? 50 : 100, 1e-9);
        }
    }
}

TEST(PocketRaster, IslandSplitsRowsAndStaysUncut) {
    const std::vector<std::vector<Vec2>> wall{rect(0, 0, 100, 100), rect(40, 40, 60, 60)};
    const auto segs = PocketStrategy::rasterSegments(wall, 30, 3);
    ASSERT_FALSE(segs.empty());
    const auto& island = wall[1];
    for (const auto& s : segs) {
        // Every point of every line lies inside the wall and outside the island.
        for (int k = 0; k <= 20; ++k) {
            const Vec2 p = s[0].lerp(s[1], k / 20.0);
            if (distanceToRings(p, wall) < 1e-6) continue;
            EXPECT_TRUE(points::contains(wall[0], p));
            EXPECT_FALSE(points::contains(island, p)) << p.x << "," << p.y;
        }
    }
}

TEST(PocketRaster, DegenerateWallsGiveNoLines) {
    EXPECT_TRUE(PocketStrategy::rasterSegments({}, 0, 5).empty());
    EXPECT_TRUE(PocketStrategy::rasterSegments({{{0, 0}, {10, 0}, {20, 0}}}, 0, 5).empty());
    // A vertex touching the row from below adds no crossing; the pairs stay aligned.
    const std::vector<Vec2> diamond{{0, 0}, {10, -5}, {20, 0}, {10, 5}};
    const auto segs = PocketStrategy::rasterSegments({diamond}, 0, 10);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_NEAR(segs[0][0].x, 0, 1e-9);
    EXPECT_NEAR(segs[0][1].x, 20, 1e-9);
}

TEST(PocketZigzag, StartsNearTheToolAndAlternates) {
    const auto segs = PocketStrategy::rasterSegments({rect(0, 0, 100, 50)}, 0, 10);
    ASSERT_EQ(segs.size(), 5u);
    struct Case { Vec2 from; bool lastRowFirst; bool firstLeftToRight; };
    for (const Case c : {Case{{-5, -5}, false, true}, Case{{105, -5}, false, false}, Case{{-5, 60}, true, true},
                         Case{{105, 60}, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.from.x << "," << c.from.y);
        const auto z = PocketStrategy::zigzag(segs, c.from);
        ASSERT_EQ(z.size(), 5u);
        EXPECT_NEAR(z[0][0].y, c.lastRowFirst ? segs[4][0].y : segs[0][0].y, 1e-9);
        for (std::size_t i = 0; i < z.size(); ++i) {
            const bool leftToRight = (i % 2 == 0) == c.firstLeftToRight;
            EXPECT_EQ(z[i][1].x > z[i][0].x, leftToRight) << i;
            if (i > 0) {
                EXPECT_NEAR(std::abs(z[i][0].x - z[i - 1][1].x), 0, 1e-9) << "rows link at the same end";
            }
        }
    }
}

TEST(PocketZigzag, RowWithIslandReversesSegmentOrder) {
    const auto segs = PocketStrategy::rasterSegments({rect(0, 0, 100, 30), rect(40, 10, 60, 20)}, 0, 10);
    ASSERT_EQ(segs.size(), 4u); // the middle row is split by the island
    const auto z = PocketStrategy::zigzag(segs, {0, 0});
    ASSERT_EQ(z.size(), 4u);
    // Second row runs right to left: the right piece first, each piece swapped.
    EXPECT_NEAR(z[1][0].x, 100, 1e-9);
    EXPECT_NEAR(z[1][1].x, 60, 1e-9);
    EXPECT_NEAR(z[2][0].x, 40, 1e-9);
    EXPECT_NEAR(z[2][1].x, 0, 1e-9);
    EXPECT_TRUE(PocketStrategy::zigzag({}, {0, 0}).empty());
}
