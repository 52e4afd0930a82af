/*
 * Runs the preference sync against a server kept in memory. A sync asks for the account, pulls
 * what changed since the last known revision, merges it, and then pushes the entries marked dirty.
 * Replies are posted to a manual queue, so nothing moves on until a test runs that queue, and a
 * held push lets a test change values in the middle of a sync. The tests then compare the requests
 * the server recorded, the stored entries and the keys told through onChange.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "CloudRig.h"
#include "QuarnCore/Cloud/SyncedPrefs.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace quarn {
namespace {

using namespace std::chrono_literals;
using cloudtest::cloudLogLines;
using Keys = std::set<std::string>;
using Texts = std::map<std::string, std::string>;

const auto t0 = std::chrono::system_clock::time_point(std::chrono::seconds(1767268800)); // 2026-01-01 12:00 UTC

// The account's preferences in process, answering on the reply queue as the
// real server would: one revision per push, only what changed since a revision.
struct FakePrefsServer : PrefsServer {
    // Nullopt stands for no account.
    std::optional<std::string> account = "acct-a";
    // The number of the latest push; a push raises it before stamping its keys.
    std::int64_t revision = 0;
    std::map<std::string, RemotePref> prefs;
    std::chrono::system_clock::time_point now = t0;
    // One element per pull, refused ones included. Nullopt is a pull that asked for everything.
    std::vector<std::optional<std::int64_t>> pulls;
    std::vector<Texts> pushes;
    std::optional<CloudError> refusePush;
    std::optional<CloudError> refusePull;
    // When set, a push waits here until the test sends it on.
    bool holdPush = false;
    std::function<void()> heldPush;

    // Answers through the queue and never from inside the call, so callers can't come to rely on
    // an immediate reply. The account is copied now, and a later change to the field doesn't alter
    // this answer.
    void prefsAccountID(CloudDone<std::optional<std::string>> done, CloudCallOptions options) override {
        options.replyQueue->post([done, a = account] { done({a, nullptr}); });
    }
    void prefsPull(std::optional<std::int64_t> since, CloudDone<RemotePrefs> done, CloudCallOptions options) override {
        pulls.push_back(since);
        if (refusePull) return options.replyQueue->post([done, e = *refusePull] { done({std::nullopt, std::make_exception_ptr(e)}); });
        // A pull without a revision gets everything and is flagged as full. Otherwise the
        // comparison is strict: since 42, a value of revision 42 is left out and one of 43 is
        // sent.
        RemotePrefs reply{revision, !since, {}};
        for (const auto& [k, p] : prefs)
            if (!since || p.revision > *since) reply.prefs.emplace(k, p);
        options.replyQueue->post([done, reply] { done({reply, nullptr}); });
    }
    void prefsPush(std::map<std::string, std::string> set, std::optional<std::int64_t>, std::optional<std::string>,
                   CloudDone<RemotePrefs> done, CloudCallOptions options) override {
        // Recorded before any hold or refusal, so a refused push shows up in the list too.
        pushes.push_back(set);
        // Looks at refusePush and the revision when it runs, not when the push arrived, which
        // matters for a held push. What it needs of the request is copied, as the call has
        // returned by then.
        auto answer = [this, set, done, queue = options.replyQueue] {
            if (refusePush) return queue->post([done, e = *refusePush] { done({std::nullopt, std::make_exception_ptr(e)}); });
            // The whole push shares one revision: two keys pushed at revision 4 both become 5. The
            // reply is partial, holds just the pushed keys, and carries the server's time instead
            // of the sender's.
            RemotePrefs reply{++revision, false, {}};
            for (const auto& [k, text] : set) reply.prefs[k] = prefs[k] = RemotePref{text, now, revision};
            queue->post([done, reply] { done({reply, nullptr}); });
        };
        if (holdPush)
            heldPush = answer;
        else
            answer();
    }
};

// Counts the saves, so a test can tell that nothing was written.
struct CountingStore : MemoryPrefsStore {
    int saves = 0;
    void save(const SyncedPrefsState& s) override {
        ++saves;
        MemoryPrefsStore::save(s);
    }
};

// One computer with its queue, store, clock and preferences. The server is reached through a
// pointer, so two rigs can share one. The callbacks hold the rig's address, so it must not be
// moved. The preferences are declared after the store and the clock they use, and are thus
// destroyed before them.
struct PrefsRig {
    ManualTaskQueue main{"com.quarn.main"};
    FakePrefsServer ownServer;
    FakePrefsServer* server = &ownServer;
    std::shared_ptr<CountingStore> store = std::make_shared<CountingStore>();
    std::chrono::system_clock::time_point clock = t0;
    std::unique_ptr<SyncedPrefs> prefs;
    std::vector<Keys> told;

    PrefsRig() { make(); }
    // Called again after a test has altered the stored state, to have it read by fresh
    // preferences.
    void make() {
        prefs = std::make_unique<SyncedPrefs>(store, [this] { return clock; });
        prefs->onChange = [this](const Keys& k) { told.push_back(k); };
    }
    // Runs a sync to its end on the calling thread. If the callback never came, the test is marked
    // as failed and an empty result returned, so that the caller doesn't read a missing value.
    CloudResult<Keys> sync(std::optional<std::string> device = "Studio") {
        std::optional<CloudResult<Keys>> got;
        prefs->sync(*server, std::move(device), main, [&](CloudResult<Keys> r) { got = std::move(r); });
        main.runPending();
        EXPECT_TRUE(got) << "the sync did not end";
        return got ? *got : CloudResult<Keys>{};
    }
    const SyncedPrefEntry& entry(const std::string& key) { return prefs->state().entries.at(key); }
};

// An exception_ptr can only be looked into by rethrowing it. Gives 0 for no error, the status of a
// CloudError, and -1 for anything else.
int statusOf(const std::exception_ptr& e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const CloudError& c) {
        return c.status;
    } catch (...) {
        return -1;
    }
    return 0;
}

TEST(SyncedPrefsSync, WithoutAnAccountNothingHappens) {
    PrefsRig rig;
    rig.server->account = std::nullopt;
    rig.prefs->set("grbl", "cnc.post");
    // The set saves by itself, so the count is taken after it; the sync must add none.
    const int saves = rig.store->saves;
    const auto r = rig.sync();
    ASSERT_TRUE(r.value);
    EXPECT_TRUE(r.value->empty());
    EXPECT_TRUE(rig.told.empty());
    EXPECT_TRUE(rig.server->pulls.empty());
    EXPECT_EQ(rig.store->saves, saves);
    EXPECT_FALSE(rig.prefs->state().accountID);
}

TEST(SyncedPrefsSync, PullsEverythingFirstThenSinceTheRevision) {
    PrefsRig rig;
    rig.server->revision = 42;
    rig.server->prefs["cnc.post"] = {"\"grbl\"", t0 - 1h, 42};
    auto r = rig.sync();
    ASSERT_TRUE(r.value);
    EXPECT_EQ(*r.value, Keys{"cnc.post"});
    EXPECT_EQ(rig.told, std::vector<Keys>{Keys{"cnc.post"}});
    EXPECT_EQ(rig.prefs->string("cnc.post"), "grbl");
    EXPECT_EQ(rig.prefs->state().revision, 42);
    EXPECT_EQ(rig.prefs->state().accountID, "acct-a");
    // The second pull asks since 42, and the one value has revision 42, so the reply is empty.
    r = rig.sync();
    ASSERT_TRUE(r.value);
    EXPECT_TRUE(r.value->empty());
    EXPECT_EQ(rig.server->pulls, (std::vector<std::optional<std::int64_t>>{std::nullopt, 42}));
    EXPECT_EQ(rig.told.size(), 1u) << "a sync that changed nothing tells nobody";
    EXPECT_TRUE(rig.server->pushes.empty());
}

// A revision only means something within one account. The stored 10 is dropped and everything is
// pulled, the clean entry keeps its text but falls back to revision 0, and the dirty one goes to
// the new account. That server starts at 0, so the push returns as revision 1.
TEST(SyncedPrefsSync, AnotherAccountStartsOverAndGetsTheUnsentChanges) {
    PrefsRig rig;
    rig.store->state.accountID = "acct-old";
    rig.store->state.revision = 10;
    rig.store->state.entries["cnc.post"] = {"\"grbl\"", t0 - 1h, 7, true};
    rig.store->state.entries["post.kept"] = {"{}", t0 - 2h, 5, false};
    rig.make();
    rig.server->account = "acct-b";
    const auto r = rig.sync();
    ASSERT_TRUE(r.value);
    EXPECT_EQ(rig.server->pulls, (std::vector<std::optional<std::int64_t>>{std::nullopt}));
    ASSERT_EQ(rig.server->pushes.size(), 1u);
    EXPECT_EQ(rig.server->pushes[0], (Texts{{"cnc.post", "\"grbl\""}}));
    EXPECT_EQ(rig.prefs->state().accountID, "acct-b");
    EXPECT_EQ(rig.entry("post.kept").revision, 0);
    EXPECT_EQ(rig.entry("post.kept").json, "{}");
    EXPECT_FALSE(rig.entry("cnc.post").dirty);
    EXPECT_EQ(rig.entry("cnc.post").revision, 1);
    EXPECT_TRUE(r.value->empty()) << "the pushed text came back unchanged";
}

// The time of the change decides, not the revision. A local change stamped t0 + 5s beats the
// server's t0 and is pushed; at t0 or t0 - 5s the server's text replaces it, and the dirty mark
// goes without any push.
TEST(SyncedPrefsSync, TheLaterChangeWinsAndATieGoesToTheServer) {
    struct Row {
        const char* name;
        std::chrono::seconds localMinusServer;
        bool localKept;
    };
    const Row rows[] = {{"local later", 5s, true}, {"equal", 0s, false}, {"local earlier", -5s, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PrefsRig rig;
        rig.server->revision = 3;
        rig.server->prefs["cnc.post"] = {"\"marlin\"", t0, 3};
        rig.clock = t0 + row.localMinusServer;
        rig.prefs->set("grbl", "cnc.post");
        const auto r = rig.sync();
        ASSERT_TRUE(r.value);
        if (row.localKept) {
            EXPECT_EQ(rig.server->pushes, (std::vector<Texts>{{{"cnc.post", "\"grbl\""}}}));
            EXPECT_EQ(rig.prefs->string("cnc.post"), "grbl");
            EXPECT_TRUE(r.value->empty());
        } else {
            EXPECT_TRUE(rig.server->pushes.empty());
            EXPECT_EQ(rig.prefs->string("cnc.post"), "marlin");
            EXPECT_EQ(*r.value, Keys{"cnc.post"});
        }
        EXPECT_FALSE(rig.entry("cnc.post").dirty);
    }
}

TEST(SyncedPrefsSync, AValueChangedDuringItsPushStaysDirty) {
    PrefsRig rig;
    rig.prefs->set("grbl", "cnc.post");
    rig.server->holdPush = true;
    std::optional<CloudResult<Keys>> got;
    rig.prefs->sync(*rig.server, "Studio", rig.main, [&](CloudResult<Keys> r) { got = r; });
    rig.main.runPending();
    ASSERT_TRUE(rig.server->heldPush);
    // The value changes while its push is under way. The reply then confirms "grbl", which is no
    // longer the text held here, so it must neither overwrite "marlin" nor clear its mark, or the
    // newer value would never be sent.
    rig.clock = t0 + 1s;
    rig.prefs->set("marlin", "cnc.post");
    rig.server->heldPush();
    rig.main.runPending();
    ASSERT_TRUE(got && got->value);
    EXPECT_TRUE(got->value->empty());
    EXPECT_EQ(rig.entry("cnc.post").json, "\"marlin\"");
    EXPECT_TRUE(rig.entry("cnc.post").dirty);
    rig.server->holdPush = false;
    rig.sync();
    EXPECT_EQ(rig.server->pushes.back(), (Texts{{"cnc.post", "\"marlin\""}}));
    EXPECT_FALSE(rig.entry("cnc.post").dirty);
}

// A partial reply can only raise the revision: 5 after 9 leaves 9. A full one states the account
// as it is and sets 5.
TEST(SyncedPrefsSync, OnlyAFullReplyLowersTheRevision) {
    PrefsRig rig;
    RemotePrefs reply{5, false, {}};
    rig.prefs->merge(RemotePrefs{9, false, {}}, {});
    EXPECT_EQ(rig.prefs->state().revision, 9);
    rig.prefs->merge(reply, {});
    EXPECT_EQ(rig.prefs->state().revision, 9);
    reply.full = true;
    rig.prefs->merge(reply, {});
    EXPECT_EQ(rig.prefs->state().revision, 5);
}

// With 413 or 400 the same text would be refused again, so its mark is cleared and it isn't sent
// again and again. With 500 the mark stays for another try.
TEST(SyncedPrefsSync, ARefusedPushClearsOnlyTheMarksOfUnchangedValues) {
    for (const int status : {413, 400, 500}) {
        SCOPED_TRACE(status);
        PrefsRig rig;
        rig.prefs->set("grbl", "cnc.post");
        rig.prefs->setJSON("{\"a\":1}", "post.a");
        rig.server->refusePush = CloudError(status, "refused", "No.");
        rig.server->holdPush = true;
        std::optional<CloudResult<Keys>> got;
        rig.prefs->sync(*rig.server, "Studio", rig.main, [&](CloudResult<Keys> r) { got = r; });
        rig.main.runPending();
        // Changed while the push is held, so the refusal concerns the old text and this one keeps
        // its mark whatever the status.
        rig.prefs->setJSON("{\"a\":2}", "post.a");
        rig.server->heldPush();
        rig.main.runPending();
        ASSERT_TRUE(got);
        EXPECT_EQ(statusOf(got->error), status);
        const bool refused = status != 500;
        EXPECT_EQ(rig.entry("cnc.post").dirty, !refused);
        EXPECT_EQ(rig.entry("cnc.post").json, "\"grbl\"") << "the value stays here";
        EXPECT_TRUE(rig.entry("post.a").dirty) << "changed since it was pushed";
    }
}

// What the pull brought in is already merged when the push fails, so listeners must hear of it
// although the sync ends in an error.
TEST(SyncedPrefsSync, KeysPulledBeforeAFailedPushAreStillTold) {
    PrefsRig rig;
    rig.server->revision = 2;
    rig.server->prefs["post.x"] = {"{}", t0, 2};
    rig.prefs->set("grbl", "cnc.post");
    rig.server->refusePush = CloudError(503, "busy", "Later.");
    const auto r = rig.sync();
    EXPECT_EQ(statusOf(r.error), 503);
    EXPECT_EQ(rig.told, std::vector<Keys>{Keys{"post.x"}});
    EXPECT_EQ(rig.prefs->json("post.x"), "{}");
    EXPECT_TRUE(rig.entry("cnc.post").dirty);

    // The push would still be refused with 503. Getting 500 shows that the pull comes first and
    // its failure ends the sync.
    rig.server->refusePull = CloudError(500, "down", "Down.");
    EXPECT_EQ(statusOf(rig.sync().error), 500);
    EXPECT_EQ(rig.told.size(), 1u);
}

TEST(SyncedPrefsSync, TextThatIsNotJsonIsNeverPushed) {
    PrefsRig rig;
    // The log is shared with other tests, so only lines added from here on are counted.
    const auto before = cloudLogLines().size();
    rig.prefs->setJSON("{\"name\":", "post.broken");
    rig.prefs->set("grbl", "cnc.post");
    // Two syncs, yet one push and one log line: the broken text stays dirty without being reported
    // each time.
    rig.sync();
    rig.sync();
    ASSERT_EQ(rig.server->pushes.size(), 1u);
    EXPECT_EQ(rig.server->pushes[0], (Texts{{"cnc.post", "\"grbl\""}}));
    EXPECT_TRUE(rig.entry("post.broken").dirty);
    const auto lines = cloudLogLines();
    const auto logged = std::count_if(lines.begin() + long(before), lines.end(), [](const std::string& l) {
        return l.find("post.broken is not valid JSON") != std::string::npos;
    });
    EXPECT_EQ(logged, 1);
}

TEST(SyncedPrefsSync, TwoComputersShareAPostAndItsDeletion) {
    PrefsRig a, b;
    b.server = a.server;
    a.prefs->setJSON(R"({"name":"Shop"})", "post.shop");
    ASSERT_TRUE(a.sync().value);
    auto r = b.sync();
    ASSERT_TRUE(r.value);
    EXPECT_EQ(*r.value, Keys{"post.shop"});
    EXPECT_EQ(b.prefs->entries("post."), (Texts{{"post.shop", R"({"name":"Shop"})"}}));

    // Both clocks move on, so the deletion is stamped later than the value it replaces. It travels
    // as the text null, under revision 2.
    a.clock = t0 + 1min;
    a.server->now = t0 + 1min;
    a.prefs->setJSON(std::nullopt, "post.shop");
    ASSERT_TRUE(a.sync().value);
    r = b.sync();
    ASSERT_TRUE(r.value);
    EXPECT_EQ(*r.value, Keys{"post.shop"});
    EXPECT_TRUE(b.prefs->entries("post.").empty());
    EXPECT_FALSE(b.prefs->json("post.shop"));
    // The server is shared, so the last pull recorded is the second computer's. It had seen
    // revision 1 and therefore gets just the deletion.
    EXPECT_EQ(b.server->pulls.back(), 1);
}

} // namespace
} // namespace quarn
