/*
 * Checks that the tool library is loaded, cleaned of impossible sizes, saved and filtered by the
 * job's material, and that the user hears of trouble through the model's alert. Tests of loading
 * write tools.json into the harness's data folder first and then rebuild the model, which reads
 * it. The others change the live library with merge() and watch the change signal, the alert or
 * the bit lists.
 */
#include "QuarnUI/model/Messages.h"
#include <gtest/gtest.h>

#include <fstream>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

TEST(ToolLibraryStore, TheModelTellsOfBitsDroppedForImpossibleSizes) {
    ModelHarness h;
    Tool broken;
    broken.id = Uuid::random();
    broken.name = "PN 46000 1/4 in";
    // 6.35 converted from inches once too often gives 161.29 mm, beyond the 4 inches (101.6 mm)
    // the alert names; the other bit keeps 6.35.
    broken.diameter = 6.35 * 25.4;
    Tool fine = broken;
    fine.id = Uuid::random();
    fine.name = "Fine";
    fine.diameter = 6.35;
    {
        // The inner block closes the stream, so the file is complete on disk before build() reads
        // it.
        std::ofstream out(h.dataDir.path().toStdString() + "/tools.json");
        out << Tool::libraryData({broken, fine});
    }
    h.build({});
    ASSERT_TRUE(h.m().messages().alert().has_value());
    EXPECT_EQ(h.m().messages().alert()->title, "Removed 1 broken tool");
    // A search from position 0 that must return 0 tests the beginning only; the text goes on to
    // name the backup, checked next.
    EXPECT_EQ(h.m().messages().alert()->message.rfind(
                  "These bits had sizes no router bit has (over 4 inches across), because "
                  "the vendor's database stored millimeters as inches: PN 46000 1/4 in. "
                  "The correct sizes are still in the library's imperial folders.",
                  0),
              0u);
    EXPECT_NE(h.m().messages().alert()->message.find(".backup-"), std::string::npos);
    EXPECT_EQ(h.m().stores().toolLibrary().tools().front().name, "Fine");
    EXPECT_EQ(h.m().stores().toolLibrary().fileURL(), h.dataDir.path().toStdString() + "/tools.json");
}

TEST(ToolLibraryStore, AChangeOfTheLibraryIsAnnouncedAndAFailedWriteAlerts) {
    ModelHarness h;
    // Attached after the harness has built its model, so it records only what the merge sends.
    QSignalSpy spy(&h.m(), &AppModel::changed);
    Tool bit;
    bit.id = Uuid::random();
    bit.name = "Added";
    bit.diameter = 3;
    h.m().stores().toolLibrary().merge({bit});
    ASSERT_FALSE(spy.isEmpty());
    // Tests a single flag, so the same signal may carry other topics too.
    EXPECT_TRUE(spy.back().at(0).value<AppModel::Change>().testFlag(AppModel::Topic::Stores));
    EXPECT_FALSE(h.m().messages().alert().has_value());

    // Without its folder the library file cannot be written, which makes the next save fail.
    std::filesystem::remove_all(h.dataDir.path().toStdString());
    bit.id = Uuid::random();
    bit.name = "Second";
    h.m().stores().toolLibrary().merge({bit});
    EXPECT_FALSE(h.m().messages().alert().has_value()) << "the write is coalesced, not done on the change";
    // Forces the waiting write to happen now; before this call the failure has not occurred and no
    // alert can be expected.
    h.m().stores().toolLibrary().flush();
    ASSERT_TRUE(h.m().messages().alert().has_value());
    EXPECT_EQ(h.m().messages().alert()->title, "The tool library could not be saved");
}

} // namespace

namespace {

Tool storedBit(std::string name, ToolType type, std::vector<ToolMaterial> materials) {
    Tool t;
    t.id = Uuid::random();
    t.name = std::move(name);
    t.type = type;
    // A plausible size, so loading does not drop the bit as broken.
    t.diameter = 6.35;
    t.materials = std::move(materials);
    return t;
}

std::vector<std::string> bitNames(const std::vector<Tool>& tools) {
    std::vector<std::string> out;
    // Keeps the order, so the comparisons below check the order of the lists as well as their
    // content.
    for (const Tool& t : tools) out.push_back(t.name);
    return out;
}

// The model's lists read the library as it is now and the job's species as it
// is now: nothing is cached between reads.
TEST(ToolLibraryStore, BitListsFollowTheLibraryAndTheJobsMaterial) {
    ModelHarness h;
    {
        std::ofstream out(h.dataDir.path().toStdString() + "/tools.json");
        out << Tool::libraryData({storedBit("Soft", ToolType::endMill, {ToolMaterial::softwood}),
                                  storedBit("Hard", ToolType::ballNose, {ToolMaterial::hardwood}),
                                  Tool::laser("Cut", "Wood", 0.8, 1200, 0.2)});
    }
    h.build({});
    Project p = h.m().document().project();
    p.job.species = WoodSpecies::pine;
    h.m().document().setProject(p);
    // Pine takes the softwood bit, and the laser is listed too. bitChoices() leaves the laser out,
    // and with true it offers router bits for other woods as well.
    EXPECT_EQ(bitNames(h.m().stores().toolsForMaterial()), (std::vector<std::string>{"Soft", "Cut"}));
    EXPECT_EQ(bitNames(h.m().stores().bitChoices(false)), (std::vector<std::string>{"Soft"}));
    EXPECT_EQ(bitNames(h.m().stores().bitChoices(true)), (std::vector<std::string>{"Soft", "Hard"}));

    p.job.species = WoodSpecies::redOak;
    // p is a copy, so the new species counts only once it is set back into the document.
    h.m().document().setProject(p);
    EXPECT_EQ(bitNames(h.m().stores().toolsForMaterial()), (std::vector<std::string>{"Hard", "Cut"}));
    // One matching router bit is enough to prevent the fallback.
    EXPECT_EQ(bitNames(h.m().stores().toolsForMaterialOrAll()), (std::vector<std::string>{"Hard", "Cut"}));
    ASSERT_TRUE(Stores::smallestBallNose(h.m().stores().toolsForMaterial()).has_value());
    EXPECT_EQ(Stores::smallestBallNose(h.m().stores().toolsForMaterial())->name, "Hard");

    // A library whose router bits all suit other woods falls back to all of it.
    h.m().stores().toolLibrary().merge({storedBit("Alu", ToolType::endMill, {ToolMaterial::aluminum})});
    p.job.species = WoodSpecies::acrylic;
    h.m().document().setProject(p);
    // No router bit suits acrylic and only the laser is left. That does not count as a match, so
    // the call below returns the whole library, with the merged bit last.
    EXPECT_EQ(bitNames(h.m().stores().toolsForMaterial()), (std::vector<std::string>{"Cut"}));
    EXPECT_EQ(bitNames(h.m().stores().toolsForMaterialOrAll()),
              (std::vector<std::string>{"Soft", "Hard", "Cut", "Alu"}));
}

} // namespace
