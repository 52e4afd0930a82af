/*
 * Checks that the monitor reports changes of NetworkManager's global state, using a mock service
 * on the system bus. The test sets a state through the mock's own D-Bus method, then runs Qt's
 * event loop until the watcher's latest value matches. It is skipped unless the environment names
 * the fake service and the backend has loaded.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include "QuarnPlatform/Session/QtNetworkPathMonitor.h"

using namespace quarn;

namespace {

// Runs the event loop until `condition` holds, for at most a few seconds.
template <class F> bool eventually(F condition) {
    // The condition is tested before any events run, so one that already holds returns at once;
    // otherwise the limit is ten seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

bool setGlobalState(unsigned state) {
    // The call blocks until answered. An error reply, such as the one for an absent service, makes
    // this false.
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
        QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("SetGlobalConnectionState"));
    m.setArguments({QVariant::fromValue(state)});
    return QDBusConnection::systemBus().call(m).type() == QDBusMessage::ReplyMessage;
}

TEST(QtNetworkPathMonitor, FollowsNetworkManagersStateOverTheBackend) {
    if (qEnvironmentVariableIsEmpty("QUARN_FAKE_NETWORKMANAGER"))
        GTEST_SKIP() << "needs dbus-daemon and python3-dbusmock (cmake/with-fake-networkmanager.sh)";
    constexpr unsigned disconnected = 20, connectedGlobal = 70;
    ASSERT_TRUE(setGlobalState(connectedGlobal));
    QtNetworkPathMonitor monitor;
    if (!monitor.hasBackend()) GTEST_SKIP() << "Qt's NetworkManager backend did not load";
    std::vector<bool> seen;
    monitor.watch([&](const NetworkPathStatus& path) { seen.push_back(path.satisfied); });
    // The later waits read seen.back(), which needs at least one entry, so this check must stop
    // the test when it fails.
    ASSERT_EQ(seen.size(), 1u) << "the current path at once";
    EXPECT_TRUE(eventually([&] { return monitor.current().satisfied; }));

    ASSERT_TRUE(setGlobalState(disconnected));
    EXPECT_TRUE(eventually([&] { return !seen.back(); })) << "losing the network";
    ASSERT_TRUE(setGlobalState(connectedGlobal));
    EXPECT_TRUE(eventually([&] { return seen.back(); })) << "back online";
}

} // namespace
