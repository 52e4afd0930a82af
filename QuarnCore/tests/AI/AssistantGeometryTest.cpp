/*
 * Turns commands into paths through AssistantGeometry and checks shape, position and point counts
 * against values worked out by hand. Commands go through geometryPaths, which hands over one fixed
 * group id; patterns, clipping, polygons and group transforms are also called directly to see
 * results before they become paths. Further tests cover input that overflows and the caps on
 * pattern points. The closing test builds random commands with the helpers above it and checks two
 * general rules: output stays finite inside the command's bounds, and it moves along when the
 * command moves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "QuarnCore/AI/AssistantGeometry.h"

using namespace quarn;
using Command = AssistantCommand;
namespace geometry = AssistantGeometry;

namespace {

// Dereferenced without a check, so the text has to stay a well-formed UUID.
const Uuid geometryGroup = *Uuid::parse("6F1C2B9E-3D4A-4B5C-8D7E-0F1A2B3C4D5E");
constexpr auto geometryNone = AssistantIntent::none;

// Without an outliner, text commands give no paths at all; the other kinds don't need one.
std::vector<VectorPath> geometryPaths(const Command& c, const geometry::TextOutliner& text = nullptr) {
    return geometry::paths(c, geometryGroup, text);
}

// For coordinates that come out of sines or scaling; values that must be exact are compared with
// == instead.
void geometryNear(Vec2 actual, Vec2 expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

int geometrySegments(const PathCurve& curve, PathSegment::Kind kind) {
    int n = 0;
    for (const PathSegment& s : curve.segments) n += s.kind == kind;
    return n;
}

TEST(AssistantGeometry, RectanglesAndEllipses) {
    // A radius of 0 gives plain corner points without a curve, starting at the lower corner and
    // running counterclockwise.
    auto sharp = geometryPaths({Command::Rectangle{Rect2(0, 0, 100, 50), 0, geometryNone}});
    ASSERT_EQ(sharp.size(), 1u);
    EXPECT_TRUE(sharp[0].closed());
    EXPECT_FALSE(sharp[0].curve().has_value());
    EXPECT_EQ(sharp[0].points(), (std::vector<Vec2>{{0, 0}, {100, 0}, {100, 50}, {0, 50}}));
    EXPECT_EQ(sharp[0].groupID, geometryGroup);
    EXPECT_FALSE(sharp[0].layerID.has_value());

    auto rounded = geometryPaths({Command::Rectangle{Rect2(0, 0, 100, 50), 5, geometryNone}});
    ASSERT_EQ(rounded.size(), 1u);
    ASSERT_TRUE(rounded[0].curve().has_value());
    EXPECT_EQ(geometrySegments(*rounded[0].curve(), PathSegment::Kind::arc), 4);

    // A radius past half the height is clamped to 25: the right side is one arc pair, no line.
    auto clamped = geometryPaths({Command::Rectangle{Rect2(0, 0, 100, 50), 40, geometryNone}});
    ASSERT_EQ(clamped.size(), 1u);
    const PathCurve& k = *clamped[0].curve();
    // The bottom edge starts one radius in, at x 25. Segment 0 runs along it, segment 1 turns up
    // to (100, 25) and segment 2 on to (75, 50), the middle of the right half's top.
    EXPECT_EQ(k.start, Vec2(25, 0));
    ASSERT_GE(k.segments.size(), 3u);
    EXPECT_EQ(k.segments[1].to, Vec2(100, 25));
    EXPECT_EQ(k.segments[2].to, Vec2(75, 50));

    auto circle = geometryPaths({Command::Ellipse{Vec2(50, 50), 20, 20, geometryNone}});
    ASSERT_EQ(circle.size(), 1u);
    ASSERT_TRUE(circle[0].curve().has_value());
    // A circle is two half-turn arcs starting at its rightmost point, 50 + 20 = 70.
    EXPECT_EQ(circle[0].curve()->segments.size(), 2u);
    EXPECT_EQ(geometrySegments(*circle[0].curve(), PathSegment::Kind::arc), 2);
    EXPECT_EQ(circle[0].curve()->start, Vec2(70, 50));

    auto oval = geometryPaths({Command::Ellipse{Vec2(50, 50), 20, 10, geometryNone}});
    ASSERT_EQ(oval.size(), 1u);
    ASSERT_TRUE(oval[0].curve().has_value());
    // With unequal radii an arc no longer fits, so the outline is made of cubics, and its bounds
    // must still meet the exact extremes 50 - 20 and 50 + 10.
    EXPECT_EQ(geometrySegments(*oval[0].curve(), PathSegment::Kind::arc), 0);
    EXPECT_GT(geometrySegments(*oval[0].curve(), PathSegment::Kind::cubic), 0);
    const Rect2 b = oval[0].bounds();
    EXPECT_NEAR(b.minX, 30, 1e-9);
    EXPECT_NEAR(b.maxY, 60, 1e-9);
}

TEST(AssistantGeometry, PolygonAndStarVertices) {
    const auto hexagon = geometry::polygon({Vec2(0, 0), 10, 6, 0, std::nullopt, geometryNone});
    ASSERT_EQ(hexagon.size(), 6u);
    // The first corner is at the top and the rest follow counterclockwise: 60 degrees on, the
    // second is at (-10 sin 60°, 10 cos 60°).
    geometryNear(hexagon[0], {0, 10});
    geometryNear(hexagon[1], {-8.660254037844386, 5});
    // Five sides with an inner ratio make ten points. Even ones lie at the radius of 10, odd ones
    // at 0.4 × 10 = 4.
    const auto star = geometry::polygon({Vec2(1, 2), 10, 5, 90, 0.4, geometryNone});
    ASSERT_EQ(star.size(), 10u);
    geometryNear(star[0], {-9, 2}); // rotated a quarter turn: the first point looks left
    for (std::size_t i = 0; i < star.size(); ++i)
        EXPECT_NEAR(star[i].distance({1, 2}), i % 2 == 0 ? 10 : 4, 1e-9) << i;
    auto paths = geometryPaths({Command::Polygon{Vec2(50, 50), 10, 6, 0, std::nullopt, geometryNone}});
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_TRUE(paths[0].closed());
    EXPECT_EQ(paths[0].points().size(), 6u);
}

// Two tolerances are at work: an end 5e-5 from the start closes the line and is dropped as a
// duplicate, and points only 4e-7 apart count as one.
TEST(AssistantGeometry, LinesAreCleaned) {
    struct Row {
        const char* name;
        std::vector<Vec2> points;
        bool closed;
        int paths;
        bool closedAfter;
        // Not looked at in rows that expect no path.
        std::size_t pointsAfter;
    };
    const Row rows[]{
        {"closed line of two points comes out open", {{0, 0}, {10, 0}}, true, 1, false, 2},
        {"near-closed open line closes into three points", {{0, 0}, {10, 0}, {10, 10}, {0.00005, 0}}, false, 1, true, 3},
        {"points all within 1e-6 are dropped", {{5, 5}, {5 + 4e-7, 5}, {5, 5 + 4e-7}}, false, 0, false, 0},
        {"open polyline stays as given", {{0, 0}, {10, 0}, {10, 10}}, false, 1, false, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto out = geometryPaths({Command::Line{row.points, row.closed, geometryNone}});
        ASSERT_EQ(static_cast<int>(out.size()), row.paths);
        // Nothing to index when the whole line was cleaned away, which the count above has already
        // confirmed.
        if (out.empty()) continue;
        EXPECT_EQ(out[0].closed(), row.closedAfter);
        EXPECT_EQ(out[0].points().size(), row.pointsAfter);
    }
}

TEST(AssistantGeometry, SvgPathsAreFittedIntoTheirBox) {
    // The 10 by 5 drawing is scaled evenly by 10 to 100 by 50 and centred, which leaves 25 free
    // above and below. Flipped, its y 0 becomes the upper edge at 75 and its y 5 the lower one at
    // 25.
    auto triangle = geometryPaths({Command::SVGPath{"M0 0 L10 0 L10 5 Z", Rect2(0, 0, 100, 100), true, geometryNone}});
    ASSERT_EQ(triangle.size(), 1u);
    EXPECT_TRUE(triangle[0].closed());
    ASSERT_EQ(triangle[0].points().size(), 3u);
    geometryNear(triangle[0].points()[0], {0, 75});
    geometryNear(triangle[0].points()[1], {100, 75});
    geometryNear(triangle[0].points()[2], {100, 25});

    // A drawing of no height fills the width at mid-height.
    auto flat = geometryPaths({Command::SVGPath{"M0 0 H4", Rect2(10, 10, 50, 30), false, geometryNone}});
    ASSERT_EQ(flat.size(), 1u);
    geometryNear(flat[0].points().front(), {10, 20});
    geometryNear(flat[0].points().back(), {50, 20});

    // Arcs survive as curves, scaled with the drawing.
    auto round = geometryPaths({Command::SVGPath{"M0 5 A5 5 0 0 1 10 5 A5 5 0 0 1 0 5 Z", Rect2(0, 0, 40, 40), false, geometryNone}});
    ASSERT_EQ(round.size(), 1u);
    ASSERT_TRUE(round[0].curve().has_value());
    const Rect2 b = round[0].bounds();
    // Two half circles of radius 5 make a drawing of 10 by 10, four times smaller than the box.
    EXPECT_NEAR(b.width(), 40, 1e-6);
    EXPECT_NEAR(b.height(), 40, 1e-6);

    // Empty data, text that is no path and a lone move draw nothing: the result is empty, not an
    // error.
    for (const char* data : {"", "hello", "M5 5"})
        EXPECT_TRUE(geometryPaths({Command::SVGPath{data, Rect2(0, 0, 10, 10), false, geometryNone}}).empty()) << data;
}

TEST(AssistantGeometry, FiguresWithCoordinatesThatAreNotFiniteAreLeftOut) {
    const double inf = std::numeric_limits<double>::infinity();
    // 600 half-ellipses 2e9 wide in 26 kB: two cubics of 1,000 points each at the parse tolerance.
    std::string hugeArcs = "M0 0";
    // Each turn goes out to 2e9 and back to 0. At 600 arcs of two cubics with 1,000 points each,
    // this comes to 1.2 million points.
    for (int i = 0; i < 300; ++i) hugeArcs += " A1e9 5e8 0 0 1 2e9 0 A1e9 5e8 0 0 1 0 0";
    // Keeps the text below 50,000 bytes, the size the decoder tests use as their limit, so the
    // length of the data alone would not stop it.
    ASSERT_LT(hugeArcs.size(), 50000u);
    struct Row {
        const char* name;
        Command command;
        std::size_t paths;
    };
    // A line with one bad point disappears whole; joining its good neighbours would draw something
    // nobody asked for. In an SVG path each subpath is judged on its own, so good ones before a
    // bad one survive.
    const std::vector<Row> rows{
        // The drawing's size overflows, so every fitted point is NaN: nothing is drawn.
        {"overflowing svg extent", {Command::SVGPath{"M0 0 L1e308 1e308 L-1e308 0 Z", Rect2(0, 0, 100, 100), false, geometryNone}}, 0},
        // Relative moves run past the double range in the second subpath only.
        {"one overflowing subpath among good ones",
         {Command::SVGPath{"M0 0 L10 0 L10 10 Z M1e308 0 l1e308 0 l0 5", Rect2(0, 0, 100, 100), false, geometryNone}}, 1},
        {"line with a NaN point", {Command::Line{{{0, 0}, {std::nan(""), 1}, {5, 5}}, false, geometryNone}}, 0},
        {"line with an infinite point", {Command::Line{{{0, 0}, {inf, 1}}, false, geometryNone}}, 0},
        {"polygon past the double range", {Command::Polygon{Vec2(1e308, 1e308), 1e308, 5, 0, std::nullopt, geometryNone}}, 0},
        {"ellipse of infinite radius", {Command::Ellipse{Vec2(0, 0), inf, 5, geometryNone}}, 0},
        {"pattern in an infinite box", {Command::Pattern{Command::PatternType::wave, Rect2(0, 0, inf, 10), 2, geometryNone}}, 0},
        // Arcs whose flattening would make over a million points are left out while they are read.
        {"svg arcs past the point budget", {Command::SVGPath{hugeArcs, Rect2(0, 0, 100, 100), false, geometryNone}}, 0},
        {"small subpath before arcs past the budget",
         {Command::SVGPath{"M0 0 L1 0 L1 1 Z " + hugeArcs, Rect2(0, 0, 100, 100), false, geometryNone}}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto out = geometryPaths(row.command);
        EXPECT_EQ(out.size(), row.paths);
        // Covers the rows where a path remains: the good subpath must not have been spoiled by the
        // extent of the one left out.
        for (const VectorPath& p : out)
            for (Vec2 v : p.points()) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    }
}

// Gives the raw figures, before they are cleaned and turned into paths.
std::vector<geometry::Figure> geometryPattern(Command::PatternType type, Rect2 box, double spacing) {
    return geometry::pattern({type, box, spacing, geometryNone});
}

TEST(AssistantGeometry, Patterns) {
    // Lines are drawn inside the box only, not on its edges: x 10 and 20 for a width of 30, then y
    // 10 for a height of 20.
    const auto grid = geometryPattern(Command::PatternType::grid, Rect2(0, 0, 30, 20), 10);
    ASSERT_EQ(grid.size(), 3u);
    EXPECT_EQ(grid[0].points, (std::vector<Vec2>{{10, 0}, {10, 20}}));
    EXPECT_EQ(grid[1].points, (std::vector<Vec2>{{20, 0}, {20, 20}}));
    EXPECT_EQ(grid[2].points, (std::vector<Vec2>{{0, 10}, {30, 10}}));

    const auto wide = geometryPattern(Command::PatternType::wave, Rect2(0, 0, 100, 20), 5);
    ASSERT_FALSE(wide.empty());
    // 101 points over a width of 100 are steps of 1. The wave swings around y 2.5, half the
    // spacing, and point 5 at x 5 is back on that line.
    EXPECT_EQ(wide[0].points.size(), 101u);
    EXPECT_NEAR(wide[0].points[0].y, 2.5, 1e-12);
    EXPECT_NEAR(wide[0].points[5].y, 2.5, 1e-9); // half a wavelength on
    const auto narrow = geometryPattern(Command::PatternType::wave, Rect2(0, 0, 5, 20), 5);
    ASSERT_FALSE(narrow.empty());
    // A box 5 wide would get few steps at that rate, so a minimum of eight steps, nine points,
    // applies.
    EXPECT_EQ(narrow[0].points.size(), 9u);
    // A box 4 high has no room for a wave at spacing 5.
    EXPECT_TRUE(geometryPattern(Command::PatternType::wave, Rect2(0, 0, 50, 4), 5).empty());

    // Spacing 10: circumradius 5.77…, so a box 11 high holds no row.
    EXPECT_TRUE(geometryPattern(Command::PatternType::hexagon, Rect2(0, 0, 100, 11), 10).empty());
    const auto hexagons = geometryPattern(Command::PatternType::hexagon, Rect2(0, 0, 30, 30), 10);
    ASSERT_FALSE(hexagons.empty());
    const double R = 10 / std::sqrt(3.0);
    geometryNear(hexagons[0].points[1], {5, R + R}); // the pointed top of the first one
    for (const auto& h : hexagons) {
        EXPECT_TRUE(h.closed);
        ASSERT_EQ(h.points.size(), 6u);
        for (Vec2 v : h.points) EXPECT_TRUE(Rect2(0, 0, 30, 30).expanded(1e-9).contains(v));
    }
    // Rows are 1.5 R = 8.66 apart, with centres at 5.77, 14.43 and 23.09. The third ends at 28.87,
    // and a fourth would pass 30.
    EXPECT_EQ(hexagons.size(), 3u + 2u + 3u); // rows of 3, 2 (geometryShifted half a width) and 3

    const Rect2 box(0, 0, 10, 7);
    // The sides of 10 and 7 differ, so diagonals end on different edges. Each piece must have some
    // length: one that merely touches a corner is no line to cut.
    const auto diamonds = geometryPattern(Command::PatternType::diamond, box, 2);
    ASSERT_FALSE(diamonds.empty());
    for (const auto& d : diamonds) {
        ASSERT_EQ(d.points.size(), 2u);
        EXPECT_GT(d.points[0].distance(d.points[1]), 1e-6);
        for (Vec2 v : d.points) EXPECT_TRUE(box.expanded(1e-9).contains(v));
        const Vec2 dir = d.points[1] - d.points[0];
        EXPECT_NEAR(std::abs(dir.x), std::abs(dir.y), 1e-9); // 45° lines
    }
}

// Gives the part of a segment within the rectangle, or nothing when they don't meet. Touching a
// corner still counts as meeting, with both ends at the same point.
TEST(AssistantGeometry, ClipKeepsThePartInside) {
    const Rect2 r(0, 0, 10, 10);
    struct Row {
        Vec2 a, b;
        std::optional<std::pair<Vec2, Vec2>> expected;
    };
    const Row rows[]{
        {{-5, 5}, {15, 5}, std::pair(Vec2(0, 5), Vec2(10, 5))},
        {{2, 2}, {8, 8}, std::pair(Vec2(2, 2), Vec2(8, 8))},
        {{-5, -5}, {-1, 20}, std::nullopt},
        {{11, 0}, {11, 10}, std::nullopt},                       // parallel, outside
        {{-10, 0}, {0, 10}, std::pair(Vec2(0, 10), Vec2(0, 10))}, // touches a corner
    };
    for (const Row& row : rows) {
        const auto got = geometry::clip(row.a, row.b, r);
        // Compared first, so that the two results below are read only when both exist.
        ASSERT_EQ(got.has_value(), row.expected.has_value());
        if (!got) continue;
        geometryNear(got->first, row.expected->first);
        geometryNear(got->second, row.expected->second);
    }
}

TEST(AssistantGeometry, PatternsStayUnderTheirPointCaps) {
    // Below the cap nothing changes and the count is exactly what is drawn.
    for (auto type : {Command::PatternType::grid, Command::PatternType::hexagon, Command::PatternType::diamond,
                      Command::PatternType::wave}) {
        // The width of 280 is exactly 40 spacings, so count and drawing also have to agree about a
        // line that would fall on the far edge.
        const Command::Pattern small{type, Rect2(10, 10, 290, 190), 7, geometryNone};
        EXPECT_EQ(geometry::patternSpacing(small), 7);
        std::size_t drawn = 0;
        for (const auto& f : geometry::pattern(small)) drawn += f.points.size();
        EXPECT_EQ(geometry::patternPointCount(small), drawn) << assistantCommand::rawValue(type);
    }
    // Over a 3 × 2 m sheet at 2 mm, hexagons make 5.5 million points, waves 3 million.
    for (auto type : {Command::PatternType::hexagon, Command::PatternType::wave}) {
        SCOPED_TRACE(std::string(assistantCommand::rawValue(type)));
        const Command::Pattern big{type, Rect2(0, 0, 3000, 2000), 2, geometryNone};
        const double spacing = geometry::patternSpacing(big);
        EXPECT_GT(spacing, 2);
        EXPECT_NEAR(spacing * 10, std::round(spacing * 10), 1e-9); // whole tenths, as the note prints it
        Command::Pattern raised = big;
        // patternPointCount doesn't raise the spacing itself, so the raised value has to be put in
        // by hand.
        raised.spacing = spacing;
        EXPECT_LE(geometry::patternPointCount(raised), geometry::maxPatternPoints);
        raised.spacing = spacing - 0.1; // the smallest such tenth
        EXPECT_GT(geometry::patternPointCount(raised), geometry::maxPatternPoints);
        std::size_t drawn = 0;
        // The command still asks for 2 mm here: pattern() must apply the cap on its own, even for
        // a command that didn't come from the decoder.
        for (const auto& f : geometry::pattern(big)) drawn += f.points.size();
        EXPECT_LE(drawn, geometry::maxPatternPoints);
        // Guards the other side: a spacing far wider than needed would also meet the cap but waste
        // detail.
        EXPECT_GT(drawn, geometry::maxPatternPoints / 2);
        // What is left of a reply's budget can be smaller still.
        EXPECT_GT(geometry::patternSpacing(big, 20'000), spacing);
    }
    // Lines are two points each, so grids and diamonds stay far below the cap.
    for (auto type : {Command::PatternType::grid, Command::PatternType::diamond})
        EXPECT_EQ(geometry::patternSpacing({type, Rect2(0, 0, 3000, 2000), 2, geometryNone}), 2);
}

TEST(AssistantGeometry, TextNeedsAnOutliner) {
    const Command text{Command::Text{"Hi", {10, 10}, 8, std::nullopt, false, false, "left", geometryNone}};
    EXPECT_TRUE(geometryPaths(text).empty());
    // Stands in for a font and ignores the command, returning a triangle, a square and an outline
    // of two equal points.
    const geometry::TextOutliner outliner = [](const Command::Text&) {
        return std::vector<std::vector<Vec2>>{
            {{0, 0}, {1, 0}, {1, 1}}, {{2, 0}, {3, 0}, {3, 1}, {2, 1}}, {{5, 5}, {5, 5}}};
    };
    const auto out = geometryPaths(text, outliner);
    ASSERT_EQ(out.size(), 2u); // the degenerate third outline cleans away
    for (const VectorPath& p : out) {
        EXPECT_TRUE(p.closed());
        EXPECT_EQ(p.groupID, geometryGroup);
    }
    // Paths share the group but need ids of their own.
    EXPECT_NE(out[0].id, out[1].id);
    // Commands that draw nothing, such as deleting a group, give an empty result.
    EXPECT_TRUE(geometryPaths({Command::DeleteGroup{"G1"}}).empty());
}

TEST(AssistantGeometry, GroupTransforms) {
    const std::vector<VectorPath> square{VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true)};
    const auto moved = geometry::transformed(square, {"G1", 10, 0, 1, 0});
    EXPECT_EQ(moved[0].points()[1], Vec2(20, 0));
    // Rotation and scaling work around the centre of the paths' bounds, here (5, 5): a quarter
    // turn takes (10, 5) to (5, 10), and doubling grows the square to -5 to 15 on each side.
    geometryNear(geometry::matrix(square, {"G1", 0, 0, 1, 90}).apply({10, 5}), {5, 10});
    const auto doubled = geometry::transformed(square, {"G1", 0, 0, 2, 0});
    EXPECT_EQ(doubled[0].bounds(), Rect2(-5, -5, 15, 15));
    // A transformed path keeps its id and so remains the same object to whoever refers to it.
    EXPECT_EQ(doubled[0].id, square[0].id);
    EXPECT_TRUE(geometry::transformed({}, {"G1", 1, 1, 1, 0}).empty());
}

// Random commands in random boxes: every point is finite and inside the
// command's box, and moving the box moves the output by the same amount.
Command geometryRandomCommand(std::mt19937_64& rng, Rect2 box) {
    std::uniform_real_distribution<double> unit(0, 1);
    const Vec2 c = box.center();
    // Half the shorter side, so circles and polygons around the centre stay within the box.
    const double r = std::min(box.width(), box.height()) / 2;
    // Cases 0 to 4 come up once in eight each; patterns get the remaining three.
    switch (rng() % 8) {
    case 0: return {Command::Rectangle{box, unit(rng) * r, geometryNone}};
    case 1: return {Command::Ellipse{c, r * (0.2 + 0.8 * unit(rng)), r * (0.2 + 0.8 * unit(rng)), geometryNone}};
    case 2: {
        // Gives 3 to 64 sides, the range the decoder lets through.
        const int sides = 3 + static_cast<int>(rng() % 62);
        std::optional<double> inner;
        if (rng() % 2) inner = 0.2 + 0.6 * unit(rng);
        return {Command::Polygon{c, r, sides, unit(rng) * 360, inner, geometryNone}};
    }
    case 3: {
        std::vector<Vec2> pts;
        for (int i = 0; i < 12; ++i)
            pts.emplace_back(box.minX + unit(rng) * box.width(), box.minY + unit(rng) * box.height());
        return {Command::Line{pts, rng() % 2 == 0, geometryNone}};
    }
    case 4: {
        static const char* const data[]{"M0 0 L10 0 L10 5 Z", "M3 3 C 10 -4 20 20 3 9 Z M 1 1 h 2 v 2 h -2 z",
                                        "M0 0 A4 2 30 1 1 7 3 Q 9 9 1 6 T -2 -2", "M0 0 V 7"};
        return {Command::SVGPath{data[rng() % 4], box, rng() % 2 == 0, geometryNone}};
    }
    default: {
        // The cast relies on the pattern types being numbered 0 to 3.
        const auto type = static_cast<Command::PatternType>(rng() % 4);
        return {Command::Pattern{type, box, 2 + unit(rng) * r, geometryNone}};
    }
    }
}

// Works out the tightest bounds the command itself promises; for ellipses, polygons and lines
// these can be smaller than the random box.
Rect2 geometryCommandBounds(const Command& c, const std::vector<VectorPath>& out) {
    if (const auto* e = std::get_if<Command::Ellipse>(&c.payload))
        return Rect2(e->center.x - e->rx, e->center.y - e->ry, e->center.x + e->rx, e->center.y + e->ry);
    if (const auto* p = std::get_if<Command::Polygon>(&c.payload))
        return Rect2(p->center.x - p->radius, p->center.y - p->radius, p->center.x + p->radius,
                     p->center.y + p->radius);
    if (const auto* l = std::get_if<Command::Line>(&c.payload)) {
        Rect2 r = Rect2::empty;
        for (Vec2 v : l->points) r = r.including(v);
        return r;
    }
    (void)out;
    if (const auto* s = std::get_if<Command::SVGPath>(&c.payload)) return s->box;
    if (const auto* s = std::get_if<Command::Pattern>(&c.payload)) return s->box;
    // Rectangles are all that is left from the generator. Another kind of command would make
    // std::get throw, so a new case there needs its bounds added here.
    return std::get<Command::Rectangle>(c.payload).box;
}

// Moves whichever position the payload has: a box, a centre or a list of points. A kind with none
// of these comes back unchanged. The command is taken by value, so the caller's copy stays where
// it was.
Command geometryShifted(Command c, Vec2 by) {
    std::visit(
        [&](auto& p) {
            using T = std::decay_t<decltype(p)>;
            if constexpr (requires { p.box; }) p.box = Rect2(p.box.minPoint() + by, p.box.maxPoint() + by);
            if constexpr (requires { p.center; }) p.center = p.center + by;
            if constexpr (std::is_same_v<T, Command::Line>)
                for (Vec2& v : p.points) v = v + by;
        },
        c.payload);
    return c;
}

TEST(AssistantGeometryProperty, FiniteInsideTheBoxAndMovedWithIt) {
    // A fixed seed repeats the same series on each run, so a failing round can be run again.
    std::mt19937_64 rng(79);
    std::uniform_real_distribution<double> at(-500, 500), size(5, 400);
    for (int round = 0; round < 400; ++round) {
        const double x = at(rng), y = at(rng);
        const Rect2 box(x, y, x + size(rng), y + size(rng));
        const Command command = geometryRandomCommand(rng, box);
        // The move is in whole units; sums with the random coordinates still round, hence the
        // tolerance of 1e-6 below.
        const Vec2 by(std::round(at(rng)), std::round(at(rng)));
        SCOPED_TRACE(command.summary() + " in box at " + std::to_string(x) + ", " + std::to_string(y));
        const auto out = geometryPaths(command);
        const auto moved = geometryPaths(geometryShifted(command, by));
        const Rect2 limit = geometryCommandBounds(command, out).expanded(1e-6);
        ASSERT_EQ(out.size(), moved.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Must hold before the points are compared pair by pair; a move may not change how
            // many points a figure has.
            ASSERT_EQ(out[i].points().size(), moved[i].points().size());
            EXPECT_EQ(out[i].closed(), moved[i].closed());
            for (std::size_t j = 0; j < out[i].points().size(); ++j) {
                const Vec2 p = out[i].points()[j];
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
                ASSERT_TRUE(limit.contains(p)) << p.x << ", " << p.y;
                geometryNear(moved[i].points()[j], p + by, 1e-6);
            }
        }
    }
}

} // namespace
