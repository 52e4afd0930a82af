#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QBuffer>
#include <QImage>
#include <QThread>
#include <nlohmann/json.hpp>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/CloudFiles/CloudFiles.h"
#include "QuarnCore/Foundation/Base64.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/VectorPainter.h"
#include "QuarnPlatform/Images/QtVectorPainter.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnPlatform/tests/Network/FakeCloudControl.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/OpenDesignUpdates.h"
#include "QuarnUI/model/RecentDesigns.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// The model on a manual main queue over the real engine and session, against
// the fake cloud over TLS. Replies from the network land on the main queue,
// which the test runs until what it waits for is there.
class CloudFilesModelLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        testing::testApp();
        fs::create_directories(tls);
        cloud = std::make_unique<testing::FakeCloud>(tls.string());
        ASSERT_TRUE(cloud->ready()) << "the fake cloud did not start: python3-aiohttp and python3-trustme are needed";
        std::ifstream in(tls / "ca.pem");
        const std::string ca((std::istreambuf_iterator<char>(in)), {});
        transport = std::make_unique<QtHttpTransport>(ca);
        CloudSession::Config config = testing::aliceSession(cloud->api("https"));
        session = std::make_unique<CloudSession>(std::move(config), *transport, sessionQueue);
        fs::create_directories(docs);
        VectorPainter::install(std::make_shared<QtVectorPainter>());
        model = std::make_unique<CloudFilesModel>([this] { return session.get(); }, folder / "support", main);
        model->recents().setTemporaryFolder((folder / "tmp").string());
        model->windowsAway = [] { return false; };
        model->deviceName = [] { return std::string("Workshop PC"); };
        model->start([this](auto follow) { this->follow = std::move(follow); });
    }
    void TearDown() override {
        model.reset();
        main.runPending();
        VectorPainter::install(nullptr);
        fs::remove_all(folder);
    }
    // Runs the main queue until `done` holds; false after 30 s of real time.
    bool until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (main.runPending() == 0) std::this_thread::yield();
        }
        return true;
    }
    nlohmann::json requests() { return testing::control(*transport, timers, cloud->api("https") + "_fake/requests"); }
    std::vector<nlohmann::json> requestsTo(const std::string& method, const std::string& ending) {
        std::vector<nlohmann::json> out;
        for (const auto& r : requests()) {
            const std::string path = r["path"].get<std::string>().substr(0, r["path"].get<std::string>().find('?'));
            if (r["method"] == method && path.ends_with(ending)) out.push_back(r);
        }
        return out;
    }
    fs::path saveDesign(const std::string& name) {
        const fs::path file = docs / name;
        fileio::writeFileAtomically(file.string(), "{\"design\":\"" + name + "\"}");
        model->designSaved(file, {VectorPath(Uuid::random(), {{0, 0}, {40, 0}, {40, 20}, {0, 20}}, true)});
        return file;
    }

    fs::path folder = scratchFolder("cloud-model-loopback");
    fs::path tls = folder / "tls";
    fs::path docs = folder / "docs";
    std::unique_ptr<testing::FakeCloud> cloud;
    QtTaskQueue timers{"com.quarn.test.timers"};
    QtTaskQueue sessionQueue{"com.quarn.cloud-session"};
    std::unique_ptr<QtHttpTransport> transport;
    std::unique_ptr<CloudSession> session;
    ManualTaskQueue main{"com.quarn.test.main", 0, 800'000'000};
    std::unique_ptr<CloudFilesModel> model;
    std::function<void(const CloudAccountState&)> follow;
};

TEST_F(CloudFilesModelLoopback, ASavedDesignGoesUpAfterTheDebounceWithItsThumbnailAndWaitsWhileOffline) {
    follow(CloudAccountState::live("user-alice"));
    ASSERT_TRUE(until([&] { return model->listed() && model->status() == CloudFilesStatus::synced(); }));

    saveDesign("Walnut Sign.quarn");
    ASSERT_TRUE(until([&] { return model->waiting() == 1; }));
    main.advance(3.9);
    EXPECT_TRUE(requestsTo("POST", "v1/files").empty()) << "nothing goes up before the debounce ends";
    main.advance(0.1);
    ASSERT_TRUE(until([&] { return model->waiting() == 0 && model->status() == CloudFilesStatus::synced(); }));

    ASSERT_EQ(requestsTo("POST", "v1/files").size(), 1u);
    const auto thumbnails = requestsTo("PUT", "/thumbnail");
    ASSERT_EQ(thumbnails.size(), 1u);
    const auto png = base64::decode(thumbnails[0]["body"].get<std::string>());
    ASSERT_TRUE(png);
    const fs::path pngFile = folder / "thumbnail.png";
    fileio::writeFileAtomically(pngFile.string(), std::string(png->begin(), png->end()));
    EXPECT_EQ(std::system(("pngcheck -q '" + pngFile.string() + "' >/dev/null").c_str()), 0);
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(pngFile.string()), "PNG"));
    EXPECT_EQ(image.size(), QSize(256, 256));
    EXPECT_EQ(std::string(thumbnails[0]["headers"].dump()).find("image/png") != std::string::npos, true);

    // The account lists it, and Open Recent shows it once, as this computer's design.
    ASSERT_TRUE(until([&] { return !model->files().empty(); }));
    const CloudFile uploaded = model->files()[0];
    EXPECT_EQ(uploaded.device, std::optional<std::string>("Workshop PC"));
    ASSERT_EQ(model->recentDesigns().size(), 1u);
    EXPECT_EQ(model->recentDesigns()[0].title(), "Walnut Sign");

    // The follow-up sync 2 s after the uploads sees the thumbnail the service took.
    main.advance(2);
    ASSERT_TRUE(until([&] { return model->status() == CloudFilesStatus::synced() && !model->files().empty() &&
                                   model->files()[0].thumbnail.has_value(); }));

    // The fake goes away: the next save waits on this computer.
    cloud.reset();
    saveDesign("Second.quarn");
    ASSERT_TRUE(until([&] { return model->waiting() == 1; })); // its thumbnail is drawn off the main queue
    main.advance(4);
    ASSERT_TRUE(until([&] { return model->status() == CloudFilesStatus::offline(); }));
    EXPECT_EQ(model->waiting(), 1);

    // A copy of the cloud design can't come now: the offline sentence.
    std::optional<CloudResult<fs::path>> got;
    model->download(uploaded, [&](CloudResult<fs::path> r) { got = std::move(r); });
    ASSERT_TRUE(until([&] { return got.has_value(); }));
    ASSERT_TRUE(got->error);
    EXPECT_EQ(CloudFilesModel::failureMessage(got->error), CloudFilesModel::offlineMessage);
    EXPECT_FALSE(model->downloading());
}

TEST_F(CloudFilesModelLoopback, TheRealEngineWorksOnItsOwnThreadAndAnswersOnTheMainQueue) {
    MainQueueCloudFiles engine({folder / "adapter", "user-alice", "Workshop PC", session.get()}, main);
    QThread* engineThread = nullptr;
    engine.onEngine([&](CloudFiles&) { engineThread = QThread::currentThread(); });
    ASSERT_NE(engineThread, nullptr);
    EXPECT_NE(engineThread, QThread::currentThread());

    // Staging runs on the worker, and its file errors still reach the caller.
    const fs::path plan = docs / "Plan.quarn";
    fileio::writeFileAtomically(plan.string(), "plan");
    engine.enqueueDesign(plan, std::nullopt);
    EXPECT_EQ(engine.waiting(), 1);
    EXPECT_ANY_THROW(engine.enqueueDesign(docs / "missing.quarn", std::nullopt));
    EXPECT_EQ(engine.waiting(), 1);

    QThread* syncedOn = nullptr;
    engine.sync([&] { syncedOn = QThread::currentThread(); });
    ASSERT_TRUE(until([&] { return syncedOn != nullptr; }));
    EXPECT_EQ(syncedOn, QThread::currentThread());
    EXPECT_EQ(engine.status(), CloudFilesStatus::synced());
    EXPECT_EQ(engine.waiting(), 0);
    EXPECT_EQ(engine.uploads(), 1);
    const auto listed = engine.listing();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, "Designs/Plan.quarn");
    EXPECT_TRUE(engine.owns(folder / "adapter" / "state.json"));
    EXPECT_FALSE(engine.owns(plan));

    // The open design's watcher goes through the same worker.
    std::optional<OpenDesignCloudState> state;
    QThread* stateOn = nullptr;
    engine.designUpdates()->openDesignState(plan.string(), [&](OpenDesignCloudState s) {
        stateOn = QThread::currentThread();
        state = std::move(s);
    });
    ASSERT_TRUE(until([&] { return state.has_value(); }));
    EXPECT_EQ(stateOn, QThread::currentThread());
    ASSERT_TRUE(state->link);
    EXPECT_EQ(state->link->rev, 1);

    std::optional<std::exception_ptr> trashed;
    QThread* trashedOn = nullptr;
    engine.trash(listed[0].id, [&](std::exception_ptr e) {
        trashedOn = QThread::currentThread();
        trashed = e;
    });
    ASSERT_TRUE(until([&] { return trashed.has_value(); }));
    EXPECT_FALSE(*trashed);
    EXPECT_EQ(trashedOn, QThread::currentThread());
    EXPECT_TRUE(engine.listing().at(0).deleted);
}

TEST_F(CloudFilesModelLoopback, TheRealEngineCanGoWhileItsCallIsInFlight) {
    // The change page never finishes, so the sync is still waiting on the server when the engine goes.
    testing::control(*transport, timers, cloud->api("https") + "_fake/next",
                     nlohmann::json{{"status", 200}, {"body", R"({"rev":1,"files":[]})"}, {"stall", true}}.dump());
    auto engine = std::make_unique<MainQueueCloudFiles>(
        MainQueueCloudFiles::Options{folder / "adapter", "user-alice", "Workshop PC", session.get()}, main);
    bool finished = false;
    engine->sync([&] { finished = true; });
    ASSERT_TRUE(until([&] { return !requestsTo("GET", "v1/files").empty(); }));
    engine.reset();
    main.runPending();
    EXPECT_FALSE(finished);

    // A reply that lands after the engine is gone reaches nothing either.
    auto again = std::make_unique<MainQueueCloudFiles>(
        MainQueueCloudFiles::Options{folder / "adapter", "user-alice", "Workshop PC", session.get()}, main);
    bool synced = false;
    again->sync([&] { synced = true; });
    again.reset();
    std::optional<CloudResult<CloudFilesUsage>> usage;
    session->filesUsage([&](CloudResult<CloudFilesUsage> r) { usage = std::move(r); }, {&main, {}});
    ASSERT_TRUE(until([&] { return usage.has_value(); }));
    main.runPending();
    EXPECT_FALSE(synced);
}

TEST_F(CloudFilesModelLoopback, AFileThumbnailAddressReadsNothingFromThisComputer) {
    follow(CloudAccountState::live("user-alice"));
    ASSERT_TRUE(until([&] { return model->listed() && model->status() == CloudFilesStatus::synced(); }));
    // A picture on this computer that a row's thumbnail address points at.
    const fs::path secret = folder / "secret.png";
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(secret.string()), "PNG"));
    const nlohmann::json row = {{"id", "f-local"},     {"path", "Imports/logo.png"}, {"kind", "picture"},
                                {"bytes", 10},          {"sha256", "00"},            {"rev", 1},
                                {"modified", "2026-12-01T10:00:00Z"}, {"deleted", false},
                                {"thumbnailUrl", "file://" + secret.string()}};
    testing::control(*transport, timers, cloud->api("https") + "_fake/next",
                     nlohmann::json{{"status", 200}, {"body", nlohmann::json{{"rev", 9}, {"files", {row}}}.dump()}}.dump());
    bool synced = false;
    model->syncNow([&] { synced = true; });
    ASSERT_TRUE(until([&] { return synced; }));
    ASSERT_EQ(model->files().size(), 1u);
    model->loadThumbnail(model->files()[0]);
    // The engine asks the service instead, which has none for it; the engine answers its calls in order.
    std::optional<std::optional<std::string>> answered;
    model->engine()->thumbnail("f-local", [&](std::optional<std::string> bytes) { answered = std::move(bytes); });
    ASSERT_TRUE(until([&] { return answered.has_value(); }));
    EXPECT_FALSE(*answered);
    EXPECT_FALSE(model->thumbnail(model->files()[0]));
    std::size_t asked = 0;
    for (const auto& r : requests()) asked += r["path"].get<std::string>().find("f-local/thumbnail") != std::string::npos;
    EXPECT_GE(asked, 1u);
}

} // namespace
} // namespace quarn
