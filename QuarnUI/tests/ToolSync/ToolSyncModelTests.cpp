/*
 * Drives the sync model and a tool library on disk against a fake cloud, on a queue whose clock
 * the tests move by hand. Edits, explicit requests, polls, returns to the foreground and account
 * changes can each ask for a run; settle() lets queued work finish, and runs() counts the pulls
 * the session saw. The tests compare that count with the model's published state, the files in the
 * scratch folder and the tools in the cloud.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Cloud/CloudLog.h"
#include "QuarnCore/Platform/LogChannel.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnCore/tests/ToolSync/ToolSyncRunnerSupport.h"
#include "QuarnUI/toolsync/ToolSyncModel.h"

using namespace quarn;
using namespace quarn::toolsynctest;

namespace {

using Kind = ToolSyncAccountState::Kind;
constexpr double newYearNoon = 757425600; // 2025-01-01 12:00:00 UTC

struct ModelRig : ::testing::Test {
    fs::path dir = scratchFolder("toolsyncmodel");
    ManualTaskQueue main{"com.quarn.main", 0, newYearNoon};
    MemorySettingsStore settings;
    FakeToolSyncCloud cloud;
    FakeToolSyncSession session{cloud, account("acct-a")};
    std::unique_ptr<ToolLibrary> library;
    std::unique_ptr<ToolSyncModel> model;
    bool signedIn = true;

    ModelRig() {
        fs::create_directories(dir);
        open();
    }
    ~ModelRig() override {
        model.reset();
        library.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Can be called again to load whatever is on disk by then. The old model goes before the
    // library it refers to.
    void open() {
        model.reset();
        library.reset();
        library = std::make_unique<ToolLibrary>(dir / "tools.json", settings, [this] {
            // The queue counts seconds from 2001-01-01, the library from 1970-01-01, and 978307200
            // is the gap: noon becomes 757425600 + 978307200 = 1735732800. The cast drops
            // fractions of a second.
            return ToolSyncFiles::TimePoint(std::chrono::seconds(std::int64_t(main.wallClock()) + 978307200));
        }, "UTC");
        model = std::make_unique<ToolSyncModel>(
            *library, [this]() -> ToolSyncService* { return signedIn ? &session : nullptr; }, main,
            [] { return std::string("Shop PC"); }, "UTC");
    }
    void settle() { main.runPending(); }
    // A run that stops before its pull, as with an unreadable library, is not counted.
    std::size_t runs() const { return session.pulls.size(); }
};

// The edits come 0.5 s apart and each restarts the three-second wait. The loop ends 0.5 s after
// the last edit, so 2.4 s more make 2.9 with no run, and another 0.2 s make 3.1 with one.
TEST_F(ModelRig, FiveEditsMakeOneRunThreeSecondsAfterTheLast) {
    model->syncNow();
    settle();
    ASSERT_EQ(runs(), 1u);
    std::vector<Tool> tools = library->tools();
    const Uuid a = tools[0].id, b = tools[1].id;
    for (int i = 0; i < 5; ++i) {
        // Rounds 1 and 3 drop the first tool, which is a and then b. Deletions made through
        // setTools() count as the user's own and stay in confirmedDeletes() until a run has dealt
        // with them.
        if (i == 1) tools.erase(tools.begin());
        if (i == 3) tools.erase(tools.begin());
        tools.back().feedRate = 100 + i;
        library->setTools(tools);
        main.advance(0.5);
    }
    EXPECT_EQ(model->confirmedDeletes(), (std::set<Uuid>{a, b}));
    main.advance(2.4); // 2.9 s after the last edit
    EXPECT_EQ(runs(), 1u);
    main.advance(0.2);
    EXPECT_EQ(runs(), 2u);
    EXPECT_TRUE(model->confirmedDeletes().empty());
    EXPECT_EQ(cloud.library("acct-a").live(), std::int64_t(tools.size()));
    main.advance(10);
    EXPECT_EQ(runs(), 2u);
}

// syncing is set inside syncNow(), before the queue runs, so the next three calls find a run under
// way. Together they leave one request: 1 + 1 = 2 runs.
TEST_F(ModelRig, RequestsDuringARunFoldIntoOneMore) {
    model->syncNow();
    EXPECT_TRUE(model->syncing);
    model->syncNow();
    model->syncNow();
    model->syncNow();
    settle();
    EXPECT_EQ(runs(), 2u);
    EXPECT_FALSE(model->syncing);
}

// The poll is due once 60 s have passed, the foreground only after more than 60, hence checks at
// 59 and 60 for one and at 60 and 61 for the other. Polls also stop while the app is inactive or
// the account has lapsed.
TEST_F(ModelRig, ThePollAndTheForegroundWaitAMinute) {
    model->syncNow();
    settle();
    ASSERT_EQ(runs(), 1u);
    model->pollIfDue(newYearNoon + 59);
    settle();
    EXPECT_EQ(runs(), 1u);
    model->pollIfDue(newYearNoon + 60);
    settle();
    EXPECT_EQ(runs(), 2u);

    model->resignedActive();
    model->pollIfDue(newYearNoon + 500);
    settle();
    EXPECT_EQ(runs(), 2u);

    // The first foreground run, then exactly 60 s later none, 61 s later one.
    main.advance(100);
    model->cameToForeground();
    settle();
    EXPECT_EQ(runs(), 3u);
    main.advance(60);
    model->cameToForeground();
    settle();
    EXPECT_EQ(runs(), 3u);
    main.advance(1);
    model->cameToForeground();
    settle();
    EXPECT_EQ(runs(), 4u);

    model->follow({Kind::lapsed, "acct-a", false});
    model->pollIfDue(main.wallClock() + 600);
    settle();
    EXPECT_EQ(runs(), 4u);
}

// Pausing cancels the run an edit has waiting, makes syncNow() start nothing, and is not reported
// as an error. Going live again starts a run without a further request.
TEST_F(ModelRig, ALapsedAccountPausesUntilItIsLiveAgain) {
    model->syncNow();
    settle();
    ASSERT_TRUE(model->account);
    auto tools = library->tools();
    tools[0].feedRate = 1;
    library->setTools(tools);
    model->follow({Kind::lapsed, "acct-a", true});
    EXPECT_TRUE(model->paused);
    EXPECT_TRUE(model->pausedForEmail);
    EXPECT_FALSE(model->account);
    EXPECT_FALSE(model->error);
    main.advance(10); // the edit's run was cancelled
    EXPECT_EQ(runs(), 1u);
    model->syncNow();
    settle();
    EXPECT_EQ(runs(), 1u);

    model->follow({Kind::live, "acct-a", false});
    settle();
    EXPECT_FALSE(model->paused);
    EXPECT_EQ(runs(), 2u);
    EXPECT_TRUE(model->account);
}

struct LinesSeen : LogChannel::Sink {
    std::vector<std::string> lines;
    bool enabled(const LogChannel&, LogChannel::Level) const override { return true; }
    void write(const LogChannel& channel, LogChannel::Level, std::string_view text) override {
        if (channel.category() == "cloud") lines.emplace_back(text);
    }
};

// The lists are compared whole, so an extra cloud line fails the test, and so does a raw account
// id in place of the tag. The second live state must log as resumed, not started.
TEST_F(ModelRig, LogLinesNameTheAccountOnlyByItsTag) {
    LinesSeen seen;
    // The sink is a raw pointer to a local, so it has to be cleared before this test returns; a
    // fatal assertion in between would skip that.
    LogChannel::setSink(&seen);
    model->follow({Kind::live, "acct-a", false});
    settle();
    model->follow({Kind::lapsed, "acct-a", true});
    model->follow({Kind::live, "acct-a", false});
    settle();
    model->follow({Kind::signedOut, "", false});
    LogChannel::setSink(nullptr);
    const std::string tag = CloudLog::tag(std::string("acct-a"));
    const std::vector<std::string> expected{
        "Tool sync: started for account " + tag,
        "Tool sync: paused (email not confirmed) for account " + tag + "; tools stay on this device",
        "Tool sync: resumed for account " + tag,
        "Tool sync: stopped (signed out)",
    };
    EXPECT_EQ(seen.lines, expected);
}

// A good run clears both the error and the offline flag. The 422 and 409 rows show the message
// carried by the error, while 503 and 401 get fixed sentences.
TEST_F(ModelRig, OfflineAndServerFailuresGiveTheirSentences) {
    session.offline = true;
    model->syncNow();
    settle();
    EXPECT_TRUE(model->offline);
    EXPECT_EQ(model->error, ToolSyncModel::offlineSentence);
    session.offline = false;
    model->syncNow();
    settle();
    EXPECT_FALSE(model->offline);
    EXPECT_FALSE(model->error);
    ASSERT_TRUE(model->lastResult);
    EXPECT_EQ(model->lastSynced, newYearNoon);

    struct Row {
        CloudError error;
        std::string sentence;
    };
    const std::vector<Row> rows{
        {CloudError(503, "http_503", "Busy"),
         "The Tavren server couldn't sync your tools just now. Your tools are safe on this computer; sync will try again."},
        {CloudError(422, "too_many_tools", "Your account holds at most 5000 tools."),
         "Your account holds at most 5000 tools."},
        {CloudError(401, "unauthorized", "No."), "Sign in to your Tavren account to keep your tools on all your devices."},
        {CloudError(409, "library_changed", "Replaced."), "Replaced."},
    };
    for (const Row& row : rows) {
        session.failPull = std::make_exception_ptr(row.error);
        model->syncNow();
        settle();
        EXPECT_EQ(model->error, row.sentence) << row.error.code;
        EXPECT_FALSE(model->offline);
    }
    // A TLS failure is not being offline.
    session.failPull = std::make_exception_ptr(TransportError(TransportError::Kind::tls, "127.0.0.1"));
    model->syncNow();
    settle();
    EXPECT_FALSE(model->offline);
    ASSERT_TRUE(model->error);
    EXPECT_TRUE(model->error->starts_with("Tool sync stopped: "));
    EXPECT_TRUE(model->error->ends_with(" Your tools on this computer weren't changed."));
}

// Here the service lookup turns null first, which must leave no account and no error; the
// signedOut state follows after that.
TEST_F(ModelRig, SigningOutClearsWhatIsShownAndKeepsTheFiles) {
    model->syncNow();
    settle();
    signedIn = false;
    model->syncNow();
    settle();
    EXPECT_FALSE(model->account);
    EXPECT_FALSE(model->error);
    model->follow({Kind::signedOut, "", false});
    EXPECT_TRUE(model->heldDeletes.empty());
    EXPECT_TRUE(fs::exists(dir / "tools.sync.json"));
    EXPECT_TRUE(fs::exists(dir / "tools.json"));
}

// Added and restored tools share one number, 2 + 1 = 3, and a backup is given by file name without
// its folder. An empty report gives no line at all.
TEST_F(ModelRig, TheResultLine) {
    ToolSyncReport r;
    r.summary.added = 2;
    r.summary.restored = 1;
    r.summary.sent = 4;
    r.backup = dir / "tools.backup-20250101-120000.json";
    EXPECT_EQ(ToolSyncModel::describe(r), "3 added here, 4 sent, backup saved as tools.backup-20250101-120000.json");
    EXPECT_FALSE(ToolSyncModel::describe(ToolSyncReport{}));
    ToolSyncReport all;
    // The nine values fill the summary in declaration order, so reordering its fields breaks this
    // expectation. The 5 added is 1 + 4, and the 6 is not shown.
    all.summary = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(ToolSyncModel::describe(all), "5 added here, 2 updated here, 3 removed here, 8 sent, "
                                            "9 deleted from your account, 5 matched, 7 kept for a newer Tavren");
}

TEST_F(ModelRig, AnUnreadableLibrarySyncsNothingEvenWhilePaused) {
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // open() reads it.
    std::ofstream(dir / "tools.json") << "not a library";
    open();
    ASSERT_TRUE(library->loadFailed());
    model->follow({Kind::lapsed, "acct-a", false});
    model->syncNow();
    settle();
    EXPECT_EQ(model->error, ToolSyncError(ToolSyncError::Kind::libraryUnreadable).what());
    EXPECT_EQ(runs(), 0u);
}

struct HeldRig : ModelRig {
    void SetUp() override {
        model->syncNow();
        settle();
        // Six synced tools vanish without the user: a restored old file.
        auto tools = library->tools();
        ASSERT_GE(tools.size(), 6u);
        tools.erase(tools.begin(), tools.begin() + 6);
        // setTools() would record the six as the user's own deletions. Replaced this way their
        // absence is unexplained, so the next run holds them for a decision.
        library->replaceSyncedTools(tools);
        model->syncNow();
        settle();
        ASSERT_EQ(model->heldDeletes.size(), 6u);
    }
};

TEST_F(HeldRig, PuttingThemBackStartsNoRun) {
    const std::size_t before = runs();
    model->putBack();
    settle();
    // Goes past the three-second wait for edits: a run here would mean that putting tools back
    // counts as editing.
    main.advance(10);
    EXPECT_TRUE(model->heldDeletes.empty());
    EXPECT_EQ(runs(), before);
    EXPECT_TRUE(model->confirmedDeletes().empty());
    EXPECT_EQ(std::int64_t(library->tools().size()), cloud.library("acct-a").live());
}

// The backup joins the tools still in the library with the six held ones, kept + 6. The library
// itself does not shrink, since the six had already left it.
TEST_F(HeldRig, DeletingEverywhereBacksUpFirst) {
    const auto live = cloud.library("acct-a").live();
    const std::size_t kept = library->tools().size();
    model->deleteEverywhere();
    settle();
    EXPECT_TRUE(model->heldDeletes.empty());
    EXPECT_EQ(cloud.library("acct-a").live(), live - 6);
    const auto backups = model->runner().files().backups();
    ASSERT_FALSE(backups.empty());
    // The library as it was, with the tools about to go.
    const auto saved = nlohmann::json::parse(*fileio::readFile(backups.back()));
    EXPECT_EQ(saved.size(), kept + 6);
    EXPECT_EQ(library->tools().size(), kept);
}

TEST_F(HeldRig, AFailedBackupDeletesNothing) {
    const auto live = cloud.library("acct-a").live();
    const std::size_t before = runs();
    // With its folder gone the backup cannot be written. The tools must then stay held, with no
    // run started and the cloud untouched.
    fs::remove_all(dir);
    model->deleteEverywhere();
    settle();
    EXPECT_EQ(model->heldDeletes.size(), 6u);
    ASSERT_TRUE(model->error);
    EXPECT_TRUE(model->error->starts_with(
        "Couldn't back up the tools before deleting them, so nothing was deleted: "));
    EXPECT_EQ(runs(), before);
    EXPECT_EQ(cloud.library("acct-a").live(), live);
}

} // namespace
