/*
 * Checks the star tool's options panel and its drag overlay through real Qt widgets and a real
 * painter. The first test drives values both ways, from the slider into the tool and from the tool
 * back into the widgets. The second feeds a drag through a fake canvas and counts the pixels the
 * overlay leaves on an image. Both need the QApplication from application() before they touch a
 * widget or painter.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QSpinBox>

#include "QuarnKit/Widgets/PainterGraphicsContext.h"
#include "QuarnKit/Widgets/ToolOptionsView.h"
#include "QuarnKit/tests/fixtures/DesignFakes.h"
#include "QuarnSamplePlugin/StarTool.h"

namespace quarn {
namespace {

QApplication& application() {
    // Qt keeps references to argc and argv for as long as the application lives, so these must be
    // static.
    static int argc = 1;
    static char name[] = "SamplePluginSampleWidgetsTests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: Qt's input devices die with it, after exit handlers ran.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST(StarOptions, PointsStepperAndInnerRadiusSliderWithItsPercentage) {
    application();
    StarTool tool;
    ToolOptionsView view(*tool.optionsView());
    auto* spin = view.findChild<QSpinBox*>();
    auto* slider = view.findChild<QSlider*>();
    ASSERT_NE(spin, nullptr);
    ASSERT_NE(slider, nullptr);
    QLabel* percent = nullptr;
    for (QLabel* l : view.findChildren<QLabel*>())
        if (l->text().endsWith('%')) percent = l;
    ASSERT_NE(percent, nullptr);
    EXPECT_EQ(percent->text(), "50%");
    EXPECT_EQ(percent->width(), 36);
    EXPECT_EQ(spin->value(), 5);
    EXPECT_EQ(spin->maximum(), 32);
    slider->setValue(slider->maximum());
    EXPECT_DOUBLE_EQ(tool.innerRatio(), 0.9);
    EXPECT_EQ(percent->text(), "90%");
    tool.setInnerRatio(0.25);
    EXPECT_EQ(percent->text(), "25%");
    tool.setPoints(8);
    EXPECT_EQ(spin->value(), 8);
}

TEST(StarOptions, StarOverlayPaintsOffscreen) {
    application();
    testing::FakeDesignHost host;
    testing::FakeCanvas canvas(host);
    canvas.pointsPerMM = 3;
    canvas.offset = {100, 200};
    StarTool tool;
    tool.mouseDown(canvas.at({0, 0}), canvas);
    tool.mouseDragged(canvas.at({0, 30}), canvas);
    QImage image(220, 220, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; clearing it makes the alpha count below measure the
    // overlay alone.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PainterGraphicsContext gc(painter);
    tool.drawOverlay(gc, canvas);
    painter.end();
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 100) ++painted;
    EXPECT_GT(painted, 100);
    // The drag from (0, 0) to (0, 30) sets a 30 mm radius, whatever the view scale of 3.
    ASSERT_EQ(canvas.labels.size(), 1u);
    EXPECT_EQ(canvas.labels[0].first, "R 30.00 mm");
}

} // namespace
} // namespace quarn
