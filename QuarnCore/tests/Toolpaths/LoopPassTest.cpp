/*
 * Runs LoopPass::cut on closed loops and checks the moves it appends to a MoveBuilder. Depths go
 * in as positive numbers and come out as negative Z, while tabs are spans of path length counted
 * from the loop's first point. The tests read the moves in order, mostly through a helper that
 * drops the rapids, so an index counts only plunges and feeds. They cover plain plunging, tabs,
 * ramps and the descent before the first cut.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnCore/Toolpaths/LoopPass.h"

using namespace quarn;
using Tab = ToolpathGenerator::Tab;

namespace {

// The perimeter is 160 mm and side k starts at path length 40 * k, so a tab from 15 to 25 lies on
// the first side and one ending at 160 touches the start again.
const std::vector<Vec2> square40{{0, 0}, {40, 0}, {40, 40}, {0, 40}};

std::vector<Move> cutMoves(const MoveBuilder& b) {
    std::vector<Move> out;
    for (const Move& m : b.moves)
        if (m.kind != MoveKind::rapid) out.push_back(m);
    return out;
}

} // namespace

// Either list being empty is enough to give no moves at all, not even an approach to the start.
TEST(LoopPass, NoDepthsOrNoLoopGiveNoMoves) {
    MoveBuilder b(10, 2);
    LoopPass{}.cut(b, square40, {}, {});
    LoopPass{}.cut(b, {}, {}, {1, 2});
    EXPECT_TRUE(b.moves.empty());
}

TEST(LoopPass, OnePointLoopOnlyApproachesEachDepth) {
    MoveBuilder b(10, 2);
    // A single point has no length to go around, so there are only descents to each depth, all at
    // (3, 4), and the last one leaves the tool at Z -2.
    LoopPass{std::nullopt, 0, -5}.cut(b, {{3, 4}}, {}, {1, 2});
    ASSERT_FALSE(b.moves.empty());
    for (const Move& m : b.moves) {
        EXPECT_EQ(m.to.x, 3);
        EXPECT_EQ(m.to.y, 4);
        EXPECT_NE(m.kind, MoveKind::feed);
    }
    EXPECT_DOUBLE_EQ(b.pos.z, -2);
}

TEST(LoopPass, PlungedPassesGoOnceAroundFromTheStart) {
    MoveBuilder b(10, 2);
    LoopPass{std::nullopt, 0, -10}.cut(b, square40, {}, {2, 4});
    const auto cuts = cutMoves(b);
    // Per pass: one plunge then four sides back to the start.
    ASSERT_EQ(cuts.size(), 10u);
    // Pass 0 owns indices 0 to 4 at Z -2 and pass 1 owns 5 to 9 at Z -4. The fourth feed of each
    // closes the loop, so the next plunge goes down at the same point.
    for (int pass = 0; pass < 2; ++pass) {
        const double z = -2.0 * (pass + 1);
        EXPECT_EQ(cuts[pass * 5].kind, MoveKind::plunge);
        EXPECT_EQ(cuts[pass * 5].to, Vec3(0, 0, z));
        EXPECT_EQ(cuts[pass * 5 + 4].to, Vec3(0, 0, z));
        for (int k = 1; k < 5; ++k) EXPECT_EQ(cuts[pass * 5 + k].kind, MoveKind::feed);
    }
}

TEST(LoopPass, TabsOnlyOnPassesBelowTheTabTops) {
    MoveBuilder b(10, 2);
    // One tab across the middle of the first side.
    LoopPass{std::nullopt, 0, -2.825}.cut(b, square40, {Tab{15, 25}}, {2, 4, 6});
    std::vector<std::vector<Move>> passes;
    for (const Move& m : cutMoves(b)) {
        // Only a plunge at the origin opens a new pass; the plunge off the tab lands at x 25 and
        // stays in its pass. The first cutting move has to be such a plunge, because back() on an
        // empty list is undefined.
        if (m.kind == MoveKind::plunge && m.to.x == 0 && m.to.y == 0) passes.emplace_back();
        passes.back().push_back(m);
    }
    ASSERT_EQ(passes.size(), 3u);
    for (const Move& m : passes[0]) EXPECT_DOUBLE_EQ(m.to.z, -2) << "the first pass lies above the tab tops";
    for (std::size_t p = 1; p < 3; ++p) {
        SCOPED_TRACE(p);
        const double z = -2.0 * (p + 1);
        // Step up at x 15, across at the tab top, step back down at x 25.
        const auto& m = passes[p];
        // Six moves are the least a pass with one tab can have: plunge, feed to the tab, rise,
        // cross, drop, and then at least one feed around the rest.
        ASSERT_GE(m.size(), 6u);
        EXPECT_EQ(m[1].to, Vec3(15, 0, z));
        // The rise is a feed because it leaves the material, while the drop at x 25 goes back into
        // it and is a plunge.
        EXPECT_EQ(m[2].kind, MoveKind::feed);
        EXPECT_EQ(m[2].to, Vec3(15, 0, -2.825));
        EXPECT_EQ(m[3].to, Vec3(25, 0, -2.825));
        EXPECT_EQ(m[4].kind, MoveKind::plunge);
        EXPECT_EQ(m[4].to, Vec3(25, 0, z));
        for (const Move& move : m)
            EXPECT_TRUE(std::abs(move.to.z - z) < 1e-9 || std::abs(move.to.z + 2.825) < 1e-9);
    }
}

TEST(LoopPass, TabOverTheStartStepsUpFirstAndEndsOnTheTab) {
    MoveBuilder b(10, 2);
    // The two tabs meet at the start point, one covering the last 5 mm of the 160 mm loop and the
    // other the first 5 mm. The plunge still reaches Z -3 at the start before the tool rises to
    // the tab top at -1.
    LoopPass{std::nullopt, 0, -1}.cut(b, square40, {Tab{155, 160}, Tab{0, 5}}, {3});
    const auto cuts = cutMoves(b);
    ASSERT_GE(cuts.size(), 3u);
    EXPECT_EQ(cuts[0].to, Vec3(0, 0, -3));
    EXPECT_EQ(cuts[1].to, Vec3(0, 0, -1)) << "straight up at the start";
    EXPECT_EQ(cuts.back().to, Vec3(0, 0, -1));
}

TEST(LoopPass, RampsContinueWhereThePreviousPassBegan) {
    MoveBuilder b(10, 2);
    // With a slope of 0.5, each 3 mm step down takes 3 / 0.5 = 6 mm of path, so the ramps cover x
    // 0 to 6 and then x 6 to 12.
    LoopPass{RampSettings(0.5), 0, -10}.cut(b, square40, {}, {3, 6});
    const auto cuts = cutMoves(b);
    // First ramp: 6 mm along the first side, down to -3, as plunge moves.
    ASSERT_GE(cuts.size(), 2u);
    EXPECT_EQ(cuts[0].to, Vec3(0, 0, 0));
    EXPECT_EQ(cuts[1].kind, MoveKind::plunge);
    EXPECT_NEAR(cuts[1].to.x, 6, 1e-9);
    EXPECT_NEAR(cuts[1].to.z, -3, 1e-9);
    // The pass ends back at x 6, where the second ramp starts and runs to x 12.
    std::size_t i = 2;
    while (i < cuts.size() && cuts[i].kind == MoveKind::feed) ++i;
    // Without a second ramp the search above runs off the end, and this stops the test before
    // cuts[i] is read out of range.
    ASSERT_LT(i, cuts.size());
    EXPECT_NEAR(cuts[i - 1].to.x, 6, 1e-9);
    EXPECT_NEAR(cuts[i - 1].to.y, 0, 1e-9);
    EXPECT_EQ(cuts[i].kind, MoveKind::plunge);
    EXPECT_NEAR(cuts[i].to.x, 12, 1e-9);
    EXPECT_NEAR(cuts[i].to.z, -6, 1e-9);
    EXPECT_NEAR(cuts.back().to.x, 12, 1e-9);
}

TEST(LoopPass, RampLongerThanTheLoopWrapsAround) {
    MoveBuilder b(10, 2);
    const std::vector<Vec2> small{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    LoopPass{RampSettings(0.1), 0, -10}.cut(b, small, {}, {2}); // 20 mm of ramp on an 8 mm loop
    double lowest = 0, prevZ = 0;
    int plunges = 0;
    for (const Move& m : cutMoves(b)) {
        // The move that only comes down to the surface at Z 0 is not part of the ramp, so it is
        // left out of the count.
        if (m.kind == MoveKind::plunge && m.to.z < 0) {
            ++plunges;
            EXPECT_LE(m.to.z, prevZ + 1e-12) << "the ramp only descends";
            prevZ = m.to.z;
        }
        lowest = std::min(lowest, m.to.z);
    }
    EXPECT_GE(plunges, 10); // every corner of two and a half laps
    EXPECT_NEAR(lowest, -2, 1e-9);
}

TEST(LoopPass, SameDepthTwiceRunsAroundAgainInPlace) {
    MoveBuilder b(10, 2);
    // The first depth ramps over 2 / 0.5 = 4 mm. The second is no deeper, so there is nothing to
    // ramp through and the lap starts and ends at x 4.
    LoopPass{RampSettings(0.5), 0, -10}.cut(b, square40, {}, {2, 2});
    const auto cuts = cutMoves(b);
    int plungesAfterFirst = 0;
    // Counting starts at 2 to step over the move to the surface and the single ramp move of the
    // first pass.
    for (std::size_t i = 2; i < cuts.size(); ++i) plungesAfterFirst += cuts[i].kind == MoveKind::plunge;
    EXPECT_EQ(plungesAfterFirst, 0);
    EXPECT_NEAR(cuts.back().to.x, 4, 1e-9);
}

TEST(LoopPass, FirstDescentIsFedWhenAsked) {
    MoveBuilder b(10, 2);
    b.feedsFirstDescent = true;
    LoopPass{}.cut(b, square40, {}, {1});
    // Both descents at the start point, to the air gap and into the material, are fed.
    int plunges = 0;
    // The first feed is the first side of the square, so stopping there counts only the descents
    // that lead up to it.
    for (const Move& m : b.moves) {
        if (m.kind == MoveKind::feed) break;
        if (m.kind == MoveKind::plunge) ++plunges;
    }
    EXPECT_EQ(plunges, 2);
}
