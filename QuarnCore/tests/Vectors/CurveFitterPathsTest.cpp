/*
 * Checks when a path counts as a sampled curve and when a polyline gives way to a fitted one.
 * Generated points with known edge lengths drive both tests. The second also feeds a fitted path
 * back in, to show that fitting settles after one pass.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Vectors/CurveFitterPaths.h"

using namespace quarn;

namespace {

// Samples a sine at equal steps in x, so each edge is between step and about 1.41 times step long:
// 0.3 to 0.42 for a step of 0.3.
std::vector<Vec2> evenPoints(int n, double step) {
    std::vector<Vec2> pts;
    for (int k = 0; k < n; ++k) pts.push_back({k * step, std::sin(k * step)});
    return pts;
}

TEST(CurveFitterPaths, LooksSampled) {
    struct Case {
        const char* name;
        VectorPath path;
        bool sampled;
    };
    const PathCurve curve({0, 0}, {PathSegment::arc({10, 0}, 0.5)});
    std::vector<Vec2> mixed = evenPoints(9, 0.3);
    for (auto& p : mixed) p.y = 0;
    mixed.push_back({50, 0});  // one long edge does not move the median
    const std::vector<Case> cases{
        {"seven points", VectorPath(Uuid::random(), evenPoints(7, 0.1), false), false},
        {"dense", VectorPath(Uuid::random(), evenPoints(20, 0.3), false), true},
        {"sparse", VectorPath(Uuid::random(), evenPoints(20, 1.0), false), false},
        {"curve", VectorPath(Uuid::random(), curve, false), false},
        {"one long edge", VectorPath(Uuid::random(), mixed, false), true},
        // Eight points on a square: median edge 2.5 mm, closing edge included.
        {"closed square", VectorPath(Uuid::random(), std::vector<Vec2>{{0, 0}, {2.5, 0}, {5, 0}, {5, 2.5}, {5, 5}, {2.5, 5}, {0, 5}, {0, 2.5}}, true), false},
    };
    for (const auto& c : cases) EXPECT_EQ(CurveFitter::looksSampled(c.path), c.sampled) << c.name;
}

TEST(CurveFitterPaths, FittedReplacesOnlyLongPolylines) {
    const VectorPath triangle(Uuid::random(), std::vector<Vec2>{{0, 0}, {4, 0}, {0, 4}}, true);
    EXPECT_EQ(CurveFitter::fitted(triangle, 0.05, 40), triangle);
    const VectorPath two(Uuid::random(), std::vector<Vec2>{{0, 0}, {4, 0}}, false);
    EXPECT_EQ(CurveFitter::fitted(two, 0.05, 40), two);

    std::vector<Vec2> ring;
    // The angle step is 5 degrees, so 72 points go round once without repeating the first. The
    // edges are about 1.74 long, longer than in the sparse case above, yet the ring must still be
    // fitted.
    for (int k = 0; k < 72; ++k) ring.push_back(Vec2(std::cos(k * 0.0872664626), std::sin(k * 0.0872664626)) * 20);
    const VectorPath circle(Uuid::random(), ring, true);
    const VectorPath f = CurveFitter::fitted(circle, 0.05, 40);
    ASSERT_TRUE(f.curve());
    EXPECT_TRUE(f.closed());
    EXPECT_EQ(f.id, circle.id);
    EXPECT_LT(f.knots().size(), 12u);
    // The fit may stray 0.05 from its input; the remaining 0.01 is slack for the test.
    for (const Vec2& p : f.points()) EXPECT_NEAR(p.length(), 20, 0.06);
    // Fitting a path that already has a curve changes nothing.
    EXPECT_EQ(CurveFitter::fitted(f, 0.05, 40), f);
}

} // namespace
