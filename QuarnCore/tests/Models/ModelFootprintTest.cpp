#include "QuarnCore/Models/ModelFootprint.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Geometry/PointList.h"

namespace quarn {
namespace {

struct FootprintMask {
    std::vector<std::uint8_t> cells;
    std::int64_t width = 0, height = 0;
};

// A w x h mask covering the cells for which `covered(x, y)` holds.
template <class F> FootprintMask filled(std::int64_t w, std::int64_t h, F covered) {
    FootprintMask m{{}, w, h};
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) m.cells.push_back(covered(x, y));
    return m;
}

std::optional<ModelFootprint::Outline> outlineOf(const FootprintMask& m, const Rect2& r) {
    return ModelFootprint::outline(m.cells, m.width, m.height, r);
}

bool within(const std::vector<Vec2>& loop, const Rect2& r) {
    for (const Vec2 p : loop)
        if (!r.contains(p)) return false;
    return true;
}

TEST(ModelFootprint, NearlyFullFootprintsAreFramedByTheirRectangle) {
    const Rect2 r(0, 0, 10, 10);
    EXPECT_FALSE(outlineOf(filled(10, 10, [](auto, auto) { return true; }), r)) << "100 % covered";
    // 99 % covered is below the limit and is traced.
    const auto notched = outlineOf(filled(10, 10, [](auto x, auto y) { return x != 0 || y != 0; }), r);
    ASSERT_TRUE(notched);
    EXPECT_EQ(points::bounds(notched->outer), r);
    EXPECT_TRUE(notched->holes.empty());
}

TEST(ModelFootprint, RingGivesAnOuterLoopAndAHoleInsideTheRectangle) {
    const FootprintMask ring = filled(30, 20, [](auto x, auto y) { return x < 8 || x >= 22 || y < 6 || y >= 14; });
    const Rect2 r(100, 50, 160, 90);
    const auto o = outlineOf(ring, r);
    ASSERT_TRUE(o);
    EXPECT_EQ(points::bounds(o->outer), r);
    EXPECT_GT(points::signedArea(o->outer), 0);
    ASSERT_EQ(o->holes.size(), 1u);
    EXPECT_LT(points::signedArea(o->holes[0]), 0);
    EXPECT_TRUE(within(o->holes[0], r));
    // The hole lies around the uncovered centre cells (x 116…144, y 62…78).
    EXPECT_TRUE(points::contains(o->holes[0], {130, 70}));
    EXPECT_FALSE(points::contains(o->holes[0], {110, 70}));
}

TEST(ModelFootprint, SeparateBlobIsIgnoredAndABlobInAHoleIsAHole) {
    // A large L and a small blob in its empty corner: the blob is neither.
    const FootprintMask two = filled(30, 20, [](auto x, auto y) { return x < 18 || y >= 14 || (x >= 24 && y >= 3 && y < 8); });
    const auto o = outlineOf(two, Rect2(0, 0, 30, 20));
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->holes.empty());
    EXPECT_FALSE(points::contains(o->outer, {25.5, 14.5})) << "the L is the outline, the blob stays outside";

    // A blob far beyond the outline's reach makes the outline untrustworthy.
    const FootprintMask apart = filled(30, 20, [](auto x, auto y) { return x < 18 || (x >= 24 && y >= 8 && y < 14); });
    EXPECT_FALSE(outlineOf(apart, Rect2(0, 0, 30, 20)));

    // A square island inside the ring's hole is listed as a hole too.
    const FootprintMask island = filled(30, 30, [](auto x, auto y) {
        const bool ring = x < 6 || x >= 24 || y < 6 || y >= 24;
        const bool middle = x >= 12 && x < 18 && y >= 12 && y < 18;
        return ring || middle;
    });
    const auto withIsland = outlineOf(island, Rect2(0, 0, 30, 30));
    ASSERT_TRUE(withIsland);
    EXPECT_EQ(withIsland->holes.size(), 2u);
}

TEST(ModelFootprint, UnusableInputGivesNothing) {
    const FootprintMask half = filled(6, 6, [](auto x, auto) { return x < 3; });
    const FootprintMask column = filled(1, 6, [](auto, auto y) { return y < 3; });
    EXPECT_FALSE(outlineOf(half, Rect2(0, 0, 0, 10))) << "no width";
    EXPECT_FALSE(outlineOf(half, Rect2(0, 5, 10, 5))) << "no height";
    EXPECT_FALSE(outlineOf(column, Rect2(0, 0, 10, 10))) << "1 x n";
    EXPECT_FALSE(outlineOf(filled(6, 6, [](auto, auto) { return false; }), Rect2(0, 0, 1, 1))) << "empty";
    EXPECT_FALSE(ModelFootprint::outline(half.cells, 6, 5, Rect2(0, 0, 1, 1))) << "size mismatch";
    EXPECT_FALSE(outlineOf(half, Rect2(0, 0, NAN, 1))) << "not finite";
}

TEST(ModelFootprint, PlacedOutlineFillsTheRectangleExactly) {
    // An L shape cropped to its cells, at several grid sizes and rectangles.
    const Rect2 rects[] = {Rect2(0, 0, 1, 1), Rect2(-37.3, 12.1, 15.9, 200.7), Rect2(1e4, 1e4, 1e4 + 0.3, 1e4 + 7)};
    for (const std::int64_t n : {4, 9, 57, 200})
        for (const Rect2& r : rects) {
            const FootprintMask l = filled(n, n, [n](auto x, auto y) { return x < n / 2 || y >= n / 2; });
            const auto o = outlineOf(l, r);
            ASSERT_TRUE(o) << n;
            EXPECT_EQ(points::bounds(o->outer), r) << n;
        }
}

} // namespace
} // namespace quarn
