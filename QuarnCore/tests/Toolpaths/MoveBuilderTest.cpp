/*
 * Drives MoveBuilder directly and compares the moves it records, step by step. The builder keeps
 * its current position between calls, so each expected list depends on the calls before it, and
 * later checks look only at the tail of the list. Covered are the defaults filled into each move,
 * the approach before a plunge, retracting, and shifting Z along a followed surface. The last test
 * checks the slope limits of RampSettings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "QuarnCore/Toolpaths/MoveBuilder.h"

using namespace quarn;

namespace {

// Holds just the kind and end point of an expected move; power, feed scale and dwell are checked
// by hand where they matter.
struct M {
    MoveKind kind;
    Vec3 to;
};

void expectMoves(const std::vector<Move>& moves, const std::vector<M>& expected) {
    // A wrong count leaves only this helper, which keeps the loop from reading past the shorter
    // list; the calling test carries on.
    ASSERT_EQ(moves.size(), expected.size());
    for (std::size_t i = 0; i < moves.size(); ++i) {
        EXPECT_EQ(moves[i].kind, expected[i].kind) << i;
        EXPECT_NEAR(moves[i].to.x, expected[i].to.x, 1e-9) << i;
        EXPECT_NEAR(moves[i].to.y, expected[i].to.y, 1e-9) << i;
        EXPECT_NEAR(moves[i].to.z, expected[i].to.z, 1e-9) << i;
    }
}

constexpr auto R = MoveKind::rapid;
constexpr auto P = MoveKind::plunge;
constexpr auto F = MoveKind::feed;

TEST(MoveBuilder, EmitFillsFeedsAndDropsStandstill) {
    MoveBuilder b(10, 1);
    EXPECT_EQ(b.clearance, 1);
    // The clearance is capped by the first argument, the height that retract() returns to: 1 stays
    // 1 under 10, but becomes 0.5 under 0.5.
    EXPECT_EQ(MoveBuilder(0.5, 1).clearance, 0.5);
    // The start is only assumed, and the last toolpath ended elsewhere: the
    // first move is kept even to there.
    b.emit(R, {0, 0, 10});
    ASSERT_EQ(b.moves.size(), 1u);
    // A change of 5e-8 mm counts as standing still and adds no move.
    b.emit(R, {0, 0, 10 + 5e-8});
    EXPECT_EQ(b.moves.size(), 1u);
    // These two are defaults for feeds that pass no values of their own. Values given in the call
    // win, and a rapid carries neither, even when a feed scale is passed.
    b.passPower = 0.8f;
    b.feedScale = 0.5f;
    b.emit(F, {1, 0, 10});
    b.emit(F, {2, 0, 10}, 0.3f, 2.0f);
    b.emit(R, {3, 0, 10}, std::nullopt, 2.0f);
    ASSERT_EQ(b.moves.size(), 4u);
    EXPECT_EQ(b.moves[1].power, 0.8f);
    EXPECT_EQ(b.moves[1].feedScale, 0.5f);
    EXPECT_EQ(b.moves[2].power, 0.3f);
    EXPECT_EQ(b.moves[2].feedScale, 2.0f);
    EXPECT_FALSE(b.moves[3].power);
    EXPECT_FALSE(b.moves[3].feedScale);
    // A dwell is recorded as a move to the current point, so it is exempt from the dropping of
    // standstill moves.
    b.dwell(250);
    ASSERT_EQ(b.moves.size(), 5u);
    EXPECT_EQ(b.moves[4].dwell, 250);
    EXPECT_EQ(b.moves[4].to, b.moves[3].to);
}

TEST(MoveBuilder, PlungeApproaches) {
    {
        MoveBuilder b(10, 1);
        b.plunge({5, 5}, -3);
        expectMoves(b.moves, {{R, {5, 5, 10}}, {R, {5, 5, 1}}, {P, {5, 5, -3}}});
        // Short hop: up to the clearance, across, straight into the plunge.
        b.plunge({5.5, 5}, -3, std::nullopt, 1.0);
        // The 0.5 mm hop is within the limit of 1.0 passed in the call, so the tool crosses at
        // clearance 1 instead of climbing to 10.
        expectMoves({b.moves.begin() + 3, b.moves.end()}, {{R, {5, 5, 1}}, {R, {5.5, 5, 1}}, {P, {5.5, 5, -3}}});
        // Same point, deeper: only the plunge; at or above the current Z: nothing.
        b.plunge({5.5, 5}, -6);
        b.plunge({5.5, 5}, -4);
        expectMoves({b.moves.begin() + 6, b.moves.end()}, {{P, {5.5, 5, -6}}});
        // Far away with air below the material: descend by rapid only to the safe air.
        b.plunge({25.5, 5}, -3, -2.5);
        // The 20 mm trip goes back up to 10. The rapid then ends at 0.5, lower than the usual
        // clearance of 1 but still above Z 0.
        expectMoves({b.moves.begin() + 7, b.moves.end()},
                    {{R, {5.5, 5, 10}}, {R, {25.5, 5, 10}}, {R, {25.5, 5, 0.5}}, {P, {25.5, 5, -3}}});
    }
    {
        MoveBuilder b(10, 1);
        // Only the descent to the clearance changes from rapid to plunge; the travel at Z 10 stays
        // a rapid.
        b.feedsFirstDescent = true;
        b.plunge({5, 5}, -3);
        expectMoves(b.moves, {{R, {5, 5, 10}}, {P, {5, 5, 1}}, {P, {5, 5, -3}}});
    }
    {
        MoveBuilder b(10, 1);
        b.emit(R, {0, 0, 5});
        // The tool already stands above the point at Z 5, so it goes straight down to 1 without
        // climbing to 10 first.
        b.plunge({0, 0}, -3);
        expectMoves(b.moves, {{R, {0, 0, 5}}, {R, {0, 0, 1}}, {P, {0, 0, -3}}});
        b.retract();
        // The second call finds the tool already at the top and adds nothing, which keeps the
        // count at 4.
        b.retract();
        EXPECT_EQ(b.moves.back().to, Vec3(0, 0, 10));
        EXPECT_EQ(b.moves.size(), 4u);
    }
}

TEST(MoveBuilder, FollowingASurface) {
    MoveBuilder b(10, 1);
    b.follow = [](Vec2 p) { return -0.1 * p.x; };
    b.emit(R, {0, 0, 0.5}); // no XY travel: only the offset
    // The 10 mm feed is split into ten 1 mm pieces, each with the surface height at its own end
    // added. The target Z applies from the first piece, so x 1 gives -0.1 - 1 = -1.1 rather than a
    // blend with the starting height.
    b.feed({10, 0, -1});
    ASSERT_EQ(b.moves.size(), 11u);
    EXPECT_NEAR(b.moves[1].to.z, -0.1 - 1, 1e-12);
    EXPECT_NEAR(b.moves.back().to.z, -1 - 1, 1e-12);

    MoveBuilder h(10, 1);
    h.follow = [](Vec2) { return -2.0; };
    h.followTravel = 3;
    h.emit(R, {0, 0, 1});
    // Even a 0.5 mm rapid across lifts to Z 4 first and then comes down to 1 - 2 = -1, the height
    // shifted by the surface.
    h.emit(R, {0.5, 0, 1});
    expectMoves(h.moves, {{R, {0, 0, -1}}, {R, {0, 0, 4}}, {R, {0.5, 0, 4}}, {R, {0.5, 0, -1}}});
}

// The angle is held between 0.5 and 89 degrees. At 0 the tangent is 0 and a ramp of any depth
// would be endlessly long; near 90 the tangent grows without bound.
TEST(RampSettings, AngleIsClamped) {
    const auto tangent = [](double a) { return std::tan(a * std::numbers::pi / 180); };
    EXPECT_DOUBLE_EQ(RampSettings::angleDegrees(0).tangent, tangent(0.5));
    EXPECT_DOUBLE_EQ(RampSettings::angleDegrees(90).tangent, tangent(89));
    EXPECT_DOUBLE_EQ(RampSettings::angleDegrees(15).tangent, tangent(15));
}

} // namespace
