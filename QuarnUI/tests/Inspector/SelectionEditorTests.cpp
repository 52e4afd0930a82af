#include <gtest/gtest.h>

#include "QuarnUI/inspector/SelectionEditor.h"
#include "QuarnUI/tests/Inspector/InspectorFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"

namespace quarn {
namespace {

using testing::jobOf;
using testing::ModelHarness;
using testing::rectanglePath;

// The selection of the examples: bounds (320, 210) to (350, 260).
struct Selected {
    ModelHarness h;
    VectorPath shape = rectanglePath(320, 210, 30, 50);
    explicit Selected(XYOrigin origin = XYOrigin::center) {
        Project p = jobOf();
        p.job.xyOrigin = origin;
        p.paths.push_back(shape);
        p.paths.push_back(rectanglePath(0, 0, 5, 5)); // not selected, never moves
        h.m().document().setProject(p);
        h.m().editing().setSelection({shape.id});
    }
    AppModel& m() { return h.m(); }
    Rect2 bounds() { return m().editing().selectionBounds(); }
};

TEST(SelectionEditorShown, PositionsFromEachOrigin) {
    struct Row { XYOrigin origin; double x, y; };
    const Row rows[] = {
        {XYOrigin::center, 20, 10},
        {XYOrigin::bottomLeft, 320, 210},
        {XYOrigin::bottomRight, -280, 210},
        {XYOrigin::topLeft, 320, -190},
        {XYOrigin::topRight, -280, -190},
    };
    for (const Row& r : rows) {
        Selected s(r.origin);
        const SelectionEditor::Shown v = SelectionEditor::shown(s.m().document(), s.m().editing());
        EXPECT_DOUBLE_EQ(v.x, r.x) << r.origin.rawValue();
        EXPECT_DOUBLE_EQ(v.y, r.y) << r.origin.rawValue();
        EXPECT_DOUBLE_EQ(v.width, 30);
        EXPECT_DOUBLE_EQ(v.height, 50);
    }
}

TEST(SelectionEditorCommit, XAndYMoveAsOneStepEach) {
    Selected s;
    SelectionEditor::commitX(s.m().document(), s.m().editing(), 0);
    EXPECT_DOUBLE_EQ(s.bounds().minX, 300);
    EXPECT_DOUBLE_EQ(s.bounds().minY, 210);
    EXPECT_EQ(s.m().document().undoHistory(), std::vector<std::string>{"Move"});
    SelectionEditor::commitY(s.m().document(), s.m().editing(), -200);
    EXPECT_DOUBLE_EQ(s.bounds().minY, 0);
    EXPECT_EQ(s.m().document().undoStack().size(), 2u);
    // The shown value again: no step.
    SelectionEditor::commitY(s.m().document(), s.m().editing(), -200);
    EXPECT_EQ(s.m().document().undoStack().size(), 2u);
    EXPECT_DOUBLE_EQ(testing::pathIn(s.m().document().project(), s.m().document().project().paths[1].id).points()[0].x, 0);
}

TEST(SelectionEditorCommit, ResizeKeepsTheLowerLeftCorner) {
    struct Row {
        const char* what;
        bool width; // else height
        double value;
        bool lock;
        Rect2 expected;
        std::size_t steps;
    };
    const Rect2 same(320, 210, 350, 260);
    const Row rows[] = {
        {"width doubled, locked", true, 60, true, Rect2(320, 210, 380, 310), 1},
        {"width doubled, free", true, 60, false, Rect2(320, 210, 380, 260), 1},
        {"height halved, locked", false, 25, true, Rect2(320, 210, 335, 235), 1},
        {"height halved, free", false, 25, false, Rect2(320, 210, 350, 235), 1},
        {"width zero", true, 0, true, same, 0},
        {"width negative", true, -10, true, same, 0},
        {"height zero", false, 0, false, same, 0},
        {"width unchanged", true, 30, true, same, 0},
    };
    for (const Row& r : rows) {
        Selected s;
        if (r.width) SelectionEditor::commitWidth(s.m().editing(), r.value, r.lock);
        else SelectionEditor::commitHeight(s.m().editing(), r.value, r.lock);
        const Rect2 b = s.bounds();
        EXPECT_NEAR(b.minX, r.expected.minX, 1e-9) << r.what;
        EXPECT_NEAR(b.minY, r.expected.minY, 1e-9) << r.what;
        EXPECT_NEAR(b.maxX, r.expected.maxX, 1e-9) << r.what;
        EXPECT_NEAR(b.maxY, r.expected.maxY, 1e-9) << r.what;
        EXPECT_EQ(s.m().document().undoStack().size(), r.steps) << r.what;
        if (r.steps) {
            EXPECT_EQ(s.m().document().undoHistory().front(), "Resize") << r.what;
        }
    }
}

TEST(SelectionEditorCommit, ASideWithoutExtentNeverScales) {
    ModelHarness h;
    Project p = jobOf();
    const VectorPath line(Uuid::random(), {{10, 20}, {40, 20}}, false);
    p.paths.push_back(line);
    h.m().document().setProject(p);
    h.m().editing().setSelection({line.id});
    SelectionEditor::commitHeight(h.m().editing(), 10, true);
    EXPECT_TRUE(h.m().document().undoStack().empty());
    SelectionEditor::commitWidth(h.m().editing(), 60, true);
    const Rect2 b = h.m().editing().selectionBounds();
    EXPECT_DOUBLE_EQ(b.maxX - b.minX, 60);
    EXPECT_DOUBLE_EQ(b.minY, 20);
    EXPECT_DOUBLE_EQ(b.maxY, 20);
}

TEST(SelectionEditorCommit, NothingSelectedDoesNothing) {
    Selected s;
    s.m().editing().setSelection({});
    SelectionEditor::commitX(s.m().document(), s.m().editing(), 5);
    SelectionEditor::commitWidth(s.m().editing(), 5, true);
    EXPECT_TRUE(s.m().document().undoStack().empty());
}

TEST(SelectionEditorLock, AModelUsesItsOwnLock) {
    ModelHarness h;
    Project p = jobOf();
    const PlacedModel locked = testing::placeModel(p, 0, 0, 40, 20, testing::rampMap(8, 4), 5, "a", true);
    const PlacedModel free = testing::placeModel(p, 100, 0, 40, 20, testing::rampMap(8, 4), 5, "b", false);
    h.m().document().setProject(p);
    h.m().editing().setSelection({locked.frameID});
    EXPECT_TRUE(SelectionEditor::lockOn(h.m().document(), h.m().editing(), false));
    h.m().editing().setSelection({free.frameID});
    EXPECT_FALSE(SelectionEditor::lockOn(h.m().document(), h.m().editing(), true));
    h.m().editing().setSelection({locked.frameID, free.frameID});
    EXPECT_FALSE(SelectionEditor::lockOn(h.m().document(), h.m().editing(), false)) << "no single model: the inspector's lock";
}

TEST(SelectionEditorText, CountsVectors) {
    EXPECT_EQ(SelectionEditor::countText(1), "1 vector");
    EXPECT_EQ(SelectionEditor::countText(5), "5 vectors");
    EXPECT_EQ(SelectionEditor::countText(0), "0 vectors");
}

} // namespace
} // namespace quarn
