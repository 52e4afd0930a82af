/*
 * Checks how ToolSyncFiles keeps the sync state and the library backups on disk, in a scratch
 * folder made anew for each test and removed afterwards. The state tests write or save
 * tools.sync.json, load it again and look at both the result and the names left in the folder. The
 * backup tests pass in the time, so the stamped names are known in advance, and then check naming,
 * copying and pruning to the newest ten.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Tools/ToolSyncFiles.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// 2025-01-01 12:00:00 UTC.
const Clock::time_point filesNewYearNoon{std::chrono::seconds(1735732800)};

// Binary mode keeps line ends as they are, so the comparisons are byte for byte. A file that
// cannot be opened reads as an empty string.
std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Sorted because a directory iterator gives names in no fixed order.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Tool shopBit() {
    Tool t;
    t.id = *Uuid::parse("0A1B2C3D-0000-4000-8000-00000000000F");
    t.name = "Flat 6";
    t.diameter = 6;
    t.group = "Shop";
    return t;
}

// dir must be declared before files, since members are initialised in that order and files takes
// its path from dir. The destructor passes an error code so that a failed removal does not throw.
struct FilesFixture : ::testing::Test {
    fs::path dir = scratchFolder("toolsyncfiles");
    ToolSyncFiles files{dir / "tools.json", "UTC"};

    FilesFixture() { fs::create_directories(dir); }
    ~FilesFixture() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// A missing file is the normal start, so sync is off. An unreadable one, tested below, gives a
// state with sync on instead.
TEST_F(FilesFixture, NoStateFileGivesAFreshStateWithSyncOffAndWritesNothing) {
    EXPECT_EQ(files.stateURL(), dir / "tools.sync.json");
    const ToolSyncState s = files.loadState(filesNewYearNoon);
    EXPECT_EQ(s, ToolSyncState(false));
    EXPECT_EQ(s.format, 1);
    EXPECT_TRUE(s.isFirstSync());
    EXPECT_TRUE(namesIn(dir).empty());
}

TEST_F(FilesFixture, MissingKeysTakeTheirDefaults) {
    // The unknown key "someday" is ignored and the file stays in place, so an extra key alone does
    // not make a state unreadable.
    writeText(files.stateURL(), R"({"libraryID":"lib-7","cursor":42,"someday":"ignored"})");
    const ToolSyncState s = files.loadState(filesNewYearNoon);
    EXPECT_EQ(s.format, 1);
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.libraryID, "lib-7");
    EXPECT_EQ(s.cursor, 42);
    EXPECT_TRUE(s.records.empty());
    EXPECT_TRUE(s.held.empty());
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"tools.sync.json"});
}

struct UnreadableRow {
    const char* name;
    std::string text;
};

class UnreadableState : public FilesFixture, public ::testing::WithParamInterface<UnreadableRow> {};

// The file is renamed, not deleted: its text survives under a name stamped with the time passed
// in. The new state has sync on and no bases, so the next sync is a first one.
TEST_P(UnreadableState, IsSetAsideAndSyncStartsAfresh) {
    writeText(files.stateURL(), GetParam().text);
    const ToolSyncState s = files.loadState(filesNewYearNoon);
    EXPECT_EQ(s, ToolSyncState(true));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"tools.sync.unreadable-20250101-120000.json"});
    EXPECT_EQ(fileText(dir / "tools.sync.unreadable-20250101-120000.json"), GetParam().text);
}

// A record with its tool present, so that the row using it is about the revision 1.5 and not about
// a missing tool.
const std::string toolText = R"({"id":"0a1b2c3d-0000-4000-8000-00000000000f","name":"A","type":"endMill","diameter":6})";

// Numbers must be whole in form as well as in value: 5.0 is refused for the cursor.
// 9223372036854775808 is one more than the largest signed 64-bit integer, so it must be refused
// rather than wrapped or rounded. Format 2 is refused even though its other key is well formed.
INSTANTIATE_TEST_SUITE_P(
    Rows, UnreadableState,
    ::testing::Values(UnreadableRow{"NotJson", "tools, but not JSON"},
                      UnreadableRow{"NotAnObject", "[1,2]"},
                      UnreadableRow{"RecordWithoutTool", R"({"records":{"k":{"rev":1}}})"},
                      UnreadableRow{"HeldWithoutJson", R"({"held":{"k":{"rev":1}}})"},
                      UnreadableRow{"FractionalSeconds", R"({"lastSynced":"2025-01-01T12:00:00.5Z"})"},
                      UnreadableRow{"NewerFormat", R"({"format":2,"enabled":true})"},
                      UnreadableRow{"CursorAsDouble", R"({"cursor":5.0})"},
                      UnreadableRow{"CursorAsString", R"({"cursor":"5"})"},
                      UnreadableRow{"CursorPastInt64", R"({"cursor":9223372036854775808})"},
                      UnreadableRow{"RevAsDouble", R"({"records":{"k":{"rev":1.5,"tool":)" + toolText + "}}}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilesFixture, TheSavedFileIsCompactSortedAndReadsBack) {
    ToolSyncState s(true);
    s.accountID = "acct-1";
    s.libraryID = "lib-1";
    // This is 2^53 + 1. Passing through a double would turn it into 9007199254740992, so the test
    // shows that the cursor stays an integer both ways.
    s.cursor = 9007199254740993; // not a double
    // Seconds count from 2001-01-01 UTC, which is 978307200 in Unix time: 757425600 + 978307200 =
    // 1735732800, noon on 2025-01-01.
    s.lastSynced = 757425600.75; // 2025-01-01T12:00:00.75Z, written in whole seconds
    const Tool t = shopBit();
    s.records["0a1b2c3d-0000-4000-8000-00000000000f"] = {5, t};
    s.held["0a1b2c3d-0000-4000-8000-000000000010"] = {9, "{\"type\":\"plasma\"}"};
    files.saveState(s);

    const std::string expected =
        R"({"accountID":"acct-1","cursor":9007199254740993,"enabled":true,"format":1,)"
        R"("held":{"0a1b2c3d-0000-4000-8000-000000000010":{"json":"{\"type\":\"plasma\"}","rev":9}},)"
        R"("lastSynced":"2025-01-01T12:00:00Z","libraryID":"lib-1",)"
        R"("records":{"0a1b2c3d-0000-4000-8000-00000000000f":{"rev":5,"tool":)" +
        t.toJson().dump() + "}}}";
    EXPECT_EQ(fileText(files.stateURL()), expected);

    ToolSyncState back = files.loadState(filesNewYearNoon);
    // The fraction .75 was dropped on writing, so it is dropped from the expected state too before
    // comparing.
    s.lastSynced = 757425600;
    EXPECT_EQ(back, s);
}

// The account id, library id and last sync time are left out when unset, not written as null.
TEST_F(FilesFixture, AnEmptyStateWritesOnlyTheAlwaysKeys) {
    files.saveState(ToolSyncState(false));
    EXPECT_EQ(fileText(files.stateURL()), R"({"cursor":0,"enabled":false,"format":1,"held":{},"records":{}})");
}

TEST_F(FilesFixture, AFailedSaveThrowsAndReplacesNothing) {
    // A folder in the state file's place cannot be renamed over, even by root.
    fs::create_directories(files.stateURL() / "inside");
    EXPECT_ANY_THROW(files.saveState(ToolSyncState(true)));
    EXPECT_TRUE(fs::is_directory(files.stateURL() / "inside"));
}

// The stamp has a resolution of one second, so later backups in the same second get -2, -3 and so
// on instead of overwriting the first. backup and backupTools share that numbering.
TEST_F(FilesFixture, BackupsInOneSecondCountUp) {
    const std::vector<Tool> tools{shopBit()};
    EXPECT_EQ(files.backup(tools, filesNewYearNoon), dir / "tools.backup-20250101-120000.json");
    EXPECT_EQ(files.backup(tools, filesNewYearNoon), dir / "tools.backup-20250101-120000-2.json");
    EXPECT_EQ(files.backupTools(tools, filesNewYearNoon), dir / "tools.backup-20250101-120000-3.json");
    // Without a library file the given tools are written as one.
    EXPECT_EQ(fileText(dir / "tools.backup-20250101-120000.json"), Tool::libraryData(tools));
    // A hyphen sorts before a full stop.
    const auto listed = files.backups();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].filename(), "tools.backup-20250101-120000-2.json");
    EXPECT_EQ(listed[2].filename(), "tools.backup-20250101-120000.json");
}

// When tools.json exists it is copied as it stands and the tools passed in are not used, so even
// its spacing is preserved.
TEST_F(FilesFixture, ABackupCopiesTheLibraryFileByteForByte) {
    const std::string library = "[ {\"odd\" : \"spacing kept\"} ]\n";
    writeText(dir / "tools.json", library);
    const fs::path made = files.backup({shopBit()}, filesNewYearNoon);
    EXPECT_EQ(fileText(made), library);
}

TEST_F(FilesFixture, AFailedBackupPrunesNothing) {
    // Makes eleven distinct stamped names, one more than are kept: i = 9 gives 20240109-000000 and
    // i = 10 gives 20240100-000001. Pruning before the copy had succeeded would leave ten and lose
    // an old backup for nothing.
    for (int i = 0; i < 11; ++i) writeText(dir / ("tools.backup-2024010" + std::to_string(i % 10) + "-00000" +
                                                  std::to_string(i / 10) + ".json"),
                                           "[]");
    fs::create_directory(dir / "tools.json"); // the library "file" cannot be copied
    EXPECT_ANY_THROW(files.backup({}, filesNewYearNoon));
    EXPECT_EQ(files.backups().size(), 11u);
}

struct PruneRow {
    const char* name;
    const char* zone;
    Clock::time_point first;
    int count;
    // Minutes after `first` of the last backup, when it is not first + count - 1.
    std::optional<int> lastAt;
    std::vector<std::string> gone;
    std::string newest;
};

class BackupPruning : public FilesFixture, public ::testing::WithParamInterface<PruneRow> {};

// Makes the row's backups one minute apart and checks the result after the last. Pruning runs as
// part of each backup, so no separate call is needed.
TEST_P(BackupPruning, KeepsTheNewestTen) {
    const PruneRow& row = GetParam();
    files.timeZone = row.zone;
    // Two names that resemble backups but lack the exact stamp form; they must survive every row.
    writeText(dir / "tools.backup-manual.json", "[]");
    writeText(dir / "tools.backup-20200101-000000-old.json", "[]");
    std::vector<std::string> made;
    for (int i = 0; i < row.count; ++i) {
        const int minutes = (i == row.count - 1 && row.lastAt) ? *row.lastAt : i;
        made.push_back(files.backupTools({shopBit()}, row.first + std::chrono::minutes(minutes)).filename().string());
    }
    EXPECT_EQ(made.back(), row.newest);
    std::size_t stamped = 0;
    for (const std::string& name : namesIn(dir)) {
        for (const std::string& g : row.gone) EXPECT_NE(name, g);
        // Stamped names are told apart by length: "manual" makes a shorter name and "-old" a
        // longer one, so neither is counted.
        if (name.size() == std::string("tools.backup-20250101-120000.json").size()) ++stamped;
    }
    EXPECT_EQ(stamped, std::min<std::size_t>(row.count, ToolSyncFiles::backupsKept));
    EXPECT_TRUE(fs::exists(dir / row.newest));
    // Names outside the stamp form are listed but never pruned.
    EXPECT_TRUE(fs::exists(dir / "tools.backup-manual.json"));
    EXPECT_TRUE(fs::exists(dir / "tools.backup-20200101-000000-old.json"));
    // The two extra files are in the listing as well, hence the 2.
    EXPECT_EQ(files.backups().size(), stamped + 2);
}

// 2025-04-05 13:50 UTC is 02:50 NZDT; at 14:00 UTC Auckland falls back to 02:00 NZST.
const Clock::time_point aucklandBeforeFallBack{std::chrono::seconds(1743861000)};

// In the Auckland row the first ten backups run from 02:50 to 02:59 local time. The eleventh, 15
// minutes after the first, is made at 14:05 UTC, when the clock shows 02:05 again. Pruning by name
// would delete that newest file; the one to go is 025000, the first made.
INSTANTIATE_TEST_SUITE_P(
    Rows, BackupPruning,
    ::testing::Values(PruneRow{"TenKeptAll", "UTC", filesNewYearNoon, 10, std::nullopt, {}, "tools.backup-20250101-120900.json"},
                      PruneRow{"EleventhPrunesTheOldest", "UTC", filesNewYearNoon, 11, std::nullopt,
                               {"tools.backup-20250101-120000.json"}, "tools.backup-20250101-121000.json"},
                      // The newest name sorts first after the fall-back; the file time decides.
                      PruneRow{"AucklandFallBack", "Pacific/Auckland", aucklandBeforeFallBack, 11, 15,
                               {"tools.backup-20250406-025000.json"}, "tools.backup-20250406-020500.json"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quarn
