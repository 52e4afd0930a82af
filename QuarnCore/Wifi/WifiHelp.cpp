/*
 * Works out why a machine can't be reached over Wi-Fi and words the help for it. A snapshot of
 * inputs goes into state(), which passes a failed join on to afterFailedJoin() and otherwise
 * checks its conditions in a fixed order where the first match wins. The resulting State goes to
 * card(), which picks the text, buttons and network choices, or gives no card when there is
 * nothing to help with. Nothing is remembered between calls, so the caller must supply fresh
 * inputs each time.
 */
#include "QuarnCore/Wifi/WifiHelp.h"

#include <algorithm>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/ProductNames.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Links/LaserNetworkName.h"

namespace quarn::WifiHelp {

namespace {

using K = State::Kind;
using Names = std::vector<std::string>;
// In UTF-8 this one character takes three bytes, so the code below uses its size() and never
// counts it as one.
constexpr std::string_view helpEllipsis = "\u2026";

std::string trimmedText(const std::string& s) { return text::trim(s, " \t"); }

bool endsWithEllipsis(const std::string& s) {
    return s.size() >= helpEllipsis.size() && s.compare(s.size() - helpEllipsis.size(), helpEllipsis.size(), helpEllipsis) == 0;
}

// Fields not set here keep their defaults, so callers add current, choices, other or settings only
// for the kinds that use them.
State make(K kind, std::string network = {}) {
    State s;
    s.kind = kind;
    s.network = std::move(network);
    return s;
}

// Chooses between the two join suggestions: a blank or unknown current network gives joinable, any
// other gives wrongNetwork with both names. The two names are not compared, so state() has to rule
// out being on the right network before it calls this.
State place(const std::optional<std::string>& current, const std::string& network) {
    const std::string c = trimmedText(current.value_or(""));
    if (c.empty()) return make(K::joinable, network);
    State s = make(K::wrongNetwork, network);
    s.current = c;
    return s;
}

std::string app() { return ProductNames::app; }

} // namespace

// Both strings are built by dynamic initialisation, so a static initialiser in another source file
// may run before them and must not read them.
const std::string locationPermissionMessage = app() +
    " needs Location permission to see Wi-Fi names. Turn it on in System Settings › Privacy & Security › Location "
    "Services, then look again.";
const std::string localNetworkTitle = "Allow " + app() + " on your local network";

std::string Action::title() const {
    switch (kind) {
    case Kind::join: return "Join “" + network + "”";
    case Kind::lookAgain: return "Look Again";
    case Kind::openLocationSettings: return "Open Location Settings";
    case Kind::findOnWifi: return "Find on Wi-Fi…";
    case Kind::openAppSettings: return "Open Settings";
    case Kind::openLocalNetworkSettings: return "Open Privacy Settings";
    case Kind::tryAgain: return "Try Again";
    }
    // Reached only by a value outside the enum; a new kind needs its own case or its button has no
    // text.
    return {};
}

// A saved prefix accepts whatever LaserNetworkName matches to it, while a full saved name must be
// equal apart from case. Only the saved name is trimmed here, so callers trim the network name
// themselves, as state() does.
bool isLaserNetwork(const std::string& network, const std::string& saved) {
    const std::string t = trimmedText(saved);
    if (LaserNetworkName::isOnlyPrefix(t)) return !LaserNetworkName::matches(t, {network}).empty();
    return characters::equalIgnoringCase(network, t);
}

// Applying this twice changes nothing more: " MKS " becomes "MKS…", and "MKS…" stays as it is.
std::string prefixDisplay(const std::string& name) {
    const std::string t = trimmedText(name);
    return endsWithEllipsis(t) ? t : t + std::string(helpEllipsis);
}

// Expects the form that prefixDisplay returns: nothing is trimmed, so "MKS… " with a blank at the
// end is not recognised.
bool isPrefixName(const std::string& name) { return endsWithEllipsis(name); }

// Picks the help after a join that failed. A refused password is settled first, because the
// network was evidently there and a scan adds nothing; for the other kinds only the scan result
// counts.
State afterFailedJoin(const std::string& ssid, WifiJoinError::Kind kind, const Scan& scan, const std::string& saved,
                      const std::optional<std::string>& current, bool settingsWording) {
    if (kind == WifiJoinError::Kind::passwordRefused) return make(K::passwordRefused, ssid);
    switch (scan.kind) {
    case Scan::Kind::unavailable:
    // Without scan results there is nothing to pick from, so the user is sent to the system
    // settings where that wording applies, and is otherwise told the network isn't nearby.
    case Scan::Kind::notRun: return settingsWording ? make(K::joinInSettings, ssid) : make(K::notNearby);
    case Scan::Kind::locationOff: return make(K::windowsLocationOff);
    case Scan::Kind::locationDenied: return make(K::locationDenied);
    case Scan::Kind::names: break;
    }
    Names nearby;
    // The network already in use is no alternative to offer. The comparison is exact, so a name
    // that differs in case stays in the list.
    for (const std::string& n : scan.names)
        if (!current || n != *current) nearby.push_back(n);
    const LaserNetworkName::Listing l = LaserNetworkName::listing(saved, nearby);
    if (l.isEmpty()) return make(K::notNearby);
    State s = make(K::failedPick, ssid);
    s.choices = l.laser;
    s.other = l.other;
    return s;
}

// The order of the checks is the logic here: a join from the card, local network permission, the
// mode, the current network, and last the scan. Moving one changes which explanation the user
// sees.
State state(const Inputs& in, bool settingsWording) {
    // While join is set it hides everything below, even a machine that has become reachable, so
    // the caller must clear it to get the other states.
    if (in.join && !in.join->failed) return make(K::joining, in.join->network);
    if (in.join)
        return afterFailedJoin(in.join->network, *in.join->failed, in.scan, in.saved, in.current, settingsWording);
    // An answer from the machine outweighs a recorded denial.
    if (in.localNetworkDenied && !in.reachable) return make(K::localNetworkDenied);
    // On the user's own network no scan is consulted; the network field carries the address that
    // did not answer.
    if (in.mode == MachineConnection::WifiMode::myNetwork)
        return in.reachable ? make(K::reachable) : make(K::myNetworkUnreachable, trimmedText(in.address));

    const std::string saved = trimmedText(in.saved);
    // Left empty when only a prefix is saved, since a prefix names no single network to join.
    const std::optional<std::string> named =
        LaserNetworkName::isOnlyPrefix(saved) ? std::nullopt : std::optional<std::string>(saved);
    const std::string current = trimmedText(in.current.value_or(""));
    if (!current.empty() && isLaserNetwork(current, saved))
        return in.reachable ? make(K::reachable) : make(K::onLaserNetworkNoAnswer);
    // Being reachable is accepted here only because the current network is unknown. With a known
    // network that isn't the laser's, the code goes on and may still suggest a switch.
    if (current.empty() && in.reachable) return make(K::reachable);
    switch (in.scan.kind) {
    case Scan::Kind::locationDenied: return make(K::locationDenied);
    case Scan::Kind::unavailable:
    case Scan::Kind::locationOff:
    case Scan::Kind::notRun: {
        // No scan backs this suggestion: a full saved name is offered even though nobody knows
        // whether it is in range.
        if (named) return place(in.current, *named);
        // A prefix can be offered only where the platform joins by prefix; it is shown as "MKS…",
        // for example.
        if (!saved.empty() && in.canJoinByPrefix) return place(in.current, prefixDisplay(in.saved));
        if (in.scan.kind == Scan::Kind::locationOff) return make(K::windowsLocationOff);
        State s = make(K::cannotScan);
        s.settings = settingsWording;
        return s;
    }
    case Scan::Kind::names: break;
    }
    if (named) {
        // The scanned spelling replaces the saved one, so the join uses the name as it is
        // broadcast. If the saved name isn't heard, the search goes on among the other laser
        // networks.
        const Names spelled = LaserNetworkName::spellings(*named, in.scan.names);
        if (!spelled.empty()) return place(in.current, spelled.front());
    }
    Names nearby;
    for (const std::string& n : in.scan.names)
        if (current.empty() || n != current) nearby.push_back(n);
    const LaserNetworkName::Listing l = LaserNetworkName::listing("", nearby);
    // A saved prefix narrows the list, but a full name that wasn't heard does not, so the user can
    // still pick another machine.
    const Names m = LaserNetworkName::matches(named ? std::string() : saved, l.laser);
    // One match is suggested directly, none means not nearby, and two or more become a choice,
    // with the remaining networks listed apart.
    if (m.size() == 1) return place(in.current, m.front());
    if (m.empty()) return make(K::notNearby);
    State s = make(K::severalNearby);
    s.choices = m;
    s.other = l.other;
    return s;
}

std::string title(const std::string& noun) { return "Connect to the " + noun + "'s Wi-Fi"; }

std::string joinInSettingsTitle(const std::string& noun) { return "Join the " + noun + "'s Wi-Fi"; }

std::string joinInSettingsMessage(const std::string& ssid, const std::string& noun, const std::string& password) {
    std::string name = trimmedText(ssid);
    // The ellipsis is cut off before the prefix test, so "MKS…" is tested as "MKS" and the display
    // mark never ends up in the quoted name.
    if (endsWithEllipsis(name)) name.resize(name.size() - helpEllipsis.size());
    if (LaserNetworkName::isOnlyPrefix(name))
        return "Open Settings › Wi-Fi and join the " + noun + "'s network (its name starts with “MECPOW_” or “MKS”). "
               "The password is on the " + noun + "'s label, often " + password + ". Then try again.";
    return "Open Settings › Wi-Fi and join “" + name + "” (password on the " + noun + "'s label, often " + password +
           "), then try again.";
}

std::string localNetworkMessage(const std::string& noun, const std::string& device) {
    // Compares with exactly "iPad"; any other device gets the System Settings path. card() makes
    // the same test for its button, so the two must change together.
    const std::string where = device == "iPad" ? "Settings › Apps › " + app() + " › Local Network"
                                               : "System Settings › Privacy & Security › Local Network";
    return app() + " needs Local Network access to reach the " + noun + ". Turn it on in " + where + ".";
}

std::string reachableLine(const std::string& noun) { return "The " + noun + " is reachable. Click Connect."; }

std::string passwordRefusedMessage(const std::string& ssid, const std::string& noun) {
    return "Couldn't join “" + ssid + "”: the password was refused. Check the " + noun + "'s Wi-Fi password in Edit…";
}

std::string notNearbyMessage(const std::string& noun) {
    return "The " + noun + "'s network isn't nearby. Switch the " + noun +
           " on and wait about 30 seconds for its Wi-Fi to start, then look again.";
}

// Turns a state into a card. Each case fills only what differs from the default title and empty
// lists, and the two kinds without a card return nullopt.
std::optional<Card> card(const State& s, const std::string& noun, const std::string& device,
                         const std::string& password) {
    using A = Action::Kind;
    // The values follow the order in which Card declares its fields, so reordering the struct
    // means changing this line too.
    Card c{title(noun), {}, std::nullopt, {}, {}, {}, false};
    const Action lookAgain{A::lookAgain, {}};
    switch (s.kind) {
    case K::wrongNetwork:
        c.message = "This " + device + " is on “" + s.current + "”. The " + noun + " has its own network, “" +
                    s.network + "”.";
        // The name may be the "MKS…" form from prefixDisplay; isPrefixName tells such an action
        // from one with a full name.
        c.actions = {{A::join, s.network}};
        c.footnote = "While this " + device + " is on the " + noun + "'s network it has no internet. Rejoin “" +
                     s.current + "” when you're done.";
        break;
    case K::joinable:
        c.message = app() + " can't reach the " + noun + ". Join its Wi-Fi network, “" + s.network + "”, then connect.";
        c.actions = {{A::join, s.network}};
        break;
    case K::severalNearby:
        c.message = "More than one " + noun + " network is nearby. Pick yours; " + app() + " remembers it.";
        c.actions = {lookAgain};
        c.choices = s.choices;
        c.otherChoices = s.other;
        break;
    case K::cannotScan:
        // The only case that reads settings: it swaps the opening words and leaves the rest alone.
        c.message = std::string(s.settings ? "Open your Wi-Fi settings" : "Open the Wi-Fi menu") + " and choose the " +
                    noun + "'s network (it starts with “MECPOW_” or “MKS”), then click Connect.";
        c.actions = {lookAgain};
        break;
    // No buttons while a join runs, only the busy mark.
    case K::joining:
        c.message = "Joining “" + s.network + "”…";
        c.busy = true;
        break;
    case K::failedPick:
        c.message = "Couldn't join “" + s.network + "”. Pick the " + noun + "'s network; " + app() + " remembers it.";
        c.actions = {lookAgain};
        c.choices = s.choices;
        c.otherChoices = s.other;
        break;
    case K::passwordRefused: c.message = passwordRefusedMessage(s.network, noun); break;
    case K::joinInSettings:
        c.title = joinInSettingsTitle(noun);
        c.message = joinInSettingsMessage(s.network, noun, password);
        c.actions = {{A::tryAgain, {}}};
        break;
    case K::myNetworkUnreachable:
        c.message = "No answer from " + s.network + ". Is the " + noun + " on the same Wi-Fi as this " + device + "?";
        c.actions = {{A::findOnWifi, {}}, lookAgain};
        break;
    case K::notNearby:
        c.message = notNearbyMessage(noun);
        c.actions = {lookAgain};
        break;
    case K::windowsLocationOff:
        c.message = "Windows hides nearby Wi-Fi networks until Location is on. Turn it on in Settings › Privacy & "
                    "security › Location, then look again.";
        c.actions = {{A::openLocationSettings, {}}, lookAgain};
        break;
    case K::localNetworkDenied:
        c.title = localNetworkTitle;
        c.message = localNetworkMessage(noun, device);
        // The button must open the place that localNetworkMessage describes for the same device.
        c.actions = {{device == "iPad" ? A::openAppSettings : A::openLocalNetworkSettings, {}}, lookAgain};
        break;
    case K::locationDenied:
        c.message = locationPermissionMessage;
        c.actions = {{A::openLocationSettings, {}}, lookAgain};
        break;
    // The machine answers, or the device is already on its network, so there is no network to
    // suggest.
    case K::reachable:
    case K::onLaserNetworkNoAnswer: return std::nullopt;
    }
    return c;
}

} // namespace quarn::WifiHelp
