/*
 * Runs the fixture script on a fresh temporary folder at the first call and gives later calls the
 * same path; the folder is removed when the static object is destroyed at normal process exit.
 */
#include "QuarnCRVPlugin/tests/Support/ToolDatabaseFixtures.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace quarn::crv::testing {

namespace {

struct FixtureFolder {
    std::filesystem::path path;
    FixtureFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tool-databases-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable string.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        path = pattern;
        const std::string command = std::string("'") + QUARN_TOOL_DATABASE_SCRIPT + "' '" + path.string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("the fixture script failed (is the sqlite3 program installed?)");
    }
    ~FixtureFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

} // namespace

const std::filesystem::path& toolDatabaseFixtures() {
    static const FixtureFolder folder;
    return folder.path;
}

} // namespace quarn::crv::testing
