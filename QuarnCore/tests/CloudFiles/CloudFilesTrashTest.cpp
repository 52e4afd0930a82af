/*
 * Checks trashing, restoring, deleting for good and forgetting an account, with a fake server
 * whose replies and errors are set by each test. An action goes through the engine, its answer
 * arrives when the queue is run, and the tests then compare the engine's state, the calls the
 * server saw and the files left on disk. Files must be synced first, since the engine treats an id
 * it doesn't know as nothing to do.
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

// Answers trash and restore as scripted, counting the calls.
struct TrashServer : FakeCloudFilesServer {
    using FakeCloudFilesServer::FakeCloudFilesServer;
    // Left empty, these make the server answer with success but no row, so the engine has to work
    // out the new row by itself.
    std::optional<CloudFile> trashReply, restoreReply;
    std::deque<std::exception_ptr> trashErrors;
    void trashFile(std::string id, bool permanent, CloudDone<std::optional<CloudFile>> done,
                   CloudCallOptions options) override {
        // Recorded before a scripted failure is looked for, so failed calls are counted as well.
        calls.push_back(std::string(permanent ? "delete " : "trash ") + id);
        if (scriptedFailure(trashErrors, options, done)) return;
        reply(options, done, CloudResult<std::optional<CloudFile>>{trashReply, nullptr});
    }
    void restoreFile(std::string id, CloudDone<std::optional<CloudFile>> done, CloudCallOptions options) override {
        calls.push_back("restore " + id);
        reply(options, done, CloudResult<std::optional<CloudFile>>{restoreReply, nullptr});
    }
};

struct TrashRig : ::testing::Test {
    ManualTaskQueue queue{"com.quarn.cloud-files", 0, 762868800.0};
    TrashServer server{queue};
    fs::path base = scratchFolder("cloudfiles-trash");
    std::unique_ptr<CloudFiles> engine;

    void SetUp() override {
        CloudFiles::Config config;
        config.root = CloudFiles::root(base / "support", "acct");
        config.accountID = "acct";
        config.device = "Studio";
        config.server = &server;
        config.downloader = [this](std::string url, fs::path to, CloudFiles::Progress, CloudDone<CloudNothing> done) {
            fileio::writeFileAtomically(to, server.files.at(url.substr(url.rfind('/') + 1)).content);
            done({CloudNothing{}, nullptr});
        };
        engine = std::make_unique<CloudFiles>(std::move(config), queue);
    }
    void TearDown() override {
        // The engine holds a pointer to the server and works in this folder, so it has to go
        // before either.
        engine.reset();
        fs::remove_all(base);
    }
    // There are two levels here: the optional tells whether an answer came at all, and a null
    // pointer inside it means success. EXPECT_FALSE around a call therefore expects success.
    std::exception_ptr run(const std::function<void(CloudFiles::Failable)>& start) {
        std::optional<std::exception_ptr> got;
        start([&](std::exception_ptr e) { got = e; });
        queue.runPending();
        EXPECT_TRUE(got);
        return got.value_or(nullptr);
    }
    // Gives an empty path when the copy fails, so a caller should check that the result exists.
    fs::path cached(const std::string& id) {
        std::optional<fs::path> path;
        engine->localCopy(id, [](auto, auto) {}, [&](CloudResult<fs::path> r) { path = r.value; });
        queue.runPending();
        return path.value_or(fs::path());
    }
};

TEST_F(TrashRig, TrashRestoreAndDelete) {
    const CloudFile table = server.put("Designs/Table.quarn", "t", "iMac");
    const CloudFile logo = server.put("Imports/Logo.svg", "l", "iMac");
    engine->sync([] {});
    queue.runPending();
    // Drops the calls made by the sync, so the list compared below holds just what trashing
    // caused.
    server.calls.clear();

    // An unknown id succeeds without a call to the server.
    EXPECT_FALSE(run([&](auto d) { engine->trash("unknown", d); }));
    EXPECT_TRUE(server.calls.empty());

    EXPECT_FALSE(run([&](auto d) { engine->trash(table.id, d); }));
    const CloudFile trashed = engine->state().files.at(table.id);
    EXPECT_TRUE(trashed.deleted);
    // The server sent no row, so the deletion time comes from the queue's clock. The "usage" call
    // that follows fetches the account's figures again.
    EXPECT_EQ(trashed.deletedAt, queue.wallClock());
    EXPECT_EQ(server.calls, (std::vector<std::string>{"trash " + table.id, "usage"}));

    // The restore reply still claims to be deleted and carries a purge time. The engine must clear
    // the flag and both times, or the file would stay in the trash after a successful restore.
    CloudFile stillDeleted = trashed;
    stillDeleted.purgeAt = 1;
    server.restoreReply = stillDeleted;
    EXPECT_FALSE(run([&](auto d) { engine->restore(table.id, d); }));
    const CloudFile restored = engine->state().files.at(table.id);
    EXPECT_FALSE(restored.deleted);
    EXPECT_FALSE(restored.deletedAt);
    EXPECT_FALSE(restored.purgeAt);

    const fs::path copy = cached(table.id);
    ASSERT_TRUE(fs::exists(copy));
    // Just one error is scripted: the first delete fails and must keep the row, and the second
    // goes through. It removes the row, the cache entry and the file's own folder, but not the
    // cache folder around it.
    server.trashErrors.push_back(FakeCloudFilesServer::error(404, "not_found", "Gone."));
    EXPECT_TRUE(run([&](auto d) { engine->deleteNow(table.id, d); }));
    EXPECT_TRUE(engine->state().files.contains(table.id));
    EXPECT_FALSE(run([&](auto d) { engine->deleteNow(table.id, d); }));
    EXPECT_FALSE(engine->state().files.contains(table.id));
    EXPECT_FALSE(engine->state().cache.contains(table.id));
    EXPECT_FALSE(fs::exists(copy.parent_path()));
    EXPECT_TRUE(fs::exists(engine->rootFolder() / "cache"));
    EXPECT_TRUE(engine->link(copy)); // a linked document keeps its link
    (void)logo;
}

TEST_F(TrashRig, ForgettingKeepsOnlyThePinnedCopies) {
    const CloudFile table = server.put("Designs/Table.quarn", "t", "iMac");
    const CloudFile logo = server.put("Imports/Logo.svg", "l", "iMac");
    engine->sync([] {});
    queue.runPending();
    const fs::path pinned = cached(table.id);
    const fs::path other = cached(logo.id);
    // Adds a folder and a loose file that belong to no cached file, to show that forgetting clears
    // the cache by what is on disk and not just by its entries.
    fs::create_directories(engine->rootFolder() / "cache" / "pending-X");
    fileio::writeFileAtomically(engine->rootFolder() / "cache" / "stray.txt", "s");
    // Pins are given as path keys, not file ids. The pinned copy outlives the state that described
    // it, so a document still open from the cache keeps its file.
    engine->forgetEverything({CloudFiles::key(pinned)});
    EXPECT_TRUE(fs::exists(pinned));
    EXPECT_FALSE(fs::exists(other.parent_path()));
    EXPECT_FALSE(fs::exists(engine->rootFolder() / "cache" / "pending-X"));
    EXPECT_FALSE(fs::exists(engine->rootFolder() / "cache" / "stray.txt"));
    for (const char* gone : {"staging", "thumbs", "tmp", "state.json", "queue.json"})
        EXPECT_FALSE(fs::exists(engine->rootFolder() / gone)) << gone;
    // The state in memory is reset along with the files on disk.
    EXPECT_EQ(engine->state(), CloudFilesState::fresh("acct"));
    EXPECT_EQ(engine->status(), CloudFilesStatus::signedOut());
}

} // namespace
} // namespace quarn::cloudfilestest
