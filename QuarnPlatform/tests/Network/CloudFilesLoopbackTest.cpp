/*
 * Drives two cloud-files engines against a fake cloud over real HTTP and checks that designs,
 * revisions and conflicting edits travel between them. A test thread posts work to an engine's
 * worker queue and blocks on a future for the answer. Uploads and downloads pass from the engine
 * through its session to the fake server, and the download's end is posted back to the worker. The
 * tests move changes by hand: one side saves and syncs, then the other syncs and looks, so the
 * order of those calls decides which side meets a conflict.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>

#include <nlohmann/json.hpp>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/CloudFiles/CloudFileDownloaders.h"
#include "QuarnCore/CloudFiles/CloudFiles.h"
#include "QuarnCore/CloudFiles/OpenDesignCloudState.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnPlatform/tests/Network/FakeCloudControl.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using testing::control;

// Runs `work` on the engine's queue and waits for it.
template <class T> T on(TaskQueue& queue, std::function<T()> work) {
    // The task captures the promise and `work` by reference, which holds because this frame stays
    // blocked in get() until the value is set. T cannot be void, since set_value() takes the
    // result of work(); callers with nothing to return use on<bool> and return true. The calling
    // thread must not be the one that runs the queue, or the wait would not end.
    std::promise<T> got;
    queue.post([&] { got.set_value(work()); });
    return got.get_future().get();
}

// One computer: its own session, worker queue and store, signed in to the same account.
struct Computer {
    // The queues are declared before the session and the engine, so they are destroyed after them
    // and still exist while those two shut down.
    QtTaskQueue sessionQueue{"com.quarn.cloud-session"};
    QtTaskQueue worker{"com.quarn.cloud-files"};
    std::unique_ptr<CloudSession> session;
    std::unique_ptr<CloudFiles> engine;
    fs::path docs;

    Computer(const std::string& base, HttpTransport& transport, const fs::path& folder, const std::string& device) {
        CloudSession::Config config = testing::aliceSession(base);
        session = std::make_unique<CloudSession>(std::move(config), transport, sessionQueue);
        docs = folder / "docs";
        fs::create_directories(docs);
        CloudFiles::Config files;
        files.root = CloudFiles::root(folder / "support", "user-alice");
        files.accountID = "user-alice";
        files.device = device;
        // The engine gets a plain pointer and the session stays owned by this struct, so the
        // engine has to go first.
        files.server = session.get();
        // The session answers downloads on its own queue; the engine's work belongs on the worker.
        files.downloader = [download = CloudFileDownloaders::session(*session), to = &worker](
                               std::string url, fs::path destination, CloudFiles::Progress progress,
                               CloudDone<CloudNothing> done) {
            // Only the end of the download is moved to the worker. `progress` is handed on as it
            // is, so its calls do not come through this post. `done` and the result are copied
            // into the task because it runs after this callback has returned.
            download(std::move(url), std::move(destination), std::move(progress),
                     [to, done](CloudResult<CloudNothing> result) { to->post([done, result] { done(result); }); });
        };
        files.timeZone = "UTC";
        engine = std::make_unique<CloudFiles>(std::move(files), worker);
    }
    // Destroys the engine on the worker, the queue that its other calls run on, and waits for
    // that. After this body the members go in reverse order, so the session that the engine points
    // to is still alive during the reset.
    ~Computer() {
        on<bool>(worker, [this] {
            engine.reset();
            return true;
        });
    }
    // Starts an engine operation on the worker and blocks until it calls its Done, for 30 seconds
    // at most. It returns void because ASSERT_EQ needs that. A time-out leaves this function but
    // not the test, which goes on to its next line.
    void run(const std::function<void(CloudFiles::Done)>& start) {
        std::promise<void> done;
        worker.post([&] { start([&done] { done.set_value(); }); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    void sync() {
        run([this](CloudFiles::Done d) { engine->sync(d); });
    }
    void drain() {
        run([this](CloudFiles::Done d) { engine->drain(d); });
    }
    // Writes the file before queueing it, so the engine finds the new content at that path. Saving
    // the same name again replaces the file, which the server then counts as a further revision:
    // "first" is 1, "second" is 2. Nothing is expected on the server until sync() or drain() has
    // run.
    fs::path save(const std::string& name, const std::string& content) {
        fileio::writeFileAtomically(docs / name, content);
        const fs::path file = docs / name;
        on<bool>(worker, [&] { return engine->enqueueDesign(file, std::nullopt).has_value(); });
        return file;
    }
    CloudFilesStatus status() {
        return on<CloudFilesStatus>(worker, [this] { return engine->status(); });
    }
    // Takes the cloud path, not the local one: docs/Sign.quarn is looked up as
    // "Designs/Sign.quarn".
    std::optional<CloudFile> row(const std::string& path) {
        return on<std::optional<CloudFile>>(worker, [&] { return engine->liveRow(path); });
    }
    // The engine's own local copy of a row, as the desktop opens it.
    fs::path open(const std::string& id) {
        std::promise<CloudResult<fs::path>> got;
        worker.post([&] { engine->localCopy(id, {}, [&](CloudResult<fs::path> r) { got.set_value(std::move(r)); }); });
        const auto result = got.get_future().get();
        // Rethrown on the test thread, so a failed copy ends the test here with its own error
        // instead of a dereferenced empty value.
        if (result.error) std::rethrow_exception(result.error);
        return *result.value;
    }
    // Empty while the document's link is at the newest revision this engine knows of, so a sync()
    // has to come before a newer one can show up.
    std::optional<RemoteRevision> remoteRevision(const fs::path& at) {
        return on<std::optional<RemoteRevision>>(
            worker, [&] { return OpenDesignUpdateRule::remoteRevision(engine->openDesignState(at)); });
    }
    // Loads the current revision into the open document, as the update card's "Load" does.
    void loadCurrentRevision(const std::string& id, const fs::path& at) {
        std::promise<CloudResult<CloudFiles::Downloaded>> got;
        worker.post([&] {
            engine->downloadCurrentRevision(id, {}, [&](CloudResult<CloudFiles::Downloaded> r) { got.set_value(r); });
        });
        const auto result = got.get_future().get();
        if (result.error) std::rethrow_exception(result.error);
        // The rename replaces the old document with the finished download. adopt() follows, so the
        // link moves to the new revision when the new bytes are already in place.
        fs::rename(result.value->url, at);
        on<bool>(worker, [&] {
            engine->adopt(result.value->file, at);
            return true;
        });
    }
    std::optional<CloudFileLink> link(const fs::path& at) {
        return on<std::optional<CloudFileLink>>(worker, [&] { return engine->link(at); });
    }
    // Like save(), but for a document at any path, such as the copy that open() returned outside
    // `docs`.
    fs::path edit(const fs::path& at, const std::string& content) {
        fileio::writeFileAtomically(at, content);
        on<bool>(worker, [&] { return engine->enqueueDesign(at, std::nullopt).has_value(); });
        return at;
    }
    // Asks the session directly and bypasses the engine, so the text is what the server holds and
    // not a local copy. A failure comes back as a marker string, which then shows up in the
    // caller's failed comparison.
    std::string download(const std::string& id) {
        std::promise<std::string> got;
        session->fileDownloadURL(id, [&](CloudResult<std::string> url) {
            if (url.error) return got.set_value("<no link>");
            session->fetchBytes(*url.value, [&](CloudResult<std::string> bytes) {
                got.set_value(bytes.error ? "<failed>" : *bytes.value);
            }, {});
        }, {});
        return got.get_future().get();
    }
};

class CloudFilesLoopback : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cloud_.ready()) << "the fake cloud did not start: python3-aiohttp is needed"; }
    // Runs after the test body, when its Computer objects are gone and nothing of theirs uses the
    // folder any more.
    void TearDown() override { fs::remove_all(folder_); }

    testing::FakeCloud cloud_;
    QtTaskQueue timers_{"com.quarn.test.timers"};
    QtHttpTransport transport_;
    fs::path folder_ = scratchFolder("cloudfiles-loopback");
};

TEST_F(CloudFilesLoopback, TwoComputersShareDesignsAndKeepBothEdits) {
    Computer a(cloud_.api(), transport_, folder_ / "a", "Studio");
    Computer b(cloud_.api(), transport_, folder_ / "b", "Laptop");

    const auto signA = a.save("Sign.quarn", "first");
    a.sync();
    ASSERT_EQ(a.status(), CloudFilesStatus::synced());
    b.sync();
    auto seen = b.row("Designs/Sign.quarn");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->rev, 1);
    EXPECT_EQ(seen->device, "Studio");
    EXPECT_EQ(b.download(seen->id), "first");

    // B opens its own copy of the design, linked at the revision it downloaded.
    const fs::path onB = b.open(seen->id);
    EXPECT_EQ(fileio::readFile(onB).value_or(""), "first");
    ASSERT_TRUE(b.link(onB));
    EXPECT_EQ(b.link(onB)->rev, 1);
    // The link and the server's row are both at revision 1, so there is nothing newer to offer.
    EXPECT_FALSE(b.remoteRevision(onB));

    a.save("Sign.quarn", "second");
    a.sync();
    b.sync();
    const auto newer = b.remoteRevision(onB);
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->fileID, seen->id);
    EXPECT_EQ(newer->rev, 2);
    EXPECT_EQ(newer->device, std::optional<std::string>("Studio"));
    b.loadCurrentRevision(seen->id, onB);
    EXPECT_EQ(fileio::readFile(onB).value_or(""), "second");
    // Loading moved the link from 1 to 2, so the update offered above disappears.
    EXPECT_EQ(b.link(onB)->rev, 2);
    EXPECT_FALSE(b.remoteRevision(onB));

    // Both edit revision 2; A goes up first, so B's upload meets the 409 and becomes B's copy.
    a.save("Sign.quarn", "third");
    a.sync();
    // B's link is still at 2 while the server has reached 3 through A's sync. B has not synced in
    // between, so it learns of this during its own upload.
    b.edit(onB, "laptop edit");
    b.drain();
    EXPECT_EQ(b.status(), CloudFilesStatus::synced());
    const auto notices = on<std::vector<CloudFilesNotice>>(b.worker, [&] { return b.engine->takeNotices(); });
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, CloudFilesNotice::Case::conflict);
    EXPECT_EQ(notices[0].otherDevice, "Studio");
    // Just the start of the name is checked; what follows the comma is left open.
    EXPECT_TRUE(notices[0].copyName.starts_with("Sign (from Laptop, ")) << notices[0].copyName;
    a.sync();
    const auto copy = a.row("Designs/" + notices[0].copyName);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->device, "Laptop");
    EXPECT_EQ(a.download(copy->id), "laptop edit");
    const auto sign = a.row("Designs/Sign.quarn");
    ASSERT_TRUE(sign);
    EXPECT_EQ(sign->rev, 3);
    EXPECT_EQ(a.download(sign->id), "third");
    // A's own document followed its three saves, so its link is at 3 without any load.
    EXPECT_EQ(on<std::optional<CloudFileLink>>(a.worker, [&] { return a.engine->link(signA); })->rev, 3);
    // B's document now stands for its copy, and the server's Sign.quarn is A's.
    b.sync();
    ASSERT_TRUE(b.link(onB));
    EXPECT_EQ(b.link(onB)->fileID, copy->id);
    EXPECT_EQ(b.row("Designs/Sign.quarn")->rev, 3);
}

TEST_F(CloudFilesLoopback, ADownloadReportsItsBytesAsTheyLand) {
    Computer a(cloud_.api(), transport_, folder_ / "a", "Studio");
    Computer b(cloud_.api(), transport_, folder_ / "b", "Laptop");
    std::string content(3 << 20, '\0');
    // Fills the body with a repeatable pattern of varying bytes: bits 13 to 20 of the product, so
    // i = 0, 1, 2 give 0, 187, 119. A lost or misplaced piece then shows in the comparison below.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
    a.save("Relief.quarn", content);
    a.sync();
    b.sync();
    const auto row = b.row("Designs/Relief.quarn");
    ASSERT_TRUE(row);

    // Guards `reports`, which the progress callback fills on another thread while the test thread
    // reads it at the end.
    std::mutex lock;
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    std::promise<CloudResult<CloudFiles::Downloaded>> got;
    b.worker.post([&] {
        b.engine->downloadCurrentRevision(
            row->id,
            [&](std::int64_t received, std::int64_t announced) {
                std::lock_guard hold(lock);
                reports.emplace_back(received, announced);
            },
            [&](CloudResult<CloudFiles::Downloaded> result) { got.set_value(std::move(result)); });
    });
    auto future = got.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto result = future.get();
    ASSERT_FALSE(result.error);
    EXPECT_EQ(fileio::readFile(result.value->url).value_or(""), content);

    std::lock_guard hold(lock);
    const auto size = static_cast<std::int64_t>(content.size());
    ASSERT_GE(reports.size(), 3u) << "a 3 MiB body arrives in more than one piece";
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, size) << i;
        if (i > 0) {
            // Strictly greater, so a report that repeats the previous count fails too. The counts
            // are running totals, not piece sizes.
            EXPECT_GT(reports[i].first, reports[i - 1].first) << i;
        }
    }
    EXPECT_GT(reports.front().first, 0);
    EXPECT_EQ(reports.back().first, size);
}

TEST_F(CloudFilesLoopback, AnExpiredStorageAddressStartsTheUploadOver) {
    Computer a(cloud_.api(), transport_, folder_ / "a", "Studio");
    // Sent before the save, so the expiry is in place when the sync asks for a storage address.
    control(transport_, timers_, cloud_.api() + "_fake/files", R"({"expireNext":true})");
    a.save("Plan.quarn", "plan");
    a.sync();
    EXPECT_EQ(a.status(), CloudFilesStatus::synced());
    const auto row = a.row("Designs/Plan.quarn");
    ASSERT_TRUE(row);
    EXPECT_EQ(a.download(row->id), "plan");
    std::size_t starts = 0;
    for (const auto& request : control(transport_, timers_, cloud_.api() + "_fake/requests"))
        if (request["method"] == "POST" && request["path"] == "/v1/files") ++starts;
    // One start for the address that expired and one for the upload that replaced it, both within
    // the single sync() above.
    EXPECT_EQ(starts, 2u);
}

} // namespace
} // namespace quarn
