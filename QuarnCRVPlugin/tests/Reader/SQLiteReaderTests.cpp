// Files written by the sqlite3 program (tests/fixtures/make_tool_databases.sh).
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QuarnCore/Import/ImportError.h"
#include "QuarnCRVPlugin/Core/SQLiteReader.h"
#include "QuarnCRVPlugin/tests/Support/ToolDatabaseFixtures.h"

using namespace quarn;
using quarn::crv::SQLiteReader;
using quarn::crv::testing::toolDatabaseFixtures;

namespace {

std::filesystem::path sqliteFixture(const char* name) { return toolDatabaseFixtures() / name; }

// Runs the callable and hands back a copy of the ImportError it throws, so a test can look at
// domain, code and message together. When nothing is thrown it records a failure and returns an
// error with an empty domain and code 0, which lets the caller's own checks go on. Other exception
// types pass through to GoogleTest.
ImportError sqliteFailure(const std::function<void()>& run) {
    try {
        run();
    } catch (const ImportError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return ImportError("", 0, "");
}

TEST(SQLiteReader, FilesThatAreNotDatabasesFailToOpen) {
    for (const char* name : {"notadb.txt", "missing.db"}) {
        SCOPED_TRACE(name);
        const ImportError e = sqliteFailure([&] { SQLiteReader reader(sqliteFixture(name)); });
        EXPECT_EQ(e.domain(), "Quarn.SQLite");
        EXPECT_EQ(e.code(), 1);
        // rfind with a start of 0 can match only at the very front, so this is a prefix test. The
        // words after the prefix are pinned for notadb.txt alone, below.
        EXPECT_EQ(std::string(e.what()).rfind("Could not open the database: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(std::string(sqliteFailure([] { SQLiteReader reader(sqliteFixture("notadb.txt")); }).what()),
              "Could not open the database: file is not a database");
}

TEST(SQLiteReader, ColumnsReadByNameWithNullAndMissingAsNothing) {
    SQLiteReader reader(sqliteFixture("plain.db"));
    EXPECT_FALSE(reader.immutable());
    int rows = 0;
    // The order by clause matters: the callback tells the filled row from the null row by its
    // count alone.
    reader.query("select id, name, size, shape from tools order by id", [&](const SQLiteReader::Row& row) {
        ++rows;
        EXPECT_FALSE(row.text("nope").has_value());
        EXPECT_FALSE(row.integer("nope").has_value());
        // The id column answers both as text and as an integer, but a text column asked for as a
        // blob gives nothing.
        EXPECT_FALSE(row.blob("name").has_value());
        if (rows == 1) {
            EXPECT_EQ(row.text("id"), "1");
            EXPECT_EQ(row.integer("id"), 1);
            EXPECT_EQ(row.text("name"), "flat");
            EXPECT_EQ(row.real("size"), 1.5);
            EXPECT_EQ(row.blob("shape"), (std::vector<std::uint8_t>{1, 2, 255}));
        } else {
            for (const char* column : {"name", "size", "shape"}) {
                EXPECT_FALSE(row.text(column).has_value()) << column;
                EXPECT_FALSE(row.integer(column).has_value()) << column;
                EXPECT_FALSE(row.real(column).has_value()) << column;
                EXPECT_FALSE(row.blob(column).has_value()) << column;
            }
        }
    });
    // The checks sit inside the callback and would pass unseen if it never ran, so the count is
    // checked too.
    EXPECT_EQ(rows, 2);

    int bareRows = 0;
    reader.query("select x from bare", [&](const SQLiteReader::Row&) { ++bareRows; });
    EXPECT_EQ(bareRows, 0);
}

TEST(SQLiteReader, StatementsThatDoNotPrepareAndRunawayQueriesFailWithCodeTwo) {
    SQLiteReader reader(sqliteFixture("plain.db"));
    // A column that doesn't exist fails while the statement is prepared, before there is a row to
    // hand over.
    const ImportError missing = sqliteFailure([&] { reader.query("select nope from tools", [](const auto&) {}); });
    EXPECT_EQ(missing.domain(), "Quarn.SQLite");
    EXPECT_EQ(missing.code(), 2);
    EXPECT_STREQ(missing.what(), "Query failed: no such column: nope");

    // The second argument is the budget. Reading spin uses it up, and the reader reports the
    // interruption as an ordinary failed query.
    SQLiteReader budgeted(sqliteFixture("plain.db"), 1'000'000);
    int seen = 0;
    const ImportError runaway = sqliteFailure([&] { budgeted.query("select x from spin", [&](const auto&) { ++seen; }); });
    EXPECT_EQ(runaway.code(), 2);
    EXPECT_STREQ(runaway.what(), "Query failed: interrupted");
    // Rows were already handed over before the query threw, so a caller may hold partial results
    // when it catches the error.
    EXPECT_GT(seen, 0);
    // The budget is per query: the reader still answers.
    EXPECT_TRUE(budgeted.tableExists("tools"));
}

// Pasted between quotes, the last name would read 'x' or '1'='1', a condition that holds for any
// row.
TEST(SQLiteReader, TableExistsOnlyForTables) {
    SQLiteReader reader(sqliteFixture("plain.db"));
    EXPECT_TRUE(reader.tableExists("tools"));
    EXPECT_FALSE(reader.tableExists("tool_view"));
    EXPECT_FALSE(reader.tableExists("missing"));
    // The name is a value, never part of the statement.
    EXPECT_FALSE(reader.tableExists("x' or '1'='1"));
}

TEST(SQLiteReader, ImmutableURIEscapesWhatEndsAPath) {
    // In a URI the ? opens the query, # the fragment and % an escape, so x%y?z#w.db becomes
    // x%25y%3Fz%23w.db. A % made by escaping must not be escaped again, or %3F would turn into
    // %253F. Blanks and slashes stay.
    EXPECT_EQ(SQLiteReader::immutableURI("/a b/x%y?z#w.db"), "file:///a b/x%25y%3Fz%23w.db?immutable=1");
}

// The plain read-only open of a WAL database needs a shared-memory file next to
// it; in a folder nobody may write it fails and the immutable open reads it.
// Root writes anywhere, so the check runs as "nobody" in a child process.
TEST(SQLiteReaderDeathTest, WalDatabaseInAReadOnlyFolderOpensImmutable) {
    // The folder name holds the characters the URI has to escape, so the immutable open finds the
    // file only if that works.
    const std::filesystem::path folder = toolDatabaseFixtures() / "read only %?# folder";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(sqliteFixture("wal.db"), folder / "wal.db",
                               std::filesystem::copy_options::overwrite_existing);
    // The child may run as another user, so it needs to pass through the parent folder and read
    // the file. The folder loses its write permission last, after the copy is in place.
    chmod(toolDatabaseFixtures().c_str(), 0755);
    chmod((folder / "wal.db").c_str(), 0644);
    chmod(folder.c_str(), 0555);
    const std::string path = (folder / "wal.db").string();
    // The statement runs in a child process, so giving up root doesn't touch the test runner. The
    // group goes first, since it can't be changed once root is gone. Exit code 10 means the switch
    // failed, 11 that the plain open could read after all, and 12 that the reader gave a wrong
    // value or wasn't immutable.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(10);
            // Independent of the reader: the plain open and its first read fail.
            sqlite3* raw = nullptr;
            bool plainReads = false;
            if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
                plainReads = sqlite3_exec(raw, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_close(raw);
            if (plainReads) std::_Exit(11);
            SQLiteReader reader(path);
            std::optional<std::int64_t> value;
            reader.query("select x from t", [&](const SQLiteReader::Row& row) { value = row.integer("x"); });
            std::_Exit(reader.immutable() && value == 42 ? 0 : 12);
        },
        ::testing::ExitedWithCode(0), "");
    // Write permission comes back so that a later run can replace the copy.
    chmod(folder.c_str(), 0755);
}

} // namespace
