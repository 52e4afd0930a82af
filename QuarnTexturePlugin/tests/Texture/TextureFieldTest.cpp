/*
 * Checks the cut depth field built from closed loops and a repeating pattern: nodes outside the
 * outline or in a hole stay at 0, and the rest sink by up to the given depth. Most tests build the
 * field through withWorkers, which fixes the sizes and varies the loops, pattern, angle and worker
 * count. They then read single nodes with at() or blended points with surface(). The other tests
 * call the constructor directly to force a coarser cell, an empty outline or a cancelled run.
 */
#include <gtest/gtest.h>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnTexturePlugin/TextureField.h"

#include <cmath>
#include <numbers>

using namespace quarn;

namespace {

using Loop = std::vector<Vec2>;

// In the hole test both loops run the same way round, so the inner one becomes a hole by lying
// inside the other, not by its direction.
Loop square(double x0, double y0, double side) {
    return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

// Runs the constructor inside a context carrying the chosen worker count. The tests rely on the
// fixed arguments: pattern scale 10, depth 2, margin 1, cell 0.25. A 40 wide square gives about
// 170 x 170 = 28,900 nodes, far under the cap of 8,000,000, so the cell is not coarsened.
TextureField withWorkers(int workers, const std::vector<Loop>& loops, TexturePattern p, double angle = 0) {
    ComputeBudget budget = ComputeBudget::mac();
    budget.parallelWorkers = workers;
    return GenerationContext::run(std::make_shared<GenerationContext>(budget), [&] {
        return TextureField(loops, p, 10, 2, angle, 4, 1, 0.25, 8'000'000);
    });
}

// The waves formula written out independently.
double wavesAt(double u, double v) {
    // The height is 1 at a crest (u = 0, v = 0) and 0 in a trough (u = 0, v = 0.5). The inner sine
    // moves the crest by up to 0.25 and repeats every 4 units of u.
    return 0.5 + 0.5 * std::cos(2 * std::numbers::pi * (v + 0.25 * std::sin(std::numbers::pi / 2 * u)));
}

TEST(TextureField, HoleStaysAtTheTop) {
    const std::vector<Loop> loops{square(0, 0, 40), square(10, 10, 20)};
    const TextureField f = withWorkers(1, loops, TexturePattern::hammered);
    // The grid starts one margin of 1 before the loops' smallest x, which is 0.
    EXPECT_DOUBLE_EQ(f.origin.x, -1);
    int insideHole = 0, cutInRing = 0;
    for (std::int64_t j = 0; j < f.ny; ++j)
        for (std::int64_t i = 0; i < f.nx; ++i) {
            const double x = f.origin.x + i * f.cell, y = f.origin.y + j * f.cell;
            // Nodes can fall right on an edge: x = 10 is node 44 from origin -1. The 0.01 band
            // keeps those out of the exact zero check.
            const bool inHole = x > 10.01 && x < 29.99 && y > 10.01 && y < 29.99;
            const bool outside = x < -0.01 || x > 40.01 || y < -0.01 || y > 40.01;
            if (inHole || outside) {
                ++insideHole;
                ASSERT_EQ(f.at(i, j), 0.0f) << x << "," << y;
            } else if (f.at(i, j) < -0.01f) {
                ++cutInRing;
            }
            ASSERT_GE(f.at(i, j), -2.0f);
        }
    EXPECT_GT(insideHole, 1000);
    EXPECT_GT(cutInRing, 1000);
}

TEST(TextureField, NodesFollowThePatternTurnedByTheAngle) {
    const std::vector<Loop> loops{square(-20, -20, 40)};
    for (double angle : {0.0, 90.0, 30.0}) {
        const TextureField f = withWorkers(1, loops, TexturePattern::waves, angle);
        // The point is turned back by the angle to find its pattern coordinates, hence the minus
        // sign.
        const double phi = -angle * std::numbers::pi / 180;
        // Node 8 lies at -21 + 8 * 0.25 = -19, one unit inside the outline, so the border does not
        // affect the sampled depths.
        for (std::int64_t j = 8; j < f.ny - 8; j += 7)
            for (std::int64_t i = 8; i < f.nx - 8; i += 7) {
                const double x = f.origin.x + i * f.cell, y = f.origin.y + j * f.cell;
                const double u = (x * std::cos(phi) - y * std::sin(phi)) / 10;
                const double v = (x * std::sin(phi) + y * std::cos(phi)) / 10;
                ASSERT_NEAR(f.at(i, j), -2 * (1 - wavesAt(u, v)), 1e-5) << angle << " at " << x << "," << y;
            }
    }
    // At 90 degrees the picture is the unturned one rotated a quarter turn: the
    // crests run along drawing y.
    const TextureField turned = withWorkers(1, loops, TexturePattern::waves, 90);
    const TextureField straight = withWorkers(1, loops, TexturePattern::waves, 0);
    for (double x = -15; x <= 15; x += 2.5)
        for (double y = -15; y <= 15; y += 1.25)
            EXPECT_NEAR(turned.surface({x, y}), straight.surface({y, -x}), 1e-5) << x << "," << y;
}

TEST(TextureField, SameFieldOnAnyNumberOfWorkers) {
    const std::vector<Loop> loops{square(0, 0, 60), square(20, 20, 10), {{70, 0}, {100, 10}, {80, 40}}};
    // At least 3, so the loop below compares two different worker counts even on a small machine.
    const int all = std::max(ComputeBudget::mac().parallelWorkers, 3);
    for (auto p : {TexturePattern::twill, TexturePattern::woodGrain}) {
        const TextureField one = withWorkers(1, loops, p);
        for (int w : {2, all}) {
            const TextureField other = withWorkers(w, loops, p);
            EXPECT_EQ(one.depths, other.depths) << w;
            EXPECT_EQ(one.nx, other.nx);
        }
    }
}

TEST(TextureField, CellCoarsensUntilTheCapHolds) {
    const std::vector<Loop> loops{square(0, 0, 1000)};
    const double W = 1000 + 2 * 2.0;
    const TextureField f(loops, TexturePattern::waves, 25, 1, 0, 1, 2, 0.05, 100'000);
    auto count = [&](double c) { return (std::floor(W / c) + 2) * (std::floor(W / c) + 2); };
    EXPECT_LE(count(f.cell), 100'000);
    // One step finer must break the cap, which proves the cell was not coarsened further than
    // needed. Here 0.05 grows 19 times by 1.25 to about 3.47, giving 291 * 291 = 84,681; the step
    // before, about 2.78, gives 363 * 363 = 131,769.
    EXPECT_GT(count(f.cell / 1.25), 100'000);
    const double steps = std::log(f.cell / 0.05) / std::log(1.25);
    EXPECT_NEAR(steps, std::round(steps), 1e-9);
    EXPECT_EQ(f.nx, static_cast<std::int64_t>(std::ceil(W / f.cell)) + 2);
}

TEST(TextureField, SurfaceInterpolatesAndIsZeroAtTheLastNodes) {
    const TextureField f = withWorkers(1, {square(0, 0, 20)}, TexturePattern::rattan);
    const double c = f.cell;
    const Vec2 o = f.origin;
    // Bilinear at a quarter of the way between nodes (5, 6) and (6, 7).
    const double fx = 0.25, fy = 0.75;
    // The weights are 0.25 along x and 0.75 along y, so node (40, 42) counts most, with 0.75 *
    // 0.75 = 0.5625.
    const double expected = (1 - fx) * (1 - fy) * f.at(40, 41) + fx * (1 - fy) * f.at(41, 41) +
                            (1 - fx) * fy * f.at(40, 42) + fx * fy * f.at(41, 42);
    EXPECT_NEAR(f.surface({o.x + (40 + fx) * c, o.y + (41 + fy) * c}), expected, 1e-6);
    // A point on the last column or row has no further node to blend with, so 0 is expected there,
    // as it is just before the origin and for a field without loops.
    EXPECT_EQ(f.surface({o.x + (f.nx - 1) * c, o.y + 5 * c}), 0);
    EXPECT_EQ(f.surface({o.x + 5 * c, o.y + (f.ny - 1) * c}), 0);
    EXPECT_EQ(f.surface({o.x - 1e-9, o.y + 5 * c}), 0);
    EXPECT_EQ(TextureField({}, TexturePattern::waves, 10, 1, 0, 1, 1, 0.1, 100).surface({0, 0}), 0);
}

TEST(TextureField, CancelledContextStops) {
    auto ctx = std::make_shared<GenerationContext>();
    // Cancelled before the run starts, so the constructor has to notice it by itself and the
    // exception has to pass out through run().
    ctx->cancel();
    EXPECT_THROW(GenerationContext::run(ctx, [] {
                     return TextureField({square(0, 0, 50)}, TexturePattern::waves, 10, 1, 0, 1, 1, 0.1, 1'000'000);
                 }),
                 CancellationError);
}

} // namespace
