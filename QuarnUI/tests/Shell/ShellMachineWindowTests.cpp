// The machine windows open from their menu rows and toolbar buttons, once each.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QToolButton>

#include "QuarnUI/machine/windows/CNCControlWindow.h"
#include "QuarnUI/machine/windows/LaserControlWindow.h"
#include "QuarnUI/shell/MainWindow.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"

namespace quarn {
namespace {

using testing::ShellHarness;
using testing::settle;

template <class W> int openWindowsOf() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<W*>(w) && w->isVisible()) ++n;
    return n;
}

TEST(ShellMachineWindows, MenuRowTwiceGivesOneWindowRaised) {
    ShellHarness h;
    h.show();
    for (const auto& [action, id] : {std::pair{"cncWindow", "cnc"}, std::pair{"laserWindow", "laser"}}) {
        QAction* row = h.window().findChild<QAction*>(action);
        ASSERT_TRUE(row) << action;
        row->trigger();
        settle();
        QWidget* first = h.app->windows().window(id);
        ASSERT_TRUE(first) << id;
        row->trigger();
        settle();
        EXPECT_EQ(h.app->windows().window(id), first) << id;
    }
    EXPECT_EQ(openWindowsOf<CNCControlWindow>(), 1);
    EXPECT_EQ(openWindowsOf<LaserControlWindow>(), 1);
    EXPECT_EQ(h.app->windows().window("cnc")->windowTitle(), "DAD Odediri");
    EXPECT_EQ(h.app->windows().window("laser")->windowTitle(), "Zided Evureru");
    // The toolbar's button asks through the model's counter and finds the same window.
    QWidget* cnc = h.app->windows().window("cnc");
    h.m().requestCncWindow();
    settle();
    EXPECT_EQ(h.app->windows().window("cnc"), cnc);
    EXPECT_EQ(openWindowsOf<CNCControlWindow>(), 1);
    h.app->windows().closeAll();
}

} // namespace
} // namespace quarn
