/*
 * Runs the CloudFiles engine against a fake server, a scratch folder and a task queue that moves
 * only when told to. A test writes a document and enqueues it, which puts a copy in the staging
 * folder and an entry in the queue. It then starts a run with sync or drain and pumps the task
 * queue until the replies have been handled. Afterwards it compares the server's calls with the
 * engine's status, links, notices and files on disk. The state is stored under the root folder, so
 * a second engine made on the same root carries on where the first stopped.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "FakeCloudFilesServer.h"
#include "QuarnCore/CloudFiles/CloudFiles.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace quarn::cloudfilestest {
namespace {

namespace fs = std::filesystem;
using Case = CloudFilesStatus::Case;

constexpr double march5 = 762868800.0; // 5 March 2025 12:00 UTC

// The order of the members matters. The server is built on the queue and docs on base, so those
// must come first. The engine is declared last and is therefore destroyed before the queue and the
// server it uses. The queue's clock stands at march5, which fixes the dates in conflict names and
// the age of trashed rows.
struct EngineRig : ::testing::Test {
    ManualTaskQueue queue{"com.quarn.cloud-files", 0, march5};
    FakeCloudFilesServer server{queue};
    fs::path base = scratchFolder("cloudfiles-engine");
    fs::path docs = base / "docs";
    std::unique_ptr<CloudFiles> engine;

    void SetUp() override {
        fs::create_directories(docs);
        engine = make("Studio");
    }
    // The engine goes first, so that it no longer exists when its folder is removed.
    void TearDown() override {
        engine.reset();
        fs::remove_all(base);
    }

    // Each engine gets the same root, so a new one loads whatever the last one stored. Tests that
    // want a blank start delete the support folder beforehand. The fixed time zone keeps the dates
    // in conflict names independent of the machine.
    std::unique_ptr<CloudFiles> make(const std::string& device, FakeCloudFilesServer* on = nullptr) {
        CloudFiles::Config config;
        config.root = CloudFiles::root(base / "support", "acct");
        config.accountID = "acct";
        config.device = device;
        config.server = on ? on : &server;
        config.timeZone = "UTC";
        return std::make_unique<CloudFiles>(std::move(config), queue);
    }

    // Returns the document's path, which is also the key under which link finds it again. Writing
    // the same name twice therefore stands for saving a document again.
    fs::path write(const std::string& name, const std::string& content) {
        fileio::writeFileAtomically(docs / name, content);
        return docs / name;
    }
    // Nothing is finished until runPending has delivered the replies, so done has to be checked
    // after it. The ASSERT leaves only this helper, not the test that called it, so the checks
    // that follow still run after a failure here.
    void sync() {
        bool done = false;
        engine->sync([&] { done = true; });
        queue.runPending();
        ASSERT_TRUE(done);
    }
    // For tests about the upload queue alone. Use sync where the engine must first learn the
    // server's rows or its usage figures.
    void drain() {
        bool done = false;
        engine->drain([&] { done = true; });
        queue.runPending();
        ASSERT_TRUE(done);
    }
    // Keeps the order of the queue, so comparing two of these lists also compares the order of
    // sending.
    std::vector<std::string> queuedPaths() const {
        std::vector<std::string> paths;
        for (const auto& u : engine->queue()) paths.push_back(u.path);
        return paths;
    }
    // Counts each entry in the folder, so an upload with a thumbnail counts twice. The iterator
    // throws if the folder does not exist.
    std::size_t stagedFiles() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(engine->rootFolder() / "staging")) ++n;
        return n;
    }
    // The last field stays empty, so these replies carry no limit on file size.
    // PullAppliesPagesAndPurges fills it in and sees the engine's limit change.
    CloudFilesUsage usage(std::int64_t used, std::int64_t quota) { return CloudFilesUsage{used, quota, 0, std::nullopt}; }
};

TEST_F(EngineRig, AnEmptyQueueEndsSyncedWithoutAUsageCall) {
    drain();
    EXPECT_EQ(engine->status(), CloudFilesStatus::synced());
    EXPECT_EQ(server.count("usage"), 0u);
    // The state is saved even though there was nothing to send.
    EXPECT_TRUE(fs::exists(engine->rootFolder() / "state.json"));
}

TEST_F(EngineRig, ADesignGoesUpAndLinksItsDocument) {
    const auto doc = write("Sign.quarn", "design-1");
    const auto queued = engine->enqueueDesign(doc, std::string("\x89PNG"));
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->path, "Designs/Sign.quarn");
    // One copy of the document and one of its thumbnail.
    EXPECT_EQ(stagedFiles(), 2u);
    ASSERT_EQ(engine->listing().size(), 1u);
    EXPECT_TRUE(engine->listing()[0].isPending());
    sync();
    EXPECT_EQ(engine->status(), CloudFilesStatus::synced());
    EXPECT_TRUE(engine->queue().empty());
    EXPECT_EQ(stagedFiles(), 0u);
    // The thumbnail is not counted as an upload of its own.
    EXPECT_EQ(engine->uploads(), 1);
    const auto link = engine->link(doc);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->rev, 1);
    // Base 0 says that this device knows of no earlier revision.
    EXPECT_EQ(server.starts.at(0).baseRev, 0);
    EXPECT_EQ(server.starts.at(0).device, "Studio");
    // Thumbnails are stored under file id and revision, so a picture from an older revision is not
    // mistaken for the current one.
    EXPECT_TRUE(fs::exists(engine->rootFolder() / "thumbs" / (*link->fileID + "-1.png")));
    // Saved again unchanged: nothing queued, staging untouched.
    EXPECT_FALSE(engine->enqueueDesign(doc, std::nullopt));
    EXPECT_EQ(stagedFiles(), 0u);
    // Changed: goes up against revision 1.
    write("Sign.quarn", "design-2");
    ASSERT_TRUE(engine->enqueueDesign(doc, std::nullopt));
    sync();
    // The base comes from the document's link, which the first upload left at revision 1.
    EXPECT_EQ(server.starts.back().baseRev, 1);
    EXPECT_EQ(engine->link(doc)->rev, 2);
}

TEST_F(EngineRig, DrainDuringARunReturnsAtOnce) {
    engine->enqueueDesign(write("A.quarn", "a"), std::nullopt);
    bool first = false, second = false;
    engine->drain([&] { first = true; });
    // The first call has already started a run, so this one reports back before the queue is
    // pumped and starts nothing of its own. Its callback therefore does not mean that the files
    // have gone up.
    engine->drain([&] { second = true; });
    EXPECT_TRUE(second);
    EXPECT_FALSE(first);
    EXPECT_EQ(engine->status(), CloudFilesStatus::syncing());
    queue.runPending();
    EXPECT_TRUE(first);
    // A second run would have shown up here as a second start.
    EXPECT_EQ(server.count("start"), 1u);
}

TEST_F(EngineRig, SizeAndQuotaLimits) {
    auto limits = engine->limits();
    limits.maxFileBytes = 10;
    engine->setLimits(limits);
    // The limit is inclusive: 10 bytes are queued under a limit of 10, while 11 are refused at
    // once with a notice.
    engine->enqueueImport(write("ten.png", std::string(10, 'a')), std::nullopt, std::nullopt);
    EXPECT_EQ(engine->queue().size(), 1u);
    EXPECT_FALSE(engine->enqueueImport(write("eleven.png", std::string(11, 'b')), std::nullopt, std::nullopt));
    const auto notices = engine->takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], CloudFilesNotice::tooBig("eleven.png", 11));
    // Taking the notices also clears them, so each is shown once.
    EXPECT_TRUE(engine->takeNotices().empty());
    // Queued under a larger limit, then the limit shrank: given up at send time, no server call.
    limits.maxFileBytes = 100;
    engine->setLimits(limits);
    engine->enqueueImport(write("big.png", std::string(11, 'c')), std::nullopt, std::nullopt);
    limits.maxFileBytes = 10;
    engine->setLimits(limits);
    drain();
    // The one start belongs to ten.png, which was still queued from above.
    EXPECT_EQ(server.count("start"), 1u);
    EXPECT_EQ(engine->takeNotices(), std::vector{CloudFilesNotice::tooBig("big.png", 11)});
    // Giving up an upload also removes its staged copy.
    EXPECT_EQ(stagedFiles(), 0u);

    // 900 of 1000 used: 100 bytes go, the next 101 wait.
    limits.maxFileBytes = 1000;
    engine->setLimits(limits);
    server.usageReply = usage(900, 1000);
    sync(); // fetches usage
    // With 900 of 1000 bytes used, this file fits exactly, as 900 + 100 = 1000. The next one does
    // not, because 900 + 101 = 1001 is too much even by figures that leave out the file just sent.
    engine->enqueueImport(write("hundred.png", std::string(100, 'd')), std::nullopt, std::nullopt);
    engine->enqueueImport(write("more.png", std::string(101, 'e')), std::nullopt, std::nullopt);
    server.usageReply = usage(900, 1000); // the server's figures lag behind
    drain();
    EXPECT_EQ(engine->status(), CloudFilesStatus::overQuota());
    // A file that does not fit stays queued for a later run instead of being dropped.
    EXPECT_EQ(queuedPaths(), std::vector<std::string>{"Imports/more.png"});
}

TEST_F(EngineRig, ServerTroubleKeepsTheQueueInOrder) {
    for (const char* name : {"a.png", "b.png", "c.png"}) engine->enqueueImport(write(name, name), std::nullopt, std::nullopt);
    const auto before = queuedPaths();
    // A single error is enough. It ends the run at the first file, so the server sees one start
    // and the other two files are not offered.
    server.startErrors.push_back(FakeCloudFilesServer::error(503, "unavailable"));
    sync();
    EXPECT_EQ(engine->status().value, Case::problem);
    EXPECT_EQ(engine->status().text, "The Tavren server couldn't take your files just now. They're safe on this "
                                     "device and will go up later.");
    EXPECT_EQ(queuedPaths(), before);
    EXPECT_EQ(server.count("start"), 1u);
    EXPECT_EQ(stagedFiles(), 3u);
}

// One row per outcome of the runner's error table.
TEST_F(EngineRig, ErrorTable) {
    // The status alone does not decide the outcome. Status 400 appears with four codes:
    // too_many_files stops the run, too_large gives a notice about size, bad_name a notice with
    // the server's message, and upload_expired no notice at all. Two uploads left means the run
    // stopped at the first; none left means it carried on to the second.
    const struct {
        const char* what;
        std::exception_ptr error;
        Case status;
        std::size_t left; // uploads still queued of the two
        std::optional<CloudFilesNotice> notice;
    } rows[] = {
        {"offline", std::make_exception_ptr(TransportError(TransportError::Kind::cannotConnect, "x")), Case::offline, 2, {}},
        {"signed out", FakeCloudFilesServer::error(401, "expired"), Case::signedOut, 2, {}},
        {"unverified", FakeCloudFilesServer::error(403, "email_unverified"), Case::signedOut, 2, {}},
        {"full", FakeCloudFilesServer::error(507, "full"), Case::overQuota, 2, {}},
        {"throttled", FakeCloudFilesServer::error(429, "slow_down", "Slow down."), Case::problem, 2, {}},
        {"timeout", FakeCloudFilesServer::error(408, "timeout", "Late."), Case::problem, 2, {}},
        {"too many", FakeCloudFilesServer::error(400, "too_many_files", "Too many."), Case::problem, 2, {}},
        {"too large", FakeCloudFilesServer::error(413, "big"), Case::synced, 0,
         CloudFilesNotice::tooBig("first.png", 5)},
        {"too large code", FakeCloudFilesServer::error(400, "too_large"), Case::synced, 0,
         CloudFilesNotice::tooBig("first.png", 5)},
        {"refused", FakeCloudFilesServer::error(400, "bad_name", "Bad name."), Case::synced, 0,
         CloudFilesNotice::rejected("first.png", "Bad name.")},
        {"server down", FakeCloudFilesServer::error(500, "oops"), Case::problem, 2, {}},
        {"gone", FakeCloudFilesServer::error(404, "not_found"), Case::synced, 0, {}},
        {"expired", FakeCloudFilesServer::error(400, "upload_expired"), Case::synced, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Every row starts from nothing. The engine is dropped before its folder is deleted, files
        // sent for an earlier row must not cause conflicts, and the calls are cleared because
        // usage requests are counted per row.
        engine.reset();
        fs::remove_all(base / "support");
        server.files.clear();
        server.calls.clear();
        server.usageReply = usage(0, 0);
        engine = make("Studio");
        engine->enqueueImport(write("first.png", "first"), std::nullopt, std::nullopt);
        engine->enqueueImport(write("second.png", "second"), std::nullopt, std::nullopt);
        // Only the first start fails. Any later one gets the normal reply, which is how the second
        // file shows whether the run went on.
        server.startErrors = {row.error};
        drain();
        EXPECT_EQ(engine->status().value, row.status);
        EXPECT_EQ(engine->queue().size(), row.left);
        // Staged copies and queue entries go together: what is kept can still be sent, and what is
        // dropped leaves no file behind.
        EXPECT_EQ(stagedFiles(), row.left);
        const auto notices = engine->takeNotices();
        if (row.notice) {
            EXPECT_EQ(notices, std::vector{*row.notice});
        } else {
            EXPECT_TRUE(notices.empty());
        }
        // When the server says it is full, the engine asks for the usage figures once.
        if (row.status == Case::overQuota) {
            EXPECT_EQ(server.count("usage"), 1u);
        }
        if (row.status == Case::problem) {
            EXPECT_FALSE(engine->status().text.empty());
        }
        // The store on disk holds what memory holds.
        EXPECT_EQ(CloudFilesStore::inFolder(engine->rootFolder(), "acct").load().queue, engine->queue());
    }
}

TEST_F(EngineRig, RestartsGiveUpAtTheFourth) {
    engine->enqueueImport(write("a.png", "a"), std::nullopt, std::nullopt);
    engine->enqueueImport(write("b.png", "b"), std::nullopt, std::nullopt);
    // Four errors for one file. Each of the first three makes the engine start the upload again,
    // and the fourth turns into a notice with the server's own message. The next file is not held
    // back by this and goes up normally.
    for (int i = 0; i < 4; ++i) server.startErrors.push_back(FakeCloudFilesServer::error(410, "upload_expired", "Expired."));
    drain();
    EXPECT_EQ(server.count("start Imports/a.png"), 4u);
    EXPECT_EQ(engine->takeNotices(), std::vector{CloudFilesNotice::rejected("a.png", "Expired.")});
    EXPECT_EQ(engine->status(), CloudFilesStatus::synced());
    EXPECT_TRUE(engine->queue().empty());
    EXPECT_EQ(server.atPath("Imports/b.png")->content, "b");
}

TEST_F(EngineRig, AnExpiredStorageAddressStartsTheUploadOver) {
    engine->enqueueImport(write("a.png", "a"), std::nullopt, std::nullopt);
    // This 403 comes from sending the bytes and not from starting the upload. It must not be taken
    // for a lost sign-in, which is what a 403 at the start leads to in ErrorTable. A new start
    // gets a fresh address, hence the two starts and no notice.
    server.bytesErrors.push_back(FakeCloudFilesServer::error(403, "AccessDenied", "Request has expired"));
    drain();
    EXPECT_EQ(server.count("start"), 2u);
    EXPECT_EQ(engine->status(), CloudFilesStatus::synced());
    ASSERT_TRUE(server.atPath("Imports/a.png"));
    EXPECT_TRUE(engine->takeNotices().empty());
}

TEST_F(EngineRig, DesignConflictsBecomeCopiesOfThisDevice) {
    const auto doc = write("Table.quarn", "mine");
    // Another device already holds the path, and this document has no link to that file, so its
    // upload meets a conflict.
    server.put("Designs/Table.quarn", "theirs", "Studio iMac");
    engine->enqueueDesign(doc, std::nullopt);
    sync();
    const std::string copy = "Designs/Table (from Studio, Mar 5, 2025).quarn";
    ASSERT_TRUE(server.atPath(copy));
    EXPECT_EQ(server.atPath(copy)->content, "mine");
    EXPECT_EQ(server.atPath("Designs/Table.quarn")->content, "theirs");
    // The notice carries the name asked for, the name of the copy and the device whose file was in
    // the way.
    EXPECT_EQ(engine->takeNotices(), std::vector{CloudFilesNotice::conflict(
                                         "Table.quarn", "Table (from Studio, Mar 5, 2025).quarn", "Studio iMac")});
    // The copy went up with no base and the link follows it.
    EXPECT_EQ(server.starts.back().baseRev, 0);
    EXPECT_EQ(engine->link(doc)->path, copy);
    EXPECT_EQ(engine->status(), CloudFilesStatus::synced());

    // A copy name that is taken gets a number; an earlier suffix does not pile up.
    EXPECT_EQ(CloudFiles::strip("Designs/Table (from Mac, Jan 3, 2025) 2.quarn", " \\(from [^()]*\\)( \\d+)?$"),
              "Designs/Table.quarn");
    // The pattern is applied to the name without its extension, so "$" matches just before ".png".
    // A name that does not match comes back unchanged.
    EXPECT_EQ(CloudFiles::strip("Imports/photo 3.png", " \\d+$"), "Imports/photo.png");
    EXPECT_EQ(CloudFiles::strip("notes", " \\d+$"), "notes");
}

TEST_F(EngineRig, ConflictLinkResetAndRenameLimit) {
    const auto doc = write("Table.quarn", "mine");
    engine->enqueueDesign(doc, std::nullopt);
    // Every start meets a conflict with a new row at the asked path.
    for (int i = 0; i < 6; ++i) server.startErrors.push_back(std::make_exception_ptr(CloudFileConflict(std::nullopt)));
    bool done = false;
    engine->drain([&] { done = true; });
    queue.runPending();
    ASSERT_TRUE(done);
    // The first start asks for the original path and the five after it for a copy name. The sixth
    // conflict ends the attempts.
    EXPECT_EQ(server.count("start"), 6u);
    EXPECT_EQ(server.starts[1].path, "Designs/Table (from Studio, Mar 5, 2025).quarn");
    EXPECT_EQ(server.starts[1].baseRev, 0);
    // Each new copy name is built from the plain one, so the suffix does not repeat. It gets no
    // number either, because no known file holds that name.
    EXPECT_EQ(server.starts[2].path, "Designs/Table (from Studio, Mar 5, 2025).quarn");
    const auto notices = engine->takeNotices();
    // Five conflict notices and one final refusal. The conflicts were raised without a row, so
    // they have no other device to name.
    ASSERT_EQ(notices.size(), 6u);
    EXPECT_EQ(notices.back(), CloudFilesNotice::rejected("Table.quarn", "The server kept refusing its name."));
    EXPECT_EQ(notices.front().otherDevice, std::nullopt);
    EXPECT_TRUE(engine->queue().empty());
    const auto link = engine->link(doc);
    ASSERT_TRUE(link);
    // The link survives but no longer points to a server file or revision, so it cannot lend an
    // old base to a later save.
    EXPECT_FALSE(link->fileID);
    EXPECT_EQ(link->rev, 0);
    EXPECT_EQ(link->sha256, "");
}

TEST_F(EngineRig, TakenCopyNamesAreNumbered) {
    server.put("Designs/Table.quarn", "theirs", "iMac");
    // Names are compared without regard to case. This one differs in its letters and in its
    // extension, yet it counts as taken and pushes the new copy to number 2.
    server.put("designs/table (from studio, mar 5, 2025).QUARN", "old copy", "iMac");
    engine->enqueueDesign(write("Table.quarn", "mine"), std::nullopt);
    sync();
    EXPECT_TRUE(server.atPath("Designs/Table (from Studio, Mar 5, 2025) 2.quarn"));
}

TEST_F(EngineRig, ImportsAreNamedFreelyAndQueuedOnce) {
    const auto photo = write("photo.png", "pixels");
    EXPECT_TRUE(engine->enqueueImport(photo, std::nullopt, std::nullopt));
    // The same file is already waiting, so a second request adds nothing.
    EXPECT_FALSE(engine->enqueueImport(photo, std::nullopt, std::nullopt));
    EXPECT_EQ(engine->queue().size(), 1u);
    // Designs have their own way in and are refused here, whatever they contain.
    EXPECT_FALSE(engine->enqueueImport(write("Plan.quarn", "d"), std::nullopt, std::nullopt));

    engine.reset();
    fs::remove_all(base / "support");
    CloudFile trashed = server.put("Imports/photo.png", "old", "iMac");
    // A file in the trash still holds its name, so the import below cannot become "photo.png".
    server.files[trashed.id].row.deleted = true;
    engine = make("Studio");
    // The engine has to fetch the server's rows first, as it chooses a free name from what it
    // knows at the time of queuing.
    sync();
    EXPECT_TRUE(engine->enqueueImport(write("photo.png", "new pixels"), std::nullopt, std::nullopt));
    // A second folder gives a different file with the same name. It becomes number 3 because names
    // already waiting in the queue are taken too.
    fs::create_directories(docs / "photo2");
    EXPECT_TRUE(engine->enqueueImport(write("photo2/photo.png", "other pixels"), std::nullopt, std::nullopt));
    EXPECT_EQ(queuedPaths(), (std::vector<std::string>{"Imports/photo 2.png", "Imports/photo 3.png"}));

    engine.reset();
    fs::remove_all(base / "support");
    server.files.clear();
    // Folder and extension differ only in case from the import below, which is enough to make it
    // "Photo 2.png".
    server.put("imports/photo.PNG", "x", "iMac");
    engine = make("Studio");
    sync();
    fs::create_directories(docs / "cap");
    engine->enqueueImport(write("cap/Photo.png", "caps"), std::nullopt, std::nullopt);
    EXPECT_EQ(queuedPaths(), std::vector<std::string>{"Imports/Photo 2.png"});
    // A file inside the engine's own folder is refused, or its working copies could be uploaded as
    // new imports.
    EXPECT_FALSE(engine->enqueueImport(engine->rootFolder() / "staging" / engine->queue()[0].staged, std::nullopt,
                                       std::nullopt));
}

TEST_F(EngineRig, ResavingReplacesWaitingUploadsButSparesTheOneInFlight) {
    const auto doc = write("Sign.quarn", "v1");
    // Set up early but used only by the first start, which happens in the drain further down.
    server.startErrors = {std::make_exception_ptr(TransportError(TransportError::Kind::cannotConnect, "x"))};
    engine->enqueueDesign(doc, std::nullopt);
    write("Sign.quarn", "v2");
    engine->enqueueDesign(doc, std::nullopt);
    write("Sign.quarn", "v3");
    engine->enqueueDesign(doc, std::nullopt);
    // Three saves leave one entry and one staged copy, since a waiting upload is replaced by the
    // newer one.
    EXPECT_EQ(engine->queue().size(), 1u);
    EXPECT_EQ(stagedFiles(), 1u);
    // Held in flight: a new save waits behind it.
    bool done = false;
    engine->drain([&] { done = true; });
    // The start has been sent and its reply waits in the task queue. From here on the entry may no
    // longer be replaced, so saving v4 adds a second one.
    ASSERT_TRUE(engine->inFlight());
    write("Sign.quarn", "v4");
    engine->enqueueDesign(doc, std::nullopt);
    EXPECT_EQ(engine->queue().size(), 2u);
    queue.runPending();
    ASSERT_TRUE(done);
    // The connection error leaves both entries queued for the next run.
    EXPECT_EQ(engine->status(), CloudFilesStatus::offline());
    drain();
    EXPECT_EQ(server.atPath("Designs/Sign.quarn")->content, "v4");
    // Revision 2 shows that v3 went up first and v4 after it. The base of 1 was not known when v4
    // was queued, so it must come from the result of the upload before it.
    EXPECT_EQ(server.atPath("Designs/Sign.quarn")->row.rev, 2);
    EXPECT_EQ(server.starts.back().baseRev, 1);
}

TEST_F(EngineRig, PartsGoInOrderFromTheirOffsets) {
    // Ten bytes in parts of four give offsets 0, 4 and 8, with two bytes in the last part. The
    // server lists the parts as 3, 1, 2, but each is cut by its number and they are sent in rising
    // order.
    server.partSize = 4;
    server.partOrder = {3, 1, 2};
    engine->enqueueImport(write("parts.svg", "0123456789"), std::nullopt, std::nullopt);
    drain();
    ASSERT_EQ(server.sentParts.size(), 3u);
    EXPECT_EQ(server.sentParts[0], (std::pair<std::int64_t, std::string>{1, "0123"}));
    EXPECT_EQ(server.sentParts[1], (std::pair<std::int64_t, std::string>{2, "4567"}));
    EXPECT_EQ(server.sentParts[2], (std::pair<std::int64_t, std::string>{3, "89"}));
    // The completion lists the parts in the same rising order, each with the etag it was given.
    EXPECT_EQ(server.completions.back(),
              (std::vector<CloudUploadedPart>{{1, "etag-1"}, {2, "etag-2"}, {3, "etag-3"}}));
    EXPECT_EQ(server.atPath("Imports/parts.svg")->content, "0123456789");
}

// A server that offers one part and does not say how large it is. Only the start differs from the
// base class, so the rest of the upload runs as usual.
struct NoPartSize : FakeCloudFilesServer {
    using FakeCloudFilesServer::FakeCloudFilesServer;
    void startFileUpload(CloudFileUploadRequest request, CloudDone<CloudFileUploadStart> done,
                         CloudCallOptions options) override {
        starts.push_back(request);
        CloudFileUpload upload;
        upload.id = "up-1";
        upload.parts = {{1, {"PUT", "https://store.test/up-1/1", {}}}};
        // Records the upload as open under the id just handed out, next to the request it belongs
        // to.
        open[upload.id] = Open{request, {}, {}};
        reply(options, done, CloudResult<CloudFileUploadStart>{CloudFileUploadStart{std::nullopt, upload}, nullptr});
    }
};

TEST_F(EngineRig, WithoutAPartSizePartOneCarriesTheFile) {
    NoPartSize other(queue);
    engine = make("Studio", &other);
    engine->enqueueImport(write("whole.svg", "whole file"), std::nullopt, std::nullopt);
    drain();
    ASSERT_EQ(other.sentParts.size(), 1u);
    EXPECT_EQ(other.sentParts[0].second, "whole file");
}

TEST_F(EngineRig, ThumbnailsFollowTheRowTheServerReturns) {
    // The file itself has arrived by then, so a thumbnail that fails is not a problem for the
    // user: the status is synced and the local picture is still stored.
    server.thumbnailErrors.push_back(FakeCloudFilesServer::error(500, "oops"));
    engine->enqueueImport(write("a.png", "a"), std::nullopt, std::string("PNG-a"));
    drain();
    const auto a = server.atPath("Imports/a.png")->row;
    EXPECT_EQ(fileio::readFile(engine->rootFolder() / "thumbs" / (a.id + "-1.png")), "PNG-a");
    EXPECT_EQ(engine->status(), CloudFilesStatus::synced());

    // Now storing the thumbnail raises the revision from 1 to 2. The known row, the link and the
    // name of the local picture must all follow, or the next save would go up against a base that
    // is out of date.
    server.thumbnailRaisesRev = true;
    const auto doc = write("T.quarn", "t");
    engine->enqueueDesign(doc, std::string("PNG-t"));
    drain();
    const auto t = server.atPath("Designs/T.quarn")->row;
    EXPECT_EQ(t.rev, 2);
    EXPECT_EQ(engine->state().files.at(t.id).rev, 2);
    EXPECT_EQ(engine->link(doc)->rev, 2);
    EXPECT_TRUE(fs::exists(engine->rootFolder() / "thumbs" / (t.id + "-2.png")));
    EXPECT_FALSE(fs::exists(engine->rootFolder() / "thumbs" / (t.id + "-1.png")));
    EXPECT_EQ(stagedFiles(), 0u);
}

TEST_F(EngineRig, PullAppliesPagesAndPurges) {
    // Answers each request for changes with the next prepared page and notes the revision asked
    // for. A page must be queued for every pull, as front() on an empty deque is undefined.
    struct Paged : FakeCloudFilesServer {
        using FakeCloudFilesServer::FakeCloudFilesServer;
        std::deque<CloudFilesChanges> pages;
        void filesChanges(std::int64_t since, CloudDone<CloudFilesChanges> done, CloudCallOptions options) override {
            calls.push_back("changes " + std::to_string(since));
            auto page = pages.front();
            pages.pop_front();
            reply(options, done, CloudResult<CloudFilesChanges>{page, nullptr});
        }
    } paged(queue);
    engine = make("Studio", &paged);
    const double now = march5;
    auto row = [&](std::string id, bool deleted, std::optional<double> purgeAt, double modified, std::int64_t rev = 1) {
        return CloudFile::make(id, "Imports/" + id + ".png", std::nullopt, 1, id, modified, {}, rev, deleted, {}, purgeAt);
    };
    // A trashed row with a purge time goes once that time is reached, so trashPast is dropped at
    // exactly now and trashFuture stays. Without one, its age counts from the modified time: 30
    // days to the second is kept and 31 is dropped. The second page is marked full and therefore
    // replaces the known rows instead of adding to them.
    paged.pages = {
        {10, false,
         {row("live", false, {}, now), row("trashFuture", true, now + 10, now), row("trashPast", true, now, now),
          row("old30", true, {}, now - 30 * 86400.0), row("old31", true, {}, now - 31 * 86400.0)},
         {}},
        {4, true, {row("live", false, {}, now, 1)}, {}},
    };
    // The fourth figure is the server's limit for one file, which the engine takes over.
    paged.usageReply = CloudFilesUsage{1, 100, 0, 1234};
    bool done = false;
    engine->pull([&](std::exception_ptr e) {
        EXPECT_FALSE(e);
        done = true;
    });
    queue.runPending();
    ASSERT_TRUE(done);
    std::vector<std::string> ids;
    for (const auto& [id, file] : engine->state().files) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"live", "old30", "trashFuture"}));
    EXPECT_EQ(engine->limits().maxFileBytes, 1234);
    EXPECT_EQ(engine->state().rev, 10);
    engine->pull([](std::exception_ptr) {});
    queue.runPending();
    EXPECT_EQ(engine->state().rev, 4); // a lower revision is taken
    // Two rows disappeared without being mentioned, because the full page did not list them.
    EXPECT_EQ(engine->state().files.size(), 1u);
    EXPECT_TRUE(engine->state().lastFullRefresh);
    // The second request continues from revision 10, which the first page left in the state. Each
    // pull asks for the changes first and the usage after them.
    EXPECT_EQ(paged.calls, (std::vector<std::string>{"changes 0", "usage", "changes 10", "usage"}));
}

TEST_F(EngineRig, AnUnreadablePageChangesNothing) {
    // Gives the state file real content, so that comparing it before and after means something.
    engine->enqueueImport(write("a.png", "a"), std::nullopt, std::nullopt);
    sync();
    const auto before = fileio::readFile(engine->rootFolder() / "state.json");
    server.changesErrors.push_back(std::make_exception_ptr(CloudError(
        0, "unreadable", "The Tavren server sent a files reply Tavren can't read (changes). Nothing was changed.")));
    sync();
    EXPECT_EQ(engine->status(), CloudFilesStatus::problem("The Tavren server sent a files reply Tavren can't read "
                                                          "(changes). Nothing was changed."));
    // The comparison is byte for byte, so even a rewrite with a different revision or time would
    // be noticed.
    EXPECT_EQ(fileio::readFile(engine->rootFolder() / "state.json"), before);
}

TEST_F(EngineRig, ListingShowsPendingRowsThatReplaceNoLiveRow) {
    server.put("Designs/A.quarn", "server", "iMac");
    // A second row, in the trash, to set beside the live one.
    CloudFile trashed = server.put("Designs/T.quarn", "gone", "iMac");
    server.files[trashed.id].row.deleted = true;
    sync();
    // Held offline so they stay queued.
    fs::create_directories(docs / "x");
    engine->enqueueDesign(write("A.quarn", "local"), std::nullopt);
    engine->enqueueDesign(write("x/a.quarn", "lower"), std::nullopt);
    engine->enqueueDesign(write("T.quarn", "again"), std::nullopt);
    const auto rows = engine->listing();
    std::vector<std::string> shown;
    for (const auto& row : rows) shown.push_back((row.isPending() ? "pending " : "") + row.path);
    // A.quarn is hidden because a live row has exactly that path. The lowercase a.quarn is shown,
    // as the listing compares paths by exact case, unlike the search for a free name. T.quarn is
    // shown because the row at its path is in the trash and so is not replaced by it.
    EXPECT_EQ(shown, (std::vector<std::string>{"Designs/A.quarn", "Designs/T.quarn", "pending Designs/a.quarn",
                                               "pending Designs/T.quarn"}));
    EXPECT_EQ(rows[2].device, "Studio");
    // A waiting file has no revision yet and carries this device's name.
    EXPECT_EQ(rows[2].rev, 0);
    EXPECT_TRUE(engine->owns(engine->rootFolder() / "cache" / "x"));
    EXPECT_FALSE(engine->owns(engine->rootFolder()));
    // The neighbouring folder starts with the same text but lies outside the root, so comparing
    // the beginning of the path as plain text would not do. The root itself does not count as
    // owned either, only what is inside it.
    EXPECT_FALSE(engine->owns(fs::path(engine->rootFolder().string() + "-old") / "x"));
}

TEST_F(EngineRig, AnEngineDroppedBeforeSendingLeavesTheUploadForTheNext) {
    const auto doc = write("Crash.quarn", "c");
    engine->enqueueDesign(doc, std::nullopt);
    engine->enqueueImport(write("lost.png", "l"), std::nullopt, std::nullopt);
    bool done = false;
    engine->drain([&] { done = true; }); // start sent, reply not yet read
    engine.reset();
    // The reply arrives after the engine has gone. It must be ignored, and the callback of the
    // unfinished run is not called.
    queue.runPending();
    EXPECT_FALSE(done);
    // The staged copy of the import disappears meanwhile.
    const auto staged = CloudFilesStore::inFolder(CloudFiles::root(base / "support", "acct"), "acct").load().queue;
    // Read straight from disk, as there is no engine now. Both entries are there, since starting
    // an upload does not take it off the stored queue.
    ASSERT_EQ(staged.size(), 2u);
    fs::remove(CloudFiles::root(base / "support", "acct") / "staging" / staged[1].staged);
    engine = make("Studio");
    // On loading, an entry whose staged copy is missing is dropped, because there is nothing left
    // to send for it. The other is kept and goes up in the next run.
    EXPECT_EQ(engine->queue().size(), 1u);
    drain();
    EXPECT_EQ(server.atPath("Designs/Crash.quarn")->content, "c");
    EXPECT_TRUE(engine->queue().empty());
}

} // namespace
} // namespace quarn::cloudfilestest
