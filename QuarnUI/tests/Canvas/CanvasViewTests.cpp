/*
 * Drives one canvas by layout, mouse, wheel, pinch and keys, and checks the scale and offset, the
 * document, the undo history and sometimes the pixels that result. View points have y pointing up
 * and equal offset + scale × world; at() turns them into the widget pixels that Qt events carry.
 * The fixture starts with a 600 × 400 mm sheet on 1000 × 600 points, which gives the scale 1.3
 * seen throughout. A new tool, size or zoom request is followed by settle() before the canvas is
 * checked, while wheel, pinch and leave events are sent directly and act at once.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include <QClipboard>

#include "QuarnKit/Design/SelectTool.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/Canvas/CanvasFixture.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

using testing::canvasJob;
using testing::CanvasFixture;
using testing::changeLabels;
using testing::rectanglePath;

// One sheet size in millimetres with the scale and offset expected from fitting it; what only
// labels a failure.
struct FitCase {
    const char* what;
    double width, height;
    bool rulers;
    double scale;
    QPointF offset;
};

TEST_F(CanvasFixture, ANewJobIsFittedWithFortyPointsOnTheTighterAxis) {
    // 600 × 400 mm on 1000 × 600 points: height is tighter, (600 - 80) / 400 = 1.3.
    // With rulers the area starts 28 points in: (572 - 80) / 400 = 1.23.
    const std::vector<FitCase> cases{
        {"no rulers", 600, 400, false, 1.3, {(1000 - 1.3 * 600) / 2, 40}},
        {"rulers", 600, 400, true, 1.23, {28 + (972 - 1.23 * 600) / 2, 28 + 40}},
        {"wide sheet", 2000, 100, false, 0.46, {40, (600 - 0.46 * 100) / 2}},
    };
    // The tighter axis gets exactly the margin of 40 and the other is centred. For the wide sheet,
    // (1000 - 80) / 2000 = 0.46 makes the sheet 46 points high, leaving (600 - 46) / 2 = 277 below
    // and above it.
    for (const FitCase& c : cases) {
        m().view().setShowDimensions(c.rulers);
        m().document().setProject(Project(canvasJob(c.width, c.height)));
        view->zoomToFit();
        EXPECT_NEAR(view->scale(), c.scale, 1e-9) << c.what;
        EXPECT_NEAR(view->offset().x(), c.offset.x(), 1e-9) << c.what;
        EXPECT_NEAR(view->offset().y(), c.offset.y(), 1e-9) << c.what;
        // A fit does not count as a move by the user, so later resizes may still refit.
        EXPECT_FALSE(view->viewMoved());
    }
}

TEST_F(CanvasFixture, TheFirstLayoutFitsAndResizingRefitsUntilTheUserMoves) {
    EXPECT_NEAR(view->scale(), 1.3, 1e-9);
    view->resize(800, 600);
    settle();
    // At 800 points the width has become the tighter axis: 720 / 600 = 1.2 against 520 / 400 = 1.3
    // for the height.
    EXPECT_NEAR(view->scale(), (800 - 80) / 600.0, 1e-9);
    // Zooming marks the view as moved, and from then on a resize has to leave the scale alone.
    view->zoom(2, {400, 300});
    const double zoomed = view->scale();
    view->resize(1000, 600);
    settle();
    EXPECT_DOUBLE_EQ(view->scale(), zoomed);
}

TEST_F(CanvasFixture, ZoomToFitWidensForVectorsAndSurvivesDegenerateExtents) {
    // A path left of and below the sheet widens the extent below 0.
    m().editing().addPaths({rectanglePath(-100, -50, 10, 10)}, false, "Draw");
    view->zoomToFit();
    // The extent now runs from -100 to 600 and from -50 to 400. The height decides, with 520 / 450
    // = 1.156 against 920 / 700 = 1.314, so the path's lower edge sits exactly on the margin of
    // 40.
    const double s = std::min(920.0 / 700, 520.0 / 450);
    EXPECT_NEAR(view->scale(), s, 1e-9);
    EXPECT_NEAR(view->toView({-100, -50}).y(), 40, 1e-9);

    // A sheet of no size and no paths: a span of one millimetre, clamped to 400.
    m().document().setProject(Project(canvasJob(0, 0)));
    // One millimetre would give 920 across and 520 up, both beyond the limit, so the limit is the
    // scale.
    view->zoomToFit();
    EXPECT_DOUBLE_EQ(view->scale(), CanvasView::maxScale);
    EXPECT_TRUE(std::isfinite(view->offset().x()) && std::isfinite(view->offset().y()));

    // A path with a coordinate that is not finite is left out of the extent.
    m().document().setProject(Project(canvasJob(600, 400)));
    const double inf = std::numeric_limits<double>::infinity();
    m().document().setProject([&] {
        Project p = m().document().project();
        p.paths.push_back(VectorPath(Uuid::random(), {{0, 0}, {inf, 5}}, false));
        return p;
    }());
    view->zoomToFit();
    // The same scale as for the sheet alone; an infinite span would have pushed it towards zero.
    EXPECT_NEAR(view->scale(), 1.3, 1e-9);
}

TEST_F(CanvasFixture, GridStepsAndSnapping) {
    struct Case {
        double scale;
        bool inches;
        double step;
    };
    // The step depends on its spacing on screen. At scale 2, 10 mm would be only 20 points apart
    // and 20 mm is taken; at 2.5 the same 10 mm is 25 points and is enough. At 0.01 even 200 mm or
    // 304.8 mm (12 in) is only a few points, and the largest step stands.
    for (const Case& c : std::vector<Case>{{2, false, 20}, {2, true, 12.7}, {2.5, false, 10}, {11.5, false, 5},
                                           {0.01, false, 200}, {0.01, true, 304.8}, {30, false, 1}})
        EXPECT_DOUBLE_EQ(CanvasView::gridStep(c.scale, c.inches), c.step) << c.scale << (c.inches ? " in" : " mm");

    view->setView(5, {0, 0}); // grid 5 mm
    EXPECT_EQ(view->snap({7.5, -7.5}), (Vec2{7.5, -7.5})); // snapping off
    m().editing().setSnapToGrid(true);
    // 7.5 lies halfway between two grid lines, and halves go away from zero on both sides: 1.5
    // steps become 2 and -1.5 become -2.
    EXPECT_EQ(view->snap({7.5, -7.5}), (Vec2{10, -10}));
}

TEST_F(CanvasFixture, TheRectangleToolDrawsOneSelectedRectangleOfTheDraggedSize) {
    m().view().setShowDimensions(true);
    // Showing dimensions also brings in the rulers, which shrink the area to fit, so the fit comes
    // after the switch.
    view->zoomToFit();
    m().editing().setActiveToolID("rectangle");
    settle();
    const QPointF from(300, 200), to(460, 330);
    drag(Qt::LeftButton, from, to);

    ASSERT_EQ(m().document().project().paths.size(), 1u);
    const VectorPath& rect = m().document().project().paths[0];
    EXPECT_TRUE(rect.closed());
    const Rect2 b = rect.bounds();
    const Vec2 w0 = view->toWorld(from);
    EXPECT_NEAR(b.minX, w0.x, 1e-6);
    EXPECT_NEAR(b.minY, w0.y, 1e-6); // y up: the lower view point is the lower world y
    EXPECT_NEAR(b.width(), 160 / view->scale(), 1e-6);
    EXPECT_NEAR(b.height(), 130 / view->scale(), 1e-6);
    EXPECT_EQ(m().editing().selection(), (Project::IDSet{rect.id}));

    const QImage image = shot();
    saveShot(image, "canvas-selection-dimensions");
    // The left edge is drawn in the selected pink, dashed: some of its pixels are pink.
    int pink = 0;
    // Only 40 of the 120 samples need to be pink because the gaps between dashes show what lies
    // beneath. Five points are left out at each end, clear of the corners.
    for (double y = 205; y < 325; y += 1) {
        const QColor c = image.pixelColor(at({300, y}));
        if (c.red() > 200 && c.green() < 120 && c.blue() > 50 && c.blue() < 160) ++pink;
    }
    EXPECT_GT(pink, 40);
    // The width pill sits 46 points above the grown box, filled in blue.
    auto bluePillPixels = [&](const QImage& img) {
        int n = 0;
        // Scans 50 points to each side of x 380, the middle of the rectangle's 300 to 460.
        for (double x = 330; x <= 430; x += 1) {
            const QColor c = img.pixelColor(at({x, 330 + 4 + 46}));
            if (c.blue() > 200 && c.red() < 60 && c.green() > 90 && c.green() < 160) ++n;
        }
        return n;
    };
    EXPECT_GT(bluePillPixels(image), 10);
    m().view().setShowDimensions(false);
    // The same scan finds nothing once dimensions are off, so the blue counted before came from
    // the pill.
    EXPECT_EQ(bluePillPixels(shot()), 0);
}

TEST_F(CanvasFixture, ASelectDragIsOneMoveStepAndUndoRestoresIt) {
    const VectorPath r = rectanglePath(100, 100, 50, 50);
    m().editing().addPaths({r}, true, "Draw");
    settle();
    // On the left edge, clear of the side handle at its middle.
    const QPointF edge = view->toView({100, 110});
    // At scale 1.3 this is a move of 39 / 1.3 = 30 mm and 26 / 1.3 = 20 mm.
    drag(Qt::LeftButton, edge, edge + QPointF(39, 26));
    // The history lists the newest step first, and the whole drag adds a single entry.
    EXPECT_EQ(m().document().undoHistory(), (std::vector<std::string>{"Move", "Draw"}));
    EXPECT_NEAR(m().document().project().path(r.id)->bounds().minX, 100 + 39 / view->scale(), 1e-6);
    EXPECT_NEAR(m().document().project().path(r.id)->bounds().minY, 100 + 26 / view->scale(), 1e-6);
    m().document().undo();
    EXPECT_EQ(*m().document().project().path(r.id), r);
}

// Sends one wheel event at a widget pixel. An angle without pixels acts as a notched wheel, which
// zooms; with pixels it is a precise scroll, which pans unless Ctrl is held.
void sendWheel(QWidget* w, QPoint at, QPoint angle, QPoint pixels = {}, Qt::KeyboardModifiers mods = {}) {
    QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), pixels, angle, Qt::NoButton, mods, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
}

TEST_F(CanvasFixture, AWheelNotchZoomsAboutThePointerUpToTheLimit) {
    const QPointF p(620, 210);
    const Vec2 under = view->toWorld(p);
    const double before = view->scale();
    sendWheel(view.get(), at(p), {0, 120});
    // A notch of 120 counts as 40 in the exponent, and 1.0015^40 is about 1.062.
    EXPECT_NEAR(view->scale() / before, std::pow(1.0015, 40), 1e-12);
    EXPECT_NEAR(view->scale() / before, 1.062, 0.001);
    EXPECT_NEAR(view->toView(under).x(), p.x(), 1e-9);
    EXPECT_NEAR(view->toView(under).y(), p.y(), 1e-9);
    EXPECT_TRUE(view->viewMoved());

    // The limit is reached after roughly 95 notches. The remaining ones must neither change the
    // scale nor let the point under the pointer drift; the tolerance is wider because rounding
    // adds up over the steps.
    for (int i = 0; i < 200; ++i) sendWheel(view.get(), at(p), {0, 120});
    EXPECT_DOUBLE_EQ(view->scale(), CanvasView::maxScale);
    EXPECT_NEAR(view->toView(under).x(), p.x(), 1e-6);

    // A precise scroll pans; with Ctrl it zooms by 1.0015^delta.
    const QPointF o = view->offset();
    view->setView(2, o);
    // The pixel delta (4, 10) is used and the angle of 30 ignored. The vertical offset drops by 10
    // because Qt's y points down and the view's points up.
    sendWheel(view.get(), at(p), {0, 30}, {4, 10});
    EXPECT_NEAR(view->offset().x(), o.x() + 4, 1e-9);
    EXPECT_NEAR(view->offset().y(), o.y() - 10, 1e-9);
    sendWheel(view.get(), at(p), {0, 30}, {0, 10}, Qt::ControlModifier);
    EXPECT_NEAR(view->scale(), 2 * std::pow(1.0015, 10), 1e-12);
}

TEST_F(CanvasFixture, AltRightAndMiddleDragsPanWithoutTouchingTheDesign) {
    const VectorPath r = rectanglePath(100, 100, 50, 50);
    m().editing().addPaths({r}, true, "Draw");
    const Project before = m().document().project();
    struct Case {
        const char* what;
        Qt::MouseButton button;
        Qt::KeyboardModifiers mods;
    };
    for (const Case& c : std::vector<Case>{{"alt", Qt::LeftButton, Qt::AltModifier},
                                           {"right", Qt::RightButton, {}},
                                           {"middle", Qt::MiddleButton, {}}}) {
        // Read afresh in each round, since the drag before has already shifted the view.
        const QPointF o = view->offset();
        // Starting on the rectangle's edge: a plain drag would move it.
        const QPointF from = view->toView({100, 125});
        drag(c.button, from, from + QPointF(30, -20), c.mods);
        EXPECT_NEAR(view->offset().x(), o.x() + 30, 1e-9) << c.what;
        EXPECT_NEAR(view->offset().y(), o.y() - 20, 1e-9) << c.what;
        EXPECT_EQ(m().document().project(), before) << c.what;
        // This matters for the right button, which opens the menu when released near its press but
        // not after a pan.
        EXPECT_EQ(view->contextMenu(), nullptr) << c.what;
    }
    EXPECT_TRUE(view->viewMoved());
}

TEST_F(CanvasFixture, ARightClickThatBarelyMovesOpensTheMenu) {
    const QPointF p(500, 300);
    QTest::mousePress(view.get(), Qt::RightButton, {}, at(p));
    QTest::mouseMove(view.get(), at(p + QPointF(3, 0)));
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, at(p + QPointF(3, 0)));
    settle();
    // The menu is up while the test goes on running, so opening it does not block. It is hidden at
    // the end because an open popup would keep taking mouse and key input.
    ASSERT_NE(view->contextMenu(), nullptr);
    EXPECT_TRUE(view->contextMenu()->isVisible());
    view->contextMenu()->hide();
}

TEST_F(CanvasFixture, ArrowsNudgeByTheGridAndEscapeClearsAndPicksSelect) {
    const VectorPath r = rectanglePath(100, 100, 50, 50);
    m().editing().addPaths({r}, true, "Draw");
    view->setView(2.5, {40, 40}); // grid 10 mm
    ASSERT_DOUBLE_EQ(view->gridStep(), 10);
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Right);
    // A plain arrow moves by a quarter of the 10 mm grid step, and with Shift by the whole step:
    // 100, 102.5, then 112.5.
    EXPECT_DOUBLE_EQ(m().document().project().path(r.id)->bounds().minX, 102.5);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(m().document().project().path(r.id)->bounds().minX, 112.5);
    QTest::keyClick(view.get(), Qt::Key_Up);
    EXPECT_DOUBLE_EQ(m().document().project().path(r.id)->bounds().minY, 102.5);
    // Nudges in a row are not merged; each key press can be undone by itself.
    EXPECT_EQ(m().document().undoHistory(), (std::vector<std::string>{"Nudge", "Nudge", "Nudge", "Draw"}));

    m().editing().setActiveToolID("rectangle");
    settle();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(m().editing().selection().empty());
    EXPECT_EQ(m().editing().activeToolID(), SelectTool::toolID);
    // The editing model holds the tool's id and the canvas its active tool; after settle() the two
    // agree.
    EXPECT_EQ(view->activeTool()->id(), SelectTool::toolID);

    // Nothing selected: the arrow is used but records nothing.
    QTest::keyClick(view.get(), Qt::Key_Left);
    // Still the three nudges and the draw.
    EXPECT_EQ(m().document().undoHistory().size(), 4u);
}

TEST_F(CanvasFixture, DeleteAndBackspaceDeleteTheSelection) {
    for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete}) {
        const VectorPath r = rectanglePath(10, 10, 5, 5);
        // The second argument leaves the new path selected, which is what the key then deletes.
        // Each round draws again because the last path is gone.
        m().editing().addPaths({r}, true, "Draw");
        view->setFocus();
        QTest::keyClick(view.get(), key);
        EXPECT_EQ(m().document().project().path(r.id), nullptr) << key;
    }
}

// Records the calls a tool gets from the canvas.
class RecordingTool : public DesignTool {
public:
    std::vector<std::string> calls;
    std::string id() const override { return "test.recording"; }
    std::string label() const override { return "Recording"; }
    std::string symbol() const override { return ""; }
    std::string hint() const override { return ""; }
    void activate(CanvasContext&) override { calls.push_back("activate"); }
    void deactivate(CanvasContext&) override { calls.push_back("deactivate"); }
    // Returning true tells the canvas that the key is used up, so Escape does not go on to clear
    // the selection or change the tool. Other keys are left to the canvas.
    bool keyDown(const ToolKey& k, CanvasContext&) override {
        calls.push_back("key");
        return k.special == ToolKey::Special::escape;
    }
};

TEST_F(CanvasFixture, ToolsSwitchOnlyWhenTheIdChangesAndSeeKeysFirst) {
    auto tool = std::make_shared<RecordingTool>();
    m().plugins().designTools().registerTool(tool);
    m().editing().setActiveToolID("test.recording");
    settle();
    // Setting the same id again must not restart the tool, so a single activate is recorded.
    m().editing().setActiveToolID("test.recording");
    settle();
    EXPECT_EQ(tool->calls, (std::vector<std::string>{"activate"}));
    const VectorPath r = rectanglePath(10, 10, 5, 5);
    m().editing().addPaths({r}, true, "Draw");
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    settle();
    // The tool used the key: the selection and tool stay.
    EXPECT_EQ(m().editing().selection().size(), 1u);
    EXPECT_EQ(m().editing().activeToolID(), "test.recording");
    m().editing().setActiveToolID(SelectTool::toolID);
    settle();
    EXPECT_EQ(tool->calls, (std::vector<std::string>{"activate", "key", "deactivate"}));
}

TEST_F(CanvasFixture, AZoomToFitRequestRefitsAtTheNextUpdate) {
    // The zoom marks the view as moved, so what refits it below is the request and not the layout.
    view->zoom(3, {100, 100});
    ASSERT_TRUE(view->viewMoved());
    m().view().requestZoomToFit();
    settle();
    EXPECT_FALSE(view->viewMoved());
    EXPECT_NEAR(view->scale(), 1.3, 1e-9);
}


TEST_F(CanvasFixture, PinchingZoomsAboutThePinch) {
    const QPointF p(300, 400);
    const Vec2 under = view->toWorld(p);
    const double before = view->scale();
    // The gesture value is a relative change: 0.5 multiplies the scale by 1 + 0.5. The pinch point
    // has whole coordinates, so turning it into a pixel loses nothing and the tight tolerances
    // hold.
    QNativeGestureEvent e(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 1, QPointF(at(p)),
                          QPointF(at(p)), QPointF(view->mapToGlobal(at(p))), 0.5, QPointF(), 0);
    QApplication::sendEvent(view.get(), &e);
    EXPECT_NEAR(view->scale(), before * 1.5, 1e-12);
    EXPECT_NEAR(view->toView(under).x(), p.x(), 1e-9);
    EXPECT_NEAR(view->toView(under).y(), p.y(), 1e-9);
}

TEST_F(CanvasFixture, EditActionsAnswerOnlyWithSomethingToWorkOn) {
    // The clipboard is shared beyond this test, so it is first given text that the canvas cannot
    // paste.
    QGuiApplication::clipboard()->setText("plain words");
    settle();
    EXPECT_FALSE(view->canCopy());
    EXPECT_FALSE(view->canPaste());
    const VectorPath r = rectanglePath(10, 10, 5, 5);
    m().editing().addPaths({r}, true, "Draw");
    EXPECT_TRUE(view->canCopy());
    view->copy();
    EXPECT_TRUE(view->canPaste());
}

TEST_F(CanvasFixture, TheReadoutFollowsThePointerAndLeavesWithIt) {
    QTest::mouseMove(view.get(), atWorld({100, 50}));
    ASSERT_TRUE(view->hoverWorld());
    // The pointer sits on a whole pixel, so the readout may be off by up to one point, which is 1
    // / scale in millimetres.
    EXPECT_NEAR(view->hoverWorld()->x, 100, 1 / view->scale());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view.get(), &leave);
    EXPECT_FALSE(view->hoverWorld());
}

TEST_F(CanvasFixture, AnAppearanceChangeRedrawsEveryLayer) {
    const std::uint64_t base = view->baseRevision();
    const std::uint64_t content = view->contentRevision();
    QPalette dark = view->palette();
    // A window colour darker than its text is enough for the canvas to take on its dark colours,
    // and both layers must be marked as changed to be redrawn in them.
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    view->setPalette(dark);
    settle();
    EXPECT_NE(view->baseRevision(), base);
    EXPECT_GT(view->contentRevision(), content);
    EXPECT_TRUE(view->colors().dark);
}

} // namespace
} // namespace quarn
