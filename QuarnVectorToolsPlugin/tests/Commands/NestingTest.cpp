/*
 * Checks nesting from its geometry helpers (hull, smallest-area angle and splitting of free
 * rectangles) through the packer to the command that moves the selected paths. A part's footprint
 * is its bounding box widened by the spacing, and it must find a place within the material less
 * the margin on each side. Fixed tables pin exact positions and messages, and a final random run
 * checks what must hold for any packing: parts keep their size, stay inside and stay apart.
 */
#include <gtest/gtest.h>

#include <random>

#include "QuarnCore/Project/Project.h"
#include "QuarnVectorToolsPlugin/NestCommand.h"
#include "QuarnVectorToolsPlugin/Nesting.h"
#include "QuarnVectorToolsPlugin/tests/Commands/CommandTestSupport.h"

namespace quarn {
namespace {

using namespace quarn::vectortest;
using Nesting::Rotation;

Project nestProject(double w, double h) {
    Project p = Project::newJob();
    p.job.width = w;
    p.job.height = h;
    return p;
}

// The rotation goes in as text, as the command's parameter holds it, so a row can also pass a word
// the command doesn't know.
ParameterValues nestValues(double spacing, double margin, const char* rotation) {
    return {{"spacing", ParameterValue::ofDouble(spacing)},
            {"margin", ParameterValue::ofDouble(margin)},
            {"rotation", ParameterValue::ofString(rotation)}};
}

// The hull starts at the leftmost, then lowest point and runs counterclockwise, whatever order the
// points come in. Points on an edge are dropped, as (0.5, 0) is here. Two points come back sorted,
// and points on one line have no smallest-area angle because every box along them has zero area.
TEST(NestingHull, SquareCornersInAnyOrder) {
    const std::vector<Vec2> expected = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(Nesting::convexHull({{1, 1}, {0, 0}, {0, 1}, {1, 0}}), expected);
    EXPECT_EQ(Nesting::convexHull({{0, 1}, {1, 1}, {0.5, 0}, {1, 0}, {0, 0}}), expected);
    EXPECT_EQ(Nesting::convexHull({{3, 3}, {1, 1}}), (std::vector<Vec2>{{1, 1}, {3, 3}}));
    EXPECT_EQ(Nesting::minimumAreaAngle({{0, 0}, {1, 1}, {2, 2}}), std::nullopt);
}

// Splitting takes a used rectangle out of each free one it overlaps and keeps the pieces left
// around it. Rectangles are given as least x, least y, greatest x, greatest y.
TEST(NestingSplit, TouchingSliversAndTwins) {
    const std::vector<Rect2> free = {{0, 0, 10, 10}, {10, 0, 20, 10}};
    // Touching the second free rectangle only: it stays.
    const auto s = Nesting::split(free, {0, 0, 10, 4});
    // The used area takes the lower 4 of the first rectangle, leaving 4 to 10. It meets the second
    // only along x = 10, and an overlap of zero width must not split it.
    EXPECT_EQ(s, (std::vector<Rect2>{{0, 4, 10, 10}, {10, 0, 20, 10}}));
    // A piece 1e-10 wide is dropped.
    EXPECT_EQ(Nesting::split({{0, 0, 10, 10}}, {1e-10, 0, 10, 10}), std::vector<Rect2>{});
    // Two identical pieces: one stays.
    EXPECT_EQ(Nesting::split({{0, 0, 10, 10}, {0, 0, 10, 10}}, {0, 0, 10, 4}), (std::vector<Rect2>{{0, 4, 10, 10}}));
}

// The part is 100 tall in a room 50 high, so it has to turn. The expected value is what the cosine
// of a quarter turn comes to in double arithmetic; a transform written with a plain 0 there would
// fail this exact comparison.
TEST(NestingQuarterTurn, UsesTheDoubleCosineExactly) {
    // A tall part that only fits lying down.
    const Nesting::Result r = Nesting::nest({{0, {{0, 0}, {10, 0}, {10, 100}, {0, 100}}}}, {0, 0, 200, 50}, 0, Rotation::quarter);
    ASSERT_EQ(r.placed.size(), 1u);
    EXPECT_EQ(r.placed[0].transform.a, 6.123233995736766e-17);
    EXPECT_EQ(r.placed[0].transform.d, 6.123233995736766e-17);
    EXPECT_EQ(r.placed[0].transform.b, 1);
    EXPECT_EQ(r.placed[0].transform.c, -1);
}

// One run of the command. The corners follow the order of the parts and are empty where nothing
// fits; each row places either all of its parts or none, so added and parts can be read by the
// same index.
struct NestRow {
    const char* name;
    Project project;
    std::vector<VectorPath> parts;
    ParameterValues values;
    std::vector<Vec2> corners; // lower-left corner of each moved path, in order
    std::string message;
};

// The first part is 100 wide at 10, so the second starts at 10 + 100 + 8 = 118. A part of 280 x
// 180 fills a 300 x 200 material with margin 10 exactly: no spacing is needed towards the edge.
// The 20 x 200 part doesn't fit upright in a room 80 high but lies down as 200 x 20. In the last
// row the 50 x 50 part is placed first, at the origin, and the small one above it at y = 50, yet
// the results stay in selection order.
TEST(NestCommand, RowsOfTheRules) {
    const std::vector<NestRow> rows = {
        {"two rectangles side by side", nestProject(300, 200),
         {squarePath(500, 500, 600, 550), squarePath(-50, -50, 50, 0)}, nestValues(8, 10, "none"),
         {{10, 10}, {118, 10}}, "Nested 2 parts."},
        {"a part exactly the room left fits", nestProject(300, 200), {squarePath(0, 0, 280, 180)},
         nestValues(8, 10, "quarter"), {{10, 10}}, "Nested 1 part."},
        {"one millimetre more fits nowhere", nestProject(300, 200), {squarePath(0, 0, 281, 181)},
         nestValues(8, 10, "quarter"), {},
         "Nested 0 of 1 parts. 1 didn't fit and were left where they were: use a larger material, a smaller spacing or "
         "margin, or allow turning."},
        {"a tall part lies down with quarter turns", nestProject(300, 100), {squarePath(0, 0, 20, 200)},
         nestValues(8, 10, "quarter"), {{10, 10}}, "Nested 1 part."},
        {"and with any angle", nestProject(300, 100), {squarePath(0, 0, 20, 200)}, nestValues(8, 10, "any"), {{10, 10}},
         "Nested 1 part."},
        {"but not without turning", nestProject(300, 100), {squarePath(0, 0, 20, 200)}, nestValues(8, 10, "none"), {},
         "Nested 0 of 1 parts. 1 didn't fit and were left where they were: use a larger material, a smaller spacing or "
         "margin, or allow turning."},
        {"an unknown rotation text is quarter", nestProject(300, 100), {squarePath(0, 0, 20, 200)},
         nestValues(8, 10, "sideways"), {{10, 10}}, "Nested 1 part."},
        {"equal parts keep the selection order", nestProject(300, 200),
         {squarePath(100, 100, 110, 110), squarePath(0, 0, 10, 10)}, nestValues(0, 0, "none"), {{0, 0}, {0, 10}},
         "Nested 2 parts."},
        {"placements by part index though the larger goes first", nestProject(300, 200),
         {squarePath(0, 0, 10, 10), squarePath(50, 50, 100, 100)}, nestValues(0, 0, "none"), {{0, 50}, {0, 0}},
         "Nested 2 parts."},
    };
    for (const NestRow& r : rows) {
        SCOPED_TRACE(r.name);
        const VectorCommandResult res = NestCommand().runWithParameters(r.parts, r.project, r.values);
        ASSERT_EQ(res.added.size(), r.corners.size());
        for (std::size_t i = 0; i < r.corners.size(); ++i) {
            EXPECT_NEAR(res.added[i].bounds().minX, r.corners[i].x, 1e-9);
            EXPECT_NEAR(res.added[i].bounds().minY, r.corners[i].y, 1e-9);
            // Nesting moves the paths themselves: each keeps its id, is listed as its own
            // replacement and is marked as moved, whereas an array makes new paths.
            EXPECT_EQ(res.added[i].id, r.parts[i].id);
            EXPECT_EQ(res.replacements.at(r.parts[i].id), std::vector<Uuid>{r.parts[i].id});
            EXPECT_TRUE(res.moved.count(r.parts[i].id));
        }
        EXPECT_EQ(res.message, r.message);
    }
}

TEST(NestCommand, ASquareIsNeverTurnedAndASlantedRectangleLiesFlat) {
    const Nesting::Result sq = Nesting::nest({{0, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}}}, {0, 0, 100, 100}, 0, Rotation::quarter);
    // Turning a square gains nothing, so it must come out with no rotation at all, not merely one
    // that looks the same.
    EXPECT_EQ(sq.placed[0].transform.a, 1);
    // A 40 x 10 rectangle drawn at 30 degrees: under any it packs as 40 x 10.
    const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
    std::vector<Vec2> slanted;
    for (Vec2 p : std::vector<Vec2>{{0, 0}, {40, 0}, {40, 10}, {0, 10}}) slanted.push_back({c * p.x - s * p.y, s * p.x + c * p.y});
    // 41 x 11 of room only fits the rectangle laid flat.
    const Nesting::Result flat = Nesting::nest({{0, slanted}}, {0, 0, 41, 11}, 0, Rotation::any);
    // As drawn, the rectangle's box is about 39.6 x 28.7, far too high for a room of 11. Turning
    // it to the angle of its smallest box gives 40 x 10.
    EXPECT_EQ(flat.placed.size(), 1u);
    // Quarter turns only swap the sides of the slanted box, so the part can't be placed and its
    // index is reported.
    EXPECT_EQ(Nesting::nest({{0, slanted}}, {0, 0, 41, 11}, 0, Rotation::quarter).unplaced, std::vector<int>{0});
    // A single line keeps its orientation under any.
    const Nesting::Result line = Nesting::nest({{0, {{0, 0}, {5, 5}}}}, {0, 0, 100, 100}, 0, Rotation::any);
    // The hull of a line encloses no area and so offers no angle to turn to; the line goes in as
    // drawn.
    EXPECT_EQ(line.placed[0].transform.a, 1);
}

TEST(NestCommand, RefusalsAndGroups) {
    const auto errorOf = [](const std::vector<VectorPath>& sel, const Project& p) {
        try {
            // The large margin is there for the second refusal: a material 200 wide less 100 on
            // each side has no room, while one of 300 x 300 still has, so that the empty selection
            // is what gets refused first.
            NestCommand().runWithParameters(sel, p, nestValues(8, 100, "quarter"));
        } catch (const VectorCommandError& e) {
            return e.message();
        }
        return std::string("no error");
    };
    EXPECT_EQ(errorOf({}, nestProject(300, 300)), "Select the parts to nest.");
    EXPECT_EQ(errorOf({squarePath(0, 0, 1, 1)}, nestProject(200, 300)), "The margin leaves no room on the material.");
    // A group moves rigidly.
    const Uuid g = Uuid::random();
    const std::vector<VectorPath> grouped = {squarePath(100, 100, 120, 120, g), squarePath(130, 100, 140, 105, g)};
    const VectorCommandResult r = NestCommand().runWithParameters(grouped, nestProject(300, 300), nestValues(8, 10, "none"));
    ASSERT_EQ(r.added.size(), 2u);
    // The corners were 130 - 100 = 30 apart across and level, and still are: the group was packed
    // as one part.
    EXPECT_EQ(r.added[1].bounds().minPoint() - r.added[0].bounds().minPoint(), Vec2(30, 0));
    // The group id stays too, as these are the same paths and not copies.
    EXPECT_EQ(r.added[0].groupID, g);
}

// 200 random part sets: footprints never overlap, stay inside the material
// less the margin, and the moved paths keep their ids.
TEST(NestCommand, RandomPartSetsPackApart) {
    // A fixed seed repeats the same sets on each run, so a failure's set number can be looked up
    // again.
    std::mt19937_64 rng(72);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int set = 0; set < 200; ++set) {
        const double spacing = 10 * unit(rng), margin = 20 * unit(rng);
        const Project project = nestProject(200 + 600 * unit(rng), 200 + 400 * unit(rng));
        std::vector<VectorPath> parts;
        const int n = 1 + int(rng() % 30);
        for (int i = 0; i < n; ++i) {
            const double x = 1000 * unit(rng), y = 1000 * unit(rng);
            // Sides go up to 155 x 105, while the smallest room is about 160 x 160, so each part
            // would fit on an empty material. With up to 30 of them some may still find no place.
            parts.push_back(squarePath(x, y, x + 5 + 150 * unit(rng), y + 5 + 100 * unit(rng)));
        }
        const char* turn = std::array{"none", "quarter", "any"}[rng() % 3];
        const VectorCommandResult r = NestCommand().runWithParameters(parts, project, nestValues(spacing, margin, turn));
        std::vector<Rect2> feet;
        for (const VectorPath& p : r.added) {
            const Rect2 b = p.bounds();
            // Looked up by id because parts that didn't fit are absent from the result, so
            // positions in the two lists needn't match.
            const auto src = std::find_if(parts.begin(), parts.end(), [&](const VectorPath& q) { return q.id == p.id; });
            ASSERT_NE(src, parts.end());
            // Moving and turning keep the area; a change here would mean a part was scaled or
            // distorted.
            EXPECT_NEAR(std::abs(areaOf(p)), std::abs(areaOf(*src)), 1e-6);
            EXPECT_GE(b.minX, margin - 1e-6) << "set " << set;
            EXPECT_GE(b.minY, margin - 1e-6) << "set " << set;
            EXPECT_LE(b.maxX, project.job.width - margin + 1e-6) << "set " << set;
            EXPECT_LE(b.maxY, project.job.height - margin + 1e-6) << "set " << set;
            // Spacing is added on the upper sides only. Parts the right distance apart then just
            // touch: with spacing 8, one from 0 to 10 reaches 18, where the next may begin. Adding
            // it on both sides would ask for twice the gap.
            feet.push_back({b.minX, b.minY, b.maxX + spacing, b.maxY + spacing});
        }
        for (std::size_t i = 0; i < feet.size(); ++i)
            for (std::size_t j = i + 1; j < feet.size(); ++j) {
                // The length shared along x, negative when the footprints are apart.
                const double ox = std::min(feet[i].maxX, feet[j].maxX) - std::max(feet[i].minX, feet[j].minX);
                const double oy = std::min(feet[i].maxY, feet[j].maxY) - std::max(feet[i].minY, feet[j].minY);
                // Two footprints overlap only if they share length along both axes; the tolerance
                // lets touching ones pass despite rounding.
                EXPECT_FALSE(ox > 1e-6 && oy > 1e-6) << "set " << set << " parts " << i << ", " << j;
            }
    }
}

} // namespace
} // namespace quarn
