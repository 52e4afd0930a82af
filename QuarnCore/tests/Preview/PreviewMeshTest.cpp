/*
 * Checks the mesh and the colour image that PreviewMesh builds from a simulated board: image size
 * and halved levels, baked lighting, triangulation, holes, burn marks and dimming. carved() gives
 * a simulator known heights without running any toolpath, and burnGrid() gives an unburnt map that
 * a test can mark. PreviewMesh::build turns these into vertices, indices and pixels, which are
 * compared with values worked out by hand. Vertices and simulator nodes count rows from y = 0,
 * while the image stores its rows in the opposite order.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Laser/BurnMap.h"
#include "QuarnCore/Preview/PreviewMesh.h"
#include "QuarnCore/Preview/StockLighting.h"
#include "QuarnCore/Simulation/StockSimulator.h"

using namespace quarn;

namespace {

JobSetup meshBoard(double w, double h, double t) {
    JobSetup job;
    job.width = w;
    job.height = h;
    job.thickness = t;
    return job;
}

// A simulator of cells of `cell` mm over the board, heights from `shape`.
template <class Shape> StockSimulator carved(const JobSetup& job, double cell, Shape shape) {
    // The simulator takes a cell budget, not a cell size, so the size is turned into a count: 500
    // × 250 mm at 0.5 mm gives 500000. The grid then has a node at both ends of each side, here
    // 1001 × 501.
    const auto budget = static_cast<std::int64_t>(std::llround(job.width * job.height / (cell * cell)));
    StockSimulator sim(job, budget);
    // Sized from the simulator's own nx and ny, since restore() needs one height per node, row by
    // row with i running fastest.
    std::vector<float> h(static_cast<std::size_t>(sim.nx()) * sim.ny());
    for (int j = 0; j < sim.ny(); ++j)
        for (int i = 0; i < sim.nx(); ++i) h[static_cast<std::size_t>(j) * sim.nx() + i] = shape(i, j);
    sim.restore(std::move(h));
    return sim;
}

BurnMap burnGrid(double w, double h, double cell) {
    BurnMap b;
    b.rect = {0, 0, w, h};
    // Burn cells are areas, not nodes, so there is no extra one at the end: 200 mm at 0.1 mm is
    // 2000 cells, where a node grid would have 2001.
    b.width = static_cast<std::int64_t>(std::llround(w / cell));
    b.height = static_cast<std::int64_t>(std::llround(h / cell));
    b.cells.assign(static_cast<std::size_t>(b.width * b.height), 0);
    return b;
}

} // namespace

TEST(PreviewMeshTexture, SizeFollowsSimulatorBurnMapAndCap) {
    struct Case {
        const char* name;
        double w, h, burnCell; // burnCell 0: no burn map
        int maxTexture;
        int nx, ny, textureWidth, textureHeight;
        double texelX;
    };
    // The finer of simulator and burn map sets the texel, up to the cap. In the capped case 1024
    // texels span 200 mm in 1023 steps; 100 mm then takes 511.5 steps, made 512, and so 513
    // texels.
    const Case cases[] = {
        {"simulator grid", 500, 250, 0, 4096, 1001, 501, 1001, 501, 0.5},
        {"finer burn map", 200, 100, 0.1, 4096, 401, 201, 2001, 1001, 0.1},
        {"capped", 200, 100, 0.1, 1024, 401, 201, 1024, 513, 200.0 / 1023},
    };
    for (const Case& c : cases) {
        const JobSetup job = meshBoard(c.w, c.h, 18);
        const StockSimulator sim = carved(job, 0.5, [](int i, int j) { return -0.01f * ((i + j) % 5); });
        ASSERT_EQ(sim.nx(), c.nx) << c.name;
        ASSERT_EQ(sim.ny(), c.ny) << c.name;
        // Without a burn cell a 1 mm map is still made, which keeps the division in burnGrid() off
        // zero, but build() gets null instead of it.
        const BurnMap burn = burnGrid(c.w, c.h, c.burnCell > 0 ? c.burnCell : 1);
        const PreviewMesh m = PreviewMesh::build(sim, job, 600, nullptr, c.burnCell > 0 ? &burn : nullptr, c.maxTexture);
        EXPECT_EQ(m.textureWidth, c.textureWidth) << c.name;
        EXPECT_EQ(m.textureHeight, c.textureHeight) << c.name;
        EXPECT_NEAR(m.texelX, c.texelX, 1e-12) << c.name;
        EXPECT_EQ(m.colorPixels.size(), static_cast<std::size_t>(c.textureWidth) * c.textureHeight * 4) << c.name;
        // The bounds are reached exactly here because the deepest height is -0.04 on an 18 mm
        // board. Cut-through quads would leave fewer indices.
        const auto surface = PreviewMesh::surfaceBound(sim.nx(), sim.ny(), 600);
        EXPECT_EQ(surface[0], m.positions.size()) << c.name;
        EXPECT_EQ(surface[1], m.indices.size()) << c.name << ": nothing cut through";
        // The room the view reserves ahead of the build holds the image.
        const auto bound = PreviewMesh::textureBound(c.w, c.h, c.maxTexture);
        EXPECT_GE(bound[0], m.textureWidth) << c.name;
        EXPECT_GE(bound[1], m.textureHeight) << c.name;
        EXPECT_LE(bound[0], c.maxTexture) << c.name;
    }
    // The benchmark's board gets a 4096 × 2732 image.
    const auto board = PreviewMesh::textureBound(600, 400, 4096);
    EXPECT_EQ(board[0], 4096);
    EXPECT_GE(board[1], 2732);
    EXPECT_LE(board[1], 2732 + 64);
}

// Each halved texel is the rounded mean of its 2 × 2 block, a block past the
// image's edge reading the edge texels again, so that texel i of level k
// covers the image's texels i·2^k … (i + 1)·2^k − 1 exactly.
TEST(PreviewMeshTexture, HalvedLevelsAverageTheirBlockAndRepeatTheEdge) {
    // A 3 × 3 image whose red channel is its texel number and whose alpha is 255.
    std::vector<std::uint8_t> image;
    for (int k = 0; k < 9; ++k) image.insert(image.end(), {static_cast<std::uint8_t>(10 * k), 7, 0, 255});
    // Odd sizes round up, so 3 × 3 becomes 2 × 2 and the last column and row of the result read
    // past the image's edge.
    const PreviewMesh::ColorLevel half = PreviewMesh::halved(image.data(), 3, 3);
    ASSERT_EQ(half.width, 2);
    ASSERT_EQ(half.height, 2);
    struct Case {
        int i, j;
        int red;
    };
    // The + 2 rounds the division by 4. For the first block 0 + 10 + 30 + 40 + 2 = 82, which gives
    // 20.
    const Case cases[] = {
        {0, 0, (0 + 10 + 30 + 40 + 2) / 4}, // 20
        {1, 0, (20 + 20 + 50 + 50 + 2) / 4}, // the last column twice: 35
        {0, 1, (60 + 70 + 60 + 70 + 2) / 4}, // the last row twice: 65
        {1, 1, 80},                          // the corner four times
    };
    for (const Case& c : cases) {
        const std::size_t at = (static_cast<std::size_t>(c.j) * 2 + c.i) * 4;
        EXPECT_EQ(half.pixels[at], c.red) << c.i << ", " << c.j;
        EXPECT_EQ(half.pixels[at + 1], 7);
        EXPECT_EQ(half.pixels[at + 3], 255);
    }
    // Rounded, not truncated: 1 and 2 average to 2.
    const std::uint8_t pair[] = {1, 0, 0, 0, 2, 0, 0, 0};
    // The single row counts twice: 1 + 2 + 1 + 2 + 2 = 8, and 8 / 4 = 2, where the plain sum of 6
    // would give 1.
    EXPECT_EQ(PreviewMesh::halved(pair, 2, 1).pixels[0], 2);

    std::vector<std::uint8_t> row(5 * 1 * 4, 9);
    std::vector<std::pair<int, int>> sizes;
    // The full image is not among the levels. Width goes 5, 3, 2, 1 while the height stays at 1,
    // and the list ends at 1 × 1.
    for (const auto& l : PreviewMesh::levelsOf(row.data(), 5, 1)) sizes.emplace_back(l.width, l.height);
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{3, 1}, {2, 1}, {1, 1}}));
}

TEST(PreviewMeshTexture, DimmingDropsTheHalvedLevels) {
    const JobSetup job = meshBoard(20, 10, 6);
    const StockSimulator sim = carved(job, 0.5, [](int, int) { return 0.0f; });
    PreviewMesh m = PreviewMesh::build(sim, job, 600, nullptr, nullptr, 4096);
    m.makeColorLevels();
    ASSERT_FALSE(m.colorLevels.empty());
    // The image is 41 texels wide, one per simulator node, so the first stored level has 21.
    EXPECT_EQ(m.colorLevels.front().width, (m.textureWidth + 1) / 2);
    EXPECT_EQ(m.colorLevels.back().width, 1);
    EXPECT_EQ(m.colorLevels.back().height, 1);
    m.dim({0, 0, 10, 10}, 0.55f);
    EXPECT_TRUE(m.colorLevels.empty()) << "levels of the undimmed image would be drawn";
}

TEST(PreviewMeshTexture, OnTheSimulatorGridTheHeightsAreBakedUnchanged) {
    const JobSetup job = meshBoard(60, 30, 10);
    // A pocket 3 mm deep in a rippled surface. The ripple reaches -0.5 at most, so the pocket sets
    // the greatest depth.
    const StockSimulator sim = carved(job, 0.5, [](int i, int j) {
        return (i > 40 && i < 60 && j > 10 && j < 40) ? -3.0f : -0.05f * static_cast<float>((i * 7 + j * 3) % 11);
    });
    const PreviewMesh m = PreviewMesh::build(sim, job, 600, nullptr, nullptr, 4096);
    // The image must have one texel per node. Otherwise the heights would be resampled and the
    // plain bake below could not match.
    ASSERT_EQ(m.textureWidth, sim.nx());
    StockLighting l;
    l.width = sim.nx();
    l.height = sim.ny();
    // These settings have to equal the ones build() works out for itself: the 0.5 mm grid step,
    // the pocket's depth of 3 and the wall spread.
    l.texelX = l.texelY = 0.5;
    l.deepest = 3;
    l.wallSpread = 1;
    std::vector<std::uint8_t> image(m.colorPixels.size(), 255);
    const auto base = job.species.baseColor();
    l.bake(sim.heights(), 0, 0, l.width - 1, l.height - 1,
           [&](int, int) {
               return StockLighting::Rgb{static_cast<float>(base.red), static_cast<float>(base.green),
                                         static_cast<float>(base.blue)};
           },
           image);
    // Compared byte for byte, with no tolerance, so a change to the lighting settings on either
    // side shows up here.
    EXPECT_EQ(m.colorPixels, image);
}

TEST(PreviewMeshGrid, QuadDiagonalFollowsTheSmallerHeightDifference) {
    struct Case {
        const char* name;
        float a, b, d, e; // corner heights: a (0,0), b (1,0), d (0,1), e (1,1)
        std::vector<std::uint32_t> indices;
    };
    // The corners a, b, d, e are vertices 0 to 3. In the first case b and d differ by 0 and a and
    // e by 3, so the shared edge runs from 1 to 2. In the tie both pairs differ by 1.
    const Case cases[] = {
        {"b-d differs least", 0, -1, -1, -3, {0, 1, 2, 1, 3, 2}},
        {"a-e differs least", -2, 0, -3, -2, {0, 1, 3, 0, 3, 2}},
        {"tie takes a-e", 0, -1, -2, -1, {0, 1, 3, 0, 3, 2}},
    };
    for (const Case& c : cases) {
        // A 1 × 1 mm board with 1 mm cells has 2 × 2 nodes, which is a single quad.
        const JobSetup job = meshBoard(1, 1, 5);
        const StockSimulator sim = carved(job, 1, [&](int i, int j) {
            const float corners[2][2] = {{c.a, c.b}, {c.d, c.e}};
            return corners[j][i];
        });
        ASSERT_EQ(sim.nx(), 2);
        const PreviewMesh m = PreviewMesh::build(sim, job, 600, nullptr, nullptr, 4096);
        EXPECT_EQ(m.indices, c.indices) << c.name;
    }
}

TEST(PreviewMeshGrid, UncutBoard) {
    const JobSetup job = meshBoard(40, 20, 12);
    const StockSimulator sim = carved(job, 0.5, [](int, int) { return 0.0f; });
    const PreviewMesh m = PreviewMesh::build(sim, job, 600, nullptr, nullptr, 4096);
    // An uncut board reports 0.5, not 0, so the depth has a lower limit.
    EXPECT_EQ(m.deepest, 0.5f);
    EXPECT_EQ(m.throughCells, 0);
    // Six indices a quad: flat areas of this mesh are not merged, unlike the blocks of
    // GridTriangles.
    EXPECT_EQ(m.indices.size(), static_cast<std::size_t>(6 * (m.cols - 1) * (m.rows - 1)));
    const MeshDescriptor bottom = m.bottomDescriptor();
    // With nothing cut through, four corners are enough for the underside. Their triangles are
    // wound 0, 2, 1 to face down, in line with the normals.
    ASSERT_EQ(bottom.positions.size(), 4u);
    EXPECT_EQ(bottom.positions[2], (std::array<float, 3>{40, 20, -12}));
    EXPECT_EQ(bottom.indices, (std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2}));
    for (const auto& n : bottom.normals) EXPECT_EQ(n, (std::array<float, 3>{0, 0, -1}));
    // The generic material's sides are plain wood.
    EXPECT_EQ(m.sideColor, (std::array<float, 3>{0.78f, 0.62f, 0.42f}));
}

TEST(PreviewMeshGrid, ThroughCutLeavesHolesInTopAndBottom) {
    const JobSetup job = meshBoard(20, 10, 6);
    // Columns 10…14 (5 to 7 mm) go through; every quad between them is open.
    const StockSimulator sim = carved(job, 0.5, [](int i, int) { return i >= 10 && i <= 14 ? -6.0f : -1.0f; });
    const PreviewMesh m = PreviewMesh::build(sim, job, 600, nullptr, nullptr, 4096);
    // Five columns of nodes have four quads between them. The quads from column 9 to 10 and from
    // 14 to 15 have two corners still solid and stay as the slot's walls.
    const int openQuads = 4 * (m.rows - 1);
    EXPECT_EQ(m.throughCells, openQuads);
    EXPECT_EQ(m.indices.size(), static_cast<std::size_t>(6 * ((m.cols - 1) * (m.rows - 1) - openQuads)));
    EXPECT_FLOAT_EQ(m.deepest, 6.0f);
    for (std::size_t k = 0; k < m.indices.size(); k += 3) {
        // A vertex index modulo cols is its column. A triangle with three corners in columns 10 to
        // 14 would cover part of the opening.
        const bool allThrough = std::all_of(m.indices.begin() + static_cast<long>(k),
                                            m.indices.begin() + static_cast<long>(k) + 3, [&](std::uint32_t v) {
                                                const int c = static_cast<int>(v) % m.cols;
                                                return c >= 10 && c <= 14;
                                            });
        EXPECT_FALSE(allThrough) << "triangle " << k / 3 << " lies in the hole";
    }
    // Once there are holes, the underside can no longer be one rectangle. It uses the same
    // triangles as the top, with the last two corners swapped so that they face down and the
    // openings line up.
    const MeshDescriptor bottom = m.bottomDescriptor();
    EXPECT_EQ(bottom.positions.size(), m.bottomPositions.size());
    ASSERT_EQ(bottom.indices.size(), m.indices.size());
    for (std::size_t k = 0; k < m.indices.size(); k += 3) {
        EXPECT_EQ(bottom.indices[k], m.indices[k]);
        EXPECT_EQ(bottom.indices[k + 1], m.indices[k + 2]);
        EXPECT_EQ(bottom.indices[k + 2], m.indices[k + 1]);
    }
}

TEST(PreviewMeshGrid, LargeSimulatorsAreMeshedCoarser) {
    const JobSetup job = meshBoard(500, 250, 18);
    const StockSimulator sim = carved(job, 0.5, [](int, int) { return 0.0f; });
    const PreviewMesh m = PreviewMesh::build(sim, job, 400, nullptr, nullptr, 1024);
    // 1001 nodes with at most 400 vertices: every 3rd node.
    EXPECT_EQ(m.cols, 1000 / 3 + 1);
    EXPECT_EQ(m.rows, 500 / 3 + 1);
    EXPECT_FLOAT_EQ(m.spacing, 1.5f);
    EXPECT_EQ(PreviewMesh::surfaceBound(sim.nx(), sim.ny(), 400)[0], m.positions.size());
    // The last vertex lies on the last whole step, at 499.5 and 249 mm, not on the board's corner
    // at 500 and 250.
    EXPECT_EQ(m.positions.back(), (std::array<float, 3>{(m.cols - 1) * 1.5f, (m.rows - 1) * 1.5f, 0}));
}

TEST(PreviewMeshColour, ScorchKeepsFivePercentAtFullBurn) {
    struct Case {
        std::uint8_t level;
        float r, g, b;
    };
    const StockLighting::Rgb c{0.8f, 0.6f, 0.4f};
    // f is the burn from 0 to 1 and w the weight of the char colour over the wood. At 255 w is
    // 0.95 and the char is black, leaving 5 % of the wood. At 128 f is about 0.502 and w 0.601,
    // which takes red from 0.8 to about 0.425.
    const double f = 128 / 255.0, w = 0.7 * f + 0.25;
    const Case cases[] = {
        {255, 0.05f * 0.8f, 0.05f * 0.6f, 0.05f * 0.4f},
        {128, static_cast<float>(w * (1 - f) * 90 / 255 + (1 - w) * 0.8),
         static_cast<float>(w * (1 - f) * 55 / 255 + (1 - w) * 0.6),
         static_cast<float>(w * (1 - f) * 25 / 255 + (1 - w) * 0.4)},
    };
    for (const Case& k : cases) {
        const StockLighting::Rgb s = PreviewMesh::scorch(c, k.level);
        EXPECT_NEAR(s.r, k.r, 1e-6) << int(k.level);
        EXPECT_NEAR(s.g, k.g, 1e-6) << int(k.level);
        EXPECT_NEAR(s.b, k.b, 1e-6) << int(k.level);
    }
}

TEST(PreviewMeshColour, BurnDarkensOnlyBurntTexels) {
    const JobSetup job = meshBoard(20, 10, 6);
    const StockSimulator sim = carved(job, 0.5, [](int, int) { return 0.0f; });
    BurnMap burn = burnGrid(20, 10, 0.5);
    // Marks cells 10 to 19 of row 6, which cover x 5 to 10 mm and y 3 to 3.5 mm.
    for (std::int64_t x = 10; x < 20; ++x) burn.cells[static_cast<std::size_t>(x + 6 * burn.width)] = 255;
    const PreviewMesh m = PreviewMesh::build(sim, job, 600, nullptr, &burn, 4096);
    auto red = [&](int c, int r) {
        // Image rows run from the far side of the board to the front, so r, counted from y = 0, is
        // turned round. The factor 4 steps over the four channels.
        return m.colorPixels[(static_cast<std::size_t>(m.textureHeight - 1 - r) * m.textureWidth + c) * 4];
    };
    const int plain = red(2, 2);
    // Column 12 is at x 6 mm, inside the mark. Full burn keeps about 5 % of the colour, so a tenth
    // leaves room for rounding. Column 30, at 15 mm, must not change at all.
    EXPECT_LT(red(12, 6), plain * 0.1);
    EXPECT_EQ(red(30, 6), plain);
}

TEST(PreviewMeshColour, DimOutsideARectangle) {
    const JobSetup job = meshBoard(20, 10, 6);
    const StockSimulator sim = carved(job, 0.5, [](int, int) { return 0.0f; });
    PreviewMesh m = PreviewMesh::build(sim, job, 600, nullptr, nullptr, 4096);
    const std::vector<std::uint8_t> before = m.colorPixels;
    m.dim({0, 0, 20, 10}, 0.55f);
    // This also leaves the image untouched for the second dim() below, so its result can still be
    // compared with `before`.
    EXPECT_EQ(m.colorPixels, before) << "the whole board is inside";

    m.dim({0, 0, 10, 10}, 0.55f);
    auto at = [&](const std::vector<std::uint8_t>& px, int c, int r, int k) {
        return px[(static_cast<std::size_t>(m.textureHeight - 1 - r) * m.textureWidth + c) * 4 + k];
    };
    EXPECT_EQ(at(m.colorPixels, 20, 5, 0), at(before, 20, 5, 0)) << "the edge x = 10 is inside";
    // With texels 0.5 mm apart, column 21 is at 10.5 mm, the first outside. The product is cut
    // off, not rounded: 199 × 0.55 = 109.45 becomes 109.
    EXPECT_EQ(at(m.colorPixels, 21, 5, 0), static_cast<std::uint8_t>(at(before, 21, 5, 0) * 0.55f));
    EXPECT_EQ(at(m.colorPixels, 21, 5, 3), 255) << "alpha untouched";
}

TEST(PreviewMeshGrid, SkirtFacesPointOutwards) {
    const MeshDescriptor s = PreviewMesh::skirtDescriptor(30, 20, 5);
    // Four sides with four vertices each. Corners are not shared between sides because each side
    // needs its own normals; two triangles a side make the 24 indices.
    ASSERT_EQ(s.positions.size(), 16u);
    ASSERT_EQ(s.indices.size(), 24u);
    for (std::size_t t = 0; t < s.indices.size(); t += 3) {
        const auto& p0 = s.positions[s.indices[t]];
        const auto& p1 = s.positions[s.indices[t + 1]];
        const auto& p2 = s.positions[s.indices[t + 2]];
        const std::array<float, 3> u{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const std::array<float, 3> v{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        // The cross product of two edges gives the direction the winding faces. A positive dot
        // product with the stored normal means that winding and lighting agree on the front of the
        // face.
        const std::array<float, 3> cross{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const auto& n = s.normals[s.indices[t]];
        EXPECT_GT(cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2], 0) << "triangle " << t / 3;
    }
}
