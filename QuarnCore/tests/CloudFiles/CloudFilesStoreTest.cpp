/*
 * Covers what the store writes to disk and how it reads it back: the exact bytes of the state, the
 * folders made on first load, and what happens to files that are foreign, incomplete or cut short.
 * Most tests save or write a file under a scratch folder, load it again and compare values. The
 * last two need no folder and check the naming of account folders and the quota arithmetic.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/CloudFiles/CloudFilesStore.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/FileIO.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Noon UTC on 5 March 2025, in seconds counted from the start of 2001. The encoded state below
// shows the same moment as text.
constexpr double storeMarch5 = 762868800.0;

struct StoreFolder : ::testing::Test {
    fs::path base = scratchFolder("cloudfiles-store");
    void TearDown() override { fs::remove_all(base); }
};

// The id is random, so two entries differ even when everything else is equal. The staged name is
// just recorded; a test that needs the file must write it into the staging folder itself.
CloudUpload upload(std::string staged) {
    CloudUpload entry;
    entry.id = Uuid::random();
    entry.kind = CloudFileKind::design;
    entry.path = "Designs/Sign.quarn";
    entry.name = "Sign.quarn";
    entry.staged = std::move(staged);
    entry.bytes = 3;
    entry.sha256 = "ab";
    entry.queued = storeMarch5;
    return entry;
}

// Built to make the encoding prove itself: "z9" is added before "a1" to show that keys are sorted,
// its time has a fraction to show the cut to whole seconds, and some optional values are left
// empty to show that they are omitted.
CloudFilesState fixtureState() {
    CloudFilesState state = CloudFilesState::fresh("acct");
    state.rev = 9;
    state.files["z9"] = CloudFile::make("z9", "Imports/Logo.svg", std::nullopt, 4, "cd", storeMarch5 + 0.75, "Mac", 2);
    state.files["a1"] = CloudFile::make("a1", "Designs/Sign.quarn", std::nullopt, 12, "ab", storeMarch5, std::nullopt, 3,
                                        true, storeMarch5, storeMarch5 + 86400);
    state.links["/home/u/Sign.quarn"] = CloudFileLink{"a1", "Designs/Sign.quarn", 3, "ab"};
    state.cache["a1"] = CloudCacheEntry{"a1/Sign.quarn", 3, 12, storeMarch5};
    state.usage = CloudFilesUsage{100, 1000, 5, std::nullopt};
    return state;
}

// Compares the whole string, so a new field, another key order or added spaces will fail here.
// Change the expected text only together with a deliberate change of the stored format.
TEST_F(StoreFolder, StateBytesAreSortedCompactAndWholeSeconds) {
    EXPECT_EQ(
        encodeCloudFilesState(fixtureState()),
        R"({"accountID":"acct","cache":{"a1":{"bytes":12,"file":"a1/Sign.quarn","lastUsed":"2025-03-05T12:00:00Z","rev":3}},)"
        R"("files":{"a1":{"bytes":12,"deleted":true,"deletedAt":"2025-03-05T12:00:00Z","id":"a1","kind":"design","modified":"2025-03-05T12:00:00Z",)"
        R"("path":"Designs/Sign.quarn","purgeAt":"2025-03-06T12:00:00Z","rev":3,"sha256":"ab"},)"
        R"("z9":{"bytes":4,"deleted":false,"device":"Mac","id":"z9","kind":"vector","modified":"2025-03-05T12:00:00Z","path":"Imports/Logo.svg","rev":2,"sha256":"cd"}},)"
        R"("format":1,"links":{"/home/u/Sign.quarn":{"fileID":"a1","path":"Designs/Sign.quarn","rev":3,"sha256":"ab"}},)"
        R"("rev":9,"usage":{"quotaBytes":1000,"trashBytes":5,"usedBytes":100}})");
    CloudFilesState back = decodeCloudFilesState(encodeCloudFilesState(fixtureState()));
    CloudFilesState expected = fixtureState();
    expected.files["z9"].modified = storeMarch5; // only to the whole second
    EXPECT_EQ(back, expected);
}

TEST_F(StoreFolder, FirstStartIsFreshAndMakesTheFolders) {
    CloudFilesStore store(base, "acct");
    const auto loaded = store.load();
    EXPECT_EQ(loaded.state, CloudFilesState::fresh("acct"));
    EXPECT_TRUE(loaded.queue.empty());
    for (const char* dir : {"staging", "cache", "thumbs", "tmp"}) EXPECT_TRUE(fs::is_directory(store.folder() / dir));
    EXPECT_EQ(store.folder(), base / "CloudFiles" / "acct");
}

TEST_F(StoreFolder, ForeignNewerOrBrokenStatesAreSetAside) {
    CloudFilesStore store(base, "acct");
    // The first load makes the folders that the states below are written into.
    store.load();
    // Starts from a valid state each time, so a refusal can be due to the one change made to it.
    const auto withState = [&](const std::function<void(nlohmann::json&)>& change) {
        auto json = nlohmann::json::parse(encodeCloudFilesState(fixtureState()));
        change(json);
        fileio::writeFileAtomically(store.stateFile(), json.dump());
        return store.load().state;
    };
    const auto fresh = CloudFilesState::fresh("acct");
    EXPECT_EQ(withState([](auto& j) { j["accountID"] = "other"; }), fresh);
    // A higher format number is refused, while the 0 tried further down is still read and keeps
    // revision 9.
    EXPECT_EQ(withState([](auto& j) { j["format"] = 2; }), fresh);
    EXPECT_EQ(withState([](auto& j) { j.erase("links"); }), fresh);
    EXPECT_EQ(withState([](auto& j) { j.erase("cache"); }), fresh);
    // One unknown kind discards the whole state, not just the row that has it.
    EXPECT_EQ(withState([](auto& j) { j["files"]["a1"]["kind"] = "thing"; }), fresh);
    EXPECT_EQ(withState([](auto& j) { j["format"] = 0; }).rev, 9);
    // Usage may be missing without costing the rest of the state, unlike links and cache above.
    const auto noUsage = withState([](auto& j) {
        j.erase("usage");
        j.erase("lastFullRefresh");
    });
    EXPECT_EQ(noUsage.rev, 9);
    EXPECT_FALSE(noUsage.usage);
    // A missing trashBytes is read as 0 and is then written out explicitly.
    const auto plainUsage = withState([](auto& j) { j["usage"] = {{"usedBytes", 1}, {"quotaBytes", 2}}; });
    EXPECT_EQ(plainUsage.usage, (CloudFilesUsage{1, 2, 0, std::nullopt}));
    EXPECT_EQ(nlohmann::json::parse(encodeCloudFilesState(plainUsage))["usage"].dump(),
              R"({"quotaBytes":2,"trashBytes":0,"usedBytes":1})");

    const std::string whole = encodeCloudFilesState(fixtureState());
    // Half of the JSON can't be parsed, and loading must give a fresh state instead of throwing.
    fileio::writeFileAtomically(store.stateFile(), whole.substr(0, whole.size() / 2));
    EXPECT_EQ(store.load().state, fresh);
}

TEST_F(StoreFolder, QueueKeepsOrderAndDropsEntriesWithoutStagedCopies) {
    CloudFilesStore store(base, "acct");
    store.load();
    std::vector<CloudUpload> queue{upload("A.quarn"), upload("B.quarn"), upload("C.quarn")};
    queue[1].localKey = "/home/u/Sign.quarn";
    // B gets no staged file, so the load drops it and keeps A and C in their order.
    for (const char* name : {"A.quarn", "C.quarn"}) fileio::writeFileAtomically(store.staging() / name, "abc");
    store.save(fixtureState(), queue);
    const auto loaded = store.load();
    ASSERT_EQ(loaded.queue.size(), 2u);
    EXPECT_EQ(loaded.queue[0], queue[0]);
    EXPECT_EQ(loaded.queue[1], queue[2]);

    auto json = nlohmann::json::parse(encodeCloudUploads(queue));
    // One entry without this key empties the whole queue, even though the first entry is complete
    // and its staged file exists.
    json[2].erase("renames");
    fileio::writeFileAtomically(store.queueFile(), json.dump());
    EXPECT_TRUE(store.load().queue.empty());
    const std::string whole = encodeCloudUploads(queue);
    fileio::writeFileAtomically(store.queueFile(), whole.substr(0, 40));
    EXPECT_TRUE(store.load().queue.empty());
    EXPECT_TRUE(fs::exists(store.staging() / "A.quarn")); // staged copies stay
}

TEST(CloudFilesStoreNames, AccountFoldersThatCleanAlikeStayApart) {
    EXPECT_EQ(CloudFilesStore::accountFolderName("user-1"), "user-1");
    // Both ids clean to "a-b", so a suffix taken from the original id keeps them apart: "a-b-" and
    // 8 more characters make 12. An id that needs no cleaning, such as "user-1", stays as it is.
    const auto a = CloudFilesStore::accountFolderName("a/b");
    const auto b = CloudFilesStore::accountFolderName("a:b");
    EXPECT_TRUE(a.starts_with("a-b-"));
    EXPECT_EQ(a.size(), 12u);
    EXPECT_NE(a, b);
}

TEST(CloudFilesUsageValues, QuotaRules) {
    // A quota of 0 sets no limit: everything fits, nothing counts as full, and the free bytes read
    // 0. With a quota of 100, nearly full begins at 90, and 90 + 10 still fits but 90 + 11
    // doesn't. At 120 the free bytes stop at 0 instead of going negative, and not even 0 more
    // bytes fit.
    const struct {
        std::int64_t used, quota, more;
        bool fits, nearlyFull, full;
        std::int64_t free;
    } rows[] = {
        {500, 0, 1'000'000, true, false, false, 0},
        {90, 100, 10, true, true, false, 10},
        {90, 100, 11, false, true, false, 10},
        {89, 100, 0, true, false, false, 11},
        {100, 100, 0, true, true, true, 0},
        {120, 100, 0, false, true, true, 0},
    };
    for (const auto& row : rows) {
        // The 7 trash bytes are not taken off the free space: 90 used of 100 still leaves 10.
        const CloudFilesUsage usage{row.used, row.quota, 7, std::nullopt};
        EXPECT_EQ(usage.fits(row.more), row.fits) << row.used << "/" << row.quota;
        EXPECT_EQ(usage.nearlyFull(), row.nearlyFull) << row.used << "/" << row.quota;
        EXPECT_EQ(usage.full(), row.full) << row.used << "/" << row.quota;
        EXPECT_EQ(usage.freeBytes(), row.free) << row.used << "/" << row.quota;
    }
    // The fraction isn't held at 1, so callers have to expect values above it.
    EXPECT_DOUBLE_EQ((CloudFilesUsage{120, 100, 0, {}}.fraction()), 1.2);
}

} // namespace
} // namespace quarn
