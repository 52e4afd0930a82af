/*
 * Drives the design tools and their Qt adapters offscreen, with fakes in place of the real canvas
 * and host. The overlay test leaves a gesture unfinished in each built-in tool, paints it into an
 * image and counts the blue pixels. The other tests check that tool options and their spin box
 * follow each other, and that Qt key events turn into tool keys. Every test calls application()
 * first, because widgets and fonts need a running QApplication.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSpinBox>

#include "QuarnKit/Design/SelectTool.h"
#include "QuarnKit/Design/ShapeTools.h"
#include "QuarnKit/Widgets/PainterGraphicsContext.h"
#include "QuarnKit/Widgets/QtToolInput.h"
#include "QuarnKit/Widgets/ToolOptionsView.h"
#include "QuarnKit/tests/fixtures/DesignFakes.h"

namespace quarn {
namespace {

using testing::FakeCanvas;
using testing::FakeDesignHost;

QApplication& application() {
    // QApplication keeps referring to argc and argv for its whole life, so all three variables are
    // static.
    static int argc = 1;
    static char name[] = "KitDesignWidgetsTests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: Qt's input devices die with it, after exit handlers ran.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Pixels clearly tinted by the overlay blue.
int bluePixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // pixelColor undoes the premultiplied alpha, so a translucent stroke is judged by its
            // full colour; the alpha limit drops the faintest pixels.
            if (c.alpha() > 100 && c.blue() > 150 && c.red() < 100) ++n;
        }
    return n;
}

QImage paintOverlay(DesignTool& tool, FakeCanvas& canvas) {
    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PainterGraphicsContext gc(painter);
    gc.saveState();
    tool.drawOverlay(gc, canvas);
    gc.restoreState();
    // The painter must let go of the image before it is returned.
    painter.end();
    return image;
}

TEST(ToolOverlays, EveryBuiltinToolPaintsItsGestureOffscreen) {
    application();
    for (const auto& tool : BuiltinDesignTools::make()) {
        SCOPED_TRACE(tool->id());
        FakeDesignHost host;
        FakeCanvas canvas(host);
        canvas.pointsPerMM = 2;
        canvas.offset = {50, 250};
        // The select tool needs a selection, not a gesture. Polyline takes two clicks and a hover
        // point, and the rest take a press and a drag. No mouse-up follows, so the gesture is
        // still open when the overlay is drawn.
        if (tool->id() == SelectTool::toolID) {
            host.selected = {host.add(testing::squarePath(10, 10, 40))};
        } else if (tool->id() == "polyline") {
            tool->mouseDown(canvas.at({10, 10}), canvas);
            tool->mouseDown(canvas.at({60, 20}), canvas);
            canvas.hover = Vec2(40, 70);
        } else {
            tool->mouseDown(canvas.at({20, 20}), canvas);
            tool->mouseDragged(canvas.at({70, 60}), canvas);
        }
        const QImage image = paintOverlay(*tool, canvas);
        EXPECT_GT(bluePixels(image), 50);
        EXPECT_EQ(canvas.labels.size(), tool->id() == "polyline" || tool->id() == SelectTool::toolID ? 0u : 1u);
    }
}

TEST(ToolOptionsView, FollowsThePolygonToolBothWays) {
    application();
    PolygonTool tool;
    ToolOptionsView view(*tool.optionsView());
    auto* spin = view.findChild<QSpinBox*>();
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->value(), 6);
    EXPECT_EQ(spin->minimum(), 3);
    EXPECT_EQ(spin->maximum(), 64);
    // The spin box must show 9 straight away, as no events are processed in between.
    tool.setSides(9);
    EXPECT_EQ(spin->value(), 9);
    spin->setValue(12);
    EXPECT_EQ(tool.sides(), 12);
}

TEST(QtToolInput, KeyEvents) {
    application();
    const QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, "\r");
    EXPECT_EQ(toolKey(enter).special, ToolKey::Special::enter);
    EXPECT_EQ(toolKey(enter).modifiers.rawValue, 0u);
    // Qt delivers Ctrl+Z with a control character as its text, yet the tool must receive a plain
    // "z" plus the command modifier.
    const QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, "\x1a");
    EXPECT_EQ(toolKey(undo).characters, "z");
    EXPECT_EQ(toolKey(undo).modifiers.rawValue, std::uint32_t(KeyModifiers::command));
}

} // namespace
} // namespace quarn
