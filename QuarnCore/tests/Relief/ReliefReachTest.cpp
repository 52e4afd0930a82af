/*
 * Checks how well a bit can follow a relief model. Height maps with grooves of known width go
 * through ReliefDetail::missedCells, which marks the cells a bit cannot get down to; reach turns
 * such marks into a share between 0 and 1, and bestFinishingTool compares bits by that share. The
 * last test covers the sentences shown to the user for these numbers. Expected values are worked
 * out from the ball's geometry, so a change to cell size, groove width or depth in a test means
 * recomputing them. Several checks are repeated at different worker counts, because splitting the
 * work must not change the answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/Units.h"
#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "ReliefFixture.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// A flat top at 1 with a groove 1 mm deep (0.9 at depth 10) of `groove`
// columns from column `from`, running the full height; 0.5 mm cells.
HeightMap grooved(std::int64_t w, std::int64_t h, std::int64_t from, std::int64_t groove) {
    // Heights are fractions of the depth the caller passes, with 1 at the top, so 0.9 at depth 10
    // lies (1 - 0.9) x 10 = 1 mm down. The range is half open: from 10 with a groove of 8 lowers
    // columns 10 to 17.
    return mapOf(w, h, [=](auto c, auto) { return c >= from && c < from + groove ? 0.9f : 1.f; });
}

TEST(ReliefReach, DefaultTolerance) {
    EXPECT_EQ(ReliefDetail::tolerance(1), 0.05);
    // The tolerance grows with the depth, but depths 1 and 0 both give 0.05, so there is a lower
    // limit that also covers a model without depth.
    EXPECT_EQ(ReliefDetail::tolerance(10), 0.2);
    EXPECT_EQ(ReliefDetail::tolerance(0), 0.05);
}

TEST(ReliefReach, MissedCellsAreWhereTheBitIsHeldUp) {
    const Tool ball3 = bit(ToolType::ballNose, 3);
    const HeightMap plain = mapOf(20, 10, [](auto, auto) { return 0.5f; });
    const auto flat = ReliefDetail::missedCells(plain, 10, 10, ball3);
    // On a flat map nothing rises beside the ball's tip, so the 20 x 10 cells are covered and none
    // is missed.
    EXPECT_EQ(flat.covered, 200);
    EXPECT_EQ(flat.missed, std::vector<std::uint8_t>(200, 0));
    EXPECT_EQ(ReliefDetail::reach(plain, 10, 10, ball3, std::nullopt, 0), 1);

    // A one-cell groove is missed; the flat beside it is not.
    const auto narrow = ReliefDetail::missedCells(grooved(20, 10, 10, 1), 10, 10, ball3);
    for (std::int64_t r = 0; r < 10; ++r)
        for (std::int64_t c = 0; c < 20; ++c) EXPECT_EQ(narrow.missed[r * 20 + c], c == 10 ? 1 : 0) << c << "," << r;
    // ... unless the tolerance swallows its depth.
    EXPECT_EQ(ReliefDetail::missedCells(grooved(20, 10, 10, 1), 10, 10, ball3, 1.5).missed,
              std::vector<std::uint8_t>(200, 0));

    // In a 4 mm groove a 3 mm ball reaches the middle four cells, a 6 mm ball none.
    const HeightMap wide = grooved(30, 4, 10, 8);
    // The 3 mm ball at column 12 is 1.5 mm from the wall at column 9, its full radius, and touches
    // bottom. At column 11 the distance is 1 mm, the ball has risen 0.38 mm and hangs 0.62 mm too
    // high.
    const auto by3 = ReliefDetail::missedCells(wide, 15, 10, ball3);
    // Even at column 13, with the wall 2 mm away, a ball of radius 3 has risen only 3 - sqrt(9 -
    // 4) = 0.76 mm. It stays 0.24 mm above the bottom, just over the 0.2 mm tolerance, so a
    // slightly larger tolerance would change this result.
    const auto by6 = ReliefDetail::missedCells(wide, 15, 10, bit(ToolType::ballNose, 6));
    for (std::int64_t c = 0; c < 30; ++c) {
        const bool inGroove = c >= 10 && c < 18;
        EXPECT_EQ(by3.missed[c], inGroove && (c < 12 || c >= 16) ? 1 : 0) << c;
        EXPECT_EQ(by6.missed[c], inGroove ? 1 : 0) << c;
    }

    // Cells off the model are neither covered nor missed, and do not hold the bit up.
    HeightMap masked = grooved(20, 10, 10, 1);
    // A mask value of 1 puts a cell on the model and 0 takes it off. The mask starts full, and the
    // loop then clears three columns on both sides of the groove.
    masked.mask = HeightMap::Mask(200, 1);
    // The groove stands alone: no model cell within the bit's radius of it.
    for (std::int64_t r = 0; r < 10; ++r)
        for (std::int64_t c : {7, 8, 9, 11, 12, 13}) (*masked.mask)[r * 20 + c] = 0;
    const auto island = ReliefDetail::missedCells(masked, 10, 10, ball3);
    // Six cleared columns of 10 rows leave 200 - 60 = 140 cells. The nearest remaining walls,
    // columns 6 and 14, are 2 mm from the groove and beyond the 1.5 mm radius.
    EXPECT_EQ(island.covered, 140);
    EXPECT_EQ(std::count(island.missed.begin(), island.missed.end(), 1), 0);
}

// An empty map, a model without width, a bit without diameter and a fully masked model leave no
// cell to count. The share is then defined as 1 rather than a division by zero, so such input does
// not look like poor reach.
TEST(ReliefReach, NothingToJudgeReachesEverything) {
    const Tool ball = bit(ToolType::ballNose, 3);
    const HeightMap g = grooved(20, 10, 10, 1);
    HeightMap hidden = g;
    hidden.mask = HeightMap::Mask(200, 0);
    EXPECT_EQ(ReliefDetail::reach(HeightMap(0, 0, {}), 10, 10, ball, std::nullopt, 0), 1);
    EXPECT_EQ(ReliefDetail::reach(g, 0, 10, ball, std::nullopt, 0), 1);
    EXPECT_EQ(ReliefDetail::reach(g, 10, 10, bit(ToolType::ballNose, 0), std::nullopt, 0), 1);
    EXPECT_EQ(ReliefDetail::reach(hidden, 10, 10, ball, std::nullopt, 0), 1);
    const auto none = ReliefDetail::missedCells(g, -1, 10, ball);
    EXPECT_EQ(none.covered, 0);
    // The mask keeps the map's 200 cells even when nothing could be judged, so callers can index
    // it by cell without checking the size first.
    EXPECT_EQ(none.missed, std::vector<std::uint8_t>(200, 0));
    EXPECT_EQ(ReliefDetail::reach(ReliefSurface(), ball, 240), 1);
}

TEST(ReliefReach, ReachIsTheShareOfReachedCells) {
    // 100 columns, 8 of them a 4 mm groove: the 3 mm ball misses 4 per row, the 6 mm ball 8.
    const HeightMap map = grooved(100, 20, 40, 8);
    // The last argument limits the map's longer side. With 0 the result matches the full 100
    // columns: 1 - 4/100 = 0.96 here and 1 - 8/100 = 0.92 below.
    EXPECT_DOUBLE_EQ(ReliefDetail::reach(map, 50, 10, bit(ToolType::ballNose, 3), std::nullopt, 0), 0.96);
    EXPECT_DOUBLE_EQ(ReliefDetail::reach(map, 50, 10, bit(ToolType::ballNose, 6), std::nullopt, 0), 0.92);
    // Shrunk first: 100 wide to 50 at a max side of 50 (1 mm cells, the groove 4 cells).
    EXPECT_DOUBLE_EQ(ReliefDetail::reach(map, 50, 10, bit(ToolType::ballNose, 6), std::nullopt, 50), 0.92);
}

// Picking the bit with the highest reach would nearly always favour the smallest one, which also
// takes longest. The rule tested here accepts a small loss of reach in return for a larger
// diameter.
TEST(ReliefReach, BestFinishingBitIsTheLargestNearTheBest) {
    const Tool small = bit(ToolType::ballNose, 3, 90, 0, "small");
    const Tool large = bit(ToolType::ballNose, 6, 90, 0, "large");
    // The end mill is in the lists to show that a bit of the wrong type is passed over, wherever
    // it stands in the list.
    const Tool flatMill = bit(ToolType::endMill, 1);
    // The 6 mm ball within 2 points of the 3 mm one (0.984 and 0.968) wins; 4 points behind (0.96, 0.92) it loses.
    const HeightMap close = grooved(250, 10, 100, 8), far = grooved(100, 10, 40, 8);
    for (int workers : {1, 2, ComputeBudget::activeProcessors()}) {
        const auto near = withWorkers(workers, [&] {
            return ReliefDetail::bestFinishingTool({flatMill, small, large}, close, 125, 10, 0);
        });
        ASSERT_TRUE(near);
        EXPECT_EQ(near->tool, large);
        EXPECT_DOUBLE_EQ(near->reach, 0.968);
        const auto apart = withWorkers(workers, [&] {
            // The list order is reversed from the call above, so the choice must come from size
            // and reach and not from the position.
            return ReliefDetail::bestFinishingTool({large, small, flatMill}, far, 50, 10, 0);
        });
        ASSERT_TRUE(apart);
        EXPECT_EQ(apart->tool, small);
        EXPECT_DOUBLE_EQ(apart->reach, 0.96);
    }
    // Among bits of one size the first in the list; a tapered ball nose counts.
    Tool twin = small;
    // The twin keeps the size and type of the other bit and differs in id and name, which leaves
    // list order as the tie-breaker.
    twin.id = Uuid::random();
    twin.name = "twin";
    EXPECT_EQ(ReliefDetail::bestFinishingTool({small, twin}, far, 50, 10, 0)->tool, small);
    Tool tapered = bit(ToolType::taperedBallNose, 3, 90, 0, "tapered");
    tapered.tipRadius = 1.5;
    EXPECT_EQ(ReliefDetail::bestFinishingTool({flatMill, tapered}, far, 50, 10, 0)->tool, tapered);

    // Without a usable candidate the result is empty, so callers must test it before reading the
    // tool.
    EXPECT_FALSE(ReliefDetail::bestFinishingTool({}, far, 50, 10, 0));
    EXPECT_FALSE(ReliefDetail::bestFinishingTool({flatMill, bit(ToolType::ballNose, 120), bit(ToolType::ballNose, 0)},
                                                 far, 50, 10, 0));
    // The upper diameter limit is inclusive: 101.6 is accepted and 101.61 is not. A V-bit is
    // refused for its type, whatever its size.
    EXPECT_TRUE(ReliefDetail::isFinishingCandidate(bit(ToolType::ballNose, 101.6)));
    EXPECT_FALSE(ReliefDetail::isFinishingCandidate(bit(ToolType::ballNose, 101.61)));
    EXPECT_FALSE(ReliefDetail::isFinishingCandidate(bit(ToolType::vBit, 6)));
}

TEST(ReliefReach, MissedCellsAreTheSameAtAnyWorkerCount) {
    // The waves vary along both axes, so a mistake at the seam between two workers' shares would
    // show up as differing cells.
    const HeightMap map = mapOf(150, 90, [](auto c, auto r) {
        return float(0.5 + 0.3 * std::sin(c * 0.7) * std::cos(r * 0.45) + 0.1 * std::sin(c * r * 0.01));
    });
    const auto one = withWorkers(1, [&] { return ReliefDetail::missedCells(map, 40, 6, bit(ToolType::ballNose, 2)); });
    // Guards the comparison below, which would prove little if the map had no missed cells at all.
    EXPECT_GT(std::count(one.missed.begin(), one.missed.end(), 1), 0);
    for (int workers : {2, ComputeBudget::activeProcessors()}) {
        const auto many =
            withWorkers(workers, [&] { return ReliefDetail::missedCells(map, 40, 6, bit(ToolType::ballNose, 2)); });
        EXPECT_EQ(many.missed, one.missed);
        EXPECT_EQ(many.covered, one.covered);
    }
}

TEST(ReliefReach, SurfaceReachLooksCloselyAtDetails) {
    // A 100 mm model with a thin engraved line that a coarse look averages away.
    Design d;
    const Uuid line = d.addPath({{20, 50}, {80, 50}}, false);
    const Uuid f = d.addModel(mapOf(200, 200, [](auto, auto) { return 1.f; }), {0, 0, 100, 100}, 10,
                              {detailOf(SurfaceDetail::Carve::engrave, 1, {line}, SurfaceDetail::Wall::straight, 45, 0.5)});
    const ReliefSurface s(d.project, {f});
    const Tool ball = bit(ToolType::ballNose, 3);
    const auto [composite, depth] = s.compositeMap(0);
    // At a longest side of 40 the cells are 2.5 mm wide, and the 0.5 mm line becomes too shallow
    // to count as missed. This sets up the contrast with the surface overload, which gets the same
    // limit and must still notice the line.
    EXPECT_EQ(ReliefDetail::reach(composite, 100, depth, ball, std::nullopt, 40), 1);
    const double r = ReliefDetail::reach(s, ball, 40);
    // A range is asserted instead of an exact share: the line must cost something, yet a single
    // thin line must not ruin the score.
    EXPECT_LT(r, 0.99);
    EXPECT_GT(r, 0.5);

    Design plain;
    const HeightMap bumps = grooved(100, 20, 40, 8);
    const Uuid g = plain.addModel(bumps, {0, 0, 50, 10}, 10);
    const ReliefSurface p(plain.project, {g});
    // Without details the surface overload must agree with the plain map version. The limit of 240
    // exceeds the map's 100 columns.
    EXPECT_DOUBLE_EQ(ReliefDetail::reach(p, ball, 240),
                     ReliefDetail::reach(p.entries[0].map, 50, 10, ball, std::nullopt, 240));
}

TEST(ReliefReach, Texts) {
    struct PercentCase {
        double x;
        const char* text;
    };
    // Values are limited to 0 to 1 before formatting, and halves round up: 0.125 is 12.5 and
    // prints as 13%. NaN prints as 0%, so it never reaches the user as text.
    for (const PercentCase& c : std::vector<PercentCase>{{0.995, "100%"},
                                                         {1.3, "100%"},
                                                         {0.125, "13%"},
                                                         {-0.2, "0%"},
                                                         {std::numeric_limits<double>::quiet_NaN(), "0%"},
                                                         {0.42, "42%"},
                                                         {0, "0%"}})
        EXPECT_EQ(ReliefDetail::percent(c.x), c.text) << c.x;
    // Both limits belong to the better rating: exactly 0.9 is fine and exactly 0.7 is fair.
    EXPECT_EQ(ReliefDetail::rating(0.9), "fine");
    EXPECT_EQ(ReliefDetail::rating(0.8999), "fair");
    EXPECT_EQ(ReliefDetail::rating(0.7), "fair");
    EXPECT_EQ(ReliefDetail::rating(0.6999), "poor");

    const Tool big = bit(ToolType::ballNose, 6, 90, 0, "6 mm Ball");
    const Tool small = bit(ToolType::ballNose, 3, 90, 0, "3 mm Ball");
    const Units mm = Units::millimeters, in = Units::inches;
    EXPECT_EQ(ReliefDetail::describe(big, mm), "6 mm Ball");
    // From 0.8 to 0.91 is a gain of 11 points, enough to name the other bit. The cases below gain
    // 4 points from 0.96 and 2 points from 0.8, and the suggestion is dropped.
    const ReliefDetail::BestTool better{small, 0.91};
    EXPECT_EQ(ReliefDetail::note(0.8, big, better, mm),
              "6 mm Ball reaches 80% of this model's detail. 3 mm Ball would reach 91%.");
    EXPECT_EQ(ReliefDetail::note(0.8, big, better, in), ReliefDetail::note(0.8, big, better, mm));
    EXPECT_EQ(ReliefDetail::note(0.96, big, ReliefDetail::BestTool{small, 1.0}, mm),
              "6 mm Ball reaches 96% of this model's detail.");
    EXPECT_EQ(ReliefDetail::note(0.8, big, ReliefDetail::BestTool{small, 0.82}, mm),
              "6 mm Ball reaches 80% of this model's detail.");
    // The best bit is the one already in use, so there is nothing to suggest although its stored
    // reach is 10 points higher.
    EXPECT_EQ(ReliefDetail::note(0.8, big, ReliefDetail::BestTool{big, 0.9}, mm),
              "6 mm Ball reaches 80% of this model's detail.");
    EXPECT_EQ(ReliefDetail::note(0.8, big, std::nullopt, mm), "6 mm Ball reaches 80% of this model's detail.");

    const std::string alone = ReliefDetail::warning(0.42, std::nullopt, mm);
    EXPECT_EQ(alone, "This bit is too big for the model's detail: it reaches 42%.");
    EXPECT_EQ(ReliefDetail::warning(0.42, better, in),
              "This bit is too big for the model's detail: it reaches 42%. Try 3 mm Ball (91%).");
    // The warning is recognised from its text alone, so a change to the wording in warning has to
    // be matched in isReachWarning. The ordinary note must not be taken for one.
    EXPECT_TRUE(ReliefDetail::isReachWarning(alone));
    EXPECT_FALSE(ReliefDetail::isReachWarning("6 mm Ball reaches 80% of this model's detail."));
}

} // namespace
