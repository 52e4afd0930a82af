/*
 * Checks the built-in laser presets and the picker that offers saved laser tools. A preset
 * supplies a tool list, a note and a new machine record, which can take its network password from
 * the settings store. The picker groups tools by folder, puts folders that suit the chosen wood
 * first, and finds the saved tool that a job's current values still match.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Laser/LaserPreset.h"
#include "QuarnCore/Platform/SettingsStore.h"

using namespace quarn;

namespace {

Tool laserIn(const char* folder, const char* name) {
    Tool t = Tool::laser(name, "x", 1, 1000, 0.1);
    // A null folder means an unfiled tool, so any group the tool was created with is cleared.
    if (folder) t.group = folder;
    else t.group.reset();
    return t;
}

TEST(LaserPreset, BuiltInPresets) {
    ASSERT_EQ(LaserPreset::all().size(), 3u);
    EXPECT_EQ(LaserPreset::mecpowX3().tools.size(), 16u);
    EXPECT_EQ(LaserPreset::mecpowX3Pro().tools.size(), 17u);
    // Tools are picked by position, so adding or reordering tools in the preset moves these
    // expectations as well.
    const Tool& cut = LaserPreset::mecpowX3().tools[10];
    EXPECT_EQ(cut.name, "Board 2 mm cut");
    EXPECT_EQ(cut.diameter, 0.15);
    EXPECT_EQ(cut.group, "Laser / Mecpow X3 (5 W)");
    EXPECT_EQ(LaserPreset::mecpowX3().tools[9].laserPower, 0.4);

    const LaserMachine x3 = LaserPreset::mecpowX3().machine(nullptr);
    EXPECT_EQ(x3.connection.port, 8080);
    EXPECT_TRUE(x3.connection.joinsLaserNetwork());
    EXPECT_EQ(x3.connection.password, "60917208");
    // Each call makes a machine with a new id, so two machines set up from one preset stay
    // separate records.
    EXPECT_NE(x3.id, LaserPreset::mecpowX3().machine(nullptr).id);
    // A password kept in the settings wins over the preset's own, which is used when no store is
    // given.
    MemorySettingsStore settings;
    settings.setValue(MachineConnection::accessPointPasswordKey, std::string("changed"));
    EXPECT_EQ(LaserPreset::mecpowX3().machine(&settings).connection.password, "changed");

    const LaserMachine shark = LaserPreset::nextWaveHD520().machine(nullptr);
    EXPECT_EQ(shark.controller, GrblFlavor::nextWave);
    EXPECT_EQ(shark.rapidRate, 2500);
    EXPECT_EQ(LaserPreset::nextWaveHD520().tools[0].feedRate, 2286);
}

TEST(LaserPreset, NoteByMachineName) {
    // Words after the machine's name do not prevent a match, so a renamed spare keeps its note. A
    // name that matches no preset gives no note.
    EXPECT_EQ(LaserPreset::noteForMachineNamed("Next Wave HD520 laser (spare)"), LaserPreset::nextWaveHD520().note);
    EXPECT_EQ(LaserPreset::noteForMachineNamed("Mecpow X3 Pro"), LaserPreset::mecpowX3().note);
    EXPECT_EQ(LaserPreset::noteForMachineNamed("Diode"), std::nullopt);
    EXPECT_TRUE(LaserPreset::mecpowTools("t", {}).empty());
}

TEST(LaserPresetPicker, GroupsPutMatchingFoldersFirst) {
    // No tools means no groups at all, not one empty group. Tools without a folder are gathered
    // under "Laser".
    EXPECT_TRUE(LaserPresetPicker::groups({}, WoodSpecies::generic).empty());
    const auto unfiled = LaserPresetPicker::groups({laserIn(nullptr, "a"), laserIn(nullptr, "b")}, WoodSpecies::generic);
    ASSERT_EQ(unfiled.size(), 1u);
    EXPECT_EQ(unfiled[0].folder, "Laser");
    EXPECT_EQ(unfiled[0].tools.size(), 2u);

    const auto birch = WoodSpecies::fromRawValue("balticBirchPlywood");
    ASSERT_TRUE(birch);
    EXPECT_EQ(LaserPresetPicker::materialWords(*birch), (std::vector<std::string>{"birch", "plywood"}));
    // Folders naming either word move ahead of the others and keep the order they were given in:
    // Plywood stays before Birch offcuts, which sorting by name would swap. Acrylic was given
    // first and ends up last.
    const auto sorted = LaserPresetPicker::groups(
        {laserIn("Laser / Acrylic", "a"), laserIn("Laser / Plywood", "p"), laserIn("Laser / Birch offcuts", "b")},
        *birch);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].folder, "Laser / Plywood");
    EXPECT_EQ(sorted[1].folder, "Laser / Birch offcuts");
    EXPECT_EQ(sorted[2].folder, "Laser / Acrylic");
}

TEST(LaserPresetPicker, MatchingNoticesChangedValues) {
    Tool saved = laserIn("Laser", "s");
    saved.laserPower = 0.8;
    Tool edited = saved;
    EXPECT_EQ(LaserPresetPicker::matching(edited, {saved}), saved);
    // A difference of 1e-12 counts as rounding and still matches, while the step to 0.81 below is
    // a real edit and matches nothing.
    edited.laserPower = 0.8 + 1e-12;
    EXPECT_TRUE(LaserPresetPicker::matching(edited, {saved}));
    edited.laserPower = 0.81;
    EXPECT_EQ(LaserPresetPicker::matching(edited, {saved}), std::nullopt);
}

} // namespace
