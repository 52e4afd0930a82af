#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "ReliefFixture.h"

using namespace quarn;
using namespace quarn::testing;
using Footprint = ReliefSurface::Footprint;

namespace {

TEST(ReliefTipHeight, FootprintSamplesTheBitAroundItsAxis) {
    const Footprint wide(bit(ToolType::ballNose, 6), 1);
    EXPECT_EQ(wide.points.size(), 29u);
    EXPECT_DOUBLE_EQ(wide.radius(), 3);
    // Row by row from the lowest y, each row from the lowest x.
    EXPECT_EQ(wide.points.front().offset, (Vec2{0, -3}));
    EXPECT_EQ(wide.points.back().offset, (Vec2{0, 3}));
    for (std::size_t i = 1; i < wide.points.size(); ++i) {
        const Vec2 a = wide.points[i - 1].offset, b = wide.points[i].offset;
        EXPECT_TRUE(a.y < b.y || (a.y == b.y && a.x < b.x));
    }
    for (const auto& s : wide.points)
        EXPECT_NEAR(s.height, 3 - std::sqrt(9 - s.offset.lengthSquared()), 1e-12);

    const Footprint narrow(bit(ToolType::ballNose, 0.5), 1);
    ASSERT_EQ(narrow.points.size(), 5u);
    for (const auto& s : narrow.points) {
        if (s.offset == Vec2{0, 0}) {
            EXPECT_EQ(s.height, 0);
        } else {
            EXPECT_EQ(s.offset.length(), 1);
            EXPECT_DOUBLE_EQ(s.height, 0.25);  // the rim of a 0.5 mm ball
        }
    }
    EXPECT_TRUE(Footprint().points.empty());
    EXPECT_EQ(Footprint().radius(), 0);
}

TEST(ReliefTipHeight, UnusableSpacingsTakeTheFinestOne) {
    const Tool t = bit(ToolType::vBit, 1, 60);
    const auto finest = Footprint(t, 0.05).points;
    EXPECT_EQ(finest.size(), 317u);  // grid offsets within 10 steps of the axis
    for (double spacing : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        const auto points = Footprint(t, spacing).points;
        ASSERT_EQ(points.size(), finest.size()) << spacing;
        for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i].offset, finest[i].offset);
    }
}

TEST(ReliefTipHeight, DropsOntoTheModelsOrTheirBase) {
    // A ramp 0…1 left to right over 20 x 20 mm, 10 mm deep, 1 mm pixels.
    const ReliefSurface s = surfaceOf(mapOf(20, 20, [](auto c, auto) { return float(c) / 19.f; }), {0, 0, 20, 20}, 10);
    const Footprint flat(bit(ToolType::endMill, 4), 1);
    // A flat end mill stands on the highest sample, 2 mm to the right of the axis.
    const Vec2 p{8.5, 10.5};
    EXPECT_NEAR(s.toolZ(p, flat, 0), *s.z(p + Vec2{2, 0}), 1e-12);
    EXPECT_NEAR(s.toolZ(p, flat, 0.5), *s.z(p + Vec2{2, 0}) + 0.5, 1e-12);
    // The footprint misses the model: the tip goes to its base.
    EXPECT_EQ(s.toolZ({-5, 10}, flat, 0), -10);
    EXPECT_EQ(s.toolZ({-5, 10}, flat, 3), -10);
    // Half the bit over the model.
    EXPECT_NEAR(s.toolZ({-1, 10.5}, flat, 0), *s.z({1, 10.5}), 1e-12);
}

TEST(ReliefTipHeight, TheFloorLimitsTheTip) {
    // The model's surface lies at -8 everywhere.
    const ReliefSurface s = surfaceOf(mapOf(20, 20, [](auto, auto) { return 0.2f; }), {40, 40, 60, 60}, 10);
    const Rect2 board{0, 0, 100, 100};
    const Footprint ball(bit(ToolType::ballNose, 6), 0.5);
    const double surface = (0.2f - 1) * 10.0;

    const ReliefSurface clipped = s.withBackground(board, -5, std::nullopt, true, true);
    EXPECT_EQ(clipped.toolZ({50, 50}, ball, 0), -5);
    EXPECT_EQ(clipped.toolZ({10, 10}, ball, 0), -5);
    EXPECT_EQ(clipped.toolZ({150, 10}, ball, 0), -5);  // off the board, no model under the bit

    const ReliefSurface deep = s.withBackground(board, -12, std::nullopt, false, true);
    EXPECT_NEAR(deep.toolZ({50, 50}, ball, 0), surface, 1e-6);
    EXPECT_NEAR(deep.toolZ({50, 50}, ball, 0.5), surface + 0.5, 1e-6);
    // Off the models the tip stands on the floor whatever the model offset.
    EXPECT_EQ(deep.toolZ({10, 10}, ball, 0), -12);
    EXPECT_EQ(deep.toolZ({10, 10}, ball, 0.5), -12);
    // Beside the model the bit reaches down to the floor with its rim over the model.
    const double beside = deep.toolZ({39, 50}, ball, 0);
    EXPECT_GT(beside, -12);
    EXPECT_LE(beside, surface);
    // The floor's own rule: unconstrained deep inside the model.
    EXPECT_EQ(deep.background->toolZ({50, 50}, ball, deep), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(deep.background->toolZ({10, 10}, ball, deep), -12);
    EXPECT_EQ(deep.background->toolZ({-1, 10}, ball, deep), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(deep.background->toolZ({40.1, 50}, Footprint(), deep), -std::numeric_limits<double>::infinity());
}

TEST(ReliefTipHeight, BatchesRunInChunksAndMatchSingleCalls) {
    using Chunks = std::vector<std::pair<std::int64_t, std::int64_t>>;
    EXPECT_EQ(ReliefSurface::batchChunks(5000), (Chunks{{0, 2048}, {2048, 4096}, {4096, 5000}}));
    EXPECT_EQ(ReliefSurface::batchChunks(2048), (Chunks{{0, 2048}}));
    EXPECT_TRUE(ReliefSurface::batchChunks(0).empty());

    const ReliefSurface s = surfaceOf(
        mapOf(60, 40, [](auto c, auto r) { return float(0.5 + 0.4 * std::sin(c * 0.3) * std::cos(r * 0.2)); }),
        {0, 0, 30, 20}, 6);
    const ReliefSurface floored = s.withBackground({-5, -5, 35, 25}, -7, 2.0, false, true);
    const Footprint ball(bit(ToolType::ballNose, 3), 0.25);
    std::vector<Vec2> points;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(-8, 38), y(-8, 28);
    for (int i = 0; i < 5000; ++i) points.push_back({x(rng), y(rng)});
    for (const ReliefSurface* surface : {&s, &floored}) {
        std::vector<double> single;
        for (Vec2 p : points) single.push_back(surface->toolZ(p, ball, 0.25));
        for (int workers : {1, 2, ComputeBudget::activeProcessors()})
            EXPECT_EQ(withWorkers(workers, [&] { return surface->toolZ(points, ball, 0.25); }), single) << workers;
    }

    // A cancelled generation leaves every chunk at 0.
    auto context = std::make_shared<GenerationContext>();
    context->cancel();
    const auto cancelled = GenerationContext::run(context, [&] { return s.toolZ(points, ball, 0); });
    EXPECT_EQ(cancelled, std::vector<double>(points.size(), 0.0));
}

// The tip height over a grid of pixel heights, found independently: every
// pixel centre within the bit's radius constrains the tip by its height less
// the profile height at its exact distance.
double bruteTip(const std::vector<double>& z, int w, int h, double cell, int col, int row, const Tool& tool) {
    const double r = tool.diameter / 2;
    const int n = static_cast<int>(std::ceil(std::max(r, cell) / cell)) + 1;
    double best = -std::numeric_limits<double>::infinity();
    for (int dr = -n; dr <= n; ++dr)
        for (int dc = -n; dc <= n; ++dc) {
            const int c = col + dc, q = row + dr;
            if (c < 0 || q < 0 || c >= w || q >= h) continue;
            const double d = std::hypot(dc * cell, dr * cell);
            if (d > std::max(r, cell) + 1e-9) continue;
            best = std::max(best, z[static_cast<std::size_t>(q * w + c)] - *tool.profileHeight(std::min(d, r)));
        }
    return best;
}

TEST(ReliefTipHeight, MatchesABruteForceDropOverPixels) {
    constexpr int w = 120, h = 90;
    constexpr double cell = 0.25, depth = 8;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> phase(0, 6.28);
    const double a = phase(rng), b = phase(rng), c = phase(rng);
    const HeightMap map = mapOf(w, h, [&](auto x, auto y) {
        return float(0.5 + 0.25 * std::sin(x * 0.11 + a) * std::cos(y * 0.09 + b) + 0.2 * std::sin((x + y) * 0.05 + c));
    });
    std::vector<double> z;
    for (float v : map.values) z.push_back((static_cast<double>(v) - 1) * depth);
    const Rect2 rect{10, 20, 10 + w * cell, 20 + h * cell};
    const ReliefSurface s = surfaceOf(map, rect, depth);
    const std::vector<Tool> tools{bit(ToolType::endMill, 3), bit(ToolType::ballNose, 3), bit(ToolType::ballNose, 6),
                                  bit(ToolType::vBit, 6, 60), bit(ToolType::taperedBallNose, 4, 10, 0.5)};
    for (const Tool& tool : tools) {
        const Footprint fp(tool, cell);
        for (int row = 0; row < h; row += 7)
            for (int col = 0; col < w; col += 5) {
                const Vec2 p{rect.minX + (col + 0.5) * cell, rect.maxY - (row + 0.5) * cell};
                EXPECT_NEAR(s.toolZ(p, fp, 0), bruteTip(z, w, h, cell, col, row, tool), 1e-9)
                    << ToolType(tool.type).rawValue() << " at " << col << "," << row;
            }
    }
}

TEST(ReliefTipHeight, BallOnAHemisphereStaysWithinTheClosedForm) {
    // A hemisphere of radius 15 on a 1.5 mm plate, 0.1 mm pixels over 40 x 40 mm.
    constexpr double radius = 15, plate = 1.5, depth = radius + plate, cell = 0.1;
    constexpr int n = 400;
    const Vec2 centre{20, 20};
    const HeightMap map = mapOf(n, n, [&](auto c, auto r) {
        const double dx = (c + 0.5) * cell - centre.x, dy = (n - (r + 0.5)) * cell - centre.y;
        const double rise = std::sqrt(std::max(radius * radius - dx * dx - dy * dy, 0.0));
        return float((plate + rise) / depth);  // the sphere's top at 0
    });
    const ReliefSurface s = surfaceOf(map, {0, 0, n * cell, n * cell}, depth);
    const double sphereCentreZ = -radius;
    for (const auto& [diameter, below] : std::vector<std::pair<double, double>>{{6, 0.003}, {3, 0.006}}) {
        const double ball = diameter / 2;
        const Footprint fp(bit(ToolType::ballNose, diameter), cell);
        double worst = 0;
        // Points where the sphere under them slopes by at most 60 degrees.
        for (double rho = 0; rho / radius <= std::sin(60 * std::numbers::pi / 180); rho += 0.173)
            for (double angle : {0.0, 0.7, 2.1, 3.9}) {
                const Vec2 p = centre + Vec2{std::cos(angle), std::sin(angle)} * rho;
                const double exact = sphereCentreZ + std::sqrt((radius + ball) * (radius + ball) - rho * rho) - ball;
                const double tip = s.toolZ(p, fp, 0);
                // Heights are stored in single precision: a millionth of a millimetre.
                EXPECT_LE(tip, exact + 1e-5) << diameter << " at " << rho;
                EXPECT_GE(tip, exact - below) << diameter << " at " << rho;
                worst = std::max(worst, exact - tip);
            }
        EXPECT_GT(worst, 0);
    }
}

} // namespace
