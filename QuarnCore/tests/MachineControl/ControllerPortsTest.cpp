/*
 * Checks how the controller builds its list of ports, picks a default, names them and opens the
 * session that a port or profile calls for. A ControllerRig plays the outside world: a test fills
 * in devices, vendors and settings, drives the controller through use, refreshPorts, selectPort or
 * a connect, then reads fields() and the connects and log that the rig recorded. Setting
 * rig.devices alone changes nothing, since the list is rebuilt when a changed profile, a relay
 * setting or a refresh asks for it. Ports carry their kind as a prefix (wifi:, tcp:, pi:, net:),
 * while a USB device is a bare path.
 */
#include "ControllerTestSupport.h"
#include "QuarnCore/RemoteLaser/RemoteLaser.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/RouterMachine.h"

namespace quarn {
namespace {

using controllertest::ControllerRig;

// Turns the relay on with an address that has a blank on both sides. The tests expect it back as a
// tcp: port without the blanks, so the seed also covers trimming.
void seedRelay(MemorySettingsStore& settings) {
    settings.setValue("laser.usePi", true);
    settings.setValue("laser.piAddress", std::string(" 10.0.0.9 "));
}

// Two calls with the same port number count as the same profile for the controller, which
// AChosenPortSurvivesARefreshWhileOffered relies on. Another port number makes use() take the
// profile as changed.
LaserMachine laserOnWifi(std::int64_t port) {
    auto laser = LaserMachine::generic();
    laser.name = "Shop";
    laser.connection = MachineConnection::myNetwork("10.0.0.7", port);
    return laser;
}

// The order of the list matters because its first entry becomes the default when the profile has a
// Wi-Fi target. USB devices keep the order in which the rig reports them.
TEST(ControllerPorts, WifiThenUSBThenTheRelayForTheGrblFamilyOnly) {
    ControllerRig rig("laser", seedRelay);
    rig.devices = {"/dev/ttyS0", "/dev/ttyACM0"};
    rig.controller->use(laserOnWifi(23));
    EXPECT_EQ(rig.controller->fields().ports,
              (std::vector<std::string>{"wifi:10.0.0.7:23", "/dev/ttyS0", "/dev/ttyACM0", "tcp:10.0.0.9"}));
    EXPECT_EQ(rig.controller->fields().port, "wifi:10.0.0.7:23");

    // The relay switch is still on and its address still stored, yet both network ports go: a
    // Marlin profile is left with the two serial devices.
    auto marlin = LaserMachine::marlinLaser();
    rig.controller->use(marlin);
    EXPECT_EQ(rig.controller->fields().ports, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyACM0"}));

    ControllerRig plain; // neither the relay switch nor a server profile
    plain.devices = {"/dev/ttyUSB0"};
    plain.controller->refreshPorts(true);
    EXPECT_EQ(plain.controller->fields().ports, std::vector<std::string>{"/dev/ttyUSB0"});
}

// The address is stored exactly as typed, blanks included, and is trimmed when the tcp: port is
// built from it.
TEST(ControllerPorts, TheRelaySwitchAndAddressPersistAndOfferThePortsAgain) {
    ControllerRig rig;
    rig.devices = {"/dev/ttyUSB0"};
    rig.controller->setPiAddress(" laserpi.local ");
    EXPECT_EQ(rig.settings.string("laser.piAddress"), " laserpi.local ");
    // An address alone offers nothing; the relay has to count first.
    EXPECT_EQ(rig.controller->fields().ports, std::vector<std::string>{"/dev/ttyUSB0"});
    // No refreshPorts call follows, because flipping the switch rebuilds the list itself, in both
    // directions.
    rig.controller->setUsePi(true);
    EXPECT_EQ(rig.settings.boolean("laser.usePi"), true);
    EXPECT_EQ(rig.controller->fields().ports, (std::vector<std::string>{"/dev/ttyUSB0", "tcp:laserpi.local"}));
    rig.controller->setUsePi(false);
    EXPECT_EQ(rig.settings.boolean("laser.usePi"), false);
    EXPECT_EQ(rig.controller->fields().ports, std::vector<std::string>{"/dev/ttyUSB0"});
}

TEST(ControllerPorts, AServerProfileOffersTheRelayWithoutTheSwitch) {
    // The seed sets the address but not laser.usePi, so the tcp: port below can come from nothing
    // but the profile's server kind.
    ControllerRig rig("laser", [](MemorySettingsStore& s) { s.setValue("laser.piAddress", std::string("pi.local")); });
    auto laser = LaserMachine::generic();
    laser.connection.kind = MachineConnection::Kind::server;
    rig.controller->use(laser);
    EXPECT_EQ(rig.controller->fields().ports, std::vector<std::string>{"tcp:pi.local"});
    EXPECT_EQ(rig.controller->fields().port, "tcp:pi.local");
}

// Vendors pair a device path with its USB vendor id as text. A device without a pair has no known
// vendor, like /dev/ttyS0 in the third row, and an empty expected value means that no port is
// selected.
struct DefaultPortRow {
    const char* name;
    std::vector<std::string> devices;
    std::vector<std::pair<std::string, std::string>> vendors;
    std::optional<std::string> expected;
};

// In the first row /dev/ttyS0 comes first but its vendor "8086" is not taken for a machine
// adapter, so "1a86" on /dev/ttyUSB0 wins. In the third row "abcd" is no adapter either, so the
// choice falls back to the first device although only the second has a vendor.
TEST(ControllerPorts, TheDefaultPortIsTheFirstMachineAdapter) {
    const std::vector<DefaultPortRow> rows = {
        {"an adapter vendor wins over an earlier device",
         {"/dev/ttyS0", "/dev/ttyUSB0"},
         {{"/dev/ttyS0", "8086"}, {"/dev/ttyUSB0", "1a86"}},
         "/dev/ttyUSB0"},
        {"the first of two adapters", {"/dev/ttyACM0", "/dev/ttyACM1"}, {{"/dev/ttyACM0", "2341"}, {"/dev/ttyACM1", "0483"}},
         "/dev/ttyACM0"},
        {"no adapter: the first device", {"/dev/ttyS0", "/dev/ttyS1"}, {{"/dev/ttyS1", "abcd"}}, "/dev/ttyS0"},
        {"no device", {}, {}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row, because a port selected in one row would survive the next
        // refresh if it were still offered.
        ControllerRig rig;
        rig.devices = row.devices;
        rig.vendors = row.vendors;
        rig.controller->refreshPorts(false);
        EXPECT_EQ(rig.controller->fields().port, row.expected);
    }
}

// A refresh keeps the selected port as long as it is in the new list. Once the device is gone, the
// selection falls back to the default, here the profile's Wi-Fi target rather than the remaining
// USB device.
TEST(ControllerPorts, AChosenPortSurvivesARefreshWhileOffered) {
    ControllerRig rig;
    rig.devices = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    rig.controller->use(laserOnWifi(23));
    rig.controller->selectPort("/dev/ttyUSB1");
    rig.controller->refreshPorts(false);
    EXPECT_EQ(rig.controller->fields().port, "/dev/ttyUSB1");
    rig.devices = {"/dev/ttyUSB0"};
    rig.controller->refreshPorts(false);
    EXPECT_EQ(rig.controller->fields().port, "wifi:10.0.0.7:23");

    // The same profile again neither refreshes nor moves the port.
    rig.devices = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    rig.controller->selectPort("/dev/ttyUSB0");
    rig.controller->use(laserOnWifi(23));
    // /dev/ttyUSB1 is plugged in again but missing here: the list is still the one from the last
    // refresh.
    EXPECT_EQ(rig.controller->fields().ports, (std::vector<std::string>{"wifi:10.0.0.7:23", "/dev/ttyUSB0"}));
    EXPECT_EQ(rig.controller->fields().port, "/dev/ttyUSB0");
}

// The name depends on the prefix and, for wifi:, on whether the port is the selected profile's own
// target. That one gets the profile's name, while another host shows as plain host and port.
TEST(ControllerPorts, PortNames) {
    ControllerRig rig;
    rig.controller->use(laserOnWifi(23));
    // Port 23 is the default for Wi-Fi and is left out of the name; 8080 further down is kept.
    EXPECT_EQ(rig.controller->portName("wifi:10.0.0.7:23"), "Shop (Wi-Fi, 10.0.0.7)");
    EXPECT_EQ(rig.controller->portName("wifi:10.0.0.8:23"), "10.0.0.8:23 (Wi-Fi)");
    EXPECT_EQ(rig.controller->portName("pi:laserpi"), "laserpi (network)");
    EXPECT_EQ(rig.controller->portName("tcp:10.0.0.9:23230"), "10.0.0.9:23230 (network)");
    EXPECT_EQ(rig.controller->portName("net:onefinity.local"), "onefinity.local (Onefinity / Buildbotics)");
    EXPECT_EQ(rig.controller->portName("/dev/ttyACM0"), "ttyACM0");
    rig.controller->use(laserOnWifi(8080));
    EXPECT_EQ(rig.controller->portName("wifi:10.0.0.7:8080"), "Shop (Wi-Fi, 10.0.0.7:8080)");

    auto own = LaserMachine::generic();
    own.name = "Shop";
    own.connection = MachineConnection::laserNetwork("MKS-1234", "secret", 8080);
    rig.controller->use(own);
    // Stops the test before the optional is dereferenced on the next line. The port string is
    // taken from the target itself because a profile on the laser's own network names no address
    // here; its display name quotes the network instead.
    ASSERT_TRUE(rig.controller->fields().wifiTarget);
    EXPECT_EQ(rig.controller->portName(rig.controller->fields().wifiTarget->portString()),
              "Shop (Wi-Fi, \u201CMKS-1234\u201D)");
}

// Such a machine is reached over the network alone, so the USB device plugged in here is not
// offered as a substitute.
TEST(ControllerPorts, ABuildboticsMachineWithoutAnAddressHasNoPort) {
    ControllerRig rig("machine");
    rig.devices = {"/dev/ttyUSB0"};
    auto router = RouterMachine::onefinityMachine();
    // An address of blanks counts as none, which leaves the list empty, no port selected and
    // canConnect false.
    router.networkController = NetworkController{"  ", "", ""};
    rig.controller->use(router);
    EXPECT_TRUE(rig.controller->fields().ports.empty());
    EXPECT_FALSE(rig.controller->fields().port);
    EXPECT_FALSE(rig.controller->canConnect());
    router.networkController = NetworkController{" onefinity.local ", "", ""};
    // The same router with nothing but its address changed is still taken as a new profile, so the
    // list is rebuilt and the blanks around the address are dropped.
    rig.controller->use(router);
    EXPECT_EQ(rig.controller->fields().ports, std::vector<std::string>{"net:onefinity.local"});
    EXPECT_TRUE(rig.controller->canConnect());
}

TEST(ControllerPorts, ARouterConnectsTheSessionOfItsController) {
    // The expected session is a pointer to a member of ControllerRig, because each row builds its
    // own rig and the session doesn't exist yet when the table is written.
    struct Row {
        const char* name;
        std::optional<ControllerModel> model;
        std::vector<std::string> connects;
        std::vector<std::string> log;
        std::shared_ptr<controllertest::RecordingSession> ControllerRig::*active;
    };
    // The Buildbotics row has a password, but neither the recorded connect nor the log line
    // contains it; the log just says that there is a login.
    const std::vector<Row> rows = {
        {"Grbl", ControllerModel::grblHAL, {"grbl /dev/ttyACM0 115200"},
         {"connect: USB /dev/ttyACM0: opening at 115200 baud"}, &ControllerRig::local},
        {"no model is Grbl", std::nullopt, {"grbl /dev/ttyACM0 115200"},
         {"connect: USB /dev/ttyACM0: opening at 115200 baud"}, &ControllerRig::local},
        {"Marlin", ControllerModel::marlin, {"marlin /dev/ttyACM0 2"},
         {"connect: USB (Marlin) /dev/ttyACM0: trying 250000, then 115200 baud"}, &ControllerRig::marlin},
        {"Buildbotics", ControllerModel::buildbotics, {"buildbotics onefinity.local bbmc"},
         {"connect: Network (Onefinity / Buildbotics) onefinity.local: connecting, with a login"},
         &ControllerRig::buildbotics},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ControllerRig rig("machine");
        rig.devices = {"/dev/ttyACM0"};
        rig.controller->refreshPorts(false);
        auto router = RouterMachine::generic();
        router.controllerModel = row.model;
        // Used as it stands by the Grbl rows. Marlin tries 250000 first all the same, since 115200
        // is already one of its two usual rates and doesn't move to the front.
        router.baudRate = 115200;
        router.positionUnits = Units::inches;
        router.networkController = NetworkController{"onefinity.local", "bbmc", "pw"};
        rig.controller->use(router);
        rig.controller->connect(router, {});
        EXPECT_EQ(rig.connects, row.connects);
        EXPECT_EQ(rig.log, row.log);
        // Compares addresses: connection() has to be the very session object of the rig, not one
        // like it.
        EXPECT_EQ(&rig.controller->connection(), (rig.*row.active).get());
        const bool grbl = row.active == &ControllerRig::local;
        // The profile's inches reach the local session as its last call in the two Grbl rows and
        // in no other row. The network session likewise gets one call there and none for Marlin or
        // Buildbotics.
        EXPECT_EQ(rig.local->calls.back() == "units in", grbl);
        EXPECT_EQ(rig.network->calls.size(), grbl ? 1u : 0u);
    }
}

// A rate outside the usual pair is tried before both, so 57600 gives three attempts.
TEST(ControllerPorts, MarlinBaudRatesPutAnOtherRateFirst) {
    ControllerRig rig;
    rig.devices = {"/dev/ttyACM0"};
    rig.controller->refreshPorts(false);
    rig.controller->connectMarlin(57600);
    EXPECT_EQ(rig.log.back(), "connect: USB (Marlin) /dev/ttyACM0: trying 57600, then 250000, then 115200 baud");
}

// A refused connect leaves a message in fields().problem and nothing else: no recorded connect, no
// log line, and the local session still current.
TEST(ControllerPorts, FailedConnectsSayWhyAndChangeNoSession) {
    struct Row {
        const char* name;
        std::function<void(ControllerRig&)> act;
        std::string problem;
    };
    // Messages quote what follows the port's prefix unchanged, which is why "tcp:   " shows up as
    // three blanks between the quotation marks.
    const std::vector<Row> rows = {
        {"no port",
         [](ControllerRig& rig) { rig.controller->connect(115200, GrblFlavor::grbl11, std::nullopt, {}); },
         "No USB serial port found. Plug in the laser, switch it on, and press Refresh, or set it up for Wi-Fi with "
         "Edit\u2026."},
        {"Marlin over the relay",
         [](ControllerRig& rig) {
             // A relay port can be selected although it isn't in the list. Marlin has no use for
             // it, so the result is the message for no port, without the hint about Wi-Fi.
             rig.controller->selectPort("tcp:10.0.0.9");
             rig.controller->connectMarlin(250000);
         },
         "No USB serial port found. Plug in the laser, switch it on, and press Refresh."},
        {"a relay port that isn't an address",
         [](ControllerRig& rig) {
             rig.controller->selectPort("tcp:   ");
             rig.controller->connect(115200, GrblFlavor::grbl11, std::nullopt, {});
         },
         "\u201C   \u201D isn't an address. Use the Pi's name (raspberrypi.local) or IP address."},
        {"a network controller without an address",
         [](ControllerRig& rig) { rig.controller->connectBuildbotics(NetworkController{}); },
         "Add the controller's address in Edit\u2026 (its screen shows it, e.g. onefinity.local), then press "
         "Connect."},
        {"a Wi-Fi port of no target",
         [](ControllerRig& rig) {
             // This rig has no Wi-Fi profile, so the port matches no target and is refused even
             // though its text looks well formed.
             rig.controller->selectPort("wifi:10.0.0.8:23");
             rig.controller->connect(115200, GrblFlavor::grbl11, std::nullopt, {});
         },
         "\u201C10.0.0.8:23\u201D isn't an address. Use the laser's IP address or name (mks-dlc32.local), with "
         ":port if it isn't 23."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ControllerRig rig;
        row.act(rig);
        EXPECT_EQ(rig.controller->fields().problem, row.problem);
        EXPECT_TRUE(rig.connects.empty());
        EXPECT_TRUE(rig.log.empty());
        EXPECT_EQ(&rig.controller->connection(), rig.local.get());
        EXPECT_FALSE(rig.controller->fields().remote);
    }
}

TEST(ControllerPorts, TheRelayAndWifiConnectsSelectTheirSessions) {
    ControllerRig rig("laser", seedRelay);
    rig.controller->refreshPorts(false);
    ASSERT_EQ(rig.controller->fields().port, "tcp:10.0.0.9");
    // Leaves an old problem behind so that the check further down proves a successful start clears
    // it.
    rig.deliver({GrblEvent::Problem{"Old."}});
    rig.controller->connect(115200, GrblFlavor::nextWave, std::nullopt, {});
    EXPECT_EQ(&rig.controller->connection(), rig.network.get());
    EXPECT_TRUE(rig.controller->fields().remote);
    EXPECT_FALSE(rig.controller->fields().problem);
    EXPECT_EQ(rig.controller->fields().flavor, GrblFlavor::nextWave);
    // The address has no port of its own, so the relay's default 23230 is added.
    EXPECT_EQ(rig.connects, std::vector<std::string>{"relay 10.0.0.9 10.0.0.9:23230"});
    EXPECT_EQ(rig.log.back(), "connect: Tavren Laser Server 10.0.0.9: connecting");

    rig.controller->use(laserOnWifi(8080));
    rig.controller->connect(115200, GrblFlavor::grbl11, std::nullopt, {});
    // Wi-Fi runs over the local session, the same one as USB, so leaving the relay also has to
    // clear the remote flag.
    EXPECT_EQ(&rig.controller->connection(), rig.local.get());
    EXPECT_FALSE(rig.controller->fields().remote);
    EXPECT_EQ(rig.controller->fields().cardHost, "10.0.0.7");
    EXPECT_EQ(rig.connects.back(), "wifi 10.0.0.7:8080 Is the laser on the same Wi-Fi?");
    EXPECT_EQ(rig.log.back(), "connect: Wi-Fi 10.0.0.7:8080: connecting on this computer's network");
}

// A port is split off when the text has a single colon followed by a number that fits. 65536 is
// one above the highest TCP port, so the whole text becomes the host with the default 23230, as it
// does for a trailing colon and for IPv6 addresses. Without a host there is no endpoint at all.
TEST(RelayEndpoint, TypedAddresses) {
    struct Row {
        const char* text;
        std::optional<std::pair<std::string, int>> expected;
    };
    const std::vector<Row> rows = {
        {"10.0.0.9", std::pair<std::string, int>{"10.0.0.9", 23230}},
        {" pi.local:4000\t", std::pair<std::string, int>{"pi.local", 4000}},
        {"pi.local:65536", std::pair<std::string, int>{"pi.local:65536", 23230}},
        {"pi.local:", std::pair<std::string, int>{"pi.local:", 23230}},
        {"fe80::1", std::pair<std::string, int>{"fe80::1", 23230}},
        {"[fe80::1]:80", std::pair<std::string, int>{"[fe80::1]:80", 23230}},
        {":4000", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto endpoint = RelayEndpoint::address(row.text);
        ASSERT_EQ(endpoint.has_value(), row.expected.has_value());
        // Both sides are empty here, so there is nothing left to compare or dereference.
        if (!endpoint) continue;
        EXPECT_EQ(endpoint->host, row.expected->first);
        EXPECT_EQ(endpoint->port, row.expected->second);
    }
}



// Relays announced on the network join the ports while the relay counts, and
// the browse ends when it stops counting.
TEST(ControllerPorts, RelaysFoundOnTheNetworkAreOfferedWhileTheRelayCounts) {
    ControllerRig rig("laser", seedRelay);
    rig.controller->refreshPorts(true);
    ASSERT_EQ(rig.relays.liveBrowses(), 1u);
    EXPECT_EQ(rig.relays.browses.back()->type, RemoteLaser::serviceType);
    EXPECT_TRUE(rig.controller->fields().browsing);
    // The names arrive as Pi, Attic and are offered sorted, ahead of the typed address.
    rig.relays.announce(RemoteLaser::serviceType, {"Pi", "Attic"});
    EXPECT_EQ(rig.controller->fields().ports, (std::vector<std::string>{"pi:Attic", "pi:Pi", "tcp:10.0.0.9"}));
    // An announcement replaces the whole set, so Pi disappears by not being named again.
    rig.relays.announce(RemoteLaser::serviceType, {"Attic"});
    EXPECT_EQ(rig.controller->fields().ports, (std::vector<std::string>{"pi:Attic", "tcp:10.0.0.9"}));

    rig.controller->setUsePi(false);
    EXPECT_EQ(rig.relays.liveBrowses(), 0u);
    EXPECT_FALSE(rig.controller->fields().browsing);
    EXPECT_TRUE(rig.controller->fields().pis.empty());
    // rfind with position 0 returns 0 just when the text starts with "pi:", so this is a prefix
    // test. It would pass on an empty list, hence the separate check of pis above.
    for (const auto& port : rig.controller->fields().ports) EXPECT_NE(port.rfind("pi:", 0), 0u) << port;
}

} // namespace
} // namespace quarn
