/*
 * Checks the conversion of B-splines to line and cubic Bézier segments, and the direct evaluation
 * of spline points, against a slow reference written straight from the basis definition. The
 * reference multiplies the control points by recursive basis values, while a second helper
 * evaluates a converted segment at a local parameter, so both sides can be compared at the same
 * place on the curve. Knot vectors here follow one layout: n control points of degree p take n + p
 * + 1 knots, and the curve is defined from knot p to knot n. The last tests compare the static
 * PathCurve entries with the free functions for the same input.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Geometry/BSplineConversion.h"
#include "QuarnCore/Geometry/CurveChain.h"

using namespace quarn;

namespace {

void expectControlPointNear(Vec2 a, Vec2 b, double tol, const char* what = "") {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
}

// Cox–de Boor basis function N(i, p) at u over half-open spans, 0/0 taken as 0.
double basis(const std::vector<double>& t, int i, int p, double u) {
    // The right end of a span is excluded, so at the last knot of a clamped vector every basis
    // value is 0. Callers have to sample below that knot or they would compare against the origin.
    if (p == 0) return t[i] <= u && u < t[i + 1] ? 1 : 0;
    double v = 0;
    const double l = t[i + p] - t[i];
    if (l != 0) v += (u - t[i]) / l * basis(t, i, p - 1, u);
    const double r = t[i + p + 1] - t[i + 1];
    if (r != 0) v += (t[i + p + 1] - u) / r * basis(t, i + 1, p - 1, u);
    return v;
}

// Visits every control point, not just the p + 1 that matter at u, so it needs no span search that
// could itself be wrong. It reads up to t[ctrl.size() + p], and its cost rules it out for very
// long splines.
Vec2 splinePoint(int p, const std::vector<double>& t, const std::vector<Vec2>& ctrl, double u) {
    Vec2 s;
    for (int i = 0; i < static_cast<int>(ctrl.size()); ++i) s += ctrl[i] * basis(t, i, p, u);
    return s;
}

// A segment holds no start point, so the caller passes the end of the one before it. The parameter
// v runs from 0 to 1 within this segment, not over the knots.
Vec2 segmentPoint(Vec2 from, const PathSegment& s, double v) {
    if (s.isLine()) return from.lerp(s.to, v);
    const double w = 1 - v;
    return from * (w * w * w) + s.c1 * (3 * w * w * v) + s.c2 * (3 * w * v * v) + s.to * (v * v * v);
}

struct SplineCase {
    const char* what;
    int degree;
    std::vector<double> knots;
    std::vector<Vec2> control;
};

// Every segment must reproduce the spline exactly over its knot span.
TEST(SplineBeziers, ReproducesTheSplineOverEverySpan) {
    const std::vector<Vec2> six{{0, 0}, {10, 25}, {30, -5}, {42, 18}, {55, 40}, {70, 2}};
    const std::vector<SplineCase> cases{
        {"cubic, clamped, uneven knots", 3, {0, 0, 0, 0, 0.7, 2.5, 4, 4, 4, 4}, six},
        {"cubic, unclamped, knots far from 0", 3, {10, 12, 15, 19, 20, 26, 30, 31, 35, 40}, six},
        {"quadratic, double interior knot", 2, {0, 0, 0, 1, 1, 2, 2, 2}, {six.begin(), six.begin() + 5}},
        {"quadratic, uniform", 2, {0, 1, 2, 3, 4, 5, 6, 7, 8}, six},
        {"linear, clamped", 1, {0, 0, 1, 3, 4, 6, 7, 7}, six},
    };
    for (const auto& c : cases) {
        const auto curve = splineBeziers(c.degree, c.knots, c.control);
        ASSERT_TRUE(curve) << c.what;
        const std::size_t p = c.degree;
        std::size_t seg = 0;
        Vec2 from = curve->start;
        expectControlPointNear(from, splinePoint(c.degree, c.knots, c.control, c.knots[p]), 1e-9, c.what);
        // Walks the knot spans of the domain in step with the segments. For the double interior
        // knot case, p is 2 and there are 5 control points, so k takes 2, 3 and 4: the spans are 0
        // to 1, 1 to 1 and 1 to 2, the middle one is skipped and two segments remain.
        for (std::size_t k = p; k < c.control.size(); ++k) {
            const double u0 = c.knots[k], u1 = c.knots[k + 1];
            if (u0 == u1) continue;
            // Must stop the test here, since the next line would index past the end if too few
            // segments came back.
            ASSERT_LT(seg, curve->segments.size()) << c.what;
            const PathSegment& s = curve->segments[seg++];
            // Quadratics are expected as cubics too; only degree 1 gives lines.
            EXPECT_EQ(s.isLine(), c.degree == 1) << c.what;
            // Stops short of 1, where the reference drops to 0 on a clamped end. Six samples still
            // pin down a cubic, which four determine.
            for (double v : {0.0, 0.1, 0.3, 0.5, 0.8, 0.95})
                expectControlPointNear(segmentPoint(from, s, v), splinePoint(c.degree, c.knots, c.control, u0 + (u1 - u0) * v),
                           1e-9, c.what);
            from = s.to;
        }
        EXPECT_EQ(seg, curve->segments.size()) << c.what;
    }
}

TEST(SplineBeziers, BezierKnotsGiveTheBezier) {
    // A single clamped cubic span is the Bézier of its control points.
    const std::vector<Vec2> ctrl{{1, 1}, {2, 5}, {6, 5}, {8, 0}};
    const auto cubic = splineBeziers(3, std::vector<double>{0, 0, 0, 0, 2, 2, 2, 2}, ctrl);
    ASSERT_TRUE(cubic);
    ASSERT_EQ(cubic->segments.size(), 1u);
    EXPECT_EQ(cubic->start, ctrl[0]);
    const PathSegment& s = cubic->segments[0];
    ASSERT_TRUE(s.isCubic());
    expectControlPointNear(s.c1, ctrl[1], 1e-12);
    expectControlPointNear(s.c2, ctrl[2], 1e-12);
    expectControlPointNear(s.to, ctrl[3], 1e-12);

    // A quadratic span is raised to the cubic with handles at two thirds.
    const auto quad = splineBeziers(2, std::vector<double>{0, 0, 0, 1, 1, 1}, std::vector<Vec2>{{0, 0}, {3, 6}, {6, 0}});
    ASSERT_TRUE(quad);
    ASSERT_EQ(quad->segments.size(), 1u);
    // From the control points (0, 0), (3, 6), (6, 0): the first handle is 2/3 of the way from the
    // start to the middle, (2, 4), and the second 2/3 of the way from the end to the middle, (4,
    // 4).
    expectControlPointNear(quad->segments[0].c1, {2, 4}, 1e-12);
    expectControlPointNear(quad->segments[0].c2, {4, 4}, 1e-12);
    expectControlPointNear(quad->segments[0].to, {6, 0}, 1e-12);
}

TEST(SplineBeziers, EmptySpansAreSkippedAndSegmentsChain) {
    // The triple interior knot leaves a corner: two cubics, meeting exactly.
    const std::vector<Vec2> ctrl{{0, 0}, {1, 2}, {2, 2}, {3, 0}, {4, -2}, {5, -2}, {6, 0}};
    // Only the spans 0 to 1 and 1 to 2 have length. The first uses control points 0 to 3 and the
    // second 3 to 6, so they share (3, 0).
    const auto curve = splineBeziers(3, std::vector<double>{0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}, ctrl);
    ASSERT_TRUE(curve);
    ASSERT_EQ(curve->segments.size(), 2u);
    expectControlPointNear(curve->segments[0].to, {3, 0}, 1e-12);
    expectControlPointNear(curve->segments[1].c1, {4, -2}, 1e-12);
    expectControlPointNear(curve->segments[1].to, {6, 0}, 1e-12);
}

TEST(SplineBeziers, RefusesWhatIsNoUsableSpline) {
    const std::vector<Vec2> four{{0, 0}, {1, 1}, {2, 0}, {3, 1}};
    const std::vector<SplineCase> cases{
        {"degree 0", 0, {0, 1, 2, 3}, four},
        {"degree 4", 4, {0, 0, 0, 0, 0, 1, 1, 1, 1}, four},
        {"negative degree", -1, {0, 1, 2}, four},
        {"one knot too many", 3, {0, 0, 0, 0, 1, 1, 1, 1, 1}, four},
        {"one knot too few", 3, {0, 0, 0, 1, 1, 1, 1}, four},
        {"no control points", 1, {0, 1}, {}},
        {"as many control points as the degree", 2, {0, 0, 0, 1, 1}, {{0, 0}, {1, 1}}},
        {"fewer control points than the degree", 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {1, 1}}},
        {"every knot equal", 2, {1, 1, 1, 1, 1, 1, 1}, four},
        {"knots running backwards", 1, {3, 2, 1, 0, -1, -2}, four},
        {"knots not numbers", 1, {0, NAN, NAN, NAN, NAN, 1}, four},
    };
    // From the case without control points onward the knot count fits the degree, so the refusal
    // has to come from too few control points or from the knot values. In the last case the outer
    // knots 0 and 1 look ordered, and comparisons with NaN are false, so a check for descending
    // knots alone would let it through.
    for (const auto& c : cases) EXPECT_FALSE(splineBeziers(c.degree, c.knots, c.control)) << c.what;
}

TEST(DeBoor, MatchesTheBasisSum) {
    const std::vector<Vec2> ctrl{{0, 0}, {4, 9}, {7, -3}, {12, 6}, {15, 1}};
    const std::vector<double> t{0, 0.5, 1, 2.5, 3, 3.5, 5, 6, 8};
    // Here k is the index of the span holding u, from the degree up to the last control point: 2.5
    // to 3, then 3 to 3.5.
    for (std::size_t k = 3; k < ctrl.size(); ++k)
        for (double v : {0.0, 0.4, 0.99}) {
            const double u = t[k] + (t[k + 1] - t[k]) * v;
            expectControlPointNear(deBoor(3, t, ctrl, k, u), splinePoint(3, t, ctrl, u), 1e-9);
        }
}

// Each degree a file's curves and surfaces use, those summed with the
// degree written out and those left to the general sum alike, agrees with
// the basis sum, plain and weighted, across its spans.
TEST(BSplinePoint, EveryDegreeAgreesWithTheBasisSum) {
    for (int p = 1; p <= 9; ++p) {
        SCOPED_TRACE(p);
        // Gives three interior knots and so four spans at every degree. The knots are p + 1 zeros,
        // the three interior ones and p + 1 fours.
        const std::size_t n = std::size_t(p) + 4;
        std::vector<Vec2> ctrl;
        std::vector<double> w;
        for (std::size_t i = 0; i < n; ++i) ctrl.push_back({double(i) * 1.5, std::sin(double(i) * 1.3) * 4}), w.push_back(1 + 0.3 * std::cos(double(i)));
        std::vector<double> t(std::size_t(p) + 1, 0.0);
        for (std::size_t k = 1; k + std::size_t(p) < n; ++k) t.push_back(double(k) + 0.2 * std::sin(double(k)));
        t.insert(t.end(), std::size_t(p) + 1, double(n - std::size_t(p)));
        ASSERT_EQ(t.size(), n + std::size_t(p) + 1);
        for (int k = 0; k <= 40; ++k) {
            // Dividing by 40.5 keeps the last sample at about 3.95, below the end knot 4, where
            // the reference and the weight sum would both be 0.
            const double u = t[std::size_t(p)] + (t[n] - t[std::size_t(p)]) * k / 40.5;
            expectControlPointNear(bSplinePoint(p, t, ctrl, {}, u), splinePoint(p, t, ctrl, u), 1e-9, "plain");
            std::vector<Vec2> weighted;
            double den = 0;
            // The weighted reference sums the control points times their weights, then divides by
            // the sum of the weights. The weights stay between 0.7 and 1.3, so the divisor is
            // positive.
            for (std::size_t i = 0; i < n; ++i) weighted.push_back(ctrl[i] * w[i]), den += w[i] * basis(t, int(i), p, u);
            expectControlPointNear(bSplinePoint(p, t, ctrl, w, u), splinePoint(p, t, weighted, u) * (1 / den), 1e-9, "weighted");
        }
    }
}

// A polyline spline of 200,000 control points, sampled as the STEP edges are
// (65,536 samples): each point is the straight interpolation of its two
// neighbours, and a span found by scanning from the first knot made this
// billions of steps.
TEST(BSplinePoint, LongSplinesFindTheirSpanAndMatchTheInterpolation) {
    const std::size_t n = 200'000;
    std::vector<Vec2> ctrl(n);
    std::vector<double> t{0, 0};
    for (std::size_t i = 0; i < n; ++i) ctrl[i] = {double(i), std::sin(double(i))};
    for (std::size_t i = 1; i + 1 < n; ++i) t.push_back(double(i) + 0.25 * std::sin(double(i))); // uneven
    t.push_back(double(n - 1));
    t.push_back(double(n - 1));
    ASSERT_EQ(t.size(), n + 2);
    const std::size_t steps = 65'536;
    const double u0 = t[1], u1 = t[n];
    // Samples must rise, because i only moves forward; the whole walk then costs n steps in total.
    // The bound on i keeps t[i + 2] and ctrl[i + 1] in the last span when u reaches u1, where f
    // becomes 1 and the last control point is expected.
    std::size_t i = 0; // degree 1: the control point i carries the knot t[i + 1]
    for (std::size_t k = 0; k <= steps; ++k) {
        const double u = u0 + double(k) * (u1 - u0) / double(steps);
        while (i + 2 < n && t[i + 2] <= u) ++i; // the oracle walks forward with u
        const double a = t[i + 1], b = t[i + 2], f = b > a ? (u - a) / (b - a) : 1;
        const Vec2 want = ctrl[i] * (1 - f) + ctrl[i + 1] * f;
        const Vec2 got = bSplinePoint(1, t, ctrl, {}, u);
        ASSERT_NEAR(got.x, want.x, 1e-6) << "u " << u;
        ASSERT_NEAR(got.y, want.y, 1e-6) << "u " << u;
    }
    // At the domain's end the last span is used; a cubic agrees with the basis sum across its spans.
    expectControlPointNear(bSplinePoint(1, t, ctrl, {}, u1), ctrl[n - 1], 1e-9, "end");
    const std::vector<Vec2> c3{{0, 0}, {4, 9}, {7, -3}, {12, 6}, {15, 1}};
    const std::vector<double> t3{0, 0.5, 1, 2.5, 3, 3.5, 5, 6, 8};
    for (double u : {2.5, 2.9, 3.0, 3.2, 3.4999}) expectControlPointNear(bSplinePoint(3, t3, c3, {}, u), splinePoint(3, t3, c3, u), 1e-9);
}

} // namespace

namespace {

TEST(PathCurveImportEntries, ForwardToTheImportAlgorithms) {
    const std::vector<double> knots{0, 0, 0, 0, 1, 1, 1, 1};
    const std::vector<quarn::Vec2> control{{0, 0}, {1, 2}, {3, 2}, {4, 0}};
    const auto viaCurve = quarn::PathCurve::spline(3, knots, control);
    // Two empty results would also compare equal, so a curve is required first.
    ASSERT_TRUE(viaCurve);
    EXPECT_EQ(viaCurve, quarn::splineBeziers(3, knots, control));

    const std::vector<quarn::PathCurve> pieces{quarn::PathCurve::polyline({{0, 0}, {1, 0}}, false),
                                               quarn::PathCurve::polyline({{1, 0}, {1, 1}}, false)};
    // The pieces meet at (1, 0) and join into one chain, which stays open because its ends (0, 0)
    // and (1, 1) lie apart.
    const auto chains = quarn::PathCurve::joinChains(pieces, 1e-6);
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains, quarn::joinChains(pieces, 1e-6));
    EXPECT_FALSE(chains[0].closed);
}

} // namespace
