#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnVectorToolsPlugin/PolygonOffset.h"
#include "QuarnVectorToolsPlugin/tests/Commands/CommandTestSupport.h"
#include "QuarnVectorToolsPlugin/tests/Geometry/ClipperOracle.h"

namespace quarn {
namespace {

using namespace quarn::vectortest;
using PolygonOffset::Corners;

const TestLoop square10 = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

struct Bounds {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
};
Bounds boundsOf(const TestLoops& ls) {
    Bounds b;
    for (const TestLoop& l : ls)
        for (Vec2 p : l) {
            b.x0 = std::min(b.x0, p.x), b.y0 = std::min(b.y0, p.y), b.x1 = std::max(b.x1, p.x), b.y1 = std::max(b.y1, p.y);
        }
    return b;
}

TEST(PolygonOffset, SquareOutwardsRoundAndSharp) {
    const TestLoops round = PolygonOffset::offset({square10}, 2, Corners::round, 0.01);
    ASSERT_EQ(round.size(), 1u);
    const Bounds rb = boundsOf(round);
    EXPECT_NEAR(rb.x0, -2, 1e-9);
    EXPECT_NEAR(rb.y0, -2, 1e-9);
    EXPECT_NEAR(rb.x1, 12, 1e-9);
    EXPECT_NEAR(rb.y1, 12, 1e-9);
    // The quarter circles are chords within 0.01 mm of the arc: 12.4858 of
    // the circle's 4 pi.
    EXPECT_NEAR(shoelace(round[0]), 100 + 80 + 4 * sampledSectorArea(2, std::numbers::pi / 2, 0.01), 1e-9);
    EXPECT_NEAR(shoelace(round[0]), 100 + 80 + 4 * std::numbers::pi, 0.09);

    const TestLoops sharp = PolygonOffset::offset({square10}, 2, Corners::sharp, 0.01);
    ASSERT_EQ(sharp.size(), 1u);
    EXPECT_EQ(sharp[0].size(), 4u);
    EXPECT_EQ(shoelace(sharp[0]), 196);
    const Bounds sb = boundsOf(sharp);
    EXPECT_EQ(sb.x0, -2);
    EXPECT_EQ(sb.x1, 12);
}

TEST(PolygonOffset, SquareInwards) {
    EXPECT_TRUE(PolygonOffset::offset({square10}, -6, Corners::round, 0.01).empty());
    const TestLoops in4 = PolygonOffset::offset({square10}, -4, Corners::round, 0.01);
    ASSERT_EQ(in4.size(), 1u);
    EXPECT_NEAR(shoelace(in4[0]), 4, 1e-9);
    const Bounds b = boundsOf(in4);
    EXPECT_NEAR(b.x0, 4, 1e-9);
    EXPECT_NEAR(b.x1, 6, 1e-9);
}

TEST(PolygonOffset, SharpCornersBevelThePointedApexAndMiterTheOthers) {
    // Isosceles, 20° at the apex, 80° at the base corners.
    const double half = 10 * std::numbers::pi / 180;
    const double h = 10;
    const TestLoop tri = {{-h * std::tan(half), 0}, {h * std::tan(half), 0}, {0, h}};
    const TestLoops out = PolygonOffset::offset({tri}, 1, Corners::sharp, 0.01);
    ASSERT_EQ(out.size(), 1u);
    // Two miter points at the base, two bevel points at the apex.
    EXPECT_EQ(out[0].size(), 4u);
    const Bounds b = boundsOf(out);
    EXPECT_LT(b.y1, h + 1 / std::sin(half)); // no miter spike at the apex
    EXPECT_NEAR(b.y0, -1, 1e-9);
}

TEST(PolygonOffset, OpenSegmentOutlinesAsSlotOrRectangle) {
    const TestLoops slot = PolygonOffset::outline({{0, 0}, {10, 0}}, 1, Corners::round, 0.01);
    ASSERT_EQ(slot.size(), 1u);
    EXPECT_NEAR(shoelace(slot[0]), 20 + 2 * sampledSectorArea(1, std::numbers::pi, 0.01), 1e-9);
    const Bounds sb = boundsOf(slot);
    EXPECT_NEAR(sb.x0, -1, 1e-9);
    EXPECT_NEAR(sb.x1, 11, 1e-9);
    const TestLoops rect = PolygonOffset::outline({{0, 0}, {10, 0}}, 1, Corners::sharp, 0.01);
    ASSERT_EQ(rect.size(), 1u);
    EXPECT_EQ(rect[0].size(), 4u);
    EXPECT_NEAR(shoelace(rect[0]), 24, 1e-9);
    EXPECT_TRUE(PolygonOffset::outline({{0, 0}, {10, 0}}, 0, Corners::round, 0.01).empty());
    EXPECT_TRUE(PolygonOffset::outline({{0, 0}}, 1, Corners::round, 0.01).empty());
}

TEST(PolygonOffset, DistanceZeroOrientsWithoutCleaning) {
    // A clockwise figure eight and a clockwise outer loop: oriented, not resolved.
    const TestLoop eight = {{0, 0}, {0, 2}, {2, 0}, {2, 2}};
    const TestLoop cw = {{0, 0}, {0, 5}, {5, 5}, {5, 0}};
    const TestLoops out = PolygonOffset::offset({eight, cw, {{1, 1}, {2, 2}}}, 0, Corners::round, 0.01);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].size(), 4u);
    EXPECT_GT(shoelace(out[1]), 0);
}

TEST(PolygonOffset, OrientForFillByNestingDepth) {
    const TestLoop outerCW = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    const TestLoop holeCCW = {{2, 2}, {8, 2}, {8, 8}, {2, 8}};
    const TestLoop islandCW = {{4, 4}, {4, 6}, {6, 6}, {6, 4}};
    const TestLoops out = PolygonOffset::orientForFill({outerCW, holeCCW, islandCW});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_GT(shoelace(out[0]), 0);
    EXPECT_LT(shoelace(out[1]), 0);
    EXPECT_GT(shoelace(out[2]), 0);
}

// The raw loops of a call are counted before the clipper sees them: one
// point more than the budget allows throws, and up to it nothing changes.
TEST(PolygonOffset, RawPointsBeyondTheBudgetThrowAndUpToItNothingChanges) {
    const TestLoops shapes = {square10, {{20, 0}, {30, 0}, {25, 8}}, {{2, 2}, {2, 8}, {8, 8}, {8, 2}}};
    for (const Corners corners : {Corners::round, Corners::sharp}) {
        SCOPED_TRACE(PolygonOffset::rawValue(corners));
        std::size_t raw = 0;
        for (const TestLoop& l : PolygonOffset::orientForFill(shapes))
            raw += PolygonOffset::rawOffset(l, 3, corners, 0.01, false).size();
        try {
            (void)PolygonOffset::offset(shapes, 3, corners, 0.01, raw - 1);
            ADD_FAILURE() << "no error";
        } catch (const PolygonOffset::TooManyPoints& e) {
            EXPECT_STREQ(e.what(), "That offset needs more than 20,000,000 points; use a smaller distance or simpler vectors.");
        }
        EXPECT_EQ(PolygonOffset::offset(shapes, 3, corners, 0.01, raw), PolygonOffset::offset(shapes, 3, corners, 0.01));
    }
}

// Clipper 6.4.2's offset of loops that are already oriented, at oracleScale:
// it takes the loop holding the topmost point for an outer one and reverses
// every loop when that one runs clockwise, so a small counter-clockwise square
// above them all holds that point, far enough that its offset meets nothing,
// and is dropped from the result.
TestLoops clipperOffset(const TestLoops& oriented, double d, Corners corners, double tolerance) {
    ClipperLib::Paths paths = toOracle(oriented);
    ClipperLib::cInt top = 0, left = 0;
    for (const auto& p : paths)
        for (const auto& q : p) top = std::max(top, q.Y), left = std::min(left, q.X);
    const auto margin = static_cast<ClipperLib::cInt>((2 * std::abs(d) + 10) * oracleScale);
    const ClipperLib::cInt y = top + margin, side = margin / 2;
    ClipperLib::ClipperOffset co(4, tolerance * oracleScale);
    const auto join = corners == Corners::round ? ClipperLib::jtRound : ClipperLib::jtMiter;
    co.AddPaths(paths, join, ClipperLib::etClosedPolygon);
    co.AddPath({{left, y}, {left + side, y}, {left + side, y + side}, {left, y + side}}, join,
               ClipperLib::etClosedPolygon);
    ClipperLib::Paths solution;
    co.Execute(solution, d * oracleScale);
    std::erase_if(solution, [&](const ClipperLib::Path& p) { return p.front().Y > top + margin / 2; });
    return fromOracle(solution);
}

// The area one loop set covers and the other does not, by Clipper.
double xorArea(const TestLoops& a, const TestLoops& b) {
    ClipperLib::Clipper c;
    c.AddPaths(toOracle(a), ClipperLib::ptSubject, true);
    c.AddPaths(toOracle(b), ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    c.Execute(ClipperLib::ctXor, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return std::abs(netArea(fromOracle(out)));
}

// Outer loops counter-clockwise and holes clockwise by how many other loops
// hold the midpoint of a loop's first edge, written apart from the code under test.
TestLoops orientedByDepth(const TestLoops& loops) {
    TestLoops out;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const Vec2 probe = (loops[i][0] + loops[i][1]) * 0.5;
        int depth = 0;
        for (std::size_t j = 0; j < loops.size(); ++j) depth += j != i && rayInside(loops[j], probe);
        TestLoop l = loops[i];
        if ((shoelace(l) > 0) == (depth % 2 == 1)) std::reverse(l.begin(), l.end());
        out.push_back(std::move(l));
    }
    return out;
}

// The length of the round joins of one loop's exact offset: |d| times the
// turn at every vertex where the offset edges open a gap. Both sides sample
// these arcs by chords; every other stretch of the two outlines is the same.
double joinArcLength(const TestLoop& loop, double d) {
    const std::size_t n = loop.size();
    double turned = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const Vec2 h = loop[k] - loop[(k + n - 1) % n], g = loop[(k + 1) % n] - loop[k];
        if (h.cross(g) * d > 0) turned += std::abs(std::atan2(h.cross(g), h.dot(g)));
    }
    return std::abs(d) * turned;
}

// Random loops with every corner above 30°, offset both ways, against Clipper
// 6.4.2's offset (0.01 mm arc tolerance, miter limit 4). Sharp corners are all
// mitered there, the same points on both sides: only Clipper's integer grid
// parts them. Round joins are chords within the tolerance on our side; Clipper
// rounds its step count to the nearest, so its chords may stray up to 2.25
// times it. A chord cuts off (2/3 × sagitta × arc) or less, so the two
// regions differ by less than 2.2 × tolerance × join length.
TEST(PolygonOffsetOracle, RandomLoopsMatchClipperWithinTheChordTolerance) {
    constexpr double tolerance = 0.01;
    std::mt19937_64 rng(20261218);
    std::uniform_real_distribution<double> unit(0, 1);
    int checked = 0;
    double worstRound = 0;
    for (int trial = 0; trial < 600 && checked < 200; ++trial) {
        TestLoop loop;
        const int n = 5 + int(rng() % 20);
        for (int k = 0; k < n; ++k) {
            const double a = 2 * std::numbers::pi * (k + 0.4 * unit(rng)) / n;
            loop.push_back(Vec2(std::cos(a), std::sin(a)) * (6 + 6 * unit(rng)));
        }
        bool sharpCorner = false;
        for (int k = 0; k < n; ++k) {
            const Vec2 p = loop[(k + n - 1) % n], c = loop[k], q = loop[(k + 1) % n];
            const double angle = std::acos(std::clamp((p - c).normalized().dot((q - c).normalized()), -1.0, 1.0));
            sharpCorner |= angle <= 30 * std::numbers::pi / 180;
        }
        if (sharpCorner) continue;
        ++checked;
        const double d = (rng() % 2 ? 1 : -1) * (0.3 + 2.5 * unit(rng));
        const Corners corners = checked % 2 ? Corners::round : Corners::sharp;
        const TestLoops ours = PolygonOffset::offset({loop}, d, corners, tolerance);
        const TestLoops theirs = clipperOffset({loop}, d, corners, tolerance);
        const double grid = 4 * perimeterOf(theirs) / oracleScale;
        const double apart = xorArea(ours, theirs);
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", d " << d << ", " << PolygonOffset::rawValue(corners));
        ASSERT_FALSE(theirs.empty());
        if (corners == Corners::sharp) {
            EXPECT_LE(apart, grid);
        } else {
            const double bound = 2.2 * tolerance * joinArcLength(loop, d);
            EXPECT_LE(apart, bound + grid);
            if (bound > 0) worstRound = std::max(worstRound, apart / bound);
        }
    }
    EXPECT_GT(checked, 100);
    // The bound is near what the sampling really parts, not far above it.
    EXPECT_GT(worstRound, 0.05);
}

// The sign's letters overlap one another, and their loops run both ways. The
// region offset is that of the loops oriented by nesting depth under the
// positive rule: letters that overlap are joined and a hole is open only
// where no other letter covers it. Clipper offsetting those same oriented
// loops gives that region to within its chord sampling (its integer grid for
// miters); offsetting the loops as they come gives a region far from it.
TEST(PolygonOffsetOracle, OverlappingLettersGiveTheRegionOfTheLoopsOrientedByDepth) {
    const TestLoops letters = BenchmarkFixtures::signLoops(1);
    const TestLoops oriented = orientedByDepth(letters);
    struct Case {
        double d;
        Corners corners;
    };
    for (const Case c : {Case{-0.5, Corners::round}, Case{3, Corners::round}, Case{-0.5, Corners::sharp},
                         Case{1, Corners::sharp}}) {
        SCOPED_TRACE(::testing::Message() << "d " << c.d << ", " << PolygonOffset::rawValue(c.corners));
        const TestLoops ours = PolygonOffset::offset(letters, c.d, c.corners, 0.01);
        const double area = netArea(ours);
        ASSERT_GT(area, 1000);
        // Miters are the same points on both sides; round joins are sampled by each.
        const TestLoops theirs = clipperOffset(oriented, c.d, c.corners, 0.01);
        const double allowed = c.corners == Corners::sharp ? 4 * perimeterOf(theirs) / oracleScale : 1e-3 * area;
        EXPECT_LE(xorArea(ours, theirs), allowed);
        ClipperLib::ClipperOffset raw(4, 0.01 * oracleScale);
        raw.AddPaths(toOracle(letters), c.corners == Corners::round ? ClipperLib::jtRound : ClipperLib::jtMiter,
                     ClipperLib::etClosedPolygon);
        ClipperLib::Paths asTheyCome;
        raw.Execute(asTheyCome, c.d * oracleScale);
        EXPECT_GT(xorArea(ours, fromOracle(asTheyCome)), 0.1 * area);
    }
}

} // namespace
} // namespace quarn
