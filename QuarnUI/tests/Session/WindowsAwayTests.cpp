#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDialog>
#include <QMainWindow>

#include "QuarnPlatform/Session/LinuxSessionSignals.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn {
namespace {

TEST(WindowsAway, OnlyAVisibleMainWindowThatIsNotMinimisedCounts) {
    testing::guiTestApp();
    // No bus at all: the signals are simply never heard.
    LinuxSessionSignals session(QDBusConnection(QStringLiteral("none")), QDBusConnection(QStringLiteral("none")));
    EXPECT_TRUE(session.windowsAway()) << "no window yet";

    QDialog dialog;
    dialog.show();
    QWidget tool(nullptr, Qt::Tool);
    tool.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(session.windowsAway()) << "dialogs and tool windows are not main windows";

    QMainWindow main;
    main.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(session.windowsAway());

    main.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(session.windowsAway()) << "minimised";

    main.showNormal();
    QCoreApplication::processEvents();
    EXPECT_FALSE(session.windowsAway());
    QMainWindow second;
    second.show();
    main.hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(session.windowsAway()) << "another main window is still up";
    second.hide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(session.windowsAway()) << "hidden";
}

} // namespace
} // namespace quarn
