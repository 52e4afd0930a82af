#include <gtest/gtest.h>

#include "QuarnCRVPlugin/CRVPlugin.h"
#include "QuarnKit/tests/fixtures/HostFakes.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

TEST(CRVPlugin, RegistersTheProjectImporterOnly) {
    CoreRegistries core;
    core.importers.registerImporter(std::make_shared<StubImporter>("svg"));
    auto host = core.makeHost();
    host->load({std::make_shared<CRVPlugin>()});

    ASSERT_EQ(host->loaded().size(), 1u);
    EXPECT_EQ(host->loaded()[0], (PluginHost::LoadedPlugin{"com.quarn.crv", "CRV Import", "1.0"}));
    ASSERT_EQ(host->importerList().size(), 2u);
    const auto& crv = *host->importerList()[1];
    EXPECT_EQ(crv.id(), "com.quarn.crv.project");
    EXPECT_EQ(crv.name(), "CRV project");
    EXPECT_EQ(crv.fileExtensions(), (std::vector<std::string>{"crv", "crv3d"}));
    EXPECT_TRUE(host->toolpathStrategies().empty());
    EXPECT_TRUE(core.toolImporters.all().empty());
}

} // namespace
