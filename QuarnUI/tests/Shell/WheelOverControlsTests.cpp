// Scrolling past a drop-down, a spin box or a slider in any sheet, editor or
// settings pane leaves its value alone and scrolls the sheet.
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ViewRequests.h"
#include <gtest/gtest.h>

#include <string>

#include <QComboBox>
#include <QDialog>
#include <QTabWidget>
#include <QTest>

#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnUI/machine/editors/MachineEditorSheet.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/shell/MainWindow.h"
#include "QuarnUI/shell/SettingsWindow.h"
#include "QuarnUI/shell/WindowRegistry.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/tests/fixtures/WheelProbe.h"
#include "QuarnUI/model/Toolpaths.h"

namespace quarn {
namespace {

using testing::settle;
using testing::ShellHarness;
using testing::wheelOverControls;

// Short enough that every sheet has to scroll.
void shorten(QWidget* w) {
    // The width stays as it is, so whatever no longer fits is cut off from top to bottom, and
    // settle() runs before the caller probes the new size.
    w->resize(w->width(), 360);
    settle();
}

// A failed ASSERT returns from this helper alone and the calling test runs on, so each caller
// checks its window for null before using it. Pass false for expectControls where a window may
// hold nothing to probe.
void expectWheelScrollsPast(const std::string& where, QWidget* window, bool expectControls = true) {
    ASSERT_NE(window, nullptr) << where;
    const testing::WheelReport r = wheelOverControls(window);
    if (expectControls) {
        EXPECT_GT(r.probed, 0) << where << " has controls to scroll past";
    }
    // With nothing probed both lists are empty and these two checks pass, which is why the count
    // above is checked wherever controls must exist.
    EXPECT_TRUE(r.changed.isEmpty()) << where << ": " << r.changed.join("\n").toStdString();
    EXPECT_TRUE(r.notScrolled.isEmpty()) << where << " did not scroll over: " << r.notScrolled.join("\n").toStdString();
}

// Visits one window after another in a single running shell. Each is rejected or closed before the
// next is opened, because currentSheet() is asked again further down and must then answer with the
// toolpath editor.
TEST(WheelOverControls, UnfocusedControlsInSheetsEditorsAndPanesLeaveTheWheelToTheirArea) {
    ShellHarness h;
    h.show();

    // Job Setup, as a new document opens it.
    QDialog* job = h.window().presentations().currentSheet();
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(job->objectName(), "JobSetupSheet");
    shorten(job);
    expectWheelScrollsPast("Job Setup", job);
    // A focused drop-down still takes the wheel.
    job->activateWindow();
    (void)QTest::qWaitForWindowActive(job, 2000);
    auto* material = job->findChild<QComboBox*>("material");
    ASSERT_NE(material, nullptr);
    material->setFocus();
    settle();
    // A Qt widget has focus only while its window is active. The result of the wait above is
    // dropped, so this is the check that stops the test if activation did not happen.
    ASSERT_TRUE(material->hasFocus());
    const int index = material->currentIndex();
    // An angle delta of -120 is one wheel notch downwards, which moves a drop-down to its next
    // entry. The check below therefore needs an entry after the current one.
    QWheelEvent wheel(QPointF(5, 5), QPointF(material->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(material, &wheel);
    EXPECT_NE(material->currentIndex(), index) << "the focused drop-down follows the wheel";
    job->reject();
    settle(8);

    // Every Settings pane.
    auto* settings = qobject_cast<SettingsWindow*>(h.app->windows().open("settings"));
    ASSERT_NE(settings, nullptr);
    // The window is shortened again on each tab, so a pane that changes the window's size is still
    // probed at 360.
    for (int i = 0; i < settings->tabWidget()->count(); ++i) {
        settings->tabWidget()->setCurrentIndex(i);
        settle();
        shorten(settings);
        expectWheelScrollsPast("Settings › " + settings->tabWidget()->tabText(i).toStdString(), settings, false);
    }
    settings->close();

    // Both machine windows and their machine editors.
    LaserMachine laser = LaserMachine::generic();
    // The laser is added and selected before the windows open, so the laser editor requested below
    // has a selected machine.
    h.m().machines().lasers().setSelectedID(h.m().machines().lasers().add(laser).id);
    for (const char* id : {"cnc", "laser"}) {
        QWidget* window = h.app->windows().open(id);
        ASSERT_NE(window, nullptr) << id;
        settle(8);
        shorten(window);
        expectWheelScrollsPast(std::string(id) + " window", window, false);
        if (std::string(id) == "cnc")
            h.m().view().setCncEditorRequest(true);
        else
            h.m().view().setLaserEditorRequest(true);
        settle(8);
        MachineEditorSheet* editor = nullptr;
        // The window can own editors that are hidden, so only a visible one counts; with several
        // visible, the last one found is used.
        for (auto* e : window->findChildren<MachineEditorSheet*>())
            if (e->isVisible()) editor = e;
        ASSERT_NE(editor, nullptr) << id;
        shorten(editor);
        expectWheelScrollsPast(std::string(id) + " machine editor", editor);
        editor->reject();
        settle(8);
        window->close();
    }

    // The toolpath editor, for a router and for a laser toolpath.
    const VectorPath rect = testing::rectanglePath(10, 10, 40, 30);
    h.m().editing().addPaths({rect}, true, "Draw");
    for (const char* kind : {"pocket", "laser-cut"}) {
        // The selection is set afresh in each round, since the new toolpath is made for the
        // selected path and the round before has opened and rejected an editor.
        h.m().editing().setSelection({rect.id});
        h.m().toolpaths().newToolpath(ToolpathKind(kind), std::nullopt);
        settle(8);
        QDialog* sheet = h.window().presentations().currentSheet();
        ASSERT_NE(sheet, nullptr) << kind;
        shorten(sheet);
        expectWheelScrollsPast(std::string("toolpath editor, ") + kind, sheet);
        sheet->reject();
        settle(8);
    }
}

} // namespace
} // namespace quarn
