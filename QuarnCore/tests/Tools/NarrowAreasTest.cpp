#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "QuarnCore/Tools/NarrowAreas.h"

using namespace quarn;

namespace {

std::vector<Vec2> rectLoop(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

std::vector<Vec2> circleLoop(double cx, double cy, double r, int n = 180) {
    std::vector<Vec2> pts;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return pts;
}

TEST(NarrowAreas, CellSizeForRadius) {
    const std::pair<double, double> rows[] = {{0.1, 0.05}, {0.3, 0.05}, {0.6, 0.1}, {1.5, 0.25}, {3.175, 0.25}};
    for (const auto& [r, c] : rows) EXPECT_DOUBLE_EQ(NarrowAreas::cellSizeForRadius(r), c) << r;
    EXPECT_DOUBLE_EQ(NarrowAreas::minDepth(0.2, 0.05), 0.55);
    EXPECT_DOUBLE_EQ(NarrowAreas::minDepth(3, 0.25), 3.25);
}

// Brute force: the squared distance, in cells, from each cell to the nearest source.
std::vector<float> bruteForce(const std::vector<float>& grid, int nx, int ny) {
    std::vector<float> out(grid.size(), NarrowAreas::big);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            double best = NarrowAreas::big;
            for (int sy = 0; sy < ny; ++sy)
                for (int sx = 0; sx < nx; ++sx) {
                    const float f = grid[sx + nx * sy];
                    if (!(f < NarrowAreas::big)) continue;
                    best = std::min(best, double(x - sx) * (x - sx) + double(y - sy) * (y - sy) + f);
                }
            out[x + nx * y] = static_cast<float>(best);
        }
    return out;
}

TEST(NarrowAreas, DistanceToSeedsMatchesBruteForce) {
    std::mt19937 rng(12345);
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {17, 11}, {23, 31}, {40, 40}};
    for (const auto& [nx, ny] : sizes)
        for (double density : {0.0, 0.01, 0.05, 0.3, 1.0}) {
            std::vector<float> grid(static_cast<std::size_t>(nx * ny), NarrowAreas::big);
            std::bernoulli_distribution seed(density);
            for (float& v : grid)
                if (seed(rng)) v = 0;
            const auto expected = bruteForce(grid, nx, ny);
            NarrowAreas::distanceTransform(grid, nx, ny);
            for (std::size_t i = 0; i < grid.size(); ++i)
                ASSERT_EQ(grid[i], expected[i]) << nx << "x" << ny << " density " << density << " cell " << i;
        }
    // One source: (x - x0)² + (y - y0)² everywhere.
    std::vector<float> one(12 * 7, NarrowAreas::big);
    one[5 + 12 * 3] = 0;
    NarrowAreas::distanceTransform(one, 12, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(one[x + 12 * y], float((x - 5) * (x - 5) + (y - 3) * (y - 3)));
}

TEST(NarrowAreas, PatchesInsideShapes) {
    const NarrowAreas circle({circleLoop(0, 0, 5)}, false, 0.25, 3, 1'500'000);
    EXPECT_TRUE(circle.missedAreas(3).empty());
    EXPECT_TRUE(circle.missedAreas(0).empty());
    EXPECT_TRUE(circle.missedAreas(-1).empty());

    // A 2 mm slot: a 6 mm bit fits nowhere, every interior cell is missed.
    const NarrowAreas slot({rectLoop(0, 0, 40, 2)}, false, 0.1, 3, 1'500'000);
    const auto missed = slot.missedAreas(3);
    ASSERT_EQ(missed.size(), 1u);
    EXPECT_TRUE(std::isinf(missed[0].depth));
    EXPECT_NEAR(missed[0].width, 2.0, 0.15);
    // Cells within one cell of the edge never count: about 40 x 1.8 mm remain.
    EXPECT_GT(missed[0].area, 38 * 1.6);
    EXPECT_LT(missed[0].area, 40 * 1.9);
    EXPECT_EQ(slot.significantAreas(3, slot.minDepth(3)).size(), 1u);
    // A bit that fits only leaves the square ends' corners, too shallow to matter.
    for (const auto& a : slot.missedAreas(0.9)) EXPECT_LT(a.depth, 0.9);
    EXPECT_TRUE(slot.significantAreas(0.9, slot.minDepth(0.9)).empty());

    // Square corners leave small patches shallower than the bit: not significant.
    const NarrowAreas square({rectLoop(0, 0, 30, 30)}, false, 0.25, 3, 1'500'000);
    for (const auto& a : square.missedAreas(3)) EXPECT_LT(a.depth, 3.0);
    EXPECT_TRUE(square.significantAreas(3, square.minDepth(3)).empty());
}

TEST(NarrowAreas, OutsideRegionBetweenShapes) {
    // Two 50 mm bars 2 mm apart: around them, the gap is out of reach of a 6 mm bit.
    const NarrowAreas around({rectLoop(0, 0, 50, 10), rectLoop(0, 12, 50, 22)}, true, 0.25, 3, 1'500'000);
    const auto sig = around.significantAreas(3, around.minDepth(3));
    ASSERT_EQ(sig.size(), 1u);
    EXPECT_GT(sig[0].area, 40.0);
    EXPECT_NEAR(sig[0].width, 2.0, 0.3);
    // Inside the bars the bit fits.
    const NarrowAreas inside({rectLoop(0, 0, 50, 10), rectLoop(0, 12, 50, 22)}, false, 0.25, 3, 1'500'000);
    EXPECT_TRUE(inside.significantAreas(3, inside.minDepth(3)).empty());
}

TEST(NarrowAreas, HugePatchIsFilledWithoutRecursion) {
    // A 200 x 200 mm region on a grid at the cell cap, with no place for the bit:
    // one patch of well over a million cells.
    const NarrowAreas wide({rectLoop(0, 0, 200, 200)}, false, 0.15, 1, 1'500'000);
    const auto missed = wide.missedAreas(150);
    ASSERT_EQ(missed.size(), 1u);
    EXPECT_TRUE(std::isinf(missed[0].depth));
    EXPECT_GT(missed[0].area / (wide.cellSize() * wide.cellSize()), 1'000'000.0);
}

} // namespace

namespace {

// Components of the flagged cells, 4- or 8-connected, by a plain labelling.
int components(const std::vector<std::uint8_t>& flag, int nx, int ny, bool corners) {
    std::vector<int> label(flag.size(), 0);
    int count = 0;
    for (int start = 0; start < nx * ny; ++start) {
        if (!flag[start] || label[start]) continue;
        ++count;
        std::vector<int> stack{start};
        label[start] = count;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if ((dx == 0 && dy == 0) || (!corners && dx != 0 && dy != 0)) continue;
                    const int x = i % nx + dx, y = i / nx + dy;
                    if (x < 0 || y < 0 || x >= nx || y >= ny) continue;
                    const int j = x + nx * y;
                    if (flag[j] && !label[j]) {
                        label[j] = count;
                        stack.push_back(j);
                    }
                }
        }
    }
    return count;
}

TEST(NarrowAreas, CellsTouchingAtACornerFormOnePatch) {
    // A hair-thin slot at 45°: its cells deeper than one cell run in a staircase,
    // row to row mostly joined only at their corners. No bit fits, so all are missed.
    const double c = 0.05, halfWidth = c + 0.45 * c;
    const Vec2 n{-halfWidth / std::sqrt(2.0), halfWidth / std::sqrt(2.0)};
    const std::vector<Vec2> slot{{0 - n.x, 0 - n.y}, {5 - n.x, 5 - n.y}, {5 + n.x, 5 + n.y}, {0 + n.x, 0 + n.y}};
    const NarrowAreas grid({slot}, false, c, 0.3, 1'500'000);
    ASSERT_DOUBLE_EQ(grid.cellSize(), c);
    std::vector<std::uint8_t> deep(grid.inside().size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < deep.size(); ++i) count += deep[i] = grid.inside()[i] > c;
    ASSERT_GT(count, 50u);
    ASSERT_GT(components(deep, grid.nx(), grid.ny(), false), 1) << "the fixture must have corner-only joins";
    ASSERT_EQ(components(deep, grid.nx(), grid.ny(), true), 1);

    const auto missed = grid.missedAreas(0.3);
    ASSERT_EQ(missed.size(), 1u);
    EXPECT_DOUBLE_EQ(missed[0].area, static_cast<double>(count) * c * c);
    EXPECT_TRUE(std::isinf(missed[0].depth));
}

} // namespace
