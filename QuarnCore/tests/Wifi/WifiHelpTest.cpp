/*
 * Checks the Wi-Fi help from situation to screen, then the probe that looks for a machine. Inputs
 * describing the saved network, the current one, the scan and any join go through state(), which
 * picks one State; card() turns a State into the texts and actions shown, or into nothing. The
 * first test covers the order of the rules and the second the name matching they lean on. The
 * third walks the states through their wording, and the last checks which replies count as Grbl
 * and which host and ports are probed.
 */
#include <gtest/gtest.h>

#include <set>

#include "QuarnCore/Wifi/WifiHelp.h"
#include "QuarnCore/Wifi/WifiProbe.h"

using namespace quarn;
using namespace quarn::WifiHelp;
using K = State::Kind;
using Mode = MachineConnection::WifiMode;
using Names = std::vector<std::string>;
using JoinKind = WifiJoinError::Kind;

namespace {

// Builds the inputs most rows share. The join phase, local network denial and prefix joining keep
// their defaults here, so a row that needs them sets them on the returned value.
Inputs laser(std::string saved, std::optional<std::string> current, Scan scan, bool reachable = false) {
    Inputs in;
    in.saved = std::move(saved);
    in.current = std::move(current);
    in.scan = std::move(scan);
    in.reachable = reachable;
    return in;
}

// Arguments left out stay empty. Since whole states are compared, a row also fails when state()
// fills in a name, a list or the settings flag that its rule should leave alone.
State expect(K kind, std::string network = {}, std::string current = {}, Names choices = {}, Names other = {},
             bool settings = false) {
    return State{kind, std::move(network), std::move(current), std::move(choices), std::move(other), settings};
}

// A scan that has not run is a different input from one that is unavailable or blocked by location
// settings. With the saved name MKS and no prefix joining, for example, locationOff leads to
// windowsLocationOff.
const Scan notRun{};
const Scan unavailable{Scan::Kind::unavailable, {}};
const Scan locationOff{Scan::Kind::locationOff, {}};
const Scan locationDenied{Scan::Kind::locationDenied, {}};

} // namespace

TEST(WifiHelpState, EveryRule) {
    struct Row {
        // Printed on a mismatch, as the inputs themselves are not.
        const char* what;
        Inputs in;
        bool settingsWording;
        State state;
    };
    // Three conditions hold at once: the machine answers, local network access is denied and a
    // join is running. Only the order of the rules can make joining the result.
    Inputs joiningDenied = laser("MKS_AB12", std::nullopt, notRun, true);
    joiningDenied.localNetworkDenied = true;
    // The second member is the failure kind. Left empty, the join is still running; with a kind,
    // it has ended.
    joiningDenied.join = JoinPhase{"MKS_AB12", std::nullopt};
    // The network is in the scan, so joinable would also fit; the refused password has to win.
    Inputs refused = laser("MKS_AB12", std::nullopt, Scan::of({"MKS_AB12"}));
    refused.join = JoinPhase{"MKS_AB12", JoinKind::passwordRefused};
    // The saved name MKS is a prefix here, and the names are given out of order. Home is left out
    // as the current network, MKS_A and MKS_B become sorted choices, and Cafe goes to the other
    // list.
    Inputs failedNames = laser("MKS", "Home", Scan::of({"Home", "MKS_B", "Cafe", "MKS_A"}));
    failedNames.join = JoinPhase{"MKS_A", JoinKind::other};
    // With no scan there are no names to offer, so the outcome hangs on the wording flag: the same
    // inputs give joinInSettings when it is set and notNearby when it is not.
    Inputs failedNoScan = laser("MKS", std::nullopt, unavailable);
    failedNoScan.join = JoinPhase{"MKS…", JoinKind::notFound};
    Inputs deniedOnly = laser("MKS_AB12", std::nullopt, notRun);
    deniedOnly.localNetworkDenied = true;
    // A copy that differs only in the answer: a machine that replies proves the network is usable,
    // so the denial no longer counts.
    Inputs deniedButAnswering = deniedOnly;
    deniedButAnswering.reachable = true;
    Inputs myNet;
    myNet.mode = Mode::myNetwork;
    // The spaces must be gone from the expected state, while the port stays as part of the name
    // shown.
    myNet.address = " 10.0.0.5:23 ";
    Inputs myNetAnswering = myNet;
    myNetAnswering.reachable = true;
    Inputs prefixJoinable = laser("MKS", std::nullopt, notRun);
    // Lets a saved prefix be joined without a scan. The name is then shown as MKS… to mark it as
    // incomplete.
    prefixJoinable.canJoinByPrefix = true;
    Inputs prefixWithEllipsis = laser("MKS…", "Home", notRun);
    // The saved name already ends in an ellipsis; a second one must not be added.
    prefixWithEllipsis.canJoinByPrefix = true;

    // Rows whose inputs satisfy several rules pin the order of those rules. For two nearby
    // networks, the saved prefix is MKS and the current network Home: Home is dropped, mks_b and
    // MKS_A match in either case and are sorted without regard to it, Cafe becomes another choice,
    // and MECPOW_Z appears in neither list. With the full name MKS_AB12 saved but absent from the
    // scan, the single machine network nearby, MECPOW_X, is offered in its place.
    const Row rows[] = {
        {"joining beats denial and answers", joiningDenied, false, expect(K::joining, "MKS_AB12")},
        {"refused password whatever the scan", refused, false, expect(K::passwordRefused, "MKS_AB12")},
        {"failed join offers the nearby networks", failedNames, false,
         expect(K::failedPick, "MKS_A", {}, {"MKS_A", "MKS_B"}, {"Cafe"})},
        {"failed join, no scan, settings wording", failedNoScan, true, expect(K::joinInSettings, "MKS…")},
        {"failed join, no scan, menu wording", failedNoScan, false, expect(K::notNearby)},
        {"local network denied", deniedOnly, false, expect(K::localNetworkDenied)},
        {"denied but answering: mode rules", deniedButAnswering, false, expect(K::reachable)},
        {"my network silent", myNet, false, expect(K::myNetworkUnreachable, "10.0.0.5:23")},
        {"my network answering", myNetAnswering, false, expect(K::reachable)},
        {"on the laser's network in other case", laser("MKS-DLC32", "mks-dlc32", notRun), false,
         expect(K::onLaserNetworkNoAnswer)},
        {"on the laser's network, answering", laser("MKS-DLC32", "mks-dlc32", notRun, true), false,
         expect(K::reachable)},
        {"on no network, answering", laser("MKS_AB12", "  ", notRun, true), false, expect(K::reachable)},
        {"elsewhere, answering, still pointed home", laser("MKS_AB12", "Home", notRun, true), false,
         expect(K::wrongNetwork, "MKS_AB12", "Home")},
        {"location denied", laser("MKS_AB12", std::nullopt, locationDenied), false, expect(K::locationDenied)},
        {"named, no scan, blank current", laser(" MKS_AB12 ", "  ", unavailable), false,
         expect(K::joinable, "MKS_AB12")},
        {"prefix placed with an ellipsis", prefixJoinable, false, expect(K::joinable, "MKS…")},
        {"prefix keeps one ellipsis", prefixWithEllipsis, false, expect(K::wrongNetwork, "MKS…", "Home")},
        {"prefix without prefix joins, location off", laser("MKS", std::nullopt, locationOff), false,
         expect(K::windowsLocationOff)},
        {"cannot scan, settings wording", laser("", std::nullopt, notRun), true,
         expect(K::cannotScan, {}, {}, {}, {}, true)},
        {"broadcast spelling named", laser("mks_ab12", std::nullopt, Scan::of({"Home", "MKS_AB12"})), false,
         expect(K::joinable, "MKS_AB12")},
        {"exact spelling first", laser("mks_ab12", std::nullopt, Scan::of({"MKS_AB12", "mks_ab12"})), false,
         expect(K::joinable, "mks_ab12")},
        {"named not nearby, one machine nearby", laser("MKS_AB12", "Home", Scan::of({"Home", "MECPOW_X"})), false,
         expect(K::wrongNetwork, "MECPOW_X", "Home")},
        {"a prefix places only a nearby match", laser("MKS", std::nullopt, Scan::of({"MKS", "Home"})), false,
         expect(K::joinable, "MKS")},
        {"two nearby, current excluded",
         laser("MKS", "Home", Scan::of({"Home", "mks_b", "Cafe", "MKS_A", "MECPOW_Z"})), false,
         expect(K::severalNearby, {}, {}, {"MKS_A", "mks_b"}, {"Cafe"})},
        {"nothing nearby", laser("MECPOW_", std::nullopt, Scan::of({"Home", "MKS_A"})), false, expect(K::notNearby)},
    };
    // Collects the kinds the rows produce, for the coverage check after the loop.
    std::set<K> reached;
    for (const Row& r : rows) {
        const State s = state(r.in, r.settingsWording);
        EXPECT_EQ(s, r.state) << r.what;
        reached.insert(s.kind);
        // A failed join can be judged through state() or directly through afterFailedJoin(). Both
        // must give the same state, or the help would change depending on which path asked.
        if (r.in.join && r.in.join->failed) {
            EXPECT_EQ(afterFailedJoin(r.in.join->network, *r.in.join->failed, r.in.scan, r.in.saved, r.in.current,
                                      r.settingsWording),
                      s)
                << r.what;
        }
    }
    // Counts on the kinds being numbered from zero without gaps, with onLaserNetworkNoAnswer last.
    // A kind added before it fails here until a row reaches it; one added after it is not checked
    // unless this bound moves.
    for (int k = 0; k <= static_cast<int>(K::onLaserNetworkNoAnswer); ++k)
        EXPECT_TRUE(reached.count(static_cast<K>(k))) << "state " << k << " never reached";
}

// A trailing ellipsis is what marks a name as a prefix, so adding it must be repeatable without
// doubling it.
TEST(WifiHelpState, PrefixNames) {
    EXPECT_EQ(prefixDisplay(" MKS "), "MKS…");
    EXPECT_EQ(prefixDisplay("MKS…"), "MKS…");
    EXPECT_TRUE(isPrefixName("MKS…"));
    EXPECT_FALSE(isPrefixName("MKS"));
    // The prefix MECPOW_ is found inside Laser-MECPOW-01, even with a hyphen where the underscore
    // would be, while MKS inside My MKS does not count. Full names are compared trimmed and
    // without regard to case.
    EXPECT_TRUE(isLaserNetwork("Laser-MECPOW-01", "MECPOW_"));
    EXPECT_FALSE(isLaserNetwork("My MKS", "MKS"));
    EXPECT_TRUE(isLaserNetwork("mks_ab12", " MKS_AB12 "));
}

TEST(WifiHelpCard, TextsAndShapes) {
    // Runs parallel to the messages array below: entry i of one belongs to entry i of the other,
    // so a state added or moved here needs the same change there.
    const std::vector<State> states = {
        expect(K::wrongNetwork, "MKS_AB12", "Home"),
        expect(K::joinable, "MKS_AB12"),
        expect(K::severalNearby, {}, {}, {"MKS_A", "MKS_B"}, {"Home"}),
        expect(K::cannotScan, {}, {}, {}, {}, true),
        expect(K::joining, "MKS_AB12"),
        expect(K::failedPick, "MKS_A", {}, {"MKS_B"}, {"Home"}),
        expect(K::passwordRefused, "MKS_AB12"),
        expect(K::joinInSettings, "MKS_AB12"),
        expect(K::myNetworkUnreachable, "10.0.0.5"),
        expect(K::reachable),
        expect(K::notNearby),
        expect(K::windowsLocationOff),
        expect(K::localNetworkDenied),
        expect(K::locationDenied),
        expect(K::onLaserNetworkNoAnswer),
    };
    // Both nouns run through the same texts, which catches a sentence with the noun written in.
    for (const char* noun : {"laser", "machine"}) {
        const std::string n = noun;
        // The two kinds that have no card still take a place, to keep the indexes aligned; the
        // loop skips them before comparing.
        const std::string messages[] = {
            "This computer is on “Home”. The " + n + " has its own network, “MKS_AB12”.",
            "Tavren can't reach the " + n + ". Join its Wi-Fi network, “MKS_AB12”, then connect.",
            "More than one " + n + " network is nearby. Pick yours; Tavren remembers it.",
            "Open your Wi-Fi settings and choose the " + n +
                "'s network (it starts with “MECPOW_” or “MKS”), then click Connect.",
            "Joining “MKS_AB12”…",
            "Couldn't join “MKS_A”. Pick the " + n + "'s network; Tavren remembers it.",
            "Couldn't join “MKS_AB12”: the password was refused. Check the " + n + "'s Wi-Fi password in Edit…",
            "Open Settings › Wi-Fi and join “MKS_AB12” (password on the " + n + "'s label, often 12345678), then try again.",
            "No answer from 10.0.0.5. Is the " + n + " on the same Wi-Fi as this computer?",
            "",
            "The " + n + "'s network isn't nearby. Switch the " + n +
                " on and wait about 30 seconds for its Wi-Fi to start, then look again.",
            "Windows hides nearby Wi-Fi networks until Location is on. Turn it on in Settings › Privacy & security › "
            "Location, then look again.",
            "Tavren needs Local Network access to reach the " + n +
                ". Turn it on in System Settings › Privacy & Security › Local Network.",
            "Tavren needs Location permission to see Wi-Fi names. Turn it on in System Settings › Privacy & Security › "
            "Location Services, then look again.",
            "",
        };
        for (std::size_t i = 0; i < states.size(); ++i) {
            const std::optional<Card> c = card(states[i], n, "computer", "12345678");
            const K k = states[i].kind;
            // A reachable machine needs no help, and onLaserNetworkNoAnswer has no card either.
            // Leaving the round here matters, as the checks below read the card.
            if (k == K::reachable || k == K::onLaserNetworkNoAnswer) {
                EXPECT_FALSE(c) << i;
                continue;
            }
            // Asserted rather than expected, because the following lines dereference the optional.
            ASSERT_TRUE(c) << i;
            EXPECT_EQ(c->message, messages[i]) << noun << " " << i;
            // Only these two kinds carry networks to pick from. Either list is enough: failedPick
            // has to show a picker even when no name matches the machine.
            EXPECT_EQ(!c->choices.empty() || !c->otherChoices.empty(), k == K::severalNearby || k == K::failedPick) << i;
            // The footnote warns of losing the internet and names the network to rejoin, which is
            // known only when the computer is on another one.
            EXPECT_EQ(c->footnote.has_value(), k == K::wrongNetwork) << i;
            EXPECT_EQ(c->busy, k == K::joining) << i;
            const std::string expectedTitle = k == K::joinInSettings ? "Join the " + n + "'s Wi-Fi"
                                            : k == K::localNetworkDenied ? "Allow Tavren on your local network"
                                                                         : "Connect to the " + n + "'s Wi-Fi";
            EXPECT_EQ(c->title, expectedTitle) << i;
        }
    }
    // The first state has both a target and a current network, so the one card shows the footnote
    // and the join action together.
    const Card wrong = *card(states[0], "laser", "computer", "x");
    EXPECT_EQ(*wrong.footnote, "While this computer is on the laser's network it has no internet. Rejoin “Home” when "
                               "you're done.");
    ASSERT_EQ(wrong.actions.size(), 1u);
    EXPECT_EQ(wrong.actions[0].title(), "Join “MKS_AB12”");
    // The device word changes the action for the same state: an iPad opens the app's own settings,
    // a computer the privacy settings.
    EXPECT_EQ(card(expect(K::localNetworkDenied), "laser", "iPad", "x")->actions[0].kind, Action::Kind::openAppSettings);
    EXPECT_EQ(card(expect(K::localNetworkDenied), "laser", "computer", "x")->actions[0].title(), "Open Privacy Settings");
    // A prefix is not a network anyone can select by name, so the text describes how the name
    // starts. A full name such as MKS_AB12 is quoted instead.
    EXPECT_EQ(joinInSettingsMessage(" MKS… ", "laser", "60917208"),
              "Open Settings › Wi-Fi and join the laser's network (its name starts with “MECPOW_” or “MKS”). The "
              "password is on the laser's label, often 60917208. Then try again.");
}

TEST(WifiProbe, RepliesAndTargets) {
    struct Reply {
        const char* text;
        bool grbl;
    };
    // One matching line is enough, after trimming: the status report follows a welcome line, and
    // U+2028 also separates lines. The word ok must fill its line, in either case, and a report
    // needs its closing bracket. HTML and XML also begin with an angle bracket and are turned
    // down, so a web page is not taken for a machine.
    const Reply replies[] = {
        {"OK", true},
        {"Grbl 1.1h ['$' for help]", true},
        {"[VER:1.1h.20190825:]", true},
        {"[MSG:'$H'|'$X' to unlock]", true},
        {"welcome\r\n  <Idle|MPos:0.000,0.000,0.000|FS:0,0>", true},
        {"x\u2028ok", true},
        {"<HTML><body>", false},
        {"<!doctype html>", false},
        {"<?xml version=\"1.0\"?>", false},
        {"ok then more", false},
        {"error:9", false},
        {"<no end", false},
        {"\xff\xfe<", false},
    };
    for (const Reply& r : replies) EXPECT_EQ(isGrblReply(r.text), r.grbl) << r.text;

    struct Target {
        MachineConnection connection;
        std::optional<ProbeTargets> targets;
    };
    // A USB machine has no network address, so there is nothing to probe.
    MachineConnection usb;
    usb.kind = MachineConnection::Kind::usb;
    // The machine's own port is tried first, held within 1 to 65535: 0 becomes 1 and 70000 becomes
    // 65535. Port 23 follows, or 8080 when the first is already 23, so no port is tried twice. A
    // port typed in the address beats the separate one: host:8080 with 23 gives 8080, then 23. An
    // empty address on the user's network gives no targets.
    const Target targets[] = {
        {MachineConnection::laserNetwork("MKS", "", 0), ProbeTargets{"192.168.4.1", {1, 23}}},
        {MachineConnection::laserNetwork("MKS", "", 70000), ProbeTargets{"192.168.4.1", {65535, 23}}},
        {MachineConnection::laserNetwork("MKS", "", 23), ProbeTargets{"192.168.4.1", {23, 8080}}},
        {MachineConnection::myNetwork("host:8080", 23), ProbeTargets{"host", {8080, 23}}},
        {MachineConnection::myNetwork("", 23), std::nullopt},
        {usb, std::nullopt},
    };
    for (const Target& t : targets) EXPECT_EQ(probeTargets(t.connection), t.targets) << t.connection.address;
}
