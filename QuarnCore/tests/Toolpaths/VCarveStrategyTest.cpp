/*
 * Runs V-carve generation and checks the resulting moves against the geometry of the outline and
 * the bit. Some tests go through the whole strategy with runStrategy and measure the feeds with
 * outlineDistance and vBitGouges; others call the static steps (passLimits, axisPaths, carveRuns,
 * linkSafe, clearFloor) directly, with a DistanceField and a MoveBuilder they set up themselves.
 * Depths are given as positive numbers while cut points have negative Z, hence the many sums such
 * as z + depth compared with zero. The last tests cancel a GenerationContext and expect
 * CancellationError instead of a result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/VCarveStrategy.h"
#include "CarveCheck.h"
#include "VCarveFixture.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// Compared as a whole string, so a change of wording in the strategy has to be made here too.
const std::string wideWarning = "Some areas are wider than the V-bit can reach; they were cut to the bit's full depth "
                                "with a flat bottom. Set a flat depth or use a wider bit.";

// Takes the full tip angle in degrees; dividing by 360 rather than 180 halves it on the way to
// radians. The result is the cone's radius per unit of depth: 90 gives 1, so depth equals distance
// to the wall, and 60 gives about 0.577.
double tanOf(double angle) { return std::tan(angle * std::numbers::pi / 360); }

// Starts from 0, so a list without cuts below the surface yields 0. Plunges count as well as
// feeds, since anything but a rapid is looked at.
double deepestFeed(const std::vector<Move>& moves) {
    double z = 0;
    for (const Move& m : moves)
        if (m.kind != MoveKind::rapid) z = std::min(z, m.to.z);
    return z;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

} // namespace

// The strip is 2 * halfWidth high, so its centre line lies halfWidth from the long walls. With a
// 90 degree bit of diameter 12 the depth equals that distance up to the bit's limit of 6:
// halfWidth 4 is carved 4 deep, and 7 stops at 6 with the warning. A chosen flat depth of 2 stops
// at 2 without the warning, as the flat bottom was asked for.
TEST(VCarve, CarvesToTheConeDepthAndFlattensWiderAreas) {
    struct Case {
        const char* name;
        double halfWidth;
        double cutDepth;
        double deepest;
        bool wideWarned;
        double floor;  // depth of the flat floor, 0 for none
    };
    const Case cases[] = {
        {"narrow letter", 4, 0, 4, false, 0},
        {"wider than the bit", 7, 0, 6, true, 6},
        {"flat depth 2", 7, 2, 2, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outline outline{box(0, 0, 40, 2 * c.halfWidth)};
        const auto spec = specOf("vcarve", vBit(90, 12), c.cutDepth);
        const Carved r = runStrategy(VCarveStrategy(), spec, outline);
        EXPECT_NEAR(deepestFeed(r.moves), -c.deepest, 1e-6);
        EXPECT_EQ(contains(r.warnings, wideWarning), c.wideWarned);
        // The centre line is carved at its full depth, or the floor is.
        bool centre = false;
        // Without a floor the full depth must appear on the centre line itself, within 5 of the
        // strip's middle at x = 20, away from the ends where the corners make the carve shallower.
        // With a floor, any move at the floor depth will do.
        for (const Move& m : r.moves)
            if ((c.floor > 0 || (std::abs(m.to.y - c.halfWidth) < 1e-3 && std::abs(m.to.x - 20) < 5)) &&
                std::abs(m.to.z + c.deepest) < 1e-3)
                centre = true;
        EXPECT_TRUE(centre);
        // Floor rings: all at the floor depth from the floor's own distance outwards.
        int floorFeeds = 0;
        // At slope 1 the floor begins at a wall distance equal to its depth. The extra 0.3 leaves
        // out moves along that edge, so the count proves that the inside was cleared too: for
        // floor 6 in the strip of halfWidth 7, moves between 6.3 and 7 from the wall.
        for (const Move& m : r.moves)
            if (m.kind == MoveKind::feed && c.floor > 0 && std::abs(m.to.z + c.floor) < 1e-9 &&
                outlineDistance(m.to.xy(), outline) > c.floor + 0.3) {
                ++floorFeeds;
            }
        if (c.floor > 0) {
            EXPECT_GT(floorFeeds, 0);
        }
        // At depth d this cone is d wide on either side, so a floor point nearer to the wall than
        // d would cut past the outline. The 0.02 allows for contour tolerance.
        forEachFeedSample(r.moves, 0.05, [&](Vec3 q) {
            if (c.floor > 0 && std::abs(q.z + c.floor) < 1e-9) {
                ASSERT_GE(outlineDistance(q.xy(), outline), c.floor - 0.02) << q.x << "," << q.y;
            }
        });
        // The third argument is the cone's slope, 1.0 for 90 degrees; the 60 degree test below
        // passes tanOf(60).
        const auto g = vBitGouges(r.moves, outline, 1.0, c.deepest);
        EXPECT_EQ(g.failures, 0) << g.first.x << "," << g.first.y << "," << g.first.z << " worst " << g.worst;
    }
}

TEST(VCarve, PassPlanToolsAndInputs) {
    // Pass limits: a pass count splits the reach, the last goes to the flat depth.
    auto spec = specOf("vcarve", vBit(90, 12));
    spec.parameters.set("passCount", 3);
    // The reach of 4.5 in three passes gives steps of 1.5. The last limit is 6, the bit's own flat
    // depth, instead of 4.5.
    const auto limits = VCarveStrategy::passLimits(spec, 4.5);
    ASSERT_EQ(limits.size(), 3u);
    EXPECT_NEAR(limits[0], 1.5, 1e-12);
    EXPECT_NEAR(limits[1], 3.0, 1e-12);
    EXPECT_NEAR(limits[2], 6.0, 1e-12);
    // With nothing to reach, the pass count of 3 no longer matters and a single pass remains.
    ASSERT_EQ(VCarveStrategy::passLimits(spec, 0).size(), 1u);
    EXPECT_NEAR(VCarveStrategy::passLimits(spec, 0)[0], 6.0, 1e-12);
    // A pass count of 0 hands the choice to the stepdown: 4.5 / 2 = 2.25, rounded up to 3 passes.
    // passReach ends at the reach itself, 4.5, where passLimits ends at the flat depth. Both
    // settings stay in spec for the runs further down.
    spec.parameters.set("passCount", 0);
    spec.tool.stepdown = 2;
    const auto automatic = VCarveStrategy::passReach(spec, 4.5);
    ASSERT_EQ(automatic.size(), 3u);
    EXPECT_NEAR(automatic[2], 4.5, 1e-12);

    // Angles past the ends act as the ends.
    struct Angle { double given, as; };
    // The angle is held to 1 to 179 degrees because the depth is radius / tangent: at 0 the
    // tangent is zero, and at 180 it has no finite value. The ends give about 687.5 and 0.052 for
    // a radius of 6.
    for (const Angle a : {Angle{0, 1}, Angle{-5, 1}, Angle{180, 179}, Angle{200, 179}}) {
        SCOPED_TRACE(a.given);
        const JobSetup job = millimetreJob();
        EXPECT_NEAR(VCarveStrategy::fullDepth(vBit(a.given, 12), job), 6 / tanOf(a.as), 1e-9);
        EXPECT_NEAR(VCarveStrategy::flatDepth(specOf("vcarve", vBit(a.given, 12))), 6 / tanOf(a.as), 1e-9);
    }
    // An end mill has no cone to limit it, so the material thickness is its full depth.
    EXPECT_EQ(VCarveStrategy::fullDepth(endMill(6), millimetreJob(18)), 18);
    // A requested depth of 20 is cut back to the 6 the cone can reach, while 2.5 is within reach
    // and stays as given.
    EXPECT_NEAR(VCarveStrategy::flatDepth(specOf("vcarve", vBit(90, 12), 20)), 6, 1e-12);
    EXPECT_EQ(VCarveStrategy::flatDepth(specOf("vcarve", vBit(90, 12), 2.5)), 2.5);

    // The wrong bit, no closed shapes, open ones alongside.
    auto wrong = specOf("vcarve", endMill(6));
    wrong.tool.name = "Flat 6";
    // Caught by hand because the text matters as well as the type: it must name the tool and its
    // kind. ADD_FAILURE covers the path where nothing is thrown.
    try {
        runStrategy(VCarveStrategy(), wrong, {box(0, 0, 10, 10)});
        ADD_FAILURE() << "no error";
    } catch (const ToolpathError& e) {
        EXPECT_STREQ(e.what(), "V-carving needs a V-bit. \u201cFlat 6\u201d is not one (End Mill), and the depth would "
                               "be wrong everywhere. Pick a V-bit, or use a Pocket toolpath for this bit.");
    }
    // An open vector alone leaves nothing to carve, which is an error. Next to a closed shape it
    // costs just a warning, and since the open one starts at x = 20, feeds that stay at x <= 10
    // show it was not cut.
    EXPECT_THROW(runStrategy(VCarveStrategy(), spec, {}, {{{0, 0}, {5, 5}}}), ToolpathError);
    const Carved open = runStrategy(VCarveStrategy(), spec, {box(0, 0, 10, 10)}, {{{20, 0}, {30, 5}}});
    EXPECT_EQ(open.warnings, std::vector<std::string>{"Open vectors were ignored."});
    forEachFeedSample(open.moves, 0.5, [](Vec3 q) { ASSERT_LE(q.x, 10 + 1e-9); });

    // A carve deeper than the material warns once.
    const Carved deep = runStrategy(VCarveStrategy(), spec, {box(0, 0, 20, 20)}, {}, {}, millimetreJob(3));
    // The square's centre is 10 from the walls, so the carve goes to the bit's limit of 6 in
    // material 3 thick, 3 too deep. The stepdown of 2 splits it into several passes, yet the
    // warning must not repeat with them.
    EXPECT_EQ(std::count_if(deep.warnings.begin(), deep.warnings.end(),
                            [](const std::string& w) { return w.starts_with("Cut depth 6.00 mm is 3.00 mm deeper"); }),
              1);
}

// Calls carveRuns on hand-made runs, so that the order, the cutting direction and the choice
// between a link and a retract can be read from the moves. The strip is 20 high and the runs lie
// on or near y = 10, about 10 from the long walls. In the cone case the second run is 10.5 deep,
// which at slope 1 needs 10.5 of room.
TEST(VCarve, RunsAreCutNearestFirstAndLinkedWhenSafe) {
    const auto field = std::make_shared<const DistanceField>(DistanceField::Loops{box(0, 0, 60, 20)}, 1.0, 0.05);
    struct Case {
        const char* name;
        std::vector<VCarveStrategy::Run> runs;
        Vec3 start;
        bool linked;  // the second run is reached by a straight feed
        Vec3 firstTarget;
    };
    const Case cases[] = {
        {"link of exactly 4", {{{5, 10, -1}, {10, 10, -1}}, {{14, 10, -1}, {20, 10, -1}}}, {5, 10, 10}, true, {5, 10, -1}},
        {"link of 4.01", {{{5, 10, -1}, {10, 10, -1}}, {{14.01, 10, -1}, {20, 10, -1}}}, {5, 10, 10}, false, {5, 10, -1}},
        {"cone wider than the shape", {{{5, 10, -1}, {10, 10, -1}}, {{12, 10, -10.5}, {20, 10, -10.5}}}, {5, 10, 10}, false,
         {5, 10, -1}},
        {"last point nearer: cut backwards", {{{30, 10, -1}, {2, 10, -1}}}, {0, 10, 10}, false, {2, 10, -1}},
        {"equal ends: the earlier run, from its first point", {{{4, 10, -1}, {4, 12, -1}}, {{-4 + 8, 10, -1}, {6, 10, -1}}},
         {0, 10, 10}, false, {4, 10, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveBuilder builder(10, 2);
        // Set before carving because the nearest run end is measured from the builder's position.
        builder.pos = c.start;
        VCarveStrategy::carveRuns(builder, c.runs, *field, 1.0);
        ASSERT_FALSE(builder.moves.empty());
        // The first run is entered by the builder's plunge: rapid above, then down.
        std::size_t firstCut = 0;
        while (firstCut < builder.moves.size() && builder.moves[firstCut].kind == MoveKind::rapid) ++firstCut;
        ASSERT_LT(firstCut, builder.moves.size());
        EXPECT_EQ(builder.moves[firstCut].kind, MoveKind::plunge);
        EXPECT_EQ(builder.moves[firstCut].to, c.firstTarget);
        // The start of the case name selects the checks, so renamed or added rows must keep the
        // "link" or "cone" prefix to get them.
        if (c.runs.size() > 1 && std::string(c.name).starts_with("link") ) {
            // The runs here have two points: firstCut is the plunge to the first, firstCut + 1 the
            // feed to the second, and firstCut + 2 the move that leaves the run. A link shows
            // there as a feed straight to the next run, a retract as a rapid.
            const Move& link = builder.moves[firstCut + 2];
            EXPECT_EQ(link.kind == MoveKind::feed, c.linked);
            if (c.linked) {
                EXPECT_EQ(link.to, c.runs[1].front());
            }
        }
        if (std::string(c.name).starts_with("cone")) {
            EXPECT_EQ(builder.moves[firstCut + 2].kind, MoveKind::rapid);
        }
    }
    // The last argument is the longest link allowed, and exactly 4 still passes.
    EXPECT_TRUE(VCarveStrategy::linkSafe({5, 10, -1}, {9, 10, -1}, *field, 1.0, 4.0));
    // Same length as above, but starting at the surface instead of in the cut.
    EXPECT_FALSE(VCarveStrategy::linkSafe({5, 10, 0}, {9, 10, -1}, *field, 1.0, 4.0));
    EXPECT_FALSE(VCarveStrategy::linkSafe({5, 10, -1}, {9.01, 10, -1}, *field, 1.0, 4.0));
    // About 9 long with 10 allowed, so length is not what refuses it: the end is 1 from the wall
    // at y = 0 but 1.5 deep, and at slope 1 the cone would reach past the wall.
    EXPECT_FALSE(VCarveStrategy::linkSafe({5, 10, -1}, {5, 1, -1.5}, *field, 1.0, 10.0));
}

TEST(VCarve, AxisPathsCutTheWindow) {
    // One centre line rising from distance 0 to 4 and back down.
    const std::vector<std::vector<Vec2>> axis{{{0, 0}, {4, 0}, {8, 0}}};
    // Parallel to axis: one wall distance for each point, with the same nesting.
    const std::vector<std::vector<double>> dist{{0, 4, 0}};
    const auto runs = VCarveStrategy::axisPaths(axis, dist, 1.0, 1, 3, 3);
    // Two runs, each a stretch between the window's crossings: 1 -> 3 and 3 -> 1.
    ASSERT_EQ(runs.size(), 2u);
    // Distance changes by 1 per unit of x, so the window from 1 to 3 is entered at x = 1 and left
    // at x = 3, then crossed again at 5 and 7. The crossings are interpolated, as the axis has
    // points just at 0, 4 and 8. The stretch between 3 and 5 is beyond the window and splits the
    // runs.
    EXPECT_EQ(runs[0], (VCarveStrategy::Run{{1, 0, -1}, {3, 0, -3}}));
    EXPECT_EQ(runs[1], (VCarveStrategy::Run{{5, 0, -3}, {7, 0, -1}}));
    // A window holding the summit keeps it, capped at the limit.
    const auto top = VCarveStrategy::axisPaths(axis, dist, 1.0, 3, 5, 3.5);
    ASSERT_EQ(top.size(), 1u);
    // The summit would be 4 deep, but the limit of 3.5 caps it. The crossings at distance 3 are
    // below the limit and keep their depth.
    EXPECT_EQ(top[0], (VCarveStrategy::Run{{3, 0, -3}, {4, 0, -3.5}, {5, 0, -3}}));
    // A window starting at the summit's own distance touches the line in a single point, which
    // makes no run.
    EXPECT_TRUE(VCarveStrategy::axisPaths(axis, dist, 1.0, 4, 6, 6).empty());
}

namespace {

// The rings of a floor clearing as cut: each starts where a link or plunge
// lands and ends back at that point.
struct CutRing {
    // Leaves out the move that lands on the ring, but ends with the feed back to that landing
    // point, so the targets form the complete polygon.
    std::vector<Move> feeds;
    // True when the bit came down from above, false when it was linked along the floor.
    bool plunged = false;
};

// Splits a flat move list into rings by following whether one is open. A rapid is remembered until
// the next landing; a plunge, or the first feed after a ring has closed, is that landing.
std::vector<CutRing> ringsOf(const std::vector<Move>& moves) {
    std::vector<CutRing> out;
    bool open = false, plunged = false;
    Vec3 start;
    for (const Move& m : moves) {
        if (m.kind == MoveKind::rapid) {
            plunged = true;
            continue;
        }
        if (m.kind == MoveKind::plunge || !open) {
            // A plunge or a link feed lands on the ring's first point.
            out.push_back({{}, plunged || m.kind == MoveKind::plunge});
            start = m.to;
            open = true;
            plunged = false;
            continue;
        }
        out.back().feeds.push_back(m);
        // Exact comparison: a ring has to return to the very point it started from. Otherwise the
        // following link would be taken for part of the same ring.
        if (m.to == start) open = false;
    }
    return out;
}

// Shoelace sum over the move targets, positive for a counterclockwise ring. The modulo joins the
// last point to the first. The corners (2,0), (2,2), (0,2), (0,0) sum to 8 and give 4.
double signedArea(const std::vector<Move>& feeds) {
    double a = 0;
    for (std::size_t i = 0; i < feeds.size(); ++i) {
        const Vec3 p = feeds[i].to, q = feeds[(i + 1) % feeds.size()].to;
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2;
}

} // namespace

TEST(VCarveFloor, LevelsDirectionFeedScaleAndRegions) {
    const auto field = std::make_shared<const DistanceField>(DistanceField::Loops{box(0, 0, 30, 20)}, 1.0, 0.05);
    {
        DistanceField::ContourCache cache(field);
        MoveBuilder builder(10, 2);
        // The box has room up to distance 10, so it is the range that leaves nothing to cut: an
        // end equal to the first level, or below it, yields no level.
        VCarveStrategy::clearFloor(builder, cache, 5, 5, 1, 5, false);
        VCarveStrategy::clearFloor(builder, cache, 5, 5, 1, 4, false);
        EXPECT_TRUE(builder.moves.empty());
    }
    for (const bool conventional : {false, true}) {
        SCOPED_TRACE(conventional);
        DistanceField::ContourCache cache(field);
        MoveBuilder builder(10, 2);
        builder.feedScale = 0.6f;
        // Levels start at distance 2 and go up by 1 while below 9.5: 2, 3, and so on to 9, eight
        // in all, one ring each in this box.
        VCarveStrategy::clearFloor(builder, cache, 2, 2, 1, 9.5, conventional);
        // Clearing may drop the scale while it works, but must hand the builder back with the
        // caller's value.
        ASSERT_EQ(builder.feedScale, std::optional<float>(0.6f));
        const auto rings = ringsOf(builder.moves);
        ASSERT_EQ(rings.size(), 8u) << "levels 2 … 9";
        for (std::size_t k = 0; k < rings.size(); ++k) {
            const double expected = 2.0 + static_cast<double>(k);
            for (const Move& m : rings[k].feeds) {
                ASSERT_NEAR(outlineDistance(m.to.xy(), {box(0, 0, 30, 20)}), expected, 0.02) << k;
                ASSERT_EQ(m.to.z, -2);
                // The first ring keeps the caller's feed scale and the later ones carry none.
                ASSERT_EQ(m.feedScale, k == 0 ? std::optional<float>(0.6f) : std::nullopt) << k;
            }
            // Counterclockwise normally, clockwise when conventional is set.
            EXPECT_EQ(signedArea(rings[k].feeds) > 0, !conventional) << k;
            // Rings follow one another on the floor without leaving it.
            if (k > 0) {
                EXPECT_FALSE(rings[k].plunged) << k;
            }
        }
    }

    // Two regions, a frame and an island in its hole: the nearer first; from
    // inside both boxes a tie, won by the lower key (the smaller region).
    const auto two = std::make_shared<const DistanceField>(
        DistanceField::Loops{box(0, 0, 40, 40), box(10, 10, 30, 30), box(17, 17, 23, 23)}, 1.0, 0.05);
    struct Case { Vec2 from; bool smallFirst; };
    for (const Case c : {Case{{20, 20}, true}, Case{{2, 20}, false}, Case{{20, 38}, false}}) {
        SCOPED_TRACE(c.from.x);
        DistanceField::ContourCache cache(two);
        MoveBuilder builder(10, 2);
        builder.pos = Vec3(c.from, 10);
        // The end of 100 is far beyond any wall distance here, at most 5 in the frame and 3 in the
        // island, so the clearing has to stop by itself once a level has no contour.
        VCarveStrategy::clearFloor(builder, cache, 1, 1, 1, 100, false);
        const auto rings = ringsOf(builder.moves);
        ASSERT_GE(rings.size(), 6u) << "three levels or more in each";
        // One region is cleared completely before the other.
        int switches = 0;
        for (std::size_t k = 0; k < rings.size(); ++k) {
            // The island spans 17 to 23 on both axes, within 3 of the centre, while the frame
            // begins 10 away from it. One point therefore tells which region a ring belongs to.
            const bool inSmall = std::abs(rings[k].feeds.front().to.x - 20) < 4 && std::abs(rings[k].feeds.front().to.y - 20) < 4;
            if (k == 0) {
                EXPECT_EQ(inSmall, c.smallFirst);
            }
            const Vec3 prev = rings[k > 0 ? k - 1 : 0].feeds.front().to;
            if (k > 0 && inSmall != (std::abs(prev.x - 20) < 4 && std::abs(prev.y - 20) < 4)) ++switches;
        }
        // A single switch means that each region was cut in one stretch; interleaved rings would
        // give more.
        EXPECT_EQ(switches, 1);
    }
}

// The single level is a ring 1 inside the walls of a 200 square. From the centre it is 99 away.
// The last start lies outside at y = 203, just 4 from the ring's side at y = 199, but with the
// wall at 200 between them.
TEST(VCarveFloor, FarOrUnsafeLinksPlunge) {
    const auto field = std::make_shared<const DistanceField>(DistanceField::Loops{box(0, 0, 200, 200)}, 1.0, 0.05);
    struct Case { const char* name; Vec2 at; bool plunge; };
    const Case cases[] = {
        {"27 mm over the floor", {20, 20}, false},
        {"99 mm away", {100, 100}, true},
        {"across the wall", {100, 203}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DistanceField::ContourCache cache(field);
        MoveBuilder builder(10, 2);
        // Puts the bit at floor depth first, so that linking along the floor is possible at all.
        // The moves this adds are skipped through before.
        builder.plunge(c.at, -1);
        const std::size_t before = builder.moves.size();
        VCarveStrategy::clearFloor(builder, cache, 1, 1, 1, 1.5, false);
        ASSERT_GT(builder.moves.size(), before);
        EXPECT_EQ(builder.moves[before].kind != MoveKind::feed, c.plunge);
    }
}

TEST(VCarve, CompanionLeavesOnlyABandAlongTheWalls) {
    auto spec = specOf("vcarve", vBit(60, 12), 3);
    const auto clearance = AreaClearanceStrategy::make(spec, endMill(6), std::nullopt);
    const Outline outline{box(0, 0, 40, 30)};
    const Carved r = runStrategy(VCarveStrategy(), spec, outline, {}, {clearance});
    // At depth 3 the 60 degree cone is 1.73 wide to a side; the end mill's radius of 3 and two
    // small allowances bring the band to 4.98. The V-bit has to clear the floor up to there, as
    // the end mill's centre cannot come closer to the wall.
    const double band = tanOf(60) * 3 + 3 + 0.1 + 0.15;
    EXPECT_NEAR(band, 4.98, 0.01);
    double widest = 0;
    for (const Move& m : r.moves)
        if (m.kind == MoveKind::feed && std::abs(m.to.z + 3) < 1e-9)
            widest = std::max(widest, outlineDistance(m.to.xy(), outline));
    EXPECT_LT(widest, band);
    EXPECT_GT(widest, band - 0.15 - 0.05) << "the band reaches to within a stepover of its edge";
    const auto g = vBitGouges(r.moves, outline, tanOf(60), 3);
    EXPECT_EQ(g.failures, 0) << g.first.x << "," << g.first.y << "," << g.first.z << " worst " << g.worst;
    // Without the companion the whole floor is cleared.
    const Carved full = runStrategy(VCarveStrategy(), spec, outline);
    double inner = 0;
    for (const Move& m : full.moves)
        if (m.kind == MoveKind::feed) inner = std::max(inner, outlineDistance(m.to.xy(), outline));
    // The middle of the 40 by 30 box is 15 from the walls, so more than 14 means that the V-bit
    // went on to the centre.
    EXPECT_GT(inner, 14);
}

// A cancel that arrives while the generation runs (here from its own progress
// reports, so at a known step) ends it with the cancellation, not a result.
TEST(VCarveCancelling, ACancelMidRunEndsWithTheCancellation) {
    const std::vector<std::vector<Vec2>> outline{{{0, 0}, {60, 0}, {60, 30}, {30, 12}, {0, 30}}};
    const ToolpathSpec spec = specOf("vcarve", vBit(60, 12.7));
    // These must equal the reported progress labels exactly, or the cancel is never sent.
    for (const char* at : {"finding the center lines", "carving"}) {
        SCOPED_TRACE(at);
        // A new context for each label, because a cancelled one stays cancelled.
        const auto context = contextWith(2);
        bool seen = false;
        context->onProgress([&, at](double, const std::string& label) {
            if (label == at) seen = true, context->cancel();
        });
        EXPECT_THROW(runStrategy(VCarveStrategy(), spec, outline, {}, {}, millimetreJob(), context), CancellationError);
        EXPECT_TRUE(seen);
    }
    // The same input without a cancel yields moves, so the exceptions above come from the cancel
    // and not from the shape.
    EXPECT_FALSE(runStrategy(VCarveStrategy(), spec, outline).moves.empty());
}

// The loops that link many runs or rings look at the cancel flag as they go,
// not only between stages: a cancel there is noticed without waiting for them.
TEST(VCarveCancelling, LinkingLoopsNoticeACancel) {
    const std::vector<std::vector<Vec2>> square{{{0, 0}, {200, 0}, {200, 200}, {0, 200}}};
    const DistanceField field(square, 2, 0.5);
    std::vector<VCarveStrategy::Run> runs;
    std::vector<std::vector<Vec2>> rings;
    // A 20 by 20 grid at a pitch of 9, with the remainder as column and the whole quotient as row:
    // i = 21 lands at (14, 14). The last item ends at 179, inside the square of 200.
    for (int i = 0; i < 400; ++i) {
        const double x = 5 + (i % 20) * 9, y = 5 + (i / 20) * 9;
        runs.push_back({Vec3(x, y, -1), Vec3(x + 3, y, -1)});
        rings.push_back({{x, y}, {x + 3, y}, {x + 3, y + 3}, {x, y + 3}});
    }
    const std::vector<std::pair<double, std::vector<std::vector<Vec2>>>> levels{{1.0, rings}, {2.0, rings}};
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases{
        {"runs",
         [&] {
             // Made inside the callable, which runs twice, so the second run does not start from
             // the moves of the first.
             MoveBuilder builder(5, 1);
             VCarveStrategy::carveRuns(builder, runs, field, 0.5);
         }},
        {"ring regions", [&] { ToolpathGenerator::groupRingsByRegion(levels); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shows first that the work finishes without a cancel. The callables take no context
        // argument, so the loops depend on GenerationContext::run to supply it.
        EXPECT_NO_THROW(GenerationContext::run(contextWith(1), c.run));
        // Cancelled before the start, which makes the outcome independent of timing: the loop
        // itself has to look at the flag and throw.
        const auto cancelled = contextWith(1);
        cancelled->cancel();
        EXPECT_THROW(GenerationContext::run(cancelled, c.run), CancellationError);
    }
}
