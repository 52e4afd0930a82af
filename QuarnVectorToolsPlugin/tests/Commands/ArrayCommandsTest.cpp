/*
 * Checks the grid and circular array commands on three levels: the commands with their parameters,
 * the copies() function that gives copies their groups, and the layout functions that compute the
 * transforms. The command tables list the expected copies in order, without the selection's own
 * place, while the layout functions return that place too, as their first transform. Geometry on
 * whole numbers is compared exactly; positions that go through sine and cosine get a small
 * tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "QuarnCore/Project/Project.h"
#include "QuarnVectorToolsPlugin/ArrayCommands.h"
#include "QuarnVectorToolsPlugin/tests/Commands/CommandTestSupport.h"

namespace quarn {
namespace {

using namespace quarn::vectortest;

// The size matters because the commands report copies that leave the material. The default 600 x
// 400 holds every copy of the grid table, so those rows expect no message.
Project materialProject(double w = 600, double h = 400) {
    Project p = Project::newJob();
    p.job.width = w;
    p.job.height = h;
    return p;
}

Vec2 lowerLeft(const VectorPath& p) { return p.bounds().minPoint(); }

// One run of the grid command. Parameters missing from values take the command's defaults, and
// offsets fixes the number of copies and their order as well as their places.
struct GridRow {
    const char* name;
    ParameterValues values;
    std::vector<Vec2> offsets; // of each copy's lower-left corner from the selection's
};

// The pitch is the selection's size plus the gap: with the default gap of 5, 10 + 5 = 15 across
// and 4 + 5 = 9 up. The default grid is 3 columns by 2 rows, 6 places, and the selection fills the
// first, which leaves 5 copies. A gap of -10 makes the pitch across 0, so copies land on the
// selection and are still made.
TEST(GridArrayCommand, CopiesGoRowByRowFromTheSelection) {
    const Project project = materialProject();
    // A 10 x 4 selection at (20, 30).
    const std::vector<GridRow> rows = {
        {"defaults: five copies", {}, {{15, 0}, {30, 0}, {0, 9}, {15, 9}, {30, 9}}},
        {"one row, three columns", {{"columns", ParameterValue::ofInteger(3)}, {"rows", ParameterValue::ofInteger(1)}},
         {{15, 0}, {30, 0}}},
        {"columns 0 is one column", {{"columns", ParameterValue::ofInteger(0)}, {"rows", ParameterValue::ofInteger(3)}},
         {{0, 9}, {0, 18}}},
        {"a gap of minus the width stacks the columns",
         {{"columns", ParameterValue::ofInteger(3)}, {"rows", ParameterValue::ofInteger(1)}, {"gapX", ParameterValue::ofDouble(-10)}},
         {{0, 0}, {0, 0}}},
    };
    for (const GridRow& r : rows) {
        SCOPED_TRACE(r.name);
        const VectorPath src = squarePath(20, 30, 30, 34);
        const VectorCommandResult res = GridArrayCommand().runWithParameters({src}, project, r.values);
        // Stops the row here on a wrong count, since the loop indexes added by the expected
        // offsets.
        ASSERT_EQ(res.added.size(), r.offsets.size());
        for (std::size_t i = 0; i < r.offsets.size(); ++i) {
            EXPECT_EQ(lowerLeft(res.added[i]) - lowerLeft(src), r.offsets[i]) << i;
            EXPECT_NE(res.added[i].id, src.id);
            EXPECT_EQ(res.added[i].groupID, std::nullopt);
        }
        // The selection stays as it is: an array only adds paths and replaces none.
        EXPECT_TRUE(res.replacements.empty());
        EXPECT_EQ(res.message, std::nullopt);
    }
}

TEST(GridArrayCommand, RefusalsAndTheMaterialMessage) {
    const Project project = materialProject(100, 100);
    const ParameterValues oneByOne = {{"columns", ParameterValue::ofInteger(1)}, {"rows", ParameterValue::ofInteger(1)}};
    // Returns the sentence of the refusal, or "no error" when the command runs, so that a missing
    // refusal shows up as a plain text mismatch.
    const auto errorOf = [&](const VectorCommand& c, const std::vector<VectorPath>& sel, const ParameterValues& v) {
        try {
            c.runWithParameters(sel, project, v);
        } catch (const VectorCommandError& e) {
            return e.message();
        }
        return std::string("no error");
    };
    // A 1 x 1 grid has only the selection's own place, so there would be nothing to add.
    EXPECT_EQ(errorOf(GridArrayCommand(), {squarePath(0, 0, 1, 1)}, oneByOne), "Set more than one row or column.");
    EXPECT_EQ(errorOf(GridArrayCommand(), {}, {}), "Select the vectors to copy.");
    EXPECT_EQ(errorOf(CircularArrayCommand(), {}, {}), "Select the vectors to copy.");
    // The columns are held to 100: 9,999 copies of 102 paths pass the cap.
    const ParameterValues full = {{"columns", ParameterValue::ofInteger(1000)}, {"rows", ParameterValue::ofInteger(100)}};
    // 100 x 100 places less the selection's own are 9,999 copies, and 9,999 x 102 = 1,019,898.
    // Were the 1000 columns not held to 100, the sentence would name 99,999 x 102 = 10,199,898, so
    // the figure checks the limit on columns as well as the cap. With 100 paths the total would be
    // 999,900 and pass.
    std::vector<VectorPath> many;
    for (int i = 0; i < 102; ++i) many.push_back(squarePath(i, 0, i + 0.5, 0.5));
    EXPECT_EQ(errorOf(GridArrayCommand(), many, full),
              "That would make 1,019,898 vectors; Tavren makes at most 1,000,000 at once. Use fewer copies.");

    // Copies off the material, and a selection partly off it with copies on it.
    const VectorCommandResult off = GridArrayCommand().run({squarePath(60, 10, 90, 20)}, project);
    // The selection is 30 wide, so the default pitch is 35 and the second column spans 95 to 125
    // on a material 100 wide.
    EXPECT_EQ(off.message, "Some copies are off the material.");
    const ParameterValues up = {{"columns", ParameterValue::ofInteger(1)}, {"rows", ParameterValue::ofInteger(2)}};
    const VectorCommandResult partly = GridArrayCommand().runWithParameters({squarePath(-1, 0, 10, 10)}, project, up);
    // A single column keeps x, so the copy's left edge is at -1 like the selection's.
    EXPECT_EQ(partly.message, "Some copies are off the material.");
    const VectorCommandResult on = GridArrayCommand().runWithParameters({squarePath(0, 0, 10, 10)}, project, up);
    // The copy spans 0 to 10 across and 15 to 25 up. Lying along the material's edge at x = 0
    // doesn't count as off it.
    EXPECT_EQ(on.message, std::nullopt);
}

// Each call of copies() stands for one copy of the whole selection. New groups must differ from
// the selection's and from those of other copies, or picking one copy would pick the others with
// it.
TEST(ArrayCopies, GroupsFollowTheSelection) {
    const Uuid g = Uuid::random(), h = Uuid::random();
    const Transform2D t = Transform2D::translation(5, 0);
    // One ungrouped path: no group.
    EXPECT_EQ(copies({squarePath(0, 0, 1, 1)}, t)[0].groupID, std::nullopt);
    // Three ungrouped paths: one new group per copy.
    const std::vector<VectorPath> three = {squarePath(0, 0, 1, 1), squarePath(2, 0, 3, 1), squarePath(4, 0, 5, 1)};
    const auto a = copies(three, t), b = copies(three, t);
    // Checked first because two empty groups would also compare equal below.
    ASSERT_TRUE(a[0].groupID);
    EXPECT_EQ(a[1].groupID, a[0].groupID);
    EXPECT_EQ(a[2].groupID, a[0].groupID);
    EXPECT_NE(b[0].groupID, a[0].groupID);
    // Two groups: two new groups per copy, the structure kept.
    const auto two = copies({squarePath(0, 0, 1, 1, g), squarePath(2, 0, 3, 1, h), squarePath(4, 0, 5, 1, g)}, t);
    // Paths 0 and 2 shared g, so their copies share one new group; path 1 was in h and gets
    // another.
    EXPECT_EQ(two[0].groupID, two[2].groupID);
    EXPECT_NE(two[0].groupID, two[1].groupID);
    EXPECT_NE(two[0].groupID, g);
    EXPECT_NE(two[1].groupID, h);
    // The transform is applied to the points too: (0, 0) moved by (5, 0).
    EXPECT_EQ(two[0].points()[0], Vec2(5, 0));
}

// One run of the circular command. Angles run counterclockwise from the selection's own place,
// radius is how far the pivot lies below the selection's centre, and turned says whether copies
// rotate with their place or stay upright.
struct CircularRow {
    const char* name;
    ParameterValues values;
    std::vector<double> angles; // degrees of each copy
    double radius;
    bool turned;
};

// A full circle is divided by the count, since its end falls on its start: 360 / 6 = 60 degrees. A
// partial sweep is divided by the count less one, so that the last copy lands on its end: 180 / 4
// = 45 for five places, and 359.9 / 2 = 179.95 for three. The sign of the sweep gives the
// direction, so -360 with four places steps by -90.
TEST(CircularArrayCommand, CopiesGoRoundAPointBelowTheSelection) {
    const Project project = materialProject(1000, 1000);
    const std::vector<CircularRow> rows = {
        {"defaults", {}, {60, 120, 180, 240, 300}, 50, true},
        {"180 degrees, five copies", {{"count", ParameterValue::ofInteger(5)}, {"sweep", ParameterValue::ofDouble(180)}},
         {45, 90, 135, 180}, 50, true},
        {"minus 360 is a full circle", {{"count", ParameterValue::ofInteger(4)}, {"sweep", ParameterValue::ofDouble(-360)}},
         {-90, -180, -270}, 50, true},
        {"359.9 is not", {{"count", ParameterValue::ofInteger(3)}, {"sweep", ParameterValue::ofDouble(359.9)}},
         {179.95, 359.9}, 50, true},
        {"radius 0 spins in place", {{"count", ParameterValue::ofInteger(4)}, {"radius", ParameterValue::ofDouble(0)}},
         {90, 180, 270}, 0, true},
        {"not turned", {{"count", ParameterValue::ofInteger(4)}, {"rotate", ParameterValue::ofBool(false)}}, {90, 180, 270},
         50, false},
        {"radius 0 not turned stacks", {{"count", ParameterValue::ofInteger(3)}, {"radius", ParameterValue::ofDouble(0)},
                                        {"rotate", ParameterValue::ofBool(false)}},
         {0, 0}, 0, false},
    };
    for (const CircularRow& r : rows) {
        SCOPED_TRACE(r.name);
        // A 10 x 4 rectangle centred on (500, 500); its first point is a corner.
        const VectorPath src = squarePath(495, 498, 505, 502);
        const VectorCommandResult res = CircularArrayCommand().runWithParameters({src}, project, r.values);
        ASSERT_EQ(res.added.size(), r.angles.size());
        const Vec2 pivot(500, 500 - r.radius);
        for (std::size_t i = 0; i < r.angles.size(); ++i) {
            const double th = r.angles[i] * std::numbers::pi / 180;
            // A corner is compared rather than the centre: at radius 0 the centre stays put at
            // every angle, so only a corner shows whether the copy was turned.
            const Vec2 c0 = src.points()[0];
            const Vec2 centre(500, 500);
            // Rotates a point by th about the pivot, worked out here without the command's own
            // transforms.
            const auto turn = [&](Vec2 p) {
                const Vec2 q = p - pivot;
                return pivot + Vec2(q.x * std::cos(th) - q.y * std::sin(th), q.x * std::sin(th) + q.y * std::cos(th));
            };
            // An upright copy moves by the shift of the selection's centre. At radius 0 that shift
            // is zero, which is why the last row stacks its copies.
            const Vec2 expected = r.turned ? turn(c0) : c0 + (turn(centre) - centre);
            EXPECT_NEAR(res.added[i].points()[0].x, expected.x, 1e-9) << i;
            EXPECT_NEAR(res.added[i].points()[0].y, expected.y, 1e-9) << i;
        }
    }
}

// The count is the number of places including the selection's, so the paths added are one fewer
// than the count after it is held to its range.
TEST(CircularArrayCommand, CountsAreHeldToTheirRange) {
    const Project project = materialProject(1000, 1000);
    const VectorPath src = squarePath(495, 498, 505, 502);
    // Below the range: two places, one copy; above: 360 places.
    EXPECT_EQ(CircularArrayCommand().runWithParameters({src}, project, {{"count", ParameterValue::ofInteger(1)}}).added.size(), 1u);
    EXPECT_EQ(CircularArrayCommand().runWithParameters({src}, project, {{"count", ParameterValue::ofInteger(100000)}}).added.size(),
              359u);
}

// Tests the transforms without a selection. Unlike the commands' results, they start with the
// identity for the selection's own place.
TEST(ArrayCommandLayout, TransformsMatchTheCommands) {
    const auto g = ArrayCommandLayout::grid(3, 2, {10, 4}, {5, 5});
    ASSERT_EQ(g.size(), 6u);
    EXPECT_EQ(g[0], Transform2D::identity);
    // Places run along a row first, so index 4 in 3 columns is row 1, column 1: x = 10 + 5 and y =
    // 4 + 5.
    EXPECT_EQ(g[4].apply({0, 0}), Vec2(15, 9));
    // Counts below 1 are raised to 1, which leaves just the identity.
    EXPECT_EQ(ArrayCommandLayout::grid(0, -2, {1, 1}, {0, 0}).size(), 1u);
    const auto c = ArrayCommandLayout::circular(4, 360, {0, 0}, {0, 10}, false);
    ASSERT_EQ(c.size(), 4u);
    // The pivot is (0, 0) and the centre (0, 10). A quarter turn takes the centre to (-10, 0), a
    // shift of (-10, -10).
    EXPECT_NEAR(c[1].tx, -10, 1e-12);
    EXPECT_NEAR(c[1].ty, -10, 1e-12);
    // Without turning the transform is a pure translation, so this is exactly 1.
    EXPECT_EQ(c[1].a, 1);
    // The layout takes a count of 1 as given; it is the command that raises it to 2.
    EXPECT_EQ(ArrayCommandLayout::circular(1, 360, {0, 0}, {0, 10}, true).size(), 1u);
}

} // namespace
} // namespace quarn
