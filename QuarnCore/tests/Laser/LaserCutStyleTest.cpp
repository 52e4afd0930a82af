/*
 * Checks how a laser cut path is split into burned intervals, given leads and turned into moves.
 * Positions are distances along the path, so what burnIntervals returns can be handed to
 * throughPath or traceThrough in the same measure. The interval and lead tests compare returned
 * values, while the tracing tests fill a MoveBuilder and read its moves back in order. Expected
 * numbers are worked by hand, and a separate inside test keeps the lead checks independent of the
 * code they check.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnCore/Laser/LaserCutStyle.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"

using namespace quarn;
namespace CS = LaserCutStyle;

namespace {

using Intervals = std::vector<CS::Interval>;

std::vector<Vec2> ccwSquare(double side = 10) { return {{0, 0}, {side, 0}, {side, side}, {0, side}}; }

// Independent even-odd test, written apart from the code under test.
bool insideOracle(const std::vector<Vec2>& poly, Vec2 p) {
    int crossings = 0;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Vec2 a = poly[j], b = poly[i];
        // A vertex level with p counts as not above it for both edges that meet there, so the
        // parity stays right. Horizontal edges are skipped too, which keeps the divisor b.y - a.y
        // from being zero.
        if ((a.y > p.y) == (b.y > p.y)) continue;
        if (p.x < a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y)) ++crossings;
    }
    return crossings % 2 == 1;
}

TEST(LaserCutStyle, BurnIntervals) {
    struct Case {
        double total;
        bool perforate;
        double cut, skip;
        Intervals tabs, expected;
    };
    // A cut of 2 and a skip of 1 start dashes at 0, 3, 6 and 9, the last cut off at 10. A tab
    // removes its own span without restarting the pattern, so 4.5 to 6.5 trims the dashes 3-5 and
    // 6-8. A zero cut or a negative skip burns solid, and tabs reaching past an end are clipped.
    const Case cases[] = {
        {10, true, 2, 1, {}, {{0, 2}, {3, 5}, {6, 8}, {9, 10}}},
        {10, true, 2, 1, {{4.5, 6.5}}, {{0, 2}, {3, 4.5}, {6.5, 8}, {9, 10}}},
        {10, true, 0, 1, {}, {{0, 10}}},
        {10, true, 2, -1, {}, {{0, 10}}},
        {10, false, 2, 1, {{2, 3}}, {{0, 2}, {3, 10}}},
        {2, false, 0, 0, {{2, 3}}, {{0, 2}}},
        {10, false, 0, 0, {{-1, 1}, {9, 11}}, {{1, 9}}},
        {0, true, 2, 1, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CS::burnIntervals(c.total, c.perforate, c.cut, c.skip, c.tabs), c.expected) << c.total;
}

TEST(LaserCutStyle, LeadsGoToTheScrapSide) {
    const auto square = ccwSquare();
    std::vector<Vec2> cw(square.rbegin(), square.rend());
    std::rotate(cw.begin(), cw.end() - 1, cw.end()); // keep (0,0) first
    struct Case {
        std::vector<Vec2> loop;
        bool scrapOutside;
        bool inInside;
    };
    for (const Case& c : {Case{square, true, false}, Case{square, false, true}, Case{cw, true, false},
                          Case{cw, false, true}}) {
        std::vector<std::string> w;
        const CS::Leads l = CS::leads(c.loop, 2, 2, 45, c.scrapOutside, w);
        ASSERT_TRUE(l.in && l.out);
        EXPECT_TRUE(w.empty());
        EXPECT_EQ(insideOracle(c.loop, *l.in), c.inInside);
        EXPECT_EQ(insideOracle(c.loop, *l.out), c.inInside);
        EXPECT_NEAR(l.in->distance(c.loop[0]), 2, 1e-12);
    }
    // 90°: straight out along the normal of the first edge; 45°: laid back along it.
    std::vector<std::string> w;
    const auto hole = ccwSquare();
    // Starting in the middle of the bottom edge makes the edges before and after the start
    // collinear, so there is a single normal to measure against.
    const auto shifted = std::vector<Vec2>{{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    EXPECT_NEAR(CS::leads(shifted, 2, 0, 90, true, w).in->y, -2, 1e-12);
    const Vec2 in45 = *CS::leads(shifted, 2, 0, 45, true, w).in;
    EXPECT_NEAR(in45.x, 5 - 2 * std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(in45.y, -2 * std::sqrt(0.5), 1e-12);
    const Vec2 inHole = *CS::leads(shifted, 2, 0, 90, false, w).in;
    EXPECT_NEAR(inHole.y, 2, 1e-12);
    EXPECT_TRUE(w.empty());
    EXPECT_FALSE(CS::leads({{0, 0}, {1, 0}}, 2, 2, 45, true, w).in);
    EXPECT_FALSE(CS::leads(hole, 0, 0, 45, true, w).in);
}

TEST(LaserCutStyle, LeadsThatWouldCrossAreShortenedOrDroppedWithOneWarning) {
    // A slot 1 mm wide cut from inside, starting on a long side: a 3 mm lead
    // across it would cross the far side, so it gets half the 1 mm clearance.
    const std::vector<Vec2> slot{{10, 0}, {20, 0}, {20, 1}, {0, 1}, {0, 0}};
    std::vector<std::string> w;
    const CS::Leads l = CS::leads(slot, 3, 0, 90, false, w);
    ASSERT_TRUE(l.in);
    EXPECT_NEAR(l.in->distance(slot[0]), 0.5, 1e-12);
    EXPECT_TRUE(insideOracle(slot, *l.in));
    EXPECT_TRUE(w.empty());

    // Half of a 0.3 mm clearance would be 0.15 mm, and here the lead is dropped instead. Both
    // rounds share w, so the second must not repeat a text already in it.
    const std::vector<Vec2> narrow{{10, 0}, {20, 0}, {20, 0.3}, {0, 0.3}, {0, 0}};
    for (int i = 0; i < 2; ++i) {
        const CS::Leads d = CS::leads(narrow, 3, 3, 90, false, w);
        EXPECT_FALSE(d.in);
        EXPECT_FALSE(d.out);
    }
    EXPECT_EQ(w, (std::vector<std::string>{"Lead-in dropped on a shape too small for it (it would cross the cut).",
                                           "Lead-out dropped on a shape too small for it (it would cross the cut)."}));
}

TEST(LaserCutStyle, ThroughPathPositionsAndTabGaps) {
    const std::vector<Vec2> loop = ccwSquare(); // perimeter 40
    const Vec2 leadIn(0, -2);
    // Tabs are given in loop positions and move by the lead-in length, so 0-1 becomes 2-3. The
    // overcut runs over the first 3 mm of the loop again, so the same tab returns at 42-43.
    const CS::ThroughPath t = CS::throughPath(loop, leadIn, std::nullopt, 3, {{0, 40}}, {{0, 1}}, false);
    // lead-in 2, loop to 42, overcut to 45.
    ASSERT_FALSE(t.points.empty());
    EXPECT_EQ(t.points.front(), leadIn);
    EXPECT_EQ(t.points.back(), Vec2(3, 0));
    EXPECT_EQ(t.stretches, (Intervals{{0, 2}, {3, 42}, {43, 45}}));
    EXPECT_EQ(t.on, t.stretches);

    const CS::ThroughPath p =
        CS::throughPath(loop, leadIn, Vec2(5, -2), 0, CS::burnIntervals(40, true, 2, 1, {}), {}, true);
    // The leads burn whole, the loop only its dashes.
    ASSERT_GE(p.on.size(), 3u);
    EXPECT_EQ(p.on.front(), (CS::Interval{0, 2}));
    EXPECT_EQ(p.on[1], (CS::Interval{2, 4}));
    EXPECT_EQ(p.on[2], (CS::Interval{5, 7}));
    EXPECT_NEAR(p.on.back().lo, 42, 1e-12);
    EXPECT_NEAR(p.on.back().hi, 42 + std::hypot(5, 2), 1e-12);

    // Overcut beyond the perimeter stops at one full turn.
    const CS::ThroughPath full = CS::throughPath(loop, std::nullopt, std::nullopt, 100, {{0, 40}}, {}, false);
    EXPECT_EQ(full.points.back(), loop.front());
    EXPECT_EQ(full.stretches, (Intervals{{0, 80}}));
}

TEST(LaserCutStyle, RampsStepThePowerAtBothEnds) {
    MoveBuilder b(5, 1);
    b.passPower = 0.8f;
    const std::vector<Vec2> line{{0, 0}, {100, 0}};
    CS::traceThrough(b, line, {{0, 100}}, {{0, 100}}, {0, 2, 0.2, 0.8}, 0);
    // One rapid, eight steps up, one middle move, eight steps down: moves 1 to 8 rise and 10 to 17
    // fall, which is why 17 - k mirrors 1 + k below.
    ASSERT_EQ(b.moves.size(), 1u + 8 + 1 + 8);
    EXPECT_EQ(b.moves[0].kind, MoveKind::rapid);
    for (int k = 0; k < 8; ++k) {
        // A 0.25 mm step takes the ramp's value at its own middle, 0.2 + 0.8 * (k + 0.5) / 8,
        // which gives 0.25 first and 0.95 last.
        const double factor = 0.25 + 0.1 * k;
        EXPECT_NEAR(b.moves[1 + k].to.x, 0.25 * (k + 1), 1e-12);
        EXPECT_NEAR(*b.moves[1 + k].power, 0.8 * factor, 1e-6);
        EXPECT_NEAR(*b.moves[17 - k].power, 0.8 * factor, 1e-6) << k;
    }
    // The middle burns at the pass power.
    EXPECT_EQ(b.moves[9].power, 0.8f);
    EXPECT_EQ(b.moves[9].to.x, 98);

    // A short stretch ramps over half its length each way.
    MoveBuilder s(5, 1);
    CS::traceThrough(s, {{0, 0}, {3, 0}}, {{0, 3}}, {{0, 3}}, {0, 2, 0.2, 1}, 0);
    EXPECT_NEAR(s.moves.back().to.x, 3, 1e-12);
    EXPECT_NEAR(s.moves[s.moves.size() / 2].to.x, 1.5, 1e-12);
}

TEST(LaserCutStyle, PierceOncePerStretchNotAtDashes) {
    MoveBuilder b(5, 1);
    b.passPower = 1;
    const std::vector<Vec2> line{{0, 0}, {20, 0}};
    // Two stretches around a tab [9, 11]; dashes of 2 / 1.
    Intervals on = CS::burnIntervals(20, true, 2, 1, {{9, 11}});
    CS::traceThrough(b, line, on, {{0, 9}, {11, 20}}, {150, 0, 0.2, 1}, 0);
    std::vector<double> dwellsAt;
    for (const Move& m : b.moves)
        if (m.dwell) {
            EXPECT_EQ(*m.dwell, 150);
            dwellsAt.push_back(m.to.x);
        }
    EXPECT_EQ(dwellsAt, (std::vector<double>{0, 12}));
}

TEST(LaserCutStyle, PoweredTraceTurnsTheBeamOffOverGaps) {
    MoveBuilder b(5, 1);
    // Position 15 is (10, 5) and 25 is (5, 10). The corner at 20 splits the gap, so two moves
    // carry power 0, while burned moves leave the power unset.
    CS::tracePowered(b, ccwSquare(), true, {{0, 15}, {25, 40}}, 0);
    std::vector<std::pair<Vec2, std::optional<float>>> got;
    for (const Move& m : b.moves) got.push_back({m.to.xy(), m.power});
    const std::vector<std::pair<Vec2, std::optional<float>>> want{
        {{0, 0}, std::nullopt}, {{10, 0}, std::nullopt}, {{10, 5}, std::nullopt}, {{10, 10}, 0.0f},
        {{5, 10}, 0.0f},        {{0, 10}, std::nullopt}, {{0, 0}, std::nullopt}};
    EXPECT_EQ(got, want);
}

TEST(LaserCutStyle, DotsAlongOpenAndClosedPaths) {
    struct Case {
        std::vector<Vec2> path;
        bool closed;
        std::vector<Vec2> dots;
    };
    // The spacing is 3. An open path gets a dot at its end even off the spacing (9, then 10), but
    // just one when the end falls on it. The closed path is 12 long and stops at 9, since a dot at
    // 12 would burn the start twice.
    const Case cases[] = {
        {{{0, 0}, {10, 0}}, false, {{0, 0}, {3, 0}, {6, 0}, {9, 0}, {10, 0}}},
        {{{0, 0}, {4, 0}, {4, 2}, {0, 2}}, true, {{0, 0}, {3, 0}, {4, 2}, {1, 2}}},
        {{{0, 0}, {9, 0}}, false, {{0, 0}, {3, 0}, {6, 0}, {9, 0}}},
    };
    for (const Case& c : cases) {
        MoveBuilder b(5, 1);
        CS::traceDots(b, c.path, c.closed, 3, 20, std::nullopt, 0);
        std::vector<Vec2> dots;
        for (const Move& m : b.moves) {
            if (m.dwell) {
                EXPECT_EQ(*m.dwell, 20);
                dots.push_back(m.to.xy());
            } else if (m.kind == MoveKind::feed) {
                EXPECT_EQ(m.power, 0.0f);
            }
        }
        EXPECT_EQ(dots, c.dots);
    }
}

} // namespace
