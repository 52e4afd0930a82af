#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/OpenDesignUpdates.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

using testing::ModelHarness;

// An engine whose answers the test holds and gives.
struct ScriptedEngine : DesignUpdatesEngine {
    OpenDesignCloudState state;
    std::optional<CloudResult<CloudFiles::Downloaded>> download;
    std::function<void()> duringDownload;
    std::vector<std::int64_t> adopted;
    void openDesignState(std::string, std::function<void(OpenDesignCloudState)> done) override { done(state); }
    void downloadCurrentRevision(std::string, CloudDone<CloudFiles::Downloaded> done) override {
        if (duringDownload) duringDownload();
        done(*download);
    }
    void adopt(CloudFile file, std::string, std::function<void()> done) override {
        adopted.push_back(file.rev);
        state.link = CloudFileLink{file.id, file.path, file.rev, file.sha256};
        done();
    }
};

struct Updates : ::testing::Test {
    ModelHarness h;
    QTemporaryDir docs;
    ScriptedEngine engine;
    int syncs = 0;
    std::unique_ptr<OpenDesignUpdates> updates;

    void SetUp() override {
        ASSERT_TRUE(h.m().document().writeProject(file(), false));
        engine.state.link = CloudFileLink{"f", "Designs/Table.quarn", 7, "sha7"};
        engine.state.file = row(7, "sha7");
        updates = std::make_unique<OpenDesignUpdates>(
            h.m(), [this] { return &engine; },
            [this](std::function<void()> done) {
                ++syncs;
                done();
            });
    }
    std::string file() const { return docs.path().toStdString() + "/Table.quarn"; }
    static CloudFile row(std::int64_t rev, std::string sha, std::optional<std::string> device = {}) {
        return CloudFile::make("f", "Designs/Table.quarn", CloudFileKind::design, 10, std::move(sha), 100, device, rev);
    }
    // The server has moved to `rev`; the next sync brings its row.
    void remote(std::int64_t rev) { engine.state.file = row(rev, "sha" + std::to_string(rev)); }
    void downloadOf(const Project& project, std::int64_t rev, const std::string& device = "Studio") {
        const auto path = std::filesystem::path(docs.path().toStdString()) / ("download-" + std::to_string(rev));
        fileio::writeFileAtomically(path, project.encoded());
        engine.download = CloudResult<CloudFiles::Downloaded>{
            CloudFiles::Downloaded{row(rev, "sha" + std::to_string(rev), device), path}, nullptr};
    }
};

TEST_F(Updates, EventsOfTheOpenFileSyncAndOffer) {
    remote(8);
    updates->remoteRevisionAvailable("other", 8, std::string("Studio"));
    updates->remoteRevisionAvailable("f", 7, std::string("Studio"));
    EXPECT_EQ(syncs, 0);
    updates->remoteRevisionAvailable("f", 8, std::string("Studio"));
    EXPECT_EQ(syncs, 1);
    ASSERT_TRUE(updates->pending());
    EXPECT_EQ(updates->pending()->rev, 8);
    EXPECT_EQ(updates->pending()->device, "Studio"); // from the event: the row names none
    EXPECT_TRUE(updates->cardShown());

    updates->hideCard(); // "Not Now"
    updates->check();
    EXPECT_FALSE(updates->cardShown());
    EXPECT_TRUE(updates->pending());
    remote(9);
    updates->check();
    EXPECT_TRUE(updates->cardShown());
    EXPECT_EQ(updates->pending()->rev, 9);

    engine.state.waitingSHAs = {"sha9"}; // our own waiting upload
    updates->check();
    EXPECT_FALSE(updates->pending());
}

TEST_F(Updates, LoadingAdoptsTheRevision) {
    remote(8);
    updates->check();
    Project theirs = h.m().document().project();
    theirs.appendChange("On Studio", 50);
    downloadOf(theirs, 8);
    updates->loadChanges();
    EXPECT_EQ(engine.adopted, std::vector<std::int64_t>{8});
    EXPECT_EQ(updates->loads(), 1);
    EXPECT_FALSE(updates->pending());
    EXPECT_FALSE(updates->loading());
    EXPECT_EQ(h.m().document().undoStack().back().label, "Load changes from Studio");
}

TEST_F(Updates, RefusedAndAbandonedLoads) {
    remote(8);
    updates->check();
    auto newer = nlohmann::json::parse(h.m().document().project().encoded());
    newer["formatVersion"] = 17;
    const auto path = std::filesystem::path(docs.path().toStdString()) / "newer";
    fileio::writeFileAtomically(path, newer.dump());
    engine.download = CloudResult<CloudFiles::Downloaded>{CloudFiles::Downloaded{row(8, "sha8"), path}, nullptr};
    updates->loadChanges();
    ASSERT_TRUE(h.m().messages().alert());
    EXPECT_EQ(h.m().messages().alert()->title, "Saved by a newer Tavren");
    EXPECT_TRUE(updates->pending());
    EXPECT_FALSE(std::filesystem::exists(path));

    // Another document opened during the download: dropped without a word.
    h.m().messages().setAlert(std::nullopt);
    downloadOf(h.m().document().project(), 8);
    engine.duringDownload = [&] { h.m().document().setFileURL(docs.path().toStdString() + "/Other.quarn"); };
    updates->loadChanges();
    EXPECT_FALSE(h.m().messages().alert());
    EXPECT_TRUE(engine.adopted.empty());
    EXPECT_FALSE(updates->loading());
}

TEST_F(Updates, AFailedWriteIsNotOfferedAgain) {
    remote(8);
    updates->check();
    Project theirs = h.m().document().project();
    theirs.paths = {testing::rectanglePath(0, 0, 5, 5)};
    downloadOf(theirs, 8);
    // A folder now stands where the document was: the file can't be written.
    std::filesystem::remove(file());
    std::filesystem::create_directories(std::filesystem::path(file()) / "in the way");
    updates->loadChanges();
    ASSERT_TRUE(h.m().messages().alert());
    EXPECT_EQ(h.m().messages().alert()->title, "Couldn't save the loaded changes");
    EXPECT_TRUE(h.m().document().dirty());
    EXPECT_TRUE(engine.adopted.empty());
    updates->check();
    EXPECT_FALSE(updates->pending());
}

} // namespace
} // namespace quarn
