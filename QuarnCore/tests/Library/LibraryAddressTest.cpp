#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Library/LibraryAddress.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

struct AddressRow {
    const char* address;
    bool builtIn;
    std::optional<std::string> candidate;
    std::optional<std::string> index; // none: not a catalog address (or the built-in one)
};

TEST(LibraryAddress, ClassifiesTypedAddresses) {
    const std::vector<AddressRow> rows{
        // Blanks and line breaks only: the built-in catalog, no candidate.
        {" \n\t ", true, std::nullopt, std::nullopt},
        // A folder typed with trailing slashes: candidate without them, index after them.
        {"https://lib.test/cat///", false, "https://lib.test/cat", "https://lib.test/cat///index.json"},
        // A JSON document in capitals: no candidate, used as typed.
        {"https://lib.test/cat/Index.JSON", false, std::nullopt, "https://lib.test/cat/Index.JSON"},
        // A local server with a port and no path is a candidate.
        {"http://localhost:8080", false, "http://localhost:8080", "http://localhost:8080/index.json"},
        // Blanks around are trimmed from both.
        {"  https://lib.test  \n", false, "https://lib.test", "https://lib.test/index.json"},
        // Paths and file URLs: local catalogs, never servers.
        {" ~/Designs/My Catalog ", false, std::nullopt, "file:///home/ann/Designs/My%20Catalog/index.json"},
        {"/srv/catalog/", false, std::nullopt, "file:///srv/catalog/index.json"},
        {"/srv/catalog/list.json", false, std::nullopt, "file:///srv/catalog/list.json"},
        {"file:///srv/catalog", false, std::nullopt, "file:///srv/catalog/index.json"},
        // Not catalog addresses: another scheme, no scheme, no host, another user's home.
        {"ftp://lib.test/cat", false, std::nullopt, std::nullopt},
        {"lib.test/cat", false, std::nullopt, std::nullopt},
        {"https:///cat", false, std::nullopt, std::nullopt},
        {"~bob/cat", false, std::nullopt, std::nullopt},
    };
    for (const AddressRow& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(LibraryAddress::usesBuiltIn(row.address), row.builtIn);
        EXPECT_EQ(LibraryAddress::serverCandidate(row.address), row.candidate);
        const auto index = LibraryAddress::indexURL(row.address, "/home/ann", "", "");
        EXPECT_EQ(index.url, row.index);
        EXPECT_EQ(index.badAddress.has_value(), !row.builtIn && !row.index);
    }
    EXPECT_EQ(LibraryAddress::indexURL(" ftp://x ", "/home/ann", "", "").badAddress, "ftp://x");
}

TEST(LibraryAddress, TheEnvironmentOverridesEvenWhenEmpty) {
    const auto empty = LibraryAddress::initial(std::string(), std::string("https://lib.test"));
    EXPECT_EQ(empty.address, "");
    EXPECT_TRUE(empty.overridden);
    EXPECT_TRUE(LibraryAddress::usesBuiltIn(empty.address));
    const auto stored = LibraryAddress::initial(std::nullopt, std::string(" a "));
    EXPECT_EQ(stored.address, " a ");
    EXPECT_FALSE(stored.overridden);
    EXPECT_EQ(LibraryAddress::initial(std::nullopt, std::nullopt).address, "");
}

TEST(LibraryAddress, FindsTheBuiltInCatalogInstalledOrSixLevelsUp) {
    const fs::path root = scratchFolder("quarn-builtin");
    const fs::path exeFolder = root / "a/b/c/d/e/f/g";
    fs::create_directories(exeFolder);
    const fs::path exe = exeFolder / "tavren";
    auto place = [](const fs::path& folder) {
        fs::create_directories(folder / "build/catalog");
        std::ofstream(folder / "build/catalog/index.json") << "{}";
    };
    place(root); // seven levels above the executable's folder: not found
    EXPECT_EQ(LibraryAddress::builtInIndexURL("", exe), std::nullopt);
    place(root / "a"); // six levels above
    EXPECT_EQ(LibraryAddress::builtInIndexURL("", exe), LibraryAddress::fileURL((root / "a/build/catalog/index.json").string()));
    const fs::path installed = root / "share/quarn/Catalog/index.json";
    fs::create_directories(installed.parent_path());
    std::ofstream(installed) << "{}";
    EXPECT_EQ(LibraryAddress::builtInIndexURL(installed, exe), LibraryAddress::fileURL(installed.string()));
    EXPECT_EQ(LibraryAddress::indexURL("  ", "/home/ann", installed, exe).url, LibraryAddress::fileURL(installed.string()));
    fs::remove_all(root);
}

} // namespace
} // namespace quarn
