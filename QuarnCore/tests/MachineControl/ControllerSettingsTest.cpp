// The laser controller's settings against the selected laser profile.
#include "ControllerTestSupport.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Platform/SecretStore.h"

namespace quarn {
namespace {

using controllertest::connectIdentified;
using controllertest::ControllerRig;
using controllertest::ResumeFolder;

// These values agree with what listing() reports by default, so a mismatch in a test comes from
// the change that test makes. Keep the two in step.
LaserMachine profileLaser() {
    auto laser = LaserMachine::generic();
    laser.name = "Diode";
    laser.width = 400;
    laser.height = 400;
    laser.maxPower = 1000;
    laser.rapidRate = 6000;
    laser.acceleration = 1000;
    return laser;
}

// Answers as a controller that agrees with profileLaser(). The keys are Grbl setting numbers: 130
// and 131 for width and height, 30 for the power scale, 110 and 111 for the rapid rates, 120 and
// 121 for the accelerations of the two axes.
GrblSettings listing(std::map<int, std::string> changes = {}) {
    std::map<int, std::string> values{{130, "400"}, {131, "400"}, {30, "1000"}, {110, "6000"},
                                      {111, "6000"}, {120, "1000"}, {121, "1000"}};
    // Assigning through the index overrides a default or adds a number that isn't there.
    for (const auto& [number, value] : changes) values[number] = value;
    return GrblSettings{values};
}

// A laser rig whose profile hook reads `profile` and whose fill-in hook writes it.
struct ProfileRig : ControllerRig {
    // The hooks capture this, so a ProfileRig must stay where it was built. Members get their
    // initial values before this body runs, so profile is already filled in when the rig connects
    // at the end, although it is declared further down.
    explicit ProfileRig(const std::string& noun = "laser",
                        const std::function<void(MemorySettingsStore&)>& seed = {})
        : ControllerRig(noun, seed) {
        if (noun == "laser") {
            controller->hooks().settingsProfile = [this] { return profile; };
            controller->hooks().settingsFillIn = [this](const LaserMachine& laser) {
                profile = laser;
                ++fillIns;
            };
        }
        connectIdentified(*this);
    }
    std::optional<LaserMachine> profile = profileLaser();
    // Counts how often the controller wrote a value back by itself.
    int fillIns = 0;
};

// Width 400.4 is 0.4 off and passes, 400.6 is 0.6 off and doesn't. 999.6 rounds to the profile's
// 1000. For the rapid rate the smaller of 6000 and 5000 counts, which differs from 6000. A height
// of 0 is treated as not reported.
TEST(ControllerSettings, DifferencesFollowTheComparisonsTolerances) {
    using F = LaserSettingDifference::Field;
    struct Row {
        const char* name;
        std::map<int, std::string> changes;
        std::vector<F> differing;
    };
    const std::vector<Row> rows = {
        {"width within half a millimetre", {{130, "400.4"}}, {}},
        {"width beyond it", {{130, "400.6"}}, {F::width}},
        {"power scale rounding to the profile's", {{30, "999.6"}}, {}},
        {"another power scale", {{30, "255"}}, {F::maxPower}},
        {"the slower axis sets the rapid rate", {{111, "5000"}}, {F::rapidRate}},
        {"a missing height is not compared", {{131, "0"}}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProfileRig rig;
        rig.deliver({GrblEvent::Settings{listing(row.changes)}});
        const auto& mismatch = rig.controller->fields().settingsMismatch;
        // Stays empty when there is no mismatch, so rows without differences need no branch of
        // their own.
        std::vector<F> fields;
        if (mismatch) {
            EXPECT_EQ(mismatch->machineName, "Diode");
            EXPECT_EQ(mismatch->machineID, rig.profile->id);
            for (const auto& d : mismatch->differences) fields.push_back(d.field);
        }
        EXPECT_EQ(fields, row.differing);
    }
}

// With nothing in the profile to contradict, the smaller of 800 and 600 is written through the
// fill-in hook, once, and the user is not asked.
TEST(ControllerSettings, AMissingAccelerationIsLearnedQuietlyFromTheSlowerAxis) {
    ProfileRig rig;
    rig.profile->acceleration.reset();
    rig.deliver({GrblEvent::Settings{listing({{120, "800"}, {121, "600"}})}});
    EXPECT_EQ(rig.fillIns, 1);
    EXPECT_EQ(rig.profile->acceleration, 600);
    EXPECT_FALSE(rig.controller->fields().settingsMismatch);
}

// The inner block is the first launch. Its settings are copied out before the rig goes and seeded
// into a second rig, so the decline can survive through the settings store alone.
TEST(ControllerSettings, ADeclineHoldsUntilTheControllersValuesChangeAcrossLaunches) {
    MemorySettingsStore stored;
    // One profile serves both launches, so its id is the same in each.
    std::optional<LaserMachine> laser = profileLaser();
    {
        ProfileRig rig;
        rig.profile = laser;
        rig.deliver({GrblEvent::Settings{listing({{130, "300"}})}});
        ASSERT_TRUE(rig.controller->fields().settingsMismatch);
        rig.controller->declineLaserSettings();
        EXPECT_FALSE(rig.controller->fields().settingsMismatch);
        stored = rig.settings;
    }
    ProfileRig next("laser", [&](MemorySettingsStore& s) { s = stored; });
    next.profile = laser;
    next.deliver({GrblEvent::Settings{listing({{130, "300"}})}});
    EXPECT_FALSE(next.controller->fields().settingsMismatch);
    // The declined width was 300. At 310 the controller's values are no longer the declined ones,
    // and the question returns.
    next.deliver({GrblEvent::Settings{listing({{130, "310"}})}});
    ASSERT_TRUE(next.controller->fields().settingsMismatch);
    EXPECT_EQ(next.controller->fields().settingsMismatch->differences.at(0).laser, 310);
}

TEST(ControllerSettings, AcceptingBringsTheProfileInLineAndTheNoteGoesAfterFourSeconds) {
    ResumeFolder folder;
    MemorySettingsStore defaults;
    MemorySecretStore secrets;
    MachineLibrary<LaserMachine> library(folder.path / "lasers.json", defaults, secrets);
    ProfileRig rig;
    // Accepting edits the library's copy, so the library has to hold the very laser the mismatch
    // names.
    library.setMachines({*rig.profile});
    rig.deliver({GrblEvent::Settings{listing({{130, "300"}})}});
    ASSERT_TRUE(rig.controller->fields().settingsMismatch);

    rig.deliver({GrblEvent::Job{GrblJobState::running, 1, 5}});
    EXPECT_FALSE(rig.controller->acceptLaserSettings(library)); // not during a job
    EXPECT_TRUE(rig.controller->fields().settingsMismatch);
    rig.deliver({GrblEvent::Job{GrblJobState::none, 5, 5}});

    EXPECT_TRUE(rig.controller->acceptLaserSettings(library));
    EXPECT_EQ(library.machines().at(0).width, 300);
    EXPECT_FALSE(rig.controller->fields().settingsMismatch);
    EXPECT_EQ(rig.controller->fields().settingsSyncNote, "Tavren now matches your laser.");
    // 3.9 s is just before the note's four seconds and 4.1 s just after.
    rig.main.advance(3.9);
    EXPECT_TRUE(rig.controller->fields().settingsSyncNote);
    rig.main.advance(0.2);
    EXPECT_FALSE(rig.controller->fields().settingsSyncNote);
}

// The library is empty, so there is no profile to bring in line: accepting reports false and the
// question stays open.
TEST(ControllerSettings, AcceptingWithoutTheLaserInTheLibraryKeepsTheMismatch) {
    ResumeFolder folder;
    MemorySettingsStore defaults;
    MemorySecretStore secrets;
    MachineLibrary<LaserMachine> library(folder.path / "lasers.json", defaults, secrets);
    ProfileRig rig;
    rig.deliver({GrblEvent::Settings{listing({{130, "300"}})}});
    EXPECT_FALSE(rig.controller->acceptLaserSettings(library));
    EXPECT_TRUE(rig.controller->fields().settingsMismatch);
}

TEST(ControllerSettings, MismatchesGoWithTheSettingsAndNeverShowOnTheMachineController) {
    ProfileRig rig;
    rig.deliver({GrblEvent::Settings{listing({{130, "300"}})}});
    ASSERT_TRUE(rig.controller->fields().settingsMismatch);
    rig.deliver({GrblEvent::Disconnected{}});
    EXPECT_FALSE(rig.controller->fields().settingsMismatch);

    // The constructor sets no profile hooks for this noun, and the same listing that raised a
    // mismatch above raises none.
    ProfileRig cnc("machine");
    cnc.deliver({GrblEvent::Settings{listing({{130, "300"}})}});
    EXPECT_FALSE(cnc.controller->fields().settingsMismatch);
}

} // namespace
} // namespace quarn
