/*
 * Loads the CRV plugin into a host built over a set of core registries, then checks what reached
 * each side: the project importer through the host's list, the tool database importer through the
 * core registry.
 */
#include <gtest/gtest.h>

#include "QuarnCRVPlugin/CRVPlugin.h"
#include "QuarnKit/tests/fixtures/HostFakes.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

TEST(CRVPlugin, RegistersTheProjectAndToolDatabaseImporters) {
    CoreRegistries core;
    // Registered before the plugin loads, so the stub holds index 0 and the plugin's importer is
    // read at index 1.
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
    ASSERT_EQ(core.toolImporters.all().size(), 1u);
    const auto& vtdb = *core.toolImporters.all()[0];
    EXPECT_EQ(vtdb.id(), "com.quarn.vtdb");
    EXPECT_EQ(vtdb.name(), "tool database (.vtdb)");
    EXPECT_EQ(vtdb.fileExtensions(), (std::vector<std::string>{"vtdb"}));
    // The upper-case path still finds the importer listed under "vtdb".
    EXPECT_EQ(core.toolImporters.importerFor("/x/Tools.VTDB"), core.toolImporters.all()[0]);
}

} // namespace
