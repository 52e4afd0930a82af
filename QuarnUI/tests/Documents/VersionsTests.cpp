#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/ByteCount.h"
#include "QuarnCore/tests/Support/HeldWritingThread.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using testing::changeLabels;
using testing::ModelHarness;
using testing::rectanglePath;

void putFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// 14 March 2025 09:30:05.123 UTC, in seconds since 2001-01-01 UTC.
constexpr double march14 = 1741944605.123 - 978307200.0;

TEST(VersionStamps, NamesSortInTimeAndReadBack) {
    EXPECT_EQ(VersionStore::stamp(march14), "20250314-093005-123");
    EXPECT_EQ(VersionStore::stamp(0), "20010101-000000-000");
    EXPECT_EQ(VersionStore::stamp(-0.5), "20001231-235959-500");
    EXPECT_NEAR(*VersionStore::parseStamp("20250314-093005-123"), march14, 1e-6);
    for (const char* bad : {"latest", "20250314-093005", "20250230-093005-123", "20250314-243005-123",
                            "2025031-0930051-123", "20250314_093005_123", "20250314-093005-12x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(VersionStore::parseStamp(bad));
    }
}

TEST(ByteCounts, DecimalFileStyle) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "Zero KB"},        {1, "1 byte"},          {999, "999 bytes"},       {1000, "1 KB"},
        {12'345, "12 KB"},     {12'500, "13 KB"},      {999'499, "999 KB"},      {999'600, "1 MB"},
        {1'000'000, "1 MB"},   {1'234'567, "1.2 MB"},  {3'456'789'012, "3.46 GB"}, {2'000'000'000, "2 GB"},
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(fileByteCount(bytes), text);
    }
}

struct StoreFixture : ::testing::Test {
    QTemporaryDir root;
    VersionStore store{root.path().toStdString(), 3};
    Project project = Project::newJob();

    std::string bytesOf(const Project& p) const { return p.encoded(); }
    fs::path folder() const { return store.folder(project.projectID); }
};

TEST_F(StoreFixture, ListsOnlyVersionsNewestFirstWithTheirLabels) {
    EXPECT_TRUE(store.versions(project.projectID).empty()); // no folder yet
    ASSERT_TRUE(store.record(project, bytesOf(project), march14, std::string("Before update from Mac")));
    fs::create_directories(folder());
    putFile(folder() / "notes.txt", "x");
    putFile(folder() / ".20250314-093006-000.quarn", "x");
    putFile(folder() / "20250314-093007-000.QUARN", "x");
    putFile(folder() / "latest.quarn", "x");
    putFile(folder() / "20250314-093008-000.quarn", "abc");
    putFile(folder() / "20250314-093008-000.label", "");
    putFile(folder() / "20250314-093009-000.quarn", "abcd");
    putFile(folder() / "20250314-093009-000.label", std::string("\xff\xfe bad", 6));

    const auto versions = store.versions(project.projectID);
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(fs::path(versions[0].url).filename(), "20250314-093009-000.quarn");
    EXPECT_EQ(versions[0].size, 4);
    EXPECT_FALSE(versions[0].label);
    EXPECT_FALSE(versions[1].label);
    EXPECT_EQ(versions[2].label, "Before update from Mac");
    EXPECT_NEAR(versions[2].date, march14, 1e-6);
    EXPECT_EQ(versions[2].size, static_cast<std::int64_t>(bytesOf(project).size()));
}

TEST_F(StoreFixture, RepeatsAreSkippedAndTheOldestArePruned) {
    Project p = project;
    ASSERT_TRUE(store.record(p, bytesOf(p), 100, std::string("first")));
    // Only the change log differs: no new version.
    p.appendChange("Save to a.quarn", 101);
    EXPECT_FALSE(store.record(p, bytesOf(p), 101, std::nullopt));
    // A labelled version is always kept.
    EXPECT_TRUE(store.record(p, bytesOf(p), 102, std::string("again")));
    for (int i = 0; i < 2; ++i) {
        p.job.name = "Edit " + std::to_string(i);
        EXPECT_TRUE(store.record(p, bytesOf(p), 103 + i, std::nullopt));
    }
    const auto versions = store.versions(project.projectID);
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions.back().label, "again");
    EXPECT_FALSE(fs::exists(folder() / (VersionStore::stamp(100) + ".quarn")));
    EXPECT_FALSE(fs::exists(folder() / (VersionStore::stamp(100) + ".label")));
}

TEST_F(StoreFixture, ACorruptNewestVersionDoesNotStopTheNext) {
    ASSERT_TRUE(store.record(project, bytesOf(project), 100, std::nullopt));
    const auto newest = store.versions(project.projectID).front();
    putFile(newest.url, "{ truncated");
    EXPECT_TRUE(store.record(project, bytesOf(project), 101, std::nullopt));
    EXPECT_EQ(store.versions(project.projectID).size(), 2u);
}

TEST_F(StoreFixture, AFolderThatCannotBeMadeThrows) {
    // Root may write anywhere; a root that is a regular file stops everyone.
    putFile(fs::path(root.path().toStdString()) / "file", "x");
    VersionStore blocked(fs::path(root.path().toStdString()) / "file" / "Versions");
    EXPECT_THROW(blocked.record(project, bytesOf(project), 100, std::nullopt), Error);
    EXPECT_TRUE(blocked.versions(project.projectID).empty());
}

// Saving through the model keeps versions under the application data folder.
struct SavedVersions : ::testing::Test {
    ModelHarness h;
    QTemporaryDir folder;
    std::string file = folder.path().toStdString() + "/plan.quarn";

    SavedVersions() {
        h.m().editing().addPaths({rectanglePath(0, 0, 10, 10)}, false, "Draw");
        h.dialogs.files = {file};
    }
    // Once the versions handed to the writing thread are kept.
    std::vector<VersionStore::Version> versions() {
        finishWritesLater();
        return h.m().document().versions().versions(h.m().document().project().projectID);
    }
};

TEST_F(SavedVersions, EachSaveWithAChangeKeepsOne) {
    AppModel& m = h.m();
    EXPECT_EQ(m.document().versions().root(), fs::path(h.dataDir.path().toStdString()) / "Versions");
    ASSERT_TRUE(m.document().saveProject(false));
    const fs::path dir = m.document().versions().root() / m.document().project().projectID.string();
    ASSERT_EQ(versions().size(), 1u);
    ASSERT_TRUE(fs::is_directory(dir));
    // The version holds exactly the bytes of the file.
    std::ifstream a(file, std::ios::binary), b(versions()[0].url, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
    EXPECT_EQ(fs::path(versions()[0].url).filename(), VersionStore::stamp(h.clock.wallClock()) + ".quarn");

    h.clock.advance(1);
    ASSERT_TRUE(m.document().saveProject(false));
    EXPECT_EQ(versions().size(), 1u);
    m.editing().addPaths({rectanglePath(20, 0, 10, 10)}, false, "Draw");
    h.clock.advance(1);
    ASSERT_TRUE(m.document().saveProject(false));
    EXPECT_EQ(versions().size(), 2u);
}

// Reading the newest version back and writing this one happen on the writing
// thread: the save returns while that thread is busy, and the list shows the
// version once it is written.
TEST_F(SavedVersions, ASaveDoesNotWaitForItsVersion) {
    AppModel& m = h.m();
    testing::HeldWritingThread held;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(m.document().saveProject(false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the save waited for the writing thread";
    const fs::path dir = m.document().versions().root() / m.document().project().projectID.string();
    EXPECT_FALSE(fs::exists(dir)) << "the save kept its version on the window's thread";
    held.release();
    ASSERT_EQ(versions().size(), 1u);
    std::ifstream a(file, std::ios::binary), b(versions()[0].url, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
}

TEST_F(SavedVersions, FiftyOneSavesKeepFifty) {
    AppModel& m = h.m();
    for (int i = 0; i < 51; ++i) {
        m.document().mutate("Rename job", [i](Project& p) { p.job.name = "Job " + std::to_string(i); });
        h.clock.advance(0.5);
        ASSERT_TRUE(m.document().saveProject(false));
    }
    const auto kept = versions();
    ASSERT_EQ(kept.size(), 50u);
    EXPECT_NEAR(kept.back().date, kept.front().date - 49 * 0.5, 1e-3);
}

TEST_F(SavedVersions, RestoreIsOneUndoableEdit) {
    AppModel& m = h.m();
    const Uuid id = m.document().project().projectID;
    ASSERT_TRUE(m.document().saveProject(false));
    const VersionStore::Version saved = versions().front();
    m.editing().addPaths({rectanglePath(40, 0, 10, 10), rectanglePath(60, 0, 10, 10)}, true, "Draw");
    const Project edited = m.document().project();
    const auto log = changeLabels(edited);
    const std::size_t undoDepth = m.document().undoStack().size();
    const int zoom = m.view().zoomToFitRequest();

    m.document().restoreVersion(saved);
    const std::string label = "Restore version from " + std::string("May 9, 2026, 6:13\u202fAM");
    EXPECT_EQ(VersionStore::stamp(saved.date), "20260509-061320-000");
    ASSERT_EQ(m.document().undoStack().size(), undoDepth + 1);
    EXPECT_EQ(m.document().undoStack().back().label, label);
    EXPECT_EQ(m.document().project().projectID, id);
    EXPECT_EQ(m.document().project().paths.size(), 1u);
    auto expectedLog = log;
    expectedLog.push_back(label);
    EXPECT_EQ(changeLabels(m.document().project()), expectedLog);
    EXPECT_TRUE(m.editing().selection().empty());
    EXPECT_EQ(m.view().zoomToFitRequest(), zoom + 1);
    EXPECT_EQ(m.document().project().formatVersion, 16);

    m.document().undo();
    EXPECT_EQ(m.document().project().withoutChangeLog(), edited.withoutChangeLog());
}

TEST_F(SavedVersions, OlderAndDamagedVersions) {
    AppModel& m = h.m();
    ASSERT_TRUE(m.document().saveProject(false));
    const VersionStore::Version saved = versions().front();
    // An older format restores as the current one.
    auto json = nlohmann::json::parse(m.document().project().encoded());
    json["formatVersion"] = 12;
    putFile(saved.url, json.dump());
    m.document().restoreVersion(saved);
    EXPECT_FALSE(m.messages().alert());
    EXPECT_EQ(m.document().project().formatVersion, 16);

    putFile(saved.url, "{\"formatVersion\": 16");
    const Project before = m.document().project();
    const auto undo = m.document().undoHistory();
    m.document().restoreVersion(saved);
    ASSERT_TRUE(m.messages().alert());
    EXPECT_EQ(m.messages().alert()->title, "Couldn't restore version");
    EXPECT_FALSE(m.messages().alert()->report);
    EXPECT_EQ(m.document().project(), before);
    EXPECT_EQ(m.document().undoHistory(), undo);
}

TEST_F(SavedVersions, SaveAsElsewhereStartsAnEmptyList) {
    AppModel& m = h.m();
    ASSERT_TRUE(m.document().saveProject(false));
    const Uuid old = m.document().project().projectID;
    h.dialogs.files = {folder.path().toStdString() + "/copy.quarn"};
    ASSERT_TRUE(m.document().saveProject(true));
    EXPECT_EQ(versions().size(), 1u); // the copy's own first save
    EXPECT_EQ(m.document().versions().versions(old).size(), 1u);
}

} // namespace
} // namespace quarn
