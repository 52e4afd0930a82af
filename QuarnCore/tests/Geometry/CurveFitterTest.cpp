/*
 * Checks the fitting of sampled points by lines, arcs and cubics, both for whole curves (fit) and
 * for open runs whose pieces carry the index of the sample they end on (fitOpen). Known shapes are
 * compared with exact results, while freer ones go through expectFaithfulRun, which rebuilds the
 * curve from the pieces and measures the samples against it. Two tests repeat a fit under
 * different worker counts, set through a GenerationContext, to show that threading changes
 * nothing. The last part holds CurveFitter::cubic to plainCubic, a direct version of the same
 * iteration, so the arithmetic of the two has to stay in step.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "QuarnCore/Geometry/CurveFitter.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"

using namespace quarn;
using CurveFitter::FittedRun;

namespace {

using std::numbers::pi;

// Points on a circle at the given angles (degrees).
std::vector<Vec2> onCircle(Vec2 c, double r, double fromDeg, double toDeg, double stepDeg) {
    std::vector<Vec2> out;
    // Rounding keeps a quotient that lands just below a whole number from losing the last point.
    // Both ends are included: 0 to 359 in steps of 1 gives 360 points, a full ring without a
    // repeated start.
    const int n = static_cast<int>(std::lround((toDeg - fromDeg) / stepDeg));
    for (int i = 0; i <= n; ++i) {
        const double a = (fromDeg + i * stepDeg) * pi / 180;
        out.emplace_back(c.x + r * std::cos(a), c.y + r * std::sin(a));
    }
    return out;
}

double distanceToFittedPolyline(Vec2 p, const std::vector<Vec2>& poly) {
    // Starting from the first vertex lets a polyline of one point work too; an empty one must not
    // be passed.
    double best = (p - poly[0]).lengthSquared();
    for (std::size_t i = 0; i + 1 < poly.size(); ++i) best = std::min(best, distanceSquared(p, poly[i], poly[i + 1]));
    return std::sqrt(best);
}

int count(const PathCurve& c, PathSegment::Kind kind) {
    int n = 0;
    for (const PathSegment& s : c.segments) n += s.kind == kind;
    return n;
}
int count(const FittedRun& run, PathSegment::Kind kind) {
    int n = 0;
    for (const auto& f : run) n += f.segment.kind == kind;
    return n;
}

// What every fit promises: each segment ends exactly on an input point, the
// ends advance to the last point, and every input point lies within the
// tolerance of the fitted curve.
void expectFaithfulRun(const std::vector<Vec2>& pts, const FittedRun& run, double tol) {
    // The ASSERT lines leave only this helper when they fail; the calling test carries on after
    // it.
    ASSERT_FALSE(run.empty());
    std::size_t prev = 0;
    PathCurve curve(pts.front(), {});
    for (const auto& f : run) {
        // Ends must strictly advance, so no piece is empty, and the upper bound has to hold before
        // pts is indexed with the end below.
        ASSERT_GT(f.end, prev);
        ASSERT_LT(f.end, pts.size());
        EXPECT_EQ(f.segment.to, pts[f.end]);
        prev = f.end;
        curve.segments.push_back(f.segment);
    }
    EXPECT_EQ(prev, pts.size() - 1);
    // The curve is measured through a fine polyline; the extra 2e-5 in the check below makes room
    // for that flattening.
    const auto flat = curve.flattened(false, 1e-5);
    for (std::size_t i = 0; i < pts.size(); ++i)
        ASSERT_LE(distanceToFittedPolyline(pts[i], flat), tol + 2e-5) << "point " << i;
}

TEST(CurveFitter, StraightSamplesBecomeOneLine) {
    std::vector<Vec2> pts;
    for (int i = 0; i <= 100; ++i) pts.emplace_back(i, 0.5 * i);
    const PathCurve c = CurveFitter::fit(pts, false, 0.01, 30);
    // All 101 samples are collinear, so one line has to reach from the first to the last.
    EXPECT_EQ(c, PathCurve({0, 0}, {PathSegment::line({100, 50})}));
}

TEST(CurveFitter, CircleBecomesThreeQuarterAndQuarterArcs) {
    std::vector<Vec2> pts = onCircle({3, -2}, 10, 0, 359, 1);
    const PathCurve c = CurveFitter::fit(pts, true, 0.01, 30);
    ASSERT_EQ(c.segments.size(), 2u);
    EXPECT_EQ(c.start, pts[0]);
    ASSERT_TRUE(c.segments[0].isArc());
    ASSERT_TRUE(c.segments[1].isArc());
    // Samples are one degree apart, so index 270 is the point at 270 degrees. The second arc
    // covers the remaining quarter and returns to the first sample.
    EXPECT_EQ(c.segments[0].to, pts[270]);
    EXPECT_EQ(c.segments[1].to, pts[0]);
    // A bulge is the tangent of a quarter of the sweep: 270 degrees gives tan(67.5°), about 2.414,
    // and 90 degrees gives tan(22.5°), about 0.414.
    EXPECT_NEAR(c.segments[0].bulge, std::tan(1.5 * pi / 4), 1e-9);
    EXPECT_NEAR(c.segments[1].bulge, std::tan(0.5 * pi / 4), 1e-9);

    // Clockwise samples give the mirror image: negative bulges.
    std::reverse(pts.begin(), pts.end());
    const PathCurve cw = CurveFitter::fit(pts, true, 0.01, 30);
    ASSERT_EQ(cw.segments.size(), 2u);
    EXPECT_LT(cw.segments[0].bulge, 0);
    EXPECT_LT(cw.segments[1].bulge, 0);
}

TEST(CurveFitter, DenseSquareBecomesFourLinesFromItsFirstCorner) {
    // Starts in the middle of the bottom side, counter-clockwise.
    std::vector<Vec2> pts;
    // The list begins at (5, 0) and reaches the corner (10, 0) at index 20. A ring with corners
    // has to start at the first one met, not at its first sample.
    for (int i = 20; i < 40; ++i) pts.emplace_back(i * 0.25, 0);
    for (int i = 0; i < 40; ++i) pts.emplace_back(10, i * 0.25);
    for (int i = 0; i < 40; ++i) pts.emplace_back(10 - i * 0.25, 10);
    for (int i = 0; i < 40; ++i) pts.emplace_back(0, 10 - i * 0.25);
    for (int i = 0; i < 20; ++i) pts.emplace_back(i * 0.25, 0);
    const PathCurve c = CurveFitter::fit(pts, true, 0.01, 30);
    EXPECT_EQ(c, PathCurve({10, 0}, {PathSegment::line({10, 10}), PathSegment::line({0, 10}),
                                     PathSegment::line({0, 0}), PathSegment::line({10, 0})}));
}

TEST(CurveFitter, DegenerateInputsGiveOpenPolylines) {
    // With the tolerance and angle fixed, the rows vary only the points and the closed flag. A
    // closed pair gives one line and no way back, also when the first point is repeated at the
    // end; three distinct points are enough for a ring that returns to its start.
    struct Row {
        const char* name;
        std::vector<Vec2> pts;
        bool closed;
        PathCurve expected;
    } rows[] = {
        {"empty", {}, false, PathCurve()},
        {"single point", {{1, 2}}, true, PathCurve({1, 2}, {})},
        {"coincident within 1e-9", {{1, 2}, {1, 2 + 5e-10}, {1, 2}}, false, PathCurve({1, 2}, {})},
        {"closed pair", {{0, 0}, {4, 0}}, true, PathCurve({0, 0}, {PathSegment::line({4, 0})})},
        {"closed pair with closing point", {{0, 0}, {4, 0}, {0, 0}}, true,
         PathCurve({0, 0}, {PathSegment::line({4, 0})})},
        {"open pair", {{0, 0}, {4, 0}}, false, PathCurve({0, 0}, {PathSegment::line({4, 0})})},
        {"near duplicates dropped", {{0, 0}, {0, 5e-10}, {4, 0}}, false,
         PathCurve({0, 0}, {PathSegment::line({4, 0})})},
        {"closed triangle", {{0, 0}, {4, 0}, {0, 3}}, true,
         PathCurve({0, 0}, {PathSegment::line({4, 0}), PathSegment::line({0, 3}), PathSegment::line({0, 0})})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(CurveFitter::fit(r.pts, r.closed, 0.01, 30), r.expected);
    }
}

TEST(CurveFitter, NonFinitePointsAreNotFitted) {
    const std::vector<Vec2> pts{{0, 0}, {1, 0}, {NAN, 1}, {3, 0}, {INFINITY, 0}};
    const PathCurve c = CurveFitter::fit(pts, true, 0.01, 30);
    // Five points on a closed ring give five lines, the closing one included; the open run below
    // has four. Only counts and indices are compared, since NaN equals nothing, not even itself.
    EXPECT_EQ(c.segments.size(), 5u);
    EXPECT_EQ(count(c, PathSegment::Kind::line), 5);
    const FittedRun run = CurveFitter::fitOpen(pts, 0.01, 30);
    ASSERT_EQ(run.size(), 4u);
    for (std::size_t i = 0; i < run.size(); ++i) EXPECT_EQ(run[i].end, i + 1);
}

TEST(CurveFitter, FitOpenEndsIndexTheGivenList) {
    EXPECT_TRUE(CurveFitter::fitOpen({}, 0.01, 30).empty());
    EXPECT_TRUE(CurveFitter::fitOpen(std::vector<Vec2>{{1, 1}}, 0.01, 30).empty());
    EXPECT_EQ(CurveFitter::fitOpen(std::vector<Vec2>{{0, 0}, {2, 1}}, 0.01, 30),
              (FittedRun{{PathSegment::line({2, 1}), 1}}));
    // Nothing is dropped first: a repeated point keeps its own index.
    const std::vector<Vec2> repeated{{0, 0}, {1, 0}, {1, 0}, {2, 0}};
    // Unlike fit, which drops near duplicates, fitOpen has to keep indices valid for the caller's
    // own list, so the last end is 3 and not 2.
    const FittedRun run = CurveFitter::fitOpen(repeated, 0.01, 30);
    ASSERT_FALSE(run.empty());
    EXPECT_EQ(run.back().end, 3u);
    // A corner splits the run: the L-shape becomes two lines meeting at index 5.
    std::vector<Vec2> ell;
    // Indices 0 to 5 run along x and 6 to 10 up y. The right angle at index 5 exceeds the 30
    // degree limit.
    for (int i = 0; i <= 5; ++i) ell.emplace_back(i, 0);
    for (int i = 1; i <= 5; ++i) ell.emplace_back(5, i);
    EXPECT_EQ(CurveFitter::fitOpen(ell, 0.01, 30),
              (FittedRun{{PathSegment::line({5, 0}), 5}, {PathSegment::line({5, 5}), 10}}));
}

// The three sample points turn by 89° or 91° per step around a circle of
// radius 10; the tolerance is loose enough for every other test of an arc.
TEST(CurveFitter, NoArcTurnsAQuarterTurnBetweenNeighbours) {
    struct Row {
        double step;
        int arcs;
    } rows[] = {{89, 1}, {91, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE("step " + std::to_string(r.step));
        const auto pts = onCircle({0, 0}, 10, 0, 2 * r.step, r.step);
        // The middle of a chord lies 2.87 off the circle for 89 degree steps and 2.99 for 91, both
        // within 3.1. With the corner angle at 180 degrees, only the turn between neighbours is
        // left to tell the rows apart.
        const FittedRun run = CurveFitter::fitOpen(pts, 3.1, 180);
        EXPECT_EQ(count(run, PathSegment::Kind::arc), r.arcs);
        expectFaithfulRun(pts, run, 3.1);
    }
}

TEST(CurveFitter, ArcRadiusLimits) {
    // The rows bracket each limit rather than hit it: the smallest radius allowed lies between
    // 0.04 and 0.06, the largest between 4000 and 6000. Samples and tolerance are the same on both
    // sides of a limit, so only the radius can change the answer.
    struct Row {
        const char* name;
        double radius, stepDeg, sweepDeg, tol;
        bool arc;
    } rows[] = {
        {"radius 0.04 refused", 0.04, 10, 180, 0.0005, false},
        {"radius 0.06 allowed", 0.06, 10, 180, 0.0005, true},
        {"radius 6000 refused", 6000, 0.1, 30, 0.5, false},
        {"radius 4000 allowed", 4000, 0.1, 30, 0.5, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto pts = onCircle({1, 1}, r.radius, 10, 10 + r.sweepDeg, r.stepDeg);
        const FittedRun run = CurveFitter::fitOpen(pts, r.tol, 30);
        // Only the presence of an arc is fixed, not the number. A refused arc must still be
        // replaced by other pieces that stay within tolerance, which the next check covers.
        EXPECT_EQ(count(run, PathSegment::Kind::arc) > 0, r.arc);
        expectFaithfulRun(pts, run, r.tol);
    }
}

TEST(CurveFitter, SmoothCurvesStayWithinToleranceAndGetLighter) {
    struct Row {
        const char* name;
        std::vector<Vec2> pts;
        double tol;
    };
    std::vector<Row> rows;
    {
        std::vector<Vec2> wave;
        for (int i = 0; i <= 600; ++i) wave.emplace_back(i * 0.05, 4 * std::sin(i * 0.05));
        rows.push_back({"sine", wave, 0.01});
    }
    {
        std::vector<Vec2> spiral;
        for (int i = 0; i <= 1500; ++i) {
            const double a = i * 0.01;
            spiral.emplace_back((2 + a) * std::cos(a), (2 + a) * std::sin(a));
        }
        rows.push_back({"spiral", spiral, 0.005});
    }
    {
        std::vector<Vec2> ellipse;
        for (int i = 0; i <= 400; ++i) {
            const double a = pi * i / 400;
            ellipse.emplace_back(30 * std::cos(a), 8 * std::sin(a));
        }
        rows.push_back({"half ellipse", ellipse, 0.01});
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const FittedRun run = CurveFitter::fitOpen(r.pts, r.tol, 30);
        expectFaithfulRun(r.pts, run, r.tol);
        // At least ten times fewer pieces than points: no more than 60 for the 601 samples of the
        // sine.
        EXPECT_LT(run.size() * 10, r.pts.size());
        // At least one piece has to be an arc or a cubic; a fine polyline alone does not pass.
        EXPECT_LT(count(run, PathSegment::Kind::line), static_cast<int>(run.size()));
    }
}

TEST(CurveFitter, ClosedRingWithoutCornersWrapsTangents) {
    // An ellipse is no circle, so cubics carry it; the closing point must be
    // the start exactly and the whole ring stays within tolerance.
    std::vector<Vec2> pts;
    // Even at its sharp ends the ellipse turns by only about 2 degrees per sample, far below the
    // 30 that make a corner, so the ring keeps its first sample as start.
    for (int i = 0; i < 500; ++i) {
        const double a = 2 * pi * i / 500;
        pts.emplace_back(25 * std::cos(a), 9 * std::sin(a));
    }
    const PathCurve c = CurveFitter::fit(pts, true, 0.01, 30);
    ASSERT_FALSE(c.segments.empty());
    EXPECT_EQ(c.start, pts[0]);
    EXPECT_EQ(c.segments.back().to, c.start);
    EXPECT_GT(count(c, PathSegment::Kind::cubic), 0);
    EXPECT_LT(c.segments.size(), 60u);
    const auto flat = c.flattened(true, 1e-5);
    for (const Vec2& p : pts) ASSERT_LE(distanceToFittedPolyline(p, flat), 0.01 + 2e-5);
}

TEST(CurveFitter, CubicRefusesWhatItCannotFollow) {
    // A quarter circle fits one cubic within 0.01 mm at radius 5; a U-turn with
    // tangents pointing the same way cannot be followed within tolerance.
    const auto arc = onCircle({0, 0}, 5, 0, 90, 3);
    // Both indices are inclusive, and both tangents point along the direction of travel: up at (5,
    // 0) and left at (0, 5).
    const auto seg = CurveFitter::cubic(arc, 0, arc.size() - 1, {0, 1}, {-1, 0}, 0.01);
    ASSERT_TRUE(seg.has_value());
    EXPECT_TRUE(seg->isCubic());
    EXPECT_EQ(seg->to, arc.back());
    EXPECT_FALSE(CurveFitter::cubic(arc, 0, arc.size() - 1, {0, 1}, {0, 1}, 0.01).has_value());
    // Steep tangents through three collinear samples: the S-curve meets every
    // sample exactly but swings about 0.13 mm off the line between them.
    const std::vector<Vec2> line{{0, 0}, {1, 0}, {2, 0}};
    // Shows that the curve is also checked between the samples: the same span is refused at 0.01
    // and accepted at 0.2.
    const Vec2 steep = Vec2(1, 2).normalized();
    EXPECT_FALSE(CurveFitter::cubic(line, 0, 2, steep, steep, 0.01).has_value());
    EXPECT_TRUE(CurveFitter::cubic(line, 0, 2, steep, steep, 0.2).has_value());
    // Coincident samples have no length to parameterise.
    const std::vector<Vec2> same{{1, 1}, {1, 1}, {1, 1}};
    EXPECT_FALSE(CurveFitter::cubic(same, 0, 2, {1, 0}, {1, 0}, 0.01).has_value());
}

} // namespace

// A zigzag of wavy rows, long enough for the runs between its corners to be
// fitted on several threads: the pieces must not depend on how many.
TEST(CurveFitter, FitOpenGivesTheSamePiecesAtAnyWorkerCount) {
    // Even rows run right and odd rows run back, 30,000 points in all. The wave's height of 0.01
    // stays just under the tolerance of 0.012 used below.
    std::vector<Vec2> rows;
    for (int row = 0; row < 60; ++row)
        for (int col = 0; col < 500; ++col)
            rows.push_back({(row % 2 == 0 ? col : 500 - col) * 0.3, row * 0.5 + 0.01 * std::sin(col * 0.7)});
    // Fails loudly if the threshold for threading ever grows past this input; otherwise the
    // comparison could pass without any threads at work.
    ASSERT_GE(rows.size(), CurveFitter::parallelPoints);
    // Each call runs in a new context whose budget differs only in its worker count.
    const auto fitWith = [&](int workers) {
        ComputeBudget budget = ComputeBudget::mac();
        budget.parallelWorkers = workers;
        return GenerationContext::run(std::make_shared<GenerationContext>(budget),
                                      [&] { return CurveFitter::fitOpen(rows, 0.012, 40); });
    };
    const FittedRun one = fitWith(1);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.back().end, rows.size() - 1);
    // The single-worker result is the reference. The last count is at least 4, and higher where
    // the machine has more processors.
    for (const int workers : {2, 3, std::max(4, ComputeBudget::activeProcessors())})
        EXPECT_TRUE(fitWith(workers) == one) << workers << " workers";
}

// A staircase of square turns every quarter of a corner-marking block, so that
// turns fall on and beside the blocks' edges: on any worker count every turn
// ends a piece and no piece runs past one.
TEST(CurveFitter, FitOpenEndsPiecesAtEveryTurnOnAnyWorkerCount) {
    // Steps are 0.1 long and the direction changes after each `stair` points, so the turns lie
    // exactly at the multiples of `stair`. The five points beyond three blocks leave a short rest
    // at the end.
    const std::size_t stair = CurveFitter::cornerBlock / 4;
    std::vector<Vec2> pts{{0, 0}};
    for (std::size_t i = 1; i < 3 * CurveFitter::cornerBlock + 5; ++i) {
        const bool alongX = (i - 1) / stair % 2 == 0;
        pts.push_back(pts.back() + (alongX ? Vec2{0.1, 0} : Vec2{0, 0.1}));
    }
    for (const int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        ComputeBudget budget = ComputeBudget::mac();
        budget.parallelWorkers = workers;
        const FittedRun run = GenerationContext::run(std::make_shared<GenerationContext>(budget),
                                                     [&] { return CurveFitter::fitOpen(pts, 0.01, 40); });
        ASSERT_FALSE(run.empty());
        EXPECT_EQ(run.back().end, pts.size() - 1);
        std::size_t from = 0;
        for (const auto& piece : run) {
            // The next turn after this piece's start must not lie inside it.
            const std::size_t nextTurn = (from / stair + 1) * stair;
            EXPECT_LE(piece.end, nextTurn) << "piece from " << from;
            from = piece.end;
        }
        // The converse check: pieces may end between turns, but each turn inside the list has to
        // be the end of one.
        for (std::size_t turn = stair; turn < pts.size() - 1; turn += stair)
            EXPECT_TRUE(std::any_of(run.begin(), run.end(), [turn](const auto& p) { return p.end == turn; }))
                << turn;
    }
}

namespace {

// The cubic fit written sample by sample, as plainly as it reads: chord-length
// parameters, handle lengths from the least-squares normal equations, the
// largest distance against the tolerance, then one Newton step per interior
// parameter, twelve rounds at most. `round` gives the round that fitted.
struct PlainCubic {
    std::optional<PathSegment> segment;
    // Stays -1 if no round brought the samples within tolerance. It is set without a segment when
    // the samples fitted but the curve strayed between them.
    int round = -1;
};

// Works on the samples from i0 to i1, both included. The tangents have to be unit vectors along
// the direction of travel; t1 is subtracted from the last point to place the second handle.
PlainCubic plainCubic(const std::vector<Vec2>& pts, std::size_t i0, std::size_t i1, Vec2 t0, Vec2 t1, double tol) {
    const std::vector<Vec2> q(pts.begin() + static_cast<std::ptrdiff_t>(i0),
                              pts.begin() + static_cast<std::ptrdiff_t>(i1) + 1);
    const std::size_t n = q.size();
    std::vector<double> u(n, 0.0);
    for (std::size_t j = 1; j < n; ++j) {
        const double ex = q[j].x - q[j - 1].x, ey = q[j].y - q[j - 1].y;
        u[j] = u[j - 1] + std::sqrt(ex * ex + ey * ey);
    }
    const double total = u[n - 1];
    // Written as a negation so that a NaN length is refused along with a zero one.
    if (!(total > 1e-12)) return {};
    // Parameters now run from 0 to 1 in proportion to the distance walked: spacings of 1 and 3
    // give 0, 0.25 and 1.
    for (double& s : u) s /= total;
    const Vec2 p0 = q.front(), p3 = q.back();
    const double chord = std::sqrt((p3.x - p0.x) * (p3.x - p0.x) + (p3.y - p0.y) * (p3.y - p0.y));
    for (int round = 0; round < 12; ++round) {
        double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const double s = u[j], v = 1 - s;
            const double m0 = v * v * v, m1 = 3 * s * v * v, m2 = 3 * s * s * v, m3 = s * s * s;
            // Only the two handle lengths are unknown. a1 and a2 say how the curve moves at this
            // sample when either one grows, and r is what remains to the sample when both are
            // zero.
            const double a1x = t0.x * m1, a1y = t0.y * m1, a2x = t1.x * -m2, a2y = t1.y * -m2;
            const double rx = q[j].x - (p0.x * (m0 + m1) + p3.x * (m2 + m3));
            const double ry = q[j].y - (p0.y * (m0 + m1) + p3.y * (m2 + m3));
            // Sums for a 2 by 2 system. The order of these operations matters: the results are
            // compared exactly, and regrouping floating-point terms can change the last bits.
            c00 += a1x * a1x + a1y * a1y;
            c01 += a1x * a2x + a1y * a2y;
            c11 += a2x * a2x + a2y * a2y;
            x0 += a1x * rx + a1y * ry;
            x1 += a2x * rx + a2y * ry;
        }
        const double det = c00 * c11 - c01 * c01;
        double alpha1 = 0, alpha2 = 0;
        // With a determinant near zero the lengths cannot be told apart; they stay 0 and normally
        // fall to the default below.
        if (std::abs(det) > 1e-12) {
            alpha1 = (x0 * c11 - x1 * c01) / det;
            alpha2 = (c00 * x1 - c01 * x0) / det;
        }
        // A short or negative length would kink or fold the curve, so both are replaced even if
        // only one is bad. Samples at x = 0, 1 and 2 on a line with equal tangents make the
        // determinant vanish, and both handles become 2/3 long.
        if (alpha1 < 1e-6 * chord || alpha2 < 1e-6 * chord) alpha1 = alpha2 = chord / 3;
        const Vec2 c1{p0.x + t0.x * alpha1, p0.y + t0.y * alpha1};
        const Vec2 c2{p3.x - t1.x * alpha2, p3.y - t1.y * alpha2};
        const auto at = [&](double s) {
            const double v = 1 - s, m0 = v * v * v, m1 = 3 * s * v * v, m2 = 3 * s * s * v, m3 = s * s * s;
            return Vec2{p0.x * m0 + c1.x * m1 + c2.x * m2 + p3.x * m3, p0.y * m0 + c1.y * m1 + c2.y * m2 + p3.y * m3};
        };
        std::vector<Vec2> off(n);
        double worst = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const Vec2 b = at(u[j]);
            // Curve minus sample, in this direction: the Newton step further down relies on the
            // sign.
            off[j] = {b.x - q[j].x, b.y - q[j].y};
            const double d2 = off[j].x * off[j].x + off[j].y * off[j].y;
            if (d2 > worst) worst = d2;
        }
        // The samples fit, so look between them: four points per gap, at fifths of its parameter
        // range, are measured against the straight line joining the two samples.
        if (std::sqrt(worst) <= tol) {
            for (std::size_t j = 0; j + 1 < n; ++j)
                for (int k = 1; k <= 4; ++k) {
                    const Vec2 b = at(u[j] + (u[j + 1] - u[j]) * k / 5);
                    const Vec2 ab{q[j + 1].x - q[j].x, q[j + 1].y - q[j].y};
                    const double len2 = ab.x * ab.x + ab.y * ab.y;
                    double f = len2 <= 0 ? 0 : ((b.x - q[j].x) * ab.x + (b.y - q[j].y) * ab.y) / len2;
                    // Clamping keeps the nearest point on the segment between the two samples, not
                    // on its extension.
                    f = std::clamp(f, 0.0, 1.0);
                    const double ex = b.x - (q[j].x + ab.x * f), ey = b.y - (q[j].y + ab.y * f);
                    // One stray point refuses the span for good; no further round is tried.
                    if (!(std::sqrt(ex * ex + ey * ey) <= tol)) return {std::nullopt, round};
                }
            return {PathSegment::cubic(c1, c2, p3), round};
        }
        // Further off than a hundred tolerances, for instance 1 at a tolerance of 0.01, the
        // remaining rounds are skipped.
        if (std::sqrt(worst) > 100 * tol) return {};
        // Differences of the control points: e1 to e3 give the first derivative, f1 and f2 the
        // second.
        const Vec2 e1{c1.x - p0.x, c1.y - p0.y}, e2{c2.x - c1.x, c2.y - c1.y}, e3{p3.x - c2.x, p3.y - c2.y};
        const Vec2 f1{c2.x - c1.x * 2 + p0.x, c2.y - c1.y * 2 + p0.y};
        const Vec2 f2{p3.x - c2.x * 2 + c1.x, p3.y - c2.y * 2 + c1.y};
        std::vector<double> next = u;
        // The first and last parameters stay at 0 and 1, because the curve's ends are fixed to
        // those samples.
        for (std::size_t j = 1; j + 1 < n; ++j) {
            const double s = u[j], v = 1 - s;
            const double g1 = 3 * v * v, g2 = 6 * s * v, g3 = 3 * s * s;
            const Vec2 d1{e1.x * g1 + e2.x * g2 + e3.x * g3, e1.y * g1 + e2.y * g2 + e3.y * g3};
            const Vec2 dd{f1.x * 6 * v + f2.x * 6 * s, f1.y * 6 * v + f2.y * 6 * s};
            // At the nearest point the offset is perpendicular to the curve, so Newton seeks the
            // zero of offset times derivative. This is the slope of that product; where it nearly
            // vanishes the old parameter is kept.
            const double den = (d1.x * d1.x + d1.y * d1.y) + (off[j].x * dd.x + off[j].y * dd.y);
            if (std::abs(den) > 1e-12) next[j] = std::clamp(s - (off[j].x * d1.x + off[j].y * d1.y) / den, 0.0, 1.0);
        }
        u = next;
    }
    return {};
}

} // namespace

// A seeded table of spans the fit must answer bit for bit as the plain rounds
// do: wavy rows like a pocket's (amplitude about the tolerance), noisy arcs
// from small to large, S-curves, tangents from the neighbours or tilted off
// them, spans of 3 to 40 samples, so that fits come in the first round and in
// later ones, and most spans fail after all twelve.
TEST(CurveFitter, CubicAnswersAsThePlainRounds) {
    // An xorshift generator with a fixed seed. The state must not be zero, since shifts and
    // exclusive ors would then keep it there.
    std::uint64_t state = 0x243F6A8885A308D3ull;
    const auto uniform = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The top 53 bits divided by 2^53 give an even spread from 0 up to but not including 1.
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (int trial = 0; trial < 3000; ++trial) {
        SCOPED_TRACE(trial);
        const std::size_t n = 3 + static_cast<std::size_t>(uniform() * 38);
        std::vector<Vec2> pts;
        const double kind = uniform();
        // Three spans in ten are noise-free; for the others the width runs from 0.0001 to about
        // 0.03, evenly over the powers of ten, which straddles the tolerances used.
        const double noise = uniform() < 0.3 ? 0 : std::pow(10, -4 + 2.5 * uniform());
        if (kind < 0.4) {
            const double step = 0.05 + uniform(), wave = 0.2 + uniform(), amp = 0.02 * uniform();
            for (std::size_t k = 0; k < n; ++k)
                pts.push_back({k * step, amp * std::sin(k * wave) + (uniform() - 0.5) * noise});
        } else if (kind < 0.8) {
            // Radii run from about 0.3 to 316, and sweeps in either direction from 0.05 to about
            // 4.8 radians, well past what one cubic can follow.
            const double r = std::pow(10, -0.5 + 3 * uniform()), from = uniform() * 2 * pi;
            const double sweep = (uniform() < 0.5 ? -1 : 1) * (0.05 + 1.5 * pi * uniform());
            for (std::size_t k = 0; k < n; ++k) {
                const double a = from + sweep * static_cast<double>(k) / static_cast<double>(n - 1);
                pts.push_back({r * std::cos(a) + (uniform() - 0.5) * noise, r * std::sin(a) + (uniform() - 0.5) * noise});
            }
        } else {
            // One full sine period, up to 0.3 of its length high, bends both ways within the span.
            const double len = 1 + 20 * uniform(), amp = len * 0.3 * uniform();
            for (std::size_t k = 0; k < n; ++k) {
                const double f = static_cast<double>(k) / static_cast<double>(n - 1);
                pts.push_back({len * f, amp * std::sin(2 * pi * f) + (uniform() - 0.5) * noise});
            }
        }
        const auto tangent = [&](std::size_t a, std::size_t b) {
            // Half of the tangents are turned by up to 0.15 radians, so that the fit also has to
            // work with directions that do not suit the samples.
            const double tilt = uniform() < 0.5 ? 0 : (uniform() - 0.5) * 0.3;
            const Vec2 d = (pts[b] - pts[a]).normalized();
            return Vec2{d.x * std::cos(tilt) - d.y * std::sin(tilt), d.x * std::sin(tilt) + d.y * std::cos(tilt)};
        };
        const Vec2 t0 = tangent(0, std::min<std::size_t>(2, n - 1)), t1 = tangent(n - 3, n - 1);
        const double tol = std::array{0.002, 0.012, 0.05}[trial % 3];
        const auto got = CurveFitter::cubic(pts, 0, n - 1, t0, t1, tol);
        const PlainCubic want = plainCubic(pts, 0, n - 1, t0, t1, tol);
        // Refusals have to agree as well; only when both sides give a curve is there more to
        // compare.
        ASSERT_EQ(got.has_value(), want.segment.has_value());
        if (!got) continue;
        EXPECT_EQ(got->kind, PathSegment::Kind::cubic);
        // Compared without any allowance, so a faster way of summing in the fitter passes only if
        // it rounds exactly as plainCubic does.
        EXPECT_EQ(got->c1, want.segment->c1);
        EXPECT_EQ(got->c2, want.segment->c2);
        EXPECT_EQ(got->to, want.segment->to);
    }
}
