/*
 * Exercises the search for machines on the local network and the lookup of a chosen one, using a
 * scripted discovery service. The browser runs one browse for each service type, merges their
 * names into a sorted list and reports it through onChange. Resolving is separate: it turns one
 * found entry into a host and port, or into nothing, under a time limit on a hand-driven queue.
 * Its callback runs at most once, and the returned handle keeps the lookup alive.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Wifi/WifiMachineBrowser.h"
#include "ScriptedServiceBrowser.h"

using namespace quarn;
using Found = WifiMachineBrowser::Found;
using Pick = WifiMachineBrowser::Pick;

namespace {

TEST(WifiMachineBrowser, ListsEveryTypeSortedByNameThenType) {
    quarn::testing::ScriptedServiceBrowser services;
    WifiMachineBrowser browser(services);
    std::vector<std::vector<Found>> reported;
    // Set before start(), so that no report can be missed.
    browser.onChange = [&](const std::vector<Found>& list) { reported.push_back(list); };
    browser.start();
    browser.start(); // no second set of browses
    ASSERT_EQ(services.browses.size(), 2u);
    EXPECT_EQ(services.browses[0]->type, "_http._tcp");
    EXPECT_EQ(services.browses[1]->type, "_telnet._tcp");

    // An announcement carries the complete list for its type and replaces the previous one,
    // leaving the other type alone.
    services.announce("_telnet._tcp", {"mks", "Shop laser"});
    services.announce("_http._tcp", {"Zeta printer", "Shop laser", "MKS", "apple tv"});
    // One report for each announcement, even though both types feed the same list.
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported.back(), (std::vector<Found>{
                                   {"apple tv", "_http._tcp"},
                                   {"MKS", "_http._tcp"}, // differs from the next by case only: together, web first
                                   {"mks", "_telnet._tcp"},
                                   {"Shop laser", "_http._tcp"}, // one board under both types is listed twice
                                   {"Shop laser", "_telnet._tcp"},
                                   {"Zeta printer", "_http._tcp"},
                               }));
    EXPECT_TRUE(reported.back()[2].isTelnet());
    EXPECT_FALSE(reported.back()[1].isTelnet());

    // A board leaving one type stays under the other.
    services.announce("_telnet._tcp", {"mks"});
    // The names are now listed without Shop laser for telnet, so that entry goes; the web entry
    // with the same name comes from the other browse and stays.
    EXPECT_EQ(std::count(reported.back().begin(), reported.back().end(), Found{"Shop laser", "_telnet._tcp"}), 0);
    EXPECT_EQ(std::count(reported.back().begin(), reported.back().end(), Found{"Shop laser", "_http._tcp"}), 1);

    // Stopping forgets everything, tells nobody, and ends both browses.
    browser.stop();
    EXPECT_TRUE(browser.list().empty());
    EXPECT_EQ(services.liveBrowses(), 0u);
    // Three announcements made three reports; stop() added none.
    EXPECT_EQ(reported.size(), 3u);
    // Starting again begins with nothing found.
    browser.start();
    EXPECT_TRUE(browser.list().empty());
    EXPECT_EQ(services.liveBrowses(), 2u);
}

TEST(WifiMachineBrowser, NoDiscoveryServiceIsToldOnce) {
    quarn::testing::ScriptedServiceBrowser services;
    WifiMachineBrowser browser(services);
    int changes = 0;
    browser.onChange = [&](const std::vector<Found>&) { ++changes; };
    browser.start();
    EXPECT_FALSE(browser.unavailable());
    // The last argument says that discovery is unavailable. The list is as empty as before, yet
    // onChange has to run so that the user can be told.
    services.announce("_http._tcp", {}, true);
    EXPECT_TRUE(browser.unavailable());
    EXPECT_EQ(changes, 1);
    browser.stop();
    // Stopping clears the mark, so a later start is not judged by the earlier failure.
    EXPECT_FALSE(browser.unavailable());
}

// Which of the answer, a failure and the time limit comes first decides, once.
TEST(WifiMachineBrowserResolve, TheFirstOutcomeWinsAndTheLookupEnds) {
    struct Case {
        const char* name;
        // Played in order against a single lookup. Events after the first deciding one must change
        // nothing.
        std::vector<std::string> events; // "answer", "fail", "limit"
        std::optional<Pick> expected;
    };
    // An address may arrive with a zone, as in 2001:db8::7%3, which is cut to 2001:db8::7. An
    // empty host counts as a failure, since there is nothing to connect to.
    const Case cases[] = {
        {"answer first", {"answer", "limit", "fail"}, Pick{"192.168.4.1", 23}},
        {"failure first", {"fail", "answer", "limit"}, std::nullopt},
        {"limit first", {"limit", "answer"}, std::nullopt},
        {"scoped address", {"scoped"}, Pick{"2001:db8::7", 23}},
        {"empty host", {"nohost"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quarn::testing::ScriptedServiceBrowser services;
        ManualTaskQueue main;
        std::vector<std::optional<Pick>> outcomes;
        // The handle has to be held for the whole round: dropping it would end the lookup before
        // the events are played.
        auto resolving = WifiMachineBrowser::resolve(services, main, Found{"Shop laser", "_telnet._tcp"},
                                                     [&](std::optional<Pick> p) { outcomes.push_back(p); });
        ASSERT_EQ(services.resolves.size(), 1u);
        EXPECT_EQ(services.resolves[0]->name, "Shop laser");
        EXPECT_EQ(services.resolves[0]->type, "_telnet._tcp");
        for (const std::string& e : c.events) {
            if (e == "answer") services.answer(0, ServiceBrowser::Endpoint{"192.168.4.1", 23});
            if (e == "scoped") services.answer(0, ServiceBrowser::Endpoint{"2001:db8::7%3", 23});
            if (e == "nohost") services.answer(0, ServiceBrowser::Endpoint{"", 23});
            if (e == "fail") services.answer(0, std::nullopt);
            if (e == "limit") main.advance(WifiMachineBrowser::resolveLimit);
            main.runPending();
        }
        // Moves the clock well on, so that a time limit left running would show up as a second
        // outcome.
        main.advance(60);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0], c.expected);
        EXPECT_FALSE(services.resolves[0]->live) << "the lookup is not left running";
        // Whatever decided the lookup, its time limit timer must be gone as well.
        EXPECT_EQ(main.activeTimers(), 0u);
    }
}

TEST(WifiMachineBrowserResolve, DroppingTheResolveEndsItUnanswered) {
    quarn::testing::ScriptedServiceBrowser services;
    ManualTaskQueue main;
    int calls = 0;
    auto resolving = WifiMachineBrowser::resolve(services, main, Found{"Shop laser", "_http._tcp"},
                                                 [&](std::optional<Pick>) { ++calls; });
    // Gives up the lookup while it is still open. That ends it at the service and silences the
    // callback for good, so the caller's captured variables are no longer touched.
    resolving.reset();
    EXPECT_FALSE(services.resolves[0]->live);
    main.advance(10);
    EXPECT_EQ(calls, 0);
}

TEST(WifiMachineBrowser, PlainHosts) {
    // The zone is kept only for link-local addresses, the range fe80::/10. That runs from fe80 to
    // febf, so FEBF::1%2 keeps its zone in either letter case, while fec0::1%2, just past the end,
    // loses it. Names and IPv4 addresses pass unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"192.168.4.1", "192.168.4.1"},
        {"shop-laser.local", "shop-laser.local"},
        {"2001:db8::1%3", "2001:db8::1"},          // a zone means nothing off the link
        {"fe80::1c2:3%wlan0", "fe80::1c2:3%wlan0"}, // link-local: unreachable without its zone
        {"FEBF::1%2", "FEBF::1%2"},
        {"fec0::1%2", "fec0::1"},
        {"%wlan0", "%wlan0"}, // nothing before the zone: the whole text
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(WifiMachineBrowser::plainHost(in), out) << in;
}

} // namespace
