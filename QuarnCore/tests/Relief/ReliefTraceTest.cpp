/*
 * Traces small hand-made height maps into closed contour loops and checks their number, direction,
 * area and bounds. A map goes in with a depth that scales its 0 to 1 values, a level with its side
 * and minimum length, a target rectangle and a rotation; the loops come back in the rectangle's
 * coordinates. Later tests check the helpers around tracing: the covered height range, the level
 * picked from the heights, and the block averaging that the preview applies before tracing. The
 * tests share only constant data and the map-drawing helper, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnCore/Relief/ReliefTrace.h"

using namespace quarn;

namespace {

// A map drawn with characters: '#' is 1, '.' is 0, ' ' an uncovered cell of height 1.
HeightMap drawn(const std::vector<std::string>& rows) {
    // The first row sets the width, so the rows must be equally long for the cell count to equal w
    // times h.
    const auto w = static_cast<std::int64_t>(rows[0].size()), h = static_cast<std::int64_t>(rows.size());
    std::vector<float> values;
    HeightMap::Mask mask;
    bool masked = false;
    for (const auto& r : rows)
        for (char c : r) {
            values.push_back(c == '.' ? 0.f : 1.f);
            mask.push_back(c == ' ' ? 0 : 1);
            masked |= c == ' ';
        }
    // The mask is passed on only if a space was drawn, so maps without one also exercise the
    // unmasked path.
    return masked ? HeightMap(w, h, values, mask) : HeightMap(w, h, values);
}

const Rect2 traceFrame{0, 0, 10, 10};

TEST(ReliefTrace, WholeRaisedMapIsOneLoopAlongTheFrame) {
    const HeightMap map = drawn({"#####", "#####", "#####", "#####", "#####"});
    const auto loops = ReliefTrace::contours(map, 4, {2, true, 0}, traceFrame, 0);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_GT(points::signedArea(loops[0]), 0) << "outer loops run counter-clockwise";
    const Rect2 b = points::bounds(loops[0]);
    // Border crossings fall halfway between the edge cell centres and the padding.
    EXPECT_NEAR(b.minX, 0, 1e-9);
    EXPECT_NEAR(b.maxX, 10, 1e-9);
    EXPECT_NEAR(b.minY, 0, 1e-9);
    EXPECT_NEAR(b.maxY, 10, 1e-9);
    // Corners are cut diagonally by half a cell: 100 less four triangles of 0.5.
    EXPECT_NEAR(points::signedArea(loops[0]), 100 - 4 * 0.5, 1e-9);

    // Each cell stands at 1 * 4 = 4. The comparison is strict, so level 4 leaves nothing inside.
    // With the flag false the low side is traced: 4 is below 5 and gives a loop, but is not below
    // -1.
    EXPECT_TRUE(ReliefTrace::contours(map, 4, {4, true, 0}, traceFrame, 0).empty()) << "a cell at the level is outside";
    EXPECT_TRUE(ReliefTrace::contours(map, 4, {5, false, 0}, traceFrame, 0).size() == 1);
    EXPECT_TRUE(ReliefTrace::contours(map, 4, {-1, false, 0}, traceFrame, 0).empty());
}

TEST(ReliefTrace, HolesRunClockwise) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"lower hole", {"#####", "#####", "##.##", "#####", "#####"}},
        {"masked hole", {"#####", "#####", "## ##", "#####", "#####"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The space in the masked case has height 1, above the level of 0.5, so only its mask can
        // open that hole.
        const auto loops = ReliefTrace::contours(drawn(c.rows), 1, {0.5, true, 0}, traceFrame, 0);
        ASSERT_EQ(loops.size(), 2u);
        int clockwise = 0;
        for (const auto& l : loops) clockwise += points::signedArea(l) < 0;
        EXPECT_EQ(clockwise, 1);
    }
}

TEST(ReliefTrace, SaddleJoinsOnlyWhenTheSumIsPositive) {
    // A 2 x 2 checkerboard inside a border that is outside everywhere.
    auto grid = [](double low) {
        // Minus infinity on the border keeps the loops closed inside the grid, and crossings next
        // to it must still be handled.
        const double o = -std::numeric_limits<double>::infinity();
        return std::vector<double>{o, o, o, o, o, 1, low, o, o, low, 1, o, o, o, o, o};
    };
    // The four middle values sum to 2 + 2 * low. At -0.5 the sum is 1 and the two high cells share
    // a loop; at -1 it is exactly 0 and at -2 it is -2, so they stay apart.
    EXPECT_EQ(ReliefTrace::isoLoops(grid(-0.5), 4, 4).size(), 1u);
    EXPECT_EQ(ReliefTrace::isoLoops(grid(-1), 4, 4).size(), 2u);
    EXPECT_EQ(ReliefTrace::isoLoops(grid(-2), 4, 4).size(), 2u);
}

TEST(ReliefTrace, RefusesDegenerateInputAndDropsSmallLoops) {
    const HeightMap map = drawn({"#####", "#####", "#####"});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A single row is too thin to trace. The next three calls spoil one other argument each: a
    // frame without width, a level that is not a number, and a zero depth.
    EXPECT_TRUE(ReliefTrace::contours(drawn({"#####"}), 1, {0.5, true, 0}, traceFrame, 0).empty());
    EXPECT_TRUE(ReliefTrace::contours(map, 1, {0.5, true, 0}, Rect2{0, 0, 0, 10}, 0).empty());
    EXPECT_TRUE(ReliefTrace::contours(map, 1, {nan, true, 0}, traceFrame, 0).empty());
    EXPECT_TRUE(ReliefTrace::contours(map, 0, {0.5, true, 0}, traceFrame, 0).empty());
    // The loop is 10 wide and 10 high but about 36 around, so the limit is held against its extent
    // and not its perimeter. A loop exactly at the limit stays.
    EXPECT_EQ(ReliefTrace::contours(map, 1, {0.5, true, 10}, traceFrame, 0).size(), 1u);
    EXPECT_TRUE(ReliefTrace::contours(map, 1, {0.5, true, 10.5}, traceFrame, 0).empty()) << "shorter than minLength";
}

TEST(ReliefTrace, RotationTurnsAboutTheFrameCentre) {
    const HeightMap map = drawn({"##...", "##...", ".....", ".....", "....."});
    const auto plain = ReliefTrace::contours(map, 1, {0.5, true, 0}, traceFrame, 0);
    const auto turned = ReliefTrace::contours(map, 1, {0.5, true, 0}, traceFrame, M_PI);
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(turned.size(), 1u);
    ASSERT_EQ(plain[0].size(), turned[0].size());
    // A half turn about (5, 5) maps x to 10 - x and y to 10 - y. Comparing by index also requires
    // both traces to start at the same cell and run in the same order.
    for (std::size_t i = 0; i < plain[0].size(); ++i) {
        EXPECT_NEAR(turned[0][i].x, 10 - plain[0][i].x, 1e-9);
        EXPECT_NEAR(turned[0][i].y, 10 - plain[0][i].y, 1e-9);
    }
    EXPECT_LT(points::bounds(plain[0]).minX, 1) << "the raised corner is the top left";
    // Row 0 lies at the high end of y: the two raised rows of 2 mm cells cover y from 6 to 10.
    EXPECT_GT(points::bounds(plain[0]).minY, 5);
}


TEST(ReliefTrace, HeightRangeCountsOnlyCoveredCells) {
    const HeightMap map(3, 1, {0.2f, 0.9f, 0.5f}, HeightMap::Mask{1, 0, 1});
    const auto range = ReliefTrace::heightRange(map, 10);
    ASSERT_TRUE(range);
    // The 0.9 is uncovered, so the range is 0.2 * 10 to 0.5 * 10; counting it would raise the top
    // to 9.
    EXPECT_NEAR(range->lo, 2, 1e-6);
    EXPECT_NEAR(range->hi, 5, 1e-6);

    const HeightMap hidden(2, 2, {0.1f, 0.2f, 0.3f, 0.4f}, HeightMap::Mask{0, 0, 0, 0});
    EXPECT_FALSE(ReliefTrace::heightRange(hidden, 10));
    EXPECT_FALSE(ReliefTrace::defaultLevel(hidden, 10));
    EXPECT_FALSE(ReliefTrace::defaultLevel(HeightMap(), 10));
}

TEST(ReliefTrace, DefaultLevelLiesBetweenTheTwoPlateaus) {
    struct Case {
        const char* name;
        HeightMap map;
        double depth;
        double level;
    };
    // A tenth of the cells raised to the full depth, the rest at 0: bins 0 and 63.
    std::vector<float> plateau(400, 0.f);
    for (std::size_t i = 0; i < 40; ++i) plateau[i * 10] = 1.f;
    // Every bin holds 4 cells: no second peak stands out.
    std::vector<float> ramp;
    for (int b = 0; b < 64; ++b)
        for (int k = 0; k < 4; ++k) ramp.push_back(float(b) / 63.f);
    // Heights spanning 0.01 mm.
    std::vector<float> flat(25, 0.5f);
    flat[3] = 0.501f;
    // A peak at the top with a smaller one three bins below it, found by the downward search.
    std::vector<float> high(300, 1.f);
    for (std::size_t i = 0; i < 60; ++i) high[i] = 60.5f / 64;
    // One cell at 0 stretches the range to the full 64 mm, making each of the 64 bins 1 mm wide.
    // The peaks then sit in bins 63 and 60, with centres 63.5 and 60.5, and the level is 62.
    high[299] = 0;
    const std::vector<Case> cases = {
        {"plateau", HeightMap(20, 20, plateau), 3, 1.5},
        {"ramp", HeightMap(16, 16, ramp), 1, 0.5},
        {"flat", HeightMap(5, 5, flat), 10, 5.005},
        {"downward", HeightMap(30, 10, high), 64, (63.5 + 60.5) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto level = ReliefTrace::defaultLevel(c.map, c.depth);
        ASSERT_TRUE(level);
        EXPECT_NEAR(*level, c.level, 1e-5);
    }
}

TEST(ReliefTrace, PreviewTracesTheReducedMap) {
    std::vector<float> v(400, 0.f);
    for (int r = 4; r < 12; ++r)
        for (int c = 6; c < 16; ++c) v[static_cast<std::size_t>(r * 20 + c)] = 1.f;
    const HeightMap map(20, 20, v);
    const ReliefTrace::LevelOptions options{0.5, true, 0};
    // The map's sides already equal the limit of 20, so nothing is reduced and the loops must
    // match exactly.
    EXPECT_EQ(ReliefTrace::previewContours(map, 1, options, traceFrame, 20), ReliefTrace::contours(map, 1, options, traceFrame, 0));
    const auto reduced = ReliefTrace::previewContours(map, 1, options, traceFrame, 10);
    EXPECT_EQ(reduced, ReliefTrace::contours(ReliefDetail::downsample(map, 10), 1, options, traceFrame, 0));
    ASSERT_EQ(reduced.size(), 1u);
    // The raised block starts and ends on even rows and columns, so 2 x 2 averaging keeps its
    // edges in place. The loops still differ because the corner cuts grow with the cell size.
    EXPECT_NE(reduced, ReliefTrace::contours(map, 1, options, traceFrame, 0));
}

} // namespace

namespace {

TEST(ReliefDetail, DownsampleAveragesModelCellsInBlocks) {
    std::vector<float> v(49);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = float(i % 7); // the column number
    const HeightMap plain(7, 7, v);
    EXPECT_EQ(ReliefDetail::downsample(plain, 0).values, v);
    EXPECT_EQ(ReliefDetail::downsample(plain, 7).values, v);
    // Seven cells with at most three per side need blocks of 3, leaving a last block of one
    // column. Columns 0 to 2 average 1, columns 3 to 5 average 4, and column 6 stays 6.
    const HeightMap small = ReliefDetail::downsample(plain, 3);
    ASSERT_EQ(small.width, 3);
    ASSERT_EQ(small.height, 3);
    EXPECT_FALSE(small.mask);
    EXPECT_EQ(small.values, (std::vector<float>{1, 4, 6, 1, 4, 6, 1, 4, 6})); // the last column is a strip of one

    // Uncovered cells take no part; a block of none stays 0 and uncovered.
    HeightMap::Mask mask(49, 1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) mask[static_cast<std::size_t>(r * 7 + c)] = 0;
    // Row 3, column 3 is the first cell of the middle block, which has index 4 in the reduced map.
    mask[7 * 3 + 3] = 0;
    const HeightMap masked = ReliefDetail::downsample(HeightMap(7, 7, v, mask), 3);
    ASSERT_TRUE(masked.mask);
    EXPECT_EQ((*masked.mask)[0], 0);
    EXPECT_EQ(masked.values[0], 0);
    EXPECT_EQ((*masked.mask)[4], 1);
    // The sum is 33 over 8 covered cells, or 4.125; dividing by all nine would pull the average
    // down.
    EXPECT_FLOAT_EQ(masked.values[4], (3.f * 2 + 4 * 3 + 5 * 3) / 8); // one of nine cells left out
}

} // namespace
