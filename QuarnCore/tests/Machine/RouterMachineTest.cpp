/*
 * Checks how RouterMachine is read from and written to JSON, how it takes on a controller's
 * settings, and which G-code lines it builds for probing and zeroing. Missing JSON keys fall back
 * to defaults that depend on the controller, and optional values that are unset are left out again
 * on writing. Numbers that would make a probe or zero line meaningless throw instead of being
 * written, and the decimal point must not follow the C locale.
 */
#include <clocale>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Machine/RouterMachine.h"

using namespace quarn;
using nlohmann::json;
using Lines = std::vector<std::string>;

namespace {

// The smallest object these tests read; without the id, reading throws.
json idAndName() { return json{{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}, {"name", "Bench"}}; }

// Keys are Grbl's $ numbers. Values stay text, as the controller sends them, so tests can pass
// strings that are no usable number.
GrblSettings settings(std::initializer_list<std::pair<const int, std::string>> values) {
    GrblSettings s;
    s.values = values;
    return s;
}

TEST(RouterMachineJson, IdAndNameReadAsTheGenericPreset) {
    const RouterMachine m = RouterMachine::fromJson(idAndName());
    RouterMachine expected = RouterMachine::generic();
    // Id and name are copied across so that the comparison is about the defaulted fields.
    expected.id = m.id;
    expected.name = "Bench";
    EXPECT_EQ(m, expected);
    EXPECT_TRUE(m.runFromCard);
    EXPECT_EQ(m.connection.kind, MachineConnection::Kind::usb);
    EXPECT_EQ(m.connection.port, 23);
    EXPECT_THROW(RouterMachine::fromJson(json{{"name", "x"}}), DecodingError);
}

TEST(RouterMachineJson, NextWaveAndLenientKeys) {
    json j = idAndName();
    j["controller"] = "nextWave";
    // With the nextWave controller this key has no effect, and the model reads as unset.
    j["controllerModel"] = "marlin";
    const RouterMachine shark = RouterMachine::fromJson(j);
    EXPECT_EQ(shark.controllerModel, std::nullopt);
    EXPECT_EQ(shark.maxFeed, 2500);
    EXPECT_EQ(shark.maxPlunge, 1270);

    j = idAndName();
    // A model name in the wrong case or a network controller of the wrong type reads as unset, so
    // the rest of the machine still loads. The spindle key below is strict and throws.
    j["controllerModel"] = "Marlin";
    j["networkController"] = 5;
    const RouterMachine lenient = RouterMachine::fromJson(j);
    EXPECT_EQ(lenient.controllerModel, std::nullopt);
    EXPECT_EQ(lenient.networkController, std::nullopt);

    j = idAndName();
    j["spindle"] = "auto";
    EXPECT_THROW(RouterMachine::fromJson(j), DecodingError);
}

TEST(RouterMachineJson, OptionalKeysLeftOutButMacrosWritten) {
    RouterMachine m = RouterMachine::generic();
    const json j = m.toJson();
    for (const char* key : {"port", "laserModule", "maxFeed", "maxPlunge", "positionUnits", "controllerModel",
                            "networkController"})
        EXPECT_FALSE(j.contains(key)) << key;
    EXPECT_EQ(j["macros"], json::array());
    m.laserModule = LaserModule{};
    m.networkController = NetworkController{"onefinity.local", "u", "secret"};
    m.positionUnits = Units::inches;
    m.macros = {{"Home", {"$H"}}};
    m.controllerModel = ControllerModel::fluidNC;
    const json full = m.toJson();
    // The password is kept out of the JSON, so it must be put back by hand before the round trip
    // can compare equal.
    EXPECT_EQ(full.dump().find("secret"), std::string::npos);
    RouterMachine back = RouterMachine::fromJson(full);
    back.networkController->password = "secret";
    EXPECT_EQ(back, m);
}

TEST(RouterMachine, ControllerChoiceAndLaserModule) {
    RouterMachine shark = RouterMachine::nextWaveShark();
    shark.setControllerChoice(ControllerChoice::automatic);
    EXPECT_EQ(shark.controller, GrblFlavor::grbl11);
    EXPECT_EQ(shark.controllerModel, std::nullopt);

    RouterMachine marlin = RouterMachine::marlinMachine();
    // The module remains stored on a Marlin machine but doesn't count as fitted, so no laser is
    // derived from it.
    marlin.laserModule = LaserModule{};
    EXPECT_TRUE(marlin.hasLaserModule());
    EXPECT_EQ(marlin.fittedLaserModule(), std::nullopt);
    EXPECT_EQ(marlin.moduleLaser(), std::nullopt);

    RouterMachine bench = RouterMachine::generic();
    bench.name = "Bench";
    bench.laserModule = LaserModule{};
    bench.laserModule->focusHeight = 15;
    // The derived laser shares the router's id, and its name is built from the router's name.
    const auto laser = bench.moduleLaser();
    ASSERT_TRUE(laser);
    EXPECT_EQ(laser->id, bench.id);
    EXPECT_EQ(laser->name, "Bench's laser module");
    EXPECT_EQ(laser->focusHeight, 15);
    EXPECT_TRUE(laser->hasZAxis);
    EXPECT_TRUE(laser->dynamicPower);
    // Replacing the module alone is enough to change the laser's controller and turn dynamicPower
    // off.
    bench.laserModule = LaserModule::starting(GrblFlavor::nextWave);
    EXPECT_EQ(bench.moduleLaser()->controller, GrblFlavor::nextWave);
    EXPECT_FALSE(bench.moduleLaser()->dynamicPower);
}

TEST(RouterMachine, AdoptSettings) {
    RouterMachine m = RouterMachine::generic();
    // The slower of $110 and $111 wins, so 5000 and 4000 give 4000 for both rapidRate and maxFeed.
    // $30 is rounded, 12000.5 to 12001, and the zero in $132 is ignored, leaving travelZ at 45.
    m.adopt(settings({{110, "5000"}, {111, "4000"}, {30, "12000.5"}, {130, "800"}, {132, "0"}}));
    EXPECT_EQ(m.rapidRate, 4000);
    EXPECT_EQ(m.maxFeed, 4000);
    EXPECT_EQ(m.maxRPM, 12001);
    EXPECT_EQ(m.width, 800);
    EXPECT_EQ(m.travelZ, 45);

    RouterMachine only110 = RouterMachine::generic();
    const RouterMachine before = only110;
    // One axis rate without the other changes nothing, and neither does a spindle maximum of zero.
    only110.adopt(settings({{110, "5000"}, {30, "0"}}));
    EXPECT_EQ(only110, before);
    // 1e400 is beyond the range of a double, and "inf" is text that number parsers may accept.
    // Neither may reach maxRPM.
    only110.adopt(settings({{30, "1e400"}}));
    EXPECT_EQ(only110, before);
    only110.adopt(settings({{30, "inf"}}));
    EXPECT_EQ(only110, before);

    // $130 is a travel, not a speed, so there is nothing to adopt and no copy comes back.
    EXPECT_EQ(before.adoptingSpeeds(settings({{130, "900"}})), std::nullopt);
    const auto faster = before.adoptingSpeeds(settings({{110, "3000"}, {111, "3000"}, {112, "800"}}));
    ASSERT_TRUE(faster);
    EXPECT_EQ(faster->maxFeed, 3000);
    EXPECT_EQ(faster->maxPlunge, 800);
    // Unlike adopt, adoptingSpeeds leaves the rapid rate alone and returns a changed copy.
    EXPECT_EQ(faster->rapidRate, before.rapidRate);
}

TEST(RouterMachine, ProbeAndZeroLines) {
    const RouterMachine m = RouterMachine::generic(); // plate 20, distance 25, feed 100
    // Probing and retracting are relative moves, so each G91 is followed by G90 to leave the
    // controller in absolute mode. On contact the tool is 20 above the surface under the plate;
    // with a floor of 19.05 that point becomes Z 20 - 19.05 = 0.950.
    EXPECT_EQ(m.probeZLines(5, 19.05),
              (Lines{"G21", "G91", "G38.2Z-25.000F100.000", "G90", "G10L20P1Z0.950", "G91", "G0Z5.000", "G90"}));
    EXPECT_EQ(m.probeZLines(5, std::nullopt)[4], "G10L20P1Z20.000");
    // Zero and negative floors count as none. The plain Z0 needs no G21, since zero is the same in
    // either unit.
    for (double bad : {0.0, -3.0}) EXPECT_EQ(RouterMachine::zeroZLines(bad), (Lines{"G10L20P1Z0"}));
    EXPECT_EQ(RouterMachine::zeroZLines(std::nullopt), (Lines{"G10L20P1Z0"}));
    EXPECT_EQ(RouterMachine::zeroZLines(12.7), (Lines{"G21", "G10L20P1Z-12.700"}));

    RouterMachine broken = m;
    broken.probeDistance = -25;
    EXPECT_THROW(broken.probeZLines(5, std::nullopt), Error);
    // Starting again from m each time means a throw can only come from the one field just changed.
    broken = m;
    broken.probeFeed = 0;
    EXPECT_THROW(broken.probeZLines(5, std::nullopt), Error);
    broken = m;
    broken.plateThickness = -1;
    EXPECT_THROW(broken.probeZLines(5, std::nullopt), Error);
}

TEST(RouterMachine, ProbeAndZeroRefuseUnsafeNumbers) {
    const RouterMachine m = RouterMachine::generic();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The retract must be finite and above zero.
    for (double retract : {0.0, -5.0, nan, inf, -inf})
        EXPECT_THROW(m.probeZLines(retract, 3.0), Error) << retract;
    // A negative floor is accepted as none, but a floor that isn't finite throws, minus infinity
    // included.
    for (double floor : {nan, inf, -inf}) {
        EXPECT_THROW(m.probeZLines(5, floor), Error) << floor;
        EXPECT_THROW(RouterMachine::zeroZLines(floor), Error) << floor;
    }
}

TEST(RouterMachine, NumbersIgnoreTheLocale) {
    // A null locale only asks for the current one. The name is copied because a later setlocale
    // call may overwrite the returned text.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale installed";
    // A formatter that followed this locale would write 12,700 with a comma, which is not valid
    // G-code.
    EXPECT_EQ(RouterMachine::zeroZLines(12.7)[1], "G10L20P1Z-12.700");
    // The locale belongs to the whole process, so it is restored for the tests that follow. EXPECT
    // above, unlike ASSERT, lets a failure still get here.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
