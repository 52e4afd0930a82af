/*
 * Drives the engine's local copies against a fake server and a hand-run task queue, so downloads,
 * reuse and eviction happen in a fixed order with no network. A test puts files on the server,
 * syncs so that the engine learns of them, then asks for a copy. The downloader in the config
 * writes the server's content to the path the engine chose, and the answer is read after the queue
 * has run. The last test builds its own engine because it has to destroy it while a download is
 * still open.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "FakeCloudFilesServer.h"
#include "QuarnCore/CloudFiles/CloudFiles.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace quarn::cloudfilestest {
namespace {

namespace fs = std::filesystem;

// Declaration order matters here: the server is built on the queue, so the queue has to come
// first.
struct CopiesRig : ::testing::Test {
    ManualTaskQueue queue{"com.quarn.cloud-files", 0, 762868800.0};
    FakeCloudFilesServer server{queue};
    fs::path base = scratchFolder("cloudfiles-copies");
    std::unique_ptr<CloudFiles> engine;
    std::vector<std::string> downloads;
    std::optional<std::string> tamper; // what the next download delivers instead

    void SetUp() override {
        fs::create_directories(base / "docs");
        CloudFiles::Config config;
        config.root = CloudFiles::root(base / "support", "acct");
        config.accountID = "acct";
        config.device = "Studio";
        config.server = &server;
        // The file id is whatever follows the last slash of the URL. Each call is recorded first,
        // so the size of downloads shows whether a request was met from the cache.
        config.downloader = [this](std::string url, fs::path to, CloudFiles::Progress progress,
                                   CloudDone<CloudNothing> done) {
            downloads.push_back(url);
            const std::string id = url.substr(url.rfind('/') + 1);
            // The exchange empties tamper as it is read, so one setting spoils one download and
            // the next gets the server's real content.
            const std::string content = tamper ? *std::exchange(tamper, std::nullopt) : server.files.at(id).content;
            fileio::writeFileAtomically(to, content);
            progress(std::int64_t(content.size()), std::int64_t(content.size()));
            done({CloudNothing{}, nullptr});
        };
        engine = std::make_unique<CloudFiles>(std::move(config), queue);
    }
    void TearDown() override {
        // The engine goes first because it holds a pointer to the server and a downloader that
        // captures the rig. Its folder is removed once nothing uses it.
        engine.reset();
        fs::remove_all(base);
    }
    void sync() {
        engine->sync([] {});
        queue.runPending();
    }
    // The callback writes to a local by reference, so the queue must run before returning. If no
    // answer came, the expectation fails and an empty result is returned, which keeps the test
    // going.
    CloudResult<fs::path> copy(const std::string& id) {
        std::optional<CloudResult<fs::path>> got;
        engine->localCopy(id, [](std::int64_t, std::int64_t) {}, [&](CloudResult<fs::path> r) { got = r; });
        queue.runPending();
        EXPECT_TRUE(got);
        return got ? *got : CloudResult<fs::path>{};
    }
    // Turns the stored exception into a value that can be compared. Both success and an exception
    // of another type give code "none", so a test expecting a particular CloudError fails on the
    // comparison instead of throwing.
    static CloudError errorOf(const CloudResult<fs::path>& r) {
        try {
            if (r.error) std::rethrow_exception(r.error);
        } catch (const CloudError& e) {
            return e;
        } catch (...) {
        }
        return CloudError(-1, "none", "");
    }
};

TEST_F(CopiesRig, CopiesAreReusedRefreshedAndCheckedAgainstTheirDigest) {
    const CloudFile table = server.put("Designs/Table.quarn", "v1", "iMac");
    sync();
    const auto first = copy(table.id);
    ASSERT_TRUE(first.value);
    EXPECT_EQ(fileio::readFile(*first.value), "v1");
    EXPECT_EQ(engine->link(*first.value)->rev, 1);
    const double used = engine->state().cache.at(table.id).lastUsed;
    // The clock has to move, or the second use would carry the same time as the first. The repeat
    // request then raises lastUsed while downloads stays at 1.
    queue.advance(60);
    const auto again = copy(table.id);
    EXPECT_EQ(*again.value, *first.value);
    EXPECT_EQ(downloads.size(), 1u);
    EXPECT_GT(engine->state().cache.at(table.id).lastUsed, used);

    // A second put at the same path keeps the id and raises the revision to 2, so the cached copy
    // is stale and is replaced at the same path.
    server.put("Designs/Table.quarn", "v2", "iMac");
    sync();
    const auto newer = copy(table.id);
    EXPECT_EQ(*newer.value, *first.value);
    EXPECT_EQ(fileio::readFile(*newer.value), "v2");
    EXPECT_EQ(engine->state().cache.at(table.id).rev, 2);

    server.put("Designs/Table.quarn", "v3", "iMac");
    sync();
    // Three bytes arrive where two were announced. The refusal must leave the v2 copy readable and
    // nothing behind in tmp.
    tamper = "v3?";
    const auto damaged = copy(table.id);
    EXPECT_EQ(errorOf(damaged), CloudError(0, "download_damaged",
                                           "\u201cTable.quarn\u201d didn't download completely. Try again."));
    EXPECT_EQ(fileio::readFile(*first.value), "v2");
    EXPECT_TRUE(fs::is_empty(engine->rootFolder() / "tmp"));
    // Without a digest the length still has to match.
    server.files[table.id].row.sha256.clear();
    server.put("Designs/Table.quarn", "v4", "iMac");
    // Cleared after the put and before the sync, so that the engine learns of v4 with no digest.
    // The 11 bytes delivered below against the expected 2 are then what gives the damage away.
    server.files[table.id].row.sha256.clear();
    sync();
    tamper = "v4 and more";
    EXPECT_EQ(errorOf(copy(table.id)).code, "download_damaged");

    EXPECT_EQ(errorOf(copy("nope")), CloudError(404, "not_found", "That file is no longer in your Tavren account."));
}

TEST_F(CopiesRig, EditsMadeHereAreSetAsideNotOverwritten) {
    const CloudFile table = server.put("Designs/Table.quarn", "v1", "iMac");
    sync();
    const fs::path path = *copy(table.id).value;
    fileio::writeFileAtomically(path, "edited here"); // saved but not queued
    server.put("Designs/Table.quarn", "v2", "iMac");
    sync();
    // The new version takes the usual path, and the edited file moves beside it with the suffix
    // placed before the extension.
    EXPECT_EQ(fileio::readFile(*copy(table.id).value), "v2");
    EXPECT_EQ(fileio::readFile(path.parent_path() / "Table (edited on this computer).quarn"), "edited here");
    // Over budget, the folder holding the edits stays.
    auto limits = engine->limits();
    limits.cacheBytes = 0;
    engine->setLimits(limits);
    // With a budget of 0 the table's copy is evicted and its id reported, but its folder can't go
    // while it still holds the edits.
    EXPECT_EQ(engine->evict({}), std::vector<std::string>{table.id});
    EXPECT_TRUE(fs::exists(path.parent_path() / "Table (edited on this computer).quarn"));
}

TEST_F(CopiesRig, PendingIdsOpenTheDocumentOrACopyOfTheStagedFile) {
    const fs::path doc = base / "docs" / "Sign.quarn";
    fileio::writeFileAtomically(doc, "sign");
    // Makes the upload's first start fail, so the entry is still waiting when its pending id is
    // opened.
    server.startErrors = {std::make_exception_ptr(CloudError(0, "offline_test", "x"))};
    const auto upload = engine->enqueueDesign(doc, std::nullopt);
    const std::string id = "pending:" + upload->id.string();
    // While the document exists, the answer is the document itself and not a copy. Once it is
    // removed below, the staged bytes are copied into a folder named after the upload, and asking
    // again gives the same path.
    EXPECT_EQ(copy(id).value, fs::path(CloudFiles::key(doc)));
    fs::remove(doc);
    const auto staged = copy(id);
    ASSERT_TRUE(staged.value);
    EXPECT_EQ(staged.value->parent_path().filename(), "pending-" + upload->id.string());
    EXPECT_EQ(fileio::readFile(*staged.value), "sign");
    EXPECT_EQ(copy(id).value, staged.value);
    EXPECT_EQ(errorOf(copy("pending:00000000-0000-0000-0000-000000000000")).message,
              "That file has already gone up; open it again from the list.");
}

TEST_F(CopiesRig, EvictionKeepsTheCacheWithinItsBudget) {
    const CloudFile older = server.put("Imports/older.png", std::string(600, 'o'), "iMac");
    const CloudFile newer = server.put("Imports/newer.png", std::string(500, 'n'), "iMac");
    sync();
    const fs::path olderCopy = *copy(older.id).value;
    queue.advance(10);
    copy(newer.id);
    auto limits = engine->limits();
    limits.cacheBytes = 1024;
    engine->setLimits(limits);
    // The rows share one cache and run in order. The copies take 600 + 500 = 1100 bytes, so 1100
    // removes nothing. At 1024, two pins keep both although that is over budget, and pinning the
    // older one makes the newer go despite its later use.
    const struct {
        std::set<std::string> pinned;
        std::int64_t budget;
        std::vector<std::string> removed;
    } rows[] = {
        {{}, 1100, {}}, // exactly at budget
        {{CloudFiles::key(olderCopy), CloudFiles::key(engine->rootFolder() / "cache" / newer.id / "newer.png")}, 1024, {}},
        {{CloudFiles::key(olderCopy)}, 1024, {newer.id}},
    };
    for (const auto& row : rows) {
        limits.cacheBytes = row.budget;
        engine->setLimits(limits);
        EXPECT_EQ(engine->evict(row.pinned), row.removed);
    }
    // The last row evicted this copy, so it is downloaded again to bring the cache back to 1100
    // bytes.
    copy(newer.id);
    limits.cacheBytes = 1024;
    engine->setLimits(limits);
    // Now the older copy is the least recently used one again.
    queue.advance(10);
    copy(newer.id);
    // The older copy was last used at the start and the newer one 20 seconds later. Dropping the
    // older leaves 500 bytes, within 1024, so eviction stops there.
    EXPECT_EQ(engine->evict({}), std::vector<std::string>{older.id});
    EXPECT_FALSE(fs::exists(olderCopy.parent_path()));
    EXPECT_FALSE(engine->cachedURL(older.id));
    EXPECT_TRUE(engine->cachedURL(newer.id));
}

} // namespace
} // namespace quarn::cloudfilestest

namespace quarn::cloudfilestest {
namespace {

// Holds on to the download's completion, destroys the engine, then calls it. The late call must
// neither touch the dead engine nor answer the caller.
TEST(CloudFilesCopiesLifetime, ADownloadEndingAfterTheEngineWentIsDropped) {
    ManualTaskQueue queue{"com.quarn.cloud-files", 0, 762868800.0};
    FakeCloudFilesServer server{queue};
    const auto base = scratchFolder("cloudfiles-gone");
    std::optional<CloudDone<CloudNothing>> held;
    CloudFiles::Config config;
    config.root = CloudFiles::root(base, "acct");
    config.accountID = "acct";
    config.device = "Studio";
    config.server = &server;
    config.downloader = [&](std::string, std::filesystem::path, CloudFiles::Progress, CloudDone<CloudNothing> done) {
        held = done;
    };
    auto engine = std::make_unique<CloudFiles>(std::move(config), queue);
    const CloudFile file = server.put("Designs/A.quarn", "a", "iMac");
    engine->sync([] {});
    queue.runPending();
    bool answered = false;
    engine->localCopy(file.id, [](auto, auto) {}, [&](auto) { answered = true; });
    queue.runPending();
    ASSERT_TRUE(held);
    engine.reset();
    (*held)({CloudNothing{}, nullptr});
    // Runs whatever the late completion may have queued, so that an answer arriving by that way
    // would be caught too.
    queue.runPending();
    EXPECT_FALSE(answered);
    std::filesystem::remove_all(base);
}

} // namespace
} // namespace quarn::cloudfilestest
