/*
 * Checks the tables that translate between controller choices, flavors, models, firmwares,
 * families and their stored texts, and how numbers are read out of GRBL settings. The lookups are
 * pure functions, and each GrblSettings is filled by hand.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Machine/GrblSettings.h"

using namespace quarn;

namespace {

TEST(ControllerChoice, RoundTripsThroughFlavorAndModel) {
    // Each choice is split into flavor and model and joined again, and its raw text is read back.
    // Two choices that shared a pair or a text would fail here.
    for (ControllerChoice c : controller::allChoices) {
        EXPECT_EQ(controller::choice(controller::flavor(c), controller::model(c)), c) << controller::rawValue(c);
        EXPECT_EQ(controller::choiceFromRaw(controller::rawValue(c)), c);
    }
    // A pair that no choice produces still has an answer: the flavor wins over the model.
    EXPECT_EQ(controller::choice(GrblFlavor::nextWave, ControllerModel::grblHAL), ControllerChoice::nextWave);
    EXPECT_EQ(controller::label(ControllerChoice::automatic), "Automatic (Tavren identifies it)");
    EXPECT_EQ(controller::shortName(ControllerChoice::nextWave), "Shark");
    // The order is compared too, not just the members.
    const std::vector<ControllerChoice> lasers{ControllerChoice::automatic, ControllerChoice::grbl,
                                               ControllerChoice::grblHAL,   ControllerChoice::fluidNC,
                                               ControllerChoice::nextWave,  ControllerChoice::marlin};
    EXPECT_EQ(controller::choicesForLasers(), lasers);
}

TEST(ControllerVocabulary, RawValues) {
    EXPECT_EQ(controller::modelFromRaw("grblhal"), ControllerModel::grblHAL);
    EXPECT_EQ(controller::modelFromRaw("Marlin"), std::nullopt); // exact case
    EXPECT_EQ(controller::firmwareFromRaw("onefinity"), ControllerFirmware::onefinity);
    EXPECT_EQ(controller::family(ControllerFirmware::onefinity), ControllerFamily::buildbotics);
    EXPECT_EQ(controller::family(ControllerModel::shapeoko), ControllerFamily::grbl);
    // Shapeoko is a model of its own but runs grbl firmware, so going from model to firmware loses
    // the distinction.
    EXPECT_EQ(controller::firmware(ControllerModel::shapeoko), ControllerFirmware::grbl);
    EXPECT_EQ(controller::label(ControllerFamily::buildbotics), "Onefinity / Buildbotics");
    // A flavor's text isn't a family's.
    EXPECT_EQ(controller::familyFromRaw("grbl11"), std::nullopt);
    EXPECT_EQ(controller::kindFromRaw("laser"), MachineKind::laser);
}

TEST(GrblSettings, NumberReadsWholeDecimalTexts) {
    struct Row { std::string text; std::optional<double> value; };
    // The whole text must be a number: a leading space or a trailing "(on)" gives nullopt rather
    // than a partial value. One sign is accepted, so "+3" is 3 but "+-3" fails.
    const Row rows[] = {{"10.000", 10}, {"1", 1}, {" 1", std::nullopt}, {"1 (on)", std::nullopt},
                        {"", std::nullopt}, {"-2.5", -2.5}, {"+3", 3}, {"+-3", std::nullopt}, {"abc", std::nullopt}};
    for (const Row& r : rows) {
        GrblSettings s;
        s.values[30] = r.text;
        EXPECT_EQ(s.number(30), r.value) << '"' << r.text << '"';
    }
    // Settings not yet read stay unknown for spindle and laser mode, but homing reports plain
    // false, so false there doesn't prove that homing is off.
    GrblSettings none;
    EXPECT_EQ(none.maxSpindle(), std::nullopt);
    EXPECT_FALSE(none.homingEnabled());
    EXPECT_EQ(none.laserMode(), std::nullopt);
    GrblSettings laser;
    laser.values[32] = "1";
    // "1.0" counts as on because the value is read as a number, not compared as text.
    laser.values[22] = "1.0";
    EXPECT_EQ(laser.laserMode(), true);
    EXPECT_TRUE(laser.homingEnabled());
}

} // namespace
