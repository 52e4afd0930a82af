/*
 * Describes how to reach a machine and turns that description into a TCP target, or into JSON and
 * back. The factories fill only the fields their mode needs, and tcpTarget reads kind first and
 * then the Wi-Fi mode to decide which of them count. The password is left out of the JSON, so a
 * round trip loses it unless the caller restores it.
 */
#include "QuarnCore/Machine/MachineConnection.h"

#include <algorithm>

#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Platform/SettingsStore.h"

namespace quarn {

// A null settings pointer is allowed and gives the built-in default, as does a store without the
// key.
std::string MachineConnection::defaultAccessPointPassword(const SettingsStore* settings) {
    if (settings)
        if (auto v = settings->string(accessPointPasswordKey)) return *v;
    return accessPointPasswordDefault;
}

// The address stays empty because tcpTarget uses the fixed access-point host in this mode.
MachineConnection MachineConnection::laserNetwork(std::string ssid, std::string password, std::int64_t port) {
    MachineConnection c;
    c.kind = Kind::wifi;
    c.wifi = WifiMode::laserNetwork;
    c.ssid = std::move(ssid);
    c.password = std::move(password);
    c.port = port;
    return c;
}

MachineConnection MachineConnection::myNetwork(std::string address, std::int64_t port) {
    MachineConnection c;
    c.kind = Kind::wifi;
    c.wifi = WifiMode::myNetwork;
    c.address = std::move(address);
    c.port = port;
    return c;
}

std::string MachineConnection::rawValue(Kind k) {
    switch (k) {
    case Kind::usb: return "usb";
    case Kind::wifi: return "wifi";
    case Kind::server: return "server";
    }
    // Falls back to a word that fromJson can read, since an unknown kind throws there.
    return "usb";
}

std::string MachineConnection::label(Kind k) {
    switch (k) {
    case Kind::usb: return "USB cable";
    case Kind::wifi: return "Wi-Fi";
    case Kind::server: return "Tavren Laser Server (Raspberry Pi)";
    }
    return "";
}

std::string MachineConnection::rawValue(WifiMode m) { return m == WifiMode::laserNetwork ? "laserNetwork" : "myNetwork"; }
std::string MachineConnection::label(WifiMode m) {
    return m == WifiMode::laserNetwork ? "The laser's own network" : "My Wi-Fi network";
}

// USB and server connections have no target here, so callers must handle an empty result.
std::optional<TCPTarget> MachineConnection::tcpTarget() const {
    if (kind != Kind::wifi) return std::nullopt;
    // The port is clamped before it is narrowed to 16 bits. A plain cast would turn 70000 into
    // 4464, while clamping gives 65535, and 0 or a negative number becomes 1.
    const auto clamped = static_cast<std::uint16_t>(std::clamp<std::int64_t>(port, 1, 65535));
    if (wifi == WifiMode::laserNetwork) return TCPTarget{accessPointHost, clamped};
    return TCPLink::parse(address, clamped);
}

MachineConnection MachineConnection::withPort(std::uint16_t newPort) const {
    MachineConnection c = *this;
    c.port = newPort;
    // Exactly one colon suggests a host with a port, so "host:8080" is cut to "host" and the old
    // port cannot linger beside the new one. An IPv6 address has more colons and is left
    // untouched. If parsing fails, the address stays as it was.
    if (wifi == WifiMode::myNetwork && std::count(address.begin(), address.end(), ':') == 1)
        if (auto target = TCPLink::parse(address, defaultPort)) c.address = target->host;
    return c;
}

nlohmann::json MachineConnection::toJson() const {
    return nlohmann::json{{"kind", rawValue(kind)},
                          {"wifi", rawValue(wifi)},
                          {"ssid", ssid},
                          {"address", address},
                          {"port", port}};
}

// An empty object decodes to a USB connection on port 23. Unknown kind or wifi words throw.
MachineConnection MachineConnection::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "connection");
    MachineConnection c;
    if (auto k = json::optionalString(j, "kind")) {
        if (*k == "usb") c.kind = Kind::usb;
        else if (*k == "wifi") c.kind = Kind::wifi;
        else if (*k == "server") c.kind = Kind::server;
        else throw DecodingError::dataCorrupted("kind", "Cannot initialize Kind from invalid String value " + *k);
    }
    if (auto m = json::optionalString(j, "wifi")) {
        if (*m == "laserNetwork") c.wifi = WifiMode::laserNetwork;
        else if (*m == "myNetwork") c.wifi = WifiMode::myNetwork;
        else throw DecodingError::dataCorrupted("wifi", "Cannot initialize WifiMode from invalid String value " + *m);
    }
    c.ssid = json::optionalString(j, "ssid").value_or("");
    // Older libraries kept the password in the file; it is still read.
    c.password = json::optionalString(j, "password").value_or("");
    c.address = json::optionalString(j, "address").value_or("");
    // The port is taken as stored, without a range check, because tcpTarget clamps it when it is
    // used.
    c.port = json::optionalInt(j, "port").value_or(23);
    return c;
}

} // namespace quarn
