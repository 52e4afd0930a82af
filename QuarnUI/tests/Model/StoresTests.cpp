#include <gtest/gtest.h>

#include <fstream>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

TEST(ToolLibraryStore, TheModelTellsOfBitsDroppedForImpossibleSizes) {
    ModelHarness h;
    Tool broken;
    broken.id = Uuid::random();
    broken.name = "PN 46000 1/4 in";
    broken.diameter = 6.35 * 25.4;
    Tool fine = broken;
    fine.id = Uuid::random();
    fine.name = "Fine";
    fine.diameter = 6.35;
    {
        std::ofstream out(h.dataDir.path().toStdString() + "/tools.json");
        out << Tool::libraryData({broken, fine});
    }
    h.build({});
    ASSERT_TRUE(h.m().alert().has_value());
    EXPECT_EQ(h.m().alert()->title, "Removed 1 broken tool");
    EXPECT_EQ(h.m().alert()->message.rfind("These bits had sizes no router bit has (over 4 inches across), because "
                                           "the vendor's database stored millimeters as inches: PN 46000 1/4 in. "
                                           "The correct sizes are still in the library's imperial folders.",
                                           0),
              0u);
    EXPECT_NE(h.m().alert()->message.find(".backup-"), std::string::npos);
    EXPECT_EQ(h.m().toolLibrary().tools().front().name, "Fine");
    EXPECT_EQ(h.m().toolLibrary().fileURL(), h.dataDir.path().toStdString() + "/tools.json");
}

TEST(ToolLibraryStore, AChangeOfTheLibraryIsAnnouncedAndAFailedWriteAlerts) {
    ModelHarness h;
    QSignalSpy spy(&h.m(), &AppModel::changed);
    Tool bit;
    bit.id = Uuid::random();
    bit.name = "Added";
    bit.diameter = 3;
    h.m().toolLibrary().merge({bit});
    ASSERT_FALSE(spy.isEmpty());
    EXPECT_TRUE(spy.back().at(0).value<AppModel::Change>().testFlag(AppModel::Topic::Stores));
    EXPECT_FALSE(h.m().alert().has_value());

    std::filesystem::remove_all(h.dataDir.path().toStdString());
    bit.id = Uuid::random();
    bit.name = "Second";
    h.m().toolLibrary().merge({bit});
    ASSERT_TRUE(h.m().alert().has_value());
    EXPECT_EQ(h.m().alert()->title, "The tool library could not be saved");
}

} // namespace
