/*
 * Plays pointer gestures into SelectTool on a fake canvas and host, then reads the outcome from
 * the host: path bounds, selected ids, undo labels and the number of live edits still open. A
 * gesture is a press, any drags and a release, in that order, and deactivating the tool can cut it
 * short. Gestures are mostly given in design millimetres with y up, while handles and labels are
 * placed in view points with y down. Moving, scaling and rotating must each leave one undo step,
 * whereas clicks and marquee selection leave none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "QuarnKit/Design/SelectTool.h"
#include "QuarnKit/tests/fixtures/DesignFakes.h"

namespace quarn {
namespace {

using testing::FakeCanvas;
using testing::FakeDesignHost;
using testing::RecordingGraphics;
using testing::squarePath;
using Handle = SelectTool::Handle;

constexpr std::uint32_t kShift = KeyModifiers::shift;
constexpr std::uint32_t kOption = KeyModifiers::option;

// The host is declared before the canvas because the canvas is built on it, and members are
// initialised in declaration order.
struct SelectFixture : ::testing::Test {
    FakeDesignHost host;
    FakeCanvas canvas{host};
    SelectTool tool;

    // A design point (x, y) appears in the view at (100 + 2x, 300 - 2y), so (10, 10) is shown at
    // (120, 280).
    SelectFixture() {
        canvas.pointsPerMM = 2;
        canvas.offset = {100, 300};
    }

    void press(Vec2 w, std::uint32_t mods = 0, int clicks = 1) { tool.mouseDown(canvas.at(w, mods, clicks), canvas); }
    void drag(Vec2 w, std::uint32_t mods = 0) { tool.mouseDragged(canvas.at(w, mods), canvas); }
    void release(Vec2 w, std::uint32_t mods = 0) { tool.mouseUp(canvas.at(w, mods), canvas); }
    void gesture(Vec2 from, Vec2 to, std::uint32_t mods = 0) {
        press(from, mods);
        drag(to, mods);
        release(to, mods);
    }
    // Looks the handle up for the current selection, so a path must be selected first. A missing
    // handle is recorded as a failure, but the test runs on with the point (0, 0).
    QPointF handleView(Handle h) const {
        for (const auto& p : SelectTool::handlePoints(host.selectionBounds(), canvas))
            if (p.handle == h) return p.position;
        ADD_FAILURE() << "no such handle";
        return {};
    }
    // Drags a handle from its own position to a design point.
    void dragHandle(Handle h, Vec2 to, std::uint32_t mods = 0) {
        // The press is given in view points because handles sit outside the box, while the drag
        // goes on in design millimetres.
        tool.mouseDown(canvas.atView(handleView(h), mods), canvas);
        drag(to, mods);
        release(to, mods);
    }
    // The id must belong to a path in the host, as the result is dereferenced without a check.
    Rect2 boundsOf(const Uuid& id) const { return host.path(id)->bounds(); }
};

void expectRect(const Rect2& r, double minX, double minY, double maxX, double maxY) {
    EXPECT_NEAR(r.minX, minX, 1e-9);
    EXPECT_NEAR(r.minY, minY, 1e-9);
    EXPECT_NEAR(r.maxX, maxX, 1e-9);
    EXPECT_NEAR(r.maxY, maxY, 1e-9);
}

TEST_F(SelectFixture, HandlesSitOutsideTheBoxWithTheRotateHandleAboveTheTopRow) {
    const Uuid a = host.add(squarePath(0, 0, 10));
    host.selected = {a};
    // Box (0,0)-(10,10) at 2 points per mm, offset (100, 300), y down: view x 100…120, y 300…280.
    const std::vector<std::tuple<Handle, double, double>> expected{
        {Handle::scaleHandle(-1, -1), 96, 304}, {Handle::scaleHandle(0, -1), 110, 304},
        {Handle::scaleHandle(1, -1), 124, 304}, {Handle::scaleHandle(-1, 0), 96, 290},
        {Handle::scaleHandle(1, 0), 124, 290},  {Handle::scaleHandle(-1, 1), 96, 276},
        {Handle::scaleHandle(0, 1), 110, 276},  {Handle::scaleHandle(1, 1), 124, 276},
        {Handle::rotateHandle(), 110, 250},
    };
    // The handles stand 4 points off the box, hence 96 and 124 across, 276 and 304 down. The
    // rotate handle is another 26 points above the top row. Their order is part of the check:
    // bottom row, middle, top row, then rotate.
    const auto placed = SelectTool::handlePoints(host.selectionBounds(), canvas);
    ASSERT_EQ(placed.size(), expected.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_EQ(placed[i].handle, std::get<0>(expected[i])) << i;
        EXPECT_DOUBLE_EQ(placed[i].position.x(), std::get<1>(expected[i])) << i;
        EXPECT_DOUBLE_EQ(placed[i].position.y(), std::get<2>(expected[i])) << i;
    }
}

TEST_F(SelectFixture, ClickOnEmptyCanvasClearsTheSelectionUnlessShiftIsHeld) {
    const Uuid a = host.add(squarePath(0, 0, 10));
    host.selected = {a};
    // With Shift the press keeps the selection, yet it still starts a drag.
    press({50, 50}, kShift);
    EXPECT_EQ(host.selected, DesignHost::IDSet{a});
    EXPECT_TRUE(tool.isDragging());
    release({50, 50});
    EXPECT_EQ(host.selected, DesignHost::IDSet{a});
    // Without Shift the selection is gone at the press already, before the release.
    press({50, 50});
    EXPECT_TRUE(host.selected.empty());
    release({50, 50});
    // Changing the selection is not an edit and records no undo step.
    EXPECT_TRUE(host.undo.empty());
}

TEST_F(SelectFixture, PickingAMemberSelectsItsGroupAndShiftClickDropsTheWholeGroupWithoutADrag) {
    const Uuid g = Uuid::random();
    const Uuid a = host.add(squarePath(0, 0, 10, g));
    const Uuid b = host.add(squarePath(20, 0, 10, g));
    const Uuid c = host.add(squarePath(40, 0, 10));
    // (0, 5) lies on the left edge of the first square. Its group brings b along.
    press({0, 5});
    EXPECT_EQ(host.selected, (DesignHost::IDSet{a, b}));
    release({0, 5});
    press({40, 5}, kShift);
    release({40, 5}, kShift);
    EXPECT_EQ(host.selected, (DesignHost::IDSet{a, b, c}));
    // b is already selected, so Shift removes it together with a, the other member of its group.
    // No drag may start from this press, since the path under the pointer has just left the
    // selection.
    press({20, 5}, kShift);
    EXPECT_EQ(host.selected, DesignHost::IDSet{c});
    EXPECT_FALSE(tool.isDragging());
    EXPECT_EQ(host.openLiveEdits, 0);
    release({20, 5}, kShift);
    EXPECT_TRUE(host.undo.empty());
}

TEST_F(SelectFixture, PressingASelectedPathMovesTheWholeSelectionAsOneMoveStep) {
    const Uuid a = host.add(squarePath(0, 0, 10));
    const Uuid b = host.add(squarePath(30, 0, 10));
    host.selected = {a, b};
    press({5, 0});
    drag({7, 1});
    // The offset counts from the press and is not added up: after a first drag of (2, 1), this one
    // gives (5, 2) in total, not (7, 3).
    drag({10, 2});
    release({10, 2});
    EXPECT_EQ(host.selected, (DesignHost::IDSet{a, b}));
    expectRect(boundsOf(a), 5, 2, 15, 12);
    expectRect(boundsOf(b), 35, 2, 45, 12);
    // Two drag events still make a single step.
    EXPECT_EQ(host.undoLabels(), std::vector<std::string>{"Move"});
    EXPECT_EQ(host.openLiveEdits, 0);
}

// A press may start a drag, so the release has to end it without a trace when nothing moved.
TEST_F(SelectFixture, AClickOnAPathRecordsNoUndoStep) {
    const Uuid a = host.add(squarePath(0, 0, 10));
    press({0, 5});
    release({0, 5});
    EXPECT_EQ(host.selected, DesignHost::IDSet{a});
    EXPECT_TRUE(host.undo.empty());
    EXPECT_EQ(host.openLiveEdits, 0);
}

TEST_F(SelectFixture, MarqueeSelectsOnlyWhollyEnclosedPathsAndNeedsMoreThanThreePoints) {
    const Uuid g = Uuid::random();
    const Uuid a = host.add(squarePath(0, 0, 10, g));
    const Uuid b = host.add(squarePath(100, 100, 10, g)); // same group, far away
    host.add(squarePath(30, 0, 10));                       // only partly inside the box below
    // 2 × 2 view points (1 mm at this scale) around nothing: selects nothing.
    gesture({-20, -20}, {-19, -19});
    EXPECT_TRUE(host.selected.empty());
    // Encloses a wholly and the third square only partly.
    gesture({-1, -1}, {35, 11});
    // Only a lies wholly inside the box, and its group adds b although b is far outside it. The
    // third square spans x 30 to 40 and the box ends at 35, so it stays out.
    EXPECT_EQ(host.selected, (DesignHost::IDSet{a, b}));
}

TEST_F(SelectFixture, SnappedMovePutsTheLowestCornerOnTheSnappedPoint) {
    const Uuid a = host.add(squarePath(0.3, 0.3, 2));
    host.snapping = true;
    // Snaps to whole millimetres.
    canvas.snapper = [](Vec2 p) { return Vec2(std::round(p.x), std::round(p.y)); };
    press({2.3, 1.3});
    drag({3.3, 2.3});
    release({3.3, 2.3});
    // The pointer moved by (1, 1), which takes the lower-left corner from 0.3 to 1.3, and that
    // rounds to 1. The size of 2 is unchanged.
    expectRect(boundsOf(a), 1, 1, 3, 3);
}

TEST_F(SelectFixture, SideHandleDraggedPastTheOppositeSideStopsAtOnePercent) {
    const Uuid a = host.add(squarePath(0, 0, 10));
    host.selected = {a};
    dragHandle(Handle::scaleHandle(1, 0), {-20, 5});
    // The pointer asks for a factor of -20 / 10 = -2. It is held at 0.01, so the width ends at 0.1
    // and the path is neither mirrored nor flattened to nothing.
    expectRect(boundsOf(a), 0, 0, 0.1, 10);
    EXPECT_EQ(host.undoLabels(), std::vector<std::string>{"Scale"});
}

// One handle drag on the square (0, 0)-(10, 10). expected lists min x, min y, max x and max y, and
// modelFrame makes the square the frame of a placed model.
struct ScaleCase {
    const char* name;
    Handle handle;
    Vec2 to;
    std::uint32_t modifiers;
    bool modelFrame;
    Rect2 expected;
};

TEST_F(SelectFixture, ScalingRules) {
    // A factor is the pointer's distance from the fixed point over the box's own. The corner drag
    // to (14, 12) asks for 1.4 and 1.2, and the larger change wins. The lower-left drag asks for
    // 1.2 and 0.9, and 1.2 is further from 1. With Alt the fixed point is the centre: (15 - 5) / 5
    // = 2 gives -5 to 15. A framed side drag scales by 1.5 both ways, so the height of 15 spreads
    // evenly about y = 5.
    const std::vector<ScaleCase> cases{
        {"corner takes the larger change on both axes", Handle::scaleHandle(1, 1), {14, 12}, 0, false, {0, 0, 14, 14}},
        {"corner with Shift is free", Handle::scaleHandle(1, 1), {14, 12}, kShift, false, {0, 0, 14, 12}},
        {"lower-left corner", Handle::scaleHandle(-1, -1), {-2, 1}, 0, false, {-2, -2, 10, 10}},
        {"side alone scales one axis", Handle::scaleHandle(1, 0), {15, 5}, 0, false, {0, 0, 15, 10}},
        {"side with a model frame keeps proportions about the middle", Handle::scaleHandle(1, 0), {15, 5}, 0, true,
         {0, -2.5, 15, 12.5}},
        {"side with a model frame and Shift", Handle::scaleHandle(1, 0), {15, 5}, kShift, true, {0, 0, 15, 10}},
        {"Alt scales about the centre", Handle::scaleHandle(1, 1), {15, 15}, kOption, false, {-5, -5, 15, 15}},
        {"top side", Handle::scaleHandle(0, 1), {3, 5}, 0, false, {0, 0, 10, 5}},
    };
    for (const ScaleCase& c : cases) {
        // Each case gets its own host, canvas and tool, so no selection or undo step carries over.
        FakeDesignHost h;
        FakeCanvas cv(h);
        cv.pointsPerMM = 2;
        cv.offset = {100, 300};
        SelectTool t;
        const Uuid a = h.add(squarePath(0, 0, 10));
        if (c.modelFrame) h.doc.models.mutate().push_back(PlacedModel(Uuid::random(), a, {}, 5, "m"));
        h.selected = {a};
        QPointF view;
        for (const auto& p : SelectTool::handlePoints(h.selectionBounds(), cv))
            if (p.handle == c.handle) view = p.position;
        // Shift at the press would pick paths instead of handles, and Alt would pan.
        t.mouseDown(cv.atView(view), cv);
        t.mouseDragged(cv.at(c.to, c.modifiers), cv);
        t.mouseUp(cv.at(c.to, c.modifiers), cv);
        SCOPED_TRACE(c.name);
        // The box edge lands under the pointer itself. The gap of 4 view points between handle and
        // box is not carried along.
        expectRect(h.path(a)->bounds(), c.expected.minX, c.expected.minY, c.expected.maxX, c.expected.maxY);
        EXPECT_EQ(h.undoLabels(), std::vector<std::string>{"Scale"});
    }
}

TEST_F(SelectFixture, ScaleReadoutShowsTheNewSizeNearThePointer) {
    const Uuid a = host.add(squarePath(0, 0, 10));
    host.selected = {a};
    tool.mouseDown(canvas.atView(handleView(Handle::scaleHandle(1, 1))), canvas);
    drag({14, 12});
    canvas.hover = Vec2(14, 12);
    RecordingGraphics gc;
    tool.drawOverlay(gc, canvas);
    ASSERT_EQ(canvas.labels.size(), 1u);
    // Both sides read 14.00 although the pointer's y is 12, because the corner scales evenly
    // without Shift.
    EXPECT_EQ(canvas.labels[0].first, "14.00 \u00D7 14.00 mm");
    // The label sits 14 points right of and below the pointer: (128, 276) becomes (142, 290).
    EXPECT_EQ(canvas.labels[0].second, canvas.toView({14, 12}) + QPointF(14, 14));
}

// A pointer point at `degrees` from the rotate handle's own direction, about the box centre.
Vec2 swept(Vec2 centre, Vec2 start, double degrees) {
    // The distance from the centre is kept, so only the angle of the pointer changes.
    const Vec2 v = start - centre;
    const double a = std::atan2(v.y, v.x) + degrees * std::numbers::pi / 180;
    return centre + Vec2(std::cos(a), std::sin(a)) * v.length();
}

// sweep is how far the pointer turns about the centre and applied how far the path must turn, both
// in degrees and counterclockwise when positive.
struct RotateCase {
    double sweep;
    std::uint32_t modifiers;
    double applied;
    const char* readout;
};

TEST_F(SelectFixture, RotationSnapsWithShiftAndReadsPastHalfATurnAsNegative) {
    // Shift rounds to steps of 15 degrees: 50 / 15 is about 3.3, which gives 3 steps or 45. A
    // sweep of 190 reads as 190 - 360 = -170.
    const std::vector<RotateCase> cases{
        {50, kShift, 45, "45.0\u00B0"},
        {50, 0, 50, "50.0\u00B0"},
        {190, 0, -170, "-170.0\u00B0"},
        {-97.5, kShift, -105, "-105.0\u00B0"}, // a half step goes away from zero
    };
    for (const RotateCase& c : cases) {
        SCOPED_TRACE(c.readout);
        FakeDesignHost h;
        FakeCanvas cv(h);
        cv.pointsPerMM = 2;
        cv.offset = {100, 300};
        SelectTool t;
        const Uuid a = h.add(squarePath(0, 0, 10));
        h.selected = {a};
        QPointF view;
        for (const auto& p : SelectTool::handlePoints(h.selectionBounds(), cv))
            if (p.handle == Handle::rotateHandle()) view = p.position;
        // The event is kept because its design position, (5, 25) for the handle at view (110,
        // 250), is where the sweep starts.
        const ToolEvent down = cv.atView(view);
        t.mouseDown(down, cv);
        const Vec2 to = swept({5, 5}, down.world, c.sweep);
        t.mouseDragged(cv.at(to, c.modifiers), cv);
        cv.hover = to;
        RecordingGraphics gc;
        // The readout belongs to the running drag, so the overlay is drawn before the release.
        t.drawOverlay(gc, cv);
        ASSERT_EQ(cv.labels.size(), 1u);
        EXPECT_EQ(cv.labels[0].first, c.readout);
        t.mouseUp(cv.at(to, c.modifiers), cv);
        // The corner (10, 0) turned about the centre (5, 5).
        const double r = c.applied * std::numbers::pi / 180;
        // Relative to the centre the corner is (5, -5). Turned by 45 degrees it ends at about
        // (12.07, 5).
        const Vec2 expected(5 + 5 * std::cos(r) + 5 * std::sin(r), 5 + 5 * std::sin(r) - 5 * std::cos(r));
        EXPECT_NEAR(h.path(a)->points()[1].x, expected.x, 1e-9);
        EXPECT_NEAR(h.path(a)->points()[1].y, expected.y, 1e-9);
        EXPECT_EQ(h.undoLabels(), std::vector<std::string>{"Rotate"});
    }
}

TEST_F(SelectFixture, HandlePickUsesTheRadiusOfThePointerInUse) {
    const Uuid a = host.add(squarePath(0, 0, 10));
    host.selected = {a};
    const QPointF corner = handleView(Handle::scaleHandle(1, 1));
    const QPointF near = corner + QPointF(10, 0); // 10 points right of the corner handle
    tool.mouseMoved(canvas.atView(near), canvas);
    // Ten points are too far for the canvas's starting pointer kind, but within reach of the
    // trackpad below.
    EXPECT_FALSE(tool.hovered().has_value());
    canvas.input = CanvasInput::trackpad;
    tool.mouseMoved(canvas.atView(near), canvas);
    EXPECT_EQ(tool.hovered(), Handle::scaleHandle(1, 1));
    // The first move changed nothing and asked for no redraw. The second one changed the hovered
    // handle and asked for one.
    EXPECT_EQ(canvas.redraws, 1);
    canvas.input = CanvasInput::pencil;
    tool.mouseMoved(canvas.atView(corner + QPointF(7, 0)), canvas);
    EXPECT_EQ(tool.hovered(), Handle::scaleHandle(1, 1));
}

TEST_F(SelectFixture, SecondClickOfADoubleClickOnAnEditablePathStartsNoDrag) {
    const Uuid a = host.add(squarePath(0, 0, 40));
    host.editable = {a};
    press({0, 10});
    release({0, 10});
    press({0, 10}, 0, 2);
    // The host opens the path at the second press, so no live edit may be left running behind it.
    EXPECT_EQ(host.opened, std::vector<Uuid>{a});
    EXPECT_FALSE(tool.isDragging());
    EXPECT_EQ(host.openLiveEdits, 0);
    // A path the host does not open behaves like a plain press.
    const Uuid b = host.add(squarePath(100, 0, 40));
    // b is not in host.editable, so the double-click selects it and starts a drag as usual.
    press({100, 10}, 0, 2);
    EXPECT_EQ(host.selected, DesignHost::IDSet{b});
    EXPECT_TRUE(tool.isDragging());
}

TEST_F(SelectFixture, DeactivatingMidDragCancelsTheLiveEdit) {
    const Uuid a = host.add(squarePath(0, 0, 10));
    press({0, 5});
    drag({4, 5});
    EXPECT_EQ(host.openLiveEdits, 1);
    tool.deactivate(canvas);
    EXPECT_EQ(host.openLiveEdits, 0);
    // The move had already shifted the path, but cancelling leaves no step behind.
    EXPECT_TRUE(host.undo.empty());
    EXPECT_FALSE(tool.isDragging());
    host.selected = {a};
    tool.mouseDown(canvas.atView(handleView(Handle::rotateHandle())), canvas);
    // The step is there from the press on, before any movement, so cancelling has to take it back.
    EXPECT_EQ(host.undoLabels(), std::vector<std::string>{"Rotate"});
    tool.deactivate(canvas);
    EXPECT_TRUE(host.undo.empty());
}

TEST_F(SelectFixture, OverlayDrawsTheMarqueeOrTheHandlesWithTheActiveOneLarger) {
    const Uuid a = host.add(squarePath(0, 0, 10));
    host.selected = {a};
    RecordingGraphics idle;
    tool.drawOverlay(idle, canvas);
    int rects = 0, ellipses = 0;
    for (const auto& c : idle.calls) {
        if (c.op == "rect") {
            ++rects;
            // The third argument of a rect call is its width: 8 points for a handle at rest.
            EXPECT_DOUBLE_EQ(c.args[2], 8);
        }
        if (c.op == "ellipse") ++ellipses;
    }
    EXPECT_EQ(rects, 16); // eight squares, each filled and stroked
    // The one rotate handle is drawn twice, once filled and once stroked.
    EXPECT_EQ(ellipses, 2);

    tool.mouseMoved(canvas.atView(handleView(Handle::scaleHandle(1, 0))), canvas);
    RecordingGraphics hovered;
    tool.drawOverlay(hovered, canvas);
    int large = 0;
    for (const auto& c : hovered.calls)
        if (c.op == "rect" && c.args[2] == 11) ++large;
    // The hovered handle grows from 8 to 11 points and is again filled and stroked, hence two
    // calls.
    EXPECT_EQ(large, 2);

    // With nothing selected there are no handles, so the recording below holds the marquee alone.
    host.selected.clear();
    press({50, 50});
    drag({60, 40});
    RecordingGraphics marquee;
    tool.drawOverlay(marquee, canvas);
    ASSERT_EQ(marquee.ops(), (std::vector<std::string>{"rect", "fill", "rect", "stroke"}));
    EXPECT_DOUBLE_EQ(marquee.calls[1].color.alpha, 0.08);
    // The first argument of a stroke call is the line width.
    EXPECT_DOUBLE_EQ(marquee.calls[3].args[0], 1.2);
}

} // namespace
} // namespace quarn
