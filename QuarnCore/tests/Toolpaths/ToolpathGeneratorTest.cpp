/*
 * Tests toolpath generation from the small helpers up to whole jobs. The first groups cover
 * splitting a depth into passes, walking a path by distance, and ordering rings. The drilling
 * tests then build a project, generate its moves and retrace them with a separate checker, so a
 * mistake in the move builder cannot hide itself. After that come refusals, the order of warnings,
 * and cancellation. The last group compares offset outlines with an area counted on a grid, which
 * shares no code with the offset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Toolpaths/DrillStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "ToolpathFixture.h"

using namespace quarn;
using namespace quarn::testing;
namespace TG = quarn::ToolpathGenerator;

namespace {

using Depths = std::vector<double>;

// The size check stops this helper before it can index past the shorter list, but the calling test
// carries on.
void expectDepths(const Depths& got, const Depths& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

TEST(PassDepths, StepdownAndCount) {
    expectDepths(TG::passDepths(0, 6, 2), {2, 4, 6});
    // 6 / 2.5 is 2.4, rounded up to 3 passes, and the depth is then shared equally, so no thin
    // pass is left at the end.
    expectDepths(TG::passDepths(0, 6, 2.5), {2, 4, 6});
    // A plain round-up would make this 4 passes; an excess this small must not add one.
    EXPECT_EQ(TG::passDepths(0, 6.000000001, 2).size(), 3u);
    EXPECT_TRUE(TG::passDepths(3, 3, 1).empty());
    // A zero stepdown still ends: a depth of 1 takes 100 passes.
    EXPECT_EQ(TG::passDepths(0, 1, 0).size(), 100u);
    // The last argument is a pass count that overrides the stepdown, 6 / 4 = 1.5. At 0 it is
    // ignored, and the next case steps by 1 from its start of 2.
    expectDepths(TG::passDepths(0, 6, 1, 4), {1.5, 3, 4.5, 6});
    expectDepths(TG::passDepths(2, 6, 1, 0), {3, 4, 5, 6});
    EXPECT_TRUE(TG::passDepths(6, 6, 1, 3).empty());
}

TEST(PassDepths, CountAndRampReadFromTheSpec) {
    ToolpathSpec s;
    s.parameters.set("passCount", -3);
    EXPECT_EQ(TG::passCount(s), 0);
    s.parameters.set("passCount", 2.5);
    EXPECT_EQ(TG::passCount(s), 3);
    EXPECT_FALSE(TG::ramp(s));
    s.parameters.set("ramp", "yes");
    // Only a stored boolean true turns the ramp on; text does not.
    EXPECT_FALSE(TG::ramp(s));
    s.parameters.set("ramp", true);
    s.parameters.set("rampAngle", 10);
    ASSERT_TRUE(TG::ramp(s));
    EXPECT_EQ(*TG::ramp(s), RampSettings::angleDegrees(10));
    // An angle that is not a number falls back to 15 degrees and leaves the ramp on.
    s.parameters.set("rampAngle", "steep");
    EXPECT_EQ(*TG::ramp(s), RampSettings::angleDegrees(15));
}

// A project file can hold any number; generation reads them within their ranges.
TEST(PassDepths, StoredValuesOutsideTheirRangesAreHeldToThem) {
    struct Row {
        const char* key;
        ParameterValue stored;
        std::int64_t passCount;
        double rampDegrees;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row stores one key and gives the expected reading of both, so the other must show its
    // default: 0 passes or 15 degrees. Counts are held to 0..100 and angles to 1..45. Infinity is
    // clamped like any large number, but NaN has no nearest limit and takes the default.
    const Row rows[] = {
        {"passCount", ParameterValue::ofInteger(100000), 100, 15},
        {"passCount", ParameterValue::ofDouble(1e18), 100, 15},
        {"passCount", ParameterValue::ofInteger(-7), 0, 15},
        {"rampAngle", ParameterValue::ofDouble(1000), 0, 45},
        {"rampAngle", ParameterValue::ofDouble(0.001), 0, 1},
        {"rampAngle", ParameterValue::ofDouble(-inf), 0, 1},
        {"rampAngle", ParameterValue::ofDouble(nan), 0, 15},
    };
    for (const Row& row : rows) {
        ToolpathSpec s;
        s.parameters.set("ramp", true);
        s.parameters.set(row.key, row.stored);
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.stored.doubleValue().value_or(0)));
        EXPECT_EQ(TG::passCount(s), row.passCount);
        ASSERT_TRUE(TG::ramp(s));
        EXPECT_EQ(*TG::ramp(s), RampSettings::angleDegrees(row.rampDegrees));
    }
}

TEST(PathWalking, ArcPositionsAndPoints) {
    // On an open line of 10 the walk turns back at the ends, so 13 is 3 back from the far end, at
    // 7. On a closed one it wraps, so -3 is also 7.
    EXPECT_DOUBLE_EQ(TG::arcPosition(25, 10, false), 5);
    EXPECT_DOUBLE_EQ(TG::arcPosition(25, 10, true), 5);
    EXPECT_DOUBLE_EQ(TG::arcPosition(-3, 10, true), 7);
    EXPECT_DOUBLE_EQ(TG::arcPosition(13, 10, false), 7);
    // A path without length gives 0 instead of dividing by it.
    EXPECT_EQ(TG::arcPosition(4, 0, true), 0);
    const auto sq = square(0, 0, 10);
    const auto cum = TG::cumulativeArcs(sq, true);
    // A closed path gets one entry more than it has points; the last is the full length including
    // the closing side.
    EXPECT_EQ(cum, (Depths{0, 10, 20, 30, 40}));
    EXPECT_EQ(TG::point(sq, cum, 0), Vec2(0, 0));
    EXPECT_EQ(TG::point(sq, cum, 40), Vec2(0, 0));
    EXPECT_EQ(TG::point(sq, cum, 35), Vec2(0, 5));
}

TEST(PathWalking, LapsAndTabs) {
    const auto sq = square(0, 0, 10);
    const auto flat = [](double) { return -6.0; };
    // The walk starts at 5 and its starting point is not emitted, so a full lap is four corners
    // plus the return to (5, 0).
    const auto lap = TG::pathMoves(sq, true, 5, 40, flat, {}, 0);
    ASSERT_EQ(lap.size(), 5u);
    EXPECT_EQ(lap[0], Vec3(10, 0, -6));
    EXPECT_EQ(lap[3], Vec3(0, 0, -6));
    EXPECT_EQ(lap[4], Vec3(5, 0, -6));

    // Positions 12 to 18 lie on the second side, from (10, 2) to (10, 8). Both tab edges are
    // emitted at the two heights, so the tool goes straight up and straight down there and never
    // slopes into the tab.
    const auto tabbed = TG::pathMoves(sq, true, 0, 40, flat, {{12, 18}}, -4);
    const std::vector<Vec3> expected{{10, 0, -6}, {10, 2, -6}, {10, 2, -4}, {10, 8, -4}, {10, 8, -6},
                                     {10, 10, -6}, {0, 10, -6}, {0, 0, -6}};
    ASSERT_EQ(tabbed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(tabbed[i].x, expected[i].x, 1e-9) << i;
        EXPECT_NEAR(tabbed[i].y, expected[i].y, 1e-9) << i;
        EXPECT_NEAR(tabbed[i].z, expected[i].z, 1e-9) << i;
    }
    // An open line is walked out and back.
    const auto back = TG::pathMoves({{0, 0}, {10, 0}}, false, 0, 15, flat, {}, 0);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1], Vec3(5, 0, -6));
}

TEST(PathWalking, RampedEntry) {
    const auto sq = square(0, 0, 20);
    MoveBuilder b(10, 1);
    const auto ramp = RampSettings::angleDegrees(15);
    // Returns the position where full depth is reached. Going 3 down at 15 degrees takes 3 /
    // tan(15) = 11.196 along the path, which still fits on the first side of 20, so the x of the
    // last move equals that length.
    const double end = TG::enter(b, sq, true, 0, -3, 0, ramp, {}, 0);
    const double length = 3 / ramp.tangent;
    EXPECT_NEAR(end, length, 1e-9);
    EXPECT_NEAR(length, 11.196, 1e-3);
    EXPECT_EQ(b.moves.back().kind, MoveKind::plunge);
    EXPECT_NEAR(b.moves.back().to.z, -3, 1e-9);
    EXPECT_NEAR(b.moves.back().to.x, length, 1e-9);
    // Without a ramp: a straight plunge at the start.
    MoveBuilder s(10, 1);
    // With no ramp the position comes back unchanged, as no distance was travelled along the path.
    EXPECT_EQ(TG::enter(s, sq, true, 5, -3, 0, std::nullopt, {}, 0), 5);
    EXPECT_EQ(s.moves.back().to, Vec3(5, 0, -3));
}

TEST(Ordering, NearestAndRegions) {
    const auto a = square(10, 0, 2), b = square(-12, 0, 2), c = square(30, 0, 2);
    // a's (10,0) and b's (-10,0) tie from the origin: the first in input order wins.
    const auto order = TG::orderNearest({c, a, b}, {0, 0}, true);
    // The second choice is a tie as well: from (10, 0), c's (30, 0) and b's (-10, 0) are both 20
    // away, and c comes first in the input.
    EXPECT_EQ(order, (std::vector<TG::Polyline>{a, c, b}));
    const auto lines = TG::orderNearest({{{5, 0}, {9, 0}}, {{0, 1}, {0, 3}}}, {0, 0}, false);
    EXPECT_EQ(lines.front().front(), Vec2(0, 1));
    // Infinity for an empty path means it can never beat a path that has points.
    EXPECT_EQ(TG::nearestDistance({}, {0, 0}), std::numeric_limits<double>::infinity());

    auto cw = square(100, 100, 5);
    std::reverse(cw.begin(), cw.end());
    const auto outer = square(0, 0, 50), island = square(10, 10, 10);
    // Regions are numbered from the smallest area up. The little square at (12, 12) lies inside
    // both the island and the outer ring and goes to the smaller, keeping the 2.0 it came with.
    // Within a group the input order is kept.
    const auto groups = TG::groupRingsByRegion({{1.0, {outer, island, cw}}, {2.0, {square(12, 12, 2)}}});
    ASSERT_EQ(groups.size(), 2u);
    // The island is the smaller region (0); the clockwise ring lies in none and goes to 0.
    ASSERT_EQ(groups.at(0).size(), 3u);
    EXPECT_EQ(groups.at(0)[0].second, island);
    EXPECT_EQ(groups.at(0)[1].second, cw);
    EXPECT_EQ(groups.at(0)[2].first, 2.0);
    EXPECT_EQ(groups.at(1).front().second, outer);
}

// Generation ----------------------------------------------------------------------

struct Drilling {
    Project project;
    ToolpathSpec spec;

    explicit Drilling(const std::vector<Vec2>& centres) {
        project.job.units = Units::millimeters;
        project.job.thickness = 18;
        project.job.safeZ = 5;
        Tool drill = bit(1);
        drill.type = ToolType::drill;
        // The job is passed in for the defaults, so its units, thickness and safe Z have to be set
        // first.
        spec = DrillStrategy().defaultSpec("Holes", drill, {}, project.job);
        for (const Vec2 c : centres) {
            const Uuid id = Uuid::random();
            project.paths.push_back(VectorPath(id, PathCurve::circle(c, 3), true));
            spec.pathIDs.push_back(id);
        }
    }
    ToolpathResult run() const { return TG::generate(spec, project, ToolpathRegistry::shared()); }
};

// A reader of the moves independent of the builder: retraces the tool and
// checks the safety rules every drilled job must keep.
void expectSafeDrilling(const std::vector<Move>& moves, double safeZ) {
    // The tool is taken to wait at safe Z above the origin, so the first rapid across to a hole is
    // held to the same rule as the later ones.
    Vec3 at(0, 0, safeZ);
    std::vector<std::pair<Vec2, double>> bottoms; // deepest Z cut at each hole
    // A hole not yet cut has its bottom at 0, the surface, so a rapid may not touch the material
    // there. Positions are matched within 1e-9 because the coordinates are computed.
    auto bottomAt = [&](Vec2 p) {
        for (const auto& [q, z] : bottoms)
            if (q.distance(p) < 1e-9) return z;
        return 0.0;
    };
    for (const Move& m : moves) {
        const bool sideways = at.xy().distance(m.to.xy()) > 1e-9;
        if (m.kind == MoveKind::rapid && sideways) {
            // Both ends are checked, since a sideways rapid that starts or finishes low would
            // cross the stock below safe Z.
            EXPECT_GE(at.z, safeZ - 1e-9) << "rapid across below safe Z";
            EXPECT_GE(m.to.z, safeZ - 1e-9);
        }
        if (m.kind == MoveKind::rapid) {
            // Strictly greater: after a peck to -4, a rapid down to -3.75 passes and one to -4
            // fails.
            EXPECT_GT(m.to.z, bottomAt(m.to.xy())) << "rapid into uncut material";
        }
        if (m.kind == MoveKind::plunge) {
            EXPECT_FALSE(sideways) << "plunge must be straight down";
            EXPECT_LE(at.z, 1.0 + 1e-9) << "plunge starts above the clearance";
            bool found = false;
            for (auto& [q, z] : bottoms)
                if (q.distance(m.to.xy()) < 1e-9) {
                    // The minimum keeps the deepest cut, so a later shallower plunge cannot raise
                    // the recorded bottom.
                    z = std::min(z, m.to.z);
                    found = true;
                }
            if (!found) bottoms.emplace_back(m.to.xy(), m.to.z);
        }
        at = m.to;
    }
    EXPECT_NEAR(at.z, safeZ, 1e-12) << "the job ends at safe Z";
}

TEST(DrillStrategy, NearestOrderFromTheOriginAndSafeMoves) {
    const Drilling d({{50, 0}, {10, 0}, {30, 0}});
    const ToolpathResult r = d.run();
    EXPECT_TRUE(r.warnings.empty());
    std::vector<double> plungedX;
    for (const Move& m : r.moves)
        if (m.kind == MoveKind::plunge) plungedX.push_back(m.to.x);
    // The input order is 50, 10, 30, so sorted plunges show that the walk picked the nearest hole
    // each time.
    EXPECT_EQ(plungedX, (std::vector<double>{10, 30, 50}));
    expectSafeDrilling(r.moves.toVector(), 5);
    EXPECT_EQ(r.specID, d.spec.id);
}

TEST(DrillStrategy, PeckSequences) {
    struct Row {
        double start, cut, peck;
        std::vector<std::pair<MoveKind, double>> zs; // the moves at the hole below the safe Z
    };
    const auto R = MoveKind::rapid, P = MoveKind::plunge;
    // With pecks of 4 the hole ends at -4, -8 and then -10, the last peck being cut short. Between
    // pecks the tool clears to 1 and returns by rapid to 0.25 above the last bottom. A peck of 0
    // means one plunge, pecks count down from the start depth, and a start equal to the cut leaves
    // only the approach.
    const Row rows[] = {
        {0, 10, 4, {{R, 1}, {P, -4}, {R, 1}, {R, -3.75}, {P, -8}, {R, 1}, {R, -7.75}, {P, -10}}},
        {0, 10, 0, {{R, 1}, {P, -10}}},
        {2, 10, 5, {{R, 1}, {P, -7}, {R, 1}, {R, -6.75}, {P, -10}}},
        {4, 4, 1, {{R, 1}}},
    };
    for (const Row& row : rows) {
        Drilling d({{20, 20}});
        d.spec.startDepth = row.start;
        d.spec.cutDepth = row.cut;
        d.spec.peckDepth = row.peck;
        const auto moves = d.run().moves.toVector();
        // The two extra moves are the arrival above the hole and the final lift, which is why the
        // rows are compared from index 1. Checking the size first keeps the loop within the list.
        ASSERT_GE(moves.size(), row.zs.size() + 2) << row.peck;
        EXPECT_EQ(moves.front().to, Vec3(20, 20, 5));
        for (std::size_t i = 0; i < row.zs.size(); ++i) {
            EXPECT_EQ(moves[i + 1].kind, row.zs[i].first) << row.peck << " move " << i;
            EXPECT_DOUBLE_EQ(moves[i + 1].to.z, row.zs[i].second) << row.peck << " move " << i;
        }
        EXPECT_EQ(moves.size(), row.zs.size() + 2);
        EXPECT_EQ(moves.back().to, Vec3(20, 20, 5));
        expectSafeDrilling(moves, 5);
    }
}

TEST(DrillStrategy, TinyPecksAreRaisedWithAWarning) {
    struct Row {
        double cut, peck;
        std::size_t plunges;
        bool warned;
    };
    // The plunge counts show both limits. 30 / 600 is a peck of 0.05, the smallest used. At that
    // size 600 would take 12000 pecks, so it is held to 1000 pecks of 0.6. A peck of 0.3 into 10
    // gives 33.3, rounded up to 34.
    const Row rows[] = {
        {30, 0.0001, 600, true},   // raised to the smallest peck
        {10, 0.05, 200, false},    // the smallest peck itself
        {600, 0.05, 1000, true},   // raised so the hole stays at the most pecks
        {10, 0.3, 34, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.cut) + " / " + std::to_string(row.peck));
        Drilling d({{20, 20}});
        d.project.job.thickness = row.cut; // no warning for cutting through
        d.spec.cutDepth = row.cut;
        d.spec.peckDepth = row.peck;
        const ToolpathResult r = d.run();
        std::size_t plunges = 0;
        double deepest = 0;
        for (const Move& m : r.moves) {
            if (m.kind == MoveKind::plunge) ++plunges;
            deepest = std::min(deepest, m.to.z);
        }
        EXPECT_EQ(plunges, row.plunges);
        // Raising the peck must leave the hole's depth exactly as asked.
        EXPECT_DOUBLE_EQ(deepest, -row.cut);
        EXPECT_EQ(r.warnings.size(), row.warned ? 1u : 0u) << (r.warnings.empty() ? "" : r.warnings.back());
        if (row.warned && !r.warnings.empty()) {
            EXPECT_NE(r.warnings[0].find("peck depth was raised"), std::string::npos);
        }
    }
}

// The walk the indexed search must reproduce exactly, ties included.
std::vector<Vec2> bruteOrder(std::vector<Vec2> left, Vec2 from) {
    std::vector<Vec2> out;
    while (!left.empty()) {
        std::size_t best = 0;
        // The strict comparison lets the earliest of several equal distances win.
        for (std::size_t i = 1; i < left.size(); ++i)
            if ((left[i] - from).lengthSquared() < (left[best] - from).lengthSquared()) best = i;
        from = left[best];
        out.push_back(from);
        // Erasing keeps the remaining holes in input order. Swapping in the last one would be
        // quicker but would change which hole wins a later tie.
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(best));
    }
    return out;
}

TEST(DrillStrategy, IndexedOrderMatchesTheNearestWalk) {
    std::vector<Vec2> lattice, scattered;
    for (int i = 0; i < 400; ++i) {
        // The division is on integers and gives the row, while the remainder gives one of 20
        // columns. All coordinates are multiples of 5, so equal distances are exactly equal in
        // floating point.
        lattice.emplace_back((i * 7) % 20 * 5.0, (i * 7) / 20 * 5.0); // many equal distances
        scattered.emplace_back(std::fmod(i * 37.77, 311.0), std::fmod(i * 91.3, 97.0) + (i % 3) * 200.0);
    }
    for (const auto& pts : {lattice, scattered})
        for (const Vec2 from : {Vec2(0, 0), Vec2(-1000, 50), Vec2(47.5, 52.5)})
            EXPECT_EQ(DrillStrategy::holeOrder(pts, from), bruteOrder(pts, from));
    // Two holes at the same place are both kept.
    EXPECT_EQ(DrillStrategy::holeOrder({{3, 3}, {3, 3}}, {0, 0}), (std::vector<Vec2>{{3, 3}, {3, 3}}));
}

TEST(DrillStrategy, HoleAtTheBoxCentreAndTiesToTheFirstPath) {
    // All three are 10 from the origin, so the first in the list is taken. From there (0, 10) is
    // 14.1 away and (-10, 0) is 20.
    EXPECT_EQ(DrillStrategy::holeOrder({{10, 0}, {-10, 0}, {0, 10}}, {0, 0}),
              (std::vector<Vec2>{{10, 0}, {0, 10}, {-10, 0}}));
    Drilling d({});
    const Uuid l = Uuid::random();
    d.project.paths.push_back(VectorPath(l, {{0, 0}, {40, 0}, {40, 10}, {10, 10}, {10, 40}, {0, 40}}, true));
    d.spec.pathIDs = {l};
    const auto moves = d.run().moves;
    EXPECT_EQ(moves.front().to, Vec3(20, 20, 5)); // outside the L itself
    EXPECT_EQ(DrillStrategy().features().rawValue, 131u);
    JobSetup inch;
    inch.units = Units::inches;
    // The answer is in millimetres even for a job in inches: 6.35 is a quarter inch.
    EXPECT_EQ(DrillStrategy().defaultCutDepth(inch), 6.35);
}

TEST(ToolpathGenerator, RefusalsAndTheirTexts) {
    Drilling d({{5, 5}});
    // Gives the refusal's text, or "no error" when the job runs, so a missing refusal shows up as
    // a plain text mismatch. Other exception types are not caught and fail the test.
    auto failure = [](const Drilling& job) -> std::string {
        try {
            job.run();
        } catch (const ToolpathError& e) {
            return e.what();
        }
        return "no error";
    };
    Drilling unknown = d;
    unknown.spec.kind = "com.quarn.texture";
    EXPECT_EQ(failure(unknown), "No toolpath strategy is installed for \u201c"
                                "com.quarn.texture\u201d. A plugin may be missing.");

    Drilling laser = d;
    laser.spec.tool.type = ToolType::laser;
    laser.spec.pathIDs.clear(); // the machine check comes first
    EXPECT_EQ(failure(laser),
              "A laser can't run a Drill toolpath. Pick a router bit, or use Laser Cut or Laser Engrave.");

    Drilling none = d;
    // An id that matches no path in the project is refused like an empty selection.
    none.spec.pathIDs = {Uuid::random()};
    EXPECT_EQ(failure(none), "No vectors are selected for this toolpath.");

    Drilling open = d;
    const Uuid line = Uuid::random();
    open.project.paths.push_back(VectorPath(line, {{0, 0}, {5, 5}}, false));
    // Flagged as closed but with only two points, so it encloses nothing and does not count as a
    // closed vector.
    open.project.paths.push_back(VectorPath(Uuid::random(), {{0, 0}, {5, 5}}, true));
    open.spec.pathIDs = {line, open.project.paths.back().id};
    EXPECT_EQ(failure(open), "This toolpath needs closed vectors.");

    // 0.49 lies just under the limit of 0.5; zero and negative heights get the same text.
    for (const double z : {0.0, -2.0, 0.49}) {
        Drilling low = d;
        low.project.job.safeZ = z;
        EXPECT_EQ(failure(low), "Safe Z must be at least 0.5 mm above the material. Change it in Job Setup.") << z;
    }
}

TEST(ToolpathGenerator, WarningsInOrder) {
    EXPECT_EQ(TG::tooDeepWarning(20, Drilling({}).project.job),
              "Cut depth 20.00 mm is 2.00 mm deeper than the material (18.00 mm). The bit will cut into the "
              "spoilboard or machine bed.");
    // An excess of a millionth of a millimetre is treated as rounding and gives no warning.
    EXPECT_FALSE(TG::depthWarning(18.000001, Drilling({}).project.job));

    Drilling deep({{5, 5}});
    deep.spec.cutDepth = 20;
    const auto r = deep.run();
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], TG::tooDeepWarning(20, deep.project.job));
}

// A strategy that writes nothing, or waits to be cancelled.
class Probe : public DrillStrategy {
public:
    ToolpathKind kind() const override { return ToolpathKind("probe"); }
    // The spec's name selects the behaviour. For "cancel" it cancels the context bound to the
    // running generation, then asks for a move, so work is still attempted after the cancellation.
    void generate(const ToolpathInput& input, MoveBuilder& b, std::vector<std::string>& w) const override {
        if (input.spec.name == "cancel") {
            GenerationContext::current()->cancel();
            b.plunge({1, 1}, -1);
        }
        if (input.spec.name == "warn") w.push_back("own");
    }
};

TEST(ToolpathGenerator, EmptyResultsAndCancellation) {
    ToolpathRegistry registry;
    registry.registerStrategy(std::make_shared<Probe>());
    Drilling d({{5, 5}});
    d.spec.kind = "probe";
    d.spec.name = "warn";
    // 1 mm deeper than the stock of 18, which brings in a depth warning ahead of the strategy's
    // own. The message about an empty result comes last.
    d.spec.cutDepth = 19;
    const auto r = TG::generate(d.spec, d.project, registry);
    EXPECT_TRUE(r.moves.empty());
    ASSERT_EQ(r.warnings.size(), 3u);
    EXPECT_EQ(r.warnings[1], "own");
    EXPECT_EQ(r.warnings[2], "No toolpath could be generated \u2014 the tool may be too large for the selected "
                             "shapes.");

    d.spec.name = "cancel";
    auto context = std::make_shared<GenerationContext>();
    EXPECT_THROW(TG::generate(d.spec, d.project, registry, context), CancellationError);
    // Generation left by an exception, and the cancelled context must be unbound even then, or
    // later work on this thread would start out cancelled.
    EXPECT_FALSE(GenerationContext::current()->isCancelled()); // the binding ended
}

// Shapes for the area oracle below: circles measured exactly, polygons edge by edge.
struct OracleShape {
    std::optional<Vec2> centre; // a circle when set
    double radius = 0;
    std::vector<Vec2> polygon;
};

// The area of the points inside an odd number of shapes and at least `inset`
// from every outline, counted on a grid of `h`; shares nothing with the offset.
double insetAreaOnGrid(const std::vector<OracleShape>& shapes, double inset, Rect2 box, double h) {
    double area = 0;
    for (double y = box.minY + h / 2; y < box.maxY; y += h)
        for (double x = box.minX + h / 2; x < box.maxX; x += h) {
            bool inside = false;
            double nearest = INFINITY;
            for (const OracleShape& s : shapes) {
                if (s.centre) {
                    const double r = std::hypot(x - s.centre->x, y - s.centre->y);
                    // Each shape that contains the point flips the flag, so a hole or an overlap
                    // of two shapes counts as outside.
                    inside ^= r < s.radius;
                    nearest = std::min(nearest, std::abs(r - s.radius));
                    continue;
                }
                const auto& q = s.polygon;
                // j trails one behind i and starts at the last point, which brings in the closing
                // edge.
                for (std::size_t i = 0, j = q.size() - 1; i < q.size(); j = i++) {
                    // An edge counts only if its ends lie on different sides of y. Horizontal
                    // edges are thereby skipped before the division by their zero height, and a
                    // shared corner is not counted twice.
                    if ((q[i].y > y) != (q[j].y > y) && x < q[j].x + (q[i].x - q[j].x) * (y - q[j].y) / (q[i].y - q[j].y))
                        inside = !inside;
                    const double ex = q[i].x - q[j].x, ey = q[i].y - q[j].y;
                    // The foot of the perpendicular is clamped to the edge, so past either end the
                    // distance is taken to the corner. Neighbouring points must differ, since the
                    // squared edge length is the divisor.
                    const double t = std::clamp(((x - q[j].x) * ex + (y - q[j].y) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
                    nearest = std::min(nearest, std::hypot(x - q[j].x - t * ex, y - q[j].y - t * ey));
                }
            }
            if (inside && nearest >= inset) area += h * h;
        }
    return area;
}

// Overlapping outlines (letters set close, rings that touch) must not give a
// confident wrong offset: the inset region's area matches the even-odd region's.
TEST(ToolpathInput, OverlappingOutlinesOffsetToTheRightArea) {
    const auto circle = [](Vec2 c, double r, bool ccw) {
        std::vector<Vec2> pts;
        for (int i = 0; i < 4000; ++i) {
            const double a = 2 * M_PI * i / 4000 * (ccw ? 1 : -1);
            pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
        }
        return pts;
    };
    struct Case {
        const char* name;
        std::vector<OracleShape> shapes;
        std::vector<PathCurve> curves;
        Rect2 box;
    };
    const std::vector<Vec2> l{{0, 0}, {16, 0}, {16, 3}, {3, 3}, {3, 20}, {0, 20}};
    const std::vector<Vec2> t{{14.5, 0}, {17.5, 0}, {17.5, 17}, {24, 17}, {24, 20}, {8, 20}, {8, 17}, {14.5, 17}};
    std::vector<Case> cases;
    {
        // The outer circles overlap by a sliver: two radii make 74.666 and the centres are 74.286
        // apart.
        Case rings{"two rings", {}, {}, Rect2{-38, -38, 74.286 + 38, 38}};
        for (double x : {0.0, 74.286}) {
            rings.shapes.push_back({Vec2(x, 0), 37.333, {}});
            rings.shapes.push_back({Vec2(x, 0), 20.907, {}});
            rings.curves.push_back(PathCurve::circle({x, 0}, 37.333));
            // The inner circle is reversed so that it runs against its outer ring, as a hole does.
            rings.curves.push_back(PathCurve::circle({x, 0}, 20.907).reversed());
        }
        cases.push_back(rings);
    }
    // The foot of the first letter and the stem of the second share a patch 1.5 wide and 3 high,
    // which the even-odd rule leaves out. The bar of the second letter also runs into the ring on
    // its right.
    cases.push_back({"letters",
                     {{std::nullopt, 0, l}, {std::nullopt, 0, t}, {Vec2(30, 10), 10, {}}, {Vec2(30, 10), 6, {}}},
                     {PathCurve::polyline(l, true), PathCurve::polyline(t, true), PathCurve::circle({30, 10}, 10),
                      PathCurve::circle({30, 10}, 6).reversed()},
                     Rect2{-1, -1, 41, 21}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<Vec2>> closed;
        for (const OracleShape& s : c.shapes)
            closed.push_back(s.centre ? circle(*s.centre, s.radius, true) : s.polygon);
        const ToolpathInput in(ToolpathSpec{}, Project{}, closed, {}, 0.05, c.curves);
        double area = 0;
        // Signed areas are summed, so loops around holes run clockwise and subtract themselves.
        for (const auto& loop : in.offsetLoops(-0.5)) area += points::signedArea(loop);
        const double expected = insetAreaOnGrid(c.shapes, 0.5, c.box, 0.1);
        // The 1 percent margin allows for the grid of 0.1, which can only approximate the edges.
        EXPECT_NEAR(area, expected, 0.01 * expected);
    }
}

TEST(ToolpathInput, OffsetsAndDefaultCurves) {
    Project p;
    const ToolpathInput in(ToolpathSpec{}, p, {square(0, 0, 10)}, {}, 0.05);
    // No curves were passed, so one is made from the closed outline.
    ASSERT_EQ(in.closedCurves.size(), 1u);
    // The square is only 5 from its edges to its middle, so an inset of 6 leaves nothing.
    EXPECT_TRUE(in.offsetLoops(-6).empty());
    const auto grown = in.offsetLoops(1);
    ASSERT_EQ(grown.size(), 1u);
    const Rect2 box = points::bounds(grown[0]);
    EXPECT_NEAR(box.minX, -1, 1e-6);
    EXPECT_NEAR(box.maxY, 11, 1e-6);
    EXPECT_GT(points::signedArea(grown[0]), 0);
    // The closed outline is empty here, so the result can only come from the curve that was passed
    // in.
    const ToolpathInput circle(ToolpathSpec{}, p, {{}}, {}, 0.05, std::vector<PathCurve>{PathCurve::circle({0, 0}, 5)});
    const auto outlines = circle.offsetOutlines(1);
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_LE(outlines[0].segments.size(), 4u); // still arcs, not a polyline
}

} // namespace
