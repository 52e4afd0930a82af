/*
 * Checks when synced preferences ask the server: on demand, by polling, on coming to the front and
 * on a change of account. A fake server holds each account lookup until the test answers it, which
 * keeps a sync running for as long as needed, and answering as signed out ends that sync. The rig
 * supplies the wall clock and the queue, so a test sets the time, calls the model, settles the
 * work and then compares the number of attempts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FakeHttpTransports.h"
#include "QuarnCore/Cloud/PrefsServer.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/model/SyncedPrefsModel.h"

namespace quarn {
namespace {

using Clock = std::chrono::system_clock;

// A server whose account lookups wait until the test answers them, so a sync
// stays running for as long as the test likes.
struct HeldServer : PrefsServer {
    std::vector<CloudDone<std::optional<std::string>>> waiting;
    std::vector<std::optional<std::string>> devices;
    int lookups = 0;
    // Stores the completion without calling it, so the model stays in its syncing state until
    // answer() runs.
    void prefsAccountID(CloudDone<std::optional<std::string>> done, CloudCallOptions) override {
        ++lookups;
        waiting.push_back(std::move(done));
    }
    void prefsPull(std::optional<std::int64_t>, CloudDone<RemotePrefs> done, CloudCallOptions) override {
        done({RemotePrefs{}, nullptr});
    }
    void prefsPush(std::map<std::string, std::string>, std::optional<std::int64_t>, std::optional<std::string> device,
                   CloudDone<RemotePrefs> done, CloudCallOptions) override {
        devices.push_back(device);
        done({RemotePrefs{}, nullptr});
    }
    // Answers every waiting lookup as signed out: the sync ends there.
    void answer() {
        // The list is moved out before any completion runs, because a completion can start the
        // repeat sync at once, which adds a new lookup to waiting. Looping over waiting itself
        // would then use invalid iterators, and the new lookup must stay unanswered for the next
        // call.
        auto now = std::move(waiting);
        waiting.clear();
        for (auto& d : now) d({std::optional<std::string>(), nullptr});
    }
};

struct PrefsRig {
    ManualTaskQueue queue{"main", 0, 0};
    HeldServer server;
    bool serverOn = true;
    // A fixed start time keeps the tests independent of the real clock. The model reads now
    // through a callback, so a change takes effect at its next reading.
    Clock::time_point now = Clock::time_point(std::chrono::seconds(1'800'000'000));
    std::unique_ptr<SyncedPrefsModel> model;

    explicit PrefsRig(bool memory = false) {
        SyncedPrefsModel::Server s;
        // In memory mode the function itself stays empty, which differs from a function that
        // returns null.
        if (!memory) s = [this]() -> PrefsServer* { return serverOn ? &server : nullptr; };
        model = std::make_unique<SyncedPrefsModel>(std::make_shared<MemoryPrefsStore>(), [this] { return now; }, &queue,
                                                   std::move(s), [] { return std::string("bench"); });
    }
    // Counts from the fixed start, not from the current value: at(60) followed by at(61) moves the
    // clock by one second. Milliseconds keep fractions, so 0.5 becomes 500 ms.
    void at(double seconds) { now = Clock::time_point(std::chrono::seconds(1'800'000'000)) + std::chrono::milliseconds(static_cast<long long>(seconds * 1000)); }
    // The first run lets queued work reach the lookup, the answer ends that sync, and the second
    // run carries out what the answer queued. It answers once, so a repeat started by that answer
    // would still be waiting.
    void settle() {
        queue.runPending();
        server.answer();
        queue.runPending();
    }
};

TEST(SyncedPrefsModel, RequestsDuringASyncCollapseIntoOneMore) {
    PrefsRig rig;
    rig.model->syncNow();
    ASSERT_TRUE(rig.model->syncing());
    // Five requests during a running sync leave a single repeat, so the total is 2 attempts and
    // not 6.
    for (int i = 0; i < 5; ++i) rig.model->syncNow();
    EXPECT_EQ(rig.model->attempts(), 1);
    rig.server.answer(); // the first ends; the repeat starts
    EXPECT_EQ(rig.model->attempts(), 2);
    EXPECT_TRUE(rig.model->syncing());
    rig.server.answer();
    EXPECT_FALSE(rig.model->syncing());
    EXPECT_EQ(rig.model->attempts(), 2);
    EXPECT_EQ(rig.server.lookups, 2);
}

TEST(SyncedPrefsModel, PollingIsDueAfterSixtySecondsAndNeverInTheBackground) {
    struct Row {
        double after;
        bool background;
        bool polls;
    };
    // The limit is inclusive: 59 s is too early and 60 s is due. In the background even 600 s
    // starts nothing.
    const Row rows[] = {{59, false, false}, {60, false, true}, {600, true, false}};
    for (const auto& row : rows) {
        PrefsRig rig;
        rig.model->syncNow();
        rig.settle();
        const int before = rig.model->attempts();
        if (row.background) rig.model->resignedActive();
        rig.at(row.after);
        rig.model->pollIfDue(rig.now);
        rig.settle();
        EXPECT_EQ(rig.model->attempts() - before, row.polls ? 1 : 0) << row.after;
    }
    // Never while one runs.
    PrefsRig rig;
    rig.model->syncNow();
    rig.at(3600);
    // An hour has passed, so only the running sync can hold this poll back. It is dropped and not
    // kept for later, since the count is still 1 after the sync ends.
    rig.model->pollIfDue(rig.now);
    rig.queue.runPending();
    rig.server.answer();
    rig.queue.runPending();
    EXPECT_EQ(rig.model->attempts(), 1);
}

TEST(SyncedPrefsModel, ComingToTheFrontSyncsOnlyAfterMoreThanSixtySeconds) {
    PrefsRig rig;
    rig.model->becameActive(); // the first activation always asks
    rig.settle();
    EXPECT_EQ(rig.model->attempts(), 1);
    struct Step {
        double at;
        int attempts;
    };
    // Unlike polling, this limit is exclusive. The last attempt was at 0, and the step at 60 makes
    // none, so 61 is still measured from 0 and is the first to pass.
    for (const Step step : {Step{60, 1}, Step{61, 2}}) {
        rig.model->resignedActive();
        rig.at(step.at);
        rig.model->becameActive();
        EXPECT_FALSE(rig.model->inBackground());
        rig.settle();
        EXPECT_EQ(rig.model->attempts(), step.attempts) << step.at;
    }
}

TEST(SyncedPrefsModel, TheAccountsFirstValueIsDroppedAndSigningOutAsksNothing) {
    ManualTaskQueue main, session, keyring;
    auto store = std::make_shared<MemorySecretStore>();
    AccountModel account(AccountModel::Services{main, session, keyring, store});
    PrefsRig rig;
    rig.model->start(account);
    rig.settle();
    EXPECT_EQ(rig.model->attempts(), 1) << "only the launch sync";
    account.forgetDeletedAccount(); // the account stays none: nothing new
    rig.settle();
    EXPECT_EQ(rig.model->attempts(), 1);
}

TEST(SyncedPrefsModel, SigningInAsSomeoneRequestsASync) {
    ManualTaskQueue main, session, keyring;
    auto store = std::make_shared<MemorySecretStore>();
    testing::FakeHttpTransport transport;
    AccountModel::Services services{main, session, keyring, store};
    services.transport = &transport;
    services.server = CloudServerChoice::from(std::string("https://cloud.test/"), nullptr);
    services.osVersion = "12.0";
    AccountModel account(std::move(services));
    account.start();
    // Work on one queue can post to another, so all three run in turn until a round runs nothing.
    // The limit of 50 rounds stops a test from looping forever.
    const auto drain = [&] {
        for (int i = 0; i < 50; ++i)
            if (main.runPending() + session.runPending() + keyring.runPending() == 0) break;
    };
    drain();
    PrefsRig rig;
    rig.model->start(account);
    rig.settle();
    EXPECT_EQ(rig.model->attempts(), 1);
    // A second sign-in with another user id must count as a change of account, even though nobody
    // signed out in between.
    for (const char* id : {"u1", "u2"}) {
        CloudTokens t{"tok-secret-a", std::string("tok-secret-r-") + id, CloudUser{id, "h", "H", std::nullopt, true, {}}};
        transport.enqueue(testing::ScriptedReply::body(200, t.toJson().dump()));
        account.signIn("a@x.org", "pw", [](CloudResult<bool>) {});
        drain();
        rig.settle();
    }
    EXPECT_EQ(rig.model->attempts(), 3) << "the launch, u1, then u2";
    transport.enqueue(testing::ScriptedReply::body(204, ""));
    account.signOut();
    drain();
    rig.settle();
    EXPECT_EQ(rig.model->attempts(), 3) << "signing out asks nothing";
}

TEST(SyncedPrefsModel, WithoutAServerNothingIsSentAndTheAttemptStillCounts) {
    PrefsRig rig(true);
    rig.model->set(std::string("mm"), "units");
    rig.queue.runPending();
    EXPECT_EQ(rig.model->prefs().string("units"), std::optional<std::string>("mm"));
    EXPECT_EQ(rig.server.lookups, 0);
    // The attempt is recorded though there was no one to ask, and it ends at once, leaving
    // syncing() false.
    EXPECT_EQ(rig.model->lastAttempt(), rig.now);
    EXPECT_FALSE(rig.model->syncing());
}

TEST(SyncedPrefsModel, DeviceNames) {
    // The given name wins, then the second argument, then a fixed text. An empty string counts as
    // missing in both places.
    EXPECT_EQ(SyncedPrefsModel::deviceName(std::string("Ana's Bench"), "bench-01"), "Ana's Bench");
    EXPECT_EQ(SyncedPrefsModel::deviceName(std::string(""), "bench-01"), "bench-01");
    EXPECT_EQ(SyncedPrefsModel::deviceName(std::nullopt, ""), "Linux computer");
}

} // namespace
} // namespace quarn
