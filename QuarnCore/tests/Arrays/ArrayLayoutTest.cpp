/*
 * Pins the places that the grid, circle and fill layouts compute for an array's copies, as
 * transforms of the source or as slots on the material. `plan` is the common entry, and the layout
 * functions behind it are also called directly. The first transform of a plan stands for the
 * source itself, so a plan with nothing to repeat holds just the identity. Most comparisons are
 * exact, which holds the layouts to whole results at right angles and on simple sizes.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Arrays/ArrayLayout.h"

namespace quarn {
namespace {

using ArrayLayout::Plan;
using ArrayLayout::Slot;

// Reduces transforms to their shifts, and fails the test if one of them also turns, scales or
// mirrors. The check doesn't stop the loop, so the shifts can still be compared.
std::vector<Vec2> offsets(const std::vector<Transform2D>& ts) {
    std::vector<Vec2> out;
    for (const Transform2D& t : ts) {
        EXPECT_EQ(std::vector<double>({t.a, t.b, t.c, t.d}), std::vector<double>({1, 0, 0, 1}));
        out.push_back({t.tx, t.ty});
    }
    return out;
}

const Rect2 tenMmSquare{0, 0, 10, 10};

TEST(ArrayLayout, Grid) {
    ArraySettings s;
    // The default settings give two rows of three. The step is the 10 of the square plus a gap of
    // 5, and further rows go towards smaller y.
    EXPECT_EQ(offsets(ArrayLayout::plan(s, tenMmSquare, {}).copies),
              (std::vector<Vec2>{{0, 0}, {15, 0}, {30, 0}, {0, -15}, {15, -15}, {30, -15}}));
    // The start corner sets the direction of growth: from the bottom right, columns go left and
    // rows go up.
    s.startCorner = ArrayCorner::bottomRight;
    EXPECT_EQ(offsets(ArrayLayout::grid(s, tenMmSquare)),
              (std::vector<Vec2>{{0, 0}, {-15, 0}, {-30, 0}, {0, 15}, {-15, 15}, {-30, 15}}));
    s = {};
    s.rows = 1;
    s.columns = 2;
    // The gap now counts from centre to centre, so the step is 5 itself and the two squares
    // overlap.
    s.centreSpacing = true;
    EXPECT_EQ(offsets(ArrayLayout::grid(s, tenMmSquare)), (std::vector<Vec2>{{0, 0}, {5, 0}}));
    s.centreSpacing = false;
    // A negative gap between edges is allowed: 10 - 4 gives a step of 6.
    s.gapX = -4;
    EXPECT_EQ(offsets(ArrayLayout::grid(s, tenMmSquare)), (std::vector<Vec2>{{0, 0}, {6, 0}}));
    // Zero or negative rows and columns count as one, which leaves the source's own place.
    s.rows = 0;
    s.columns = -3;
    EXPECT_EQ(offsets(ArrayLayout::grid(s, tenMmSquare)), (std::vector<Vec2>{{0, 0}}));
    // Rows and columns from a file are capped at the places the sheet offers.
    s.rows = s.columns = 100'000;
    EXPECT_EQ(static_cast<std::int64_t>(ArrayLayout::grid(s, tenMmSquare).size()), ArrayLayout::maxPlaces);
    // Empty bounds give no size to step by, so the plan falls back to the source alone.
    EXPECT_EQ(ArrayLayout::plan(ArraySettings{}, Rect2::empty, {}), (Plan{std::nullopt, {Transform2D::identity}}));
}

TEST(ArrayLayout, ExactAnglesAndCircle) {
    // Compared exactly, since a cosine taken through radians gives about 6e-17 at 90 degrees, and
    // that would leak into the transforms.
    EXPECT_EQ(ArrayLayout::cosDeg(90), 0.0);
    EXPECT_EQ(ArrayLayout::sinDeg(-90), -1.0);
    EXPECT_EQ(ArrayLayout::cosDeg(540), -1.0);
    EXPECT_NEAR(ArrayLayout::cosDeg(60), 0.5, 1e-15);

    ArraySettings s;
    s.layout = ArrayLayoutKind::circle;
    s.count = 4;
    const Rect2 source{95, 95, 105, 105};
    // The centre follows from the source's: at the default radius of 50 and start angle of 0 it
    // lies 50 to the left. Four places then stand 90 degrees apart, the second at (50, 150), a
    // shift of (-50, 50).
    EXPECT_EQ(s.circleCentre({100, 100}), Vec2(50, 100));
    EXPECT_EQ(offsets(ArrayLayout::plan(s, source, {}).copies),
              (std::vector<Vec2>{{0, 0}, {-50, 50}, {-100, 0}, {-50, -50}}));
    // Copies now turn with their angle about the circle's centre, while the source's centre still
    // lands on the same place as without turning.
    s.faceCentre = true;
    const Transform2D second = ArrayLayout::circle(s, source)[1];
    EXPECT_EQ(second, Transform2D(0, 1, -1, 0, 150, 50));
    EXPECT_EQ(second.apply({100, 100}), Vec2(50, 150));
    s.count = 1;
    EXPECT_EQ(ArrayLayout::circle(s, source).size(), 1u);

    ArraySettings c;
    // Works back from a centre and the source's position to radius and angle: a source straight
    // above the centre stands at 90 degrees.
    c.setCircleCentre({0, 0}, {0, 10});
    EXPECT_EQ(c.radius, 10);
    EXPECT_EQ(c.startAngle, 90);
    c.setCircleCentre({0, 0}, {-1, -1});
    EXPECT_DOUBLE_EQ(c.radius, std::sqrt(2.0));
    EXPECT_EQ(c.startAngle, -135);
    // Coincident points have no direction, so the earlier angle is kept.
    c.setCircleCentre({3, 3}, {3, 3});
    EXPECT_EQ(c.startAngle, -135);
    EXPECT_EQ(ArraySettings::label(ArrayLayoutKind::fill), "Fill material");
    EXPECT_EQ(ArraySettings::label(ArrayCorner::bottomRight), "Bottom right");
}

TEST(ArrayLayout, FillTurnsRowsThatHoldMore) {
    const Rect2 source{0, 0, 20, 10};
    const Rect2 material{0, 0, 100, 50};
    ArraySettings s;
    s.layout = ArrayLayoutKind::fill;
    const std::vector<Slot> slots = ArrayLayout::fillSlots(s, 20, 10, material);
    // With a margin and gap of 5, a row of turned pieces holds six (5 + 6 * 15 = 95) where an
    // upright row holds three. The strip left below is 15 high, too low for another turned row of
    // 20 but enough for an upright one of 10.
    ASSERT_EQ(slots.size(), 9u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(slots[i], (Slot{{5.0 + 15 * i, 25, 15.0 + 15 * i, 45}, true})) << i;
    EXPECT_EQ(slots[6], (Slot{{5, 10, 25, 20}, false}));
    EXPECT_EQ(slots[7], (Slot{{30, 10, 50, 20}, false}));
    EXPECT_EQ(slots[8], (Slot{{55, 10, 75, 20}, false}));

    const Plan plan = ArrayLayout::plan(s, source, material);
    ASSERT_TRUE(plan.snap);
    // A counter-clockwise quarter turn carrying the source's centre (10, 5) to (10, 35).
    EXPECT_EQ(*plan.snap, Transform2D(0, 1, -1, 0, 15, 25));
    ASSERT_EQ(plan.copies.size(), 9u);
    // Copies are relative to the source after the snap, not to where it was drawn, so the first is
    // the identity.
    EXPECT_EQ(plan.copies[0], Transform2D::identity);
    EXPECT_EQ(plan.copies[5], Transform2D::translation(75, 0));
    // The source was turned by the snap, so a copy in an upright slot has to turn back by a
    // quarter.
    for (int k = 6; k < 9; ++k) {
        const Transform2D& t = plan.copies[k];
        EXPECT_EQ(std::vector<double>({t.a, t.b, t.c, t.d}), std::vector<double>({0, -1, 1, 0})) << k;
        // The snapped source's centre lands on the slot's centre.
        EXPECT_EQ(t.apply({10, 35}), slots[k].box.center()) << k;
    }

    s.allowTurns = false;
    const std::vector<Slot> upright = ArrayLayout::fillSlots(s, 20, 10, material);
    ASSERT_EQ(upright.size(), 9u);
    EXPECT_EQ(upright[3].box, Rect2(5, 20, 25, 30));
    // Without turns the source still has to move to the first slot, so there is a snap.
    EXPECT_FALSE(ArrayLayout::plan(s, source, material).snap == std::nullopt);
    s.allowTurns = true;
    // The limit counts slots, the source's own included, and cuts the list off in its order: all
    // four come from the turned row.
    s.maxCopies = 4;
    const std::vector<Slot> four = ArrayLayout::fillSlots(s, 20, 10, material);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_TRUE(four[3].turned);
    // A source with no width can't fill anything and stays where it is, without a snap.
    EXPECT_EQ(ArrayLayout::plan(s, Rect2{5, 0, 5, 30}, material), (Plan{std::nullopt, {Transform2D::identity}}));
    // A tiny source without a limit stops at the most places a plan holds.
    s.maxCopies = 0;
    s.fillGap = 0;
    EXPECT_EQ(static_cast<std::int64_t>(ArrayLayout::fillSlots(s, 0.001, 0.001, material).size()),
              ArrayLayout::maxPlaces);
}

} // namespace
} // namespace quarn
