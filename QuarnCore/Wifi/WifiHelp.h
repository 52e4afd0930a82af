#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Machine/MachineConnection.h"
#include "QuarnCore/Wifi/WifiJoinError.h"

namespace quarn::WifiHelp {

// What the last scan of nearby networks gave.
struct Scan {
    enum class Kind { names, unavailable, locationOff, locationDenied, notRun };
    Kind kind = Kind::notRun;
    std::vector<std::string> names; // as scanned, blanks and repeats included

    static Scan of(std::vector<std::string> names) { return {Kind::names, std::move(names)}; }
    bool operator==(const Scan&) const = default;
};

// A join started from the help card.
struct JoinPhase {
    std::string network;
    std::optional<WifiJoinError::Kind> failed; // none while joining

    bool operator==(const JoinPhase&) const = default;
};

struct Inputs {
    MachineConnection::WifiMode mode = MachineConnection::WifiMode::laserNetwork;
    bool reachable = false;
    std::optional<std::string> current;
    Scan scan;
    std::string saved;
    std::string address;
    bool canJoinByPrefix = false;
    std::optional<JoinPhase> join;
    bool localNetworkDenied = false;

    bool operator==(const Inputs&) const = default;
};

// Why a Wi-Fi machine can't be reached, and which network it is about.
struct State {
    enum class Kind {
        wrongNetwork,         // current, network
        joinable,             // network
        severalNearby,        // choices, other
        cannotScan,           // settings
        joining,              // network
        failedPick,           // network, choices, other
        passwordRefused,      // network
        joinInSettings,       // network
        myNetworkUnreachable, // network: the address
        reachable,
        notNearby,
        windowsLocationOff,
        localNetworkDenied,
        locationDenied,
        onLaserNetworkNoAnswer,
    };
    Kind kind = Kind::reachable;
    std::string network;
    std::string current;
    std::vector<std::string> choices;
    std::vector<std::string> other;
    bool settings = false;

    bool operator==(const State&) const = default;
};

struct Action {
    enum class Kind { join, lookAgain, openLocationSettings, findOnWifi, openAppSettings, openLocalNetworkSettings, tryAgain };
    Kind kind = Kind::lookAgain;
    std::string network; // join

    std::string title() const;
    bool operator==(const Action&) const = default;
};

struct Card {
    std::string title;
    std::string message;
    std::optional<std::string> footnote;
    std::vector<Action> actions;
    std::vector<std::string> choices;
    std::vector<std::string> otherChoices;
    bool busy = false;

    bool operator==(const Card&) const = default;
};

inline constexpr const char* otherNetworksHeader = "Other networks";
extern const std::string locationPermissionMessage;
extern const std::string localNetworkTitle;

// `settingsWording`: the user joins networks in the system's settings, not a Wi-Fi menu.
State state(const Inputs& inputs, bool settingsWording);
State afterFailedJoin(const std::string& ssid, WifiJoinError::Kind kind, const Scan& scan, const std::string& saved,
                      const std::optional<std::string>& current, bool settingsWording);
bool isLaserNetwork(const std::string& network, const std::string& saved);
std::string prefixDisplay(const std::string& name);
bool isPrefixName(const std::string& name);
// `password`: the access-point password the join-in-settings text quotes.
std::optional<Card> card(const State& state, const std::string& noun, const std::string& device,
                         const std::string& password);

std::string title(const std::string& noun);
std::string joinInSettingsTitle(const std::string& noun);
std::string joinInSettingsMessage(const std::string& ssid, const std::string& noun, const std::string& password);
std::string localNetworkMessage(const std::string& noun, const std::string& device);
std::string reachableLine(const std::string& noun);
std::string passwordRefusedMessage(const std::string& ssid, const std::string& noun);
std::string notNearbyMessage(const std::string& noun);

} // namespace quarn::WifiHelp
