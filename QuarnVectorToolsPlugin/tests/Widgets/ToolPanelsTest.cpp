/*
 * Drives the measure, freehand and trim panels together with their tools on a fake host and
 * canvas. Clicks on a panel must reach the tool, the host's store or the document, and mouse
 * strokes given to the tool must come back as changed panel text, visibility and enabled buttons.
 * Two of the tests also save a picture of the widget once its state has been checked.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>

#include "QuarnVectorToolsPlugin/tests/Widgets/WidgetsTestApp.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "QuarnKit/Widgets/ToolOptionsView.h"
#include "QuarnKit/tests/fixtures/DesignFakes.h"
#include "QuarnVectorToolsPlugin/FreehandTools.h"
#include "QuarnVectorToolsPlugin/MeasureTool.h"
#include "QuarnVectorToolsPlugin/Widgets/MeasureOptions.h"
#include "QuarnVectorToolsPlugin/Widgets/VectorToolPanels.h"

namespace quarn {
namespace {

using testing::FakeCanvas;
using testing::FakeDesignHost;

// Walks up from the program's folder to the nearest one named "build": /w/build/tests/bin gives
// /w/build/screenshots. With no such folder above, the pictures go beside the program.
std::filesystem::path shotsFolder() {
    std::filesystem::path dir = QCoreApplication::applicationDirPath().toStdString();
    // The root folder is its own parent, so without the comparison with parent_path() the walk
    // would never end there.
    for (std::filesystem::path p = dir; p.has_parent_path() && p != p.parent_path(); p = p.parent_path())
        if (p.filename() == "build") return p / "screenshots";
    return dir / "screenshots";
}

// Fixes the width at 280 and takes the height from the size hint. Pending events run before the
// grab so that the picture shows the new size. A failed save fails the test but lets it go on.
void shoot(QWidget& w, const std::string& name) {
    w.resize(280, w.sizeHint().height());
    QCoreApplication::processEvents();
    std::filesystem::create_directories(shotsFolder());
    EXPECT_TRUE(w.grab().save(QString::fromStdString((shotsFolder() / name).string())));
}

TEST(MeasurePanel, KeepKindReadoutAndButtonsFollowTheTool) {
    widgetsTestApp();
    FakeDesignHost host;
    FakeCanvas canvas(host);
    canvas.pointsPerMM = 2;
    MeasureTool tool;
    tool.activate(canvas);
    MeasureOptions panel(tool);
    // A child of a window that is not shown always reports isVisible() as false, so the visibility
    // checks below mean something only after this call.
    panel.show();

    EXPECT_EQ(panel.kindPicker()->itemText(0), "Across (X)");
    EXPECT_EQ(panel.kindPicker()->itemText(1), "Along the line");
    EXPECT_EQ(panel.kindPicker()->itemText(2), "Up (Y)");
    EXPECT_EQ(panel.kindPicker()->currentText(), "Along the line");
    EXPECT_FALSE(panel.readoutLine()->isVisible());
    EXPECT_FALSE(panel.removeAllButton()->isEnabled()) << "no dimensions";
    EXPECT_FALSE(panel.deleteButton()->isEnabled());

    panel.keepToggle()->click();
    EXPECT_TRUE(tool.keep());
    EXPECT_EQ(host.store.boolean("measure.keep"), std::optional<bool>(true));
    tool.mouseDown(canvas.at({0, 0}), canvas);
    tool.mouseDragged(canvas.at({30, 40}), canvas);
    tool.mouseUp(canvas.at({30, 40}), canvas);
    EXPECT_TRUE(panel.readoutLine()->isVisible());
    // The drag is a 3-4-5 triangle: sides 30 and 40 give a length of 50, and atan(40 / 30) is 53.1
    // degrees.
    EXPECT_EQ(panel.readoutLine()->text(), QString::fromUtf8("50.00 mm  \u0394X 30.00  \u0394Y 40.00  53.1\u00B0"));
    EXPECT_TRUE(panel.readoutLine()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(panel.removeAllButton()->isEnabled());
    EXPECT_TRUE(panel.deleteButton()->isEnabled());
    shoot(panel, "measure-options.png");

    // setCurrentIndex() does not emit activated, which Qt keeps for a user's choice, so the test
    // emits it by hand. The choice must change the tool, the dimension already drawn and the
    // stored preference.
    panel.kindPicker()->setCurrentIndex(2);
    Q_EMIT panel.kindPicker()->activated(2);
    EXPECT_EQ(tool.kind(), Dimension::Kind::vertical);
    EXPECT_EQ(DimensionSet::load(host.doc).items.at(0).kind, Dimension::Kind::vertical);
    EXPECT_EQ(host.store.string("measure.kind"), std::optional<std::string>("vertical"));
    panel.removeAllButton()->click();
    EXPECT_FALSE(panel.removeAllButton()->isEnabled());
    EXPECT_EQ(tool.dimensionCount(), 0);
}

TEST(FreehandPanel, ShowsTheSmoothingPaneWithItsHelp) {
    widgetsTestApp();
    FakeDesignHost host;
    installVectorToolPanels(nullptr, host.store);
    FreehandTool tool;
    auto options = tool.optionsView();
    ASSERT_TRUE(options && options->panel);
    ToolOptionsView view(std::move(*options));
    view.show();
    auto* toggle = view.findChild<QCheckBox*>("smoothing.auto");
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked()) << "on when nothing is stored";
    auto* help = view.findChild<QLabel*>("smoothingHelp");
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    toggle->click();
    // The stored value must be an explicit false; an empty optional would read as on again.
    EXPECT_EQ(host.store.boolean("smoothing.auto"), std::optional<bool>(false));
    shoot(view, "freehand-options.png");
    // The factories are static and would outlive this test's host, so they are cleared before its
    // store is destroyed.
    FreehandTool::panelFactory = nullptr;
    MeasureTool::panelFactory = nullptr;
}

} // namespace
} // namespace quarn

#include "QuarnVectorToolsPlugin/ModelTrimTool.h"
#include "QuarnVectorToolsPlugin/Widgets/ModelTrimOptions.h"

namespace quarn {
namespace {

TEST(TrimPanel, ShowsTheHelpAndTheToolsNote) {
    widgetsTestApp();
    FakeDesignHost host;
    FakeCanvas canvas(host);
    ModelTrimTool tool;
    ModelTrimOptions panel(tool);
    panel.show();
    EXPECT_TRUE(panel.help()->text().startsWith("Loop round a bump, staying just outside the model's real edge."));
    EXPECT_TRUE(panel.help()->wordWrap());
    EXPECT_FALSE(panel.noteLine()->isVisible());
    tool.mouseDown(canvas.at({0, 0}), canvas);
    tool.mouseDragged(canvas.at({10, 0}), canvas);
    tool.mouseDragged(canvas.at({10, 10}), canvas);
    tool.mouseUp(canvas.at({10, 10}), canvas);
    EXPECT_TRUE(panel.noteLine()->isVisible());
    EXPECT_EQ(panel.noteLine()->text(), "There is no 3D model to trim.");
    // The note's orange reads at 4.5:1 in either scheme (the system orange read at 1.9:1).
    const auto [onLight, onDark] = contrastInEitherScheme(panel.noteLine());
    // The ratio runs from 1 for equal colours to 21 for black on white, (1 + 0.05) / (0 + 0.05).
    EXPECT_GE(onLight, 4.5);
    EXPECT_GE(onDark, 4.5);
    tool.deactivate(canvas);
    EXPECT_FALSE(panel.noteLine()->isVisible());
}

} // namespace
} // namespace quarn
