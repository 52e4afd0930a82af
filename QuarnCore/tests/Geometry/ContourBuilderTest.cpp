#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Geometry/ContourBuilder.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Geometry/SimplifyPolyline.h"

using namespace quarn;

namespace {

using Loops = DistanceField::Loops;

std::vector<Vec2> squareRing(double x0, double y0, double side) {
    return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

// Largest distance from any ring point to the boundary of the axis-aligned square.
double offSquare(const std::vector<Vec2>& ring, double lo, double hi) {
    double worst = 0;
    for (const Vec2 p : ring) worst = std::max(worst, std::sqrt(std::min({
                                          distanceSquared(p, {lo, lo}, {hi, lo}), distanceSquared(p, {hi, lo}, {hi, hi}),
                                          distanceSquared(p, {hi, hi}, {lo, hi}), distanceSquared(p, {lo, hi}, {lo, lo})})));
    return worst;
}

TEST(DistanceFieldContours, SquareShrinksAndGrows) {
    const DistanceField f(Loops{squareRing(0, 0, 10)}, 1, 0.5);
    const auto inner = f.contours(2);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_GT(points::signedArea(inner[0]), 0) << "counter-clockwise around the inside";
    // Marching squares cuts the sharp corners by up to half a cell.
    EXPECT_NEAR(points::signedArea(inner[0]), 36, 1.0);
    EXPECT_LT(offSquare(inner[0], 2, 8), 0.15);
    EXPECT_LE(inner[0].size(), 8u) << "straight sides simplify to few points";

    const auto outer = f.contours(-1);
    ASSERT_EQ(outer.size(), 1u);
    // 12 x 12 with quarter circles of radius 1 at the corners.
    EXPECT_NEAR(points::signedArea(outer[0]), 144 - (4 - M_PI), 1.0);
    for (const Vec2 p : outer[0]) EXPECT_NEAR(f.exactDistance(p), 1, 0.15);
}

TEST(DistanceFieldContours, HoleRingRunsClockwise) {
    const DistanceField f(Loops{squareRing(0, 0, 20), squareRing(5, 5, 10)}, 1, 0.25);
    auto rings = f.contours(1);
    ASSERT_EQ(rings.size(), 2u);
    std::sort(rings.begin(), rings.end(),
              [](const auto& a, const auto& b) { return points::signedArea(a) > points::signedArea(b); });
    EXPECT_NEAR(points::signedArea(rings[0]), 18 * 18, 1.5);
    EXPECT_NEAR(points::signedArea(rings[1]), -(144 - (4 - M_PI)), 1.0);
    for (const auto& ring : rings)
        for (const Vec2 p : ring) EXPECT_NEAR(f.exactDistance(p), 1, 0.1);
}

TEST(DistanceFieldContours, LevelsOutsideTheRangeGiveNothing) {
    const DistanceField f(Loops{squareRing(0, 0, 10)}, 1, 0.5);
    EXPECT_TRUE(f.contours(f.maxValue() + 0.01).empty());
    // A node exactly at the level counts as outside, so the peak itself has no ring.
    EXPECT_TRUE(f.contours(f.maxValue()).empty());
    EXPECT_TRUE(f.contours(NAN).empty());
    EXPECT_TRUE(f.contours(-INFINITY).empty());
    EXPECT_TRUE(DistanceField(Loops{}, 0, 0.5).contours(0).empty());
}

TEST(DistanceFieldContours, NearbyIslandsMergeBeyondHalfTheirGap) {
    // Two squares 1 mm apart: outward rings meet once they reach half the gap.
    const DistanceField f(Loops{squareRing(0, 0, 5), squareRing(6, 0, 5)}, 2, 0.1);
    EXPECT_EQ(f.contours(-0.4).size(), 2u);
    const auto merged = f.contours(-0.6);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_GT(points::signedArea(merged[0]), 0);
}

TEST(DistanceFieldContours, SaddleCentreDecidesWhetherDiagonalInsidesJoin) {
    // Two rectangles touching at one corner, sized so that the corner is the
    // centre of a cell: its diagonal nodes are 0.25 mm inside, the other two
    // 0.25 mm outside, so the cell is a saddle whose centre sum is -4 * level.
    const Loops loops{{{-2.3859, -2.40705}, {0, -2.40705}, {0, 0}, {-2.3859, 0}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}};
    const DistanceField f(loops, 1, 0.5);
    ASSERT_EQ(f.cellSize(), 0.5);
    const Vec2 lowerLeft = f.origin() + Vec2(8, 8) * 0.5;
    ASSERT_NEAR(lowerLeft.x, -0.25, 1e-9);
    ASSERT_NEAR(lowerLeft.y, -0.25, 1e-9);
    EXPECT_NEAR(f.value(8, 8), 0.25, 1e-6);
    EXPECT_NEAR(f.value(9, 8), -0.25, 1e-6);

    EXPECT_EQ(f.contours(-0.05).size(), 1u) << "centre above the level joins the inside corners";
    const auto apart = f.contours(0.05);
    ASSERT_EQ(apart.size(), 2u) << "centre below the level separates them";
    for (const auto& ring : apart) EXPECT_GT(points::signedArea(ring), 0);
}

TEST(DistanceFieldContours, ToleranceControlsSimplification) {
    const DistanceField f(Loops{squareRing(0, 0, 10)}, 1, 0.25);
    const auto raw = f.contours(2, 0.0);
    const auto simple = f.contours(2);
    ASSERT_EQ(raw.size(), 1u);
    ASSERT_EQ(simple.size(), 1u);
    EXPECT_GT(raw[0].size(), 40u) << "an explicit 0 keeps every crossing";
    EXPECT_LT(simple[0].size(), raw[0].size());
    EXPECT_NEAR(points::signedArea(raw[0]), points::signedArea(simple[0]), 0.5);
}

TEST(DistanceFieldContours, TranslationMovesTheRings) {
    const DistanceField a(Loops{squareRing(0, 0, 10), squareRing(3, 3, 2)}, 1, 0.5);
    const DistanceField b(Loops{squareRing(100, -50, 10), squareRing(103, -47, 2)}, 1, 0.5);
    const auto ra = a.contours(0.8), rb = b.contours(0.8);
    ASSERT_EQ(ra.size(), rb.size());
    for (std::size_t k = 0; k < ra.size(); ++k)
        EXPECT_NEAR(points::signedArea(ra[k]), points::signedArea(rb[k]), 0.05);
}

TEST(ContourCache, SharesLevelsToAMillionth) {
    const auto field = std::make_shared<const DistanceField>(Loops{squareRing(0, 0, 10)}, 1, 0.5);
    DistanceField::ContourCache cache(field);
    const auto first = cache.contours(1.0000001);
    EXPECT_EQ(cache.contours(1.0000004), first);
    EXPECT_EQ(cache.count(), 1u);
    cache.contours(1.000001);
    cache.contours(1.000002);
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.contours(2), field->contours(2));
    // Levels that cannot be keyed are answered but not stored.
    EXPECT_TRUE(cache.contours(NAN).empty());
    EXPECT_TRUE(cache.contours(1e300).empty());
    EXPECT_EQ(cache.count(), 4u);
    EXPECT_THROW(DistanceField::ContourCache(nullptr), std::invalid_argument);
}

TEST(ContourBuilder, AssemblesClosedRingsInKeyOrder) {
    ContourBuilder b;
    // Ring 7 -> 3 -> 9 -> 7 (a triangle) and ring 2 -> 5 -> 8 -> 6 -> 2 (a square).
    b.links = {{7, 3}, {3, 9}, {9, 7}, {2, 5}, {5, 8}, {8, 6}, {6, 2}};
    b.points = {{7, {0, 0}}, {3, {4, 0}}, {9, {0, 4}}, {2, {10, 10}}, {5, {10, 12}}, {8, {12, 12}}, {6, {12, 10}}};
    const auto rings = b.loops(0, 0.1);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0], (std::vector<Vec2>{{10, 10}, {10, 12}, {12, 12}, {12, 10}})) << "smallest key first, from it";
    EXPECT_EQ(rings[1], (std::vector<Vec2>{{4, 0}, {0, 4}, {0, 0}}));
}

TEST(ContourBuilder, DropsOpenChainsSliversAndShortRings) {
    ContourBuilder b;
    b.links = {{1, 2}, {2, 3},               // open: 3 has no link
               {10, 11}, {11, 12}, {12, 10},  // sliver of area 0.005
               {20, 21}, {21, 20},            // two points
               {30, 31}, {31, 32}, {32, 30}, {40, 31}};  // 40 runs into a traced ring
    b.points = {{1, {0, 0}},  {2, {1, 0}},      {3, {1, 1}},  {10, {0, 0}},  {11, {0.1, 0}}, {12, {0, 0.1}},
                {20, {0, 0}}, {21, {5, 5}},     {30, {0, 0}}, {31, {2, 0}},  {32, {0, 2}},   {40, {9, 9}}};
    const auto rings = b.loops(0, 0.01);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0], (std::vector<Vec2>{{0, 0}, {2, 0}, {0, 2}}));
}

TEST(SimplifyPolyline, OpenAndClosedChains) {
    EXPECT_EQ(simplifyPolyline(std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}}, 0.1, false), (std::vector<Vec2>{{0, 0}, {2, 0}}));
    EXPECT_EQ(simplifyPolyline(std::vector<Vec2>{{0, 0}, {1, 1}}, 0.1, true), (std::vector<Vec2>{{0, 0}, {1, 1}}));
    EXPECT_EQ(simplifyPolyline(std::vector<Vec2>{{0, 0}, {1, 0.05}, {2, 0}, {3, 1}}, 0.1, false),
              (std::vector<Vec2>{{0, 0}, {2, 0}, {3, 1}}));

    // A densely sampled square from a corner keeps its corners in input order;
    // starting in the middle of a side keeps that start too.
    std::vector<Vec2> ring;
    const std::vector<Vec2> corners{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 8; ++k) ring.push_back(corners[c].lerp(corners[(c + 1) % 4], k / 8.0));
    EXPECT_EQ(simplifyPolyline(ring, 0.01, true), corners);
    std::rotate(ring.begin(), ring.begin() + 4, ring.end());
    EXPECT_EQ(simplifyPolyline(ring, 0.01, true),
              (std::vector<Vec2>{{2, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}));

    EXPECT_EQ(simplifyPolyline(std::vector<Vec2>{{1, 1}, {1, 1}, {1, 1}}, 0.1, true), (std::vector<Vec2>{{1, 1}}));
}

TEST(SimplifyPolyline, ZigzagKeepsEveryTurnAboveTolerance) {
    std::vector<Vec2> zigzag;
    for (int k = 0; k < 3'000; ++k) zigzag.push_back({static_cast<double>(k), (k % 2) * 1.0});
    EXPECT_EQ(rdp(zigzag, 0.01).size(), zigzag.size());
    EXPECT_EQ(rdp(zigzag, 4).size(), 2u);
}

} // namespace
