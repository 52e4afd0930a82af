// Saving the G-code of a large tiled laser job in the real window: while the
// files are written the window works, the sheet says how far the save is, and
// Stop ends it with no file of it in the folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "QuarnCore/Export/GcodeFiles.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/export/ExportSheet.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/shell/AppDelegate.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/shell/MainWindow.h"
#include "QuarnUI/tests/fixtures/EventLoopWait.h"
#include "QuarnUI/tests/fixtures/GatedSink.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/tests/fixtures/ToolFixture.h"

namespace quarn {
namespace {

using namespace quarn::testing;

// Until `done`, the harness's clock moved on a little each turn (the
// recalculation waits on it); false after a minute.
bool turnUntil(ShellHarness& h, const std::function<bool()>& done) { return settleAdvancing(h.services.clock, 0.05, done); }

// What a user sees: the screen itself on a real display; offscreen, the
// window with the sheet drawn where it stands over it.
QImage screenOf(QWidget& window, QWidget* sheet) {
    if (QGuiApplication::platformName() == "xcb") return window.screen()->grabWindow(0).toImage();
    QImage shot = window.grab().toImage();
    if (sheet && sheet->isVisible()) {
        QPainter p(&shot);
        p.drawPixmap(sheet->frameGeometry().topLeft() - window.geometry().topLeft(), sheet->grab());
    }
    return shot;
}

// A 600 x 400 job on a generic laser, split into six tiles of 200 x 200, a
// laser cut round the sheet's edge: six files, one for each tile.
void tiledLaserJob(ShellHarness& h) {
    const LaserMachine laser = LaserMachine::generic();
    h.m().machines().lasers().setMachines({laser});
    const VectorPath frame = rectanglePath(5, 5, 590, 390);
    h.m().document().mutate("Setup", [&](Project& p) {
        p.job.name = "Sign";
        p.job.width = 600;
        p.job.height = 400;
        p.job.laser = JobLaser::profile(laser.id);
        p.job.tiling.enabled = true;
        p.job.tiling.tileWidth = 200;
        p.job.tiling.tileHeight = 200;
        p.job.tiling.overlap = 0;
        p.paths.push_back(frame);
    });
    const Tool burn = testBit("Burn", ToolType::laser, 0.1);
    ToolpathSpec s = ToolpathRegistry::shared().strategy(ToolpathKind("laser-cut"))->defaultSpec(
        "Burn", burn, {frame.id}, h.m().document().project().job);
    s.tool = burn;
    h.m().document().mutate("Burn", [&](Project& p) { p.toolpaths.mutate().push_back(s); });
}

// A click as the window system hands it over: a window that a modal sheet
// blocks never sees it.
void click(QWidget* w) {
    QWidget* top = w->window();
    ASSERT_NE(top->windowHandle(), nullptr);
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
    settle();
}

ExportSheet* shownExportSheet(ShellHarness& h) {
    return qobject_cast<ExportSheet*>(h.window().presentations().currentSheet());
}

std::string savingText(ExportSheet& sheet) {
    auto* label = sheet.findChild<QLabel*>("savingText");
    return label ? label->text().toStdString() : std::string();
}

TEST(SaveGcodeWindow, WhileTheFilesAreWrittenTheWindowWorksTheSheetCountsAndStopLeavesNoFile) {
    // Back to the suite's scheme however the test ends.
    struct Light {
        ~Light() { AppDelegate::applyAppearance({{"QUARN_APPEARANCE", "light"}}); }
    } light;
    for (const std::string scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        ShellHarness h;
        AppDelegate::applyAppearance({{"QUARN_APPEARANCE", scheme}});
        tiledLaserJob(h);
        h.show();
        h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
        h.window().resize(1280, 800);
        h.window().move(0, 0);
        ASSERT_TRUE(turnUntil(h, [&] { return !h.m().generation().results().empty(); }))
            << (h.m().generation().errors().empty() ? "" : h.m().generation().errors().begin()->second);
        settleCanvases(h);

        QTemporaryDir folder;
        h.services.dialogs.files.push_back(QDir(folder.path()).filePath("sign.nc").toStdString());
        auto sink = std::make_shared<GatedSink>(std::chrono::seconds(30));
        h.m().exports().gcodeSink() = sink;
        h.m().view().setSidebarTab(SidebarTab::toolpaths);
        h.m().view().setSheetShown(ViewRequests::Sheet::exportGcode, true);
        ASSERT_TRUE(turnUntil(h, [&] { return shownExportSheet(h) && shownExportSheet(h)->saveButton()->isEnabled(); }));
        ExportSheet& sheet = *shownExportSheet(h);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        click(sheet.saveButton());
        ASSERT_TRUE(turnUntil(h, [&] { return sink->held(); })) << "the save never reached the disk";
        ASSERT_TRUE(turnUntil(h, [&] { return savingText(sheet) == "Writing the G-code files\u2026 0 of 6"; }))
            << savingText(sheet);
        EXPECT_TRUE(h.m().exports().gcodeSaving());
        EXPECT_TRUE(sheet.isVisible());

        // The window answers a click while the files are written.
        auto* design = h.window().findChild<QWidget*>("tab-Design");
        ASSERT_NE(design, nullptr);
        click(design);
        EXPECT_EQ(h.m().view().sidebarTab(), SidebarTab::design) << "the Design tab did not answer its click";

        // One file written: the sheet says so.
        sink->letOne();
        ASSERT_TRUE(turnUntil(h, [&] { return sink->held() && savingText(sheet) == "Writing the G-code files\u2026 1 of 6"; }))
            << savingText(sheet);
        auto* bar = sheet.findChild<QProgressBar*>("savingProgress");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->maximum(), 6);
        EXPECT_EQ(bar->value(), 1);
        settleCanvases(h);
        EXPECT_TRUE(screenOf(h.window(), &sheet)
                        .save(QString(QUARN_SCREENSHOT_DIR) + "/save-gcode-writing-" + QString::fromStdString(scheme) + ".png"));

        // Stop: the save ends with none of its files, nor any part of one, in the folder.
        ASSERT_TRUE(sheet.stopSavingButton()->isVisible());
        click(sheet.stopSavingButton());
        EXPECT_EQ(savingText(sheet), "Stopping\u2026");
        EXPECT_FALSE(sheet.stopSavingButton()->isEnabled());
        sink->open();
        ASSERT_TRUE(turnUntil(h, [&] { return !h.m().exports().gcodeSaving(); }));
        settle();
        EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
            << QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(", ").toStdString();
        EXPECT_FALSE(h.m().messages().alert()) << h.m().messages().alert()->title;
        // The sheet stays as it was before the save, over the window again.
        ASSERT_EQ(shownExportSheet(h), &sheet);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_FALSE(sheet.savingRow()->isVisible());
        EXPECT_TRUE(sheet.saveButton()->isEnabled());
        EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
        settleCanvases(h);
        EXPECT_TRUE(screenOf(h.window(), &sheet)
                        .save(QString(QUARN_SCREENSHOT_DIR) + "/save-gcode-stopped-" + QString::fromStdString(scheme) + ".png"));
        sheet.reject();
        settle();
    }
}

} // namespace
} // namespace quarn
