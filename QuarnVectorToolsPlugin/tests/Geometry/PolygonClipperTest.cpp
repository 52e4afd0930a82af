/*
 * Checks PolygonClipper on fixed input whose answer is known beforehand or can be had by a second
 * route. A table of small cases gives expected loop counts, areas and sizes; similar operands are
 * then moved, turned and scaled and compared with their unmoved result. The remaining tests cover
 * the limit on cuts, a union of many operands against the same union built pairwise, and the
 * scratch memory a thread keeps between calls. Measuring and simplicity checks come from the
 * oracle header, but Clipper itself is not run here. The tests do not depend on each other's
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <thread>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnVectorToolsPlugin/PolygonClipper.h"
#include "QuarnVectorToolsPlugin/tests/Geometry/ClipperOracle.h"

namespace quarn {
namespace {

using namespace quarn::vectortest;
using PolygonClipper::FillRule;
using PolygonClipper::Operation;

// Runs counter-clockwise when x0 < x1 and y0 < y1, so its shoelace area is positive and the
// positive rule fills it.
TestLoop box(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

struct EdgeCase {
    const char* name;
    // Deferred so that the clipper runs inside the test's trace scope, and a failure is reported
    // under the case's name.
    std::function<TestLoops()> run;
    LoopCounts counts;
    // Outer loops minus holes: a 10 by 10 box with a 3 by 3 hole beside a unit box gives 100 - 9 +
    // 1 = 92.
    double area;
    // Point counts of the result loops in order, when the case fixes them.
    std::vector<std::size_t> sizes = {};
};

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<EdgeCase>& clipperEdgeCases() {
    static const std::vector<EdgeCase> cases = {
        {"squares sharing an edge weld into one square of four points",
         [] { return PolygonClipper::union_({{box(0, 0, 1, 1)}, {box(1, 0, 2, 1)}}); }, {1, 0}, 2, {4}},
        {"squares touching at a corner stay two loops",
         [] { return PolygonClipper::union_({{box(0, 0, 1, 1)}, {box(1, 1, 2, 2)}}); }, {2, 0}, 2, {4, 4}},
        {"an operand twice: union gives it once",
         [] { return PolygonClipper::union_({{box(0, 0, 3, 2)}, {box(0, 0, 3, 2)}}); }, {1, 0}, 6, {4}},
        {"an operand twice: xor gives nothing",
         [] { return PolygonClipper::compute({box(0, 0, 3, 2)}, {box(0, 0, 3, 2)}, Operation::xor_, FillRule::evenOdd); },
         {0, 0}, 0},
        {"a hole stays a clockwise hole in union",
         [] { return PolygonClipper::union_({{box(0, 0, 10, 10), box(3, 3, 6, 6)}, {box(20, 0, 21, 1)}}); }, {2, 1}, 92},
        {"a hole stays a hole in intersection",
         [] { return PolygonClipper::intersection({{box(0, 0, 10, 10), box(3, 3, 6, 6)}, {box(-1, -1, 11, 11)}}); },
         {1, 1}, 91},
        {"figure eight under positive keeps the counter-clockwise lobe",
         [] { return PolygonClipper::clean({{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}, FillRule::positive); }, {1, 0}, 1},
        {"figure eight under even-odd keeps both lobes",
         [] { return PolygonClipper::clean({{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}, FillRule::evenOdd); }, {2, 0}, 2},
        {"no operands", [] { return PolygonClipper::intersection({}); }, {0, 0}, 0},
        {"no operands in union", [] { return PolygonClipper::union_({}); }, {0, 0}, 0},
        {"loops of two points or fewer", [] { return PolygonClipper::union_({{{{0, 0}, {1, 1}}, {{3, 3}}, {}}}); }, {0, 0}, 0},
        {"a repeated first point is accepted",
         [] { return PolygonClipper::clean({{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}}, FillRule::evenOdd); }, {1, 0}, 16, {4}},
        {"a vertex within tolerance of another edge splits it there, no sliver",
         [] {
             // The second square's left corners lie 1e-12 inside the first one's right edge.
             return PolygonClipper::union_({{box(0, 0, 4, 4)}, {{{4 - 1e-12, 1}, {6, 1}, {6, 3}, {4 - 1e-12, 3}}}});
         },
         {1, 0}, 20, {8}},
        {"a vertex within tolerance outside another edge splits it there too",
         [] {
             // 4e-10 is about half the tolerance of this pair's 7.2 mm diagonal.
             return PolygonClipper::union_({{box(0, 0, 4, 4)}, {{{4 + 4e-10, 1}, {6, 1}, {6, 3}, {4 + 4e-10, 3}}}});
         },
         {1, 0}, 20, {8}},
        // A loop running out and straight back over the same edges meets
        // itself only there; those edges cancel, and the loop's other nodes
        // are untouched by anything.
        {"a spike out of a square and back again is dropped",
         [] { return PolygonClipper::clean({{{0, 0}, {4, 0}, {4, 2}, {7, 2}, {4, 2}, {4, 4}, {0, 4}}}, FillRule::evenOdd); },
         {1, 0}, 16, {4}},
        {"a spike into a square and back again is dropped",
         [] { return PolygonClipper::clean({{{0, 0}, {4, 0}, {4, 2}, {1, 3}, {4, 2}, {4, 4}, {0, 4}}}, FillRule::positive); },
         {1, 0}, 16, {4}},
        {"a loop that only doubles back on itself covers nothing",
         [] { return PolygonClipper::clean({{{0, 0}, {4, 0}, {4, 4}, {4, 0}}, box(6, 0, 7, 1)}, FillRule::evenOdd); },
         {1, 0}, 1, {4}},
        {"a square wound twice in one loop: even-odd leaves nothing",
         [] {
             // The path goes round twice, so the winding number inside is 2: even, hence outside
             // under this rule.
             return PolygonClipper::clean({{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 4}, {0, 4}}}, FillRule::evenOdd);
         },
         {0, 0}, 0},
        {"a square wound twice in one loop: positive keeps it once",
         [] {
             // The same path as above, but a winding of 2 is greater than zero, so the square is
             // filled and its doubled outline must come out as four points.
             return PolygonClipper::clean({{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 4}, {0, 4}}}, FillRule::positive);
         },
         {1, 0}, 16, {4}},
        {"a square and the same square reversed cancel under positive",
         [] { return PolygonClipper::clean({box(0, 0, 4, 4), {{0, 0}, {0, 4}, {4, 4}, {4, 0}}}, FillRule::positive); },
         {0, 0}, 0},
        {"a sliver of at most 1e-10 diag squared is dropped",
         [] { return PolygonClipper::clean({{{0, 0}, {10, 0}, {10, 1e-10}}}, FillRule::evenOdd); }, {0, 0}, 0},
        {"many separate tall strips, each probed on its own",
         [] {
             TestLoops strips;
             // Strips are 1 wide with gaps of 2, so none touch and all 600 must survive as
             // separate loops.
             for (int i = 0; i < 600; ++i) strips.push_back(box(3 * i, 0, 3 * i + 1, 500));
             return PolygonClipper::clean(strips, FillRule::evenOdd);
         },
         {600, 0}, 600 * 500},
        {"non-finite loops are dropped from the operands",
         [] {
             // A loop with one bad coordinate goes as a whole, not just the bad point. That leaves
             // the unit box in the first operand and nothing in the second.
             return PolygonClipper::union_(
                 {{box(0, 0, 1, 1), {{0, 0}, {std::nan(""), 1}, {2, 2}}}, {{{5, 5}, {INFINITY, 5}, {6, 6}}}});
         },
         {1, 0}, 1, {4}},
    };
    return cases;
}

// Works on a copy and maps points in place, so point order is kept. Winding survives only if f
// does not mirror, which holds for the moves used below.
TestLoops transformedLoops(const TestLoops& ls, const std::function<Vec2(Vec2)>& f) {
    TestLoops out = ls;
    for (TestLoop& l : out)
        for (Vec2& p : l) p = f(p);
    return out;
}

TEST(PolygonClipperEdgeCases, EveryCaseGivesItsLoops) {
    for (const EdgeCase& c : clipperEdgeCases()) {
        SCOPED_TRACE(c.name);
        const TestLoops out = c.run();
        EXPECT_EQ(countLoops(out), c.counts) << describe(out);
        // The margin also covers the near-vertex case: a square starting at 4 + 4e-10 and 2 tall
        // has 8e-10 less area than the 4 counted for it in the table.
        EXPECT_NEAR(std::abs(netArea(out)), c.area, 1e-9) << describe(out);
        for (const TestLoop& l : out) {
            EXPECT_GE(l.size(), 3u);
            // Result loops close implicitly. The first point must not be repeated at the end, even
            // when the input repeated it.
            EXPECT_NE(l.front(), l.back());
        }
        // An empty list means the case does not fix its point counts. Where it does, the order of
        // the result loops is checked too.
        if (!c.sizes.empty()) {
            std::vector<std::size_t> sizes;
            for (const TestLoop& l : out) sizes.push_back(l.size());
            EXPECT_EQ(sizes, c.sizes) << describe(out);
        }
        EXPECT_EQ(firstCrossing(out), "");
    }
}

TEST(PolygonClipperEdgeCases, HolesRunClockwiseAndOuterLoopsCounterClockwise) {
    const TestLoops out = PolygonClipper::union_({{box(0, 0, 10, 10), box(3, 3, 6, 6)}});
    // Fatal on purpose: the next line indexes both loops.
    ASSERT_EQ(out.size(), 2u);
    // Picks the outer loop by the sign of its area, so the test does not rely on the order in
    // which loops are returned.
    const auto [outer, hole] = shoelace(out[0]) > 0 ? std::pair{out[0], out[1]} : std::pair{out[1], out[0]};
    EXPECT_DOUBLE_EQ(shoelace(outer), 100);
    EXPECT_DOUBLE_EQ(shoelace(hole), -9);
}

// Every edge case again, moved far away, turned, and scaled up and down: the
// tolerances follow the drawing's size, so the counts and areas must follow.
TEST(PolygonClipperEdgeCases, ResultsFollowTranslationRotationAndScale) {
    struct Move {
        const char* name;
        std::function<Vec2(Vec2)> map;
        // The square of the length scale: 1e3 in length is 1e6 in area. Moving and turning leave
        // it at 1.
        double areaFactor;
    };
    const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
    const std::vector<Move> moves = {
        {"translated", [](Vec2 p) { return p + Vec2(1e5, -1e5); }, 1},
        {"rotated 30 degrees", [c, s](Vec2 p) { return Vec2(c * p.x - s * p.y, s * p.x + c * p.y); }, 1},
        {"scaled by 1e3", [](Vec2 p) { return p * 1e3; }, 1e6},
        {"scaled by 1e-3", [](Vec2 p) { return p * 1e-3; }, 1e-6},
    };
    // The operands of the edge-case table, as functions of a point map.
    using Op = std::function<TestLoops(const std::function<Vec2(Vec2)>&)>;
    const auto t = [](const TestLoops& ls, const std::function<Vec2(Vec2)>& f) { return transformedLoops(ls, f); };
    // Each entry takes the map as an argument and applies it to the operands before clipping, so
    // the clipper works on the moved coordinates and not on a moved result.
    const std::vector<std::pair<const char*, Op>> ops = {
        {"shared edge", [&](auto f) { return PolygonClipper::union_({t({box(0, 0, 1, 1)}, f), t({box(1, 0, 2, 1)}, f)}); }},
        {"corner", [&](auto f) { return PolygonClipper::union_({t({box(0, 0, 1, 1)}, f), t({box(1, 1, 2, 2)}, f)}); }},
        {"twice xor",
         [&](auto f) {
             // Both operands pass through the same map and get identical coordinates, so they must
             // still cancel completely after rounding.
             return PolygonClipper::compute(t({box(0, 0, 3, 2)}, f), t({box(0, 0, 3, 2)}, f), Operation::xor_,
                                            FillRule::evenOdd);
         }},
        {"hole", [&](auto f) { return PolygonClipper::union_({t({box(0, 0, 10, 10), box(3, 3, 6, 6)}, f), t({box(20, 0, 21, 1)}, f)}); }},
        {"eight positive", [&](auto f) { return PolygonClipper::clean(t({{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}, f), FillRule::positive); }},
        {"eight even-odd", [&](auto f) { return PolygonClipper::clean(t({{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}, f), FillRule::evenOdd); }},
        {"near vertex",
         [&](auto f) {
             // Near 1e5 neighbouring doubles are about 1.5e-11 apart, so the translated copy loses
             // the 1e-12 gap and becomes an exactly shared edge. The other moves keep the operands
             // distinct or nearly so, and the loop count must be the same either way.
             return PolygonClipper::union_({t({box(0, 0, 4, 4)}, f), t({{{4 - 1e-12, 1}, {6, 1}, {6, 3}, {4 - 1e-12, 3}}}, f)});
         }},
        {"sliver", [&](auto f) { return PolygonClipper::clean(t({{{0, 0}, {10, 0}, {10, 1e-10}}}, f), FillRule::evenOdd); }},
        {"star and circle",
         [&](auto f) {
             TestLoop star;
             for (int k = 0; k < 10; ++k) {
                 const double a = 2 * std::numbers::pi * k / 10;
                 // Ten points 36 degrees apart, alternately at radius 5 and 2, which makes a
                 // five-pointed star.
                 star.push_back(Vec2(std::cos(a), std::sin(a)) * (k % 2 ? 2.0 : 5.0));
             }
             return PolygonClipper::compute(t({star}, f), t({circlePoints({1, 1}, 3, 0.01)}, f), Operation::difference,
                                            FillRule::evenOdd);
         }},
    };
    const auto identity = [](Vec2 p) { return p; };
    for (const auto& [name, op] : ops) {
        // The unmoved result is the reference here, so this test shows consistency between
        // placements; the table above checks the values themselves.
        const TestLoops base = op(identity);
        for (const Move& m : moves) {
            SCOPED_TRACE(std::string(name) + ", " + m.name);
            const TestLoops moved = op(m.map);
            EXPECT_EQ(countLoops(moved), countLoops(base));
            const double a0 = netArea(base) * m.areaFactor;
            // A relative margin, so it scales with the area: 92 scaled by 1e3 becomes 9.2e7 and
            // may be off by 0.092. For an expected area of zero that margin vanishes, and a small
            // absolute one, scaled by the area factor, takes its place.
            EXPECT_NEAR(netArea(moved), a0, 1e-9 * std::max(std::abs(a0), 1e-300) + (a0 == 0 ? 1e-12 * m.areaFactor : 0));
        }
    }
}

// n strips across n strips: every long edge of one set crosses every long
// edge of the other once, inside both, so the call makes 8 n^2 cuts.
TEST(PolygonClipperBudget, MoreCutsThanTheBudgetThrowAndUpToItNothingChanges) {
    constexpr int n = 10;
    TestLoops across, down;
    for (int i = 0; i < n; ++i) {
        // Strips start at even coordinates and are 1 wide, so the last ends at 19. Their ends at
        // -1 and 21 lie clear of the other set, so no corner or short edge takes part in a
        // crossing.
        across.push_back(box(-1, 2 * i, 2 * n + 1, 2 * i + 1));
        down.push_back(box(2 * i, -1, 2 * i + 1, 2 * n + 1));
    }
    // Each set has 2n long edges, giving 4 n^2 crossings, and each crossing cuts both of its
    // edges. With n = 10 that is 400 crossings and 800 cuts.
    constexpr std::size_t cuts = 8 * n * n;
    const TestLoops unbounded = PolygonClipper::compute(across, down, Operation::union_, FillRule::evenOdd);
    // The union is one lattice whose holes are the gaps between neighbouring strips, 9 by 9 = 81
    // of them.
    EXPECT_EQ(countLoops(unbounded), (LoopCounts{1, (n - 1) * (n - 1)}));
    // Two sets of 10 strips, each 22 long and 1 wide, make 440; the 100 unit squares where they
    // overlap count once, leaving 340.
    EXPECT_NEAR(netArea(unbounded), 2 * n * (2 * n + 2) - n * n, 1e-9);

    struct Row {
        std::size_t budget;
        bool throws;
    };
    // 799 must throw and 800 must not: the budget is the largest number of cuts allowed, not the
    // first one refused.
    for (const Row& row : {Row{0, true}, Row{cuts - 1, true}, Row{cuts, false}, Row{PolygonClipper::maxCutPoints, false}}) {
        SCOPED_TRACE(row.budget);
        for (const Operation op : {Operation::union_, Operation::xor_}) {
            if (row.throws) {
                // Caught by hand and not with EXPECT_THROW so that the message can be checked as
                // well.
                try {
                    (void)PolygonClipper::compute(across, down, op, FillRule::evenOdd, row.budget);
                    ADD_FAILURE() << "no error";
                } catch (const PolygonClipper::TooManyCrossings& e) {
                    // The same text is expected for budgets of 0 and 799: the number in it does
                    // not follow the budget passed in.
                    EXPECT_STREQ(e.what(), "These shapes cross too often to combine (more than 50,000,000 crossings).");
                }
            } else {
                // Exact equality, including loop order and every coordinate: a budget that is not
                // exceeded must leave no trace in the result.
                EXPECT_EQ(PolygonClipper::compute(across, down, op, FillRule::evenOdd, row.budget),
                          PolygonClipper::compute(across, down, op, FillRule::evenOdd));
            }
        }
        // Pooling the strips in one set leaves the same crossings, so clean must switch from
        // throwing to succeeding at the same budget.
        TestLoops both = across;
        both.insert(both.end(), down.begin(), down.end());
        if (row.throws)
            EXPECT_THROW((void)PolygonClipper::clean(both, FillRule::positive, row.budget), PolygonClipper::TooManyCrossings);
        else
            EXPECT_EQ(PolygonClipper::clean(both, FillRule::positive, row.budget), PolygonClipper::clean(both, FillRule::positive));
    }
}

// Past a few dozen operands the union probes every piece of edge on its own;
// below, windings are carried from face to face. Both must draw one region.
TEST(PolygonClipperManyOperands, UnionOfManyMatchesUnionTwoAtATime) {
    std::vector<TestLoops> operands;
    for (int i = 0; i < 40; ++i) {
        TestLoop star;
        // Centres form a grid of 8 columns and 5 rows: i = 13 lands in column 5, row 1, at (35,
        // 6). With tips reaching 5 from the centre and a spacing of 7 by 6, neighbouring stars
        // overlap.
        const Vec2 c(7.0 * (i % 8), 6.0 * (i / 8));
        for (int k = 0; k < 24; ++k) {
            // The extra turn of 0.1 per operand gives neighbours differing edge directions, so
            // they cross at general angles.
            const double a = 2 * std::numbers::pi * k / 24 + 0.1 * i;
            star.push_back(c + Vec2(std::cos(a), std::sin(a)) * (k % 2 ? 2.5 : 5.0));
        }
        // Every third operand has a hole, read even-odd.
        TestLoops op = {star};
        if (i % 3 == 0) op.push_back(circlePoints(c, 1.0, 0.01));
        operands.push_back(op);
    }
    const TestLoops all = PolygonClipper::union_(operands);
    // Folds the operands in one by one, so each call sees only two. Even-odd suits both the raw
    // operands and the intermediate results, since it reads a hole correctly whichever way it
    // winds.
    TestLoops paired = operands[0];
    for (std::size_t i = 1; i < operands.size(); ++i)
        paired = PolygonClipper::compute(paired, operands[i], Operation::union_, FillRule::evenOdd);
    EXPECT_EQ(countLoops(all), countLoops(paired));
    // The two routes cut edges in a different order and may round differently, so areas are
    // compared with a relative margin and not loop by loop.
    EXPECT_NEAR(netArea(all), netArea(paired), 1e-9 * std::abs(netArea(paired)));
    EXPECT_EQ(firstCrossing(all), "");
    EXPECT_EQ(holeOutsideItsOuter(all), "");
}

// A thread keeps the scratch block of a small call for the next one, but a
// call that needed a large one gives it all back as it ends: a pool of workers
// that once welded a big design must not hold that memory for good.
TEST(PolygonClipperScratch, AThreadKeepsOnlyASmallBlockBetweenCalls) {
    const auto ring = [](Vec2 centre, int n) {
        TestLoop l;
        for (int k = 0; k < n; ++k) {
            const double a = 2 * std::numbers::pi * k / n;
            l.push_back(centre + Vec2(std::cos(a), std::sin(a)) * 40.0);
        }
        return l;
    };
    const TestLoops smallA = {box(0, 0, 2, 2)}, smallB = {box(1, 1, 3, 3)};
    // Two rings of 60,000 points: some forty megabytes of scratch, past the kept limit.
    const TestLoops largeA = {ring({0, 0}, 60'000)}, largeB = {ring({5, 3}, 60'000)};
    // Steps run in order on one thread, and each starts from the scratch state the previous one
    // left. Reordering them changes what is being tested.
    struct Step {
        const char* what;
        bool large;
        bool keepsSome; // whether the thread holds a block afterwards
    } steps[] = {
        {"a first small call keeps its block", false, true},
        {"a large call gives everything back", true, false},
        {"a small call after it is warm again", false, true},
        {"a second large call on a warm thread gives that back too", true, false},
    };
    // A new thread is needed because the kept block belongs to the calling thread, and the test
    // runner's own thread may already hold one from earlier tests. The lambda captures locals by
    // reference, so the join below must come before they go out of scope.
    std::thread worker([&] {
        EXPECT_EQ(PolygonClipper::keptScratchBytes(), 0u) << "a fresh thread holds nothing";
        for (const Step& step : steps) {
            const TestLoops out = step.large ? PolygonClipper::compute(largeA, largeB, Operation::union_, FillRule::evenOdd)
                                             : PolygonClipper::compute(smallA, smallB, Operation::union_, FillRule::evenOdd);
            EXPECT_FALSE(out.empty()) << step.what;
            // Read only after the call has returned, since the release of a large block happens as
            // the call ends.
            const std::size_t kept = PolygonClipper::keptScratchBytes();
            EXPECT_LE(kept, PolygonClipper::keptScratchLimit) << step.what;
            // Checks both directions: a small call must leave something behind, and a large one
            // must leave exactly nothing, not merely less than the limit.
            EXPECT_EQ(kept > 0, step.keepsSome) << step.what << ": " << kept << " bytes kept";
        }
    });
    worker.join();
}

} // namespace
} // namespace quarn
