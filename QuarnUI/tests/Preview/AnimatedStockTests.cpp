/*
 * Applies small hand-made patches to an AnimatedStock and checks the triangles, heights, colours
 * and dirty ranges that come out, then the meshes around the stock and those of the bit. The take
 * calls hand over what changed since the last one and leave nothing behind. A new stock starts
 * with everything marked as changed, so a test takes that first where it wants to see the range of
 * its own patch alone. The bit test stands apart and measures the meshes that BitModel returns.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "QuarnCore/Preview/CutAnimationEngine.h"
#include "QuarnUI/preview/AnimatedStock.h"
#include "QuarnCore/tests/Preview/GridSurfaceCheck.h"
#include "QuarnUI/tests/Preview/AnimationFixture.h"

namespace quarn {
namespace {

using testing::animationJob;

// An engine over (n + 1) × (n + 1) nodes 1 mm apart, one vertex per node.
std::unique_ptr<CutAnimationEngine> nodeEngine(int n, double thickness = 10) {
    // Nodes are numbered row by row, so with n = 4 there are 5 × 5 of them and node (4, 4) has
    // index 4 * 5 + 4 = 24. The timeline has no moves, which leaves the patches of a test as the
    // only cuts.
    JobSetup job;
    job.width = n;
    job.height = n;
    job.thickness = thickness;
    return std::make_unique<CutAnimationEngine>(CutTimeline({}, 5), job, n * n, 560, 1'000'000);
}

// The corners are inclusive and z runs row by row, so it needs (c1 - c0 + 1) * (r1 - r0 + 1)
// heights. The normals are sized from p.z because z itself has been moved from by then. All of
// them point straight up, whatever the heights.
SurfacePatch flatPatch(int c0, int r0, int c1, int r1, std::vector<float> z) {
    SurfacePatch p{c0, r0, c1, r1, std::move(z), {}, 0, 0, {}};
    p.normals.assign(p.z.size(), {0, 0, 1});
    return p;
}

TEST(AnimatedStock, EachQuadSplitsAlongItsFlatterDiagonal) {
    const auto engine = nodeEngine(1);
    ASSERT_EQ(engine->cols(), 2);
    ASSERT_EQ(engine->rows(), 2);
    struct Case {
        std::vector<float> z; // (0,0), (1,0), (0,1), (1,1)
        std::vector<std::uint32_t> indices;
    };
    // Nodes 0 and 3 form one diagonal, 1 and 2 the other, and the smaller height difference wins.
    // In the first case 0–3 differs by 1 and 1–2 by 0, so both triangles share 1–2. With equal
    // differences, as in the second case, 0–3 is used.
    const Case cases[] = {
        {{0, 0, 0, -1}, {0, 1, 2, 1, 3, 2}},
        {{0, 0, 0, 0}, {0, 1, 3, 0, 3, 2}},
        {{-1, 0, 0, 0}, {0, 1, 2, 1, 3, 2}},
        {{0, -1, 0, 0}, {0, 1, 3, 0, 3, 2}},
    };
    for (const Case& c : cases) {
        AnimatedStock stock(*engine, animationJob());
        stock.apply(flatPatch(0, 0, 1, 1, c.z));
        EXPECT_EQ(stock.indices(), c.indices) << c.z[0] << c.z[1] << c.z[2] << c.z[3];
    }
}

TEST(AnimatedStock, APatchOnTheLastRowAndColumnStaysInsideTheGrid) {
    const auto engine = nodeEngine(4);
    ASSERT_EQ(engine->cols(), 5);
    AnimatedStock stock(*engine, animationJob());
    // Drops the rows marked at construction; otherwise the range read at the end would cover the
    // whole grid.
    stock.takeVertexRows();
    const auto before = stock.indices();
    stock.apply(flatPatch(4, 4, 4, 4, {-1}));
    EXPECT_EQ(stock.indices().size(), before.size());
    // Node (4, 4) is 4 * 5 + 4 = 24, the last one. No quad starts there, so an update that took
    // its quads from the patch's own nodes would run past the grid.
    EXPECT_EQ(stock.positions()[24][2], -1.0f);
    // Only the corner quad (3, 3) changed: quad 15 owns indices 90…95.
    for (std::size_t k = 0; k < before.size(); ++k)
        if (k < 90) {
            EXPECT_EQ(stock.indices()[k], before[k]) << k;
        }
    // Quad (3, 3) joins nodes 18, 19, 23 and 24. Only 24 is lowered, so the flatter diagonal is
    // 19–23.
    EXPECT_EQ(std::vector<std::uint32_t>(stock.indices().begin() + 90, stock.indices().end()),
              (std::vector<std::uint32_t>{18, 19, 23, 19, 24, 23}));
    // The range starts one row before the patch, which itself holds row 4 only.
    const AnimatedStock::Rows rows = stock.takeVertexRows();
    EXPECT_EQ(rows.first, 3);
    EXPECT_EQ(rows.last, 4);
    EXPECT_TRUE(stock.takeVertexRows().empty());
}

// The surface is drawn from tiles: a patch rewrites only the tiles it
// touched, an uncut stock draws a few triangles a tile, and whatever the
// patches did the tiles together draw the quads' own surface.
TEST(AnimatedStock, APatchRewritesOnlyTheTilesItTouches) {
    const auto engine = nodeEngine(100);
    ASSERT_EQ(engine->cols(), 101);
    AnimatedStock stock(*engine, animationJob());
    // Rounds up, 131 / 32 = 4, so the last tile in each direction holds just the quads 96…99.
    const int side = 32, across = (100 + side - 1) / side; // 4 × 4 tiles
    ASSERT_EQ(stock.tiles().size(), static_cast<std::size_t>(across * across));
    EXPECT_EQ(stock.takeTiles().size(), stock.tiles().size()) << "the whole grid is written at first";
    EXPECT_LE(stock.drawnIndices(), stock.indices().size() / 8) << "an uncut stock costs a few triangles a block";

    // A pit at vertices (40…44, 70…72): quads 39…44 by 69…72, all in tile (1, 2).
    std::vector<float> z(5 * 3, -2.0f);
    // A node belongs to the quads on both sides of it, hence 39 for node 40. Since 39 / 32 and 44
    // / 32 are both 1, and 69 / 32 and 72 / 32 both 2, a single tile is rewritten: 2 * 4 + 1 = 9.
    stock.apply(flatPatch(40, 70, 44, 72, z));
    EXPECT_EQ(stock.takeTiles(), (std::vector<int>{2 * across + 1}));
    EXPECT_TRUE(stock.takeTiles().empty());
    // On a tile's corner: the four tiles around it.
    stock.apply(flatPatch(64, 32, 64, 32, {-1.0f}));
    // Node (64, 32) touches quad columns 63 and 64 and rows 31 and 32, which fall in tile columns
    // 1 and 2 and rows 0 and 1. The tiles come in ascending order: 1, 2, 5, 6.
    EXPECT_EQ(stock.takeTiles(), (std::vector<int>{0 * across + 1, 0 * across + 2, 1 * across + 1, 1 * across + 2}));

    // Joins the range that each tile names by offset and count, so the check sees what is drawn
    // and not the rest of the buffer.
    std::vector<std::uint32_t> drawn;
    for (const AnimatedStock::Tile& t : stock.tiles())
        drawn.insert(drawn.end(), stock.drawIndices().begin() + static_cast<std::ptrdiff_t>(t.offset),
                     stock.drawIndices().begin() + static_cast<std::ptrdiff_t>(t.offset) + t.count);
    EXPECT_EQ(quarn::testing::gridSurfaceFault(stock.positions(), stock.cols(), stock.rows(), drawn, -1e9f), "");
}

TEST(AnimatedStock, ImageRowsOfAPatchGoWhereTheySay) {
    const auto engine = nodeEngine(4);
    AnimatedStock stock(*engine, animationJob());
    stock.takeImageRows();
    SurfacePatch p = flatPatch(0, 0, 0, 0, {0});
    p.imageRow0 = 2;
    p.imageRows = 2;
    // Four bytes a texel for two whole rows.
    p.colors.assign(static_cast<std::size_t>(stock.textureWidth()) * 4 * 2, 7);
    stock.apply(p);
    const std::size_t row = static_cast<std::size_t>(stock.textureWidth()) * 4;
    // The first byte of row 2 and the last of row 3 are written, while the last byte of row 1
    // keeps its old value.
    EXPECT_EQ(stock.colors()[2 * row], 7);
    EXPECT_EQ(stock.colors()[4 * row - 1], 7);
    EXPECT_NE(stock.colors()[2 * row - 1], 7);
    const AnimatedStock::Rows rows = stock.takeImageRows();
    EXPECT_EQ(rows.first, 2);
    EXPECT_EQ(rows.last, 3);
}

TEST(AnimatedStock, BottomSkirtAndSpoilboard) {
    struct Case {
        double width, height, margin;
    };
    for (const Case& c : {Case{300, 200, 16}, Case{100, 50, 10}}) {
        JobSetup job = animationJob();
        job.width = c.width;
        job.height = c.height;
        job.thickness = 12;
        const CutAnimationEngine engine(CutTimeline({}, 5), job, 20'000, 560, 1'000'000);
        const AnimatedStock stock(engine, job);
        const auto& s = stock.spoilboard().positions;
        ASSERT_EQ(s.size(), 4u);
        EXPECT_FLOAT_EQ(s[0][0], static_cast<float>(-c.margin)) << c.width;
        EXPECT_FLOAT_EQ(s[2][0], static_cast<float>(c.width + c.margin));
        EXPECT_FLOAT_EQ(s[2][1], static_cast<float>(c.height + c.margin));
        // The stock's top is at 0 and its bottom at -12, so the board lies 0.02 lower and the two
        // planes never coincide.
        EXPECT_FLOAT_EQ(s[0][2], -12.02f);
        EXPECT_EQ(stock.spoilboard().indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
        const auto& b = stock.bottom();
        EXPECT_EQ(b.indices, (std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2}));
        // The bottom ends at the grid's last nodes, so its size comes from the node count and
        // spacing and not from the job.
        EXPECT_FLOAT_EQ(b.positions[2][0], (stock.cols() - 1) * stock.spacing());
        EXPECT_FLOAT_EQ(b.positions[2][1], (stock.rows() - 1) * stock.spacing());
        EXPECT_FLOAT_EQ(b.positions[0][2], -12.0f);
        EXPECT_EQ(stock.skirt().positions.size(), 16u);
    }
}

// Largest distance from the z axis, which for a turned body is its radius; 0 for a mesh without
// positions.
float widest(const MeshDescriptor& m) {
    float r = 0;
    for (const auto& p : m.positions) r = std::max(r, std::hypot(p[0], p[1]));
    return r;
}

// Lowest and highest z. A mesh without positions gives the start values back, with the low one
// above the high one.
std::pair<float, float> heightRange(const MeshDescriptor& m) {
    float lo = 1e9f, hi = -1e9f;
    for (const auto& p : m.positions) {
        lo = std::min(lo, p[2]);
        hi = std::max(hi, p[2]);
    }
    return {lo, hi};
}

TEST(BitModel, ColletAndBeamSizes) {
    // A diameter goes in and a radius is expected: 6 and 12.7 share a collet of radius 11, while
    // 19.05 takes one of 20.32.
    for (const auto& [diameter, collet] : {std::pair{12.7, 11.0f}, std::pair{19.05, 20.32f}, std::pair{6.0, 11.0f}}) {
        const auto parts = BitModel::make(testing::animationMill(diameter));
        const auto c = std::find_if(parts.begin(), parts.end(), [](const auto& p) { return p.mesh.name == "collet"; });
        ASSERT_NE(c, parts.end());
        EXPECT_NEAR(widest(c->mesh), collet, 1e-4) << diameter;
        const auto body = std::find_if(parts.begin(), parts.end(), [](const auto& p) { return p.mesh.name == "bit"; });
        ASSERT_NE(body, parts.end());
        // The collet reaches from 6 mm below to 12 mm above the top of the turned body.
        const float top = heightRange(body->mesh).second;
        EXPECT_NEAR(heightRange(c->mesh).first, top - 6, 1e-4);
        EXPECT_NEAR(heightRange(c->mesh).second, top + 12, 1e-4);
        EXPECT_NEAR(heightRange(body->mesh).first, 0, 1e-4) << "the origin is the tip";
    }
    const auto laser = BitModel::make(testing::animationLaser());
    std::vector<float> beams;
    for (const auto& p : laser)
        if (p.beam) beams.push_back(widest(p.mesh));
    // The order of the parts matters here: the narrower beam comes first. The size is asserted
    // because both entries are read next.
    ASSERT_EQ(beams.size(), 2u);
    EXPECT_NEAR(beams[0], 0.25f, 1e-5);
    EXPECT_NEAR(beams[1], 0.6f, 1e-5);
    EXPECT_FLOAT_EQ(BitModel::beamRadius(2), 1.0f);
    EXPECT_FLOAT_EQ(BitModel::glowRadius(2), 2.0f);
}

} // namespace
} // namespace quarn
