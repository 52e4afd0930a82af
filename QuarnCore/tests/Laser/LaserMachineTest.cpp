/*
 * Checks how a laser machine record is read, written, and compared with the settings its
 * controller reports. The JSON tests start from one minimal record and change a key at a time to
 * separate what is required from what falls back to a default. The settings tests pass numbered
 * text values through comparing, filling in and adopting, then through the fingerprint that
 * identifies a declined set. Macros and network controllers get the same checks on reading and
 * writing.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/NetworkController.h"
#include "QuarnCore/Platform/SettingsStore.h"

using namespace quarn;
using nlohmann::json;

namespace {

// Values stay text, as a controller sends them, so a test can also pass in something that is no
// usable number.
GrblSettings settings(std::initializer_list<std::pair<const int, std::string>> values) {
    GrblSettings s;
    s.values = values;
    return s;
}

// Keys such as the rapid rate, the connection and the arc setting are left out, so the defaults
// test can see what the reader fills in.
json minimalLaser() {
    return json{{"id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}, {"name", "L"}, {"width", 400}, {"height", 300},
                {"maxPower", 1000}, {"dynamicPower", true}, {"airAssist", "m8"}, {"baudRate", 115200}};
}

TEST(LaserMachineJson, DefaultsAndLenientKeys) {
    const LaserMachine m = LaserMachine::fromJson(minimalLaser());
    // The id is written in lower case above and comes back in upper case, so ids should be
    // compared as Uuid values and not as the text of the file.
    EXPECT_EQ(m.id.string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(m.rapidRate, 6000);
    EXPECT_TRUE(m.runFromCard);
    EXPECT_TRUE(m.curvesAsArcs);
    EXPECT_EQ(m.connection, MachineConnection::usb());
    EXPECT_EQ(m.airAssist, LaserMachine::AirAssist::m8);

    json j = minimalLaser();
    j["controllerModel"] = "Marlin"; // unknown name: automatic
    j["curvesAsArcs"] = "yes";       // unreadable: true
    j["focusHeight"] = 12;           // never read
    const LaserMachine lenient = LaserMachine::fromJson(j);
    EXPECT_EQ(lenient.controllerModel, std::nullopt);
    EXPECT_TRUE(lenient.curvesAsArcs);
    EXPECT_EQ(lenient.focusHeight, 0);

    // The model name is a known one this time, but it is dropped because the record's controller
    // is nextWave.
    j = minimalLaser();
    j["controller"] = "nextWave";
    j["controllerModel"] = "marlin";
    EXPECT_EQ(LaserMachine::fromJson(j).controllerModel, std::nullopt);

    // Each round removes one key from a fresh copy, so a throw can only come from that key.
    for (const char* key : {"id", "name", "width", "maxPower", "airAssist", "baudRate"}) {
        json missing = minimalLaser();
        missing.erase(key);
        EXPECT_THROW(LaserMachine::fromJson(missing), DecodingError) << key;
    }
    // An unknown air assist is refused, while an unknown controller model above quietly becomes
    // automatic.
    json badAir = minimalLaser();
    badAir["airAssist"] = "m9";
    EXPECT_THROW(LaserMachine::fromJson(badAir), DecodingError);
}

TEST(LaserMachineJson, RoundTripLeavesOutAbsentAndFocusHeight) {
    LaserMachine m = LaserMachine::marlinLaser();
    // A value other than the default shows that the height is left out on purpose. It is set back
    // to 0 before the comparison because the record read back cannot know it.
    m.focusHeight = 5;
    const json j = m.toJson();
    EXPECT_FALSE(j.contains("focusHeight"));
    EXPECT_FALSE(j.contains("port"));
    EXPECT_FALSE(j.contains("acceleration"));
    EXPECT_EQ(j["controllerModel"], "marlin");
    LaserMachine back = LaserMachine::fromJson(j);
    m.focusHeight = 0;
    EXPECT_EQ(back, m);
}

TEST(LaserMachine, PowerAndChoice) {
    LaserMachine m = LaserMachine::generic();
    // Power is a share of the maximum, so 0.5 of 1000 gives 500. Shares above 1 are held at the
    // maximum, and a share that is not a number gives 0.
    EXPECT_EQ(m.sValue(0.5), 500);
    EXPECT_EQ(m.sValue(1.7), 1000);
    EXPECT_EQ(m.sValue(NAN), 0);
    m.maxPower = 255;
    EXPECT_EQ(m.sValue(0.5), 128); // 127.5 rounds away from zero
    EXPECT_TRUE(m.usesDynamicPower());
    // The choice sets more than a name: dynamic power goes off with this controller although the
    // record had it on.
    m.setControllerChoice(ControllerChoice::nextWave);
    EXPECT_EQ(m.controller, GrblFlavor::nextWave);
    EXPECT_FALSE(m.usesDynamicPower());
    m.setControllerChoice(ControllerChoice::marlin);
    EXPECT_EQ(m.family(), ControllerFamily::marlin);
    EXPECT_EQ(m.controllerChoice(), ControllerChoice::marlin);
}

TEST(LaserMachine, AdoptAndDifferences) {
    LaserMachine m = LaserMachine::generic(); // 400 x 400, S1000, 6000 mm/min
    // Numbers 130 and 131 are the X and Y travel, 110 and 111 the axis rates, 120 and 121 the
    // accelerations, and 30 the maximum S value.
    const GrblSettings s = settings({{30, "1000.4"}, {130, "400.4"}, {131, "410"}, {110, "5000"}, {111, "6000"},
                                     {120, "500"}, {121, "400"}});
    // A width of 400.4 against 400 is within tolerance, but a height of 410 is not. The machine
    // has one rapid rate for both axes, so the slower of 5000 and 6000 counts.
    const auto diffs = m.differences(s);
    ASSERT_EQ(diffs.size(), 2u); // width within tolerance, power equal, no acceleration stored
    EXPECT_EQ(diffs[0].field, LaserSettingDifference::Field::height);
    EXPECT_EQ(diffs[0].change(), "400 mm → 410 mm");
    EXPECT_EQ(diffs[1].change(), "6000 → 5000 mm/min");
    // Only the missing acceleration needs filling, again with the slower axis, 400 of 500 and 400.
    // A second call finds nothing left to fill and returns no machine.
    auto filled = m.fillingUnknowns(s);
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->acceleration, 400);
    EXPECT_EQ(filled->fillingUnknowns(s), std::nullopt);
    // Adopting also replaces values the machine already had, here the height and the rapid rate.
    m.adopt(s);
    EXPECT_EQ(m.height, 410);
    EXPECT_EQ(m.rapidRate, 5000);
    EXPECT_EQ(m.acceleration, 400);
    LaserMachine untouched = LaserMachine::generic();
    const LaserMachine before = untouched;
    // A maximum that is not finite and a pair of rates containing a zero leave the whole record as
    // it was.
    untouched.adopt(settings({{30, "inf"}, {30, "nan"}, {110, "0"}, {111, "5"}}));
    EXPECT_EQ(untouched, before);
}

TEST(LaserSettingDifference, NumberAndFingerprint) {
    EXPECT_EQ(LaserSettingDifference::number(400), "400");
    EXPECT_EQ(LaserSettingDifference::number(12.5), "12.5");
    EXPECT_EQ(LaserSettingDifference::number(3.999), "4");
    const LaserSettingDifference power{LaserSettingDifference::Field::maxPower, 1000, 255};
    EXPECT_EQ(power.change(), "S1000 → S255");
    // The parts come in a fixed order whatever order the settings arrive in, and r is the slower
    // of the two rates. A missing setting is written as a dash, which keeps it apart from a zero.
    EXPECT_EQ(settings({{130, "400"}, {131, "300"}, {30, "1000"}, {110, "6000"}, {111, "5000.5"}}).laserFingerprint(),
              "w=400;h=300;s=1000;r=5000.5");
    EXPECT_EQ(settings({}).laserFingerprint(), "w=-;h=-;s=-;r=-");
}

TEST(LaserSettingsDeclines, RemembersTheDeclinedFingerprint) {
    MemorySettingsStore store;
    LaserSettingsDeclines declines(store);
    const Uuid id = Uuid::random();
    const GrblSettings s = settings({{130, "400"}});
    EXPECT_FALSE(declines.isDeclined(id, s));
    declines.decline(id, s);
    EXPECT_TRUE(declines.isDeclined(id, s));
    // The refusal holds for one machine and one set of values. A width of 410 changes the
    // fingerprint, so the earlier refusal no longer applies.
    EXPECT_FALSE(declines.isDeclined(id, settings({{130, "410"}})));
    EXPECT_EQ(LaserSettingsDeclines::key(id), "laser.settingsDeclined." + id.string());
    declines.clear(id);
    EXPECT_FALSE(declines.isDeclined(id, s));
}

TEST(MachineRecords, MacroAndNetworkController) {
    // The homing command gets the long limit, in lower case too, because the machine answers only
    // once it has finished moving.
    EXPECT_EQ(Macro::timeout("$h"), 120);
    EXPECT_EQ(Macro::timeout("G0"), 10);
    // The user's own macros come first, followed by the three built in for this controller family,
    // which makes 1 + 3 = 4.
    const auto buttons = Macro::buttons({{"Mine", {"G0X0"}}}, ControllerFamily::marlin);
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0].name, "Mine");
    EXPECT_EQ(buttons[1].name, "Settings");
    EXPECT_EQ(buttons[1].lines, std::vector<std::string>{"M503"});
    EXPECT_THROW(Macro::fromJson(json{{"name", "x"}}), DecodingError);
    EXPECT_THROW(Macro::fromJson(json{{"name", "x"}, {"lines", {1}}}), DecodingError);

    // The password is never written to JSON, so the record read back has an empty one. An empty
    // object reads as a default record and does not throw.
    NetworkController c{"onefinity.local", "bob", "pw"};
    const json j = c.toJson();
    EXPECT_FALSE(j.contains("password"));
    EXPECT_EQ(NetworkController::fromJson(j), (NetworkController{"onefinity.local", "bob", ""}));
    EXPECT_EQ(NetworkController::fromJson(json::object()), NetworkController{});
}

} // namespace
