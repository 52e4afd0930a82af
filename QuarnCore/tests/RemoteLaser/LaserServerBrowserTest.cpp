/*
 * Checks how relay names found by service discovery reach a listener, and how a chosen name
 * becomes an address before a session connects. A scripted service browser plays the network: the
 * tests announce names and answer resolves by hand. Where a session takes part, work waits in
 * manual queues, so the order in which they are run is part of the test.
 */
#include <gtest/gtest.h>

#include "QuarnCore/RemoteLaser/LaserServerBrowser.h"
#include "RelayRig.h"
#include "ScriptedServiceBrowser.h"

using namespace quarn;
using namespace quarn::relaytest;

namespace {

// Members are built in the order declared, so services and log exist before the browser that uses
// them. The callbacks capture this, so a rig must stay where it was built.
struct BrowserRig {
    quarn::testing::ScriptedServiceBrowser services;
    std::vector<std::string> log;
    LaserServerBrowser browser{services, [this](const std::string& line) { log.push_back(line); }};
    std::vector<LaserServerBrowser::Names> reports;
    BrowserRig() {
        browser.onChange = [this](const LaserServerBrowser::Names& names) { reports.push_back(names); };
    }
    void announce(std::vector<std::string> names, bool unavailable = false) {
        services.announce("_quarnlaser._tcp", std::move(names), unavailable);
    }
};

TEST(LaserServerBrowser, ReportsEachRelayOnceInByteOrder) {
    BrowserRig rig;
    rig.browser.start();
    rig.browser.start();
    EXPECT_EQ(rig.services.liveBrowses(), 1u) << "a second start does not browse twice";
    // Byte order puts capitals first, and names that differ only in case stay apart; just the
    // repeated "pi" is dropped.
    rig.announce({"pi", "Workshop", "Pi", "pi"});
    rig.announce({"pi"});
    // An empty announcement is reported too, otherwise a listener would go on showing relays that
    // have gone.
    rig.announce({});
    const std::vector<LaserServerBrowser::Names> expected = {{"Pi", "Workshop", "pi"}, {"pi"}, {}};
    EXPECT_EQ(rig.reports, expected);
    EXPECT_TRUE(rig.log.empty());
}

TEST(LaserServerBrowser, StoppingEndsTheReports) {
    BrowserRig rig;
    rig.browser.start();
    rig.announce({"Pi"});
    rig.browser.stop();
    EXPECT_FALSE(rig.browser.browsing());
    EXPECT_EQ(rig.services.liveBrowses(), 0u);
    rig.announce({"Pi", "Other"});
    EXPECT_EQ(rig.reports, (std::vector<LaserServerBrowser::Names>{{"Pi"}}));
    rig.browser.start();
    EXPECT_TRUE(rig.browser.browsing());
}

TEST(LaserServerBrowser, WithoutADiscoveryServiceTheListIsEmptyAndLoggedOnce) {
    BrowserRig rig;
    rig.browser.start();
    rig.announce({}, true);
    rig.announce({}, true);
    EXPECT_EQ(rig.reports, (std::vector<LaserServerBrowser::Names>{{}, {}}));
    ASSERT_EQ(rig.log.size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(rig.log[0].rfind("relay: no service discovery answers", 0), 0u);
}

TEST(LaserServerBrowser, ADiscoveredRelayIsResolvedBeforeTheSessionConnects) {
    for (bool found : {true, false}) {
        quarn::testing::ScriptedServiceBrowser services;
        ManualTaskQueue main("com.quarn.main");
        RelayRig rig;
        // This session replaces the one the rig built, so the event handler has to be set again.
        rig.session = RemoteLaserConnection::make(rig.queue, rig.network, LaserServerBrowser::resolver(services, main));
        rig.session->setOnEvent([&](const GrblEvent& e) { rig.events.push_back(e); });
        rig.session->connect(RelayEndpoint::service("Pi"), "Pi", GrblFlavor::grbl11);
        // The session's queue asks for the resolve and the main queue starts it, so they run in
        // this order; the answer travels back the other way.
        rig.queue.runPending();
        main.runPending();
        ASSERT_EQ(services.resolves.size(), 1u);
        EXPECT_EQ(services.resolves[0]->name, "Pi");
        EXPECT_EQ(services.resolves[0]->type, "_quarnlaser._tcp");
        EXPECT_TRUE(rig.network->made.empty());
        services.answer(0, found ? std::optional(ServiceBrowser::Endpoint{"192.168.1.7", 23231}) : std::nullopt);
        main.runPending();
        rig.queue.runPending();
        EXPECT_FALSE(services.resolves[0]->live) << "the resolve is let go once answered";
        if (found) {
            ASSERT_EQ(rig.network->made.size(), 1u);
            EXPECT_EQ(rig.network->last()->host, "192.168.1.7");
            EXPECT_EQ(rig.network->last()->port, 23231);
            EXPECT_TRUE(rig.events.empty());
        } else {
            EXPECT_TRUE(rig.network->made.empty());
            ASSERT_EQ(rig.events.size(), 1u);
            // Both the event and its optional reason have to exist before the text is read.
            const auto gone = rig.events[0].as<GrblEvent::Disconnected>();
            ASSERT_TRUE(gone && gone->reason);
            EXPECT_EQ(gone->reason->rfind("Couldn't reach Pi (", 0), 0u);
        }
    }
}

} // namespace
