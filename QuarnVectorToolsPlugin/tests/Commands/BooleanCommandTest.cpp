/*
 * Checks the weld, subtract and intersect commands from their names and enabling through to their
 * results, and the two steps under them: splitting a selection into shapes and turning result
 * loops back into paths. A shape is a whole group or a single ungrouped path, and only closed
 * paths take part. Results are judged by signed area, by the number of outer loops and holes, and
 * by how each closed input maps to the new paths, so the tests don't depend on where a loop
 * starts.
 */
#include <gtest/gtest.h>

#include <functional>

#include "QuarnCore/Project/Project.h"
#include "QuarnVectorToolsPlugin/BooleanCommand.h"
#include "QuarnVectorToolsPlugin/Shape.h"
#include "QuarnVectorToolsPlugin/tests/Commands/CommandTestSupport.h"

namespace quarn {
namespace {

using namespace quarn::vectortest;
using Kind = BooleanCommand::Kind;

TEST(BooleanCommand, VocabularyFollowsTheKind) {
    struct Row {
        Kind kind;
        const char *id, *title, *symbol, *summary;
    };
    const Row rows[] = {
        {Kind::weld, "com.quarn.vector.weld", "Weld", "square.on.square.squareshape.controlhandles",
         "Merge overlapping closed shapes into one outline."},
        {Kind::subtract, "com.quarn.vector.subtract", "Subtract", "square.on.square.dashed",
         "Cut the other shapes out of the largest one."},
        {Kind::intersect, "com.quarn.vector.intersect", "Intersect", "square.on.square.intersection.dashed",
         "Keep only the area all the shapes share."},
    };
    for (const Row& r : rows) {
        const BooleanCommand c(r.kind);
        EXPECT_EQ(c.id(), r.id);
        EXPECT_EQ(c.title(), r.title);
        EXPECT_EQ(c.symbol(), r.symbol);
        EXPECT_EQ(c.summary(), r.summary);
        EXPECT_TRUE(c.parameters().empty());
        // The raw text must survive the round trip for every kind; text that names no kind gives
        // nothing, not a default.
        EXPECT_EQ(BooleanCommand::kindFromRaw(BooleanCommand::rawValue(r.kind)), r.kind);
    }
    EXPECT_EQ(BooleanCommand::kindFromRaw("union"), std::nullopt);
}

// What counts is shapes, not paths: two closed paths in one group are one shape, and an open path
// is none. The rule is the same for all three kinds, so each row runs with each of them.
TEST(BooleanCommand, EnabledWithTwoClosedShapes) {
    const Uuid g = Uuid::random();
    struct Row {
        const char* name;
        std::vector<VectorPath> paths;
        bool enabled;
    };
    const std::vector<Row> rows = {
        {"one closed and one open path", {squarePath(0, 0, 1, 1), openPath({{0, 0}, {5, 5}})}, false},
        {"two paths of one group", {squarePath(0, 0, 1, 1, g), squarePath(2, 2, 3, 3, g)}, false},
        {"a group and another closed path", {squarePath(0, 0, 1, 1, g), squarePath(2, 2, 3, 3, g), squarePath(5, 5, 6, 6)}, true},
        {"nothing", {}, false},
    };
    for (const Row& r : rows)
        for (Kind k : BooleanCommand::allKinds) EXPECT_EQ(BooleanCommand(k).isEnabled(r.paths), r.enabled) << r.name;
}

// One run of a boolean command. The selection is built by a function so that a row can make a
// group id and share it among its paths. The area is net, and outer and holes are counted
// separately because different sets of loops can have the same net area.
struct BooleanCase {
    const char* name;
    Kind kind;
    std::function<std::vector<VectorPath>()> selection;
    double area;        // of the added paths, holes negative
    int outer, holes;   // added paths by orientation
    std::optional<std::string> message;
};

TEST(BooleanCommand, RunsGiveTheRegionAndTheMessage) {
    const Project project = Project::newJob();
    // Worked areas: cutting a 2 x 2 square from the 10 x 10 one leaves 100 - 4 = 96 with one hole;
    // the equal 4 x 4 squares overlap in a 2 x 4 strip, leaving 16 - 8 = 8; and the 2 x 2 squares
    // of the last row share a 1 x 1 corner. Where nothing is left, intersect and subtract each
    // have their own sentence.
    const std::vector<BooleanCase> cases = {
        {"weld merges a group's closed paths with another path", Kind::weld,
         [] {
             const Uuid g = Uuid::random();
             // The bar is 5 x 1 and covers a 1 x 1 piece of each square, hence the two ones taken
             // off the sum.
             return std::vector{squarePath(0, 0, 2, 2, g), squarePath(5, 0, 7, 2, g), squarePath(1, 0, 6, 1)};
         },
         // The bar joins the group's two squares into one outline.
         4 + 4 + 5 - 1 - 1, 1, 0, std::nullopt},
        {"subtract: the large square is the subject, listed second", Kind::subtract,
         [] { return std::vector{squarePath(4, 4, 6, 6), squarePath(0, 0, 10, 10)}; }, 96, 1, 1, std::nullopt},
        {"subtract: of two equal areas the first selected is the subject", Kind::subtract,
         [] { return std::vector{squarePath(0, 0, 4, 4), squarePath(2, 0, 6, 4)}; }, 8, 1, 0, std::nullopt},
        {"weld fills a grouped hole that another shape covers", Kind::weld,
         [] {
             const Uuid g = Uuid::random();
             // The third square spans 2 to 7 and so covers the hole from 3 to 6 entirely, which
             // leaves the full 10 x 10 outline.
             return std::vector{squarePath(0, 0, 10, 10, g), squarePath(3, 3, 6, 6, g), squarePath(2, 2, 7, 7)};
         },
         100, 1, 0, std::nullopt},
        {"intersect of shapes apart leaves nothing", Kind::intersect,
         [] { return std::vector{squarePath(0, 0, 1, 1), squarePath(5, 5, 6, 6)}; }, 0, 0, 0,
         "The shapes don't overlap, so nothing is left."},
        {"subtract of a covered subject leaves nothing", Kind::subtract,
         [] { return std::vector{squarePath(0, 0, 4, 4), squarePath(0, 0, 4, 4)}; }, 0, 0, 0, "Nothing is left."},
        {"weld with three open paths", Kind::weld,
         [] {
             // The two squares overlap in a 1 x 2 strip: 4 + 4 - 2 = 6. The open paths cross them
             // without changing the region and only appear in the message.
             return std::vector{squarePath(0, 0, 2, 2), openPath({{0, 0}, {1, 5}}), squarePath(1, 0, 3, 2),
                                openPath({{0, 0}, {1, 6}}), openPath({{0, 0}, {1, 7}})};
         },
         6, 1, 0, "3 open vectors were left as they were."},
        {"intersect with one open path", Kind::intersect,
         [] { return std::vector{squarePath(0, 0, 2, 2), squarePath(1, 1, 3, 3), openPath({{0, 0}, {1, 5}})}; }, 1, 1,
         0, "1 open vector was left as it was."},
    };
    for (const BooleanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<VectorPath> selection = c.selection();
        const VectorCommandResult r = BooleanCommand(c.kind).run(selection, project);
        int outer = 0, holes = 0;
        for (const VectorPath& p : r.added) {
            // The sign of the area tells the loops apart: outer loops run counterclockwise and are
            // positive, holes run clockwise and are negative.
            EXPECT_TRUE(p.closed());
            (areaOf(p) > 0 ? outer : holes) += 1;
        }
        EXPECT_EQ(outer, c.outer);
        EXPECT_EQ(holes, c.holes);
        EXPECT_NEAR(netAreaOf(r.added), c.area, 1e-9);
        EXPECT_EQ(r.message, c.message);
        std::vector<Uuid> added;
        for (const VectorPath& p : r.added) added.push_back(p.id);
        // Every closed path maps to all the added paths; open ones stay.
        for (const VectorPath& p : selection) {
            if (p.closed()) {
                // Holds even when nothing is left: the path is then listed with an empty set of
                // successors, which differs from not being listed at all. It must stop the test,
                // since at() throws on a missing id.
                ASSERT_TRUE(r.replacements.count(p.id));
                EXPECT_EQ(r.replacements.at(p.id), added);
            } else {
                EXPECT_FALSE(r.replacements.count(p.id));
            }
        }
        EXPECT_TRUE(r.moved.empty());
        EXPECT_TRUE(r.pluginData.empty());
    }
}

// The cutter lies inside the subject, so the result is an outline and a hole that need to stay
// together. They get a new group even though the cutter already had one.
TEST(BooleanCommand, AHoleAndItsOutlineShareANewGroup) {
    const Project project = Project::newJob();
    const Uuid old = Uuid::random();
    const std::vector<VectorPath> sel = {squarePath(4, 4, 6, 6, old), squarePath(0, 0, 10, 10)};
    const VectorCommandResult r = BooleanCommand(Kind::subtract).run(sel, project);
    ASSERT_EQ(r.added.size(), 2u);
    ASSERT_TRUE(r.added[0].groupID);
    EXPECT_EQ(r.added[0].groupID, r.added[1].groupID);
    EXPECT_NE(r.added[0].groupID, old);
}

// The group takes part through its closed member alone. Its open member is neither consumed nor
// listed, so the two replacements are the grouped square and the ungrouped one.
TEST(BooleanCommand, AnOpenPathInsideAGroupStays) {
    const Project project = Project::newJob();
    const Uuid g = Uuid::random();
    const VectorPath open = openPath({{0, 0}, {9, 9}}, g);
    const std::vector<VectorPath> sel = {squarePath(0, 0, 2, 2, g), open, squarePath(1, 1, 3, 3)};
    const VectorCommandResult r = BooleanCommand(Kind::weld).run(sel, project);
    EXPECT_FALSE(r.replacements.count(open.id));
    EXPECT_EQ(r.replacements.size(), 2u);
    EXPECT_EQ(r.message, "1 open vector was left as it was.");
}

// The two grouped squares are one shape and the open path none, so the selection comes to one
// shape and is refused by every kind.
TEST(BooleanCommand, TooFewShapesIsRefusedWithTheSentence) {
    const Project project = Project::newJob();
    const Uuid g = Uuid::random();
    for (Kind k : BooleanCommand::allKinds) {
        try {
            BooleanCommand(k).run({squarePath(0, 0, 1, 1, g), squarePath(2, 2, 3, 3, g), openPath({{0, 0}, {1, 1}})},
                                  project);
            // Reached only when run() returns; without it a command that accepts the selection
            // would pass the test.
            ADD_FAILURE() << "no error";
        } catch (const VectorCommandError& e) {
            EXPECT_EQ(e.message(), "Select two or more closed shapes. Grouped vectors count as one shape.");
        }
    }
}

// Shapes come in the order of their first member: g with paths 0 and 3, the ungrouped path, h,
// then the open path. That order matters to callers, since subtract picks the first of equally
// large shapes as its subject.
TEST(ShapeSplit, GroupsGatherWhereverTheyStand) {
    const Uuid g = Uuid::random(), h = Uuid::random();
    const std::vector<VectorPath> paths = {squarePath(0, 0, 1, 1, g), squarePath(0, 0, 1, 1), squarePath(0, 0, 1, 1, h),
                                           squarePath(0, 0, 1, 1, g), openPath({{0, 0}, {1, 1}})};
    const std::vector<Shape> shapes = Shape::split(paths);
    ASSERT_EQ(shapes.size(), 4u);
    EXPECT_EQ(shapes[0].groupID, g);
    ASSERT_EQ(shapes[0].paths.size(), 2u);
    // The later member joins the shape its group already has, behind the earlier one.
    EXPECT_EQ(shapes[0].paths[1].id, paths[3].id);
    EXPECT_EQ(shapes[1].groupID, std::nullopt);
    EXPECT_EQ(shapes[2].groupID, h);
    // An open path still forms a shape of its own, but one without closed paths or loops.
    EXPECT_TRUE(shapes[3].closed().empty());
    EXPECT_TRUE(shapes[3].loops().empty());
}

TEST(ShapeAsPaths, AHoleJoinsTheSmallestOuterLoopHoldingIt) {
    // Outer 20 x 20, inner outer 10 x 10 inside it, a hole inside both, and a
    // hole in no outer loop.
    const PolygonClipper::Loops nested = {
        {{0, 0}, {20, 0}, {20, 20}, {0, 20}},
        {{5, 5}, {15, 5}, {15, 15}, {5, 15}},
        {{8, 8}, {8, 12}, {12, 12}, {12, 8}},
        {{30, 30}, {30, 31}, {31, 31}, {31, 30}},
    };
    // Loops one and two run counterclockwise and are outlines; three and four run clockwise and
    // are holes.
    const std::vector<VectorPath> paths = asPaths(nested);
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0].groupID, std::nullopt);
    // The hole lies inside both outlines, of areas 400 and 100, and joins the smaller. Grouping it
    // with the larger would tie it to the wrong part.
    ASSERT_TRUE(paths[1].groupID);
    EXPECT_EQ(paths[2].groupID, paths[1].groupID);
    // A hole that no outline holds is still returned, without a group. So is the large outline,
    // which has no hole of its own.
    EXPECT_EQ(paths[3].groupID, std::nullopt);
    for (const VectorPath& p : paths) {
        EXPECT_TRUE(p.closed());
        EXPECT_EQ(p.layerID, std::nullopt);
        EXPECT_FALSE(p.curve());
    }
    // The points keep their order, so a hole stays clockwise and can still be told from an outline
    // by its area.
    EXPECT_EQ(paths[2].points(), nested[2]);
}

} // namespace
} // namespace quarn
