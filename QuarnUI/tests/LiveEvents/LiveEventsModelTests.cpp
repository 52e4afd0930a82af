/*
 * Drives the live events model from account state to route calls with no real network or clock.
 * LiveRig owns the setup: a test pushes an account state, a socket text or a session signal, runs
 * the manual queue, then compares what the routes recorded since the last take. Time moves when a
 * test advances the queue, so grace periods and reconnects fall at known moments. PathChanges is
 * checked alone as a table, and a last test checks that the account model follows the same kind of
 * network monitor. The log sink is set for the whole process, so one rig at a time can hold it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "QuarnCore/Cloud/LiveEventsClient.h"
#include "QuarnCore/Platform/LogChannel.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnUI/model/LiveEventsModel.h"

namespace quarn {
namespace {

const char* const hello = R"({"type":"hello","heartbeatSeconds":25})";

// One socket the test speaks through: what it sends waits for the client's next receive.
struct TestSocket : LiveSocket {
    std::deque<LiveSocketInput> inbox;
    std::function<void(LiveSocketInput)> pending;
    std::vector<int> closes;

    // Answers in a fixed order: queued input first, then the close code if the socket was closed,
    // and otherwise it parks the callback until push has something. A text queued before a close
    // is therefore still delivered before the close.
    void receive(double, std::function<void(LiveSocketInput)> done) override {
        if (!inbox.empty()) {
            auto input = inbox.front();
            inbox.pop_front();
            return done(input);
        }
        // A closed socket keeps answering Closed with its first code, so a client that receives
        // once more after the close gets an answer instead of waiting for good.
        if (!closes.empty()) return done(LiveSocketInput{LiveSocketInput::Closed{closes.front(), std::nullopt}});
        pending = std::move(done);
    }
    // The code is noted before the push, because the push may run the client's callback at once
    // and that callback may call receive again, which looks at closes.
    void close(int code) override {
        closes.push_back(code);
        push(LiveSocketInput{LiveSocketInput::Closed{code, std::nullopt}});
    }
    void push(LiveSocketInput input) {
        // With nobody receiving, the input waits in the inbox, so a test may speak before the
        // client listens.
        if (!pending) return inbox.push_back(std::move(input));
        auto done = std::move(pending);
        // Cleared before the call, since the callback may call receive and park a new one.
        // Clearing it afterwards would throw that new callback away and the next push would reach
        // nobody.
        pending = nullptr;
        done(std::move(input));
    }
    void text(const std::string& t) { push(LiveSocketInput{LiveSocketInput::Text{t}}); }
};

struct Lines : LogChannel::Sink {
    std::vector<std::string> lines;
    bool enabled(const LogChannel&, LogChannel::Level) const override { return true; }
    void write(const LogChannel&, LogChannel::Level, std::string_view text) override { lines.emplace_back(text); }
    // Compares whole lines, so a test must give the exact text; a part of a line doesn't match.
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

// The model over a real client, scripted sockets, hand-set network and session
// signals, and routes that record what they were asked, in order.
struct LiveRig {
    // The third value is the time the queue reports as now: a file event without a time of its own
    // is recorded at 800000000.
    ManualTaskQueue main{"main", 1000, 800'000'000};
    ManualNetworkPathMonitor path;
    ManualSessionSignals signals;
    Lines log;
    std::vector<std::shared_ptr<TestSocket>> sockets;
    std::vector<std::string> calls;
    // Routes the test finishes itself, by name; the others finish at once.
    std::set<std::string> held;
    // The finish callbacks of held routes, by name in order of arrival. One name can wait more
    // than once, hence the list.
    std::map<std::string, std::vector<LiveEventRoutes::Done>> holding;
    // The model's own callback, kept from its subscription; state() uses it to play the account
    // model.
    std::function<void(const CloudAccountState&)> account;
    std::unique_ptr<LiveEventsModel> model;

    // Everything the model needs answers in place: the token, the renewal, the installation id and
    // the opened socket all come back before the call returns. The delays that remain are the
    // model's and the client's own, on the main queue.
    LiveRig() {
        // Set before the model is made, so lines it logs from its first moment on are caught.
        LogChannel::setSink(&log);
        LiveEventsModel::Services services{main};
        services.session = []() -> std::optional<LiveEventsModel::Session> {
            LiveEventsModel::Session s{"https://cloud.test/", "Tavren/1.4 (Linux 12.0)", {}, {}};
            s.accessToken = [](std::function<void(std::optional<std::string>)> give) { give("tok-access"); };
            s.renew = [](const std::string&, std::function<void(LiveTokenRenewal)> done) {
                done(LiveTokenRenewal::renewed);
            };
            return s;
        };
        services.installationID = [] { return std::optional<std::string>("inst-1"); };
        // Each opening adds a socket, so the number of sockets is the number of connection
        // attempts, and earlier sockets stay readable for their close codes.
        services.opener = [this](const HttpRequest&, std::function<void(LiveOpenResult)> done) {
            sockets.push_back(std::make_shared<TestSocket>());
            done(LiveOpenResult{sockets.back()});
        };
        services.path = &path;
        services.signals = &signals;
        // The lowest value of the asked range makes any random delay the shortest one and the same
        // on each run.
        services.random = [](double lower, double) { return lower; };
        model = std::make_unique<LiveEventsModel>(std::move(services), routes());
    }
    ~LiveRig() {
        // The model goes while the sink is still set, so lines written during its teardown land in
        // a live log. The sink is cleared before the log itself is destroyed, or the channel would
        // keep a dangling pointer.
        model.reset();
        LogChannel::setSink(nullptr);
    }

    LiveEventRoutes routes() {
        LiveEventRoutes r;
        // Makes a route that records a fixed name and leaves the moment of finishing to record().
        // The routes capture the rig's address, so the rig must stay in place while the model
        // lives.
        const auto async = [this](std::string name) {
            return [this, name](LiveEventRoutes::Done done) { record(name, std::move(done)); };
        };
        r.syncFiles = async("files");
        r.syncTools = async("tools");
        r.syncPrefs = async("prefs");
        // Packs the arguments into one string so that order and content are checked together. File
        // f1 at revision 7 from "Workshop PC" gives "open f1@7 Workshop PC 794480000"; a missing
        // device shows as "-", and the cast drops fractions of a second.
        r.openDesignChanged = [this](const std::string& id, std::int64_t rev, const std::optional<std::string>& device,
                                     double at, LiveEventRoutes::Done done) {
            record("open " + id + "@" + std::to_string(rev) + " " + device.value_or("-") + " " +
                       std::to_string(static_cast<long long>(at)),
                   std::move(done));
        };
        // This route has no finish callback, so it can't be held. A missing id, meaning no
        // particular conversion, is recorded as "*".
        r.conversionFinished = [this](const std::optional<std::string>& id) {
            calls.push_back("conversion " + id.value_or("*"));
        };
        r.poll = [this] { calls.push_back("poll"); };
        r.modeChanged = [this](LiveSyncMode mode) {
            calls.push_back("mode " + std::string(mode == LiveSyncMode::off        ? "off"
                                                  : mode == LiveSyncMode::starting ? "starting"
                                                  : mode == LiveSyncMode::live     ? "live"
                                                                                   : "polling"));
        };
        return r;
    }
    // The call is listed before its finish runs, because finishing may start the next route at
    // once and that one must come later in the list.
    void record(const std::string& name, LiveEventRoutes::Done done) {
        calls.push_back(name);
        if (held.contains(name))
            holding[name].push_back(std::move(done));
        else
            done();
    }
    // The waiting callbacks are moved out and the entry erased before they run: a callback may
    // lead to the same route being held again, which would otherwise change the list while it is
    // being walked. A name nobody waits under runs no callbacks, and the queue is still run.
    void finish(const std::string& name) {
        auto waiting = std::move(holding[name]);
        holding.erase(name);
        for (auto& d : waiting) d();
        main.runPending();
    }

    void start() {
        model->start([this](std::function<void(const CloudAccountState&)> s) {
            account = s;
            s(CloudAccountState{}); // unknown first, as the account model publishes it
        });
        main.runPending();
    }
    // Needs start() first, which fills the account callback; calling it earlier would invoke an
    // empty function.
    void state(const CloudAccountState& s) {
        account(s);
        main.runPending();
    }
    // The newest socket. There must have been at least one opening, since back() on an empty list
    // is undefined.
    TestSocket& socket() { return *sockets.back(); }
    void helloNow() {
        socket().text(hello);
        main.runPending();
    }
    // Returns the calls and empties the list, so an expectation sees what happened since the
    // previous take and nothing older.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

using Calls = std::vector<std::string>;

TEST(PathChanges, ReconnectsOnlyWhenThePathComesBackOrItsInterfacesChange) {
    struct Step {
        bool satisfied;
        std::vector<std::string> interfaces;
        bool reconnects;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
    };
    // The last column is the expected answer for that step, given the steps before it. In
    // "regained" the wifi list is the same before and after, yet the third step answers true
    // because the path was lost in between.
    const std::vector<Row> rows = {
        {"first path", {{true, {"wifi"}, false}}},
        {"first path unsatisfied", {{false, {}, false}}},
        {"lost", {{true, {"wifi"}, false}, {false, {}, false}}},
        {"regained", {{true, {"wifi"}, false}, {false, {}, false}, {true, {"wifi"}, true}}},
        {"new interface list", {{true, {"wifi"}, false}, {true, {"ethernet"}, true}}},
        {"order counts", {{true, {"wifi", "ethernet"}, false}, {true, {"ethernet", "wifi"}, true}}},
        {"same list", {{true, {"wifi"}, false}, {true, {"wifi"}, false}, {true, {"wifi"}, false}}},
        {"lost twice, then back", {{true, {"wifi"}, false}, {false, {}, false}, {false, {}, false}, {true, {}, true}}},
    };
    for (const Row& row : rows) {
        // A new object per row, since the answer depends on the path remembered from earlier
        // steps.
        PathChanges changes;
        for (std::size_t i = 0; i < row.steps.size(); ++i)
            EXPECT_EQ(changes.reconnects(row.steps[i].satisfied, row.steps[i].interfaces), row.steps[i].reconnects)
                << row.name << ", step " << i;
    }
}

TEST(LiveEventsModel, UnknownDoesNothingAndEqualStatesArriveOnce) {
    LiveRig rig;
    rig.start();
    // The unknown state published by start() makes no client at all, so there is nothing to open
    // or report.
    EXPECT_EQ(rig.model->client(), nullptr);
    EXPECT_TRUE(rig.take().empty());
    rig.state(CloudAccountState::live("A"));
    ASSERT_EQ(rig.sockets.size(), 1u);
    rig.state(CloudAccountState::live("A"));
    EXPECT_EQ(rig.sockets.size(), 1u) << "a repeated state is delivered once";
    EXPECT_EQ(rig.take(), (Calls{"mode starting"}));
    // A second start subscribes nothing more and watches nothing more.
    rig.model->start([](std::function<void(const CloudAccountState&)>) { ADD_FAILURE() << "subscribed twice"; });
    EXPECT_EQ(rig.path.watchers(), 1u);
    EXPECT_EQ(rig.signals.watchers(), 1u);
}

// Holds the client's address across a switch and a sign-out, which works because the model keeps
// the same object and only stops or restarts it.
TEST(LiveEventsModel, SwitchingAccountsRestartsTheOneClientAndSigningOutStopsIt) {
    LiveRig rig;
    rig.start();
    rig.state(CloudAccountState::live("A"));
    LiveEventsClient* client = rig.model->client();
    ASSERT_NE(client, nullptr);
    rig.helloNow();
    EXPECT_EQ(rig.model->mode(), LiveSyncMode::live);
    rig.take();

    rig.state(CloudAccountState::live("B"));
    EXPECT_EQ(rig.model->client(), client) << "one client serves every account";
    ASSERT_EQ(rig.sockets.size(), 2u);
    // 1000 is the WebSocket code for a normal closure; the wake and network tests expect 1001,
    // going away, instead.
    EXPECT_EQ(rig.sockets[0]->closes, (std::vector<int>{1000}));
    rig.helloNow();
    EXPECT_EQ(rig.model->mode(), LiveSyncMode::live);
    Calls calls = rig.take();
    ASSERT_FALSE(calls.empty());
    // Only the first call is compared: going back to starting must come before whatever the hello
    // for the new account sets off.
    EXPECT_EQ(calls.front(), "mode starting");

    rig.state(CloudAccountState::signedOut());
    EXPECT_EQ(rig.model->mode(), LiveSyncMode::off);
    EXPECT_EQ(rig.take(), (Calls{"mode off"}));
    EXPECT_TRUE(rig.log.has("Live events: off"));
    EXPECT_EQ(rig.sockets[1]->closes, (std::vector<int>{1000}));
    EXPECT_EQ(client->state(), (LiveConnectionState{LiveConnectionState::Stopped{LiveStop::signedOut()}}));
    // A lapse after sign-out changes nothing more.
    rig.state(CloudAccountState::lapsed("B", false));
    EXPECT_TRUE(rig.take().empty());
}

TEST(LiveEventsModel, NoHelloForTenSecondsPollsAtOnceAndOnEveryTickUntilOneComes) {
    LiveRig rig;
    rig.start();
    rig.state(CloudAccountState::live("A"));
    EXPECT_EQ(rig.take(), (Calls{"mode starting"}));
    rig.main.advance(5);
    EXPECT_TRUE(rig.take().empty()) << "5 s is inside the grace";
    // The two advances of 5 s add up to the 10 s of grace. The change of mode is reported before
    // the first poll, and that poll comes with no further wait.
    rig.main.advance(5);
    EXPECT_EQ(rig.model->mode(), LiveSyncMode::polling);
    EXPECT_EQ(rig.take(), (Calls{"mode polling", "poll"}));
    EXPECT_TRUE(rig.log.has("Live events: no live connection; checking every minute"));
    rig.main.advance(5);
    EXPECT_EQ(rig.take(), (Calls{"poll"}));
    rig.main.advance(5);
    EXPECT_EQ(rig.take(), (Calls{"poll"}));

    rig.helloNow();
    EXPECT_EQ(rig.model->mode(), LiveSyncMode::live);
    EXPECT_TRUE(rig.log.has("Live events: live; polling off"));
    rig.take();
    // These 15 s cover three of the 5 s steps that each brought a poll above, and stay under the
    // 25 s heartbeat named in the hello.
    rig.main.advance(15);
    EXPECT_TRUE(rig.take().empty()) << "no polls while live";
}

TEST(LiveEventsModel, EveryHelloWakesConversionsThenSyncsToolsPrefsAndFilesOneAfterAnother) {
    LiveRig rig;
    // Holding two of the three syncs shows the chain: were they started together, "prefs" and
    // "files" would appear in the first take.
    rig.held = {"tools", "prefs"};
    rig.start();
    rig.state(CloudAccountState::live("A"));
    rig.take();
    rig.helloNow();
    EXPECT_TRUE(rig.log.has("Live events: resync after hello"));
    EXPECT_EQ(rig.take(), (Calls{"mode live", "conversion *", "tools"})) << "preferences wait for the tools";
    rig.finish("tools");
    EXPECT_EQ(rig.take(), (Calls{"prefs"}));
    rig.finish("prefs");
    EXPECT_EQ(rig.take(), (Calls{"files"}));

    // A dropped connection comes back at once and resyncs again.
    rig.held.clear();
    // 1006 is the WebSocket code for a connection lost without a closing handshake, so this plays
    // a drop and not a stop the client asked for.
    rig.socket().push(LiveSocketInput{LiveSocketInput::Closed{1006, std::nullopt}});
    rig.main.runPending();
    // The reconnect goes through the queue's timer; with random at its lower bound, a hundredth of
    // a second is enough for it to fire.
    rig.main.advance(0.01);
    ASSERT_EQ(rig.sockets.size(), 2u);
    rig.helloNow();
    EXPECT_EQ(rig.take(), (Calls{"mode starting", "mode live", "conversion *", "tools", "prefs", "files"}));
}

TEST(LiveEventsModel, FileEventsOfferEachContentChangeInOrderBeforeTheFilesSync) {
    LiveRig rig;
    // The name must match the recorded string to the letter, device and time included; otherwise
    // the route would finish at once and the wait checked at the end would not show.
    rig.held = {"open f1@7 Workshop PC 794480000"};
    rig.start();
    rig.state(CloudAccountState::live("A"));
    rig.helloNow();
    rig.take();
    struct Row {
        const char* name;
        std::string event;
        Calls calls;
    };
    // In the second row the deleted f3 is skipped while f2 and f4 keep their order. The event
    // names neither device nor time, so they are recorded with "-" and the queue's own time. The
    // rename in the first row offers nothing to the open design and goes straight to the files
    // sync.
    const std::vector<Row> rows = {
        {"no content change",
         R"({"type":"files.changed","rev":3,"files":[{"fileId":"f1","path":"a.quarn","name":"a.quarn","kind":"design","rev":2,"change":"renamed"}],"origin":"inst-2"})",
         {"files"}},
        {"two content changes, one deleted, no time",
         R"({"type":"files.changed","rev":4,"files":[
             {"fileId":"f2","path":"b","name":"b","kind":"design","rev":5,"change":"content"},
             {"fileId":"f3","path":"c","name":"c","kind":"design","rev":6,"change":"content","deleted":true},
             {"fileId":"f4","path":"d","name":"d","kind":"design","rev":9,"change":"content"}],"origin":"inst-2"})",
         {"open f2@5 - 800000000", "open f4@9 - 800000000", "files"}},
        {"tools", R"({"type":"tools.changed","rev":1,"origin":"inst-2"})", {"tools"}},
        {"prefs", R"({"type":"prefs.changed","rev":1,"keys":["cnc.post"],"origin":"inst-2"})", {"prefs"}},
        {"conversion", R"({"type":"conversion.finished","id":"job-1","origin":"inst-2"})", {"conversion job-1"}},
    };
    for (const Row& row : rows) {
        rig.socket().text(row.event);
        rig.main.runPending();
        EXPECT_EQ(rig.take(), row.calls) << row.name;
    }
    // The files sync waits for the open design's check.
    rig.socket().text(
        R"({"type":"files.changed","rev":5,"files":[{"fileId":"f1","path":"a","name":"a","kind":"design","rev":7,"change":"content"}],"device":"Workshop PC","at":"2026-03-06T08:53:20Z","origin":"inst-2"})");
    rig.main.runPending();
    // The event's time is counted in seconds from the start of 2001 in UTC: 2026-03-06 08:53:20 is
    // 794480000.
    EXPECT_EQ(rig.take(), (Calls{"open f1@7 Workshop PC 794480000"}));
    rig.finish("open f1@7 Workshop PC 794480000");
    EXPECT_EQ(rig.take(), (Calls{"files"}));
}

TEST(LiveEventsModel, WakingAndNetworkChangesReconnectAtOnce) {
    LiveRig rig;
    rig.start();
    // Both signals arrive before there is a client, so the model must take them without one.
    rig.path.set({true, {"wifi"}});
    rig.signals.send(SessionEvent::woke);
    rig.main.runPending();
    EXPECT_EQ(rig.model->client(), nullptr) << "nothing to reconnect before the first sign-in";

    rig.state(CloudAccountState::live("A"));
    rig.helloNow();
    ASSERT_EQ(rig.sockets.size(), 1u);
    rig.signals.send(SessionEvent::woke);
    rig.main.runPending();
    EXPECT_EQ(rig.sockets[0]->closes, (std::vector<int>{1001}));
    ASSERT_EQ(rig.sockets.size(), 2u) << "reconnected with no wait";
    rig.helloNow();

    // Repeats the path that was set before the sign-in, so neither being satisfied nor the
    // interface list has changed.
    rig.path.set({true, {"wifi"}});
    rig.main.runPending();
    EXPECT_EQ(rig.sockets.size(), 2u) << "the same path again";
    rig.path.set({true, {"ethernet"}});
    rig.main.runPending();
    EXPECT_EQ(rig.sockets[1]->closes, (std::vector<int>{1001}));
    EXPECT_EQ(rig.sockets.size(), 3u);
    rig.helloNow();
    // Closing here would gain nothing, as there is no path to reconnect over; the socket is left
    // until the path returns.
    rig.path.set({false, {}});
    rig.main.runPending();
    EXPECT_TRUE(rig.sockets[2]->closes.empty()) << "losing the network reconnects nothing";
    // Of the session events sent in this test, only waking reconnects; locking the screen and
    // becoming active leave the socket open.
    rig.signals.send(SessionEvent::screenLocked);
    rig.signals.send(SessionEvent::becameActive);
    rig.main.runPending();
    EXPECT_TRUE(rig.sockets[2]->closes.empty());
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

TEST(AccountReachability, FollowsTheNetworkPathAndStopsListeningWhenGone) {
    ManualTaskQueue main{"main"};
    auto secrets = std::make_shared<MemorySecretStore>();
    // Declared before the model, so the monitor outlives it and can still be asked for its
    // watchers after the model is gone.
    ManualNetworkPathMonitor path(NetworkPathStatus{false, {}});
    auto model = std::make_unique<AccountModel>(AccountModel::Services{main, main, main, secrets, nullptr, {}, "1.0",
                                                                       "12.0", false, std::nullopt, &path});
    EXPECT_FALSE(model->isOnline()) << "the first path counts at once";
    path.set({true, {"ethernet"}});
    // Read straight after the change with no run of the queue in between, so the model follows the
    // path within the call.
    EXPECT_TRUE(model->isOnline());
    model.reset();
    EXPECT_EQ(path.watchers(), 0u);
}

} // namespace
} // namespace quarn
