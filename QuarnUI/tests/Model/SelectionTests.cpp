/*
 * Checks how the selection is set, measured, grouped, deleted and moved, and how traced outlines
 * become selected paths. The tests act through the model's editing and then read the selection,
 * the project and the undo labels. The selection holds ids while the paths live in the project, so
 * several cases change the project underneath a selection and ask whether the answers still agree.
 * The long bounds test repeats one comparison after each kind of edit, and its steps build on each
 * other in order.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

using testing::ModelHarness;
using testing::rectanglePath;
using IDs = DesignHost::IDSet;

struct SelectionRules : ::testing::Test {
    ModelHarness h;
    // Refers into the harness, so h has to be declared, and thus built, first.
    AppModel& m = h.m();
    VectorPath a = rectanglePath(0, 0, 10, 10);
    VectorPath b = rectanglePath(20, 0, 10, 10);
    VectorPath c = rectanglePath(40, 0, 10, 10);

    // Adds the paths without selecting them; each test starts with an empty selection.
    SelectionRules() { m.editing().addPaths({a, b, c}, false, "Draw"); }
};

TEST_F(SelectionRules, IdsThatNameNothingFallBackToWhatSurvives) {
    m.editing().setSelection({a.id, b.id});
    m.document().mutate("Delete", [&](Project& p) { p.paths.eraseIf([&](const VectorPath& v) { return v.id == a.id; }); });
    // A request made up only of unknown ids keeps the old selection less what was deleted: {a, b}
    // without a leaves {b}.
    m.editing().setSelection({Uuid::random()});
    EXPECT_EQ(m.editing().selection(), (IDs{b.id}));
    // An empty request does clear, unlike an unknown id, so the next fallback has nothing to
    // return to.
    m.editing().setSelection({});
    m.editing().setSelection({Uuid::random()});
    EXPECT_TRUE(m.editing().selection().empty());
    // One known id is enough to replace the selection; the unknown one beside it is dropped.
    m.editing().setSelection({c.id, Uuid::random()});
    EXPECT_EQ(m.editing().selection(), (IDs{c.id}));
}

TEST_F(SelectionRules, ThePendingTipGoesOnlyWithARealChange) {
    m.editing().setSelection({a.id});
    const Uuid model = Uuid::random();
    m.editing().setPendingDetailTip(model);
    // Setting the same ids again counts as no change, so the tip survives it.
    m.editing().setSelection({a.id});
    EXPECT_EQ(m.editing().pendingDetailTip(), model);
    m.editing().setSelection({b.id});
    EXPECT_FALSE(m.editing().pendingDetailTip());
}

TEST_F(SelectionRules, PathsInProjectOrderAndTheirBounds) {
    // With nothing selected the bounds come back inverted, minimum above maximum, so they need
    // that test before use as a rectangle.
    EXPECT_TRUE(m.editing().selectionBounds().minX > m.editing().selectionBounds().maxX);
    m.editing().setSelection({c.id, a.id});
    // The ids were given as c, a, but the paths come back in project order.
    const auto paths = m.editing().selectedPaths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].id, a.id);
    EXPECT_EQ(paths[1].id, c.id);
    const Rect2 r = m.editing().selectionBounds();
    EXPECT_DOUBLE_EQ(r.minX, 0);
    // The far edge is c's: 40 + 10.
    EXPECT_DOUBLE_EQ(r.maxX, 50);
    EXPECT_FALSE(m.editing().selectionIsText());
}

// The bounds kept by chunk of paths follow every edit: each answer equals a
// fresh pass over all paths.
TEST(SelectionBounds, KeptBoundsFollowEditsUndoRedoDeletesReordersAndLayerMoves) {
    ModelHarness h;
    AppModel& m = h.m();
    std::vector<VectorPath> paths;
    for (int i = 0; i < 300; ++i) paths.push_back(rectanglePath(i * 3.0, (i % 7) * 5.0, 2, 2));
    m.editing().addPaths(paths, false, "Draw");
    // Compares with exact equality on purpose: kept bounds must hold the same numbers a full pass
    // finds, not close ones. The trace names the failing step.
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        const Rect2 fresh = boundsOfPaths(m.document().project(), m.editing().selection());
        const Rect2 kept = m.editing().selectionBounds();
        EXPECT_EQ(kept.minX, fresh.minX);
        EXPECT_EQ(kept.minY, fresh.minY);
        EXPECT_EQ(kept.maxX, fresh.maxX);
        EXPECT_EQ(kept.maxY, fresh.maxY);
    };
    // Picks paths near the start, middle and end. They span x 15 to 899 and y 0 to 27: path 299
    // starts at 897 and is 2 wide, path 5 has its top at 25 + 2.
    m.editing().setSelection({paths[5].id, paths[140].id, paths[299].id});
    check("selected");
    m.editing().transformSelection(Transform2D::translation(-40, 7), "Move");
    check("moved");
    m.document().undo();
    check("undone");
    m.document().redo();
    check("redone");
    Project live = m.document().project();
    // Path 140 stands at x 380 after the redone move and jumps to 1380, past path 299, so the
    // right edge has to follow a change that came through setProject() instead of mutate().
    live.paths.mutableAt(140) = live.paths[140].transformed(Transform2D::translation(1000, 0));
    m.document().setProject(live);
    check("a live step");
    m.document().mutate("Reorder", [](Project& p) {
        std::vector<VectorPath> v = p.paths.vector();
        // Reversing moves the selected paths from 5, 140 and 299 to 294, 159 and 0 while their ids
        // stay, so bounds remembered by position alone would be wrong.
        std::reverse(v.begin(), v.end());
        p.paths.assign(v);
    });
    check("reordered");
    m.editing().setSelection({paths[299].id});
    check("one path");
    m.editing().deleteSelection(std::nullopt, true);
    check("deleted");
    m.editing().setSelection({paths[3].id, paths[200].id});
    m.layers().addLayer();
    m.layers().moveSelectionToLayer(m.document().project().layers->back().id);
    check("moved to a new layer");
    // The new rectangle lies far outside the others, so counting it by mistake would pull the
    // minimum to -500.
    m.document().mutate("Grow", [&](Project& p) { p.paths.mutableAt(0) = rectanglePath(-500, -500, 1, 1); });
    check("an unselected path changed");
    // Two paths now carry one selected id; the kept bounds must treat the double just as the full
    // pass does.
    m.document().mutate("Rename", [&](Project& p) { p.paths.mutableAt(10).id = paths[3].id; });
    check("a second path under a selected id");
    m.editing().setSelection({});
    check("nothing selected");
}

TEST_F(SelectionRules, DeleteAndGroupWithTheirLabels) {
    // Stands on all three paths, to show below that deleting a path also takes its id out of the
    // toolpath.
    ToolpathSpec s;
    s.id = Uuid::random();
    s.name = "Profile";
    s.kind = ToolpathKind("profile");
    s.pathIDs = {a.id, b.id, c.id};
    m.document().mutate("Create toolpath", [&](Project& p) { p.toolpaths.mutate().push_back(s); });

    m.editing().setSelection({a.id});
    EXPECT_FALSE(m.editing().canGroupSelection());
    EXPECT_FALSE(m.editing().canUngroupSelection());
    m.editing().setSelection({a.id, b.id, c.id});
    EXPECT_TRUE(m.editing().canGroupSelection());
    m.editing().groupSelection();
    EXPECT_EQ(m.document().undoLabel(), "Group");
    // The whole group is selected, so grouping it again would change nothing.
    EXPECT_FALSE(m.editing().canGroupSelection());
    EXPECT_TRUE(m.editing().canUngroupSelection());
    // Setting part of a group does not pull in the rest; expandGroups() does that when asked. This
    // is why the deletion below counts 2 vectors and leaves c.
    m.editing().setSelection({a.id, b.id});
    EXPECT_TRUE(m.editing().canGroupSelection()); // a proper part of the group
    EXPECT_EQ(m.editing().expandGroups({a.id}), (IDs{a.id, b.id, c.id}));

    m.editing().deleteSelection();
    EXPECT_EQ(m.document().undoLabel(), "Delete 2 vectors");
    EXPECT_TRUE(m.editing().selection().empty());
    EXPECT_EQ(m.document().project().toolpaths->front().pathIDs, (std::vector<Uuid>{c.id}));
    m.editing().setSelection({c.id});
    m.editing().deleteSelection();
    EXPECT_EQ(m.document().undoLabel(), "Delete vector");
    EXPECT_EQ(m.document().project().toolpaths->size(), 1u); // a toolpath without paths stays
    m.editing().setSelection({});
    // With nothing selected, neither deleting nor grouping may leave an undo step.
    const std::size_t steps = m.document().undoStack().size();
    m.editing().deleteSelection();
    m.editing().groupSelection();
    EXPECT_EQ(m.document().undoStack().size(), steps);
}

TEST(TracedVectors, CentredOnTheMaterialAsOneSelectedGroup) {
    ModelHarness h;
    AppModel& m = h.m();
    Project p = m.document().project();
    p.job.width = 600;
    p.job.height = 400;
    m.document().setProject(p);
    // Starts in preview with the fit counter noted, so the switch to design and the single fit
    // request are both visible afterwards.
    m.view().setViewMode(ViewMode::preview);
    const int zoom = m.view().zoomToFitRequest();
    const std::vector<std::vector<Vec2>> outlines{{{0, 0}, {100, 0}, {100, 50}, {0, 50}, {0, 25}},
                                                  {{10, 10}, {20, 10}, {15, 20}}};
    // The outlines are centred together: their joint box is 100 by 50 on a 600 by 400 board, so
    // the shift is (600 - 100) / 2 = 250 and (400 - 50) / 2 = 175.
    m.editing().addTracedVectors(outlines, 0.1, true);
    EXPECT_EQ(m.document().undoLabel(), "Image to vectors");
    const auto paths = m.editing().selectedPaths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].groupID, paths[1].groupID);
    // Needed beside the comparison above, which two paths without a group would also pass.
    EXPECT_TRUE(paths[0].groupID);
    // A triangle stays its three points, moved by (250, 175).
    EXPECT_EQ(paths[1].points(), (std::vector<Vec2>{{260, 185}, {270, 185}, {265, 195}}));
    EXPECT_FALSE(paths[1].curve());
    EXPECT_EQ(m.view().viewMode(), ViewMode::design);
    EXPECT_EQ(m.view().zoomToFitRequest(), zoom + 1);
    const std::size_t steps = m.document().undoStack().size();
    m.editing().addTracedVectors({}, 0.1, true);
    EXPECT_EQ(m.document().undoStack().size(), steps);
}

} // namespace
} // namespace quarn
