/*
 * Checks the triangle lists that GridTriangles makes from a height grid, once for a whole grid
 * through of() and once block by block through append(). Both tests build their points with grid()
 * and pass the triangles to gridSurfaceFault, where an empty string means that no fault was found.
 * Separate bounds on the triangle count fail a mesh that draws the right surface without merging
 * its flat parts.
 */
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Preview/GridTriangles.h"
#include "QuarnCore/tests/Preview/GridSurfaceCheck.h"

using namespace quarn;

namespace {

std::vector<std::array<float, 3>> grid(int cols, int rows, const std::function<float(int, int)>& z) {
    std::vector<std::array<float, 3>> p;
    // Row by row with x running fastest, so node (c, r) sits at index r * cols + c.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) p.push_back({c * 0.5f, r * 0.5f, z(c, r)});
    return p;
}

} // namespace

// However the blocks fall, the triangles draw the quads' own surface, watertight.
TEST(GridTriangles, DrawTheQuadsSurfaceWithoutCracks) {
    // This is -5.99, just above the slot's floor at -6, so the slot counts as cut through while
    // the pocket at -3 stays solid.
    constexpr float through = 0.01f - 6;
    struct Case {
        const char* name;
        int cols, rows;
        std::function<float(int, int)> z;
        int tile;
        // The bounds allow a flat block one triangle per border edge: 65 nodes span 64 quads,
        // blocks of 32 make 2 × 2 of them, and each has 4 × 32 = 128 edges.
        std::size_t mostTriangles; // 0: no bound checked
    };
    const Case cases[] = {
        {"uncut", 65, 65, [](int, int) { return 0.0f; }, 32, 4 * 128},
        {"uncut, blocks of 64", 129, 129, [](int, int) { return 0.0f; }, 64, 4 * 256},
        {"a pocket", 70, 45, [](int c, int r) { return c >= 10 && c < 37 && r >= 5 && r < 30 ? -3.0f : 0.0f; }, 32, 0},
        {"a V groove", 66, 40, [](int c, int) { return -std::max(0.0f, 3.0f - std::abs(c - 30.5f)); }, 32, 0},
        {"a slot cut through", 50, 50, [](int c, int) { return c >= 20 && c <= 24 ? -6.0f : 0.0f; }, 32, 0},
        {"a relief", 40, 40, [](int c, int r) { return -1.0f - std::sin(c * 0.3f) * std::cos(r * 0.2f); }, 32, 0},
        {"two rows", 40, 2, [](int, int) { return 0.0f; }, 32, 0},
    };
    for (const Case& c : cases) {
        const auto p = grid(c.cols, c.rows, c.z);
        const std::vector<std::uint32_t> t = GridTriangles::of(p, c.cols, c.rows, through, c.tile);
        EXPECT_EQ(quarn::testing::gridSurfaceFault(p, c.cols, c.rows, t, through), "") << c.name;
        if (c.mostTriangles) {
            EXPECT_LE(t.size() / 3, c.mostTriangles) << c.name;
        }
    }
}

// Tile by tile, as the animated stock rewrites them, gives the same surface.
TEST(GridTriangles, TilesAppendedOneByOneMeetTheirNeighbours) {
    const int cols = 80, rows = 50;
    const auto p = grid(cols, rows, [](int c, int r) { return (c - 40) * (c - 40) + (r - 20) * (r - 20) < 200 ? -2.0f : 0.0f; });
    std::vector<std::uint32_t> t;
    // append takes the first and the last quad of a block, both included. 80 columns have quads 0
    // to 78, so the min() stops the last block at 78.
    for (int r = 0; r < rows - 1; r += GridTriangles::tileQuads)
        for (int c = 0; c < cols - 1; c += GridTriangles::tileQuads)
            GridTriangles::append(p, cols, rows, c, r, std::min(c + GridTriangles::tileQuads, cols - 1) - 1,
                                  std::min(r + GridTriangles::tileQuads, rows - 1) - 1, t);
    EXPECT_EQ(quarn::testing::gridSurfaceFault(p, cols, rows, t, -1e9f), "");
    // Unmerged, 79 × 49 quads take 23226 indices, so fewer than 11613 must come back.
    EXPECT_LT(t.size(), static_cast<std::size_t>((cols - 1) * (rows - 1) * 6) / 2) << "the flat blocks are merged";
}
