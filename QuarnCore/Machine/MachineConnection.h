#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Links/TCPLink.h"

namespace quarn {

class SettingsStore;

// How the application reaches a machine. The password is a secret: it is never
// written to JSON; the machine library keeps it in the key chain.
struct MachineConnection {
    enum class Kind { usb, wifi, server };
    enum class WifiMode { laserNetwork, myNetwork };

    Kind kind = Kind::usb;
    WifiMode wifi = WifiMode::myNetwork;
    std::string ssid;
    std::string password;
    std::string address;
    std::int64_t port = 23;

    static constexpr std::uint16_t defaultPort = 23;
    static constexpr std::uint16_t mksTelnetPort = 8080;
    static constexpr const char* accessPointHost = "192.168.4.1";
    // The boards' factory access-point password is a user default, not a constant.
    static constexpr const char* accessPointPasswordKey = "machine.accessPointPassword";
    static constexpr const char* accessPointPasswordDefault = "60917208";
    static std::string defaultAccessPointPassword(const SettingsStore* settings);

    static MachineConnection usb() { return {}; }
    static MachineConnection laserNetwork(std::string ssid, std::string password, std::int64_t port);
    static MachineConnection myNetwork(std::string address, std::int64_t port);

    static std::string rawValue(Kind k);
    static std::string label(Kind k);
    static std::string rawValue(WifiMode m);
    static std::string label(WifiMode m);

    std::optional<TCPTarget> tcpTarget() const;
    MachineConnection withPort(std::uint16_t newPort) const;
    bool joinsLaserNetwork() const { return kind == Kind::wifi && wifi == WifiMode::laserNetwork; }

    bool operator==(const MachineConnection&) const = default;

    nlohmann::json toJson() const;
    static MachineConnection fromJson(const nlohmann::json& j);
};

// The error a Wi-Fi machine link throws when it cannot open; its message is the whole sentence.
class WifiConnectError : public Error {
public:
    explicit WifiConnectError(const std::string& message) : Error(message) {}
    std::string message() const { return what(); }
    bool operator==(const WifiConnectError& o) const { return message() == o.message(); }
};

} // namespace quarn
