#include <algorithm>
#include <cstdint>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"
#include "QuarnCore/Diagnostics/PolylineHash.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Geometry/PointBuckets.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Geometry/detail/AxisGraph.h"

using namespace quarn;

namespace quarn {
// Readable points in failure messages.
static void PrintTo(const Vec2& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
} // namespace quarn

namespace {

using Polylines = std::vector<std::vector<Vec2>>;
using Segment = std::pair<Vec2, Vec2>;

std::shared_ptr<GenerationContext> axisContextWith(int workers) {
    ComputeBudget b = ComputeBudget::macFor(8);
    b.parallelWorkers = workers;
    b.maxFieldCells = 9'000'000;
    return std::make_shared<GenerationContext>(b);
}

std::vector<Vec2> rectangle(double w, double h) { return {{0, 0}, {w, 0}, {w, h}, {0, h}}; }

std::vector<Vec2> circleOutline(Vec2 c, double r, int n) {
    std::vector<Vec2> pts;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * std::numbers::pi * k / n;
        pts.push_back(c + Vec2(std::cos(a), std::sin(a)) * r);
    }
    return pts;
}

double distanceToSegments(Vec2 p, const std::vector<Segment>& segs) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& [a, b] : segs) best = std::min(best, std::sqrt(distanceSquared(p, a, b)));
    return best;
}

double distanceToAxis(Vec2 p, const Polylines& axis) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& pl : axis) {
        if (pl.size() == 1) best = std::min(best, p.distance(pl[0]));
        for (std::size_t k = 1; k < pl.size(); ++k) best = std::min(best, std::sqrt(distanceSquared(p, pl[k - 1], pl[k])));
    }
    return best;
}

Polylines axisOf(const DistanceField::Loops& loops, double cell, double minAngle = 25, int workers = 4) {
    return GenerationContext::run(axisContextWith(workers), [&] {
        const DistanceField f(loops, 1, cell);
        return f.medialAxis(minAngle);
    });
}

// The axis of a w x h rectangle (w > h): a middle line and four diagonals
// into the corners.
void expectRectangleSkeleton(const Polylines& axis, double w, double h, double cell) {
    const double m = h / 2;
    const std::vector<Segment> skeleton{{{m, m}, {w - m, m}}, {{0, 0}, {m, m}},         {{0, h}, {m, m}},
                                        {{w, 0}, {w - m, m}}, {{w, h}, {w - m, m}}};
    ASSERT_FALSE(axis.empty());
    for (const auto& pl : axis)
        for (const Vec2& p : pl) EXPECT_LT(distanceToSegments(p, skeleton), 1.5 * cell) << p.x << ", " << p.y;
    // Every part of the skeleton deeper than a few cells is found.
    for (const auto& [a, b] : skeleton)
        for (double t = 0; t <= 1; t += 0.02) {
            const Vec2 p = a.lerp(b, t);
            if (std::min({p.x, p.y, w - p.x, h - p.y}) < 4 * cell) continue;
            EXPECT_LT(distanceToAxis(p, axis), 2 * cell) << p.x << ", " << p.y;
        }
}

TEST(MedialAxis, RectangleFollowsItsSkeleton) {
    expectRectangleSkeleton(axisOf({rectangle(20, 10)}, 0.1), 20, 10, 0.1);
}

// The search passes over the field in blocks of 16 nodes and walks the last
// block column and the top row node by node: with a margin of two cells, the
// far sides' blocks cut through the deep part of the corners' diagonals, at
// every phase of the grid's width and height against the blocks.
TEST(MedialAxis, RectanglesFollowTheirSkeletonsAtEveryBlockPhase) {
    const double cell = 0.1;
    for (int phase = 0; phase < 16; ++phase) {
        SCOPED_TRACE(phase);
        const double w = 20 + phase * cell, h = 10 + phase * cell;
        const Polylines axis = GenerationContext::run(axisContextWith(1), [&] {
            const DistanceField f({rectangle(w, h)}, 2 * cell, cell);
            return f.medialAxis(25);
        });
        expectRectangleSkeleton(axis, w, h, cell);
    }
}

// How many pieces the axis falls into, polylines joined where an end of one
// meets a point of another.
int connectedPieces(const Polylines& axis) {
    std::vector<int> parent(axis.size());
    for (std::size_t k = 0; k < axis.size(); ++k) parent[k] = static_cast<int>(k);
    const auto root = [&](int k) {
        while (parent[k] != k) k = parent[k] = parent[parent[k]];
        return k;
    };
    for (std::size_t a = 0; a < axis.size(); ++a)
        for (const Vec2 end : {axis[a].front(), axis[a].back()})
            for (std::size_t b = 0; b < axis.size(); ++b)
                for (const Vec2& q : axis[b])
                    if (a != b && end.distance(q) <= 1e-9) parent[root(static_cast<int>(a))] = root(static_cast<int>(b));
    int pieces = 0;
    for (std::size_t k = 0; k < axis.size(); ++k) pieces += root(static_cast<int>(k)) == static_cast<int>(k);
    return pieces;
}

// A 40 x 6 strip: its skeleton is one connected figure, whatever the phase of
// the grid against the outline. A gap at a three-way junction would leave a
// nub in a V-carving.
TEST(MedialAxis, JunctionsStayJoinedAtEveryGridPhase) {
    const double cell = 0.1;
    for (const double phase : {0.0, 0.013, 0.025, 0.037, 0.05, 0.062, 0.071, 0.088})
        for (const double phaseY : {0.0, 0.031, 0.05, 0.077}) {
            SCOPED_TRACE(testing::Message() << "phase " << phase << ", " << phaseY);
            std::vector<Vec2> strip = rectangle(40, 6);
            for (Vec2& p : strip) p = p + Vec2(phase, phaseY);
            const Polylines axis = axisOf({strip}, cell);
            ASSERT_FALSE(axis.empty());
            EXPECT_EQ(connectedPieces(axis), 1);
            for (const Vec2 junction : {Vec2(3, 3), Vec2(37, 3)})
                EXPECT_LT(distanceToAxis(junction + Vec2(phase, phaseY), axis), cell);
            EXPECT_EQ(axisOf({strip}, cell, 25, 1), axis) << "one worker";
        }
}

TEST(MedialAxis, SameAtEveryWorkerCount) {
    DistanceField::Loops loops{rectangle(30, 12), circleOutline({8, 6}, 2.5, 40)};
    std::vector<Vec2> star;
    for (int k = 0; k < 10; ++k) {
        const double a = 2 * std::numbers::pi * k / 10;
        star.push_back(Vec2(22, 6) + Vec2(std::cos(a), std::sin(a)) * (k % 2 ? 2.0 : 5.0));
    }
    loops.push_back(star);
    const Polylines one = axisOf(loops, 0.05, 25, 1);
    ASSERT_FALSE(one.empty());
    for (const int workers : {2, 3, 8}) EXPECT_EQ(axisOf(loops, 0.05, 25, workers), one) << workers << " workers";
}

// The sign's letters at about 600,000 nodes, every axis point kept: many
// junctions, gap fillers and closed loops. The hash was taken from the axis
// code before its graph was built without hash tables and in finer bands.
TEST(MedialAxis, SignAxisIsPinnedAtEveryWorkerCount) {
    const auto loops = BenchmarkFixtures::signLoops(1);
    for (const int workers : {1, 2, 8}) {
        const Polylines axis = GenerationContext::run(axisContextWith(workers), [&] {
            const DistanceField f(loops, 5, 0.6);
            return f.medialAxis(25, 0.0);
        });
        EXPECT_EQ(polylineHash(axis), 0xd23499c21b2a6b1fULL) << workers << " workers";
    }
}

// Stars, rings of random radii, many-sided circles and polygons snapped to
// a quarter millimetre, drawn from a seed: feet that tie to the last bit at
// shared corners, neighbours nearly as near as the nearest, and a third side
// just inside or outside a junction's window.
struct DrawnOutlines {
    DistanceField::Loops loops;
    double cell;
};

DrawnOutlines drawnOutlines(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const auto draw = [&] { return static_cast<double>(rng() >> 11) * 0x1p-53; };
    DrawnOutlines out;
    const int kind = static_cast<int>(seed % 5);
    const int loops = 1 + static_cast<int>(draw() * 3);
    for (int l = 0; l < loops; ++l) {
        const double cx = draw() * 30;  // drawn one after the other, whatever the compiler
        const double cy = draw() * 20;
        const Vec2 centre(cx, cy);
        const int n = kind == 0 ? 3 + static_cast<int>(draw() * 8) : 8 + static_cast<int>(draw() * (kind == 3 ? 300 : 50));
        const double r0 = 2 + draw() * 6;
        std::vector<Vec2> pts;
        for (int k = 0; k < n; ++k) {
            const double a = 2 * std::numbers::pi * k / n;
            double r = r0;
            if (kind <= 1) r = r0 * (0.3 + 0.7 * draw());
            if (kind == 2) r = r0 * (k % 2 ? 0.4 : 1.0);
            if (kind == 4) r = r0 * (1 + 0.3 * std::sin(5 * a));
            Vec2 p = centre + Vec2(std::cos(a), std::sin(a)) * r;
            if (kind == 0) p = Vec2(std::round(p.x * 4) / 4, std::round(p.y * 4) / 4);
            pts.push_back(p);
        }
        out.loops.push_back(pts);
    }
    out.cell = 0.03 + draw() * 0.1;
    return out;
}

// Every axis point kept, pinned by hashes taken from the axis code before its
// foot queries measured the segments of a tile's list: each of the first three
// outlines changes its axis when near-tied feet are taken in list order, when
// the window of feet measured is narrowed to 0.3 cell, or when a list is
// trusted beyond its radius; the last three when the depth that sets a
// query's reach is sampled a row or a column away from its crossing point.
TEST(MedialAxis, AxesOfDrawnOutlinesArePinned) {
    const struct {
        std::uint64_t seed;
        std::uint64_t hash;
    } cases[] = {
        {7, 0x7fdb65c466ebfa15ULL},
        {8, 0x98f49ef0d00b1f17ULL},
        {12, 0x35d4a6166405fc3eULL},
        {22, 0x52c242d5f78a538aULL},
        {87, 0xe6146137dfc07306ULL},
        {367, 0x742808bbae9b496bULL},
    };
    for (const auto& c : cases) {
        const DrawnOutlines drawn = drawnOutlines(c.seed);
        for (const int workers : {1, 3}) {
            const Polylines axis = GenerationContext::run(axisContextWith(workers), [&] {
                const DistanceField f(drawn.loops, 1, drawn.cell);
                return f.medialAxis(25, 0.0);
            });
            EXPECT_FALSE(axis.empty()) << "seed " << c.seed;
            EXPECT_EQ(polylineHash(axis), c.hash) << "seed " << c.seed << ", " << workers << " workers";
        }
    }
}

// Around a many-sided circle the nearest feet of neighbouring sides are seen
// only a few degrees apart, so the minimum angle leaves only points so close
// to the centre that sides far apart are within a quarter cell of the nearest.
TEST(MedialAxis, CircleShrinksToItsCentreUnderTheMinimumAngle) {
    const DistanceField::Loops loops{circleOutline({3, 4}, 5, 64)};
    const Polylines axis = axisOf(loops, 0.1);
    ASSERT_EQ(axis.size(), 1u);
    for (const Vec2& p : axis[0]) EXPECT_LT(p.distance({3, 4}), 0.3) << p.x << ", " << p.y;

    // Without the angle test the Voronoi spokes between the sides appear.
    const Polylines spokes = axisOf(loops, 0.1, 0);
    double longest = 0;
    for (const auto& pl : spokes) longest = std::max(longest, points::length(pl, false));
    EXPECT_GT(longest, 2.0);
}

TEST(MedialAxis, StrokeNarrowerThanACellHasNoAxis) {
    EXPECT_TRUE(axisOf({rectangle(10, 0.08)}, 0.1).empty());
    EXPECT_FALSE(axisOf({rectangle(10, 0.6)}, 0.1).empty());
}

TEST(MedialAxis, EmptyFieldAndCancellationGiveNothing) {
    EXPECT_TRUE(axisOf({}, 0.1).empty());

    const DistanceField f({rectangle(20, 10)}, 1, 0.1);
    auto ctx = axisContextWith(4);
    ctx->cancel();
    EXPECT_TRUE(GenerationContext::run(ctx, [&] { return f.medialAxis(25); }).empty());
}

TEST(MedialAxis, ToleranceZeroKeepsEveryAxisPoint) {
    const DistanceField f({rectangle(20, 10)}, 1, 0.1);
    const Polylines simplified = f.medialAxis(25);
    const Polylines raw = f.medialAxis(25, 0.0);
    std::size_t a = 0, b = 0;
    for (const auto& pl : simplified) a += pl.size();
    for (const auto& pl : raw) b += pl.size();
    // The straight parts collapse to their ends when simplified.
    EXPECT_GT(b, 5 * a);
}

TEST(MedialAxis, UnusableAngleFindsNoPairs) {
    const DistanceField f({rectangle(20, 10)}, 1, 0.1);
    EXPECT_TRUE(f.medialAxis(std::numeric_limits<double>::quiet_NaN()).empty());
    EXPECT_NO_THROW(f.medialAxis(25, std::numeric_limits<double>::quiet_NaN()));
}

struct ZigzagCase {
    const char* name;
    std::vector<Vec2> in;
    double h;
    std::vector<Vec2> out;
};

TEST(MedialAxis, WithoutZigzags) {
    const std::vector<ZigzagCase> cases{
        // The one spike turns back by about 173 degrees over short steps.
        {"spike", {{0, 0}, {1, 0}, {0.2, 0.1}, {1.2, 0.1}}, 1, {{0, 0}, {0.2, 0.1}, {1.2, 0.1}}},
        // The same spike with steps of 2h or more is real detail.
        {"long steps", {{0, 0}, {2, 0}, {0.2, 0.1}, {2.2, 0.1}}, 1, {{0, 0}, {2, 0}, {0.2, 0.1}, {2.2, 0.1}}},
        // A right angle is not a turn back.
        {"corner", {{0, 0}, {1, 0}, {1, 1}}, 1, {{0, 0}, {1, 0}, {1, 1}}},
        // Two spikes in one pass.
        {"saw",
         {{0, 0}, {0.5, 0}, {0.1, 0.05}, {0.6, 0.1}, {0.2, 0.15}, {3, 0.2}},
         1,
         {{0, 0}, {0.1, 0.05}, {0.2, 0.15}, {3, 0.2}}},
        // Removing a point makes its successor a spike against the same predecessor.
        {"cascade", {{0, 0}, {1, 0}, {0.5, 0.01}, {-0.5, 0.02}, {3, 0.03}}, 1, {{0, 0}, {-0.5, 0.02}, {3, 0.03}}},
        // A repeated point has a zero-length step and stays.
        {"repeat", {{0, 0}, {1, 0}, {1, 0}, {0, 0.1}}, 1, {{0, 0}, {1, 0}, {1, 0}, {0, 0.1}}},
        {"two points", {{0, 0}, {1, 0}}, 1, {{0, 0}, {1, 0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(DistanceField::withoutZigzags(c.in, c.h), c.out) << c.name;
}

// Graph stages on hand-made graphs, with a cell of 1 mm.

struct GraphBuilder {
    detail::AxisGraph g;
    std::int32_t at(Vec2 p) {
        for (std::size_t k = 0; k < g.nodes.size(); ++k)
            if (g.nodes[k] == p) return static_cast<std::int32_t>(k);
        return g.addNode(p);
    }
    void path(const std::vector<Vec2>& pts) {
        for (std::size_t k = 1; k < pts.size(); ++k) {
            const std::int32_t a = at(pts[k - 1]);
            g.link(a, at(pts[k]));
        }
    }
};

std::vector<Vec2> sampledLine(Vec2 a, Vec2 b, int steps) {
    std::vector<Vec2> pts;
    for (int k = 0; k <= steps; ++k) pts.push_back(a.lerp(b, static_cast<double>(k) / steps));
    return pts;
}

const detail::AxisDepth flatDepth = [](Vec2) { return 1.0; };

TEST(MedialAxisGraph, SpursShorterThanSixCellsArePruned) {
    for (const double spur : {5.9, 6.0}) {
        GraphBuilder b;
        b.path(sampledLine({0, 0}, {20, 0}, 20));
        std::vector<Vec2> up{{10, 0}, {10, 1}, {10, 2}, {10, 3}, {10, 4}, {10, 5}, {10, spur}};
        b.path(up);
        const Polylines out = detail::axisPolylines(b.g, 1, flatDepth);
        if (spur < 6) {
            // The junction is left with two chains, which come out as one line.
            ASSERT_EQ(out.size(), 1u) << spur;
            EXPECT_EQ(out[0], sampledLine({0, 0}, {20, 0}, 20));
        } else {
            ASSERT_EQ(out.size(), 3u) << spur;
            EXPECT_EQ(out[2], up);
        }
    }
}

TEST(MedialAxisGraph, ChainsBetweenJunctionsShorterThanThreeCellsArePruned) {
    for (const double bridge : {2.9, 3.0}) {
        GraphBuilder b;
        const Vec2 j1{0, 0}, j2{bridge, 0};
        b.path(sampledLine(j1, {-8, 8}, 8));
        b.path(sampledLine(j1, {-8, -8}, 8));
        b.path({j1, {bridge / 2, 0}, j2});
        b.path(sampledLine(j2, j2 + Vec2(8, 8), 8));
        b.path(sampledLine(j2, j2 + Vec2(8, -8), 8));
        const Polylines out = detail::axisPolylines(b.g, 1, flatDepth);
        if (bridge < 3) {
            // Each junction passes one leg into the other.
            ASSERT_EQ(out.size(), 2u) << bridge;
            for (const auto& pl : out) {
                EXPECT_EQ(pl.size(), 17u);
                EXPECT_EQ(std::count(pl.begin(), pl.end(), Vec2(bridge / 2, 0)), 0);
            }
        } else {
            EXPECT_EQ(out.size(), 5u) << bridge;
        }
    }
}

TEST(MedialAxisGraph, ShortIsolatedStrokeBecomesItsDeepestPoint) {
    const detail::AxisDepth peak = [](Vec2 p) { return 2 - std::abs(p.x - 0.9); };
    for (const double len : {1.5, 2.0}) {
        GraphBuilder b;
        b.path({{0, 0}, {0.9, 0}, {len, 0}});
        const Polylines out = detail::axisPolylines(b.g, 1, peak);
        ASSERT_EQ(out.size(), 1u);
        if (len < 2) {
            EXPECT_EQ(out[0], (std::vector<Vec2>{{0.9, 0}}));
        } else {
            EXPECT_EQ(out[0].size(), 3u);
        }
    }
}

// A cancelled generation must not wait for a large graph's walk: the stop is
// asked along the way, and once it says yes the walk ends with nothing.
TEST(MedialAxisGraph, AStopAskedAlongTheWayEndsTheWalkWithNothing) {
    GraphBuilder b;
    for (int k = 0; k < 200; ++k) b.path(sampledLine({0, 3.0 * k}, {60, 3.0 * k}, 60));
    const Polylines whole = detail::axisPolylines(b.g, 1, flatDepth);
    ASSERT_EQ(whole.size(), 200u);
    const Polylines kept = detail::withoutCovered(whole, 1, 1, flatDepth);
    for (const int yesAt : {1, 2, 3, 4, 1000}) {
        SCOPED_TRACE(yesAt);
        int asked = 0;
        const detail::AxisStop stop = [&] { return ++asked >= yesAt; };
        const Polylines out = detail::axisPolylines(b.g, 1, flatDepth, stop);
        EXPECT_EQ(out, asked >= yesAt ? Polylines{} : whole);
        EXPECT_GE(asked, std::min(yesAt, 3));  // asked more than once on 12,000 nodes
        asked = 0;
        const Polylines covered = detail::withoutCovered(whole, 1, 1, flatDepth, stop);
        EXPECT_EQ(covered, asked >= yesAt ? Polylines{} : kept);
    }
}

TEST(MedialAxisGraph, PrunedComponentKeepsItsDeepestNode) {
    GraphBuilder b;
    // A small loop (perimeter 1.5 cells) is pruned entirely.
    b.path({{0, 0}, {0.5, 0}, {0.25, 0.4}, {0, 0}});
    // A long line of its own is another component.
    b.path(sampledLine({10, 0}, {20, 0}, 10));
    const detail::AxisDepth depth = [](Vec2 p) { return p.y + (p.x == 0.5 ? 0.4 : 0); };
    const Polylines out = detail::axisPolylines(b.g, 1, depth);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].size(), 11u);
    // The equal depths of (0.5, 0) and (0.25, 0.4) go to the lower index.
    EXPECT_EQ(out[1], (std::vector<Vec2>{{0.5, 0}}));
}

// Components that lose every chain come out after the chains, in the order
// of their lowest nodes, though a closed loop's chain is found after every
// chain from an end or junction.
TEST(MedialAxisGraph, PrunedComponentsComeOutInTheOrderOfTheirLowestNodes) {
    GraphBuilder b;
    b.path({{0, 0}, {0.5, 0}, {0.25, 0.4}, {0, 0}});  // a loop too short to keep
    for (const Vec2 tip : {Vec2(5, 1), Vec2(6, -1), Vec2(4, -1)}) b.path({{5, 0}, tip});  // three short spurs
    b.path(sampledLine({10, 0}, {20, 0}, 10));
    const detail::AxisDepth depth = [](Vec2 p) { return p.y; };
    const Polylines out = detail::axisPolylines(b.g, 1, depth);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].size(), 11u);
    EXPECT_EQ(out[1], (std::vector<Vec2>{{0.25, 0.4}}));
    EXPECT_EQ(out[2], (std::vector<Vec2>{{5, 1}}));
}

TEST(MedialAxisGraph, JunctionOfManyChainsKeepsEachLongOne) {
    GraphBuilder b;
    for (int k = 0; k < 6; ++k) {
        const double a = k * std::numbers::pi / 3;
        b.path(sampledLine({0, 0}, Vec2(std::cos(a), std::sin(a)) * 8, 8));
    }
    // A repeated link changes nothing.
    b.g.link(0, 1);
    EXPECT_EQ(b.g.degree(0), 6u);
    const Polylines out = detail::axisPolylines(b.g, 1, flatDepth);
    ASSERT_EQ(out.size(), 6u);
    for (const auto& pl : out) {
        EXPECT_EQ(pl.front(), Vec2(0, 0));
        EXPECT_EQ(pl.size(), 9u);
    }
}

TEST(MedialAxisGraph, ClosedLoopEndsWhereItStarts) {
    GraphBuilder b;
    b.path({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}});
    const Polylines out = detail::axisPolylines(b.g, 1, flatDepth);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (std::vector<Vec2>{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}));
}

TEST(MedialAxisGraph, LoopThroughAJunctionIsWalkedOnce) {
    // A square loop of 1 mm steps from the junction at the origin back to it,
    // and a stem of 8 mm: the loop is one chain, which the junction, left
    // with two chains, joins to the stem, whichever end the walk meets first.
    std::vector<Vec2> loop;
    const Vec2 corners[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
    for (int k = 0; k < 4; ++k) {
        const auto side = sampledLine(corners[k], corners[k + 1], 4);
        loop.insert(loop.end(), side.begin() + (k == 0 ? 0 : 1), side.end());
    }
    const std::vector<Vec2> stem = sampledLine({0, 0}, {-8, 0}, 8);
    const std::vector<Vec2> loopBack(loop.rbegin(), loop.rend());
    std::vector<Vec2> loopThenStem = loopBack, stemThenLoop(stem.rbegin(), stem.rend());
    loopThenStem.insert(loopThenStem.end(), stem.begin() + 1, stem.end());
    stemThenLoop.insert(stemThenLoop.end(), loopBack.begin() + 1, loopBack.end());
    struct Case {
        const char* name;
        bool stemFirst;  // the stem's free end becomes the lowest node
        std::vector<Vec2> expected;
    };
    const Case cases[] = {{"junction lowest", false, loopThenStem}, {"free end lowest", true, stemThenLoop}};
    for (const Case& c : cases) {
        GraphBuilder b;
        if (c.stemFirst) b.path(std::vector<Vec2>(stem.rbegin(), stem.rend()));
        b.path(loop);
        if (!c.stemFirst) b.path(stem);
        const Polylines out = detail::axisPolylines(b.g, 1, flatDepth);
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0], c.expected) << c.name;
    }
}

TEST(MedialAxisGraph, ShortPiecesInsideLongCirclesAreDropped) {
    // A long axis along x with radius 5; short pieces near it with radius 4.8
    // lie within its circles grown by a cell, a deep one farther out does not.
    const detail::AxisDepth depth = [](Vec2 p) { return p.y == 0 ? 5.0 : (p.y > 2 ? 4.9 : 4.8); };
    Polylines in{sampledLine({0, 0}, {10, 0}, 10), {{3, 1}}, {{3, 1}, {3, 1.1}}, {{5, 3}}, {{6, 1}, {6, 3}}};
    const Polylines out = detail::withoutCovered(in, 1, 5, depth);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], in[0]);
    EXPECT_EQ(out[1], in[3]);
    EXPECT_EQ(out[2], in[4]);
    // With no long polyline nothing is covered.
    EXPECT_EQ(detail::withoutCovered({{{3, 1}}, {}}, 1, 5, depth), (Polylines{{{3, 1}}}));
}

TEST(PointBuckets, ListsEveryPointNearAQuery) {
    std::vector<Vec2> pts;
    for (int k = 0; k < 200; ++k) pts.push_back({std::fmod(k * 7.31, 23.0), std::fmod(k * 3.17, 11.0) - 4});
    const PointBuckets buckets(pts, 1.5);
    EXPECT_EQ(buckets.origin, points::bounds(pts).minPoint());
    EXPECT_EQ(buckets.starts.back(), 200);
    for (const Vec2 q : {Vec2(0, 0), Vec2(11, -4), Vec2(30, 30), Vec2(-2, 5)})
        for (const double r : {0.0, 0.7, 3.0, 40.0}) {
            std::vector<char> seen(pts.size(), 0);
            buckets.forEachNear(q, r, [&](std::int32_t k) { ++seen[k]; });
            for (std::size_t k = 0; k < pts.size(); ++k) {
                EXPECT_LE(seen[k], 1);
                if (pts[k].distance(q) <= r) {
                    EXPECT_EQ(seen[k], 1) << k << " near " << q.x << ", " << q.y;
                }
            }
        }
}

TEST(PointBuckets, GridStaysBoundedAndRefusesBadSizes) {
    const std::vector<Vec2> far{{0, 0}, {1e6, 1e6}};
    const PointBuckets coarse(far, 1e-6);
    EXPECT_LE(static_cast<std::int64_t>(coarse.bnx) * coarse.bny, PointBuckets::minBucketAllowance);
    int found = 0;
    coarse.forEachNear({1e6, 1e6}, 0, [&](std::int32_t) { ++found; });
    EXPECT_EQ(found, 1);
    EXPECT_THROW(PointBuckets(far, 0), std::invalid_argument);
    EXPECT_THROW(PointBuckets(far, std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
    EXPECT_THROW(PointBuckets(std::vector<Vec2>{{0, std::numeric_limits<double>::infinity()}}, 1), std::invalid_argument);
    const PointBuckets none(std::vector<Vec2>{}, 0.5);
    EXPECT_EQ(none.bnx, 3);
    EXPECT_TRUE(none.items.empty());
}

} // namespace
