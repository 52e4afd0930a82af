/*
 * Plays mouse gestures on the select tool over a real application model and checks what they leave
 * in the project, the undo history and the dirty flag. ModelCanvas links the two: it builds the
 * events from world points, hands the tool the model's editing as its host and answers hit tests
 * from the current project. A gesture has to arrive as press, drags and release, since the tests
 * look for one finished step after the release.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Canvas/CanvasInput.h"
#include "QuarnKit/Design/CanvasContext.h"
#include "QuarnKit/Design/SelectTool.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"

namespace quarn {
namespace {

using testing::changeLabels;
using testing::ModelHarness;
using testing::rectanglePath;

// A canvas at one point per millimetre with y running down in view points.
class ModelCanvas : public CanvasContext {
public:
    explicit ModelCanvas(AppModel& m) : model(m) {}
    AppModel& model;

    DesignHost& host() override { return model.editing(); }
    double scale() const override { return 1; }
    std::optional<Vec2> hoverWorld() const override { return std::nullopt; }
    // Flips y about 500, so world (20, 5) shows at (20, 495); toWorld() is the exact inverse and
    // the two must change together.
    QPointF toView(Vec2 w) const override { return {w.x, 500 - w.y}; }
    Vec2 toWorld(QPointF v) const override { return {v.x(), 500 - v.y()}; }
    // Points pass through unsnapped, so a drag moves paths by exactly the distance the test gives.
    Vec2 snap(Vec2 w) const override { return w; }
    double gridStep() const override { return 10; }
    std::optional<Uuid> hitTest(Vec2 w) const override {
        return model.document().project().hitTestPath(w, PickReach::vectorPrecise);
    }
    void requestRedraw() override {}
    void drawLabel(const std::string&, QPointF) override {}

    // The first two fields get the same world point, in keeping with snap() changing nothing.
    ToolEvent at(Vec2 w, std::uint32_t mods = 0) const { return ToolEvent{w, w, toView(w), KeyModifiers(mods), 1}; }
};

struct SelectToolOnModel : ::testing::Test {
    // The harness must stay declared before the canvas, which holds a reference to its model and
    // is initialized from it.
    ModelHarness h;
    ModelCanvas canvas{h.m()};
    SelectTool tool;
    VectorPath a = rectanglePath(0, 0, 10, 10);
    VectorPath b = rectanglePath(20, 0, 10, 10);
    VectorPath c = rectanglePath(40, 0, 10, 10);

    SelectToolOnModel() {
        // The paths end up selected, which is why a drag that starts on b carries a and c along.
        // Clearing the dirty flag afterwards leaves it to the gesture alone to set it.
        h.m().editing().addPaths({a, b, c}, true, "Draw");
        h.m().document().setDirty(false);
    }
};

TEST_F(SelectToolOnModel, DraggingThreePathsIsOneMoveStep) {
    AppModel& m = h.m();
    const std::size_t logged = m.document().project().changeLog->size();
    // Press on b's edge, clear of the handles, drag through two points, release.
    tool.mouseDown(canvas.at({20, 5}), canvas);
    tool.mouseDragged(canvas.at({27, 9}), canvas);
    tool.mouseDragged(canvas.at({35, 25}), canvas);
    tool.mouseUp(canvas.at({35, 25}), canvas);

    // Newest first: two drag events still make one "Move" on top of the drawing.
    EXPECT_EQ(m.document().undoHistory(), (std::vector<std::string>{"Move", "Draw"}));
    EXPECT_EQ(m.document().project().changeLog->size(), logged + 1);
    EXPECT_EQ(changeLabels(m.document().project()).back(), "Move");
    // The shift runs from the press to the last point, (35 - 20, 25 - 5) = (15, 20), so c goes
    // from x 40 to 55 and from y 0 to 20.
    EXPECT_DOUBLE_EQ(m.document().project().path(c.id)->bounds().minX, 55);
    EXPECT_DOUBLE_EQ(m.document().project().path(c.id)->bounds().minY, 20);
    EXPECT_TRUE(m.document().dirty());

    m.document().undo();
    EXPECT_EQ(*m.document().project().path(a.id), a);
    EXPECT_EQ(*m.document().project().path(b.id), b);
    EXPECT_EQ(*m.document().project().path(c.id), c);
}

TEST_F(SelectToolOnModel, AClickWithoutMovementChangesNothing) {
    AppModel& m = h.m();
    const Project before = m.document().project();
    tool.mouseDown(canvas.at({20, 5}), canvas);
    tool.mouseUp(canvas.at({20, 5}), canvas);
    EXPECT_EQ(m.document().project(), before);
    EXPECT_EQ(m.document().undoHistory(), (std::vector<std::string>{"Draw"}));
    EXPECT_FALSE(m.document().dirty());
}

} // namespace
} // namespace quarn
