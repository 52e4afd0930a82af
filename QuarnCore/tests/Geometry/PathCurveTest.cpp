/*
 * Checks the geometry beneath PathCurve: turning a bulge into a circle arc, arcs into cubics,
 * curves into points, and then bounds, transforms, reversal, clean-up, constructors, hashing and
 * JSON. Angles are in radians, and a positive bulge or sweep runs counter-clockwise with y
 * pointing up. The expected numbers come from closed formulas, or from bezier() and
 * cubicDeviation(), which evaluate a cubic apart from the code being tested. Arc and cubic point
 * lists leave out their start point, because when segments are chained the previous one has
 * already supplied it.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Geometry/PointList.h"

using namespace quarn;
using nlohmann::json;

namespace {

using std::numbers::pi;
// Comparisons with NaN are false, so a range check written the wrong way round lets it through;
// several tests below feed it in for that reason.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The tolerance holds for each axis separately, and each message shows the other axis as well.
void expectCurvePointNear(Vec2 a, Vec2 b, double tol = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tol) << "y: " << a.y << " vs " << b.y;
    EXPECT_NEAR(a.y, b.y, tol) << "x: " << a.x << " vs " << b.x;
}

// The Bernstein form, with weights that add up to 1. At u = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
Vec2 bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double u) {
    const double v = 1 - u;
    return p0 * (v * v * v) + p1 * (3 * v * v * u) + p2 * (3 * v * u * u) + p3 * (u * u * u);
}

// Largest distance from the true cubic to the polyline through `pts` (which starts at p0).
double cubicDeviation(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, std::vector<Vec2> pts) {
    // The flattened list lacks its start, so the first chord would be missing without this. `pts`
    // is a copy, and the caller's list stays as it was.
    pts.insert(pts.begin(), p0);
    double worst = 0;
    for (int i = 0; i <= 2000; ++i) {
        const Vec2 q = bezier(p0, p1, p2, p3, i / 2000.0);
        double best = inf;
        // Compares squared distances and leaves the root to the end. Writing j + 1 < size() avoids
        // the wrap-around that size() - 1 would have on an empty list.
        for (std::size_t j = 0; j + 1 < pts.size(); ++j) best = std::min(best, distanceSquared(q, pts[j], pts[j + 1]));
        worst = std::max(worst, std::sqrt(best));
    }
    // The cubic is sampled at 2001 parameters, so the result can fall slightly short of the true
    // maximum but not exceed it beyond rounding.
    return worst;
}

// ---- Arcs ----

struct BulgeCase {
    const char* name;
    Vec2 from, to;
    // The tangent of a quarter of the sweep, negative for clockwise.
    double bulge;
    Vec2 center;
    // The start angle is seen from the centre. The sweep is signed and can exceed π.
    double radius, startAngle, sweep;
};

TEST(Arc, FromBulge) {
    // With chord c and bulge b the radius is c(1 + b²)/(4b) and the centre lies c(1 - b²)/(4b) to
    // the left of the chord. For c = 2 and b = 0.5 that is 2·1.25/2 = 1.25 and 2·0.75/2 = 0.75.
    // For b = 2 the radius is the same, but the offset becomes -0.75, so the centre changes sides.
    const BulgeCase cases[] = {
        {"half circle, centre on the chord", {0, 0}, {2, 0}, 1, {1, 0}, 1, pi, pi},
        {"less than half lies right of the chord", {0, 0}, {2, 0}, 0.5, {1, 0.75}, 1.25, std::atan2(-0.75, -1),
         4 * std::atan(0.5)},
        {"clockwise mirrors the centre", {0, 0}, {2, 0}, -0.5, {1, -0.75}, 1.25, std::atan2(0.75, -1),
         -4 * std::atan(0.5)},
        {"more than half", {0, 0}, {2, 0}, 2, {1, -0.75}, 1.25, std::atan2(0.75, -1), 4 * std::atan(2.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto arc = Arc::fromBulge(c.from, c.to, c.bulge);
        // The result is optional, so the test has to stop here on an empty one before reading its
        // fields.
        ASSERT_TRUE(arc);
        expectCurvePointNear(arc->center, c.center);
        EXPECT_NEAR(arc->radius, c.radius, 1e-12);
        EXPECT_NEAR(arc->startAngle, c.startAngle, 1e-12);
        EXPECT_NEAR(arc->sweep, c.sweep, 1e-12);
        // Both ends lie on the circle and the sweep lands on the end point.
        expectCurvePointNear(arc->pointAt(arc->startAngle), c.from);
        expectCurvePointNear(arc->pointAt(arc->startAngle + arc->sweep), c.to);
    }
    // The half circle runs counter-clockwise below the chord.
    const auto half = Arc::fromBulge({0, 0}, {2, 0}, 1);
    expectCurvePointNear(half->pointAt(half->startAngle + half->sweep / 2), {1, -1});
}

TEST(Arc, DegenerateBulgesGiveNoArc) {
    // The limits themselves are refused: a chord or a bulge of exactly 1e-12 gives no arc. The
    // callers tested below then treat the segment as a straight line.
    const struct {
        const char* name;
        Vec2 to;
        double bulge;
    } cases[] = {
        {"zero chord", {0, 0}, 1},
        {"chord at the threshold", {1e-12, 0}, 1},
        {"tiny bulge", {1, 0}, 1e-12},
        {"zero bulge", {1, 0}, 0},
        {"infinite bulge", {1, 0}, inf},
        {"NaN bulge", {1, 0}, nan},
    };
    for (const auto& c : cases) EXPECT_FALSE(Arc::fromBulge({0, 0}, c.to, c.bulge)) << c.name;
}

TEST(Arc, BulgeForSweepAndContainsAngle) {
    // A quarter turn: tan((π/2)/4) = tan(π/8).
    EXPECT_NEAR(Arc::bulgeForSweep(pi / 2), 0.41421356, 1e-8);
    // Counter-clockwise from π through 3π/2 to 2π.
    const Arc lower = *Arc::fromBulge({0, 0}, {2, 0}, 1);
    // Angles count modulo a full turn, so -π/2 and 3π/2 are the same direction.
    EXPECT_TRUE(lower.containsAngle(-pi / 2));
    EXPECT_TRUE(lower.containsAngle(3 * pi / 2));
    EXPECT_TRUE(lower.containsAngle(pi));   // start
    EXPECT_TRUE(lower.containsAngle(-pi));  // start, other spelling
    // Just short of the end, so that rounding at the end itself does not decide the result.
    EXPECT_TRUE(lower.containsAngle(2 * pi - 1e-9));
    EXPECT_FALSE(lower.containsAngle(pi / 2));
    // Clockwise from π through π/2 to 0.
    const Arc upper = *Arc::fromBulge({0, 0}, {2, 0}, -1);
    // Same chord and same centre, but the other half of the circle, so the answers swap.
    EXPECT_TRUE(upper.containsAngle(pi / 2));
    EXPECT_FALSE(upper.containsAngle(-pi / 2));
}

TEST(Arc, CubicsPieceCounts) {
    const Vec2 c(3, -2);
    const double r = 5;
    // One cubic for each started quarter turn: 91 degrees needs 2, and 1.99π is 3.98 quarters and
    // needs 4. The sweep goes through its bulge and back, so the exact quarter also shows that
    // rounding does not add a piece.
    const struct {
        const char* name;
        double sweep;
        std::size_t pieces;
    } cases[] = {
        {"quarter", pi / 2, 1},
        {"91 degrees", 91 * pi / 180, 2},
        {"half", pi, 2},
        {"clockwise three quarters", -1.5 * pi, 3},
        {"nearly full", 1.99 * pi, 4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Starting off the axes keeps the end points from being round numbers.
        const double a0 = 0.3;
        const Vec2 from = c + Vec2(std::cos(a0), std::sin(a0)) * r;
        const Vec2 to = c + Vec2(std::cos(a0 + k.sweep), std::sin(a0 + k.sweep)) * r;
        const auto pieces = Arc::cubics(from, to, Arc::bulgeForSweep(k.sweep));
        ASSERT_EQ(pieces.size(), k.pieces);
        EXPECT_EQ(pieces.back().to, to); // exactly, no drift
        // A piece stores no start, so the loop carries the previous end along.
        Vec2 cur = from;
        for (const auto& p : pieces) {
            ASSERT_TRUE(p.isCubic());
            // A cubic per quarter turn stays within 0.03 % of the radius of the circle.
            for (double u : {0.25, 0.5, 0.75})
                EXPECT_NEAR(bezier(cur, p.c1, p.c2, p.to, u).distance(c), r, 3e-4 * r);
            // Handles are tangent: perpendicular to the radius at each end.
            EXPECT_NEAR((p.c1 - cur).dot(cur - c), 0, 1e-9);
            // The dot product with the radius is zero when the handle is tangent.
            EXPECT_NEAR((p.c2 - p.to).dot(p.to - c), 0, 1e-9);
            cur = p.to;
        }
    }
    // Without a circle the result is a single line, not an empty list, so the end point is not
    // lost.
    const auto degenerate = Arc::cubics({0, 0}, {1, 1}, 0);
    ASSERT_EQ(degenerate.size(), 1u);
    EXPECT_EQ(degenerate[0], PathSegment::line({1, 1}));
}

// ---- Flattening ----

TEST(Flatten, WorkedExamples) {
    // Without segments the start alone is returned, closed or not.
    EXPECT_EQ(PathCurve({4, 5}, {}).flattened(false), std::vector<Vec2>{Vec2(4, 5)});
    EXPECT_EQ(PathCurve({4, 5}, {}).flattened(true), std::vector<Vec2>{Vec2(4, 5)});

    const std::vector<Vec2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The closed form leaves out the last point because it repeats the first; the open form keeps
    // it, giving 5.
    EXPECT_EQ(PathCurve::polyline(square, true).flattened(true), square);
    EXPECT_EQ(PathCurve::polyline(square, true).flattened(false).size(), 5u);

    // Step 2·acos(0.999) ≈ 0.0894 rad: 36 pieces per half circle.
    const auto circle = PathCurve::circle({0, 0}, 10).flattened(true, 0.01);
    // π / 0.0894 ≈ 35.1 rounds up to 36 for each half. The start adds a point and dropping the
    // repeated end removes one, which leaves 72.
    ASSERT_EQ(circle.size(), 72u);
    EXPECT_EQ(circle.front(), Vec2(10, 0));
    EXPECT_EQ(circle[36], Vec2(-10, 0)); // the half circle ends on its exact end point
    for (std::size_t i = 0; i < circle.size(); ++i) {
        EXPECT_NEAR(circle[i].length(), 10, 1e-12);
        // A chord is farthest from the circle at its middle. The modulo includes the chord from
        // the last point back to the first.
        const Vec2 mid = (circle[i] + circle[(i + 1) % circle.size()]) / 2;
        EXPECT_LE(10 - mid.length(), 0.01); // chord within tolerance
    }
    // A positive area means the points run counter-clockwise.
    EXPECT_GT(points::signedArea(circle), 0);
}

TEST(Flatten, DegenerateArcIsAStraightLine) {
    // The first arc has too small a bulge, and the second has a zero chord because it starts at
    // (3,4) already. Each adds just its end, and the duplicate is kept.
    const PathCurve c({0, 0}, {PathSegment::arc({3, 4}, 1e-13), PathSegment::arc({3, 4}, 1)});
    EXPECT_EQ(c.flattened(false), (std::vector<Vec2>{{0, 0}, {3, 4}, {3, 4}}));
}

TEST(Flatten, CubicStepsFollowTheClosedFormula) {
    // A straight cubic has no second differences: one step.
    EXPECT_EQ(flattenCubic({0, 0}, {1, 1}, {2, 2}, {3, 3}, 0.01), std::vector<Vec2>{Vec2(3, 3)});

    // The second differences are (1,-1) and (-1,-1).
    const Vec2 p0(0, 0), p1(0, 1), p2(1, 1), p3(1, 0);
    for (double tol : {0.1, 0.01, 0.001}) {
        // The step count is √(6·√2 / (8·tol)) rounded up: 4, 11 and 33 steps for the three
        // tolerances. A tenth of the tolerance costs about √10 times the steps.
        const auto pts = flattenCubic(p0, p1, p2, p3, tol);
        // Both second differences have length √2.
        EXPECT_EQ(pts.size(), static_cast<std::size_t>(std::ceil(std::sqrt(6 * std::sqrt(2.0) / (8 * tol)))));
        EXPECT_EQ(pts.back(), p3);
        // The count is chosen before any point is computed, so this checks that the formula really
        // keeps the promised tolerance.
        EXPECT_LE(cubicDeviation(p0, p1, p2, p3, pts), tol) << tol;
    }
    // A wild control polygon is capped.
    EXPECT_EQ(flattenCubic({0, 0}, {1e9, 0}, {-1e9, 1e9}, {1, 0}, 1e-9).size(), 1000u);
}

TEST(Flatten, QuadPointsLieOnTheParabola) {
    // x = 2u, y = 4u(1 - u), so y = 2x - x².
    const auto pts = flattenQuad({0, 0}, {1, 2}, {2, 0}, 0.001);
    // Makes sure the loop below has enough points to mean something.
    ASSERT_GT(pts.size(), 5u);
    EXPECT_EQ(pts.back(), Vec2(2, 0));
    // Interior points lie on the curve itself and not merely near it: u = 0.25 gives x = 0.5 and y
    // = 0.75, and 2·0.5 - 0.25 is 0.75 too.
    for (const Vec2& p : pts) EXPECT_NEAR(p.y, 2 * p.x - p.x * p.x, 1e-12);
}

TEST(Flatten, ArcAndCirclePoints) {
    // A radius that is zero, negative or NaN, or a sweep of zero, yields an empty list and not a
    // single point.
    EXPECT_TRUE(arcPoints({0, 0}, 0, 0, pi, 0.01).empty());
    EXPECT_TRUE(arcPoints({0, 0}, -1, 0, pi, 0.01).empty());
    EXPECT_TRUE(arcPoints({0, 0}, nan, 0, pi, 0.01).empty());
    EXPECT_TRUE(arcPoints({0, 0}, 1, 0, 0, 0.01).empty());

    // A tolerance as large as the radius steps by π/4; at least two pieces always.
    EXPECT_EQ(arcPoints({0, 0}, 1, 0, pi, 5).size(), 4u);
    // A sweep far smaller than one step still gets two pieces.
    EXPECT_EQ(arcPoints({0, 0}, 1, 0, 0.001, 0.01).size(), 2u);
    // A tiny tolerance is held at 0.01 rad per piece.
    EXPECT_EQ(arcPoints({0, 0}, 1, 0, 1, 1e-12).size(), 100u);

    // From (3,1) down to (1,-1). The first point is already below y = 1, which shows that the
    // start is left out.
    const auto cw = arcPoints({1, 1}, 2, 0, -pi / 2, 0.01);
    expectCurvePointNear(cw.back(), {1, -1});
    EXPECT_LT(cw.front().y, 1); // clockwise from angle 0 goes down

    const auto ring = circlePoints({1, 2}, 10, 0.01);
    // The full turn is divided in one go here, so the count is 71, not the 72 that two separately
    // rounded halves give above.
    ASSERT_EQ(ring.size(), 71u); // 2π / 0.0894 → 71 pieces
    EXPECT_EQ(ring.front(), Vec2(11, 2));
    EXPECT_GT(ring.back().y, 2 - 1e-9 - 10); // no repeat of the first point
    // Neighbouring points are about 0.89 apart. A repeated first point would make this distance
    // zero.
    EXPECT_GT(ring.front().distance(ring.back()), 0.5);
    EXPECT_GT(points::signedArea(ring), 0);
    // An unusable radius gives no points at all.
    EXPECT_TRUE(circlePoints({0, 0}, 0, 0.01).empty());
    EXPECT_TRUE(circlePoints({0, 0}, -3, 0.01).empty());
}

// A tolerance that is not positive would otherwise give an infinite step count.
TEST(Flatten, UnusableToleranceIsHeldAtOneMicron) {
    // One segment of each kind, so the replacement tolerance is checked on every path through
    // flattened().
    const PathCurve c({0, 0}, {PathSegment::cubic({0, 10}, {10, 10}, {10, 0}), PathSegment::arc({0, 0}, 0.7),
                               PathSegment::line({5, 5})});
    const auto reference = c.flattened(false, 1e-6);
    // NaN is in the list because a plain tol <= 0 test would not catch it.
    for (double bad : {0.0, -1.0, -inf, nan}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(c.flattened(false, bad), reference);
        EXPECT_EQ(flattenCubic({0, 0}, {0, 1}, {1, 1}, {1, 0}, bad), flattenCubic({0, 0}, {0, 1}, {1, 1}, {1, 0}, 1e-6));
        EXPECT_EQ(flattenQuad({0, 0}, {1, 2}, {2, 0}, bad), flattenQuad({0, 0}, {1, 2}, {2, 0}, 1e-6));
        EXPECT_EQ(arcPoints({0, 0}, 3, 0, 2, bad), arcPoints({0, 0}, 3, 0, 2, 1e-6));
        EXPECT_EQ(circlePoints({0, 0}, 3, bad), circlePoints({0, 0}, 3, 1e-6));
    }
    // The cubic is capped at 1000 steps, and an arc takes at most 2π / 0.01, rounded up to 629,
    // which 630 covers. The start and the line add one point each.
    EXPECT_LE(reference.size(), 1000u + 630u + 2u);
}

// An arc that never ends would otherwise make a step count without a value.
TEST(Flatten, EndlessSweepsStayBounded) {
    // An infinite or NaN sweep has no last point to arrive at, so nothing is returned.
    EXPECT_TRUE(arcPoints({0, 0}, 1, 0, inf, 0.01).empty());
    EXPECT_TRUE(arcPoints({0, 0}, 1, 0, nan, 0.01).empty());
    // A finite sweep of 1e30 passes that test, but its step count would not fit a 64-bit integer,
    // so a fixed cap applies.
    EXPECT_EQ(arcPoints({0, 0}, 1, 0, 1e30, 0.01).size(), 1'000'000u);
}

TEST(CubicExtrema, Roots) {
    // A third of the derivative is A·u² + B·u + C with A = -p0 + 3·p1 - 3·p2 + p3, B = 2·(p0 -
    // 2·p1 + p2) and C = p1 - p0. When A is 0 the equation is linear and needs its own branch,
    // because the quadratic formula would divide by zero. Roots at exactly 0 or 1 are left out:
    // the end points are known anyway.
    const struct {
        const char* name;
        double p0, p1, p2, p3;
        std::vector<double> roots;
    } cases[] = {
        {"linear derivative", 0, 1, 1, 0, {0.5}},
        {"linear derivative, root at the end", 0, 2, 3, 3, {}},
        {"constant derivative", 0, 1, 2, 3, {}},
        {"no real roots", 0, 1, 2, 4, {}},
        {"roots only at the ends", 0, 0, 1, 1, {}},
        // A = 16, B = -16, C = 3: (√D - B)/2A comes first.
        {"two roots", 0, 3, -2, 1, {0.75, 0.25}},
        {"two irrational roots", 0, 1, -1, 0, {(3 + std::sqrt(3.0)) / 6, (3 - std::sqrt(3.0)) / 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto roots = cubicExtrema(c.p0, c.p1, c.p2, c.p3);
        // The sizes must agree before the loop indexes both lists. The comparison goes by
        // position, so the order of the roots is part of the contract.
        ASSERT_EQ(roots.size(), c.roots.size());
        for (std::size_t i = 0; i < roots.size(); ++i) EXPECT_NEAR(roots[i], c.roots[i], 1e-15);
    }
}

// ---- Bounds ----

TEST(Bounds, WorkedExamples) {
    // The arc runs over the top through (0,1), so the box has to reach above both end points,
    // which lie at y = 0.
    const Rect2 half = PathCurve({1, 0}, {PathSegment::arc({-1, 0}, 1)}).bounds();
    EXPECT_EQ(half.minX, -1);
    EXPECT_NEAR(half.minY, 0, 1e-15);
    EXPECT_EQ(half.maxX, 1);
    EXPECT_EQ(half.maxY, 1);
    const Rect2 cubic = PathCurve({0, 0}, {PathSegment::cubic({0, 1}, {1, 1}, {1, 0})}).bounds();
    EXPECT_EQ(cubic.minX, 0);
    EXPECT_EQ(cubic.maxX, 1);
    EXPECT_EQ(cubic.minY, 0);
    // The handles lie at y = 1, but the curve itself peaks at u = 0.5 with 3/8 + 3/8 = 0.75. The
    // box follows the curve, not the control polygon.
    EXPECT_NEAR(cubic.maxY, 0.75, 1e-15);
    // A degenerate arc contributes only its end.
    EXPECT_EQ(PathCurve({0, 0}, {PathSegment::arc({2, 0}, 0)}).bounds(), Rect2(0, 0, 2, 0));
    // A lone start point gives a box of zero size.
    EXPECT_EQ(PathCurve({3, 3}, {}).bounds(), Rect2(3, 3, 3, 3));
}

TEST(Bounds, ArcsAcrossTheAngleSeamAndClockwise) {
    const struct {
        const char* name;
        PathCurve curve;
        // Holds minX, minY, maxX, maxY, not a corner and a size.
        Rect2 expected;
    } cases[] = {
        {"full circle", PathCurve::circle({5, 5}, 2), {3, 3, 7, 7}},
        // From (0, 1) counter-clockwise through (-1, 0) to (0, -1): crosses ±π.
        {"left half", PathCurve({0, 1}, {PathSegment::arc({0, -1}, 1)}), {-1, -1, 0, 1}},
        // From (0, 1) clockwise through (1, 0) to (0, -1).
        {"right half clockwise", PathCurve({0, 1}, {PathSegment::arc({0, -1}, -1)}), {0, -1, 1, 1}},
        // Three quarters clockwise from (1, 0): through (0, -1), (-1, 0) to (0, 1).
        {"three quarters", PathCurve({1, 0}, {PathSegment::arc({0, 1}, Arc::bulgeForSweep(-1.5 * pi))}),
         {-1, -1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect2 b = c.curve.bounds();
        EXPECT_NEAR(b.minX, c.expected.minX, 1e-12);
        EXPECT_NEAR(b.minY, c.expected.minY, 1e-12);
        EXPECT_NEAR(b.maxX, c.expected.maxX, 1e-12);
        EXPECT_NEAR(b.maxY, c.expected.maxY, 1e-12);
    }
}

TEST(Bounds, HoldsTheFlattenedPointsTightly) {
    // Handles and arc reach well outside the end points, so a box built from the ends alone would
    // fail.
    const PathCurve c({0, 0}, {PathSegment::cubic({-3, 4}, {6, 7}, {4, -2}), PathSegment::arc({-1, -3}, -0.8),
                               PathSegment::cubic({2, -9}, {-5, 1}, {0, 0})});
    const Rect2 b = c.bounds();
    const Rect2 flat = points::bounds(c.flattened(true, 1e-4));
    // The two checks together enclose the result from both sides. The box must hold the sampled
    // points, up to rounding, and must not be larger than the sampled box by more than the
    // flattening tolerance.
    EXPECT_TRUE(b.expanded(1e-9).contains(flat));
    EXPECT_TRUE(flat.expanded(1e-4).contains(b));
}

// ---- Transforms, reversal, clean-up ----

TEST(Transformed, ArcsStayArcsUnderSimilarities) {
    // The last cubic returns to (1,0), so the curve can be flattened as closed below.
    const PathCurve c({1, 0}, {PathSegment::arc({-1, 0}, 0.6), PathSegment::line({0, -3}),
                               PathSegment::cubic({1, -3}, {2, -1}, {1, 0})});
    const PathCurve mirrored = c.transformed(Transform2D::scale(-1, 1));
    EXPECT_EQ(mirrored.start, Vec2(-1, 0));
    // Mirroring reverses the sense of rotation, so the bulge changes sign while its size stays.
    EXPECT_EQ(mirrored.segments[0], PathSegment::arc({1, 0}, -0.6));
    EXPECT_EQ(mirrored.segments[2], PathSegment::cubic({-1, -3}, {-2, -1}, {-1, 0}));

    const PathCurve turned = c.transformed(Transform2D::rotationAbout(0.7, {2, 1}).concatenating(Transform2D::scale(3, 3)));
    EXPECT_TRUE(turned.segments[0].isArc());
    // Turning and uniform scaling leave a bulge as it is. The exact comparison demands that it is
    // carried over and not computed again.
    EXPECT_EQ(turned.segments[0].bulge, 0.6);

    // Whatever the transform, the image of the curve is the curve of the image.
    for (const Transform2D& t : {Transform2D::scale(-1, 1), Transform2D::scale(2, 1), Transform2D(1, 0.5, 0.3, 1, 4, -2),
                                 Transform2D::rotationAbout(0.7, {2, 1})}) {
        // The list holds a mirror, a non-uniform scale, a shear with translation and a rotation,
        // so arcs that stay arcs and arcs that must become cubics are both covered.
        const PathCurve mapped = c.transformed(t);
        for (const Vec2& p : c.flattened(true, 1e-4)) {
            // Flattening first and transforming the points gives the reference, since it involves
            // no special handling of arcs.
            const Vec2 q = t.apply(p);
            const auto near = mapped.flattened(true, 1e-5);
            double best = inf;
            for (std::size_t i = 0; i < near.size(); ++i)
                best = std::min(best, distanceSquared(q, near[i], near[(i + 1) % near.size()]));
            // Leaves room for both flattening tolerances and for the small error of cubics
            // standing in for arcs.
            EXPECT_LT(std::sqrt(best), 2e-3);
        }
    }
}

TEST(Transformed, NonUniformScaleTurnsArcsIntoCubics) {
    const PathCurve c({0, 0}, {PathSegment::arc({2, 0}, 1), PathSegment::arc({3, 0}, 0)});
    // Scaling one axis turns the half circle into half an ellipse, which no bulge can describe. It
    // becomes two cubics, so the segment count grows and segment indices from before the call no
    // longer match.
    const PathCurve s = c.transformed(Transform2D::scale(2, 1));
    ASSERT_EQ(s.segments.size(), 3u);
    EXPECT_TRUE(s.segments[0].isCubic());
    EXPECT_TRUE(s.segments[1].isCubic());
    EXPECT_EQ(s.segments[1].to, Vec2(4, 0));
    EXPECT_EQ(s.segments[2], PathSegment::line({6, 0})); // the degenerate arc became a line
    EXPECT_NEAR(s.bounds().minY, -1, 1e-3);
}

TEST(Reversed, RunsBackwardsAndTwiceIsIdentity) {
    const PathCurve c({0, 0}, {PathSegment::line({1, 0}), PathSegment::arc({2, 1}, 0.3),
                               PathSegment::cubic({3, 1}, {3, 2}, {2, 3})});
    // Each segment now ends where it used to start. A cubic also swaps its handles, and an arc
    // flips the sign of its bulge because it is run the other way.
    const PathCurve r = c.reversed();
    EXPECT_EQ(r.start, Vec2(2, 3));
    EXPECT_EQ(r.segments[0], PathSegment::cubic({3, 2}, {3, 1}, {2, 1}));
    EXPECT_EQ(r.segments[1], PathSegment::arc({1, 0}, -0.3));
    EXPECT_EQ(r.segments[2], PathSegment::line({0, 0}));
    // Reversal moves and negates numbers without calculating new ones, so doing it twice restores
    // the curve exactly.
    EXPECT_EQ(r.reversed(), c);
    EXPECT_EQ(r.bounds(), c.bounds());
    EXPECT_EQ(PathCurve({1, 1}, {}).reversed(), PathCurve({1, 1}, {}));
}

TEST(Cleaned, DropsSegmentsThatGoNowhere) {
    const PathCurve c({0, 0}, {
                                  PathSegment::line({0.0005, 0}),           // dropped
                                  PathSegment::arc({0, 0.0009}, 1),         // dropped: still near (0, 0)
                                  PathSegment::cubic({1, 0}, {1, 1}, {0, 0}), // a loop: kept
                                  PathSegment::cubic({0, 0}, {0.0001, 0}, {0, 0.0002}), // dropped
                                  PathSegment::line({5, 0}),
                              });
    const PathCurve k = c.cleaned(0.001);
    EXPECT_EQ(k.start, Vec2(0, 0));
    // The loop ends where it starts, yet it is kept because its handles reach out. A cubic goes
    // away just when its handles and its end all stay near the reference point.
    EXPECT_EQ(k.segments, (std::vector<PathSegment>{PathSegment::cubic({1, 0}, {1, 1}, {0, 0}), PathSegment::line({5, 0})}));
    // The reference point stays at the last kept end, so tiny steps cannot creep.
    const PathCurve creep({0, 0}, {PathSegment::line({0.0006, 0}), PathSegment::line({0.0012, 0})});
    // The first step is 0.0006 and is dropped. The second is measured from (0,0), not from the
    // dropped end, so it counts as 0.0012 and stays. Measured one by one, both would vanish.
    EXPECT_EQ(creep.cleaned(0.001).segments, std::vector<PathSegment>{PathSegment::line({0.0012, 0})});
}

// ---- Constructors ----

TEST(Constructors, Polyline) {
    EXPECT_EQ(PathCurve::polyline({}, true), PathCurve({0, 0}, {}));
    // A single point gets no closing line, although the closed flag is set.
    EXPECT_EQ(PathCurve::polyline({{1, 1}}, true), PathCurve({1, 1}, {}));
    // The closing line is added even when the points already return to the start.
    const PathCurve c = PathCurve::polyline({{0, 0}, {1, 0}, {0, 0}}, true);
    // Two lines between the three points plus a closing line of zero length.
    EXPECT_EQ(c.segments.size(), 3u);
    EXPECT_EQ(c.segments.back(), PathSegment::line({0, 0}));
    EXPECT_FALSE(c.hasCurves());
}

TEST(Constructors, CircleAndEllipse) {
    // Two half circles are the least that can do this: a single arc back to its own start has a
    // zero chord and therefore no circle.
    EXPECT_EQ(PathCurve::circle({1, 2}, 3),
              PathCurve({4, 2}, {PathSegment::arc({-2, 2}, 1), PathSegment::arc({4, 2}, 1)}));
    // Equal radii give true arcs; the cubics below are for unequal radii.
    EXPECT_EQ(PathCurve::ellipse({1, 2}, 3, 3), PathCurve::circle({1, 2}, 3));

    const PathCurve e = PathCurve::ellipse({1, 2}, 3, 2);
    ASSERT_EQ(e.segments.size(), 4u);
    for (const auto& s : e.segments) EXPECT_TRUE(s.isCubic());
    EXPECT_EQ(e.start, Vec2(4, 2));
    EXPECT_EQ(e.end(), Vec2(4, 2));
    // The joints of the four pieces sit on the axes, so the box 1 ± 3 by 2 ± 2 is met to within
    // rounding.
    const Rect2 b = e.bounds();
    EXPECT_NEAR(b.minX, -2, 1e-12);
    EXPECT_NEAR(b.maxX, 4, 1e-12);
    EXPECT_NEAR(b.minY, 0, 1e-12);
    EXPECT_NEAR(b.maxY, 4, 1e-12);
}

TEST(Constructors, RoundedRectangle) {
    const Rect2 r(0, 0, 10, 4);
    // One letter per segment, so the order of sides and corners reads as a word.
    const auto kinds = [](const PathCurve& c) {
        std::string s;
        for (const auto& seg : c.segments) s += seg.isLine() ? 'L' : seg.isArc() ? 'A' : 'C';
        return s;
    };
    // Radius 5 is held at half the height: the left and right sides vanish.
    const PathCurve pill = PathCurve::roundedRectangle(r, 5);
    // The radius becomes 4 / 2 = 2, so two sides of length 6 remain. Sides without length are left
    // out instead of being stored as zero-length lines.
    EXPECT_EQ(kinds(pill), "LAALAA");
    EXPECT_EQ(pill.start, Vec2(2, 0));
    EXPECT_EQ(pill.end(), pill.start);
    EXPECT_EQ(pill.segments[1], PathSegment::arc({10, 2}, 0.4142135623730951));
    // Each box contains the other within 1e-12, so the two are equal up to rounding.
    EXPECT_TRUE(pill.bounds().expanded(1e-12).contains(r));
    EXPECT_TRUE(r.expanded(1e-12).contains(pill.bounds()));

    EXPECT_EQ(PathCurve::roundedRectangle(r, 0), PathCurve::polyline({{0, 0}, {10, 0}, {10, 4}, {0, 4}}, true));
    // A negative or NaN radius acts as 0 and gives plain corners.
    EXPECT_EQ(kinds(PathCurve::roundedRectangle(r, -2)), "LLLL");
    EXPECT_EQ(PathCurve::roundedRectangle(r, nan), PathCurve::roundedRectangle(r, 0));
    EXPECT_EQ(kinds(PathCurve::roundedRectangle(r, 1)), "LALALALA");

    // A square with half-width corners is a circle: the first side ends at the start and goes.
    const PathCurve round = PathCurve::roundedRectangle(Rect2(0, 0, 4, 4), 9);
    EXPECT_EQ(kinds(round), "AAAA");
    EXPECT_EQ(round.start, Vec2(2, 0));
    EXPECT_EQ(round.end(), Vec2(2, 0));
    // Four quarter arcs have to share one centre, (2,2), for every flattened point to be 2 away
    // from it.
    for (const Vec2& p : round.flattened(true)) EXPECT_NEAR(p.distance({2, 2}), 2, 1e-12);
}

// ---- Equality, hashing, JSON ----

TEST(PathSegmentValue, EqualityAndHashUseOnlyTheCaseFields) {
    // A segment has the fields of all three kinds, so a line can carry leftovers in bulge and
    // handles. These must not affect equality or the hash.
    PathSegment stray = PathSegment::line({1, 2});
    stray.bulge = 7;
    stray.c1 = {9, 9};
    EXPECT_EQ(stray, PathSegment::line({1, 2}));
    EXPECT_EQ(std::hash<PathSegment>{}(stray), std::hash<PathSegment>{}(PathSegment::line({1, 2})));
    // The two have the same shape but are of different kinds, and that is enough to make them
    // unequal.
    EXPECT_NE(PathSegment::line({1, 2}), PathSegment::arc({1, 2}, 0));
    EXPECT_NE(PathSegment::arc({1, 2}, 0.5), PathSegment::arc({1, 2}, -0.5));
    // 0.0 and -0.0 compare equal but have different bits. Equal values must hash alike, so the
    // hash cannot simply take the bits.
    EXPECT_EQ(std::hash<PathSegment>{}(PathSegment::arc({0.0, 2}, -0.0)),
              std::hash<PathSegment>{}(PathSegment::arc({-0.0, 2}, 0.0)));
    const PathCurve a({0, 0}, {PathSegment::line({1, 0})});
    const PathCurve b({-0.0, 0}, {PathSegment::line({1, 0})});
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<PathCurve>{}(a), std::hash<PathCurve>{}(b));
    EXPECT_NE(a, PathCurve({0, 0}, {PathSegment::line({1, 0}), PathSegment::line({1, 0})}));
}

TEST(PathCurveJson, WritesCompactArraysAndReadsThemBack) {
    const PathCurve c({1, 2}, {PathSegment::line({3, 4}), PathSegment::arc({5, 6}, 0.5),
                               PathSegment::cubic({7, 8}, {9, 10}, {11, 12.25})});
    const json j = c.toJson();
    // The length of the array tells the kind: 2 numbers are a line, 3 an arc with its bulge last,
    // 6 a cubic. Comparing parsed values keeps key order and number formatting out of the test.
    EXPECT_EQ(j, json::parse(R"({"start":[1,2],"segments":[[3,4],[5,6,0.5],[7,8,9,10,11,12.25]]})"));
    EXPECT_EQ(PathCurve::fromJson(j), c);
    EXPECT_EQ(PathCurve::fromJson(json::parse(R"({"start":[0,0],"segments":[]})")), PathCurve({0, 0}, {}));

    const PathCurve bad({0, 0}, {PathSegment::arc({1, 1}, nan)});
    // JSON has no way to write NaN, so the failure has to come on writing and not when the data is
    // read back.
    EXPECT_THROW((void)bad.toJson(), EncodingError);
}

TEST(PathCurveJson, ReadingErrors) {
    const struct {
        const char* text;
        // Arrays of the right type but the wrong length are dataCorrupted, a missing key is
        // keyNotFound, and a value of the wrong type is typeMismatch.
        DecodingError::Kind kind;
        const char* description; // checked when not empty
    } cases[] = {
        {R"({"start":[1,2,3],"segments":[]})", DecodingError::Kind::dataCorrupted, "start needs x, y"},
        {R"({"start":[],"segments":[]})", DecodingError::Kind::dataCorrupted, "start needs x, y"},
        {R"({"start":[0,0],"segments":[[1,2],[1,2,3,4]]})", DecodingError::Kind::dataCorrupted,
         "segment with 4 numbers"},
        {R"({"start":[0,0],"segments":[[]]})", DecodingError::Kind::dataCorrupted, "segment with 0 numbers"},
        {R"({"start":[0,0],"segments":[[1,2,3,4,5,6,7]]})", DecodingError::Kind::dataCorrupted,
         "segment with 7 numbers"},
        {R"({"segments":[]})", DecodingError::Kind::keyNotFound, ""},
        {R"({"start":[0,0]})", DecodingError::Kind::keyNotFound, ""},
        {R"({"start":{"x":0,"y":0},"segments":[]})", DecodingError::Kind::typeMismatch, ""},
        {R"({"start":[0,"1"],"segments":[]})", DecodingError::Kind::typeMismatch, ""},
        {R"({"start":[0,0],"segments":[[1,true]]})", DecodingError::Kind::typeMismatch, ""},
        {R"({"start":[0,0],"segments":[3]})", DecodingError::Kind::typeMismatch, ""},
        {R"({"start":[0,0],"segments":{}})", DecodingError::Kind::typeMismatch, ""},
        {R"([[0,0]])", DecodingError::Kind::typeMismatch, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Caught by hand because EXPECT_THROW would check the type but give no access to kind and
        // description. An exception of another type leaves the handler and fails the test.
        try {
            (void)PathCurve::fromJson(json::parse(c.text));
            // Without this line a text that is wrongly accepted would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            // An empty string starts with its terminator, so the text check is skipped for those
            // rows.
            if (*c.description) {
                EXPECT_EQ(e.description(), c.description);
                EXPECT_STREQ(e.what(), c.description);
            }
        }
    }
}

} // namespace
