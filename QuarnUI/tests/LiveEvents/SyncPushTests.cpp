/*
 * Checks what a sync push does to a signed-in application model: which areas it syncs, what result
 * it answers and what it logs. PushRig builds the model over a scripted transport, signs in and
 * lets the startup work finish, so that requests counted afterwards belong to the push under test.
 * A push goes in through the cloud model or the push model's handler, drain() runs the queue and
 * the files engine until both are quiet, and the completion's result is read back. The order in
 * PushRig's constructor matters, since the transport and opener must be in place before the model
 * is built.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FakeHttpTransports.h"
#include "QuarnCore/Cloud/CloudTokens.h"
#include "QuarnCore/Cloud/SyncPush.h"
#include "QuarnCore/Platform/LogChannel.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/account/PushModel.h"
#include "QuarnUI/model/Cloud.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/LiveEventsModel.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/SyncedPrefsModel.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/toolsync/ToolSyncModel.h"

namespace quarn {
namespace {

struct PushLines : LogChannel::Sink {
    std::vector<std::string> lines;
    bool enabled(const LogChannel&, LogChannel::Level) const override { return true; }
    void write(const LogChannel&, LogChannel::Level, std::string_view text) override {
        // Keeps only lines that begin with the prefix; rfind with position 0 tests just the start.
        // Other parts of the application log too, and their lines would upset the exact
        // comparisons below.
        if (text.rfind("Sync push: ", 0) == 0) lines.emplace_back(text);
    }
};

// A live socket that only ever says hello.
struct HelloSocket : LiveSocket {
    bool greeted = false;
    std::function<void(LiveSocketInput)> pending;
    // The first receive gets the hello at once, without any heartbeat setting; later ones are
    // parked, so the connection stays open and silent.
    void receive(double, std::function<void(LiveSocketInput)> done) override {
        if (!greeted) {
            greeted = true;
            return done(LiveSocketInput{LiveSocketInput::Text{R"({"type":"hello"})"}});
        }
        pending = std::move(done);
    }
    void close(int code) override {
        // The callback is taken out before it runs, so a second close, or one during the callback,
        // finds nothing to call.
        if (auto d = std::exchange(pending, nullptr)) d(LiveSocketInput{LiveSocketInput::Closed{code, std::nullopt}});
    }
};

// The application model signed in over a scripted transport that answers
// nothing else (599), so every sync it starts fails.
struct PushRig {
    // Declared before the harness and so destroyed after it: the model holds a pointer to this
    // transport for as long as it lives.
    quarn::testing::FakeHttpTransport transport;
    quarn::testing::ModelHarness h;
    PushLines log;
    std::vector<std::shared_ptr<HelloSocket>> sockets;

    explicit PushRig(bool filesStarted = false) {
        // The harness settings come before build(), which makes the model from them.
        h.cloudTransport = &transport;
        h.cloudServer = "https://cloud.test/";
        h.liveOpener = [this](const HttpRequest&, std::function<void(LiveOpenResult)> done) {
            sockets.push_back(std::make_shared<HelloSocket>());
            done(LiveOpenResult{sockets.back()});
        };
        h.build({});
        LogChannel::setSink(&log);
        AccountModel& account = h.m().cloud().account();
        account.start();
        drain();
        CloudTokens t{"tok-secret-a", "tok-secret-r", CloudUser{"u1", "h", "Ana", std::string("ana@example.com"), true, {}}};
        // The one scripted answer is the sign-in's: a 200 with the tokens as JSON. It must be
        // queued before signIn sends its request, or the sign-in would fail like the rest.
        transport.enqueue(quarn::testing::ScriptedReply::body(200, t.toJson().dump()));
        account.signIn("ana@example.com", "pw", [](CloudResult<bool>) {});
        drain();
        // Tool sync's own first run, at its making, is over before a push arrives.
        h.m().stores().toolSync();
        if (filesStarted)
            h.m().imports().cloudFiles().start([&account](std::function<void(const CloudAccountState&)> follow) {
                account.subscribeCloudAccount(std::move(follow));
            });
        drain();
    }
    // The log is destroyed before the harness, as it is declared later, so the sink has to be
    // cleared first or the model's teardown could write to a dead object.
    ~PushRig() { LogChannel::setSink(nullptr); }
    // The real cloud files engine works on a thread of its own: each round
    // also waits for what it was handed, whose answers come back here.
    void drain() {
        // Stops after two quiet rounds in a row, not one: a round that ran nothing still waits for
        // the engine, whose answer may only then be on the queue for the next round. The cap of
        // 200 rounds ends the loop if work keeps making more work.
        for (int i = 0, quiet = 0; i < 200 && quiet < 2; ++i) {
            const bool ran = h.clock.runPending() > 0;
            // The model may already have been destroyed by the test, so it is checked before its
            // engine is looked up; an engine of another type gives null and needs no waiting.
            if (auto* real = h.model ? dynamic_cast<MainQueueCloudFiles*>(h.m().imports().cloudFiles().engine()) : nullptr)
                real->onEngine([](CloudFiles&) {});
            quiet = ran ? 0 : quiet + 1;
        }
    }
    std::optional<SyncPushResult> push(const std::vector<SyncPushArea>& areas) {
        // Shared with the callback, because a completion can answer after this function has
        // returned. The result stays empty if no answer came by the end of the drain.
        auto result = std::make_shared<std::optional<SyncPushResult>>();
        h.m().cloud().handleSyncPush(
            areas, SyncPushCompletion::make(
                       SyncPushCompletion::deadline, [result](SyncPushResult r) { *result = r; }, h.clock));
        drain();
        return *result;
    }
    std::size_t requests(const std::string& part) const {
        std::size_t n = 0;
        for (const auto& r : transport.requests())
            if (r.url.find(part) != std::string::npos) ++n;
        return n;
    }
};

// Expects the live channel to make the push needless: it answers that there was no data, sends no
// request and logs no push line.
TEST(SyncPush, WhileTheLiveChannelIsConnectedItAnswersNoDataAndSyncsNothing) {
    PushRig rig;
    rig.h.m().cloud().liveEvents().start(rig.h.m().cloud().account());
    rig.drain();
    ASSERT_EQ(rig.sockets.size(), 1u);
    ASSERT_TRUE(rig.h.m().cloud().liveEvents().state().isConnected());
    // Counted after the channel has connected, so its own traffic isn't taken for the push's.
    const std::size_t before = rig.transport.requestCount();
    EXPECT_EQ(rig.push({SyncPushArea::files, SyncPushArea::tools}), SyncPushResult::noData);
    EXPECT_EQ(rig.transport.requestCount(), before);
    EXPECT_TRUE(rig.log.lines.empty());
}

TEST(SyncPush, AreasSyncInOrderAndAFailureMarksThePushWithoutStoppingTheRest) {
    struct Row {
        const char* name;
        std::vector<SyncPushArea> areas;
        SyncPushResult result;
        std::string line;
        bool filesStarted = false;
    };
    // In the row of two areas cloud files aren't started and so can't fail, which leaves prefs as
    // the cause of the failed result. An empty list of areas still answers newData and logs the
    // bare prefix.
    const std::vector<Row> rows = {
        {"no areas", {}, SyncPushResult::newData, "Sync push: "},
        // Cloud files not following the account yet: signed out, which fails nothing.
        {"files signed out", {SyncPushArea::files}, SyncPushResult::newData, "Sync push: files"},
        {"files fail", {SyncPushArea::files}, SyncPushResult::failed, "Sync push: files", true},
        {"prefs fails, files still run", {SyncPushArea::prefs, SyncPushArea::files}, SyncPushResult::failed,
         "Sync push: prefs, files"},
        {"tools fails", {SyncPushArea::tools}, SyncPushResult::failed, "Sync push: tools"},
    };
    for (const Row& row : rows) {
        // A new rig per row, so neither the log lines nor a sync from one row reach the next.
        PushRig rig(row.filesStarted);
        EXPECT_EQ(rig.push(row.areas), row.result) << row.name;
        EXPECT_EQ(rig.log.lines, std::vector<std::string>{row.line}) << row.name;
    }
}

TEST(SyncPush, ToolsWhileAToolSyncRunsFinishAtOnceAndTheRunningSyncMakesOneMorePass) {
    PushRig rig;
    ToolSyncModel& tools = rig.h.m().stores().toolSync();
    const std::size_t before = rig.transport.requestCount();
    // The queue isn't run after this, so the sync is still under way when the push arrives.
    tools.syncNow();
    ASSERT_TRUE(tools.syncing);
    auto result = std::make_shared<std::optional<SyncPushResult>>();
    rig.h.m().cloud().handleSyncPush(
        {SyncPushArea::tools},
        SyncPushCompletion::make(
            SyncPushCompletion::deadline, [result](SyncPushResult r) { *result = r; }, rig.h.clock));
    // Read before any drain: the answer must have been given inside handleSyncPush itself.
    EXPECT_TRUE(result->has_value()) << "the push does not wait for the running sync";
    EXPECT_TRUE(tools.syncing);
    rig.drain();
    EXPECT_FALSE(tools.syncing);
    // Measures the requests of a single pass on a second rig instead of fixing a number here. That
    // rig takes over the log sink and clears it when it goes, so nothing after this may count on
    // the outer rig's log.
    const std::size_t onePass = [&] {
        PushRig alone;
        const std::size_t start = alone.transport.requestCount();
        alone.h.m().stores().toolSync().syncNow();
        alone.drain();
        return alone.transport.requestCount() - start;
    }();
    ASSERT_GT(onePass, 0u);
    // Both counts start after startup has settled. If a pass takes 3 requests, the total must be
    // 6: the running pass and one more. A total of 9 would mean the push had queued two.
    EXPECT_EQ(rig.transport.requestCount() - before, 2 * onePass) << "one further pass, not two";
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

TEST(SyncPush, ThePushModelsHandlerRunsThePushOnTheMainQueueAndAnswersNoDataOnceTheModelIsGone) {
    PushRig rig;
    // A copy of the handler, so it can still be called after the model that made it has been
    // destroyed.
    auto handler = rig.h.m().cloud().push().onSyncPush;
    ASSERT_TRUE(handler);
    std::optional<SyncPushResult> result;
    handler({}, SyncPushCompletion::make(SyncPushCompletion::deadline, [&](SyncPushResult r) { result = r; },
                                         rig.h.clock));
    EXPECT_FALSE(result) << "the push runs in a task of its own";
    rig.drain();
    EXPECT_EQ(result, SyncPushResult::newData);

    result.reset();
    handler({SyncPushArea::tools}, SyncPushCompletion::make(SyncPushCompletion::deadline,
                                                            [&](SyncPushResult r) { result = r; }, rig.h.clock));
    // The push is accepted but its task hasn't run yet. The model goes in between, so the task
    // must notice that and still answer, or the completion would be left open.
    rig.h.model.reset();
    rig.drain();
    EXPECT_EQ(result, SyncPushResult::noData);
    result.reset();
    handler({}, SyncPushCompletion::make(SyncPushCompletion::deadline, [&](SyncPushResult r) { result = r; },
                                         rig.h.clock));
    // No drain comes first: with the model already gone, the handler answers within the call, even
    // for an empty list that gave newData before.
    EXPECT_EQ(result, SyncPushResult::noData);
}

} // namespace
} // namespace quarn
