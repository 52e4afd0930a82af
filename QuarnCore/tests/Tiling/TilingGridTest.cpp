/*
 * Checks the arithmetic that splits a board into overlapping tiles and cuts segments to a
 * rectangle. A table of boards and settings is run through Tiling::tiles, with Tiling::count held
 * to the same answer. Further tests cover what is derived from the tiles or settings: seams, the
 * job for one tile, effective sizes and machine limits. Random grids then compare count with the
 * built list, and a last table covers clipSegment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Tiling/Tiling.h"

using namespace quarn;

namespace {

JobSetup jobOf(double w, double h) {
    JobSetup j;
    j.name = "Sign";
    j.width = w;
    j.height = h;
    j.thickness = 18;
    j.safeZ = 5;
    return j;
}

// Offsets default to zero, which starts the first tile at the board's corner.
TilingSettings tilingOf(double tw, double th, double ov, double ox = 0, double oy = 0) {
    TilingSettings t;
    t.enabled = true;
    t.tileWidth = tw;
    t.tileHeight = th;
    t.overlap = ov;
    t.offsetX = ox;
    t.offsetY = oy;
    return t;
}

struct GridCase {
    const char* name;
    double w, h;
    TilingSettings settings;
    // The order is part of the check: tiles go along X first, then up to the next row, and are
    // numbered from 1.
    std::vector<Rect2> rects; // in cutting order
};

class TileGrid : public testing::TestWithParam<GridCase> {};

TEST_P(TileGrid, RectsInCuttingOrder) {
    const GridCase& c = GetParam();
    const auto tiles = Tiling::tiles(jobOf(c.w, c.h), c.settings);
    // Must stop here on a mismatch, since the loop indexes both lists by the same number.
    ASSERT_EQ(tiles.size(), c.rects.size());
    EXPECT_EQ(Tiling::count(jobOf(c.w, c.h), c.settings), std::int64_t(c.rects.size()));
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i].number, std::int64_t(i + 1));
        EXPECT_NEAR(tiles[i].rect.minX, c.rects[i].minX, 1e-9) << "tile " << i + 1;
        EXPECT_NEAR(tiles[i].rect.minY, c.rects[i].minY, 1e-9) << "tile " << i + 1;
        EXPECT_NEAR(tiles[i].rect.maxX, c.rects[i].maxX, 1e-9) << "tile " << i + 1;
        EXPECT_NEAR(tiles[i].rect.maxY, c.rects[i].maxY, 1e-9) << "tile " << i + 1;
    }
}

TilingSettings off() {
    TilingSettings t = tilingOf(100, 100, 10);
    // Tiles of 100 mm would split the 1000 by 700 board many times, so one full-size rectangle
    // shows that the switch wins over the sizes.
    t.enabled = false;
    return t;
}

// Tiles step by size less overlap, 600 - 20 = 580, and are cut off at the board's edge. An offset
// of 100 moves the grid right, so a leading tile fills the space and ends at 100 + 20 = 120; -100
// makes the first tile end at 500. An overlap of 400 is held to half the tile, 300, and a negative
// one counts as 0. The case names become test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TileGrid,
    testing::Values(
        GridCase{"four", 1000, 700, tilingOf(600, 600, 20),
                 {{0, 0, 600, 600}, {580, 0, 1000, 600}, {0, 580, 600, 700}, {580, 580, 1000, 700}}},
        GridCase{"row", 1000, 500, tilingOf(600, 600, 20), {{0, 0, 600, 500}, {580, 0, 1000, 500}}},
        GridCase{"offset100", 1000, 500, tilingOf(600, 600, 20, 100),
                 {{0, 0, 120, 500}, {100, 0, 700, 500}, {680, 0, 1000, 500}}},
        GridCase{"offsetMinus100", 1000, 500, tilingOf(600, 600, 20, -100), {{0, 0, 500, 500}, {480, 0, 1000, 500}}},
        // an offset that is a whole number of steps is no offset
        GridCase{"offsetOneStep", 1000, 500, tilingOf(600, 600, 20, 580), {{0, 0, 600, 500}, {580, 0, 1000, 500}}},
        GridCase{"switchedOff", 1000, 700, off(), {{0, 0, 1000, 700}}},
        GridCase{"fits", 500, 500, tilingOf(600, 600, 20), {{0, 0, 500, 500}}},
        GridCase{"fitsButOffset", 500, 500, tilingOf(600, 600, 20, 100), {{0, 0, 120, 500}, {100, 0, 500, 500}}},
        GridCase{"overlapCapped", 1000, 500, tilingOf(600, 600, 400),
                 {{0, 0, 600, 500}, {300, 0, 900, 500}, {600, 0, 1000, 500}}},
        GridCase{"negativeOverlap", 1000, 500, tilingOf(600, 600, -5), {{0, 0, 600, 500}, {600, 0, 1000, 500}}},
        // a first tile of 5 mm is widened to 10
        GridCase{"thinFirstTile", 1000, 500, tilingOf(600, 600, 0, 5),
                 {{0, 0, 10, 500}, {10, 0, 610, 500}, {610, 0, 1000, 500}}},
        // a 4 mm tile counts as 10
        GridCase{"tinyTile", 25, 10, tilingOf(4, 10, 0), {{0, 0, 10, 10}, {10, 0, 20, 10}, {20, 0, 25, 10}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TileGridExtras, SeamsJobAndSteps) {
    const JobSetup j = jobOf(1000, 700);
    const auto tiles = Tiling::tiles(j, tilingOf(600, 600, 20));
    const auto s = Tiling::seams(tiles, j.materialRect());
    // Each overlap gives two seams, where the next tile starts (580) and where the previous one
    // ends (600). The board's own edges are not seams.
    EXPECT_EQ(s.vertical, (std::vector<double>{580, 600}));
    EXPECT_EQ(s.horizontal, (std::vector<double>{580, 600}));
    EXPECT_TRUE(Tiling::seams({tiles.front()}, Rect2(0, 0, 600, 600)).vertical.empty());

    JobSetup centred = j;
    centred.xyOrigin = XYOrigin::center;
    // The tile's job takes its size from the rectangle, 1000 - 580 = 420 wide, and puts its origin
    // at the bottom left even though the whole job is centred.
    const JobSetup t2 = Tiling::job(centred, tiles[1]);
    EXPECT_EQ(t2.name, "Sign tile 2");
    EXPECT_EQ(t2.width, 420);
    EXPECT_EQ(t2.height, 600);
    EXPECT_EQ(t2.xyOrigin, XYOrigin::bottomLeft);
    EXPECT_EQ(t2.thickness, 18);

    // The limits build on each other: width 4 is raised to 10, the overlap of 20 is then held to
    // half of that, 5, and the X step is 10 - 5 = 5.
    const auto e = Tiling::effective(tilingOf(4, 600, 20));
    EXPECT_EQ(e.width, 10);
    EXPECT_EQ(e.overlap, 5);
    EXPECT_EQ(e.x, 5);
}

TEST(TileGridExtras, MachineSizeAndTravel) {
    RouterMachine r;
    r.width = 300;
    r.height = 200;
    EXPECT_EQ(Tiling::machineTileSize(r, 10), (Tiling::TileSize{290, 190}));
    // 300 - 295 = 5 and 200 - 295 is negative, so both sides stop at the 10 mm floor. A negative
    // margin counts as 0.
    EXPECT_EQ(Tiling::machineTileSize(r, 295), (Tiling::TileSize{10, 10}));
    EXPECT_EQ(Tiling::machineTileSize(r, -1), (Tiling::TileSize{300, 200}));
    // A tile exactly as large as the travel still fits; only a larger one exceeds it.
    EXPECT_FALSE(Tiling::exceedsTravel(tilingOf(300, 200, 0), r));
    EXPECT_TRUE(Tiling::exceedsTravel(tilingOf(300.01, 200, 0), r));
    // compares the stored size, not the 10 mm floor
    r.width = 5;
    EXPECT_FALSE(Tiling::exceedsTravel(tilingOf(4, 4, 0), r));
}

TEST(TileGridExtras, CountWithoutBuilding) {
    // a million tiles are counted, never listed
    const JobSetup big = jobOf(100000, 100000);
    EXPECT_EQ(Tiling::count(big, tilingOf(100, 100, 0)), 1000000);
    // This is about 1e11 tiles each way, and their product of 1e22 does not fit in 64 bits. The
    // count must still come out above the limit rather than wrap round.
    EXPECT_GT(Tiling::count(jobOf(1e12, 1e12), tilingOf(10, 10, 0)), Tiling::maxTiles);
    // matches the grid wherever it is small enough to build
    std::mt19937 rng(7);
    // The ranges reach past the plain cases: boards under 10 mm, negative overlaps, and offsets
    // longer than a tile in both directions.
    std::uniform_real_distribution<double> len(5, 900), ov(-10, 80), off(-700, 700);
    for (int i = 0; i < 300; ++i) {
        // C++ leaves the order of these draws open, so the values may differ between compilers.
        // The check compares two results for the same input and does not depend on them.
        const JobSetup j = jobOf(len(rng), len(rng));
        const TilingSettings t = tilingOf(len(rng) / 2 + 10, len(rng) / 2 + 10, ov(rng), off(rng), off(rng));
        EXPECT_EQ(Tiling::count(j, t), std::int64_t(Tiling::tiles(j, t).size()));
    }
}

struct SegmentCase {
    Vec2 a, b;
    Rect2 r;
    // t0 and t1 are fractions of the way from a to b, so swapping the ends of 0.2 to 0.5 gives 0.5
    // to 0.8. No value means the segment misses the rectangle.
    std::optional<Tiling::SegmentSpan> expected;
};

TEST(ClipSegment, Table) {
    const std::vector<SegmentCase> cases = {
        {{0, 0}, {10, 0}, {2, -1, 5, 1}, Tiling::SegmentSpan{0.2, 0.5}},
        {{0, 0}, {10, 0}, {20, -1, 30, 1}, std::nullopt},
        {{10, 0}, {0, 0}, {2, -1, 5, 1}, Tiling::SegmentSpan{0.5, 0.8}},
        // on the edge within 1e-9 is inside
        {{0, 1 + 5e-10}, {10, 1 + 5e-10}, {2, -1, 5, 1}, Tiling::SegmentSpan{0.2, 0.5}},
        {{0, 1.1}, {10, 1.1}, {2, -1, 5, 1}, std::nullopt},
        // a point inside
        {{3, 0}, {3, 0}, {2, -1, 5, 1}, Tiling::SegmentSpan{0, 1}},
        // diagonal through a corner region
        {{0, 0}, {10, 10}, {5, 0, 20, 20}, Tiling::SegmentSpan{0.5, 1}},
    };
    for (const auto& c : cases) {
        const auto got = Tiling::clipSegment(c.a, c.b, c.r);
        // Both must agree on a hit before either is read; the block below uses the expected span
        // unchecked.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.a.x << "," << c.a.y << " -> " << c.b.x;
        if (got) {
            EXPECT_NEAR(got->t0, c.expected->t0, 1e-12);
            EXPECT_NEAR(got->t1, c.expected->t1, 1e-12);
        }
    }
}

} // namespace
