/*
 * Exercises the editing side of PathCurve: small curves are built by hand, one operation is
 * applied, and the result is compared with values worked out on paper. A curve holds a start point
 * and a list of segments that store just their own end, so a segment's start is the end before it,
 * and segment methods take that start as an argument. Whether a curve is closed is not read from
 * the curve but passed to each call that depends on it, and it changes how knots are numbered.
 * Exact equality is used where the arithmetic is exact, and a tolerance where trigonometry is
 * involved.
 */
#include <cmath>
#include <numbers>
#include <optional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Geometry/PathCurve.h"

namespace quarn {
// Readable failure messages for curve comparisons.
static void PrintTo(const PathSegment& s, std::ostream* os) {
    *os << (s.isLine() ? "line" : s.isArc() ? "arc" : "cubic") << "(";
    // Handles come before the end point, in the argument order of PathSegment::cubic. The stream
    // prints six significant digits by default, so values that differ by less look alike in a
    // failure message.
    if (s.isCubic()) *os << s.c1.x << "," << s.c1.y << " " << s.c2.x << "," << s.c2.y << " ";
    *os << s.to.x << "," << s.to.y;
    // Two arcs to the same point can differ in bulge alone, so it has to show.
    if (s.isArc()) *os << " b" << s.bulge;
    *os << ")";
}
// GoogleTest finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the printed types.
static void PrintTo(const PathCurve& c, std::ostream* os) {
    *os << "start " << c.start.x << "," << c.start.y;
    for (const auto& s : c.segments) {
        *os << " ";
        PrintTo(s, os);
    }
}
} // namespace quarn

using namespace quarn;

namespace {

using std::numbers::pi;
// A bulge is the tangent of a quarter of the sweep. A quarter turn sweeps π/2, which gives
// tan(π/8) ≈ 0.4142; a half circle gives tan(π/4) = 1.
const double quarterBulge = std::tan(pi / 8);

// The tolerance applies to each axis, not to the distance. Each message adds the other axis, so
// one failing line shows both whole points.
void expectEditedPointNear(Vec2 a, Vec2 b, double tol = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tol) << "y: " << a.y << " vs " << b.y;
    EXPECT_NEAR(a.y, b.y, tol) << "x: " << a.x << " vs " << b.x;
}

// Counter-clockwise. Four points with the closed flag give four lines, the last one running back
// to (0,0).
PathCurve closedSquare() { return PathCurve::polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true); }

// Knots 0 (0,0), 1 (3,0), 2 (3,3), 3 (0,3) joined by a line, a cubic and a line.
PathCurve lineCubicLine() {
    // Each inner knot has a handle on one side and a line on the other, which the move and handle
    // tests below rely on.
    return PathCurve({0, 0}, {PathSegment::line({3, 0}), PathSegment::cubic({4, 1}, {4, 2}, {3, 3}),
                              PathSegment::line({0, 3})});
}

// ---- Knots ----

TEST(Knots, NumberingOpenAndClosed) {
    // The square stores five points: its start and four segment ends, the last of them equal to
    // the start.
    const PathCurve sq = closedSquare();
    EXPECT_EQ(sq.knots(true), (std::vector<Vec2>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    // Read as open, the repeated (0,0) counts as a knot of its own, number 4.
    EXPECT_EQ(sq.knots(false).size(), 5u);
    EXPECT_EQ(sq.knotCount(true), 4);
    EXPECT_EQ(sq.knotCount(false), 5);
    // Without segments the start is still a knot.
    EXPECT_EQ(PathCurve({1, 1}, {}).knots(true), std::vector<Vec2>{Vec2(1, 1)});
    EXPECT_EQ(sq.knot(0), Vec2(0, 0));
    EXPECT_EQ(sq.knot(2), Vec2(10, 10));
    // Segment i leaves knot i and arrives at knot i + 1.
    EXPECT_EQ(sq.segmentStart(2), Vec2(10, 10));

    // Closed, knot 0 wraps round to the last segment, 4 - 1 = 3. Open, nothing arrives there.
    EXPECT_EQ(sq.incoming(0, true), 3);
    EXPECT_EQ(sq.incoming(0, false), std::nullopt);
    EXPECT_EQ(sq.incoming(2, false), 1);
    // With no segments there is nothing to wrap to, even when closed.
    EXPECT_EQ(PathCurve({1, 1}, {}).incoming(0, true), std::nullopt);
    EXPECT_EQ(sq.outgoing(3, false), 3);
    // Knot 4 is the end of the open curve, so nothing leaves it. In the closed numbering the knots
    // are 0 to 3, and 4 is out of range.
    EXPECT_EQ(sq.outgoing(4, false), std::nullopt);
    EXPECT_EQ(sq.outgoing(4, true), std::nullopt);
}

TEST(Knots, MoveCarriesTheKnotsHandles) {
    PathCurve c = lineCubicLine();
    // The knot moves by (1,0), and so does the handle that leaves it: (4,1) becomes (5,1). The
    // other handle belongs to knot 2.
    c.moveKnot(1, {4, 0}, false);
    EXPECT_EQ(c.segments[0], PathSegment::line({4, 0}));
    EXPECT_EQ(c.segments[1], PathSegment::cubic({5, 1}, {4, 2}, {3, 3})); // only c1 follows

    // A move by (0,1) now shifts the arriving handle from (4,2) to (4,3), while (5,1) stays from
    // the first move.
    c.moveKnot(2, {3, 4}, false);
    EXPECT_EQ(c.segments[1], PathSegment::cubic({5, 1}, {4, 3}, {3, 4}));
    // A line stores no start, so the line leaving the moved knot needs no change.
    EXPECT_EQ(c.segments[2], PathSegment::line({0, 3}));

    // Knot 0 of a closed curve is also the end of the last segment.
    PathCurve loop({0, 0}, {PathSegment::cubic({1, -1}, {2, -1}, {3, 0}), PathSegment::arc({1, 2}, 0.4),
                            PathSegment::cubic({0, 2}, {-1, 1}, {0, 0})});
    // The move by (1,1) has to reach four places: the start, the first handle, the last handle and
    // the last end. Missing the last end would leave the loop open.
    loop.moveKnot(0, {1, 1}, true);
    EXPECT_EQ(loop.start, Vec2(1, 1));
    EXPECT_EQ(loop.segments[0].c1, Vec2(2, 0));
    EXPECT_EQ(loop.segments[2], PathSegment::cubic({0, 2}, {0, 2}, {1, 1}));
    loop.moveKnot(2, {2, 2}, true);
    EXPECT_EQ(loop.segments[1], PathSegment::arc({2, 2}, 0.4)); // an arc keeps its bulge
    // Knot 2 went from (1,2) to (2,2), so the handle leaving it follows by (1,0) from (0,2).
    EXPECT_EQ(loop.segments[2].c1, Vec2(1, 2));

    // On an open curve knot 0 has no incoming segment.
    PathCurve open = lineCubicLine().reversed();
    // The reversed curve runs from (0,3) to (0,0). A wrap to the last segment by mistake would
    // drag that end along.
    open.moveKnot(0, {1, 3}, false);
    EXPECT_EQ(open.start, Vec2(1, 3));
    EXPECT_EQ(open.segments.back().to, Vec2(0, 0));
}

// ---- Segment operations ----

TEST(Segment, PointAndSplit) {
    const Vec2 from(0, 0);
    const PathSegment cubic = PathSegment::cubic({0, 2}, {4, 2}, {4, 0});
    // Both pieces together must trace the same curve, not just meet at the cut. Parameter u on the
    // first piece is 0.3·u on the whole, and on the second it is 0.3 + 0.7·u.
    const auto [a, b] = cubic.split(from, 0.3);
    ASSERT_TRUE(a.isCubic() && b.isCubic());
    expectEditedPointNear(a.to, cubic.point(from, 0.3));
    for (double u : {0.0, 0.25, 0.5, 1.0}) {
        expectEditedPointNear(a.point(from, u), cubic.point(from, 0.3 * u));
        expectEditedPointNear(b.point(a.to, u), cubic.point(from, 0.3 + 0.7 * u));
    }

    // Counter-clockwise from (0,0) to (2,0) about (1,0), so the arc dips below its chord to
    // (1,-1).
    const PathSegment half = PathSegment::arc({2, 0}, 1);
    expectEditedPointNear(half.point(from, 0.5), {1, -1});
    const auto [h1, h2] = half.split(from, 0.5);
    EXPECT_TRUE(h1.isArc() && h2.isArc());
    expectEditedPointNear(h1.to, {1, -1});
    // Half of a half circle is a quarter turn, so the bulge becomes tan(π/8) and not 0.5: the
    // angle is divided, not the bulge.
    EXPECT_NEAR(h1.bulge, quarterBulge, 1e-15);
    EXPECT_NEAR(h2.bulge, quarterBulge, 1e-15);
    // The second piece keeps the stored end, so no rounding enters there.
    EXPECT_EQ(h2.to, Vec2(2, 0));

    // A bulge of 0 describes no circle. The segment acts as a straight line and splits into lines,
    // not arcs.
    const PathSegment flat = PathSegment::arc({2, 0}, 0);
    EXPECT_EQ(flat.point(from, 0.25), Vec2(0.5, 0));
    EXPECT_EQ(flat.split(from, 0.25), std::make_pair(PathSegment::line({0.5, 0}), PathSegment::line({2, 0})));
    EXPECT_EQ(PathSegment::line({2, 4}).split(from, 0.5),
              std::make_pair(PathSegment::line({1, 2}), PathSegment::line({2, 4})));

    PathCurve c({0, 0}, {PathSegment::line({1, 0}), half});
    // Starting from (1,0), this arc has its centre at (2,0) and radius 1, so its middle is (2,-1).
    c.segments[1] = PathSegment::arc({3, 0}, 1);
    // One segment becomes two in place, and the cut appears as the new knot 2 while the end of the
    // curve stays.
    c.split(1, 0.5);
    ASSERT_EQ(c.segments.size(), 3u);
    expectEditedPointNear(c.knot(2), {2, -1});
    EXPECT_EQ(c.end(), Vec2(3, 0));
}

TEST(Segment, NearestParameter) {
    const Vec2 o(0, 0);
    // On a line the parameter is the projection held to 0..1: (1,7) lands at x = 1 of 4, hence
    // 0.25. On an arc it is the share of the sweep: (0,-1) seen from (1,0) lies at 5π/4, a quarter
    // of the way from π to 2π. A point whose direction misses the arc gets the nearer end, and the
    // start when both are equally near.
    const struct {
        const char* name;
        PathSegment seg;
        Vec2 p;
        double t;
    } cases[] = {
        {"zero-length line", PathSegment::line({0, 0}), {5, 5}, 0},
        {"line, inside", PathSegment::line({4, 0}), {1, 7}, 0.25},
        {"line, beyond the end", PathSegment::line({4, 0}), {9, 1}, 1},
        {"line, before the start", PathSegment::line({4, 0}), {-3, 1}, 0},
        // Lower half circle from (0,0) to (2,0) about (1,0).
        {"arc, on its middle", PathSegment::arc({2, 0}, 1), {1, -5}, 0.5},
        {"arc, a quarter in", PathSegment::arc({2, 0}, 1), {0, -1}, 0.25},
        {"arc, outside nearer the end", PathSegment::arc({2, 0}, 1), {1.5, 3}, 1},
        {"arc, outside nearer the start", PathSegment::arc({2, 0}, 1), {0.5, 3}, 0},
        {"arc, outside on a tie", PathSegment::arc({2, 0}, 1), {1, 3}, 0},
        {"clockwise arc, a quarter in", PathSegment::arc({2, 0}, -1), {0, 1}, 0.25},
        {"degenerate arc as a line", PathSegment::arc({4, 0}, 0), {3, 2}, 0.75},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.seg.nearestParameter(o, c.p), c.t, 1e-12) << c.name;

    // A cubic: a point pushed off the curve along its normal comes back to its parameter.
    const PathSegment cubic = PathSegment::cubic({0, 3}, {5, 3}, {5, 0});
    for (double t : {0.0, 0.13, 0.5, 0.77, 1.0}) {
        const Vec2 p = cubic.point(o, t);
        // The difference quotient gives the tangent. The clamps keep the parameter within 0..1, so
        // at the two ends it becomes one-sided.
        const Vec2 d = cubic.point(o, std::min(t + 1e-6, 1.0)) - cubic.point(o, std::max(t - 1e-6, 0.0));
        // (-d.y, d.x) is the tangent turned by 90 degrees. The offset is kept small because beyond
        // the centre of curvature the original point would no longer be the nearest one.
        const Vec2 off = p + Vec2(-d.y, d.x).normalized() * 0.1;
        EXPECT_NEAR(cubic.nearestParameter(o, off), t, 1e-6) << t;
    }
}

TEST(Segment, AsCubicAndMapped) {
    const Vec2 from(0, 0);
    // A line becomes a cubic with its handles on the thirds, so (3,6) gives (1,2) and (2,4).
    EXPECT_EQ(PathSegment::line({3, 6}).asCubic(from), PathSegment::cubic({1, 2}, {2, 4}, {3, 6}));
    const PathSegment cubic = PathSegment::cubic({1, 1}, {2, 2}, {3, 0});
    EXPECT_EQ(cubic.asCubic(from), cubic);
    // A nearly flat arc comes back as a line, so a caller cannot count on isCubic() after
    // asCubic().
    EXPECT_EQ(PathSegment::arc({3, 0}, 1e-13).asCubic(from), PathSegment::line({3, 0}));

    // A quarter circle is its own single piece.
    const PathSegment quarter = PathSegment::arc({1, 1}, quarterBulge);
    EXPECT_EQ(quarter.asCubic({0, 0}), Arc::cubics({0, 0}, {1, 1}, quarterBulge)[0]);
    // A half circle keeps the quarter pieces' handle length: (4/3)·tan(π/8)·r.
    const PathSegment halfCubic = PathSegment::arc({2, 0}, 1).asCubic(from);
    ASSERT_TRUE(halfCubic.isCubic());
    // About 0.552. With this length the single cubic reaches just 0.75·h ≈ 0.41 below the chord
    // where the arc reaches 1; makeCurve, tested further down, uses two cubics for a half circle.
    const double h = 4.0 / 3.0 * quarterBulge;
    expectEditedPointNear(halfCubic.c1, {0, -h});
    expectEditedPointNear(halfCubic.c2, {2, -h});
    EXPECT_EQ(halfCubic.to, Vec2(2, 0));

    // Records the calls to check that each stored point is mapped once, in the order first handle,
    // second handle, end.
    std::vector<Vec2> seen;
    const auto f = [&seen](Vec2 p) {
        seen.push_back(p);
        return p * 2;
    };
    EXPECT_EQ(cubic.mapped(f), PathSegment::cubic({2, 2}, {4, 4}, {6, 0}));
    EXPECT_EQ(seen, (std::vector<Vec2>{{1, 1}, {2, 2}, {3, 0}}));
    // The bulge is not a position, so it passes through unchanged while the end point doubles.
    EXPECT_EQ(PathSegment::arc({1, 2}, 0.3).mapped(f), PathSegment::arc({2, 4}, 0.3));
    EXPECT_EQ(PathSegment::line({1, 2}).mapped(f), PathSegment::line({2, 4}));
}

// ---- Nearest point of a curve ----

TEST(Nearest, EarliestSegmentWinsTies) {
    // A curve without segments has no nearest point, although it does have a start.
    EXPECT_EQ(PathCurve({1, 1}, {}).nearest({0, 0}), std::nullopt);
    // (5, 5) is 5 from the bottom side and 5 from the right side.
    const PathCurve sq = closedSquare();
    // The query is the centre of the square, so all four sides tie at 5 and the first segment has
    // to win.
    const auto n = sq.nearest({5, 5});
    ASSERT_TRUE(n);
    EXPECT_EQ(n->segment, 0);
    EXPECT_EQ(n->t, 0.5);
    EXPECT_EQ(n->point, Vec2(5, 0));
    EXPECT_EQ(n->distance, 5);

    // The right side runs from (10,0) up to (10,10), so height 4 is t = 0.4.
    const auto right = sq.nearest({12, 4});
    ASSERT_TRUE(right);
    EXPECT_EQ(right->segment, 1);
    EXPECT_NEAR(right->t, 0.4, 1e-15);
    EXPECT_EQ(right->distance, 2);

    const PathCurve arc = PathCurve::circle({0, 0}, 2);
    const auto top = arc.nearest({0, 5});
    ASSERT_TRUE(top);
    // The circle starts at (2,0) and its first half runs over the top, so (0,2) is the middle of
    // segment 0.
    EXPECT_EQ(top->segment, 0);
    expectEditedPointNear(top->point, {0, 2});
    EXPECT_NEAR(top->distance, 3, 1e-12);
}

// ---- Deleting knots ----

struct DeleteCase {
    const char* name;
    PathCurve curve;
    bool closed;
    // Knot numbers, counted the way `closed` says.
    std::set<int> removed;
    // Empty when too little is left to form a curve.
    std::optional<PathCurve> expected;
};

TEST(Deleting, Cases) {
    const PathCurve line4 = PathCurve::polyline({{0, 0}, {1, 0}, {2, 1}, {3, 0}}, false);
    // Deleting the middle knot drops both handles that belonged to it, (1,2) and (3,2), and keeps
    // the outer two.
    const PathCurve twoCubics({0, 0}, {PathSegment::cubic({0, 1}, {1, 2}, {2, 2}),
                                       PathSegment::cubic({3, 2}, {4, 1}, {4, 0})});
    const PathCurve triangle = PathCurve::polyline({{0, 0}, {4, 0}, {0, 3}}, true);
    // Same corners as the triangle above but with one curved side. Two lines between two points
    // would just retrace each other, while a line and an arc still enclose an area, so this one
    // survives a deletion.
    const PathCurve arcTriangle({0, 0}, {PathSegment::line({4, 0}), PathSegment::arc({0, 3}, 0.3),
                                         PathSegment::line({0, 0})});
    const PathCurve pentagon = PathCurve::polyline({{0, 0}, {2, 0}, {3, 2}, {1, 3}, {-1, 2}}, true);
    // Deleting the first knot of an open curve drops its segment, but on a closed curve the start
    // moves to the next kept knot and the last segment ends there. For the pentagon without knot 0
    // both are (2,0). A merged run made up of lines stays a line.
    const DeleteCase cases[] = {
        {"middle knot of a polyline", line4, false, {2}, PathCurve({0, 0}, {PathSegment::line({1, 0}), PathSegment::line({3, 0})})},
        {"between two cubics", twoCubics, false, {1}, PathCurve({0, 0}, {PathSegment::cubic({0, 1}, {4, 1}, {4, 0})})},
        {"first knot of an open curve falls away", line4, false, {0}, PathCurve({1, 0}, {PathSegment::line({2, 1}), PathSegment::line({3, 0})})},
        {"last knot of an open curve", line4, false, {3}, PathCurve({0, 0}, {PathSegment::line({1, 0}), PathSegment::line({2, 1})})},
        {"unknown indices are ignored", line4, false, {7, -1}, line4},
        {"one knot left", line4, false, {0, 1, 2}, std::nullopt},
        {"closed triangle of lines", triangle, true, {1}, std::nullopt},
        {"closed triangle with an arc", arcTriangle, true, {0},
         PathCurve({4, 0}, {PathSegment::arc({0, 3}, 0.3), PathSegment::line({4, 0})})},
        {"knot 0 of a closed curve", pentagon, true, {0},
         PathCurve({2, 0}, {PathSegment::line({3, 2}), PathSegment::line({1, 3}), PathSegment::line({-1, 2}),
                            PathSegment::line({2, 0})})},
        {"two knots of a closed curve", pentagon, true, {1, 3},
         PathCurve({0, 0}, {PathSegment::line({3, 2}), PathSegment::line({-1, 2}), PathSegment::line({0, 0})})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.curve.deleting(c.removed, c.closed), c.expected) << c.name;
}

TEST(Deleting, MergedRunWithCurvesTakesOuterHandles) {
    // Arc (a half circle) then line: the merged cubic takes the arc's first handle
    // and the line's third-point handle.
    const PathCurve c({0, 0}, {PathSegment::arc({2, 0}, 1), PathSegment::line({5, 0})});
    const auto merged = c.deleting({1}, false);
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->segments.size(), 1u);
    const PathSegment& s = merged->segments[0];
    ASSERT_TRUE(s.isCubic());
    // Handle length of the first quarter of the half circle, with radius 1.
    const double h = 4.0 / 3.0 * quarterBulge;
    expectEditedPointNear(s.c1, {0, -h});
    // Two thirds of the way from (2,0) to (5,0).
    EXPECT_EQ(s.c2, Vec2(4, 0));
    EXPECT_EQ(s.to, Vec2(5, 0));
}

// A degenerate arc has no handles of its own; it must merge as a line would.
TEST(Deleting, DegenerateArcAtEitherEndOfARunMergesAsALine) {
    // Read as a line from (0,0) to (3,0), the arc supplies the handle at one third, (1,0).
    const PathCurve first({0, 0}, {PathSegment::arc({3, 0}, 0), PathSegment::cubic({4, 1}, {5, 1}, {6, 0})});
    const auto a = first.deleting({1}, false);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->segments, std::vector<PathSegment>{PathSegment::cubic({1, 0}, {5, 1}, {6, 0})});

    // A bulge that is tiny but not zero counts as degenerate too. The line from (1,0) to (4,0)
    // supplies its two-thirds point, (3,0).
    const PathCurve last({0, 0}, {PathSegment::cubic({0, 1}, {1, 1}, {1, 0}), PathSegment::arc({4, 0}, 1e-13)});
    const auto b = last.deleting({1}, false);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->segments, std::vector<PathSegment>{PathSegment::cubic({0, 1}, {3, 0}, {4, 0})});

    // Closed: the wrapping run starts with a degenerate arc.
    const PathCurve loop({0, 0}, {PathSegment::line({3, 0}), PathSegment::arc({3, 3}, 0.5),
                                  PathSegment::arc({0, 3}, 0), PathSegment::line({0, 0})});
    const auto c = loop.deleting({3}, true);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->segments.size(), 3u);
    // The run goes (3,3), (0,3), (0,0). One third of its first side is (2,3) and two thirds of its
    // last side is (0,1). The result is a cubic, not a line, because one member is an arc by kind,
    // even though it is flat.
    EXPECT_EQ(c->segments[2], PathSegment::cubic({2, 3}, {0, 1}, {0, 0}));
}

// ---- Rounding corners ----

TEST(Rounding, LeftCornerGetsATangentArc) {
    const PathCurve c = PathCurve::polyline({{0, 0}, {10, 0}, {10, 10}}, false);
    // The last argument is a share of the shorter side: 0.5 of 10 cuts 5 off each line, and an arc
    // joins the two cuts.
    const auto r = c.rounding(1, false, 0.5);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->segments.size(), 3u);
    EXPECT_EQ(r->segments[0], PathSegment::line({5, 0}));
    EXPECT_TRUE(r->segments[1].isArc());
    EXPECT_EQ(r->segments[1].to, Vec2(10, 5));
    // A left turn of 90 degrees needs a counter-clockwise quarter circle, hence the positive
    // tan(π/8).
    EXPECT_NEAR(r->segments[1].bulge, 0.41421356, 1e-8);
    EXPECT_EQ(r->segments[2], PathSegment::line({10, 10}));
    // Rebuilding the circle proves tangency: the centre (5,5) is exactly one radius away from both
    // lines.
    const auto arc = Arc::fromBulge({5, 0}, {10, 5}, r->segments[1].bulge);
    EXPECT_NEAR(arc->radius, 5, 1e-12);
    expectEditedPointNear(arc->center, {5, 5});

    // A right turn bends the other way; the cut is a share of the shorter line.
    const auto right = PathCurve::polyline({{0, 0}, {4, 0}, {4, -10}}, false).rounding(1, false, 0.5);
    ASSERT_TRUE(right);
    // The sides are 4 and 10 long, so the cut is 0.5·4 = 2 on both.
    EXPECT_EQ(right->segments[0].to, Vec2(2, 0));
    EXPECT_NEAR(right->segments[1].bulge, -quarterBulge, 1e-15);
    expectEditedPointNear(right->segments[1].to, {4, -2});
}

TEST(Rounding, KnotZeroOfAClosedCurveMovesTheStart) {
    // The cut is 0.2·10 = 2. The corner lies at the seam, so the arc goes to the end of the list
    // and the start moves to where that arc ends.
    const auto r = closedSquare().rounding(0, true, 0.2);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->start, Vec2(2, 0));
    ASSERT_EQ(r->segments.size(), 5u);
    EXPECT_EQ(r->segments[3], PathSegment::line({0, 2}));
    EXPECT_TRUE(r->segments[4].isArc());
    EXPECT_EQ(r->segments[4].to, Vec2(2, 0));
    // The first line still ends at (10,0); it got shorter because the start moved.
    EXPECT_EQ(r->segments[0], PathSegment::line({10, 0}));
}

TEST(Rounding, RefusedCases) {
    // Rounding needs two different lines of non-zero length that meet at an angle. Each case
    // breaks one of these conditions, and the answer is an empty optional rather than an unchanged
    // curve.
    const struct {
        const char* name;
        PathCurve curve;
        int knot;
        bool closed;
    } cases[] = {
        {"straight continuation", PathCurve::polyline({{0, 0}, {5, 0}, {9, 0}}, false), 1, false},
        {"next to an arc", PathCurve({0, 0}, {PathSegment::line({5, 0}), PathSegment::arc({5, 5}, 0.4)}), 1, false},
        {"knot 0 of an open curve", PathCurve::polyline({{0, 0}, {5, 0}, {5, 5}}, false), 0, false},
        {"last knot of an open curve", PathCurve::polyline({{0, 0}, {5, 0}, {5, 5}}, false), 2, false},
        {"zero-length side", PathCurve::polyline({{0, 0}, {5, 0}, {5, 0}}, false), 1, false},
        {"one segment closed on itself", PathCurve({0, 0}, {PathSegment::line({0, 0})}), 0, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.curve.rounding(c.knot, c.closed, 0.5), std::nullopt) << c.name;
}

// ---- Handles ----

TEST(Handles, RefsPointsKnotsAndOpposites) {
    // Closed: cubic, line, cubic back to the start.
    const PathCurve c({0, 0}, {PathSegment::cubic({1, -1}, {3, -1}, {4, 0}), PathSegment::line({4, 4}),
                               PathSegment::cubic({2, 5}, {-1, 1}, {0, 0})});
    // A reference is a segment index plus a flag: true is the handle at the segment's start, false
    // the one at its end. The arriving handle is listed before the leaving one.
    EXPECT_EQ(c.handles(0, true), (std::vector<HandleRef>{{2, false}, {0, true}}));
    EXPECT_EQ(c.handles(0, false), (std::vector<HandleRef>{{0, true}}));
    // A line leaves knot 1, so just the arriving handle is listed.
    EXPECT_EQ(c.handles(1, true), (std::vector<HandleRef>{{0, false}}));
    EXPECT_EQ(c.handlePoint({2, false}), Vec2(-1, 1));
    EXPECT_EQ(c.handlePoint({1, true}), std::nullopt);
    // An index past the last segment gives an empty result, as a line does.
    EXPECT_EQ(c.handlePoint({3, true}), std::nullopt);
    // A first handle belongs to the knot its segment starts from, a second handle to the knot its
    // segment ends at.
    EXPECT_EQ(c.handleKnot({0, true}), Vec2(0, 0));
    EXPECT_EQ(c.handleKnot({0, false}), Vec2(4, 0));
    EXPECT_EQ(c.handleKnot({2, false}), Vec2(0, 0));

    EXPECT_EQ(c.opposite({2, false}, true), (HandleRef{0, true}));
    EXPECT_EQ(c.opposite({0, true}, true), (HandleRef{2, false}));
    EXPECT_EQ(c.opposite({2, false}, false), std::nullopt); // open: the end knot has one side
    EXPECT_EQ(c.opposite({0, false}, true), std::nullopt);  // a line on the other side
    // Equal references must hash alike. Unequal ones are not required to differ, so that is not
    // checked.
    EXPECT_EQ(std::hash<HandleRef>{}({2, false}), std::hash<HandleRef>{}(HandleRef{2, false}));
    EXPECT_NE(HandleRef({2, false}), HandleRef({2, true}));
}

TEST(Handles, IsSmoothWithinThreeDegrees) {
    // The arriving handle at (-2,0) is fixed. The leaving one sits 3 away from the knot, so
    // `degrees` is exactly the deviation from a straight passage.
    const auto curveWithOutgoingAt = [](double degrees) {
        const double a = degrees * pi / 180;
        return PathCurve({-5, 0}, {PathSegment::cubic({-4, 1}, {-2, 0}, {0, 0}),
                                   PathSegment::cubic({3 * std::cos(a), 3 * std::sin(a)}, {4, 2}, {5, 0})});
    };
    EXPECT_TRUE(curveWithOutgoingAt(0).isSmooth({1, true}, false));
    EXPECT_TRUE(curveWithOutgoingAt(2).isSmooth({1, true}, false));
    // Asking from the other handle with the opposite sign must give the same verdict.
    EXPECT_TRUE(curveWithOutgoingAt(-2).isSmooth({0, false}, false));
    EXPECT_FALSE(curveWithOutgoingAt(4).isSmooth({1, true}, false));
    EXPECT_FALSE(curveWithOutgoingAt(0).isSmooth({0, true}, false)); // knot 0 of an open curve

    PathCurve onKnot = curveWithOutgoingAt(0);
    // A handle lying on its knot has no direction to compare.
    onKnot.segments[1].c1 = {0, 0};
    EXPECT_FALSE(onKnot.isSmooth({1, true}, false));
    // With a line on the other side there is no opposite handle, so the knot does not count as
    // smooth.
    EXPECT_FALSE(lineCubicLine().isSmooth({1, true}, false));
}

TEST(Handles, MoveWithAndWithoutMirror) {
    // The handles at the middle knot have different lengths, 2 and 3, so a kept length can be told
    // from a copied one.
    const PathCurve base({-5, 0}, {PathSegment::cubic({-4, 1}, {-2, 0}, {0, 0}),
                                   PathSegment::cubic({3, 0}, {4, 2}, {5, 0})});
    PathCurve c = base;
    c.moveHandle({1, true}, {0, 4}, false, false);
    EXPECT_EQ(c.segments[1].c1, Vec2(0, 4));
    EXPECT_EQ(c.segments[0], base.segments[0]);

    c = base;
    c.moveHandle({1, true}, {0, 4}, true, false);
    EXPECT_EQ(c.segments[1].c1, Vec2(0, 4));
    // The moved handle points straight up with length 4, so the opposite one must point straight
    // down.
    expectEditedPointNear(c.segments[0].c2, {0, -2}); // turned away, length 2 kept
    EXPECT_TRUE(c.isSmooth({1, true}, false));

    c = base;
    c.moveHandle({1, true}, {0, 0}, true, false); // onto the knot: nothing to point away from
    EXPECT_EQ(c.segments[1].c1, Vec2(0, 0));
    EXPECT_EQ(c.segments[0].c2, Vec2(-2, 0));

    PathCurve lines = lineCubicLine();
    const PathCurve before = lines;
    lines.moveHandle({0, true}, {9, 9}, true, false); // a line has no handles
    EXPECT_EQ(lines, before);
    lines.moveHandle({1, true}, {3, -2}, true, false); // no opposite handle: only this one moves
    EXPECT_EQ(lines.segments[1].c1, Vec2(3, -2));
    EXPECT_EQ(lines.segments[0], before.segments[0]);
}

// ---- Conversions ----

TEST(Conversions, MakeCurveAndMakeLine) {
    PathCurve c({0, 0}, {PathSegment::line({3, 0}), PathSegment::arc({3, 4}, 1), PathSegment::arc({5, 5}, 0),
                         PathSegment::cubic({6, 6}, {7, 6}, {8, 5})});
    // The return value is the number of segments that now stand in place of the one converted. A
    // caller has to shift later indices by it, as the jump from 1 to 3 below does.
    EXPECT_EQ(c.makeCurve(0), 1);
    EXPECT_EQ(c.segments[0], PathSegment::cubic({1, 0}, {2, 0}, {3, 0}));
    EXPECT_EQ(c.makeCurve(1), 2); // half circle → two quarter cubics
    ASSERT_EQ(c.segments.size(), 5u);
    EXPECT_TRUE(c.segments[1].isCubic());
    EXPECT_EQ(c.segments[2].to, Vec2(3, 4));
    EXPECT_EQ(c.makeCurve(3), 1); // a degenerate arc becomes a line
    EXPECT_EQ(c.segments[3], PathSegment::line({5, 5}));
    // A segment that is already a cubic is left alone and counts as one.
    EXPECT_EQ(c.makeCurve(4), 1);
    EXPECT_EQ(c.segments[4], PathSegment::cubic({6, 6}, {7, 6}, {8, 5}));
    c.makeLine(4);
    EXPECT_EQ(c.segments[4], PathSegment::line({8, 5}));
}

TEST(Conversions, SmoothACornerBetweenLines) {
    PathCurve c = PathCurve::polyline({{0, 0}, {6, 0}, {6, 3}}, false);
    // Both lines first become cubics with handles on their thirds, (4,0) and (6,1) next to the
    // corner. Those two are then turned onto a common line through the corner, each keeping its
    // length.
    c.smooth(1, false);
    ASSERT_EQ(c.segments.size(), 2u);
    ASSERT_TRUE(c.segments[0].isCubic() && c.segments[1].isCubic());
    const Vec2 q(6, 0);
    EXPECT_NEAR(c.segments[0].c2.distance(q), 2, 1e-12); // a third of 6
    EXPECT_NEAR(c.segments[1].c1.distance(q), 1, 1e-12); // a third of 3
    // A zero cross product shows the handles are parallel, but it would also accept two on the
    // same side; isSmooth below rules that out.
    EXPECT_NEAR((c.segments[0].c2 - q).cross(c.segments[1].c1 - q), 0, 1e-12);
    EXPECT_TRUE(c.isSmooth({1, true}, false));
    EXPECT_EQ(c.segments[0].c1, Vec2(2, 0)); // the far handles stay
}

TEST(Conversions, SmoothAfterAnArcThatBecameSeveralCubics) {
    // Half circle into knot 1, then a line at a corner.
    PathCurve c({0, 0}, {PathSegment::arc({2, 0}, 1), PathSegment::line({2, 3})});
    // The arc turns into two cubics, which pushes the corner from knot 1 to knot 2. The smoothing
    // has to follow it there instead of using the index passed in.
    c.smooth(1, false);
    ASSERT_EQ(c.segments.size(), 3u);
    EXPECT_EQ(c.knot(2), Vec2(2, 0));
    EXPECT_TRUE(c.isSmooth({2, true}, false));
    // The second half of the former arc ends at the corner, so this is the same pair of handles
    // seen from the other side.
    EXPECT_TRUE(c.isSmooth({1, false}, false));

    // Knot 0 of a closed triangle converts the last segment as its incoming side.
    PathCurve tri = PathCurve::polyline({{0, 0}, {4, 0}, {0, 3}}, true);
    // Segment 1 does not touch knot 0 and must stay a line.
    tri.smooth(0, true);
    EXPECT_TRUE(tri.segments[0].isCubic());
    EXPECT_TRUE(tri.segments[1].isLine());
    EXPECT_TRUE(tri.segments[2].isCubic());
    EXPECT_TRUE(tri.isSmooth({0, true}, true));

    // A knot with only one side cannot be smoothed beyond the conversion.
    PathCurve open = PathCurve::polyline({{0, 0}, {4, 0}}, false);
    // The line is converted with handles at 4/3 and 8/3, and with no second handle at the end
    // nothing is turned.
    open.smooth(1, false);
    EXPECT_EQ(open.segments[0], PathSegment::cubic({4.0 / 3, 0}, {8.0 / 3, 0}, {4, 0}));
}

} // namespace
