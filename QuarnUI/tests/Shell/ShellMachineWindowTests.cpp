// The machine windows open from their menu rows and toolbar buttons, once each.
#include "QuarnUI/model/ViewRequests.h"
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QToolButton>

#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnUI/machine/editors/MachineEditorSheet.h"
#include "QuarnUI/machine/windows/CNCControlWindow.h"
#include "QuarnUI/machine/windows/LaserControlWindow.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/shell/MainWindow.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"

namespace quarn {
namespace {

using testing::ShellHarness;
using testing::settle;

// Only visible top-level widgets count, so a closed window that still exists as an object is left
// out. The search covers the whole application, not just one harness, and so also catches a second
// window that the window registry no longer knows about.
template <class W> int openWindowsOf() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<W*>(w) && w->isVisible()) ++n;
    return n;
}

TEST(ShellMachineWindows, MenuRowTwiceGivesOneWindowRaised) {
    ShellHarness h;
    h.show();
    // Each pair holds a menu action's object name and the id under which its window is looked up.
    for (const auto& [action, id] : {std::pair{"cncWindow", "cnc"}, std::pair{"laserWindow", "laser"}}) {
        QAction* row = h.window().findChild<QAction*>(action);
        ASSERT_TRUE(row) << action;
        row->trigger();
        settle();
        QWidget* first = h.app->windows().window(id);
        ASSERT_TRUE(first) << id;
        row->trigger();
        settle();
        // Comparing pointers proves that the second trigger found the existing window: a close and
        // reopen would also leave one window, but a different object.
        EXPECT_EQ(h.app->windows().window(id), first) << id;
    }
    EXPECT_EQ(openWindowsOf<CNCControlWindow>(), 1);
    EXPECT_EQ(openWindowsOf<LaserControlWindow>(), 1);
    EXPECT_EQ(h.app->windows().window("cnc")->windowTitle(), "DAD Odediri");
    EXPECT_EQ(h.app->windows().window("laser")->windowTitle(), "Zided Evureru");
    // The toolbar's button asks through the model's counter and finds the same window.
    QWidget* cnc = h.app->windows().window("cnc");
    // The request only changes the view model, so the event loop has to run before its effect on
    // the windows can be read.
    h.m().view().requestCncWindow();
    settle();
    EXPECT_EQ(h.app->windows().window("cnc"), cnc);
    EXPECT_EQ(openWindowsOf<CNCControlWindow>(), 1);
    h.app->windows().closeAll();
}

// Job Setup's "Add a machine…" menu brings the machine's window up at the
// editor for the new machine, whether the window was never opened or minimised.
TEST(ShellMachineWindows, AddingAMachineInJobSetupOpensItsWindowAtItsEditor) {
    ShellHarness h;
    h.show();
    struct Case {
        const char* row;
        const char* window;
    } cases[] = {{"GRBL CNC", "cnc"}, {"GRBL Laser", "laser"}};
    // Hidden editors may be among the window's children, so only a visible one counts. Router
    // editors are tried before laser editors, and with neither visible the result is empty, which
    // can't equal the expected id.
    const auto editedID = [](QWidget* window) -> std::optional<Uuid> {
        for (auto* e : window->findChildren<RouterMachineEditor*>())
            if (e->isVisible()) return e->machine().id;
        for (auto* e : window->findChildren<LaserMachineEditor*>())
            if (e->isVisible()) return e->machine().id;
        return std::nullopt;
    };
    for (const Case& c : cases) {
        ASSERT_EQ(h.app->windows().window(c.window), nullptr) << c.window << " starts unopened";
        // The order matters: the false pass opens the window, and the true pass minimises that
        // same window through a pointer that would be null if nothing had been opened.
        for (const bool minimised : {false, true}) {
            SCOPED_TRACE(std::string(c.window) + (minimised ? " minimised" : " never opened"));
            if (minimised) h.app->windows().window(c.window)->showMinimized();
            h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, true);
            settle();
            QDialog* sheet = h.window().presentations().currentSheet();
            ASSERT_NE(sheet, nullptr);
            ASSERT_EQ(sheet->objectName(), "JobSetupSheet");
            auto* add = sheet->findChild<QToolButton*>("addMachine");
            ASSERT_NE(add, nullptr);
            QAction* row = nullptr;
            for (QAction* a : add->menu()->actions())
                if (a->text() == c.row) row = a;
            ASSERT_NE(row, nullptr);
            row->trigger();
            settle(8);
            // Choosing the row must also take Job Setup down, or its sheet would still be up
            // beside the machine's window.
            EXPECT_FALSE(h.m().view().sheetShown(ViewRequests::Sheet::jobSetup));
            QWidget* window = h.app->windows().window(c.window);
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(window->isVisible());
            EXPECT_FALSE(window->isMinimized());
            // Adding a machine selects it, so the list's selection, read after the trigger, gives
            // the id the editor should show.
            const Uuid added = std::string(c.window) == "cnc" ? h.m().machines().routers().selected()->id
                                                              : h.m().machines().lasers().selected()->id;
            EXPECT_EQ(editedID(window), std::optional<Uuid>(added)) << "the editor shows the new machine";
            // The active window is a top-level widget, so the casts succeed only when the editor
            // itself is the one in front.
            QWidget* active = QApplication::activeWindow();
            EXPECT_TRUE(active && (qobject_cast<RouterMachineEditor*>(active) || qobject_cast<LaserMachineEditor*>(active)))
                << "the editor is in front of its window, not behind it: active is "
                << (active ? active->objectName().toStdString() : "none");
            // An editor left open would still be visible in the next pass, where editedID could
            // return the machine added before.
            for (auto* d : window->findChildren<QDialog*>())
                if (d->isVisible()) d->reject();
            settle();
        }
    }
    h.app->windows().closeAll();
}

} // namespace
} // namespace quarn
