/*
 * Tests how an open design learns of a newer revision and takes it over. The first two tests call
 * the pure rules with hand-made states and change logs. The fixture then runs the real engine
 * against the in-memory server, with a manual queue and a scratch folder, so a test decides when
 * uploads, pulls and replies happen. Work is requested from the engine first and takes effect once
 * the queue is run.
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
using Rule = std::optional<RemoteRevision>;

TEST(OpenDesignUpdateRules, RemoteRevisionOnlyForNewContentMadeElsewhere) {
    const CloudFileLink link{"f", "Designs/Table.quarn", 7, "old"};
    const auto row = [](std::int64_t rev, std::string sha, bool deleted = false) {
        return CloudFile::make("f", "Designs/Table.quarn", std::nullopt, 1, std::move(sha), 100, "Studio iMac", rev,
                               deleted);
    };
    // The last row meets every condition, and each of the others breaks one: the link's revision
    // is 7 and its digest "old", so an offer needs a higher revision, a known and different
    // digest, a live file, and content that isn't among the digests waiting to be sent.
    const struct {
        const char* what;
        OpenDesignCloudState state;
        bool offered;
    } rows[] = {
        {"no link", {std::nullopt, row(8, "new"), {}}, false},
        {"no file id", {CloudFileLink{std::nullopt, "Designs/Table.quarn", 7, "old"}, row(8, "new"), {}}, false},
        {"no row", {link, std::nullopt, {}}, false},
        {"same rev", {link, row(7, "new"), {}}, false},
        {"same digest", {link, row(8, "old"), {}}, false},
        {"empty digest", {link, row(8, ""), {}}, false},
        {"trashed", {link, row(8, "new", true), {}}, false},
        {"our own upload", {link, row(8, "new"), {"new"}}, false},
        {"newer", {link, row(8, "new"), {"other"}}, true},
    };
    for (const auto& r : rows) {
        const Rule got = OpenDesignUpdateRule::remoteRevision(r.state);
        EXPECT_EQ(got.has_value(), r.offered) << r.what;
        if (got) {
            // The name is the last part of the path, without its folder.
            EXPECT_EQ(*got, (RemoteRevision{"f", 8, "Studio iMac", 100, "Table.quarn"}));
        }
    }
}

TEST(OpenDesignUpdateRules, MergedChangeLogs) {
    const auto entry = [](int id, double date) {
        ChangeEntry e;
        // Two bytes are needed because the ids below pass 255. With the low byte alone, 1000 and
        // 1256 would both be 232 and merge as one entry.
        e.id.bytes[0] = std::uint8_t(id);
        e.id.bytes[1] = std::uint8_t(id >> 8);
        e.date = date;
        return e;
    };
    const auto a = entry(1, 600), b = entry(2, 900), c = entry(3, 900);
    // a is in both lists and comes out once. The order is by date, oldest first; b and c share
    // 900, and c, from the second list, is expected ahead of b.
    EXPECT_EQ(OpenDesignUpdateRule::mergedChangeLog({a, b}, {a, c}, 500), (std::vector<ChangeEntry>{a, c, b}));
    EXPECT_TRUE(OpenDesignUpdateRule::mergedChangeLog({a, b}, {a, c}, 0).empty());
    std::vector<ChangeEntry> mine, theirs;
    // Even dates on one side and odd ones on the other interleave to 0 through 599. Keeping 500 of
    // the 600 must drop the oldest 100, so the result runs from 100 to 599.
    for (int i = 0; i < 300; ++i) {
        mine.push_back(entry(1000 + i, 2.0 * i));
        theirs.push_back(entry(2000 + i, 2.0 * i + 1));
    }
    const auto merged = OpenDesignUpdateRule::mergedChangeLog(mine, theirs, 500);
    ASSERT_EQ(merged.size(), 500u);
    EXPECT_EQ(merged.front().date, 100);
    EXPECT_EQ(merged.back().date, 599);
}

struct OpenDesignRig : ::testing::Test {
    ManualTaskQueue queue{"com.quarn.cloud-files", 0, 762868800.0};
    FakeCloudFilesServer server{queue};
    fs::path base = scratchFolder("cloudfiles-open");
    std::unique_ptr<CloudFiles> engine;
    // Served in place of the real content by the next download, and by that one only.
    std::optional<std::string> tamper;

    void SetUp() override {
        fs::create_directories(base / "docs");
        CloudFiles::Config config;
        config.root = CloudFiles::root(base / "support", "acct");
        config.accountID = "acct";
        config.device = "Laptop";
        config.server = &server;
        // Stands in for the network: the file id is the last segment of the address the server
        // gave out. std::exchange clears tamper as it is read, so a second try gets the true
        // content.
        config.downloader = [this](std::string url, fs::path to, CloudFiles::Progress, CloudDone<CloudNothing> done) {
            const auto id = url.substr(url.rfind('/') + 1);
            fileio::writeFileAtomically(to, tamper ? *std::exchange(tamper, std::nullopt) : server.files.at(id).content);
            done({CloudNothing{}, nullptr});
        };
        engine = std::make_unique<CloudFiles>(std::move(config), queue);
    }
    void TearDown() override {
        // The engine goes before its folder, so it can't be using files that are being removed.
        engine.reset();
        fs::remove_all(base);
    }
    void drain() {
        engine->drain([] {});
        queue.runPending();
    }
    void sync() {
        engine->sync([] {});
        queue.runPending();
    }
    // Runs one download to its end. If no answer came, the result has neither value nor error, so
    // a check for either one fails.
    CloudResult<CloudFiles::Downloaded> download(const std::string& id) {
        std::optional<CloudResult<CloudFiles::Downloaded>> got;
        engine->downloadCurrentRevision(id, [](auto, auto) {}, [&](auto r) { got = r; });
        queue.runPending();
        return got.value_or(CloudResult<CloudFiles::Downloaded>{});
    }
};

TEST_F(OpenDesignRig, ANewerRevisionIsDownloadedAndAdopted) {
    const fs::path doc = base / "docs" / "Table.quarn";
    fileio::writeFileAtomically(doc, "mine 1");
    engine->enqueueDesign(doc, std::nullopt);
    EXPECT_EQ(engine->openDesignState(doc).waitingSHAs.size(), 1u);
    drain();
    const std::string id = *engine->link(doc)->fileID;
    // After the upload, the link and the server's row agree, so the design's own save is not
    // offered back.
    EXPECT_FALSE(OpenDesignUpdateRule::remoteRevision(engine->openDesignState(doc)));
    server.put("Designs/Table.quarn", "from studio", "Studio");
    sync();
    const auto offered = OpenDesignUpdateRule::remoteRevision(engine->openDesignState(doc));
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->rev, 2);
    EXPECT_EQ(offered->device, "Studio");

    // Same length as the true content, 11 bytes, so a size check would pass and only the digest
    // gives it away. The damaged file must not stay behind in tmp.
    tamper = "from studi0";
    const auto damaged = download(id);
    EXPECT_TRUE(damaged.error);
    EXPECT_TRUE(fs::is_empty(engine->rootFolder() / "tmp"));
    const auto got = download(id);
    ASSERT_TRUE(got.value);
    EXPECT_EQ(fileio::readFile(got.value->url), "from studio");

    // A save of the document waits, another is being sent: adopting spares only the one in flight.
    fileio::writeFileAtomically(doc, "mine 2");
    // Saving and queueing twice gives two entries, and the drain between them picks the first. The
    // queue isn't run yet, so that upload has begun but not finished.
    engine->enqueueDesign(doc, std::nullopt);
    engine->drain([] {}); // picks it: now in flight
    fileio::writeFileAtomically(doc, "mine 3");
    engine->enqueueDesign(doc, std::nullopt);
    ASSERT_EQ(engine->queue().size(), 2u);
    // The document gets the downloaded content before adopt is called, so file and link agree
    // afterwards.
    fileio::writeFileAtomically(doc, *fileio::readFile(got.value->url));
    engine->adopt(got.value->file, doc);
    ASSERT_EQ(engine->queue().size(), 1u);
    EXPECT_EQ(engine->queue()[0].id, *engine->inFlight());
    EXPECT_EQ(engine->link(doc)->rev, 2);
    queue.runPending();
    fs::remove(got.value->url);

    server.files[id].row.deleted = true;
    server.put("Designs/Other.quarn", "x", "Studio"); // so the pull brings the trashed row
    // Setting deleted by hand raises no revision. The put above raised the account's, and copying
    // it here makes this row newer than the engine's last pull.
    server.files[id].changedAt = server.rev;
    sync();
    EXPECT_EQ(CloudFilesStatus::of(download(id).error), CloudFilesStatus::problem("That file is no longer in your Tavren account."));
}

TEST_F(OpenDesignRig, ThumbnailsAreFetchedOncePerRevision) {
    // Logs which of the two calls was used: a plain address for one, "id " and the file id for the
    // other.
    struct Thumbs : FakeCloudFilesServer {
        using FakeCloudFilesServer::FakeCloudFilesServer;
        std::vector<std::string> asked;
        std::string answer = "PNG";
        void fetchBytes(std::string url, CloudDone<std::string> done, CloudCallOptions options) override {
            asked.push_back(url);
            reply(options, done, CloudResult<std::string>{answer, nullptr});
        }
        void fileThumbnail(std::string id, CloudDone<std::string> done, CloudCallOptions options) override {
            asked.push_back("id " + id);
            reply(options, done, CloudResult<std::string>{answer, nullptr});
        }
    } thumbs(queue);
    // A root of its own, so nothing kept by the fixture's first engine is read here.
    CloudFiles::Config config;
    config.root = CloudFiles::root(base / "support2", "acct");
    config.accountID = "acct";
    config.device = "Laptop";
    config.server = &thumbs;
    engine = std::make_unique<CloudFiles>(std::move(config), queue);
    CloudFile a = thumbs.put("Imports/a.png", "a", "Studio");
    thumbs.files[a.id].row.thumbnail = "https://thumbs.test/a.png";
    CloudFile b = thumbs.put("Imports/b.png", "b", "Studio");
    thumbs.files[b.id].row.thumbnail = "v1/files/" + b.id + "/thumbnail";
    CloudFile c = thumbs.put("Imports/c.png", "c", "Studio");
    sync();
    const auto thumb = [&](const std::string& id) {
        // The outer optional tells whether the callback ran, the inner one whether there was a
        // picture.
        std::optional<std::optional<std::string>> got;
        engine->thumbnail(id, [&](std::optional<std::string> bytes) { got = bytes; });
        queue.runPending();
        EXPECT_TRUE(got);
        return got.value_or(std::nullopt);
    };
    EXPECT_EQ(thumb(a.id), "PNG");
    EXPECT_EQ(thumb(a.id), "PNG");
    EXPECT_EQ(thumb(b.id), "PNG");
    // Three requests, two fetches: the second one for a was served from what the first had kept. A
    // full address is fetched directly, while the relative link for b goes by file id.
    EXPECT_EQ(thumbs.asked, (std::vector<std::string>{"https://thumbs.test/a.png", "id " + b.id}));
    EXPECT_EQ(thumb(c.id), std::nullopt);
    // The new content makes a revision 2, so the picture kept for revision 1 no longer serves.
    thumbs.put("Imports/a.png", "a2", "Studio");
    thumbs.files[a.id].row.thumbnail = "https://thumbs.test/a.png";
    sync();
    thumbs.answer = "";
    EXPECT_EQ(thumb(a.id), std::nullopt);
    EXPECT_FALSE(fs::exists(engine->rootFolder() / "thumbs" / (a.id + "-2.png")));
    // 1 << 20 is 1,048,576 bytes, so this answer is one byte over 1 MiB.
    thumbs.answer = std::string((1 << 20) + 1, 'p'); // no picture is that large
    EXPECT_EQ(thumb(a.id), std::nullopt);
    thumbs.answer = "PNG2";
    // Neither the empty nor the oversized answer was remembered, or this call would not have
    // reached the server again.
    EXPECT_EQ(thumb(a.id), "PNG2");
    EXPECT_TRUE(fs::exists(engine->rootFolder() / "thumbs" / (a.id + "-2.png")));

    const fs::path doc = base / "docs" / "Queued.svg";
    fileio::writeFileAtomically(doc, "svg");
    engine->enqueueImport(doc, std::nullopt, std::string("STAGED"));
    // An import still in the queue has no file id, so its picture is asked for by the queue
    // entry's id and comes from the one handed over with it.
    EXPECT_EQ(thumb("pending:" + engine->queue()[0].id.string()), "STAGED");
}

} // namespace
} // namespace quarn::cloudfilestest
