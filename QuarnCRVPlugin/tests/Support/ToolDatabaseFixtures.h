#pragma once

// The SQLite files that tests/fixtures/make_tool_databases.sh writes with the
// sqlite3 program, made once per test process in a temporary folder.
#include <filesystem>

namespace quarn::crv::testing {

const std::filesystem::path& toolDatabaseFixtures();

} // namespace quarn::crv::testing
