/*
 * Runs the vector tool commands through a whole application model and checks what the user would
 * see: undo label, toolpath links, alerts and resulting paths. The fixture loads the plugins,
 * installs a project with two squares and one toolpath, and selects both squares. A test then
 * looks up a command by id, runs it on the current selection, and reads the outcome back from the
 * document and the messages. Tests that need other geometry replace the fixture's project and then
 * set the selection again, since selections are held as path ids.
 */
#include <gtest/gtest.h>

#include "QuarnKit/Design/VectorCommand.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnVectorToolsPlugin/VectorToolsPlugins.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

using testing::ModelHarness;
using testing::rectanglePath;

// The application with the vector tools loaded, two overlapping squares
// selected and a toolpath on both.
struct VectorToolsApp {
    ModelHarness h{{}, VectorToolsPlugins::all()};
    // With position and size as arguments, a covers 10 to 30 and b covers 20 to 40 on both axes,
    // so they share the square from 20 to 30. Intersect needs that overlap to leave something. The
    // members keep the original ids for comparison after a command has replaced the paths.
    VectorPath a = rectanglePath(10, 10, 20, 20), b = rectanglePath(20, 20, 20, 20);
    Uuid toolpath = Uuid::random();

    VectorToolsApp() {
        ToolpathSpec spec;
        spec.id = toolpath;
        spec.pathIDs = {a.id, b.id};
        Project p(Project::defaultJob(), {a, b}, {spec});
        h.m().document().setProject(p);
        h.m().editing().setSelection({a.id, b.id});
    }
    AppModel& m() { return h.m(); }
    // Matches the exact id and returns null when no loaded plugin offers it, so a caller that
    // dereferences the result should assert on it first.
    std::shared_ptr<VectorCommand> command(const std::string& id) const {
        for (const auto& c : h.model->plugins().vectorCommandList())
            if (c->id() == id) return c;
        return nullptr;
    }
    // Returns the ids by value, so a list taken before an undo stays as it was. The project must
    // hold at least one toolpath, because front() on an empty list is undefined.
    std::vector<Uuid> toolpathPaths() const { return h.model->document().project().toolpaths->front().pathIDs; }
};

TEST(VectorToolsInTheApp, EachCommandIsOneUndoStepNamedAfterIt) {
    struct Row {
        const char* id;
        const char* title;
        ParameterValues values;
        bool keepsToolpathPaths; // the toolpath still names the squares
    };
    ParameterValues keepOff;
    // With "keep" off, Offset replaces the squares instead of adding to them, so this row expects
    // the toolpath to move to new ids while the default Offset row does not.
    keepOff.set("keep", false);
    const std::vector<Row> rows = {
        {"com.quarn.vector.weld", "Weld", {}, false},
        {"com.quarn.vector.subtract", "Subtract", {}, false},
        {"com.quarn.vector.intersect", "Intersect", {}, false},
        {"com.quarn.vector.offset", "Offset", {}, true},
        {"com.quarn.vector.offset", "Offset", keepOff, false},
        {"com.quarn.vector.grid-array", "Grid Array", {}, true},
        {"com.quarn.vector.circular-array", "Circular Array", {}, true},
        {"com.quarn.vector.nest", "Nest Parts", {}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.title);
        // A fresh application for each row keeps one command's edits, selection and undo history
        // from reaching the next.
        VectorToolsApp app;
        const auto command = app.command(r.id);
        ASSERT_TRUE(command);
        const Project before = app.m().document().project();
        app.m().editing().run(command, r.values);
        EXPECT_EQ(app.m().document().undoLabel(), r.title);
        if (r.keepsToolpathPaths) {
            EXPECT_EQ(app.toolpathPaths(), (std::vector<Uuid>{app.a.id, app.b.id}));
        } else {
            // The toolpath follows the replacements: the new outlines.
            const auto now = app.toolpathPaths();
            // Without this check an empty list would pass, as the loop below would have nothing to
            // test.
            EXPECT_FALSE(now.empty());
            for (const Uuid& id : now) {
                EXPECT_NE(id, app.a.id);
                EXPECT_NE(id, app.b.id);
                EXPECT_TRUE(app.m().document().project().path(id));
            }
        }
        // A single undo must bring back both the path count and the toolpath's ids; a command that
        // recorded its path edit and its toolpath edit separately would fail here.
        app.m().document().undo();
        EXPECT_EQ(app.m().document().project().paths->size(), before.paths->size());
        EXPECT_EQ(app.toolpathPaths(), (std::vector<Uuid>{app.a.id, app.b.id}));
    }
}

TEST(VectorToolsInTheApp, ErrorsAndMessagesShowInAnAlertTitledWithTheCommand) {
    VectorToolsApp app;
    // One square is below Weld's minimum of two shapes, so the command must report an error and
    // leave both paths in place.
    app.m().editing().setSelection({app.a.id});
    app.m().editing().run(app.command("com.quarn.vector.weld"));
    ASSERT_TRUE(app.m().messages().alert());
    EXPECT_EQ(app.m().messages().alert()->title, "Weld");
    EXPECT_EQ(app.m().messages().alert()->message,
              "Select two or more closed shapes. Grouped vectors count as one shape.");
    EXPECT_EQ(app.m().document().project().paths->size(), 2u);

    VectorToolsApp apart;
    Project p = apart.m().document().project();
    // The second square starts at 200, far beyond a's far edge at 30, so the intersection is
    // empty. Unlike the Weld error above, this message comes with a real edit: both inputs are
    // gone afterwards.
    p.paths = {apart.a, rectanglePath(200, 200, 5, 5)};
    apart.m().document().setProject(p);
    apart.m().editing().setSelection({p.paths[0].id, p.paths[1].id});
    apart.m().editing().run(apart.command("com.quarn.vector.intersect"));
    ASSERT_TRUE(apart.m().messages().alert());
    EXPECT_EQ(apart.m().messages().alert()->title, "Intersect");
    EXPECT_EQ(apart.m().messages().alert()->message, "The shapes don't overlap, so nothing is left.");
    EXPECT_TRUE(apart.m().document().project().paths->empty());
}

TEST(VectorToolsInTheApp, NestCarriesTheImportedMovesOfThePathsItMoves) {
    VectorToolsApp app;
    // One group of two squares away from the corner, so nesting moves it as one part.
    const Uuid g = Uuid::random();
    VectorPath a = rectanglePath(100, 100, 20, 20), b = rectanglePath(110, 110, 20, 20);
    a.groupID = g;
    b.groupID = g;
    ToolpathSpec spec;
    // Reusing the fixture's toolpath id ties the imported moves below to this toolpath, as they
    // are keyed by the same id.
    spec.id = app.toolpath;
    spec.kind = ToolpathKind("imported-moves");
    spec.pathIDs = {a.id, b.id};
    spec.tool.diameter = 6;
    spec.cutDepth = 3;
    Project p(Project::defaultJob(), {a, b}, {spec});
    p.importedMoves = std::vector<ImportedMoves>{ImportedMoves(
        app.toolpath, {{MoveKind::rapid, {100, 100, 5}}, {MoveKind::plunge, {100, 100, -3}}, {MoveKind::feed, {130, 130, -3}}})};
    app.m().document().setProject(p);
    app.m().editing().setSelection({a.id, b.id});
    // Establishes that the moves fit their paths before nesting, so the same check afterwards
    // shows that they travelled with them.
    ASSERT_EQ(app.m().document().project().importedMovesProblem(app.m().document().project().toolpaths->front()), std::nullopt);
    app.m().editing().run(app.command("com.quarn.vector.nest"), {});
    const Project& after = app.m().document().project();
    ASSERT_EQ(after.paths->size(), 2u);
    EXPECT_EQ(after.paths[0].id, a.id);
    // The group's corner goes from (100, 100) to (10, 10), a shift of -90 on both axes. Moves left
    // at their old coordinates would no longer lie on the squares.
    EXPECT_EQ(after.paths[0].bounds().minPoint(), Vec2(10, 10));
    EXPECT_EQ(after.toolpaths->front().pathIDs, (std::vector<Uuid>{a.id, b.id}));
    EXPECT_EQ(after.importedMovesProblem(after.toolpaths->front()), std::nullopt);
    ASSERT_TRUE(app.m().messages().alert());
    EXPECT_EQ(app.m().messages().alert()->title, "Nest Parts");
    // Two paths count as one part because they share a group id.
    EXPECT_EQ(app.m().messages().alert()->message, "Nested 1 part.");
}

} // namespace
} // namespace quarn
