/*
 * Runs the Avahi browser against a scripted daemon on a private bus and, on request, against the
 * machine's real one. A test changes the fake daemon with blocking mock calls, then turns the task
 * queue and Qt's event loop together until the browser's callbacks have brought the expected
 * state. The callbacks write into locals of the test, and dropping a browse handle ends its
 * reports. The fake daemon outlives a single test, so the fixture resets it first.
 */
#include <gtest/gtest.h>

#include <net/if.h>

#include <algorithm>
#include <chrono>
#include <iostream>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QDBusConnection>
#include <QDBusMessage>

#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnPlatform/Network/AvahiServiceBrowser.h"

using namespace quarn;

namespace {

using Browse = ServiceBrowser::Browse;
using Endpoint = ServiceBrowser::Endpoint;

// Turns both the task queue and Qt's event loop, where D-Bus answers arrive,
// until `done` holds or `ms` pass; each turn is woken by a Qt event or by work
// handed to the queue.
template <class Done> bool turnUntil(ManualTaskQueue& main, const Done& done, int ms) {
    // Work handed to the queue is no Qt event and would not end the wait below. The empty queued
    // call is one, and posting it is allowed from another thread.
    main.setHandedOver([] { QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection); });
    QDeadlineTimer deadline(ms);
    QTimer wake; // ends the last wait at the deadline
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (;;) {
        // Runs before the check, so that work queued by the last event can still satisfy done,
        // even when the deadline passed meanwhile.
        main.runPending();
        if (done() || deadline.hasExpired()) break;
        // Started again only if it fired before the deadline was quite reached; at least 1 ms, so
        // that a rounded-down 0 doesn't make the loop spin.
        if (!wake.isActive()) wake.start(std::max<int>(1, static_cast<int>(deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The queue outlives this call, so the hook is taken off again.
    main.setHandedOver({});
    return done();
}

class AvahiServiceBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QUARN_FAKE_NETWORKMANAGER"))
            GTEST_SKIP() << "needs dbus-daemon and python3-dbusmock (cmake/with-fake-networkmanager.sh)";
        mock("Reset");
    }

    QDBusMessage mock(const QString& method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.Avahi", "/", "org.freedesktop.DBus.Mock",
                                                        method);
        m.setArguments(args);
        // Blocks without turning the event loop. Changes the call causes are therefore seen by the
        // browser only in the next turnUntil.
        QDBusMessage reply = bus.call(m);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply;
    }
    int liveBrowsers(const QString& type) { return mock("LiveBrowsers", {type}).arguments().value(0).toInt(); }

    template <class Done> bool pumpUntil(const Done& done) { return turnUntil(main, done, 10'000); }
    // Lets 100 ms pass with both loops turning, to see that nothing more comes.
    void pumpAWhile() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        turnUntil(main, [&] { return std::chrono::steady_clock::now() >= until; }, 100);
    }

    std::optional<Endpoint> resolve(ServiceBrowser& browser, const std::string& name) {
        // The outer optional says whether an answer came, the inner one whether an endpoint was
        // found. The handle is declared after it and so goes first, before the variable its
        // callback writes to.
        std::optional<std::optional<Endpoint>> r;
        auto handle = browser.resolve(name, "_telnet._tcp", [&](std::optional<Endpoint> e) { r = e; });
        EXPECT_TRUE(pumpUntil([&] { return r.has_value(); }));
        return r.value_or(std::nullopt);
    }

    // Qt returns the existing connection when the name is already in use, so the tests of one
    // process share this one.
    QDBusConnection bus =
        QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("fake-avahi"));
    ManualTaskQueue main;
};

TEST_F(AvahiServiceBrowserTest, ListsEachInstanceOnceWhateverCarriesIt) {
    AvahiServiceBrowser browser(main, bus);
    std::vector<Browse> reports;
    auto browsing = browser.browse("_telnet._tcp", [&](const Browse& b) { reports.push_back(b); });
    // Waits for the daemon to hold the browser, so the announcements below don't race with its
    // start.
    ASSERT_TRUE(pumpUntil([&] { return liveBrowsers("_telnet._tcp") == 1; }));

    mock("Announce", {"_telnet._tcp", "Shop laser", 2, 0, true});
    mock("Announce", {"_telnet._tcp", "Shop laser", 3, 1, true}); // the same board on another interface
    mock("Announce", {"_telnet._tcp", "alpha", 2, 0, true});
    mock("Announce", {"_http._tcp", "Printer", 2, 0, true}); // another type
    // Looks at the latest report, since reports with fewer names may come before it. Upper case
    // sorts first by bytes: S is 0x53, a is 0x61.
    ASSERT_TRUE(pumpUntil([&] { return !reports.empty() && reports.back().names.size() == 2; }));
    EXPECT_EQ(reports.back().names, (std::vector<std::string>{"Shop laser", "alpha"})) << "byte order";
    EXPECT_FALSE(reports.back().unavailable);

    // Gone from one interface it is still there; gone from both it is not.
    mock("Announce", {"_telnet._tcp", "Shop laser", 2, 0, false});
    mock("Announce", {"_telnet._tcp", "Shop laser", 3, 1, false});
    ASSERT_TRUE(pumpUntil([&] { return reports.back().names.size() == 1; }));
    EXPECT_EQ(reports.back().names, std::vector<std::string>{"alpha"});

    // Dropping the handle frees the daemon's browser and reports nothing more.
    browsing.reset();
    ASSERT_TRUE(pumpUntil([&] { return liveBrowsers("_telnet._tcp") == 0; }));
    const std::size_t before = reports.size();
    mock("Announce", {"_telnet._tcp", "Late", 2, 0, true});
    pumpAWhile();
    EXPECT_EQ(reports.size(), before);
}

TEST_F(AvahiServiceBrowserTest, ResolvesIPv4FirstAndKeepsALinkLocalZone) {
    const int lo = int(if_nametoindex("lo"));
    ASSERT_GT(lo, 0);
    // The IPv6 address is added first, so IPv4 can't win by order alone. In these calls 1 goes
    // with IPv6 and 0 with IPv4.
    mock("AddAddress", {"Both", "_telnet._tcp", 1, "fe80::1", QVariant::fromValue(quint16(23)), lo});
    mock("AddAddress", {"Both", "_telnet._tcp", 0, "192.168.4.1", QVariant::fromValue(quint16(23)), lo});
    mock("AddAddress", {"Six", "_telnet._tcp", 1, "fe80::5", QVariant::fromValue(quint16(8023)), lo});
    mock("AddAddress", {"Global", "_telnet._tcp", 1, "2001:db8::5", QVariant::fromValue(quint16(23)), lo});
    AvahiServiceBrowser browser(main, bus);
    EXPECT_EQ(resolve(browser, "Both"), (Endpoint{"192.168.4.1", 23}));
    // A link-local address is only usable together with its interface, so the index passed above
    // comes back as the zone %lo. The global address below gets none.
    EXPECT_EQ(resolve(browser, "Six"), (Endpoint{"fe80::5%lo", 8023}));
    EXPECT_EQ(resolve(browser, "Global"), (Endpoint{"2001:db8::5", 23}));
    EXPECT_EQ(resolve(browser, "Nobody"), std::nullopt);
}

TEST_F(AvahiServiceBrowserTest, WithoutTheDaemonBrowsingSaysSoOnce) {
    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-avahi"));
    // A connection that was never made is still a valid object to pass in; the browser has to
    // report the lack of a daemon itself.
    AvahiServiceBrowser browser(main, none);
    std::vector<Browse> reports;
    auto browsing = browser.browse("_telnet._tcp", [&](const Browse& b) { reports.push_back(b); });
    EXPECT_TRUE(reports.empty()) << "never inside the call";
    pumpAWhile();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].unavailable);
    EXPECT_TRUE(reports[0].names.empty());
    // Resolving has to answer as well: the helper fails the test if no callback comes within 10 s.
    EXPECT_EQ(resolve(browser, "Shop laser"), std::nullopt);
}

} // namespace

namespace {

// The machine's own Avahi daemon, run by scripts/check-avahi-finder only: it
// publishes "Shop laser" first, and mDNS goes out on the real network.
TEST(RealAvahi, FindsAndResolvesThePublishedBoard) {
    if (qEnvironmentVariableIsEmpty("QUARN_REAL_AVAHI")) GTEST_SKIP() << "run by scripts/check-avahi-finder";
    ManualTaskQueue main;
    AvahiServiceBrowser browser(main, QDBusConnection::systemBus());
    std::vector<std::string> names;
    auto browsing = browser.browse("_telnet._tcp", [&](const Browse& b) {
        EXPECT_FALSE(b.unavailable) << "avahi-daemon is not running";
        names = b.names;
    });
    std::optional<std::optional<Endpoint>> resolved;
    std::unique_ptr<ServiceBrowser::Handle> resolving;
    turnUntil(
        main,
        [&] {
            // Started from within the condition, because the name may turn up in any report. Once
            // the handle is set, later turns don't start a second resolve.
            if (!resolving && std::find(names.begin(), names.end(), "Shop laser") != names.end())
                resolving = browser.resolve("Shop laser", "_telnet._tcp", [&](std::optional<Endpoint> e) { resolved = e; });
            return resolved.has_value();
        },
        15'000);
    ASSERT_TRUE(resolved.has_value()) << "not listed or not resolved within 15 s";
    ASSERT_TRUE(resolved->has_value());
    EXPECT_EQ((*resolved)->port, 23);
    std::cout << "Shop laser: " << (*resolved)->host << ":" << (*resolved)->port << "\n";
}

} // namespace
