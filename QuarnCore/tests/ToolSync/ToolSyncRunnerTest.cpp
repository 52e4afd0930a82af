/*
 * Runs the sync runner against a fake cloud and looks at what each run leaves in the library, on
 * disk, in the session's log of pulls and pushes, and in the account. The tests pin down the order
 * of a first run: pull, back up, replace the tools, save the state, then push in chunks. The
 * failure tests break one of those steps each and check that earlier results stay and later steps
 * never ran. Where a second device is needed, it shares the fixture's queue and cloud but has its
 * own folder.
 */
#include <gtest/gtest.h>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/ToolSync/ToolSyncEngine.h"
#include "ToolSyncRunnerSupport.h"

namespace quarn {
namespace {

using namespace toolsynctest;

// 2025-01-01 12:00:00 UTC.
constexpr double newYearNoon = 757425600;

// The member order matters: here is built from root, main and cloud, so it must be declared after
// them.
struct RunnerFixture : ::testing::Test {
    fs::path root = scratchFolder("toolsyncrunner");
    // The clock starts at newYearNoon, counted in seconds from the start of 2001 UTC: 8766 days of
    // 86400 s plus 43200 s make 757425600.
    ManualTaskQueue main{"com.quarn.test", 0, newYearNoon};
    FakeToolSyncCloud cloud;
    Device here{root / "here", main, cloud, account("acct-a")};

    ~RunnerFixture() override {
        // With an error code, remove_all reports a failed cleanup without throwing, which would
        // end the program if it escaped a destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::vector<std::string> backupsMade() const {
        std::vector<std::string> names;
        for (const auto& p : here.runner.files().backups()) names.push_back(p.filename().string());
        return names;
    }
};

TEST_F(RunnerFixture, ASignedOutSessionSyncsNothingAndSwitchesNothingOn) {
    here.session.user.reset();
    const auto got = here.sync();
    ASSERT_FALSE(got.error);
    ASSERT_TRUE(got.value);
    // Two optionals are nested here: the outer one is set because the run ended without error, the
    // inner one is empty because no sync took place.
    EXPECT_FALSE(*got.value);
    EXPECT_FALSE(here.runner.state().enabled);
    EXPECT_FALSE(fs::exists(here.runner.files().stateURL()));
    EXPECT_TRUE(here.session.pulls.empty());
}

TEST_F(RunnerFixture, TheFirstRunLinksTheLibraryAndTheNextPullsFromTheCursor) {
    here.library.edit() = ownBits(2);
    const auto first = here.sync();
    ASSERT_FALSE(first.error);
    const ToolSyncReport& report = **first.value;
    EXPECT_TRUE(report.first);
    EXPECT_EQ(report.summary.sent, 2);
    EXPECT_EQ(report.tools, 2);
    ASSERT_EQ(here.session.pulls.size(), 1u);
    EXPECT_EQ(here.session.pulls[0].since, 0);
    EXPECT_FALSE(here.session.pulls[0].library);
    // A full merge backs up first.
    ASSERT_TRUE(report.backup);
    EXPECT_TRUE(fs::exists(*report.backup));

    const ToolSyncState saved = here.stateOnDisk();
    EXPECT_EQ(saved, here.runner.state());
    EXPECT_EQ(saved.accountID, "acct-a");
    EXPECT_TRUE(saved.enabled);
    EXPECT_EQ(saved.libraryID, cloud.library("acct-a").id);
    // Each stored tool moves the account's cursor on by one, so two tools give 2, and the next
    // pull asks for changes since 2.
    EXPECT_EQ(saved.cursor, 2);
    EXPECT_EQ(saved.records.size(), 2u);
    EXPECT_EQ(saved.lastSynced, newYearNoon);

    // Moves the clock so that the second run's lastSynced can be told from the first, even though
    // that run sends and replaces nothing.
    main.advance(90);
    const auto second = here.sync();
    ASSERT_FALSE(second.error);
    EXPECT_FALSE((*second.value)->first);
    EXPECT_EQ(here.session.pulls[1].since, 2);
    EXPECT_EQ(here.session.pulls[1].library, saved.libraryID);
    EXPECT_EQ(here.session.pushes.size(), 1u);    // nothing to send the second time
    EXPECT_EQ(here.library.replaced, 0);           // nor anything to replace
    EXPECT_EQ(here.stateOnDisk().lastSynced, newYearNoon + 90);
}

TEST_F(RunnerFixture, AnotherAccountStartsOverOrIsRefused) {
    here.library.edit() = ownBits(3);
    ASSERT_FALSE(here.sync().error);
    here.session.user = account("acct-b");

    CloudResult<ToolSyncReport> direct;
    // Calls the runner's sync directly, since Device::sync goes through syncIfSignedIn. The direct
    // call refuses a session whose account differs from the saved one and leaves the state alone.
    here.runner.sync(here.library, here.session, "Shop PC", {}, [&](auto r) { direct = std::move(r); });
    main.runPending();
    std::optional<ToolSyncError> refusal;
    ASSERT_TRUE(errorAs(direct.error, refusal));
    EXPECT_EQ(refusal->kind(), ToolSyncError::Kind::otherAccount);
    EXPECT_EQ(here.stateOnDisk().accountID, "acct-a");

    // By way of syncIfSignedIn the same change of account starts over: a pull from 0, then all
    // three tools go to the new account.
    const auto moved = here.sync();
    ASSERT_FALSE(moved.error);
    EXPECT_TRUE((*moved.value)->first);
    EXPECT_EQ(here.session.pulls.back().since, 0);
    EXPECT_EQ(here.stateOnDisk().accountID, "acct-b");
    EXPECT_EQ(cloud.library("acct-b").live(), 3);
}

TEST_F(RunnerFixture, ManyChangesGoInChunksOfAThousand) {
    here.library.edit() = ownBits(2500);
    const auto got = here.sync();
    ASSERT_FALSE(got.error);
    ASSERT_EQ(here.session.pushes.size(), 3u);
    const std::vector<std::size_t> sizes{here.session.pushes[0].changes, here.session.pushes[1].changes,
                                         here.session.pushes[2].changes};
    // Full chunks go first and the remainder last: 2500 = 1000 + 1000 + 500.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, 500}));
    for (const auto& p : here.session.pushes) EXPECT_EQ(p.device, "Shop PC");
    EXPECT_EQ((*got.value)->summary.sent, 2500);
    EXPECT_EQ(cloud.library("acct-a").live(), 2500);
    EXPECT_EQ(here.stateOnDisk().cursor, 2500);
}

TEST_F(RunnerFixture, CountersAddUpAcrossChunksAndComeFromTheMergeOtherwise) {
    here.library.edit() = ownBits(8);
    ASSERT_FALSE(here.sync().error);
    // Another device adds one; here two are deleted (confirmed) and three edited.
    Device there{root / "there", main, cloud, account("acct-a")};
    // This run fetches the eight tools, so the next one has only the new bit to send.
    ASSERT_FALSE(there.sync().error);
    there.library.edit().push_back(ownBit(50));
    ASSERT_FALSE(there.sync().error);

    // The ids must be taken before the erase, which moves the remaining tools down to index 0.
    std::set<Uuid> gone{here.library.edit()[0].id, here.library.edit()[1].id};
    here.library.edit().erase(here.library.edit().begin(), here.library.edit().begin() + 2);
    for (int i = 0; i < 3; ++i) here.library.edit()[i].feedRate = 1500;
    here.runner.chunkSize = 2;
    const auto got = here.sync(gone);
    ASSERT_FALSE(got.error);
    const ToolSyncSummary& s = (*got.value)->summary;
    EXPECT_EQ(s.added, 1);
    EXPECT_EQ(s.sent, 3);
    EXPECT_EQ(s.deleted, 2);
    // Two deletions and three edits are five changes, sent in chunks of two as 2 + 2 + 1. With the
    // first run's single push that makes four.
    EXPECT_EQ(here.session.pushes.size(), 1u + 3u);
    // Eight tools plus the other device's one, less the two deleted.
    EXPECT_EQ(cloud.library("acct-a").live(), 7);
}

TEST_F(RunnerFixture, LibraryChangedStartsOverAndTheNextRunPullsEverything) {
    here.library.edit() = ownBits(2);
    ASSERT_FALSE(here.sync().error);
    here.library.edit()[0].feedRate = 2000;
    // Pushes are counted from 0 over the session's life. The first run made push 0, so this one
    // strikes the push of the edited feed.
    here.session.failPushAt = 1;
    here.session.pushFailure = std::make_exception_ptr(CloudError(409, "library_changed", "Replaced."));
    const auto got = here.sync();
    std::optional<CloudError> error;
    ASSERT_TRUE(errorAs(got.error, error));
    EXPECT_EQ(error->code, "library_changed");
    const ToolSyncState saved = here.stateOnDisk();
    // The link, cursor and records are dropped, while the account and the enabled switch stay, so
    // the next run can merge in full without being set up again.
    EXPECT_FALSE(saved.libraryID);
    EXPECT_EQ(saved.cursor, 0);
    EXPECT_TRUE(saved.records.empty());
    EXPECT_TRUE(saved.held.empty());
    EXPECT_EQ(saved.accountID, "acct-a");
    EXPECT_TRUE(saved.enabled);
    EXPECT_EQ(saved, here.runner.state());

    ASSERT_FALSE(here.sync().error);
    EXPECT_EQ(here.session.pulls.back().since, 0);
    EXPECT_FALSE(here.session.pulls.back().library);
}

TEST_F(RunnerFixture, TooManyToolsForTheAccountStopAtTheLimit) {
    here.library.edit() = ownBits(5001);
    const auto got = here.sync();
    std::optional<CloudError> error;
    ASSERT_TRUE(errorAs(got.error, error));
    EXPECT_EQ(error->status, 422);
    // Five chunks of 1000 are accepted and the sixth, holding a single tool, is refused. The
    // records of the accepted chunks are saved, but lastSynced is set only by a run that finishes.
    EXPECT_EQ(cloud.library("acct-a").live(), 5000);
    EXPECT_EQ(here.stateOnDisk().records.size(), 5000u);
    EXPECT_FALSE(here.stateOnDisk().lastSynced);
}

// What each failing step leaves behind, looked at on disk.
TEST_F(RunnerFixture, AFailedPullChangesNothing) {
    here.library.edit() = ownBits(2);
    here.session.failPull = std::make_exception_ptr(CloudError(503, "http_503", "Busy."));
    EXPECT_TRUE(here.sync().error);
    // Switching sync on for the account is saved; nothing of a merge is.
    EXPECT_FALSE(here.stateOnDisk().libraryID);
    // The backup is made after the pull, so a pull that fails leaves none behind.
    EXPECT_TRUE(backupsMade().empty());
    EXPECT_EQ(here.library.replaced, 0);
}

TEST_F(RunnerFixture, AFailedBackupChangesNothing) {
    fs::create_directories(here.dir / "tools.json"); // cannot be copied
    here.library.edit() = ownBits(2);
    // The other device's tool gives the merge something to bring in. Without it, replaced would
    // stay 0 even if the run went past the failed backup.
    Device there{root / "there", main, cloud, account("acct-a")};
    there.library.edit() = ownBits(1);
    ASSERT_FALSE(there.sync().error);
    EXPECT_TRUE(here.sync().error);
    EXPECT_EQ(here.library.replaced, 0);
    EXPECT_EQ(here.library.syncTools().size(), 2u);
    EXPECT_FALSE(here.stateOnDisk().libraryID);
    EXPECT_TRUE(here.session.pushes.empty());
}

TEST_F(RunnerFixture, AFailedReplacementKeepsTheBackupOnly) {
    Device there{root / "there", main, cloud, account("acct-a")};
    there.library.edit() = ownBits(1);
    ASSERT_FALSE(there.sync().error);
    here.library.edit() = ownBits(2);
    here.library.failReplace = true;
    EXPECT_TRUE(here.sync().error);
    EXPECT_EQ(backupsMade().size(), 1u);
    EXPECT_EQ(here.library.syncTools().size(), 2u);
    // edit() changes only the list in memory and the refused replacement throws before writing, so
    // the file never comes into being. The backup is expected all the same.
    EXPECT_FALSE(fs::exists(here.dir / "tools.json"));
    EXPECT_FALSE(here.stateOnDisk().libraryID);
    EXPECT_TRUE(here.session.pushes.empty());
}

TEST_F(RunnerFixture, AFailedStateSaveLeavesTheMergedToolsAndThePreviousState) {
    ASSERT_FALSE(here.sync().error);
    Device there{root / "there", main, cloud, account("acct-a")};
    there.library.edit() = ownBits(1);
    ASSERT_FALSE(there.sync().error);
    const ToolSyncState before = here.runner.state();
    // The file has to go before a folder can take its place. The folder, with another inside it,
    // then keeps the state from being saved under that name.
    fs::remove(here.runner.files().stateURL());
    fs::create_directories(here.runner.files().stateURL() / "x");
    EXPECT_TRUE(here.sync().error);
    EXPECT_EQ(here.library.syncTools().size(), 1u); // the merged list was stored
    // This device had no tools of its own, so the one it now holds must have come from the
    // account.
    EXPECT_EQ(ToolSyncEngine::key(here.library.syncTools()[0].id), cloud.library("acct-a").records.begin()->first);
    // The state in memory must not run ahead of the disk: after a failed save it is still the one
    // from the last good run.
    EXPECT_EQ(here.runner.state(), before);
    EXPECT_TRUE(here.session.pushes.empty());
}

TEST_F(RunnerFixture, AFailedPushKeepsTheMergeAndTheChunksBeforeIt) {
    here.library.edit() = ownBits(1500);
    // Push 0 carries the first 1000 tools and succeeds; push 1, with the remaining 500, times out.
    here.session.failPushAt = 1;
    here.session.pushFailure = std::make_exception_ptr(TransportError(TransportError::Kind::timedOut, "127.0.0.1"));
    const auto got = here.sync();
    std::optional<TransportError> error;
    ASSERT_TRUE(errorAs(got.error, error));
    const ToolSyncState saved = here.stateOnDisk();
    EXPECT_EQ(saved.libraryID, cloud.library("acct-a").id);
    EXPECT_EQ(saved.records.size(), 1000u);
    EXPECT_EQ(saved.cursor, 1000);
    EXPECT_FALSE(saved.lastSynced);
    EXPECT_EQ(cloud.library("acct-a").live(), 1000);

    // The rest goes with the next run.
    const auto next = here.sync();
    ASSERT_FALSE(next.error);
    // The first 1000 tools have saved records, so only the 500 without one are sent again.
    EXPECT_EQ((*next.value)->summary.sent, 500);
    EXPECT_EQ(cloud.library("acct-a").live(), 1500);
}

TEST_F(RunnerFixture, AToolEditedThereWhileDeletedHereComesBack) {
    here.library.edit() = ownBits(1);
    ASSERT_FALSE(here.sync().error);
    Device there{root / "there", main, cloud, account("acct-a")};
    ASSERT_FALSE(there.sync().error);
    there.library.edit()[0].feedRate = 777;
    const Uuid id = here.library.edit()[0].id;
    here.library.edit().clear();
    // Passing the id confirms the deletion, which then reaches the account and leaves it empty.
    ASSERT_FALSE(here.sync({id}).error);
    EXPECT_EQ(cloud.library("acct-a").live(), 0);

    const auto kept = there.sync();
    ASSERT_FALSE(kept.error);
    // The other device meets a deletion of a tool it has edited since its last sync. The edit
    // wins: the tool is kept and sent again, and this device later receives it as an added one.
    EXPECT_EQ((*kept.value)->summary.keptLocal, 1);
    EXPECT_EQ((*kept.value)->summary.sent, 1);
    const auto back = here.sync();
    ASSERT_FALSE(back.error);
    EXPECT_EQ((*back.value)->summary.added, 1);
    ASSERT_EQ(here.library.syncTools().size(), 1u);
    EXPECT_EQ(here.library.syncTools()[0].feedRate, 777);
}

} // namespace
} // namespace quarn
