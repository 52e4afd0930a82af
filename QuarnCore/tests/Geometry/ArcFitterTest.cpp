#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Geometry/ArcFitter.h"

using namespace quarn;
using ArcFitter::Segment;

namespace {

constexpr double pi = std::numbers::pi;

// Points on a circle from angle a0 to a1 (radians) in the given number of equal steps.
std::vector<Vec2> arcSamples(Vec2 c, double r, double a0, double a1, int steps) {
    std::vector<Vec2> pts;
    for (int k = 0; k <= steps; ++k) {
        const double a = a0 + (a1 - a0) * k / steps;
        pts.push_back(c + Vec2(std::cos(a), std::sin(a)) * r);
    }
    return pts;
}

// Each piece continues from the previous end; the last ends on the last point.
void expectCovers(const std::vector<Segment>& segs, std::size_t count) {
    ASSERT_FALSE(segs.empty());
    std::size_t from = 0;
    for (const auto& s : segs) {
        EXPECT_GT(s.end, from);
        from = s.end;
    }
    EXPECT_EQ(from, count - 1);
}

double sweepOf(const Segment& s, Vec2 from, Vec2 to) {
    const Vec2 a = from - s.center, b = to - s.center;
    double d = std::atan2(b.y, b.x) - std::atan2(a.y, a.x);
    if (s.clockwise) {
        while (d > 0) d -= 2 * pi;
    } else {
        while (d < 0) d += 2 * pi;
    }
    return std::abs(d);
}

TEST(ArcFitterCenter, ThreePointsOnACircle) {
    const Vec2 c(3, -2);
    const std::vector<Vec2> pts{c + Vec2(5, 0), c + Vec2(3, 4), c + Vec2(-4, 3)};
    const auto got = ArcFitter::center(pts, 0, 2);
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->x, c.x, 1e-9);
    EXPECT_NEAR(got->y, c.y, 1e-9);
}

TEST(ArcFitterCenter, LeastSquaresOverManyPoints) {
    const Vec2 c(120, 80);
    const auto pts = arcSamples(c, 7.5, 0.3, 2.1, 40);
    const auto got = ArcFitter::center(pts, 5, 33);
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->x, c.x, 1e-9);
    EXPECT_NEAR(got->y, c.y, 1e-9);
}

TEST(ArcFitterCenter, NoneWithoutUsableEquations) {
    const std::vector<Vec2> pts{{0, 0}, {1, 0}, {2, 0}, {0, 0}, {5, 5}};
    struct Case {
        const char* what;
        std::size_t i, j;
    };
    for (const Case& c : {Case{"neighbouring points", 0, 1}, Case{"collinear interior", 0, 2},
                          Case{"coincident ends", 0, 3}, Case{"reversed range", 2, 0},
                          Case{"same index", 2, 2}, Case{"end past the list", 1, 9}}) {
        EXPECT_FALSE(ArcFitter::center(pts, c.i, c.j)) << c.what;
    }
}

TEST(ArcFitterFit, TooFewOrStraightPointsGiveSteps) {
    EXPECT_TRUE(ArcFitter::fit(std::vector<Vec2>{}).empty());
    EXPECT_TRUE(ArcFitter::fit(std::vector<Vec2>{{1, 1}}).empty());
    EXPECT_EQ(ArcFitter::fit(std::vector<Vec2>{{0, 0}, {1, 1}}), std::vector{Segment::line(1)});
    EXPECT_EQ(ArcFitter::fit(std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}}),
              (std::vector{Segment::line(1), Segment::line(2)}));
}

TEST(ArcFitterFit, HalfCircleBecomesOneArcEitherWay) {
    const Vec2 c(4, 6);
    auto pts = arcSamples(c, 10, 0, pi, 36); // every 5°, counter-clockwise
    for (bool reversed : {false, true}) {
        if (reversed) std::reverse(pts.begin(), pts.end());
        const auto segs = ArcFitter::fit(pts, 0.02);
        ASSERT_EQ(segs.size(), 1u) << "reversed " << reversed;
        const Segment& s = segs[0];
        EXPECT_TRUE(s.isArc());
        EXPECT_EQ(s.end, 36u);
        EXPECT_NEAR(s.center.x, c.x, 1e-9);
        EXPECT_NEAR(s.center.y, c.y, 1e-9);
        EXPECT_EQ(s.clockwise, reversed);
    }
}

TEST(ArcFitterFit, FullCircleIsCutAtHalfTurns) {
    const auto pts = arcSamples({0, 0}, 10, 0, 2 * pi, 72);
    const auto segs = ArcFitter::fit(pts, 0.02);
    expectCovers(segs, pts.size());
    ASSERT_TRUE(segs[0].isArc());
    EXPECT_EQ(segs[0].end, 36u);
    std::size_t from = 0;
    for (const auto& s : segs) {
        if (s.isArc()) {
            EXPECT_LE(sweepOf(s, pts[from], pts[s.end]), pi + 1e-9);
        }
        from = s.end;
    }
}

TEST(ArcFitterFit, RadiusOutsideTheLimitsGivesOnlySteps) {
    struct Case {
        double radius;
        double stepRadians;
        int steps;
    };
    for (const Case& c : {Case{0.04, pi / 36, 36}, Case{6000, 0.01 * pi / 180, 300}}) {
        const auto pts = arcSamples({1, 2}, c.radius, 0, c.stepRadians * c.steps, c.steps);
        const auto segs = ArcFitter::fit(pts, 0.02);
        expectCovers(segs, pts.size());
        for (const auto& s : segs) EXPECT_TRUE(s.isLine()) << "radius " << c.radius << " end " << s.end;
    }
}

TEST(ArcFitterFit, FlatShortCandidatesDoNotStopTheSearch) {
    // Short runs of this large circle bulge less than the tolerance; the
    // search must go past them to the half circle.
    const auto pts = arcSamples({0, 0}, 100, 0, pi, 1800);
    const auto segs = ArcFitter::fit(pts, 0.02);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_TRUE(segs[0].isArc());
    EXPECT_EQ(segs[0].end, 1800u);
    EXPECT_FALSE(segs[0].clockwise);
}

TEST(ArcFitterFit, StopsAtATurnAndAtACornerOfTheCircle) {
    // A counter-clockwise quarter circle, then an S-bend into a clockwise one:
    // no arc may span the change of direction.
    auto pts = arcSamples({0, 0}, 10, -pi / 2, 0, 18);
    const auto second = arcSamples({20, 0}, 10, pi, pi / 2, 18);
    pts.insert(pts.end(), second.begin() + 1, second.end());
    const auto segs = ArcFitter::fit(pts, 0.02);
    expectCovers(segs, pts.size());
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0], Segment::arc(18, segs[0].center, false));
    EXPECT_NEAR(segs[0].center.x, 0, 1e-9);
    EXPECT_TRUE(segs[1].isArc());
    EXPECT_TRUE(segs[1].clockwise);
    EXPECT_NEAR(segs[1].center.x, 20, 1e-9);
}

TEST(ArcFitterFit, CoarseSamplesBeyondTheToleranceStaySteps) {
    // Every 30° on radius 10 the chord midpoints lie 0.34 mm inside the circle.
    const auto pts = arcSamples({0, 0}, 10, 0, pi, 6);
    for (const auto& s : ArcFitter::fit(pts, 0.02)) EXPECT_TRUE(s.isLine());
    // A generous tolerance accepts the same points as one arc.
    const auto loose = ArcFitter::fit(pts, 0.5);
    ASSERT_EQ(loose.size(), 1u);
    EXPECT_TRUE(loose[0].isArc());
}

TEST(ArcFitterFit, QuarterTurnBetweenNeighboursIsNeverAnArc) {
    // Three points a quarter turn apart lie exactly on one circle.
    const auto pts = arcSamples({0, 0}, 10, 0, pi, 2);
    for (const auto& s : ArcFitter::fit(pts, 1.0)) EXPECT_TRUE(s.isLine());
}

TEST(ArcFitterSegment, EqualityLooksAtTheOwnCase) {
    EXPECT_EQ(Segment::line(3), (Segment{Segment::Kind::line, 3, {1, 1}, true}));
    EXPECT_NE(Segment::line(3), Segment::arc(3, {}, false));
    EXPECT_NE(Segment::arc(3, {0, 0}, false), Segment::arc(3, {0, 0}, true));
    EXPECT_NE(Segment::arc(3, {0, 0}, false), Segment::arc(3, {0, 1}, false));
}

} // namespace
