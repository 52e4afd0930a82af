/*
 * Checks the editing of path nodes and segments: closing and opening, breaking, deleting,
 * inserting, subdividing and rounding. The operations take a path and return their result, so the
 * tests build small paths with known answers and look at nodes, segment counts and ids. The last
 * test instead runs random lines, arcs and cubics through inserting and subdividing, and measures
 * with distanceToCurve() how far each resulting node lies from the curve as it was before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "QuarnVectorToolsPlugin/NodeOps.h"

namespace quarn {
namespace {

// A new random id on each call, so a part that has the input's id must have taken it from there.
VectorPath polyPath(std::vector<Vec2> pts, bool closed) { return VectorPath(Uuid::random(), std::move(pts), closed); }
const std::vector<Vec2> squarePts = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

PathCurve outlineOf(const VectorPath& p) { return p.outline(); }

// The distance from p to the curve, found finely: a dense sampling of every
// segment, then a golden-section search around the best sample.
double distanceToCurve(const PathCurve& c, Vec2 p) {
    double best = INFINITY;
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
        // A segment stores its end but not its start, which is the end of the one before.
        const Vec2 from = i == 0 ? c.start : c.segments[i - 1].to;
        const PathSegment& s = c.segments[i];
        constexpr int samples = 1024;
        int at = 0;
        double near = INFINITY;
        for (int k = 0; k <= samples; ++k)
            if (const double d = s.point(from, double(k) / samples).distance(p); d < near) near = d, at = k;
        // The nearest point is looked for up to one sample to either side of the best, kept within
        // 0 and 1: for at = 0 that is 0 to 1/1024.
        double lo = std::max(0.0, (at - 1.0) / samples), hi = std::min(1.0, (at + 1.0) / samples);
        // Each round keeps 0.618 of the interval, so 2/1024 shrinks to 1e-15 in about 59 rounds;
        // the cap of 200 ends the loop if rounding stops the progress.
        const double g = (std::sqrt(5.0) - 1) / 2;
        for (int k = 0; k < 200 && hi - lo > 1e-15; ++k) {
            const double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
            if (s.point(from, m1).distance(p) < s.point(from, m2).distance(p)) hi = m2;
            else lo = m1;
        }
        // The best sample stays in the running in case the search settled on a worse spot. A curve
        // without segments never gets here and gives INFINITY.
        best = std::min({best, near, s.point(from, (lo + hi) / 2).distance(p)});
    }
    return best;
}

TEST(NodeOps, TogglingClosed) {
    EXPECT_EQ(NodeOps::togglingClosed(polyPath({{0, 0}, {5, 0}}, false)), std::nullopt);
    // Two nodes are enough when the segment between them is an arc: a second segment leads back
    // and the two enclose an area. The straight pair above encloses none and gives nullopt.
    const VectorPath arc(Uuid::random(), PathCurve({0, 0}, {PathSegment::arc({10, 0}, 0.5)}), false);
    const auto closedArc = NodeOps::togglingClosed(arc);
    ASSERT_TRUE(closedArc);
    EXPECT_TRUE(closedArc->closed());
    ASSERT_TRUE(closedArc->curve());
    EXPECT_EQ(closedArc->curve()->segments.size(), 2u);
    const auto opened = NodeOps::togglingClosed(polyPath(squarePts, true));
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->closed());
    EXPECT_EQ(opened->points(), squarePts); // three segments, ending at node 3
}

TEST(NodeOps, BreakingAndDeletingSegments) {
    struct Row {
        const char* name;
        std::function<std::vector<VectorPath>(const VectorPath&)> op;
        VectorPath path;
        std::vector<std::vector<Vec2>> parts;
        // Goes with parts by index: the first part keeps the path's id and a second one gets a new
        // id.
        std::vector<bool> keepsID;
    };
    // Four segments, so five nodes with indices 0 to 4.
    const std::vector<Vec2> four = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 0}};
    const std::vector<Row> rows = {
        {"closed square at node 2", [](const VectorPath& p) { return NodeOps::breaking(2, p); }, polyPath(squarePts, true),
         {{{10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}}}, {true}},
        {"open polyline of four at node 2", [](const VectorPath& p) { return NodeOps::breaking(2, p); }, polyPath(four, false),
         {{{0, 0}, {1, 0}, {2, 0}}, {{2, 0}, {3, 1}, {4, 0}}}, {true, false}},
        {"open at node 0", [](const VectorPath& p) { return NodeOps::breaking(0, p); }, polyPath(four, false), {four}, {true}},
        {"open at its last node", [](const VectorPath& p) { return NodeOps::breaking(4, p); }, polyPath(four, false), {four},
         {true}},
        {"segment 0 of an open polyline of three", [](const VectorPath& p) { return NodeOps::deletingSegment(0, p); },
         polyPath({{0, 0}, {1, 0}, {2, 1}, {3, 0}}, false), {{{1, 0}, {2, 1}, {3, 0}}}, {true}},
        {"segment 1 of a closed triangle", [](const VectorPath& p) { return NodeOps::deletingSegment(1, p); },
         polyPath({{0, 0}, {4, 0}, {0, 3}}, true), {{{0, 3}, {0, 0}, {4, 0}}}, {true}},
        {"the middle of an open polyline", [](const VectorPath& p) { return NodeOps::deletingSegment(1, p); },
         polyPath({{0, 0}, {1, 0}, {2, 1}, {3, 0}}, false), {{{0, 0}, {1, 0}}, {{2, 1}, {3, 0}}}, {true, false}},
        {"the only segment of an open path", [](const VectorPath& p) { return NodeOps::deletingSegment(0, p); },
         polyPath({{0, 0}, {1, 0}}, false), {}, {}},
        {"out of range", [](const VectorPath& p) { return NodeOps::deletingSegment(7, p); }, polyPath(squarePts, true),
         {squarePts}, {true}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto out = r.op(r.path);
        // Stops before r.parts[i] could be read out of range; it also ends the test, so later rows
        // don't run.
        ASSERT_EQ(out.size(), r.parts.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].points(), r.parts[i]);
            EXPECT_EQ(out[i].id == r.path.id, bool(r.keepsID[i]));
        }
    }
}

TEST(NodeOps, SegmentBetweenNodes) {
    EXPECT_EQ(NodeOps::segment(0, 3, polyPath(squarePts, true)), 3);
    EXPECT_EQ(NodeOps::segment(2, 1, polyPath(squarePts, true)), 1);
    // Both segments of a closed pair join nodes 0 and 1; the lower index is returned.
    EXPECT_EQ(NodeOps::segment(0, 1, polyPath({{0, 0}, {5, 0}}, true)), 0);
    EXPECT_EQ(NodeOps::segment(0, 2, polyPath({{0, 0}, {1, 0}, {2, 2}}, false)), std::nullopt);
}

TEST(NodeOps, InsertingSubdividingAndRounding) {
    // A point that projects on a segment's end lands at 0.999999.
    const NodeOps::Insertion ins = NodeOps::inserting({20, 0}, 0, polyPath(squarePts, true));
    EXPECT_EQ(ins.index, 1);
    EXPECT_NEAR(ins.path.points()[1].x, 9.99999, 1e-9);
    EXPECT_EQ(NodeOps::inserting({1, 1}, 9, polyPath(squarePts, true)).index, 9);

    const VectorPath halves = NodeOps::subdividing({0, 2}, polyPath(squarePts, true));
    ASSERT_EQ(halves.points().size(), 6u);
    // The node added on segment 0 shifts the later ones by one, so the middle of segment 2 sits at
    // index 4 and not 3.
    EXPECT_EQ(halves.points()[4], Vec2(5, 10));
    EXPECT_EQ(halves.points()[1], Vec2(5, 0));

    const VectorPath rect = polyPath({{0, 0}, {10, 0}, {10, 4}, {0, 4}}, true);
    // Node 2 is the corner (10, 4). With 0.5 the arc starts and ends 2 away from it, half the
    // length of the shorter side, at (10, 2) and (8, 4).
    const VectorPath rounded = NodeOps::rounding({2}, rect, 0.5);
    ASSERT_TRUE(rounded.curve());
    int arcs = 0;
    for (const PathSegment& s : rounded.curve()->segments)
        if (s.isArc()) {
            ++arcs;
            // A bulge is the tangent of a quarter of the arc's sweep: tan(90° / 4) = 0.4142.
            EXPECT_NEAR(s.bulge, std::tan(std::numbers::pi / 8), 1e-12); // a quarter turn
        }
    EXPECT_EQ(arcs, 1);
    const auto knots = rounded.curve()->knots(true);
    EXPECT_TRUE(std::find(knots.begin(), knots.end(), Vec2(10, 2)) != knots.end());
    EXPECT_TRUE(std::find(knots.begin(), knots.end(), Vec2(8, 4)) != knots.end());
    // Too few nodes left to delete.
    EXPECT_EQ(NodeOps::deleting({0, 1}, polyPath({{0, 0}, {1, 0}, {1, 1}}, true)), std::nullopt);
}

// New nodes lie on the old curve, for lines, arcs and cubics alike.
TEST(NodeOps, InsertingAndSubdividingNeverMoveTheOutline) {
    std::mt19937_64 rng(104);
    std::uniform_real_distribution<double> unit(-20, 20);
    for (int trial = 0; trial < 50; ++trial) {
        PathCurve c;
        c.start = {unit(rng), unit(rng)};
        for (int s = 0; s < 5; ++s) {
            const Vec2 to(unit(rng), unit(rng));
            switch (rng() % 3) {
            case 0: c.segments.push_back(PathSegment::line(to)); break;
            case 1: c.segments.push_back(PathSegment::arc(to, 0.8 * (unit(rng) / 20))); break;
            default: c.segments.push_back(PathSegment::cubic({unit(rng), unit(rng)}, {unit(rng), unit(rng)}, to)); break;
            }
        }
        const VectorPath path(Uuid::random(), c, false);
        const PathCurve before = outlineOf(path);
        const VectorPath halves = NodeOps::subdividing({0, 1, 2, 3, 4}, path);
        for (Vec2 k : outlineOf(halves).knots(false)) EXPECT_LE(distanceToCurve(before, k), 1e-9) << trial;
        const NodeOps::Insertion ins = NodeOps::inserting({unit(rng), unit(rng)}, int(rng() % 5), path);
        for (Vec2 k : outlineOf(ins.path).knots(false)) EXPECT_LE(distanceToCurve(before, k), 1e-9) << trial;
    }
}

} // namespace
} // namespace quarn
