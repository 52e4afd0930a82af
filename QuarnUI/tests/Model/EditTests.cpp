/*
 * Exercises the application model's editing rules through a test harness: default settings, undo
 * and redo, the change log, selection, live edits and layers. Recorded edits go through mutate or
 * the editing calls, which push an undo step and log a label, while setProject writes directly and
 * does neither. Most tests draw a few rectangles, run one or two edits and then compare the
 * project with the stacks, the log or the selection.
 */
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/ViewRequests.h"
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "QuarnKit/Design/SelectTool.h"
#include "QuarnUI/model/LayersPanelState.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"

namespace quarn {
namespace {

using testing::changeLabels;
using testing::ModelHarness;
using testing::rectanglePath;

// Returns the newest n labels, oldest of them first. Taking the smaller of n and the log's size
// keeps the start iterator in range when the log is shorter.
std::vector<std::string> lastLabels(const Project& p, std::size_t n) {
    const auto all = changeLabels(p);
    return {all.end() - static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end()};
}

TEST(AppModelDefaults, FreshModelWithNoStoredDefaults) {
    ModelHarness h;
    AppModel& m = h.m();
    EXPECT_EQ(m.editing().activeToolID(), SelectTool::toolID);
    EXPECT_EQ(m.editing().activeTool()->id(), "select");
    EXPECT_DOUBLE_EQ(m.generation().autoRecalcDelay(), 0.5);
    EXPECT_TRUE(m.view().showToolpaths());
    EXPECT_TRUE(m.view().showDimensions());
    EXPECT_TRUE(m.view().showWoodGrain());
    EXPECT_EQ(m.view().panels(), (SidePanelsState{false, false}));
    EXPECT_FALSE(m.document().dirty());
    EXPECT_TRUE(m.document().undoStack().empty());
    EXPECT_TRUE(m.document().redoStack().empty());
    EXPECT_FALSE(m.document().undoLabel());
    EXPECT_EQ(m.view().viewMode(), ViewMode::design);
    EXPECT_EQ(m.view().sidebarTab(), SidebarTab::design);
    EXPECT_EQ(m.layersPanelState().layersPanel(), FloatingPanelPlacement{});
    // The six drawing tools and the Text tool, and no plug-in from the explicit empty list.
    EXPECT_EQ(m.plugins().designTools().tools().size(), 7u);
    // The harness was built without a plug-in list of its own, and nothing may be loaded in that
    // case.
    EXPECT_TRUE(m.plugins().loaded().empty());
}

TEST(AppModelDefaults, StoredDefaultsAreReadWithTheirTypes) {
    ModelHarness h;
    h.settings.setValue("preview.dimensions", std::string("no")); // wrong type: reads as shown
    h.settings.setValue("canvas.woodGrain", false);
    h.settings.setValue("panels.sidebarCollapsed", true);
    h.settings.setValue("panels.inspectorCollapsed", std::int64_t{1}); // not a Bool: not collapsed
    // The harness has already built a model, so the settings written above need a new one to be
    // read.
    h.build({});
    EXPECT_TRUE(h.m().view().showDimensions());
    EXPECT_FALSE(h.m().view().showWoodGrain());
    EXPECT_EQ(h.m().view().panels(), (SidePanelsState{true, false}));
}

TEST(AppModelEdit, DrawThenMoveUndoRedo) {
    ModelHarness h;
    AppModel& m = h.m();
    const VectorPath rect = rectanglePath(10, 10, 40, 20);
    m.editing().addPaths({rect}, true, "Draw");
    EXPECT_EQ(m.editing().selection(), (DesignHost::IDSet{rect.id}));
    EXPECT_TRUE(m.document().dirty());

    m.editing().transformSelection(Transform2D::translation(5, -3), "Move");
    // The left edge starts at 10 and moves by 5.
    EXPECT_EQ(m.document().project().path(rect.id)->bounds().minX, 15);
    // The history lists the newest step first.
    EXPECT_EQ(m.document().undoHistory(), (std::vector<std::string>{"Move", "Draw"}));

    m.document().undo();
    EXPECT_EQ(*m.document().project().path(rect.id), rect);
    // Undo does not remove the label from the log but appends an entry of its own, and so does
    // redo.
    EXPECT_EQ(lastLabels(m.document().project(), 2), (std::vector<std::string>{"Move", "Undo Move"}));
    EXPECT_EQ(m.document().redoHistory(), (std::vector<std::string>{"Move"}));

    m.document().redo();
    EXPECT_EQ(m.document().project().path(rect.id)->bounds().minX, 15);
    EXPECT_EQ(lastLabels(m.document().project(), 3), (std::vector<std::string>{"Move", "Undo Move", "Redo Move"}));
    EXPECT_EQ(m.document().undoLabel(), "Move");

    // A new edit after an undo empties redo.
    m.document().undo();
    // The undo above has put Move on the redo stack; this edit must clear it.
    m.editing().transformSelection(Transform2D::translation(1, 0), "Nudge");
    EXPECT_TRUE(m.document().redoStack().empty());
}

TEST(AppModelEdit, UndoStackKeepsTwoHundredWhileTheLogKeepsAll) {
    ModelHarness h;
    AppModel& m = h.m();
    const VectorPath rect = rectanglePath(0, 0, 10, 10);
    m.editing().addPaths({rect}, true, "Draw");
    // With the drawing this makes 201 edits, one more than the undo stack holds.
    for (int i = 0; i < 200; ++i) m.editing().transformSelection(Transform2D::translation(1, 0), "Move");
    EXPECT_EQ(m.document().undoStack().size(), 200u);
    EXPECT_EQ(m.document().project().changeLog->size(), 201u);
    // The oldest step, the drawing, is gone; the oldest left moved the rectangle once.
    EXPECT_EQ(m.document().undoStack().front().label, "Move");
    // A step holds the project as it was before its edit, so the first move's snapshot still has
    // the rectangle at 0.
    EXPECT_EQ(m.document().undoStack().front().project.path(rect.id)->bounds().minX, 0);
}

TEST(AppModelEdit, AnEditThatChangesNothingRecordsNothing) {
    ModelHarness h;
    AppModel& m = h.m();
    m.editing().addPaths({rectanglePath(0, 0, 10, 10)}, true, "Draw");
    // Leaves one step on the redo stack, which an edit wrongly taken as a change would clear.
    m.document().undo();
    // Drawing and undoing count as changes, so the flag is reset to make a new one visible.
    m.document().setDirty(false);
    const Project before = m.document().project();
    // Created after the setup, so it counts signals from the two empty edits alone.
    QSignalSpy spy(&m, &AppModel::changed);
    m.document().mutate("Nothing", [](Project&) {});
    // Writing the same value back is no change either.
    m.document().mutate("Same name", [](Project& p) { p.job.name = std::string(p.job.name); });
    EXPECT_EQ(m.document().project(), before);
    EXPECT_EQ(m.document().undoStack().size(), 0u);
    EXPECT_EQ(m.document().redoStack().size(), 1u);
    EXPECT_FALSE(m.document().dirty());
    EXPECT_EQ(spy.count(), 0);
}

TEST(AppModelEdit, UndoingACreationDropsItFromTheSelection) {
    ModelHarness h;
    AppModel& m = h.m();
    const VectorPath a = rectanglePath(0, 0, 10, 10);
    m.editing().addPaths({a}, true, "Draw");
    m.document().undo();
    // The drawn path was selected when it was added; an id without a path must not stay in the
    // selection.
    EXPECT_TRUE(m.editing().selection().empty());
    EXPECT_FALSE(m.document().project().path(a.id));
}

TEST(AppModelEdit, WhatAStepBringsBackIsSelected) {
    ModelHarness h;
    AppModel& m = h.m();
    const VectorPath a = rectanglePath(0, 0, 10, 10), b = rectanglePath(20, 0, 10, 10), c = rectanglePath(40, 0, 5, 5);
    m.editing().addPaths({a, b, c}, false, "Draw");
    m.editing().setSelection({a.id, b.id});
    m.editing().deleteSelection(std::nullopt, false);
    // Selecting another path first shows that undo replaces the selection with the restored pair
    // instead of adding to it.
    m.editing().setSelection({c.id});
    m.document().undo();
    EXPECT_EQ(m.editing().selection(), (DesignHost::IDSet{a.id, b.id})) << "the deleted pair came back";
    m.document().redo();
    // Redo deletes the pair again and does not go back to c, which was selected before the undo.
    EXPECT_TRUE(m.editing().selection().empty()) << "deleted again";

    // A step that brings nothing back keeps what still exists selected.
    m.editing().setSelection({c.id});
    m.editing().transformSelection(Transform2D::translation(3, 0), "Move");
    m.document().undo();
    EXPECT_EQ(m.editing().selection(), DesignHost::IDSet{c.id});
}

// A direct write marks the document as changed but leaves no undo step and no log entry. Live
// edits rely on this for their intermediate positions.
TEST(AppModelEdit, DirectWritesMarkDirtyWithoutHistory) {
    ModelHarness h;
    AppModel& m = h.m();
    Project p = m.document().project();
    p.job.name = "Sign";
    m.document().setProject(p);
    EXPECT_TRUE(m.document().dirty());
    EXPECT_TRUE(m.document().undoStack().empty());
    EXPECT_TRUE(m.document().project().changeLog->empty());
}

TEST(AppModelEdit, LiveEditIsOneStepAndStrayEndsLeaveTheStacksAlone) {
    ModelHarness h;
    AppModel& m = h.m();
    const VectorPath a = rectanglePath(0, 0, 10, 10);
    m.editing().addPaths({a}, true, "Draw");
    // Copied before the live edit begins; this is the state that one undo must return to.
    const Project start = m.document().project();

    m.editing().beginLiveEditWithLabel("Resize");
    Project moved = m.document().project();
    moved.transformVectors({a.id}, Transform2D::translation(3, 0), false);
    // An intermediate position, written directly; the single step comes from ending the live edit.
    m.document().setProject(moved);
    m.editing().endLiveEdit(start);
    EXPECT_EQ(m.document().undoHistory(), (std::vector<std::string>{"Resize", "Draw"}));
    EXPECT_EQ(changeLabels(m.document().project()).back(), "Resize");

    // A cancel or end with no live edit open must not eat the newest step or
    // log a change under its label.
    const std::size_t logged = m.document().project().changeLog->size();
    m.editing().cancelLiveEdit();
    // Ending with the current project and no open edit must be ignored, as must the cancel before
    // it.
    m.editing().endLiveEdit(m.document().project());
    EXPECT_EQ(m.document().undoHistory(), (std::vector<std::string>{"Resize", "Draw"}));
    EXPECT_EQ(m.document().project().changeLog->size(), logged);

    m.document().undo();
    // One undo takes back the whole live edit, whatever number of direct writes it contained.
    EXPECT_EQ(*m.document().project().path(a.id), a);
}

TEST(AppModelEdit, FlipAndCenterMoveTheSelectionAsLabelled) {
    ModelHarness h;
    AppModel& m = h.m();
    Project p = m.document().project();
    // A known material size gives the expected centre: 300 by 150.
    p.job.width = 600;
    p.job.height = 300;
    m.document().setProject(p);
    // The triangle is lopsided, so a flip moves its upper point; a rectangle would look the same
    // afterwards.
    const VectorPath a(Uuid::random(), {{10, 10}, {12, 30}, {30, 10}}, true);
    const VectorPath b = rectanglePath(10, 10, 40, 20); // bounds (10,10)-(50,30)
    m.editing().addPaths({a}, true, "Draw");
    m.editing().mirrorSelection(true);
    // Bounds run from x = 10 to x = 30: a point at x = 12 lands at x = 28.
    bool found = false;
    // The mirrored x is 10 + 30 - 12 = 28, compared with a tolerance because it is the result of
    // floating-point arithmetic. The height of 30 must not change.
    for (const Vec2& v : m.document().project().path(a.id)->points())
        if (std::abs(v.x - 28) < 1e-9 && std::abs(v.y - 30) < 1e-9) found = true;
    EXPECT_TRUE(found);
    EXPECT_EQ(m.document().undoLabel(), "Flip horizontal");

    m.editing().addPaths({b}, true, "Draw");
    m.editing().centerSelectionOnMaterial();
    const Rect2 r = m.document().project().path(b.id)->bounds();
    // Half the material less half the rectangle: 300 - 20 = 280 across and 150 - 10 = 140 up.
    EXPECT_DOUBLE_EQ(r.minX, 280);
    EXPECT_DOUBLE_EQ(r.minY, 140);
    EXPECT_EQ(m.document().undoLabel(), "Center on material");

    // With nothing selected, the three edits below must add no undo step.
    m.editing().setSelection({});
    const std::size_t steps = m.document().undoStack().size();
    m.editing().mirrorSelection(false);
    m.editing().centerSelectionOnMaterial();
    m.editing().transformSelection(Transform2D::translation(1, 1), "Move");
    EXPECT_EQ(m.document().undoStack().size(), steps);
}

TEST(AppModelEdit, NewVectorsGoToTheActiveLayerUnlessItIsTheFirst) {
    ModelHarness h;
    AppModel& m = h.m();
    m.layers().addLayer();
    // The first layer exists from the start, so the added one has index 1 and becomes active.
    const Uuid second = (*m.document().project().layers)[1].id;
    EXPECT_EQ(m.layers().activeLayerID(), second);
    const VectorPath drawn = rectanglePath(0, 0, 5, 5);
    m.editing().addPaths({drawn}, true, "Draw");
    EXPECT_EQ(m.document().project().path(drawn.id)->layerID, second);

    VectorPath placed = rectanglePath(10, 0, 5, 5);
    // A path that already names a layer keeps it, even while another layer is active.
    placed.layerID = m.document().project().firstLayerID();
    m.editing().addPaths({placed}, false, "Import");
    EXPECT_EQ(m.document().project().path(placed.id)->layerID, m.document().project().firstLayerID());

    m.layers().setActiveLayerID(m.document().project().firstLayerID());
    const VectorPath onFirst = rectanglePath(20, 0, 5, 5);
    m.editing().addPaths({onFirst}, false, "Draw");
    // With the first layer active the path's layer is left unset instead of storing that layer's
    // id.
    EXPECT_FALSE(m.document().project().path(onFirst.id)->layerID);

    // An active id that matches no layer must not be written to a path, or the path would point at
    // nothing.
    m.layers().setActiveLayerID(Uuid::random());
    const VectorPath nowhere = rectanglePath(30, 0, 5, 5);
    m.editing().addPaths({nowhere}, false, "Draw");
    EXPECT_FALSE(m.document().project().path(nowhere.id)->layerID);
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// Undo and redo restore whole project snapshots but carry the text counter over from the current
// project. Otherwise an undo after a run would bring back numbers that were already used.
TEST(AppModelEdit, AnAdvancedTextCounterSurvivesUndo) {
    testing::ModelHarness h;
    AppModel& m = h.m();
    m.editing().addPaths({testing::rectanglePath(0, 0, 10, 10)}, true, "Draw");
    Project ran = m.document().project();
    // Set after the drawing, so the snapshot undo goes back to still holds the earlier counter.
    ran.setTextCounter(42); // a finished job run advanced it
    m.document().setProject(ran);
    m.document().undo();
    EXPECT_EQ(m.document().project().textCounter(), 42);
    EXPECT_TRUE(m.document().project().paths.empty());
    m.document().redo();
    // Redo has to carry the counter over as well.
    EXPECT_EQ(m.document().project().textCounter(), 42);
}

TEST(AppModelEdit, OptimizeReplacesTheSelectionWithItsResult) {
    testing::ModelHarness h;
    AppModel& m = h.m();
    // Two open halves of one square join into one closed path.
    const VectorPath a(Uuid::random(), {{0, 0}, {10, 0}, {10, 10}}, false);
    const VectorPath b(Uuid::random(), {{10, 10}, {0, 10}, {0, 0}}, false);
    const VectorPath keep = testing::rectanglePath(50, 50, 10, 10);
    m.editing().addPaths({a, b, keep}, false, "Draw");
    m.editing().setSelection({a.id, b.id});
    VectorOptimizer::Options options;
    options.joinGap = 0.5;
    const VectorOptimizer::Report report = m.editing().optimizeVectors(options);
    // The report counts the two selected halves and not the third path.
    EXPECT_EQ(report.pathsBefore, 2);
    EXPECT_EQ(report.pathsAfter, 1);
    EXPECT_EQ(m.document().undoLabel(), "Optimize for CNC");
    ASSERT_EQ(m.editing().selection().size(), 1u);
    // The joined path takes over the selection, which is how the test finds it without knowing its
    // id.
    EXPECT_TRUE(m.document().project().path(*m.editing().selection().begin())->closed());
    // The path outside the selection must survive, since optimizing replaces just what was
    // selected.
    EXPECT_TRUE(m.document().project().path(keep.id));
}

} // namespace
} // namespace quarn
