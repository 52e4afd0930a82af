/*
 * Compares the bucketed outline with two slow functions that visit all edges of all loops. Random
 * points go through both, for several bucket sizes, and must agree on inside and on distance. A
 * second test covers an outline without loops, points far away and a NaN coordinate.
 */
#include <gtest/gtest.h>

#include "QuarnTexturePlugin/TextureOutline.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

using namespace quarn;

namespace {

using Loops = std::vector<std::vector<Vec2>>;

// Even-odd rule: counts the edges crossed by a ray towards larger x. An edge counts if exactly one
// end is above p.y, so a level edge is skipped before the division by b.y - a.y, and a corner
// shared by two edges is not counted twice when the ray passes through it.
bool bruteInside(Vec2 p, const Loops& loops) {
    int crossings = 0;
    for (const auto& l : loops)
        for (std::size_t k = 0; k < l.size(); ++k) {
            const Vec2 a = l[k], b = l[(k + 1) % l.size()];
            if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y)) ++crossings;
        }
    return crossings % 2 == 1;
}

double bruteDistance(Vec2 p, const Loops& loops) {
    double best = INFINITY;
    for (const auto& l : loops)
        for (std::size_t k = 0; k < l.size(); ++k) {
            const Vec2 a = l[k], b = l[(k + 1) % l.size()];
            const double ex = b.x - a.x, ey = b.y - a.y;
            // Clamping t to 0..1 keeps the nearest point on the edge instead of on its endless
            // line.
            const double t = std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
            best = std::min(best, std::hypot(p.x - a.x - t * ex, p.y - a.y - t * ey));
        }
    return best;
}

// Long slanted edges cross many buckets, a star has sharp spikes, a hole and a
// second shape overlap the first; tiny buckets force the grid to coarsen.
TEST(TextureOutline, AgreesWithABruteForceAnswer) {
    std::vector<Vec2> star;
    for (int k = 0; k < 14; ++k) {
        const double a = k * std::numbers::pi / 7, r = k % 2 ? 6 : 30;
        star.push_back({50 + r * std::cos(a), 40 + r * std::sin(a)});
    }
    const Loops loops{star, {{45, 35}, {56, 37}, {48, 46}}, {{70, 10}, {95, 12}, {90, 70}}};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(10, 100), y(0, 80);
    for (double bucket : {0.37, 2.0, 1e-7}) {
        const TextureOutline outline(loops, bucket);
        for (int n = 0; n < 20000; ++n) {
            const Vec2 p{x(rng), y(rng)};
            ASSERT_EQ(outline.inside(p), bruteInside(p, loops)) << bucket << " " << p.x << "," << p.y;
            const double reach = 1.5;
            // The outline's answer stops at reach, so the exact distance is cut to 1.5 before
            // comparing.
            EXPECT_NEAR(outline.distance(p, reach), std::min(bruteDistance(p, loops), reach), 1e-12)
                << bucket << " " << p.x << "," << p.y;
        }
    }
}

TEST(TextureOutline, EmptyAndFarAway) {
    const TextureOutline none({}, 1);
    EXPECT_FALSE(none.inside({0, 0}));
    EXPECT_EQ(none.distance({0, 0}, 2), 2);
    const TextureOutline square({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, 1);
    EXPECT_TRUE(square.inside({5, 5}));
    EXPECT_FALSE(square.inside({-5, 5}));
    EXPECT_FALSE(square.inside({5, 15}));
    // Comparisons with NaN are false, so the expected answer is outside.
    EXPECT_FALSE(square.inside({std::nan(""), 5}));
    // The true distance to the corner (10, 10) is about 56.6, so the reach of 3 comes back.
    EXPECT_EQ(square.distance({50, 50}, 3), 3);
    EXPECT_DOUBLE_EQ(square.distance({5, 9}, 3), 1);
    // The distance has no sign: 1 outside the left edge, just like 1 inside the top edge above.
    EXPECT_DOUBLE_EQ(square.distance({-1, 5}, 3), 1);
}

} // namespace
