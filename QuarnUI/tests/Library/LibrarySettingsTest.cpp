#include <gtest/gtest.h>

#include "QuarnUI/library/LibrarySettings.h"

namespace quarn {
namespace {

TEST(LibrarySettings, StoresTheAddressAsTypedUnlessTheEnvironmentGaveIt) {
    MemorySettingsStore defaults;
    defaults.setValue(LibraryAddress::settingKey, std::string("https://lib.test/cat/"));
    LibrarySettings stored(defaults, std::nullopt, "", "");
    EXPECT_FALSE(stored.overridden());
    EXPECT_EQ(stored.serverCandidate(), "https://lib.test/cat");
    int changes = 0;
    QObject::connect(&stored, &LibrarySettings::catalogAddressChanged, [&] { ++changes; });
    stored.setCatalogAddress("  \n");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(stored.usesBuiltIn());
    EXPECT_EQ(defaults.string(LibraryAddress::settingKey), "  \n"); // blanks included

    // QUARN_CATALOG set to nothing: the built-in catalog, overridden; edits last one run.
    LibrarySettings forOneRun(defaults, std::string(), "", "");
    EXPECT_TRUE(forOneRun.overridden());
    EXPECT_TRUE(forOneRun.usesBuiltIn());
    forOneRun.setCatalogAddress("/srv/catalog");
    EXPECT_EQ(forOneRun.indexURL().url, "file:///srv/catalog/index.json");
    EXPECT_EQ(defaults.string(LibraryAddress::settingKey), "  \n");
    EXPECT_EQ(forOneRun.catalogAddressText(), QStringLiteral("/srv/catalog"));

    forOneRun.setCatalogAddress("ftp://x");
    EXPECT_EQ(forOneRun.indexURL().badAddress, "ftp://x");
}

} // namespace
} // namespace quarn
