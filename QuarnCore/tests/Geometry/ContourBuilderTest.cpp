#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <thread>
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

// Marching squares over the whole grid in row-major order with ordered maps:
// each crossing edge keeps the point of the first square that meets it, a
// saddle joins its inside corners when the sum of its four values is above 0,
// and closed rings come by their smallest edge key, starting there. Unsimplified.
std::vector<std::vector<Vec2>> mapMarchingSquares(const DistanceField& f, double at) {
    const float level = static_cast<float>(at);
    const std::int64_t nx = f.nx(), ny = f.ny(), nodes = nx * ny;
    std::map<std::int64_t, std::int64_t> link;
    std::map<std::int64_t, Vec2> point;
    for (std::int64_t j = 0; j + 1 < ny; ++j)
        for (std::int64_t i = 0; i + 1 < nx; ++i) {
            const std::int64_t ci[4] = {i, i + 1, i + 1, i}, cj[4] = {j, j, j + 1, j + 1};
            const std::int64_t edgeKey[4] = {j * nx + i, nodes + j * nx + i + 1, (j + 1) * nx + i,
                                             nodes + j * nx + i};
            float v[4];
            bool in[4];
            for (int k = 0; k < 4; ++k) {
                v[k] = f.value(static_cast<int>(ci[k]), static_cast<int>(cj[k])) - level;
                in[k] = v[k] > 0;
            }
            std::vector<int> from, to;
            for (int k = 0; k < 4; ++k) {
                const int k1 = (k + 1) % 4;
                if (in[k] == in[k1]) continue;
                (in[k] ? from : to).push_back(k);
                const auto node = [&](int c) {
                    return f.origin() + Vec2(static_cast<double>(ci[c]) * f.cellSize(),
                                             static_cast<double>(cj[c]) * f.cellSize());
                };
                const Vec2 a = node(k), b = node(k1);
                const float t = v[k] / (v[k] - v[k1]);
                point.try_emplace(edgeKey[k], a + (b - a) * static_cast<double>(t));
            }
            if (from.size() == 1) {
                link[edgeKey[from[0]]] = edgeKey[to[0]];
            } else if (from.size() == 2) {
                const bool join = v[0] + v[1] + v[2] + v[3] > 0;
                for (const int k : from) link[edgeKey[k]] = edgeKey[join ? (k + 1) % 4 : (k + 3) % 4];
            }
        }
    std::vector<std::vector<Vec2>> rings;
    std::set<std::int64_t> done;
    for (const auto& [start, unused] : link) {
        if (done.count(start)) continue;
        std::vector<Vec2> ring;
        std::int64_t e = start;
        bool closed = false;
        while (link.count(e) && !done.count(e)) {
            done.insert(e);
            ring.push_back(point.at(e));
            e = link.at(e);
            if (e == start) {
                closed = true;
                break;
            }
        }
        double twiceArea = 0;
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const Vec2 p = ring[k], q = ring[(k + 1) % ring.size()];
            twiceArea += p.x * q.y - q.x * p.y;
        }
        if (closed && ring.size() > 2 && std::abs(twiceArea / 2) > 0.25 * f.cellSize() * f.cellSize())
            rings.push_back(std::move(ring));
    }
    return rings;
}

std::vector<Vec2> polygonAround(Vec2 c, double r, int n) {
    std::vector<Vec2> ring;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        ring.push_back(c + Vec2(std::cos(a), std::sin(a)) * r);
    }
    return ring;
}

TEST(DistanceFieldContours, SameRingsAsPlainMarchingSquares) {
    struct Case {
        const char* name;
        Loops loops;
        double margin;
        double cell;
        bool wholeLastBlocks = false;  // the grid's last row and column fall on a block border
    };
    Loops scattered{squareRing(0, 0, 47)};
    for (int k = 0; k < 7; ++k)
        scattered.push_back(polygonAround({6.0 + 5.3 * k, 8.0 + 4.4 * (k % 3) * 2}, 2.1, 40));
    const std::vector<Case> cases{
        // Levels near the corner make saddles either way.
        {"rectangles touching at a corner",
         {{{-2.3859, -2.40705}, {0, -2.40705}, {0, 0}, {-2.3859, 0}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
         1,
         0.5},
        // A thin margin: the lowest levels reach the grid's border and give open chains.
        {"thin margin", {squareRing(0, 0, 10), polygonAround({5, 5}, 2, 7)}, 0.6, 0.2},
        {"33 x 33 nodes", {squareRing(0, 0, 10), polygonAround({4, 6}, 2.5, 9)}, 2, 0.5, true},
        // A frame around an island in its hole: nested rings on each side.
        {"nested", {squareRing(0, 0, 30), squareRing(5, 5, 20), squareRing(10, 10, 10)}, 1.5, 0.23},
        // Many 16-cell blocks, partial last blocks, rings crossing block borders.
        {"scattered islands", scattered, 2, 0.17},
    };
    const DistanceField* first = nullptr;
    std::vector<std::unique_ptr<DistanceField>> fields;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fields.push_back(std::make_unique<DistanceField>(c.loops, c.margin, c.cell));
        const DistanceField& f = *fields.back();
        if (!first) first = &f;
        if (c.wholeLastBlocks) {
            ASSERT_EQ((f.nx() - 1) % DistanceField::blockCells, 0);
            ASSERT_EQ((f.ny() - 1) % DistanceField::blockCells, 0);
        }
        const float lowest = *std::min_element(f.values().begin(), f.values().end());
        std::vector<double> levels;
        for (int k = 0; k <= 24; ++k) levels.push_back(lowest + (f.maxValue() - lowest) * k / 24.0);
        // A node exactly at the level counts as outside, here on block borders and corners.
        for (const auto& [i, j] :
             {std::pair{16, 16}, std::pair{16, 5}, std::pair{7, 32}, std::pair{f.nx() / 2, f.ny() / 2}})
            if (i < f.nx() && j < f.ny()) levels.push_back(f.value(i, j));
        std::size_t rings = 0;
        for (const double level : levels) {
            SCOPED_TRACE(level);
            const auto expected = mapMarchingSquares(f, level);
            EXPECT_EQ(f.contours(level, 0.0), expected);
            rings += expected.size();
        }
        EXPECT_GE(rings, levels.size() / 2) << "the levels should cut rings";
    }
    // Buffers kept from a larger field must not leak into a smaller one.
    EXPECT_EQ(first->contours(0.05, 0.0), mapMarchingSquares(*first, 0.05));
}

TEST(DistanceFieldContours, ThreadsExtractingAtOnceGetTheSameRings) {
    Loops loops{squareRing(0, 0, 60)};
    for (int k = 0; k < 12; ++k)
        loops.push_back(polygonAround({8.0 + 4.5 * k, 10.0 + 3.0 * (k % 5) * 3}, 2.5, 36));
    const DistanceField f(loops, 2, 0.2);
    std::vector<double> levels;
    for (int k = 0; k < 8; ++k) levels.push_back(-1.5 + 0.6 * k);
    std::vector<std::vector<DistanceField::Ring>> expected;
    for (const double level : levels) expected.push_back(f.contours(level));
    ASSERT_FALSE(expected.front().empty());

    using Rings = std::vector<DistanceField::Ring>;
    std::vector<std::vector<Rings>> got(4, std::vector<Rings>(levels.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&f, &levels, &got, t] {
            // Each thread walks the levels in its own order, so they overlap differently.
            for (std::size_t k = 0; k < levels.size(); ++k) {
                const std::size_t at = (k + 3 * t) % levels.size();
                got[t][at] = f.contours(levels[at]);
            }
        });
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < got.size(); ++t) EXPECT_EQ(got[t], expected) << "thread " << t;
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
