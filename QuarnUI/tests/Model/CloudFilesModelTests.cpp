#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include <QBuffer>
#include <QTemporaryDir>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Cloud/CloudLog.h"
#include "QuarnCore/CloudFiles/CloudFiles.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/WritingThread.h"
#include "QuarnCore/tests/Support/HeldWritingThread.h"
#include "QuarnCore/Library/VectorThumbnail.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnCore/Platform/ImageThumbnailer.h"
#include "QuarnCore/Platform/LogChannel.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnPlatform/Images/QtImageThumbnailer.h"
#include "QuarnPlatform/Images/QtVectorPainter.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Cloud.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Library.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/OpenDesignUpdates.h"
#include "QuarnUI/model/RecentDesigns.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/tests/fixtures/TestPictures.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

class CloudModelLog : public LogChannel::Sink {
public:
    CloudModelLog() { LogChannel::setSink(this); }
    ~CloudModelLog() override { LogChannel::setSink(nullptr); }
    bool enabled(const LogChannel&, LogChannel::Level) const override { return true; }
    void write(const LogChannel& channel, LogChannel::Level, std::string_view text) override {
        const std::lock_guard guard(lock_);
        if (channel.category() == "cloud") lines_.emplace_back(text);
    }
    std::vector<std::string> lines() const {
        const std::lock_guard guard(lock_);
        return lines_;
    }
    std::vector<std::string> starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : lines())
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

// An engine that records every call into one shared journal, answers on the
// main queue, and holds syncs and copies back while told to.
class ScriptedEngine final : public CloudFilesEngine {
public:
    ScriptedEngine(std::string account, std::vector<std::string>& journal, TaskQueue& main)
        : account(std::move(account)), journal_(journal), main_(main) {
        note("open");
    }
    ~ScriptedEngine() override { note("closed"); }

    std::string account;
    std::vector<CloudFile> rows;
    CloudFilesStatus outcome = CloudFilesStatus::synced();
    CloudFilesStatus current = CloudFilesStatus::synced();
    std::optional<CloudFilesUsage> storage;
    std::int64_t queued = 0;
    std::int64_t completed = 0;
    std::int64_t uploadsPerDrain = 0;
    std::map<std::string, CloudFileLink> linked;
    std::vector<CloudFilesNotice> fresh;
    bool holdSyncs = false;
    std::vector<std::function<void()>> heldSyncs;
    std::vector<std::pair<std::optional<std::string>, bool>> enqueued; // thumbnail, design
    std::map<std::string, std::optional<std::string>> thumbnailBytes;
    std::map<std::string, int> thumbnailAsks;
    std::vector<std::pair<Progress, CloudDone<fs::path>>> heldCopies;
    std::set<std::string> evictPinned, forgetPinned;

    bool owns(const fs::path& file) const override { return file.string().rfind("/store/", 0) == 0; }
    std::vector<CloudFile> listing() const override { return rows; }
    CloudFilesStatus status() const override { return current; }
    std::optional<CloudFilesUsage> usage() const override { return storage; }
    std::int64_t waiting() const override { return queued; }
    std::int64_t uploads() const override { return completed; }
    std::map<std::string, CloudFileLink> links() const override { return linked; }
    std::vector<CloudFilesNotice> takeNotices() override { return std::exchange(fresh, {}); }
    void sync(std::function<void()> done) override {
        note("sync");
        current = CloudFilesStatus::syncing();
        auto finish = [this, done] {
            current = outcome;
            if (outcome == CloudFilesStatus::synced()) {
                completed += queued;
                queued = 0;
            }
            done();
        };
        if (holdSyncs) return heldSyncs.push_back(finish);
        post(finish);
    }
    void drain(std::function<void()> done) override {
        note("drain");
        post([this, done] {
            completed += uploadsPerDrain;
            queued = std::max<std::int64_t>(0, queued - uploadsPerDrain);
            current = outcome;
            done();
        });
    }
    void enqueueDesign(const fs::path& url, const std::optional<std::string>& thumbnail) override {
        note("enqueueDesign " + url.filename().string());
        enqueued.emplace_back(thumbnail, true);
        ++queued;
    }
    void enqueueImport(const fs::path& url, CloudFileKind kind, const std::optional<std::string>& thumbnail) override {
        note("enqueueImport " + url.filename().string() + " " + std::string(cloudFileKindRawValue(kind)));
        enqueued.emplace_back(thumbnail, false);
        ++queued;
    }
    void evict(const std::set<std::string>& pinned) override { evictPinned = pinned; }
    void localCopy(const std::string& id, Progress progress, CloudDone<fs::path> done) override {
        note("localCopy " + id);
        heldCopies.emplace_back(std::move(progress), std::move(done));
    }
    void thumbnail(const std::string& id, std::function<void(std::optional<std::string>)> done) override {
        ++thumbnailAsks[id];
        const auto bytes = thumbnailBytes.contains(id) ? thumbnailBytes[id] : std::nullopt;
        post([done, bytes] { done(bytes); });
    }
    void trash(const std::string& id, Failable done) override { answer("trash " + id, done); }
    void restore(const std::string& id, Failable done) override { answer("restore " + id, done); }
    void deleteNow(const std::string& id, Failable done) override { answer("deleteNow " + id, done); }
    void forgetEverything(const std::set<std::string>& pinned) override {
        std::string kept;
        for (const auto& p : pinned) kept += " " + p;
        note("forgetEverything" + kept);
        forgetPinned = pinned;
    }
    std::exception_ptr failure;
    DesignUpdatesEngine* designUpdates() override { return &updates_; }

    void releaseSyncs() {
        for (auto& f : std::exchange(heldSyncs, {})) f();
    }

private:
    void note(const std::string& what) { journal_.push_back(account + ": " + what); }
    void answer(const std::string& what, const Failable& done) {
        note(what);
        post([done, error = failure] { done(error); });
    }
    // Like the real engine, nothing answers once the engine is gone.
    void post(std::function<void()> task) {
        main_.post([alive = std::weak_ptr<int>(alive_), task] {
            if (!alive.expired()) task();
        });
    }
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // The open design's watcher asks here; every ask is journalled.
    struct Updates final : DesignUpdatesEngine {
        ScriptedEngine& engine;
        explicit Updates(ScriptedEngine& e) : engine(e) {}
        void openDesignState(std::string, std::function<void(OpenDesignCloudState)> done) override {
            engine.note("openDesignState");
            engine.post([done] { done(OpenDesignCloudState{}); });
        }
        void downloadCurrentRevision(std::string, CloudDone<CloudFiles::Downloaded> done) override {
            done({std::nullopt, std::make_exception_ptr(CloudError::notSignedIn())});
        }
        void adopt(CloudFile, std::string, std::function<void()> done) override { done(); }
    };
    std::vector<std::string>& journal_;
    TaskQueue& main_;
    Updates updates_{*this};
};

CloudFile designRow(const std::string& id, const std::string& name, double modified, bool deleted = false,
                    std::optional<std::string> device = "Workshop PC") {
    return CloudFile::make(id, "Designs/" + name, std::nullopt, 100, "sha-" + id, modified, device, 1, deleted);
}

class CloudFilesModelTest : public ::testing::Test {
protected:
    CloudFilesModelTest() {
        support = fs::path(folder.path().toStdString()) / "support";
        temp = fs::path(folder.path().toStdString()) / "tmp";
        docs = fs::path(folder.path().toStdString()) / "docs";
        fs::create_directories(temp);
        fs::create_directories(docs);
        make();
    }
    ~CloudFilesModelTest() override {
        model.reset();
        queue.runPending(); // engines handed to the queue go while the journal is there
    }
    void make(std::optional<fs::path> withSupport = std::nullopt, bool noSupport = false) {
        model.reset();
        model = std::make_unique<CloudFilesModel>(nullptr, noSupport ? std::nullopt : std::optional(withSupport.value_or(support)),
                                                  queue);
        model->recents().setTemporaryFolder(temp.string());
        model->windowsAway = [this] { return away; };
        model->renderThumbnail = [](auto render, auto done) { done(render()); };
        model->deviceName = [] { return std::string("Workshop PC"); };
        model->openEngine = [this](const CloudFilesModel::EngineSpec& spec) {
            specs.push_back(spec);
            auto engine = std::make_unique<ScriptedEngine>(spec.accountID, journal, queue);
            if (prepare) prepare(*engine);
            return engine;
        };
        model->start([this](std::function<void(const CloudAccountState&)> follow) { subscriber = std::move(follow); });
    }
    void state(const CloudAccountState& s) {
        subscriber(s);
        queue.runPending();
    }
    ScriptedEngine* engine() const { return static_cast<ScriptedEngine*>(model->engine()); }
    std::vector<std::string> journalOf(const std::string& account) const {
        std::vector<std::string> out;
        for (const auto& line : journal)
            if (line.rfind(account + ": ", 0) == 0) out.push_back(line.substr(account.size() + 2));
        return out;
    }
    int count(const std::string& entry) const { return int(std::count(journal.begin(), journal.end(), entry)); }

    QTemporaryDir folder;
    fs::path support, temp, docs;
    ManualTaskQueue queue{"com.quarn.test.main", 0, 1'000'000};
    CloudModelLog log;
    std::vector<std::string> journal;
    std::vector<CloudFilesModel::EngineSpec> specs;
    std::function<void(ScriptedEngine&)> prepare;
    std::function<void(const CloudAccountState&)> subscriber;
    bool away = false;
    std::unique_ptr<CloudFilesModel> model;
};

TEST_F(CloudFilesModelTest, FollowsTheAccountStateByState) {
    // Unknown first: nothing opens and saves wait.
    state({});
    EXPECT_FALSE(model->accountResolved());
    EXPECT_EQ(model->status(), CloudFilesStatus::signedOut());
    EXPECT_TRUE(journal.empty());

    // The same state twice is one state.
    state(CloudAccountState::live("acct-a"));
    state(CloudAccountState::live("acct-a"));
    EXPECT_EQ(journalOf("acct-a"), (std::vector<std::string>{"open", "sync"}));
    ASSERT_EQ(specs.size(), 1u);
    EXPECT_EQ(specs[0].device, "Workshop PC");
    EXPECT_EQ(specs[0].root.parent_path(), support / "CloudFiles");
    EXPECT_EQ(log.starting("Cloud files: started for account " + CloudLog::tag(std::string("acct-a"))).size(), 1u);
    EXPECT_TRUE(model->listed());
    EXPECT_EQ(model->status(), CloudFilesStatus::synced());
    ASSERT_TRUE(model->lastSynced());

    // Signed out drops the engine untold, and a second sign-out does nothing.
    state(CloudAccountState::signedOut());
    EXPECT_EQ(model->engine(), nullptr);
    EXPECT_EQ(journalOf("acct-a").back(), "closed");
    EXPECT_EQ(log.starting("Cloud files: stopped (signed out)").size(), 1u);
    state(CloudAccountState::signedOut());
    EXPECT_EQ(log.starting("Cloud files: stopped").size(), 1u);
}

TEST_F(CloudFilesModelTest, TheFirstSignedOutStopsAndWithoutSupportItIsOff) {
    make(std::nullopt, true);
    state(CloudAccountState::live("acct-a"));
    EXPECT_EQ(model->engine(), nullptr);
    EXPECT_EQ(log.starting("Cloud files: stopped (off)").size(), 1u);
    EXPECT_TRUE(specs.empty());
}

TEST_F(CloudFilesModelTest, ALapsedFirstStateOpensPausedReplaysSavesAsQueuedAndDoesNotSync) {
    const fs::path design = docs / "Sign.quarn";
    fileio::writeFileAtomically(design.string(), "x");
    model->designSaved(design, {});
    state(CloudAccountState::lapsed("acct-a", true));
    queue.runPending();
    EXPECT_TRUE(model->paused());
    EXPECT_TRUE(model->pausedForEmail());
    EXPECT_EQ(journalOf("acct-a"), (std::vector<std::string>{"open", "enqueueDesign Sign.quarn"}));
    EXPECT_EQ(log.starting("Cloud files: paused for account").size(), 1u);
    EXPECT_EQ(log.starting("Cloud files: design save queued while signed out (1 waiting for account ").size(), 1u);
    EXPECT_EQ(model->status(), CloudFilesStatus::signedOut());
    queue.advance(10);
    EXPECT_EQ(count("acct-a: sync") + count("acct-a: drain"), 0);
}

TEST_F(CloudFilesModelTest, LiveAfterLapsedReplaysWithExactlyOneSyncBetweenTheTwoLines) {
    state(CloudAccountState::live("acct-a"));
    engine()->queued = 2;
    state(CloudAccountState::lapsed("acct-a", false));
    const std::string tag = CloudLog::tag(std::string("acct-a"));
    EXPECT_EQ(log.starting("Cloud files: paused, no session user for account " + tag +
                           "; saves wait on this device").size(),
              1u);
    journal.clear();
    const std::size_t before = log.lines().size();
    state(CloudAccountState::live("acct-a"));
    queue.runPending();
    std::vector<std::string> lines = log.lines();
    lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(before));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "Cloud files: account " + tag + " signed in again; replaying 2 waiting upload(s)");
    EXPECT_EQ(lines.back(), "Cloud files: replay done, 0 still waiting, status synced");
    EXPECT_EQ(journal, (std::vector<std::string>{"acct-a: sync"}));
}

TEST_F(CloudFilesModelTest, AnotherAccountDropsTheFirstEngineAndListsStayEmptyUntilItsEnginePublishes) {
    bool bOpened = false;
    prepare = [&bOpened](ScriptedEngine& e) {
        e.rows = {designRow("f-" + e.account, "Tray.quarn", 10)};
        e.linked["/x/Tray.quarn"] = {std::string("f-" + e.account), "Designs/Tray.quarn", 1, "s"};
        e.queued = 3;
        e.holdSyncs = true;
        bOpened = e.account == "acct-b";
    };
    state(CloudAccountState::live("acct-a"));
    ASSERT_EQ(model->files().size(), 1u);
    std::vector<std::pair<CloudFilesModel::Field, std::size_t>> seen;
    QObject::connect(model.get(), &CloudFilesModel::changed, [&](CloudFilesModel::Field f) {
        if (!bOpened) seen.emplace_back(f, model->files().size() + model->links().size() + std::size_t(model->waiting()));
    });
    subscriber(CloudAccountState::live("acct-b"));
    // Before B's engine opens everything of A is gone.
    queue.runPending();
    EXPECT_EQ(log.starting("Cloud files: account changed (" + CloudLog::tag(std::string("acct-a")) + " → " +
                           CloudLog::tag(std::string("acct-b")) + ")").size(),
              1u);
    EXPECT_EQ(journalOf("acct-a"), (std::vector<std::string>{"open", "sync", "closed"}));
    EXPECT_FALSE(seen.empty());
    for (const auto& [field, total] : seen) EXPECT_EQ(total, 0u);
    EXPECT_EQ(model->engine() ? engine()->account : "", "acct-b");
    EXPECT_EQ(model->files().size(), 1u);
    EXPECT_EQ(model->files()[0].id, "f-acct-b");
}

TEST_F(CloudFilesModelTest, AStateArrivingWhileAnEngineOpensNeverLeavesThatEngineForTheNextAccount) {
    subscriber(CloudAccountState::live("acct-a"));
    subscriber(CloudAccountState::live("acct-b"));
    subscriber(CloudAccountState::signedOut());
    subscriber(CloudAccountState::live("acct-c"));
    queue.runPending();
    ASSERT_NE(model->engine(), nullptr);
    EXPECT_EQ(engine()->account, "acct-c");
    EXPECT_EQ(model->accountID(), std::optional<std::string>("acct-c"));
    for (const char* earlier : {"acct-a", "acct-b"}) {
        const auto seen = journalOf(earlier);
        ASSERT_FALSE(seen.empty()) << earlier;
        EXPECT_EQ(seen.back(), "closed") << earlier;
    }
}

TEST_F(CloudFilesModelTest, AnEngineDroppedDuringTheReplayLetsTheNextStateIn) {
    state(CloudAccountState::live("acct-a"));
    state(CloudAccountState::lapsed("acct-a", false));
    engine()->holdSyncs = true;
    state(CloudAccountState::live("acct-a")); // the replay waits for its sync
    ASSERT_EQ(engine()->heldSyncs.size(), 1u);
    model->forgetDeletedAccount();
    queue.runPending();
    EXPECT_EQ(log.starting("Cloud files: replay done, 0 still waiting, status signed out").size(), 1u);
    state(CloudAccountState::live("acct-b"));
    ASSERT_NE(model->engine(), nullptr);
    EXPECT_EQ(engine()->account, "acct-b");
}

TEST_F(CloudFilesModelTest, ABlankOrSlashedAccountIdStillGetsAFolderOfItsOwn) {
    for (const std::string id : {"a/b:c", "   "}) {
        state(CloudAccountState::live(id));
        ASSERT_FALSE(specs.empty());
        const fs::path root = specs.back().root;
        EXPECT_EQ(root.parent_path(), support / "CloudFiles") << id;
        EXPECT_FALSE(root.filename().string().empty()) << id;
        EXPECT_EQ(root.filename().string().find('/'), std::string::npos);
    }
    EXPECT_NE(specs[0].root, specs[1].root);
}

TEST_F(CloudFilesModelTest, SyncRequestsFoldIntoOnePassAndForegroundAsksWaitFiveSeconds) {
    state(CloudAccountState::live("acct-a"));
    journal.clear();
    engine()->holdSyncs = true;
    model->syncNow();
    for (int i = 0; i < 3; ++i) model->syncNow();
    engine()->releaseSyncs();
    queue.runPending();
    engine()->releaseSyncs();
    queue.runPending();
    EXPECT_EQ(count("acct-a: sync"), 2);
    engine()->holdSyncs = false;

    // The last pass started now; a reason 3 s later is dropped without a line.
    journal.clear();
    queue.advance(3);
    model->refreshSoon("app in front");
    queue.runPending();
    EXPECT_EQ(count("acct-a: sync"), 0);
    EXPECT_TRUE(log.starting("Cloud files: sync (app in front)").empty());
    queue.advance(2);
    model->refreshSoon("screen unlocked");
    queue.runPending();
    EXPECT_EQ(count("acct-a: sync"), 1);
    EXPECT_EQ(log.starting("Cloud files: sync (screen unlocked)").size(), 1u);
}

TEST_F(CloudFilesModelTest, OfflineOutcomesBackOffAndASyncedOnePollsAfterAMinute) {
    state(CloudAccountState::live("acct-a"));
    engine()->outcome = CloudFilesStatus::offline();
    for (int i = 0; i < 5; ++i) {
        model->syncNow();
        queue.runPending();
    }
    const std::vector<std::string> expected = {
        "Cloud files: sync didn't finish (offline); next poll in 120 s",
        "Cloud files: sync didn't finish (offline); next poll in 240 s",
        "Cloud files: sync didn't finish (offline); next poll in 480 s",
        "Cloud files: sync didn't finish (offline); next poll in 600 s",
        "Cloud files: sync didn't finish (offline); next poll in 600 s"};
    EXPECT_EQ(log.starting("Cloud files: sync didn't finish"), expected);

    engine()->outcome = CloudFilesStatus::synced();
    model->syncNow();
    queue.runPending();
    journal.clear();
    const double last = *model->schedule().lastAttempt;
    model->pollIfDue(last + 59);
    queue.runPending();
    EXPECT_EQ(count("acct-a: sync"), 0);
    model->pollIfDue(last + 60);
    queue.runPending();
    EXPECT_EQ(count("acct-a: sync"), 1);
}

TEST_F(CloudFilesModelTest, PollingIsHeldBackWhileAwayOrLockedButAFilesChangedSyncStillRuns) {
    state(CloudAccountState::live("acct-a"));
    journal.clear();
    const double later = queue.wallClock() + 3600;
    away = true;
    model->pollIfDue(later);
    queue.runPending();
    EXPECT_EQ(count("acct-a: sync"), 0);
    model->syncNow();
    queue.runPending();
    EXPECT_EQ(count("acct-a: sync"), 1);
    away = false;
    model->screenLockChanged(true);
    model->pollIfDue(later + 3600);
    queue.runPending();
    EXPECT_EQ(count("acct-a: sync"), 1);
    queue.advance(10);
    model->screenLockChanged(false); // unlocking asks at once
    queue.runPending();
    EXPECT_EQ(count("acct-a: sync"), 2);
}

TEST_F(CloudFilesModelTest, DrainsDebounceAndTheFollowUpRunsOnceAfterTheLastDrain) {
    state(CloudAccountState::live("acct-a"));
    engine()->uploadsPerDrain = 2;
    journal.clear();
    const fs::path design = docs / "Sign.quarn";
    fileio::writeFileAtomically(design.string(), "x");
    model->designSaved(design, {});
    queue.runPending();
    queue.advance(3);
    model->designSaved(design, {});
    queue.runPending();
    queue.advance(3.9);
    EXPECT_EQ(count("acct-a: drain"), 0);
    queue.advance(0.1);
    EXPECT_EQ(count("acct-a: drain"), 1);
    // The first drain's follow-up is due at 9 s; a second drain finishing
    // uploads at 8.5 s replaces it, so the one sync runs at 10.5 s.
    queue.advance(1);
    model->debounceSeconds = 0.5;
    model->scheduleDrain();
    queue.advance(0.5);
    EXPECT_EQ(count("acct-a: drain"), 2);
    queue.advance(1.9);
    EXPECT_EQ(count("acct-a: sync"), 0);
    queue.advance(0.2);
    EXPECT_EQ(count("acct-a: sync"), 1);
    queue.advance(10);
    EXPECT_EQ(count("acct-a: sync"), 1);
}

TEST_F(CloudFilesModelTest, ALapseDuringTheDebounceSendsNothing) {
    state(CloudAccountState::live("acct-a"));
    journal.clear();
    const fs::path design = docs / "Sign.quarn";
    fileio::writeFileAtomically(design.string(), "x");
    model->designSaved(design, {});
    queue.runPending();
    queue.advance(1);
    state(CloudAccountState::lapsed("acct-a", false));
    queue.advance(10);
    EXPECT_EQ(journalOf("acct-a"), (std::vector<std::string>{"enqueueDesign Sign.quarn"}));
    EXPECT_EQ(engine()->queued, 1);
    EXPECT_EQ(model->status(), CloudFilesStatus::signedOut());
}

TEST_F(CloudFilesModelTest, NoticesAreAddedOnceAndEachNewOneIsUnseen) {
    std::vector<std::string> told;
    model->onNotice = [&](const CloudFilesNotice& n) { told.push_back(n.id()); };
    state(CloudAccountState::live("acct-a"));
    const auto a = CloudFilesNotice::conflict("A.quarn", "A (from X).quarn", std::nullopt);
    const auto b = CloudFilesNotice::tooBig("B.png", 300'000'000);
    engine()->fresh = {a};
    model->publish();
    model->setUnseenNotices(false);
    engine()->fresh = {a};
    model->publish();
    EXPECT_FALSE(model->unseenNotices());
    engine()->fresh = {b};
    model->publish();
    EXPECT_TRUE(model->unseenNotices());
    EXPECT_EQ(model->notices(), (std::vector<CloudFilesNotice>{a, b}));
    EXPECT_EQ(told, (std::vector<std::string>{a.id(), b.id()}));
}

TEST_F(CloudFilesModelTest, ProgressFollowsTheCopyAndALateReportNeverRevivesIt) {
    state(CloudAccountState::live("acct-a"));
    const CloudFile file = designRow("f1", "Tray.quarn", 1);
    std::optional<CloudResult<fs::path>> got;
    model->localCopy(file, [&](CloudResult<fs::path> r) { got = std::move(r); });
    ASSERT_EQ(engine()->heldCopies.size(), 1u);
    auto [progress, done] = engine()->heldCopies[0];
    EXPECT_EQ(model->progress().at("f1"), 0.0);
    struct Row {
        std::int64_t received, expected;
        double shown;
    };
    for (const Row& row : {Row{50, 100, 0.5}, Row{10, 0, 0.0}, Row{10, -1, 0.0}, Row{300, 100, 1.0}}) {
        progress(row.received, row.expected);
        queue.runPending();
        EXPECT_DOUBLE_EQ(model->progress().at("f1"), row.shown) << row.received << "/" << row.expected;
    }
    progress(60, 100); // sent before the copy ended, handled after
    done({fs::path(docs / "Tray.quarn"), nullptr});
    queue.runPending();
    ASSERT_TRUE(got && got->value);
    EXPECT_FALSE(model->progress().contains("f1"));
    EXPECT_TRUE(engine()->evictPinned.contains(CloudFiles::key(docs / "Tray.quarn")));

    // A failed download clears the badge and hands the error on.
    got.reset();
    model->download(file, [&](CloudResult<fs::path> r) { got = std::move(r); });
    EXPECT_EQ(model->downloading(), std::optional(file));
    engine()->heldCopies[1].second({std::nullopt, std::make_exception_ptr(TransportError(TransportError::Kind::cannotConnect, "cloud.test"))});
    EXPECT_FALSE(model->downloading());
    EXPECT_FALSE(model->progress().contains("f1"));
    ASSERT_TRUE(got && got->error);
    EXPECT_EQ(CloudFilesModel::failureMessage(got->error), CloudFilesModel::offlineMessage);
}

TEST_F(CloudFilesModelTest, WithoutAnEngineActionsChangeNothing) {
    std::optional<CloudResult<fs::path>> got;
    model->localCopy(designRow("f1", "T.quarn", 1), [&](CloudResult<fs::path> r) { got = std::move(r); });
    ASSERT_TRUE(got && got->error);
    EXPECT_EQ(CloudFilesModel::failureMessage(got->error), CloudError::notSignedIn().message);
    std::optional<std::optional<std::string>> message;
    model->trash(designRow("f1", "T.quarn", 1), [&](std::optional<std::string> m) { message = m; });
    ASSERT_TRUE(message);
    EXPECT_FALSE(*message);
    EXPECT_TRUE(journal.empty());
}

TEST_F(CloudFilesModelTest, TrashRestoreAndDeleteReportTheEnginesFailureAsText) {
    state(CloudAccountState::live("acct-a"));
    const CloudFile file = designRow("f1", "T.quarn", 1);
    std::vector<std::optional<std::string>> messages;
    const auto keep = [&](std::optional<std::string> m) { messages.push_back(m); };
    model->trash(file, keep);
    engine()->failure = std::make_exception_ptr(TransportError(TransportError::Kind::cannotConnect, "cloud.test"));
    model->restore(file, keep);
    engine()->failure = std::make_exception_ptr(CloudError(404, "not_found", "That file is no longer in your Tavren account."));
    model->deleteNow(file, keep);
    queue.runPending();
    EXPECT_EQ(messages, (std::vector<std::optional<std::string>>{
                            std::nullopt, std::string(CloudFilesModel::offlineMessage),
                            std::string("That file is no longer in your Tavren account.")}));
}

std::string pngOfSide(int side) { return quarn::testing::solidPng(side, side, Qt::red).toStdString(); }

TEST_F(CloudFilesModelTest, ThumbnailsLoadOncePerRevisionAndRefuseOutsizedPictures) {
    ImageThumbnailer::install(std::make_shared<QtImageThumbnailer>());
    state(CloudAccountState::live("acct-a"));
    CloudFile file = designRow("f1", "T.quarn", 1);
    engine()->thumbnailBytes["f1"] = pngOfSide(2000);
    for (int i = 0; i < 3; ++i) model->loadThumbnail(file);
    queue.runPending();
    model->loadThumbnail(file);
    EXPECT_EQ(engine()->thumbnailAsks["f1"], 1);
    ASSERT_TRUE(model->thumbnail(file));
    EXPECT_EQ(model->thumbnail(file)->width(), CloudFilesModel::thumbnailDecodeSide);
    file.rev = 2;
    EXPECT_FALSE(model->thumbnail(file));
    model->loadThumbnail(file);
    queue.runPending();
    EXPECT_EQ(engine()->thumbnailAsks["f1"], 2);

    // Nothing comes, then a picture claiming 60,000 × 60,000: both are asked for again next time.
    const CloudFile none = designRow("f2", "U.quarn", 1);
    const CloudFile huge = designRow("f3", "V.quarn", 1);
    engine()->thumbnailBytes["f3"] = std::string(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\xea\x60\x00\x00\xea\x60\x08\x06\x00"
        "\x00\x00\x80\xd2\x75\x42\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x60\x40\x05\x00\x00\x10\x00\x01\x39\xbd"
        "\x8f\x65\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
        67);
    for (int i = 0; i < 2; ++i) {
        model->loadThumbnail(none);
        model->loadThumbnail(huge);
        queue.runPending();
    }
    EXPECT_FALSE(model->thumbnail(none));
    EXPECT_FALSE(model->thumbnail(huge));
    EXPECT_EQ(engine()->thumbnailAsks["f2"], 2);
    EXPECT_EQ(engine()->thumbnailAsks["f3"], 2);
    ImageThumbnailer::install(nullptr);
}

TEST_F(CloudFilesModelTest, AtMostTwoThousandThumbnailsAreKeptTheLeastRecentlyUsedGoFirst) {
    ImageThumbnailer::install(std::make_shared<QtImageThumbnailer>());
    state(CloudAccountState::live("acct-a"));
    const std::string small = pngOfSide(4);
    std::vector<CloudFile> files;
    for (std::size_t i = 0; i <= CloudFilesModel::thumbnailLimit; ++i) {
        files.push_back(designRow("t" + std::to_string(i), "T.quarn", 1));
        engine()->thumbnailBytes[files.back().id] = small;
    }
    for (std::size_t i = 0; i < CloudFilesModel::thumbnailLimit; ++i) model->loadThumbnail(files[i]);
    queue.runPending();
    EXPECT_TRUE(model->thumbnail(files[0])); // used again: the second is now the oldest
    model->loadThumbnail(files.back());
    queue.runPending();
    EXPECT_EQ(model->thumbnails().size(), CloudFilesModel::thumbnailLimit);
    EXPECT_TRUE(model->thumbnail(files[0]));
    EXPECT_FALSE(model->thumbnail(files[1]));
    EXPECT_TRUE(model->thumbnail(files.back()));
    ImageThumbnailer::install(nullptr);
}

TEST_F(CloudFilesModelTest, ForgettingADeletedAccountKeepsTheOpenDesignsCopy) {
    state(CloudAccountState::live("acct-a"));
    engine()->rows = {designRow("f1", "Tray.quarn", 1)};
    model->publish();
    model->pinned = [] { return std::set<std::string>{"/cache/f1/Tray.quarn"}; };
    model->forgetDeletedAccount();
    EXPECT_EQ(model->engine(), nullptr);
    EXPECT_TRUE(model->files().empty());
    EXPECT_EQ(model->status(), CloudFilesStatus::signedOut());
    EXPECT_TRUE(model->accountResolved());
    queue.runPending();
    // The open design's copy is spared by the engine.
    EXPECT_EQ(journalOf("acct-a"),
              (std::vector<std::string>{"open", "sync", "forgetEverything /cache/f1/Tray.quarn", "closed"}));
    // The stream's later sign-out changes nothing more.
    state(CloudAccountState::signedOut());
    EXPECT_TRUE(log.starting("Cloud files: stopped").empty());
}

TEST_F(CloudFilesModelTest, TheTemporaryFolderIsComparedByPathComponents) {
    const fs::path link = docs / "into-temp";
    fs::create_directory_symlink(temp, link);
    const fs::path sibling = fs::path(temp.string() + "files") / "job.quarn";
    fs::create_directories(sibling.parent_path());
    struct Row {
        fs::path file;
        bool inside;
    };
    for (const Row& row : {Row{temp / "job.quarn", true}, Row{link / "job.quarn", true}, Row{sibling, false},
                           Row{docs / "job.quarn", false}}) {
        EXPECT_EQ(CloudFilesModel::inside(row.file, temp), row.inside) << row.file;
        const std::size_t before = model->recentLocal().size();
        model->noteRecent(row.file);
        EXPECT_EQ(model->recentLocal().size(), before + (row.inside ? 0 : 1)) << row.file;
    }
    // A save into the temporary folder, through a link too, is neither noted nor queued.
    state(CloudAccountState::live("acct-a"));
    journal.clear();
    model->designSaved(link / "scratch.quarn", {});
    queue.runPending();
    EXPECT_TRUE(journal.empty());
}

TEST_F(CloudFilesModelTest, AHandMadeListOfThirtyIsReadWholeAndTrimmedAtTheNextNote) {
    std::string json = "[";
    for (int i = 0; i < 30; ++i)
        json += (i ? "," : "") + std::string(R"({"name":"d)") + std::to_string(i) + R"(.quarn","date":"2026-01-01T00:00:)" +
                (i < 10 ? "0" : "") + std::to_string(i % 60) + R"(Z","path":"/nowhere/d)" + std::to_string(i) + R"(.quarn"})";
    json += "]";
    fs::create_directories(support);
    fileio::writeFileAtomically((support / "recent-designs.json").string(), json);
    make();
    EXPECT_EQ(model->recentLocal().size(), 30u);
    EXPECT_EQ(model->recentDesigns().size(), 10u);
    fileio::writeFileAtomically((docs / "New.quarn").string(), "x");
    model->noteRecent(docs / "New.quarn");
    EXPECT_EQ(model->recentLocal().size(), 20u);
    finishWritesLater();
    EXPECT_EQ(RecentDesigns::decode(*fileio::readFile((support / "recent-designs.json").string()))->size(), 20u);
}

// The list's file is written on the writing thread, the newest list winning:
// once written, it holds what was noted last.
TEST_F(CloudFilesModelTest, TheRecentListIsWrittenLaterAndReadAsNoted) {
    testing::HeldWritingThread held;
    const auto start = std::chrono::steady_clock::now();
    for (const char* name : {"One.quarn", "Two.quarn"}) {
        fileio::writeFileAtomically((docs / name).string(), "x");
        model->noteRecent(docs / name);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "noting a design waited for the writing thread";
    EXPECT_FALSE(fs::exists(support / "recent-designs.json")) << "noting a design waited for its file";
    held.release();
    finishWritesLater();
    RecentDesignList reread(support.string());
    ASSERT_EQ(reread.recentLocal().size(), 2u);
}

TEST_F(CloudFilesModelTest, OpenRecentMergesTheAccountsDesigns) {
    state(CloudAccountState::live("acct-a"));
    fileio::writeFileAtomically((docs / "Tray.quarn").string(), "x");
    queue.advance(100);
    model->noteRecent(docs / "Tray.quarn");
    const double noted = model->recentLocal()[0].date;
    engine()->rows = {designRow("f1", "Tray.quarn", noted + 50), designRow("f2", "Sign.quarn", noted - 10),
                      designRow("f3", "Gone.quarn", noted + 5, true),
                      CloudFile::make("pending:u1", "Designs/Waiting.quarn", std::nullopt, 1, "s", noted + 9,
                                      std::nullopt, 0),
                      CloudFile::make("p1", "Imports/photo.png", std::nullopt, 1, "s", noted + 7, std::nullopt, 1)};
    engine()->linked[CloudFiles::key(docs / "Tray.quarn")] = {std::string("f1"), "Designs/Tray.quarn", 1, "s"};
    model->publish();
    const auto menu = model->recentDesigns();
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].title(), "Tray");
    EXPECT_FALSE(menu[0].isCloud());
    EXPECT_EQ(menu[0].date, noted + 50);
    EXPECT_EQ(menu[1].title(), "Sign — Tavren Cloud, Workshop PC");
    EXPECT_TRUE(menu[1].isCloud());

    // Clear Menu keeps what the account lists.
    model->clearRecents();
    EXPECT_TRUE(model->recentLocal().empty());
    EXPECT_EQ(model->recentDesigns().size(), 2u);
}

TEST_F(CloudFilesModelTest, ASaveBeforeTheFirstStateWaitsAndIsDroppedOnSignOut) {
    const fs::path design = docs / "Sign.quarn";
    fileio::writeFileAtomically(design.string(), "x");
    model->designSaved(design, {});
    model->imported(docs / "photo.png", CloudFileKind::picture, {});
    state(CloudAccountState::signedOut());
    queue.advance(10);
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(log.starting("Cloud files: design save not sent").empty());
    EXPECT_TRUE(log.starting("Cloud files: import not sent").empty());
    // Signed out from now on: a save is logged as not sent.
    model->designSaved(design, {});
    EXPECT_EQ(log.starting("Cloud files: design save not sent (signed out)").size(), 1u);
}

TEST_F(CloudFilesModelTest, ASaveBeforeTheFirstStateIsQueuedOnceWithItsThumbnailWhenLive) {
    const fs::path design = docs / "Sign.quarn";
    fileio::writeFileAtomically(design.string(), "x");
    const std::vector<VectorPath> paths = {VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {10, 10}}, true)};
    VectorPainter::install(std::make_shared<QtVectorPainter>());
    model->designSaved(design, paths);
    state(CloudAccountState::live("acct-a"));
    queue.runPending();
    VectorPainter::install(nullptr);
    EXPECT_EQ(count("acct-a: enqueueDesign Sign.quarn"), 1);
    ASSERT_EQ(engine()->enqueued.size(), 1u);
    ASSERT_TRUE(engine()->enqueued[0].first);
    QImage thumb;
    ASSERT_TRUE(thumb.loadFromData(QByteArray::fromStdString(*engine()->enqueued[0].first), "PNG"));
    EXPECT_EQ(thumb.size(), QSize(256, 256));
}

TEST_F(CloudFilesModelTest, ImportsQueueByKindAndAPicturesThumbnailIsItsOwn) {
    ImageThumbnailer::install(std::make_shared<QtImageThumbnailer>());
    state(CloudAccountState::live("acct-a"));
    journal.clear();
    const std::vector<VectorPath> paths = {VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {10, 10}}, true)};
    fileio::writeFileAtomically((docs / "photo.png").string(), pngOfSide(600));
    fileio::writeFileAtomically((docs / "notes.xyz").string(), "x");
    model->imported(docs / "photo.png", std::nullopt, paths);
    model->imported(docs / "notes.xyz", std::nullopt, {});
    model->imported(docs / "Other.QUARN", std::nullopt, {});
    model->imported("/store/cache/f1/logo.svg", std::nullopt, paths);
    queue.runPending();
    EXPECT_EQ(journal, (std::vector<std::string>{"acct-a: enqueueImport photo.png picture",
                                                 "acct-a: enqueueImport notes.xyz other"}));
    ASSERT_EQ(engine()->enqueued.size(), 2u);
    ASSERT_TRUE(engine()->enqueued[0].first);
    QImage thumb;
    ASSERT_TRUE(thumb.loadFromData(QByteArray::fromStdString(*engine()->enqueued[0].first), "PNG"));
    EXPECT_EQ(thumb.width(), 256);
    EXPECT_EQ(thumb.pixelColor(128, 128), QColor(Qt::red)); // the picture, not the square's outline
    EXPECT_FALSE(engine()->enqueued[1].first);
    ImageThumbnailer::install(nullptr);
}

TEST_F(CloudFilesModelTest, OffersFollowsTheListingAndThePause) {
    const std::set<CloudFileKind> designs{CloudFileKind::design};
    EXPECT_FALSE(model->offers(designs, std::nullopt)); // no account
    prepare = [](ScriptedEngine& e) { e.holdSyncs = true; };
    subscriber(CloudAccountState::live("acct-a"));
    queue.runPending();
    // Opened but not published yet would be true; publishing comes with opening, so check after a list.
    engine()->rows = {designRow("f1", "A.quarn", 1), CloudFile::make("v1", "Imports/old.svg", std::nullopt, 1, "s", 1,
                                                                     std::nullopt, 1, true)};
    model->publish();
    struct Row {
        std::set<CloudFileKind> kinds;
        std::optional<std::set<std::string>> extensions;
        bool offered;
    };
    for (const Row& row : {Row{designs, std::nullopt, true}, Row{{}, std::nullopt, false},
                           Row{{CloudFileKind::vector}, std::set<std::string>{"svg"}, false},
                           Row{designs, std::set<std::string>{"quarn"}, true}})
        EXPECT_EQ(model->offers(row.kinds, row.extensions), row.offered);
    state(CloudAccountState::lapsed("acct-a", false));
    EXPECT_FALSE(model->offers(designs, std::nullopt));
}

TEST_F(CloudFilesModelTest, OffersIsTrueBeforeTheFirstListing) {
    std::optional<bool> offeredUnlisted;
    model->openEngine = [this, &offeredUnlisted](const CloudFilesModel::EngineSpec& spec) {
        // The account is followed and nothing is listed yet.
        offeredUnlisted = !model->listed() && model->offers({CloudFileKind::design}, std::nullopt);
        return std::make_unique<ScriptedEngine>(spec.accountID, journal, queue);
    };
    state(CloudAccountState::live("acct-a"));
    EXPECT_EQ(offeredUnlisted, std::optional(true));
    EXPECT_TRUE(model->listed());
    EXPECT_FALSE(model->offers({CloudFileKind::design}, std::nullopt)); // listed, and nothing there
    model->forgetDeletedAccount();
    EXPECT_FALSE(model->offers({CloudFileKind::design}, std::nullopt));
}

TEST_F(CloudFilesModelTest, DemonstrationStates) {
    struct Row {
        std::string state;
        CloudFilesStatus status;
        std::size_t files;
        std::int64_t waiting, used;
    };
    const std::vector<Row> rows = {
        {"synced", CloudFilesStatus::synced(), 11, 0, 1'288'490'188},
        {"empty", CloudFilesStatus::synced(), 0, 0, 1'288'490'188},
        {"syncing", CloudFilesStatus::syncing(), 11, 2, 1'288'490'188},
        {"offline", CloudFilesStatus::offline(), 11, 3, 1'288'490'188},
        {"problem", CloudFilesStatus::problem(CloudFilesModel::demoProblem), 11, 3, 1'288'490'188},
        {"nearlyfull", CloudFilesStatus::synced(), 11, 3, 4'992'899'481},
        {"full", CloudFilesStatus::overQuota(), 11, 1, 5'368'709'120},
        {"Full", CloudFilesStatus::synced(), 11, 1, 1'288'490'188},
    };
    for (const Row& row : rows) {
        model->showDemo(row.state);
        EXPECT_EQ(model->status(), row.status) << row.state;
        EXPECT_EQ(model->files().size(), row.files) << row.state;
        EXPECT_EQ(model->waiting(), row.waiting) << row.state;
        EXPECT_EQ(model->usage()->usedBytes, row.used) << row.state;
        EXPECT_TRUE(model->listed());
    }
    VectorPainter::install(std::make_shared<QtVectorPainter>());
    model->showDemo("synced");
    EXPECT_EQ(model->thumbnails().size(), 7u);
    EXPECT_TRUE(model->thumbnails().contains("d1@1"));
    EXPECT_EQ(model->thumbnails().at("d1@1").width(), 320);
    VectorPainter::install(nullptr);
    model->showDemo("downloading");
    EXPECT_EQ(model->progress(), (std::map<std::string, double>{{"d2", 0.45}}));
    EXPECT_FALSE(model->downloading());
    model->showDemo("conflict");
    ASSERT_EQ(model->notices().size(), 1u);
    EXPECT_TRUE(model->unseenNotices());

    // The account is not followed any more, and Open Recent shows the live designs only.
    state(CloudAccountState::live("acct-a"));
    EXPECT_EQ(model->engine(), nullptr);
    std::vector<std::string> titles;
    for (const auto& entry : model->recentDesigns()) titles.push_back(entry.title());
    EXPECT_EQ(titles.front(), "Walnut Welcome Sign — Tavren Cloud, Maya's iPad");
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Old Draft — Tavren Cloud, Maya's iPad"), 0);
    EXPECT_EQ(titles.size(), 4u);

    // Actions change the made-up list at once; a copy fills its bar in 0.8 s and then fails.
    const CloudFile draft = model->files().back();
    model->restore(draft, [](auto) {});
    EXPECT_FALSE(model->files().back().deleted);
    model->deleteNow(model->files().back(), [](auto) {});
    EXPECT_EQ(model->files().size(), 10u);
    std::optional<CloudResult<fs::path>> got;
    model->localCopy(model->files()[1], [&](CloudResult<fs::path> r) { got = std::move(r); });
    EXPECT_DOUBLE_EQ(model->progress().at("d2"), 0.1);
    queue.advance(0.4);
    EXPECT_NEAR(model->progress().at("d2"), 0.6, 1e-9);
    queue.advance(0.41);
    ASSERT_TRUE(got && got->error);
    EXPECT_EQ(CloudFilesModel::failureMessage(got->error), CloudFilesModel::demoMessage);
    EXPECT_FALSE(model->progress().contains("d2"));
}


// The cloud files model inside the application model ------------------------------------

struct CloudFilesInApp : ::testing::Test {
    testing::ModelHarness h;
    QTemporaryDir docs;
    std::vector<std::string> journal;
    CloudModelLog log;
    CloudFilesInApp() {
        CloudFilesModel& files = h.m().imports().cloudFiles();
        files.recents().setTemporaryFolder("/nonexistent-temporary-folder");
        files.windowsAway = [] { return false; };
        files.renderThumbnail = [](auto render, auto done) { done(render()); };
        files.openEngine = [this](const CloudFilesModel::EngineSpec& spec) {
            auto made = std::make_unique<ScriptedEngine>(spec.accountID, journal, h.clock);
            made->rows = {designRow("f1", "Tray.quarn", 100), designRow("f2", "Gone.quarn", 90, true)};
            return made;
        };
    }
    ~CloudFilesInApp() override {
        h.model.reset();
        h.clock.runPending();
    }
    AppModel& m() { return h.m(); }
    ScriptedEngine* engine() { return static_cast<ScriptedEngine*>(m().imports().cloudFiles().engine()); }
    void signIn() {
        m().imports().cloudFiles().use(CloudAccountState::live("acct-a"));
        h.clock.runPending();
    }
    std::string doc(const std::string& name) const { return docs.filePath(QString::fromStdString(name)).toStdString(); }
};

TEST_F(CloudFilesInApp, WithoutAnAccountOpenGoesStraightToTheFileDialogAndWithOneTheBrowserIsOffered) {
    h.dialogs.files.push_back(std::nullopt);
    m().document().openProject();
    EXPECT_TRUE(h.dialogs.files.empty()) << "the open panel ran";
    EXPECT_FALSE(m().imports().cloudPick());

    signIn();
    m().document().openProject();
    ASSERT_TRUE(m().imports().cloudPick());
    EXPECT_EQ(m().imports().cloudPick()->title, "Open");
    EXPECT_TRUE(m().imports().cloudPick()->extensions->contains("quarn"));
    EXPECT_TRUE(m().imports().cloudPick()->extensions->contains("stp"));

    m().imports().setCloudPick(std::nullopt);
    m().imports().browseCloud();
    ASSERT_TRUE(m().imports().cloudPick());
    EXPECT_EQ(m().imports().cloudPick()->title, "Tavren Cloud");
    EXPECT_EQ(m().imports().cloudPick()->verb, "Open");
    EXPECT_FALSE(m().imports().cloudPick()->extensions);
    EXPECT_TRUE(m().imports().cloudPick()->kinds.contains(CloudFileKind::picture));
    EXPECT_FALSE(m().imports().cloudPick()->kinds.contains(CloudFileKind::gcode));
}

TEST_F(CloudFilesInApp, ARecentCloudDesignThatCannotComeShowsCouldntOpenWithTheOfflineText) {
    signIn();
    const auto menu = m().imports().cloudFiles().recentDesigns();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].title(), "Tray — Tavren Cloud, Workshop PC");
    m().designLibrary().openRecent(menu[0]);
    ASSERT_EQ(engine()->heldCopies.size(), 1u);
    EXPECT_TRUE(m().imports().cloudFiles().downloading());
    engine()->heldCopies[0].second(
        {std::nullopt, std::make_exception_ptr(TransportError(TransportError::Kind::cannotConnect, "cloud.test"))});
    EXPECT_FALSE(m().imports().cloudFiles().downloading());
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->title, "Couldn't open “Tray.quarn”");
    EXPECT_EQ(m().messages().alert()->message,
              "Tavren can't reach the internet just now. Try again when you're back online.");

    // An entry whose cloud file is in Recently Deleted is gone.
    RecentDesign deleted;
    deleted.name = "Gone.quarn";
    deleted.cloudID = "f2";
    m().designLibrary().openRecent(deleted);
    EXPECT_EQ(m().messages().alert()->title, "Couldn't find “Gone.quarn”");
    EXPECT_EQ(engine()->heldCopies.size(), 1u);
}

TEST_F(CloudFilesInApp, ASavedDesignIsQueuedAndTheDeletedAccountForgottenKeepingTheOpenDesign) {
    signIn();
    m().editing().addPaths({VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {10, 10}}, true)}, false, "Draw");
    ASSERT_TRUE(m().document().writeProject(doc("Box.quarn"), true));
    h.clock.runPending();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "acct-a: enqueueDesign Box.quarn"), 1);
    EXPECT_EQ(m().imports().cloudFiles().recentLocal().front().name, "Box.quarn");

    m().cloud().accountDeletedRows().cloudFiles();
    h.clock.runPending();
    EXPECT_EQ(m().imports().cloudFiles().engine(), nullptr);
    ASSERT_EQ(journal.back(), "acct-a: closed");
    EXPECT_EQ(journal[journal.size() - 2], "acct-a: forgetEverything " + CloudFiles::key(doc("Box.quarn")));
}

TEST_F(CloudFilesInApp, AConflictCopyIsToldInAToastAndOtherNoticesAreNot) {
    signIn();
    engine()->fresh = {CloudFilesNotice::tooBig("Big.png", 300'000'000)};
    m().imports().cloudFiles().publish();
    EXPECT_FALSE(m().messages().toast());
    engine()->fresh = {CloudFilesNotice::conflict("Sign.quarn", "Sign (from Studio, Dec 1, 2026).quarn", "Studio")};
    m().imports().cloudFiles().publish();
    ASSERT_TRUE(m().messages().toast());
    EXPECT_EQ(m().messages().toast()->text, "“Sign” was also changed on Studio; both copies are kept. Yours "
                                            "is “Sign (from Studio, Dec 1, 2026)”.");
    EXPECT_EQ(m().messages().toast()->symbol, "doc.on.doc");
    EXPECT_FALSE(m().messages().toast()->detail);
}

TEST_F(CloudFilesInApp, TheUpdateWatcherRechecksOnEveryListingAndNewFileLocation) {
    const auto asks = [&] { return std::count(journal.begin(), journal.end(), "acct-a: openDesignState"); };
    m().imports().designUpdates();
    m().editing().addPaths({VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {10, 10}}, true)}, false, "Draw");
    ASSERT_TRUE(m().document().writeProject(doc("Box.quarn"), true));
    h.clock.runPending();
    EXPECT_EQ(asks(), 0); // signed out: nothing to ask
    signIn();             // the first listing
    const auto listed = asks();
    EXPECT_GE(listed, 1);
    m().imports().cloudFiles().publish();
    h.clock.runPending();
    EXPECT_EQ(asks(), listed + 1);
    ASSERT_TRUE(m().document().writeProject(doc("Other.quarn"), true)); // a new location, and its listing
    h.clock.runPending();
    EXPECT_GE(asks(), listed + 2);
    ASSERT_TRUE(m().document().writeProject(doc("Other.quarn"), false)); // the same location: only its listing
    const auto before = asks();
    h.clock.runPending();
    EXPECT_EQ(asks(), before + 1);
}

} // namespace
} // namespace quarn
