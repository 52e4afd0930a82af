/*
 * Checks the segment and profile lookup tables and the sample columns on small hand-computed
 * inputs. Floats are compared with exact equality, so expected values are either worked out by
 * hand or, in the rounding test, built by the same chain of single-precision steps. Mismatched
 * columns and unusable distances must raise standard exceptions, while an empty table can be built
 * and fails only when it is queried.
 */
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Geometry/ProfileTable.h"
#include "QuarnCore/Geometry/SegmentTable.h"
#include "QuarnCore/Geometry/StockSamples.h"

using namespace quarn;

namespace {

TEST(SegmentTable, SquaredDistances) {
    // Segment 0: (0,0)-(2,0); segment 1: zero length at (5,5).
    const SegmentTable t({0, 5}, {0, 5}, {2, 5}, {0, 5});
    ASSERT_EQ(t.count(), 2u);
    // A zero-length segment stores 0 where the reciprocal of its squared length would be infinite.
    EXPECT_EQ(t.invL2[1], 0.0f);
    struct Case {
        std::size_t seg;
        float x, y, d2;
    };
    // Points past an end measure to that end: (3,0) lies 1 beyond (2,0). On the zero-length
    // segment, (8,9) gives 3² + 4² = 25.
    for (const Case c : {Case{0, 1, 1, 1}, Case{0, 3, 0, 1}, Case{0, -1, 0, 1}, Case{0, 1, -2, 4},
                         Case{1, 5, 6, 1}, Case{1, 8, 9, 25}})
        EXPECT_EQ(t.distance2(c.seg, c.x, c.y), c.d2) << "segment " << c.seg << " at " << c.x << "," << c.y;
}

TEST(SegmentTable, DirectionIsTakenInDoubleBeforeRounding) {
    // 16777217 has no single-precision form: rounding the ends first would give
    // a direction of 2 instead of 1.
    const SegmentTable t({16777217.0}, {0}, {16777218.0}, {0});
    EXPECT_EQ(t.ex[0], 1.0f);
    // With a direction of 2 this would be 1/4.
    EXPECT_EQ(t.invL2[0], 1.0f);
}

TEST(SegmentTable, RefusesBadInput) {
    EXPECT_THROW(SegmentTable({0, 1}, {0, 1}, {1, 2}, {1}), std::invalid_argument);
    const SegmentTable empty({}, {}, {}, {});
    EXPECT_EQ(empty.count(), 0u);
    EXPECT_EQ(empty.invL2.size(), 0u);
    EXPECT_THROW(empty.distance2(0, 0, 0), std::out_of_range);
}

TEST(ProfileTable, LookupInterpolatesAndClampsAtTheEnd) {
    // Two cells per unit of distance: d = 0.75 falls at 1.5, halfway between offsets 1 and 4,
    // giving 2.5.
    const ProfileTable t(1, 2, {0, 1, 4});
    struct Case {
        float d, expected;
    };
    for (const Case c : {Case{0, 0}, Case{0.25f, 0.5f}, Case{0.75f, 2.5f}, Case{1, 4}, Case{10, 4}})
        EXPECT_EQ(t.offset(c.d), c.expected) << "d=" << c.d;
    const std::vector<float> raw{0, 1, 4};
    EXPECT_EQ(ProfileTable::offset(raw, 2, 0.75f), 2.5f);
}

TEST(ProfileTable, LookupRoundsEveryStepToSinglePrecision) {
    // The accelerated sweep evaluates the lookup step by step in single
    // precision; a fused or double-precision evaluation drifts from it.
    std::vector<float> offsets;
    for (int k = 0; k < 64; ++k) offsets.push_back(std::sqrt(static_cast<float>(k)) * 0.37f + 0.1f * k);
    const float perCell = 7.3f;
    const ProfileTable t(8, perCell, offsets);
    int differsFromDouble = 0;
    // Distances run to about 9.2, or cell position 67, so the loop passes the last entry and
    // covers the clamp too.
    for (int n = 0; n < 4000; ++n) {
        const float d = 0.0023f * static_cast<float>(n);
        // Storing each intermediate in a volatile float forces its rounding and keeps the compiler
        // from fusing the multiply with the add.
        volatile float u = d * perCell;
        const auto k = static_cast<std::int64_t>(u);
        float expected = offsets.back();
        if (k < 63) {
            volatile float step = offsets[k + 1] - offsets[k];
            volatile float frac = u - static_cast<float>(k);
            volatile float rise = step * frac;
            expected = offsets[k] + rise;
            const double wide = offsets[k] + (static_cast<double>(offsets[k + 1]) - offsets[k]) *
                                                 (static_cast<double>(d) * perCell - static_cast<double>(k));
            if (static_cast<float>(wide) != expected) ++differsFromDouble;
        }
        ASSERT_EQ(t.offset(d), expected) << "d=" << d;
    }
    EXPECT_GT(differsFromDouble, 0) << "the sweep should include values where the rounding order matters";
}

TEST(ProfileTable, LookupRefusesUnusableInput) {
    const ProfileTable t(1, 2, {0, 1, 4});
    EXPECT_THROW(t.offset(std::numeric_limits<float>::infinity()), std::domain_error);
    EXPECT_THROW(t.offset(NAN), std::domain_error);
    // Finite, but 2e30 cells is beyond a 64-bit index.
    EXPECT_THROW(t.offset(1e30f), std::domain_error);
    EXPECT_EQ(t.offset(-0.5f), 0.0f);
    const ProfileTable empty(1, 1, {});
    EXPECT_THROW(empty.offset(0), std::domain_error);
    EXPECT_THROW(empty.isFlat(), std::domain_error);
}

TEST(ProfileTable, SuffixMinimaAndFlatness) {
    // Entry k is the smallest offset from k to the end.
    EXPECT_EQ(ProfileTable(1, 1, {3, 1, 2}).lowestFrom(), (std::vector<float>{1, 1, 2}));
    EXPECT_EQ(ProfileTable(1, 1, {5, 0, 7, -1, 4}).lowestFrom(), (std::vector<float>{-1, -1, -1, -1, 4}));
    EXPECT_TRUE(ProfileTable(1, 1, {0, 0, 0}).isFlat());
    EXPECT_FALSE(ProfileTable(1, 1, {0, 0, 0.1f}).isFlat());
    // Flat means equal offsets, not zero ones.
    EXPECT_TRUE(ProfileTable(1, 1, {2}).isFlat());
}

TEST(ProfileTable, Reach) {
    const ProfileTable t(10, 1, {0, 1, 2, 3});
    struct Case {
        float below, reach;
    };
    // The values follow from the first entry whose suffix minimum is at least -below, plus one
    // cell: for -1.5 that is entry 2, so the reach is 3. For -5 no entry qualifies and the radius
    // 10 is the answer.
    for (const Case c : {Case{-1.5f, 3}, Case{-5, 10}, Case{0, 1}, Case{-3, 4}, Case{100, 1}})
        EXPECT_EQ(t.reach(c.below), c.reach) << "below " << c.below;
    // The reach never exceeds the radius.
    EXPECT_EQ(ProfileTable(2.5f, 1, {0, 1, 2, 3}).reach(-3), 2.5f);
    // A dip late in the profile keeps the reach beyond it.
    EXPECT_EQ(ProfileTable(10, 2, {0, 5, 5, -1, 5}).reach(0), 2.5f);
}

TEST(StockSamples, AppendKeepsColumnsParallel) {
    StockSamples s;
    s.reserveCapacity(4);
    EXPECT_EQ(s.count(), 0u);
    // The flag is stored as a byte, 1 or 0, next to the float columns.
    s.append(1, 2, -3, 4, true, 0.5f);
    s.append(5, 6, -7, 8, false, 0);
    ASSERT_EQ(s.count(), 2u);
    EXPECT_EQ(s.plunge, (std::vector<std::uint8_t>{1, 0}));
    EXPECT_EQ(s.z, (std::vector<float>{-3, -7}));
    EXPECT_EQ(s.shift, (std::vector<float>{0.5f, 0}));
    EXPECT_EQ(s.r.size(), 2u);
}

} // namespace
