/*
 * Checks how a machine's connection is typed in, stored as JSON and turned into a host and port,
 * and what a laser module starts with. Absent JSON keys get defaults, while unknown names and
 * wrong types throw. A port inside a typed address takes part in this too, so parsing, tcpTarget
 * and withPort have to agree about it.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Machine/LaserModule.h"
#include "QuarnCore/Machine/MachineConnection.h"
#include "QuarnCore/Platform/SettingsStore.h"

using namespace quarn;
using nlohmann::json;

namespace {

TEST(TCPLinkParse, Entries) {
    // An empty target means the entry is refused. A bad port, such as 0, 65536 or "80a", refuses
    // the whole entry and does not fall back to the default port.
    struct Row { const char* entry; std::optional<TCPTarget> target; };
    const Row rows[] = {
        {"cnc.local", TCPTarget{"cnc.local", 23}},
        {"  cnc.local:8080 ", TCPTarget{"cnc.local", 8080}},
        {"cnc.local:", std::nullopt},
        {"cnc.local:0", std::nullopt},
        {"cnc.local:65536", std::nullopt},
        {"cnc.local:80a", std::nullopt},
        {"fe80::1", TCPTarget{"fe80::1", 23}},           // bare IPv6 taken whole
        {"[fe80::1]:8080", TCPTarget{"[fe80::1]:8080", 23}}, // bracketed: whole, default port
        {"my cnc", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(TCPLink::parse(r.entry, 23), r.target) << r.entry;
}

TEST(MachineConnection, DefaultsAndStrictEnums) {
    const auto c = MachineConnection::fromJson(json::object());
    EXPECT_EQ(c, MachineConnection::usb());
    EXPECT_EQ(c.port, 23);
    EXPECT_THROW(MachineConnection::fromJson(json{{"kind", "bluetooth"}}), DecodingError);
    // A number written as text is not converted.
    EXPECT_THROW(MachineConnection::fromJson(json{{"port", "23"}}), DecodingError);
    // A null counts as an absent key, so the default kind is used.
    EXPECT_EQ(MachineConnection::fromJson(json{{"kind", nullptr}}).kind, MachineConnection::Kind::usb);
}

TEST(MachineConnection, PasswordNeverWrittenButOldFilesRead) {
    const auto c = MachineConnection::laserNetwork("MKS", "secret", 8080);
    const json written = c.toJson();
    EXPECT_FALSE(written.contains("password"));
    auto back = MachineConnection::fromJson(written);
    EXPECT_EQ(back.password, "");
    // Equality takes the password into account, so the two match only once it has been put back.
    back.password = "secret";
    EXPECT_EQ(back, c);
    json old = written;
    old["password"] = "older";
    EXPECT_EQ(MachineConnection::fromJson(old).password, "older");
}

TEST(MachineConnection, TcpTarget) {
    EXPECT_EQ(MachineConnection::usb().tcpTarget(), std::nullopt);
    // Stored ports are clamped, not refused: 0 becomes 1, and 70000 becomes 65535. An empty
    // address is filled in for the laser's network, but gives no target on the user's own.
    EXPECT_EQ(MachineConnection::laserNetwork("", "", 0).tcpTarget(), (TCPTarget{"192.168.4.1", 1}));
    EXPECT_EQ(MachineConnection::laserNetwork("", "", 70000).tcpTarget(), (TCPTarget{"192.168.4.1", 65535}));
    // The port typed in the address wins over the separate one: 9000, not 23.
    EXPECT_EQ(MachineConnection::myNetwork("cnc:9000", 23).tcpTarget(), (TCPTarget{"cnc", 9000}));
    EXPECT_EQ(MachineConnection::myNetwork("", 23).tcpTarget(), std::nullopt);
    auto server = MachineConnection::laserNetwork("", "", 23);
    server.kind = MachineConnection::Kind::server;
    EXPECT_FALSE(server.joinsLaserNetwork());
}

TEST(MachineConnection, WithPort) {
    // A port left in the address would override the new one, so withPort takes it out: "cnc:23"
    // becomes "cnc" and 8080 takes effect.
    const auto moved = MachineConnection::myNetwork("cnc:23", 23).withPort(8080);
    EXPECT_EQ(moved.address, "cnc");
    EXPECT_EQ(moved.tcpTarget(), (TCPTarget{"cnc", 8080}));
    const auto ap = MachineConnection::laserNetwork("MKS", "pw", 23).withPort(8080);
    EXPECT_EQ(ap.port, 8080);
    EXPECT_EQ(ap.ssid, "MKS");
}

TEST(MachineConnection, AccessPointPasswordIsASetting) {
    // Without a settings store the built-in password is used.
    EXPECT_EQ(MachineConnection::defaultAccessPointPassword(nullptr), "60917208");
    MemorySettingsStore settings;
    settings.setValue(MachineConnection::accessPointPasswordKey, std::string("12345678"));
    EXPECT_EQ(MachineConnection::defaultAccessPointPassword(&settings), "12345678");
}

TEST(LaserModule, JsonDefaultsAndStarting) {
    EXPECT_EQ(LaserModule::fromJson(json::object()), LaserModule{});
    EXPECT_THROW(LaserModule::fromJson(json{{"codes", "co2"}}), DecodingError);
    // A number does not pass for a boolean.
    EXPECT_THROW(LaserModule::fromJson(json{{"fitted", 1}}), DecodingError);
    const LaserModule m = LaserModule::starting(GrblFlavor::nextWave);
    EXPECT_EQ(m.codes, LaserModule::Codes::nextWave);
    EXPECT_FALSE(m.dynamicPower);
    EXPECT_EQ(m.focusHeight, 0);
    EXPECT_EQ(LaserModule::fromJson(m.toJson()), m);
    EXPECT_EQ(LaserModule::starting(GrblFlavor::grbl11), LaserModule{});
}

} // namespace
