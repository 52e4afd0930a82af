/*
 * Tests pocket clearing in two stages. The first half calls the raster line and zigzag functions
 * alone, with plain rings and exact expected ends. The second half generates whole toolpaths
 * through ToolpathInput and MoveBuilder, samples the feed moves, and checks both that the bit
 * keeps its radius from every wall and that no floor is left uncut. The last tests add a companion
 * clearance toolpath to the project and check how the work is shared between the two.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Toolpaths/PocketStrategy.h"
#include "ToolpathsTestSupport.h"

using namespace quarn;
using Segment = PocketStrategy::Segment;

namespace {

using quarn::testing::rectRing;

// The smallest distance from p to any edge of any ring.
double distanceToRings(Vec2 p, const std::vector<std::vector<Vec2>>& rings) {
    // With no edges at all the distance stays infinite, so a check that a point is far enough from
    // the walls passes.
    double best = INFINITY;
    for (const auto& r : rings)
        for (std::size_t i = 0; i < r.size(); ++i) best = std::min(best, std::sqrt(distanceSquared(p, r[i], r[(i + 1) % r.size()])));
    return best;
}

} // namespace

TEST(PocketRaster, RectangleRowsSpreadEvenlyAlongX) {
    const auto segs = PocketStrategy::rasterSegments({rectRing(0, 0, 100, 50)}, 0, 6);
    ASSERT_EQ(segs.size(), 9u); // ceil(50 / 6)
    // Nine rows share the 50 mm evenly at about 5.56 mm, never more than the 6 mm asked. The first
    // lies half a gap in, at about 2.78, and the last equally far from the other side.
    const double gap = 50.0 / 9.0;
    for (std::size_t t = 0; t < segs.size(); ++t) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(segs[t][0].y, gap * (t + 0.5), 1e-9);
        EXPECT_NEAR(segs[t][1].y, segs[t][0].y, 1e-9);
        EXPECT_NEAR(segs[t][0].x, 0, 1e-9);
        EXPECT_NEAR(segs[t][1].x, 100, 1e-9);
    }
}

TEST(PocketRaster, AngleTurnsTheRows) {
    struct Case { double angle; bool alongY; };
    for (const Case c : {Case{0, false}, Case{90, true}, Case{180, false}}) {
        SCOPED_TRACE(c.angle);
        const auto segs = PocketStrategy::rasterSegments({rectRing(0, 0, 100, 50)}, c.angle, 6);
        ASSERT_FALSE(segs.empty());
        // Rows along Y are stacked over the 100 mm width, and 100 / 6 rounds up to 17.
        EXPECT_EQ(segs.size(), c.alongY ? 17u : 9u);
        for (const auto& s : segs) {
            const Vec2 d = s[1] - s[0];
            // The absolute value lets a line run either way, since only its axis is checked.
            EXPECT_NEAR(std::abs(c.alongY ? d.x : d.y), 0, 1e-9);
            EXPECT_NEAR(d.length(), c.alongY ? 50 : 100, 1e-9);
        }
    }
}

TEST(PocketRaster, IslandSplitsRowsAndStaysUncut) {
    // Both rings wind the same way, so the island has to be left out without help from its
    // direction.
    const std::vector<std::vector<Vec2>> wall{rectRing(0, 0, 100, 100), rectRing(40, 40, 60, 60)};
    // At 30 degrees the rows meet every side at a slant, so no wall is parallel to them.
    const auto segs = PocketStrategy::rasterSegments(wall, 30, 3);
    ASSERT_FALSE(segs.empty());
    const auto& island = wall[1];
    for (const auto& s : segs) {
        // Every point of every line lies inside the wall and outside the island.
        for (int k = 0; k <= 20; ++k) {
            const Vec2 p = s[0].lerp(s[1], k / 20.0);
            // The ends of a line lie on the wall itself, where rounding could put them on either
            // side, so points on an edge are skipped.
            if (distanceToRings(p, wall) < 1e-6) continue;
            EXPECT_TRUE(points::contains(wall[0], p));
            EXPECT_FALSE(points::contains(island, p)) << p.x << "," << p.y;
        }
    }
}

TEST(PocketRaster, DegenerateWallsGiveNoLines) {
    EXPECT_TRUE(PocketStrategy::rasterSegments({}, 0, 5).empty());
    // Three points in a row enclose no area and have no height to spread rows over.
    EXPECT_TRUE(PocketStrategy::rasterSegments({{{0, 0}, {10, 0}, {20, 0}}}, 0, 5).empty());
    // A vertex touching the row from below adds no crossing; the pairs stay aligned.
    const std::vector<Vec2> diamond{{0, 0}, {10, -5}, {20, 0}, {10, 5}};
    // The diamond is 10 mm high, so the single row runs at y 0 straight through the left and right
    // corners. Each corner belongs to two edges and must count as one crossing, or the pairs of
    // ends would shift.
    const auto segs = PocketStrategy::rasterSegments({diamond}, 0, 10);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_NEAR(segs[0][0].x, 0, 1e-9);
    EXPECT_NEAR(segs[0][1].x, 20, 1e-9);
}

TEST(PocketZigzag, StartsNearTheToolAndAlternates) {
    const auto segs = PocketStrategy::rasterSegments({rectRing(0, 0, 100, 50)}, 0, 10);
    ASSERT_EQ(segs.size(), 5u);
    // The tool starts outside each of the four corners in turn. The nearest line end decides both
    // which row comes first and which way it runs.
    struct Case { Vec2 from; bool lastRowFirst; bool firstLeftToRight; };
    for (const Case c : {Case{{-5, -5}, false, true}, Case{{105, -5}, false, false}, Case{{-5, 60}, true, true},
                         Case{{105, 60}, true, false}}) {
        SCOPED_TRACE(::testing::Message() << c.from.x << "," << c.from.y);
        const auto z = PocketStrategy::zigzag(segs, c.from);
        ASSERT_EQ(z.size(), 5u);
        EXPECT_NEAR(z[0][0].y, c.lastRowFirst ? segs[4][0].y : segs[0][0].y, 1e-9);
        for (std::size_t i = 0; i < z.size(); ++i) {
            // Even rows run like the first one and odd rows the other way.
            const bool leftToRight = (i % 2 == 0) == c.firstLeftToRight;
            EXPECT_EQ(z[i][1].x > z[i][0].x, leftToRight) << i;
            if (i > 0) {
                // Each row starts at the x where the one before ended, so the link between them
                // does not cross the pocket.
                EXPECT_NEAR(std::abs(z[i][0].x - z[i - 1][1].x), 0, 1e-9) << "rows link at the same end";
            }
        }
    }
}

TEST(PocketZigzag, RowWithIslandReversesSegmentOrder) {
    // The rows lie at y 5, 15 and 25. Only the middle one meets the island, which spans y 10 to
    // 20, so there are 1 + 2 + 1 lines.
    const auto segs = PocketStrategy::rasterSegments({rectRing(0, 0, 100, 30), rectRing(40, 10, 60, 20)}, 0, 10);
    ASSERT_EQ(segs.size(), 4u); // the middle row is split by the island
    const auto z = PocketStrategy::zigzag(segs, {0, 0});
    ASSERT_EQ(z.size(), 4u);
    // Second row runs right to left: the right piece first, each piece swapped.
    EXPECT_NEAR(z[1][0].x, 100, 1e-9);
    EXPECT_NEAR(z[1][1].x, 60, 1e-9);
    EXPECT_NEAR(z[2][0].x, 40, 1e-9);
    EXPECT_NEAR(z[2][1].x, 0, 1e-9);
    // No lines give an empty order, whatever the start point.
    EXPECT_TRUE(PocketStrategy::zigzag({}, {0, 0}).empty());
}

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"

namespace {

// The stepover is a fraction of the diameter: 0.4 of a 6 mm bit is 2.4 mm, the figure the coverage
// checks are given. The default depth equals the stepdown, so one pass is enough.
ToolpathSpec pocketSpec(double diameter, double stepdown = 3, double cutDepth = 3) {
    ToolpathSpec s;
    s.id = Uuid::random();
    s.kind = ToolpathKind::pocket;
    s.tool.diameter = diameter;
    s.tool.stepdown = stepdown;
    s.tool.stepover = 0.4;
    s.cutDepth = cutDepth;
    return s;
}

struct PocketRun {
    std::vector<Move> moves;
    std::vector<std::string> warnings;
};

// Generates one pocket as a project would. Toolpaths passed in others sit in the same project,
// which is how the generator gets to see a companion.
PocketRun pocket(const ToolpathSpec& spec, std::vector<std::vector<Vec2>> closed, std::vector<ToolpathSpec> others = {}) {
    JobSetup job = Project::defaultJob();
    job.units = Units::millimeters;
    others.push_back(spec);
    const ToolpathInput input(spec, Project(job, {}, others), std::move(closed), {}, ToolpathGenerator::fieldResolution());
    MoveBuilder builder(10, 2);
    PocketRun r;
    PocketStrategy().generate(input, builder, r.warnings);
    // The moves are copied only after finish(), so anything it appends is part of the result.
    builder.finish();
    r.moves = builder.moves;
    return r;
}

// A counter-clockwise circle of n vertices, as a drawing would hold it.
std::vector<Vec2> polygonCircle(Vec2 c, double radius, int n) {
    // The first point is not repeated at the end, because the ring closes itself. The corners lie
    // on the circle and the sides slightly inside it: with 720 sides at radius 25 the gap is about
    // 0.00024 mm, far below the 0.01 mm the checks allow.
    std::vector<Vec2> out;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        out.push_back({c.x + radius * std::cos(a), c.y + radius * std::sin(a)});
    }
    return out;
}

// Samples every feed move below the top.
std::vector<Vec3> feedSamples(const std::vector<Move>& moves) {
    std::vector<Vec3> out;
    Vec3 at{0, 0, 10};
    for (const Move& m : moves) {
        // Both ends must lie below the surface, which leaves out the way in and any feed through
        // the air. Starting at Z 10 means the first move can never count.
        if (m.kind == MoveKind::feed && m.to.z < 0 && at.z < 0) {
            // The number of pieces is rounded down, so the spacing can exceed 0.2 mm a little: a
            // 0.5 mm move gives two pieces of 0.25.
            const int n = std::max(1, static_cast<int>(at.distance(m.to) / 0.2));
            for (int k = 0; k <= n; ++k) {
                const double t = static_cast<double>(k) / n;
                out.push_back({at.x + (m.to.x - at.x) * t, at.y + (m.to.y - at.y) * t, m.to.z});
            }
        }
        // The position follows rapids and plunges too; otherwise the next feed would be sampled
        // from a point the tool had already left.
        at = m.to;
    }
    return out;
}

// Islands and the outer wall are never closer than the radius (less 0.01);
// every point of the floor within the wall is within the stepover of a cut.
void expectPocketClean(const std::vector<Move>& moves, const std::vector<std::vector<Vec2>>& outline, double radius,
                       double stepover, double sampleStep) {
    const auto samples = feedSamples(moves);
    // Stops here when nothing was cut, rather than reporting each point of the floor as missed.
    ASSERT_FALSE(samples.empty());
    for (const Vec3& p : samples) {
        const Vec2 q{p.x, p.y};
        ASSERT_GE(distanceToRings(q, outline), radius - 0.01) << q.x << "," << q.y;
        ASSERT_TRUE(points::contains(outline[0], q));
        // The first ring is the outer wall and the others are islands, so the order of the outline
        // matters.
        for (std::size_t i = 1; i < outline.size(); ++i) ASSERT_FALSE(points::contains(outline[i], q));
    }
    const Rect2 box = points::bounds(outline[0]);
    // Looks at the floor on a square grid; a smaller step finds smaller gaps but costs time, since
    // each grid point is compared with every sample.
    for (double x = box.minX; x <= box.maxX; x += sampleStep)
        for (double y = box.minY; y <= box.maxY; y += sampleStep) {
            const Vec2 p{x, y};
            bool inFloor = points::contains(outline[0], p);
            for (std::size_t i = 1; i < outline.size(); ++i) inFloor = inFloor && !points::contains(outline[i], p);
            // The bit cannot reach closer to a corner than its radius allows.
            if (!inFloor || distanceToRings(p, outline) < radius * 0.5) continue;
            double best = INFINITY;
            for (const Vec3& s : samples) best = std::min(best, Vec2{s.x, s.y}.distance(p));
            // For a 6 mm bit with a 2.4 mm stepover, a floor point may be at most 3 + 2.4 = 5.4 mm
            // from the nearest cut.
            EXPECT_LE(best, radius + stepover) << "uncut at " << x << "," << y;
        }
}

} // namespace

TEST(PocketGeneration, ToolLargerThanTheShape) {
    const auto circle = circlePoints(Vec2{0, 0}, 5, 64);
    // A 12 mm bit needs 6 mm to the wall, but the middle of this circle is only 5 mm from it.
    const auto r = pocket(pocketSpec(12), {circle});
    EXPECT_TRUE(r.moves.empty());
    EXPECT_EQ(r.warnings, std::vector<std::string>{"The tool is too large to fit inside the selected shapes."});
    // Having no closed shape at all is an error that throws, unlike a tool that is too large,
    // which only warns.
    EXPECT_THROW(pocket(pocketSpec(6), {}), ToolpathError);
}

TEST(PocketGeneration, IslandsStayUncutInRingsAndRaster) {
    const std::vector<std::vector<Vec2>> outline{rectRing(0, 0, 80, 60), rectRing(50, 30, 40, 20) /* clockwise hole */,
                                                 rectRing(10, 45, 25, 50)};
    auto shapes = outline;
    // Turns the second island clockwise like the first one, so both reach the generator as holes.
    std::reverse(shapes[2].begin(), shapes[2].end());
    for (const char* mode : {"offset", "raster"}) {
        SCOPED_TRACE(mode);
        auto spec = pocketSpec(6);
        spec.parameters.set("clearing", mode);
        const auto r = pocket(spec, shapes);
        EXPECT_TRUE(r.warnings.empty());
        // The check gets the islands wound like the outer wall; only their place matters to it,
        // not their direction.
        expectPocketClean(r.moves, {outline[0], rectRing(40, 20, 50, 30), rectRing(10, 45, 25, 50)}, 3, 2.4, 1.0);
    }
}

// At the usual field cell the wall ring must keep the radius at an island's
// corner and along a drawn curve, not only along straight walls.
TEST(PocketGeneration, WallRingsKeepTheRadiusOnIslandCornersAndCurves) {
    // One row of the table, run once with offset rings and once with raster lines.
    struct Case {
        const char* name;
        std::vector<std::vector<Vec2>> outline; // outer wall first, islands after, all counter-clockwise
    };
    const std::vector<Case> cases = {
        {"square island", {rectRing(0, 0, 60, 60), rectRing(20, 20, 40, 40)}},
        {"drawn circle", {polygonCircle({0, 0}, 25, 720)}},
        {"circle island", {rectRing(-30, -30, 30, 30), polygonCircle({0, 0}, 9.3, 720)}},
    };
    for (const Case& c : cases)
        for (const char* mode : {"offset", "raster"}) {
            SCOPED_TRACE(std::string(c.name) + " " + mode);
            auto shapes = c.outline;
            // Starts at 1 to leave the outer wall as it is and turn only the islands clockwise,
            // while c.outline keeps its order for the check below.
            for (std::size_t i = 1; i < shapes.size(); ++i) std::reverse(shapes[i].begin(), shapes[i].end());
            auto spec = pocketSpec(6);
            spec.parameters.set("clearing", mode);
            const auto r = pocket(spec, shapes);
            EXPECT_TRUE(r.warnings.empty());
            expectPocketClean(r.moves, c.outline, 3, 2.4, 1.0);
        }
}

TEST(PocketGeneration, RasterAt90RunsAlongY) {
    auto spec = pocketSpec(6);
    spec.parameters.set("clearing", "raster");
    spec.parameters.set("rasterAngle", 90.0);
    const auto r = pocket(spec, {rectRing(0, 0, 100, 50)});
    int alongY = 0, alongX = 0;
    Vec3 at;
    for (const Move& m : r.moves) {
        // Only level feeds are compared, so a feed that changes depth is not taken for a row.
        if (m.kind == MoveKind::feed && std::abs(m.to.z - at.z) < 1e-9) {
            const double dx = std::abs(m.to.x - at.x), dy = std::abs(m.to.y - at.y);
            // The rows are up to 50 - 6 = 44 mm long, so 30 mm separates them from the short links
            // between rows.
            if (dy > 30 && dx < 1e-6) ++alongY;
            // Along X only on the wall ring, 3 mm in from the long sides.
            if (dx > 30 && dy < 1e-6 && std::abs(m.to.y - 3) > 0.05 && std::abs(m.to.y - 47) > 0.05) ++alongX;
        }
        at = m.to;
    }
    // The two short sides of the wall ring also run along Y and are counted, so the limit lies
    // well above two.
    EXPECT_GT(alongY, 10);
    EXPECT_EQ(alongX, 0);
}

TEST(PocketGeneration, LastPassStepoverOnlyOnTheLastPass) {
    // A stepdown of 2 over a depth of 4 gives passes at Z -2 and -4, and 0.1 of the 6 mm bit is a
    // 0.6 mm stepover for the last one.
    auto spec = pocketSpec(6, 2, 4);
    spec.parameters.set("finalStepover", 0.1);
    const auto r = pocket(spec, {rectRing(0, 0, 40, 40)});
    std::map<double, int> feedsPerLevel;
    for (const Move& m : r.moves)
        if (m.kind == MoveKind::feed && m.to.z < 0) ++feedsPerLevel[m.to.z];
    // Checked before the lookups below, because operator[] would quietly add a zero for a level
    // that is not there.
    ASSERT_EQ(feedsPerLevel.size(), 2u);
    EXPECT_GT(feedsPerLevel[-4], 2 * feedsPerLevel[-2]) << "0.6 mm steps against 2.4 mm";
    expectPocketClean(r.moves, {rectRing(0, 0, 40, 40)}, 3, 2.4, 1.0);
}

TEST(PocketGeneration, CompanionLimitsTheRings) {
    auto spec = pocketSpec(6);
    spec.parameters.set("clearing", "raster");
    // The companion's bit is 20 mm, so its 10 mm radius sets how far in from the wall this pocket
    // still has to cut.
    const auto clearance = AreaClearanceStrategy::make(spec, [] {
        Tool t;
        t.diameter = 20;
        return t;
    }(), std::nullopt);
    const auto r = pocket(spec, {rectRing(0, 0, 100, 100)}, {clearance});
    // Rings up to s + m = 2.4 + 10 from the wall; no raster lines; nothing deeper into the middle.
    double deepest = 0;
    // Measures how far the bit's centre gets from the wall. The middle of the square is 50 mm in,
    // so a pocket that cleared everything would go far beyond 12.4.
    for (const Vec3& p : feedSamples(r.moves)) deepest = std::max(deepest, distanceToRings({p.x, p.y}, {rectRing(0, 0, 100, 100)}));
    EXPECT_LE(deepest, 12.4 + 0.1);
    // The outermost ring may fall short of the limit by up to one stepover, so 12.4 - 2.4 = 10 mm
    // must be reached.
    EXPECT_GE(deepest, 12.4 - 2.4 - 0.1);

    // A companion bit no larger leaves the pocket to clear everything.
    auto small = AreaClearanceStrategy::make(spec, Tool{}, std::nullopt);
    // Set after make(), so the companion is exactly as large as the pocket's own bit, the edge
    // case that must not limit it.
    small.tool.diameter = 6;
    const auto full = pocket(pocketSpec(6), {rectRing(0, 0, 100, 100)}, {small});
    expectPocketClean(full.moves, {rectRing(0, 0, 100, 100)}, 3, 2.4, 2.0);
}

TEST(PocketGeneration, ClearanceOfAPocketIsAFullPocketWithItsBit) {
    auto parent = pocketSpec(6);
    Tool same;
    same.name = "Six";
    same.diameter = 6;
    same.stepdown = 3;
    same.stepover = 0.4;
    const auto clearance = AreaClearanceStrategy::make(parent, same, std::nullopt);
    JobSetup job = Project::defaultJob();
    job.units = Units::millimeters;
    // Built by hand instead of through pocket(), because here the clearance toolpath itself is
    // generated, with its parent beside it in the project.
    const ToolpathInput input(clearance, Project(job, {}, {parent, clearance}), {rectRing(0, 0, 60, 40)}, {}, 0.04);
    MoveBuilder builder(10, 2);
    std::vector<std::string> warnings;
    AreaClearanceStrategy().generate(input, builder, warnings);
    builder.finish();
    // The warning does not stop the work; the moves are still made and must clear the whole
    // pocket.
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "\u201cSix\u201d is no bigger than the pocket's own bit, so clearing with it saves no time."});
    expectPocketClean(builder.moves, {rectRing(0, 0, 60, 40)}, 3, 2.4, 1.0);
    // The parent, whose companion is no larger, clears fully as well.
    expectPocketClean(pocket(parent, {rectRing(0, 0, 60, 40)}, {clearance}).moves, {rectRing(0, 0, 60, 40)}, 3, 2.4, 1.0);
}
