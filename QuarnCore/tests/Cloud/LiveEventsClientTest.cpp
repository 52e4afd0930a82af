/*
 * Runs the live events client against scripted sockets, hooks and random draws on a manual task
 * queue, so waits and reconnects happen when a test says so. The rig stands in for everything the
 * client asks of its surroundings and records the answers it gave. A test starts the client, runs
 * the queue, pushes frames or closes into the newest socket, runs the queue again and compares the
 * states, requests, draws and log lines. Taking the recorded states also clears them, so each
 * check covers only what happened since the last one.
 */
#include <gtest/gtest.h>

#include <deque>

#include "CloudRig.h"
#include "QuarnCore/Cloud/LiveEventsClient.h"

namespace quarn::cloudtest {
namespace {

using State = LiveConnectionState;

// A socket that hands out what the test pushes and times its waits on the manual queue.
struct ScriptedSocket : LiveSocket {
    explicit ScriptedSocket(ManualTaskQueue& q) : queue(q) {}

    // Answers from the inbox first, so frames that arrived before a close are still read. Next
    // comes the code of an earlier close, and only when there is neither does the callback stay
    // parked, with a timer for the allowed time.
    void receive(double within, std::function<void(LiveSocketInput)> done) override {
        EXPECT_FALSE(pending) << "two receives at once";
        waits.push_back(within);
        if (!inbox.empty()) {
            auto input = inbox.front();
            inbox.pop_front();
            done(input);
            return;
        }
        if (closedWith) {
            done(LiveSocketInput{LiveSocketInput::Closed{*closedWith, std::nullopt}});
            return;
        }
        pending = std::move(done);
        timer = queue.after(within, [this] {
            // The timer has fired, so it is cleared first and deliver has nothing to cancel. The
            // socket counts as closed before silence is reported, so a further receive gets a
            // close instead of a new wait.
            timer.reset();
            closedWith = 1001;
            deliver(LiveSocketInput{LiveSocketInput::Silent{}});
        });
    }
    void close(int code) override {
        closes.push_back(code);
        // The first code stays: a second close is recorded, but a later receive still reports the
        // earlier one.
        if (!closedWith) closedWith = code;
        deliver(LiveSocketInput{LiveSocketInput::Closed{code, std::nullopt}});
    }

    void push(LiveSocketInput input) {
        if (pending) {
            deliver(std::move(input));
        } else {
            inbox.push_back(std::move(input));
        }
    }
    void text(const std::string& t) { push(LiveSocketInput{LiveSocketInput::Text{t}}); }
    // Takes the same route as a frame, so frames the client has not read yet reach it before the
    // close.
    void closedByServer(int code, std::optional<std::string> reason = std::nullopt) {
        push(LiveSocketInput{LiveSocketInput::Closed{code, std::move(reason)}});
    }
    void deliver(LiveSocketInput input) {
        // With nobody waiting the input is dropped. close can rely on that because closedWith
        // keeps the code for the next receive; push puts its input in the inbox instead.
        if (!pending) return;
        if (timer) queue.cancel(*timer);
        timer.reset();
        // The callback is moved out and the slot emptied before the call, because the client may
        // ask for the next input from inside it. Clearing the slot afterwards would throw that new
        // request away.
        auto done = std::move(pending);
        pending = nullptr;
        done(std::move(input));
    }

    ManualTaskQueue& queue;
    std::deque<LiveSocketInput> inbox;
    std::function<void(LiveSocketInput)> pending;
    std::optional<TaskQueue::TimerId> timer;
    std::optional<int> closedWith;
    std::vector<int> closes; // by the client
    std::vector<double> waits;
};

// Its heartbeat of 25 s differs from the client's 60 s receive window, so the recorded waits show
// which of the two is used.
const char* const hello = R"({"type":"hello","heartbeatSeconds":25})";

struct LiveRig {
    explicit LiveRig(std::optional<std::string> installation = "inst-a") {
        LiveEventsClient::Config config;
        config.url = "wss://cloud.test/api/v1/me/events";
        config.installationID = std::move(installation);
        config.clientHeader = "Tavren/1.0 (Linux)";
        config.open = [this](const HttpRequest& request, std::function<void(LiveOpenResult)> done) {
            // Recorded before the failure check, so failed attempts count as requests too. A
            // failure stays set and ends every later open until a test clears it.
            requests.push_back(request);
            if (openFailure) {
                done(LiveOpenResult{*openFailure});
                return;
            }
            sockets.push_back(std::make_shared<ScriptedSocket>(queue));
            done(LiveOpenResult{sockets.back()});
        };
        config.random = [this](double lower, double upper) {
            draws.emplace_back(lower, upper);
            // Picks a fixed point in the range: with a share of 0.5, a draw from 0 to 1 gives 0.5
            // and one from 0 to 4 gives 2.
            return lower + (upper - lower) * share;
        };
        config.hooks.accessToken = [this](std::function<void(std::optional<std::string>)> done) { done(token); };
        config.hooks.renew = [this](const std::string& rejected, std::function<void(LiveTokenRenewal)> done) {
            renewAsked.push_back(rejected);
            // With no scripted result left, a renewal succeeds.
            const auto result = renewals.empty() ? LiveTokenRenewal::renewed : renewals.front();
            if (!renewals.empty()) renewals.pop_front();
            // The number follows the count of renewals, so the first gives a token ending in 2 and
            // a request shows which renewal it came after. Other results leave the old token in
            // place.
            if (result == LiveTokenRenewal::renewed) token = "tok-secret-access-" + std::to_string(renewAsked.size() + 1);
            done(result);
        };
        config.hooks.connected = [this] { ++connectedCalls; };
        config.hooks.event = [this](const LiveEvent& e) { events.push_back(e); };
        config.hooks.state = [this](const State& s) {
            // takeStates empties the list, so the first state after it has nothing to be compared
            // with.
            if (!states.empty()) {
                EXPECT_NE(states.back(), s) << "the same state twice in a row";
            }
            states.push_back(s);
        };
        client = std::make_unique<LiveEventsClient>(queue, std::move(config));
    }

    ScriptedSocket& socket() { return *sockets.back(); }
    void run() { queue.runPending(); }
    void advance(double seconds) {
        queue.advance(seconds);
        // A timer that fired may have queued more work, which has to run before the test looks.
        queue.runPending();
    }
    // Needs an opened socket. Opening alone leaves the client in connecting; it is the hello that
    // makes it connected.
    void connect() {
        socket().text(hello);
        run();
    }
    // The client's lines since the rig was made.
    std::vector<std::string> log() const {
        const auto all = cloudLogLines();
        std::vector<std::string> mine;
        // Starts after the lines that were there when the rig was built, keeps the client's own
        // and cuts the seven characters of "cloud: ".
        for (std::size_t i = logStart; i < all.size(); ++i)
            if (all[i].starts_with("cloud: Live events")) mine.push_back(all[i].substr(7));
        return mine;
    }
    std::vector<State> takeStates() { return std::exchange(states, {}); }

    // The clock starts at 1000, which is where the 1000 in the expected connected states comes
    // from. Declared before the sockets and the client, which refer to it, so it is destroyed
    // after them.
    ManualTaskQueue queue{"com.quarn.live", 1000};
    std::vector<HttpRequest> requests;
    std::vector<std::shared_ptr<ScriptedSocket>> sockets;
    std::optional<std::string> openFailure;
    std::vector<std::pair<double, double>> draws;
    double share = 0.5;
    std::optional<std::string> token = "tok-secret-access-1";
    std::deque<LiveTokenRenewal> renewals;
    std::vector<std::string> renewAsked;
    int connectedCalls = 0;
    std::vector<LiveEvent> events;
    std::vector<State> states;
    // The log is shared between rigs, so an older rig also sees the lines of a newer one. Tests
    // with two rigs check the first one's log before the second one runs.
    std::size_t logStart = cloudLogLines().size();
    // Declared last and so destroyed first, while the lists its hooks write to still exist.
    std::unique_ptr<LiveEventsClient> client;
};

State connecting(int attempt) { return {State::Connecting{attempt}}; }
State connected(double since) { return {State::Connected{since}}; }
State waiting(double seconds, int attempt) { return {State::Waiting{seconds, attempt}}; }
State stopped(LiveStop stop) { return {State::Stopped{std::move(stop)}}; }

TEST(LiveEventsClient, EventsUrlTakesTheBaseWithAWebSocketScheme) {
    struct Row { const char* base; const char* url; };
    // The scheme is matched without regard to case, the port is kept and a trailing slash is not
    // doubled. A scheme other than http or https passes through unchanged.
    for (const Row& r : {Row{"https://cloud.test/api", "wss://cloud.test/api/v1/me/events"},
                         Row{"HTTPS://cloud.test:8443/api/", "wss://cloud.test:8443/api/v1/me/events"},
                         Row{"http://127.0.0.1:9000", "ws://127.0.0.1:9000/v1/me/events"},
                         Row{"ftp://cloud.test/x", "ftp://cloud.test/x/v1/me/events"}})
        EXPECT_EQ(LiveEventsClient::eventsURL(r.base), r.url) << r.base;
}

TEST(LiveEventsClient, StartTwiceOpensOneConnectionWithTheHandshakeHeaders) {
    LiveRig rig;
    // Start is called twice before the queue runs, again while connecting and once more when
    // connected; the later calls must not open a second connection.
    rig.client->start();
    rig.client->start();
    rig.run();
    rig.client->start();
    rig.run();
    ASSERT_EQ(rig.requests.size(), 1u);
    const HttpRequest& r = rig.requests[0];
    EXPECT_EQ(r.url, "wss://cloud.test/api/v1/me/events");
    EXPECT_EQ(r.timeout, 75);
    EXPECT_EQ(httpHeader(r.headers, "Authorization"), "Bearer tok-secret-access-1");
    EXPECT_EQ(httpHeader(r.headers, "X-Tavren-Installation"), "inst-a");
    EXPECT_EQ(httpHeader(r.headers, "Quarn-Client"), "Tavren/1.0 (Linux)");
    rig.connect();
    rig.client->start();
    rig.run();
    EXPECT_EQ(rig.requests.size(), 1u);
    EXPECT_EQ(rig.takeStates(), (std::vector<State>{connecting(0), connected(1000)}));
    EXPECT_EQ(rig.connectedCalls, 1);
    EXPECT_EQ(rig.log(), (std::vector<std::string>{"Live events: connected"}));
    // One wait before the hello and one after it, each with a full window.
    EXPECT_EQ(rig.socket().waits, (std::vector<double>{60, 60}));

    // An empty id still sends the header with an empty value, while no id at all leaves the header
    // out.
    LiveRig emptyId(std::string{});
    emptyId.client->start();
    emptyId.run();
    ASSERT_EQ(emptyId.requests.size(), 1u);
    EXPECT_EQ(httpHeader(emptyId.requests[0].headers, "X-Tavren-Installation"), "");
    LiveRig noId(std::nullopt);
    noId.client->start();
    noId.run();
    EXPECT_EQ(httpHeader(noId.requests[0].headers, "X-Tavren-Installation"), std::nullopt);
}

TEST(LiveEventsClient, WithoutATokenItStopsSignedOut) {
    LiveRig rig;
    // Without a token the client gives up before it tries to connect, so no connecting state is
    // reported.
    rig.token.reset();
    rig.client->start();
    rig.run();
    EXPECT_TRUE(rig.requests.empty());
    EXPECT_EQ(rig.takeStates(), (std::vector<State>{stopped(LiveStop::signedOut())}));
    EXPECT_EQ(rig.log(), (std::vector<std::string>{"Live events: stopped (signed out)"}));
}

TEST(LiveEventsClient, A4401WithoutReasonRenewsOnceBetweenHellos) {
    LiveRig rig;
    rig.client->start();
    rig.run();
    // The first close without a reason leads to one renewal and a new connection with the new
    // token, with no wait between.
    rig.socket().closedByServer(4401);
    rig.run();
    ASSERT_EQ(rig.requests.size(), 2u);
    EXPECT_EQ(rig.renewAsked, (std::vector<std::string>{"tok-secret-access-1"}));
    EXPECT_EQ(httpHeader(rig.requests[1].headers, "Authorization"), "Bearer tok-secret-access-2");
    // No hello came in between, so the one renewal is spent, and this close stops the client
    // without asking again.
    rig.socket().closedByServer(4401);
    rig.run();
    EXPECT_EQ(rig.requests.size(), 2u);
    EXPECT_EQ(rig.renewAsked.size(), 1u);
    // Reconnected at once: the attempt never left `connecting`, so no state change shows it.
    EXPECT_EQ(rig.takeStates(), (std::vector<State>{connecting(0), stopped(LiveStop::signedOut())}));
    // The space after 4401 stands before the reason, which is empty here.
    EXPECT_EQ(rig.log(), (std::vector<std::string>{"Live events: closed 4401 ", "Live events: closed 4401 ",
                                                   "Live events: stopped (signed out)"}));

    // A hello between the two closes starts the count again.
    LiveRig helloed;
    helloed.client->start();
    helloed.run();
    helloed.connect();
    helloed.socket().closedByServer(4401);
    helloed.run();
    helloed.connect();
    helloed.socket().closedByServer(4401);
    helloed.run();
    EXPECT_EQ(helloed.renewAsked.size(), 2u);
    EXPECT_EQ(helloed.requests.size(), 3u);
    EXPECT_EQ(helloed.takeStates(), (std::vector<State>{connecting(0), connected(1000), connecting(0),
                                                        connected(1000), connecting(0)}));
}

TEST(LiveEventsClient, AnExpiredTokenRenewsEveryTimeButWaitsAfterTheFirstRenewal) {
    LiveRig rig;
    rig.client->start();
    rig.run();
    rig.socket().closedByServer(4401, "token_expired");
    rig.run();
    // The token is renewed a second time, but the reconnect now waits: the draw from 0 to 1 gives
    // 0.5 s, so there are still only two requests.
    rig.socket().closedByServer(4401, "token_expired");
    rig.run();
    EXPECT_EQ(rig.renewAsked.size(), 2u);
    EXPECT_EQ(rig.requests.size(), 2u);
    EXPECT_EQ(rig.draws, (std::vector<std::pair<double, double>>{{0, 1}}));
    EXPECT_EQ(rig.takeStates(), (std::vector<State>{connecting(0), waiting(0.5, 1)}));
    rig.advance(0.5);
    EXPECT_EQ(rig.requests.size(), 3u);
    EXPECT_EQ(rig.takeStates(), (std::vector<State>{connecting(1)}));
    EXPECT_EQ(rig.log().back(), "Live events: reconnecting in 1 s"); // 0.5 rounds away from zero

    LiveRig refused;
    // A failed renewal leads to a wait and another attempt, while signedOut ends the client for
    // good.
    refused.renewals = {LiveTokenRenewal::failed, LiveTokenRenewal::signedOut};
    refused.client->start();
    refused.run();
    refused.socket().closedByServer(4401, "token_expired");
    refused.run();
    EXPECT_EQ(refused.takeStates(), (std::vector<State>{connecting(0), waiting(0.5, 1)}));
    refused.advance(1);
    refused.socket().closedByServer(4401, "token_expired");
    refused.run();
    EXPECT_EQ(refused.takeStates(), (std::vector<State>{connecting(1), stopped(LiveStop::signedOut())}));
}

TEST(LiveEventsClient, AConnectionOfAMinuteOrMoreStartsTheBackoffAgain) {
    struct Row { double lasted; int attemptAfter; double ceiling; };
    // Both rows start from attempt 2. After 59 s the count is kept, so the draw goes up to 2^2 = 4
    // and the count becomes 3. After 60 s it starts again, with a draw up to 2^0 = 1 and a count
    // of 1.
    for (const Row& r : {Row{59, 3, 4}, Row{60, 1, 1}}) {
        LiveRig rig;
        rig.client->start();
        rig.run();
        for (int i = 0; i < 2; ++i) { // two failed attempts: attempt 2
            rig.socket().closedByServer(1006);
            rig.run();
            // Longer than either wait (0.5 s, then 1 s) and too short for the new socket's own
            // window of 60 s to run out.
            rig.advance(60);
        }
        rig.connect();
        rig.advance(30);
        rig.socket().text(R"({"type":"ping"})"); // keeps the silence window open
        rig.advance(r.lasted - 30);
        rig.socket().closedByServer(1000);
        rig.run();
        EXPECT_EQ(rig.client->attempt(), r.attemptAfter) << r.lasted;
        EXPECT_EQ(rig.draws.back(), (std::pair<double, double>{0, r.ceiling})) << r.lasted;
    }
}

TEST(LiveEventsClient, AReplacedConnectionStopsOnTheAnnouncedCodeNotTheFinalOne) {
    LiveRig rig;
    rig.client->start();
    rig.run();
    rig.connect();
    // The announcement changes no state by itself. Its code is kept until the socket closes and
    // then outranks the 1000 of the real close, which would only have led to a backoff.
    rig.socket().text(R"({"type":"closing","code":4409,"reason":"replaced","message":"Bye"})");
    rig.run();
    EXPECT_EQ(rig.takeStates(), (std::vector<State>{connecting(0), connected(1000)}));
    rig.socket().closedByServer(1000);
    rig.run();
    EXPECT_EQ(rig.takeStates(), (std::vector<State>{stopped(LiveStop::replaced())}));
    EXPECT_EQ(rig.log(), (std::vector<std::string>{
                             "Live events: connected", "Live events: closed 4409 replaced",
                             "Live events: stopped (replaced by a newer connection from this installation)"}));
    // Being replaced can be undone by resume, unlike the refusals in the pause test below.
    rig.client->resume();
    rig.run();
    EXPECT_EQ(rig.requests.size(), 2u);
    EXPECT_EQ(rig.takeStates(), (std::vector<State>{connecting(0)}));
}

TEST(LiveEventsClient, ANetworkChangeReconnectsAtOnceOrEndsTheWait) {
    LiveRig rig;
    // Before start there is no connection to renew, so the call does nothing and logs nothing.
    rig.client->networkChanged();
    rig.run();
    EXPECT_TRUE(rig.requests.empty());
    EXPECT_TRUE(rig.log().empty());

    rig.client->start();
    rig.run();
    rig.connect();
    // The client closes the live socket itself with 1001. This is no failure, so nothing is drawn
    // and the attempt count stays at 0.
    rig.client->networkChanged();
    rig.run();
    EXPECT_EQ(rig.sockets[0]->closes, (std::vector<int>{1001}));
    EXPECT_EQ(rig.requests.size(), 2u);
    EXPECT_TRUE(rig.draws.empty());
    EXPECT_EQ(rig.client->attempt(), 0);
    EXPECT_EQ(rig.takeStates(), (std::vector<State>{connecting(0), connected(1000), connecting(0)}));

    rig.socket().closedByServer(1006);
    rig.run();
    EXPECT_EQ(rig.takeStates(), (std::vector<State>{waiting(0.5, 1)}));
    // Ends the wait early but keeps the count, so the next state is connecting with attempt 1.
    rig.client->networkChanged();
    rig.run();
    EXPECT_EQ(rig.requests.size(), 3u);
    EXPECT_EQ(rig.takeStates(), (std::vector<State>{connecting(1)}));
    EXPECT_EQ(rig.queue.activeTimers(), 1u); // the socket's receive window only
    EXPECT_EQ(rig.log(), (std::vector<std::string>{
                             "Live events: connected", "Live events: network changed; reconnecting",
                             "Live events: closed 1006 ", "Live events: reconnecting in 1 s",
                             "Live events: network changed; connecting now"}));
}

TEST(LiveEventsClient, PauseResumeAndStartAfterEachStop) {
    LiveRig rig;
    rig.client->start();
    rig.run();
    rig.connect();
    rig.client->pause();
    // The second pause finds the client already paused and adds no close, state or log line.
    rig.client->pause();
    rig.run();
    EXPECT_EQ(rig.sockets[0]->closes, (std::vector<int>{1000}));
    EXPECT_EQ(rig.takeStates(), (std::vector<State>{connecting(0), connected(1000), stopped(LiveStop::paused())}));
    EXPECT_EQ(rig.log(), (std::vector<std::string>{"Live events: connected", "Live events: closed (paused)"}));
    rig.client->resume();
    rig.run();
    EXPECT_EQ(rig.requests.size(), 2u);
    EXPECT_EQ(rig.takeStates(), (std::vector<State>{connecting(0)}));

    struct Row { const char* name; int code; std::optional<std::string> reason; LiveStop stop; };
    // The scripted renewal result is used only by the 4401 row, since a 4403 stops without
    // renewing.
    for (const Row& r : {Row{"forbidden", 4403, "banned", LiveStop::forbidden("banned")},
                         Row{"signed out", 4401, std::nullopt, LiveStop::signedOut()}}) {
        LiveRig s;
        s.renewals = {LiveTokenRenewal::signedOut};
        s.client->start();
        s.run();
        s.socket().closedByServer(r.code, r.reason);
        s.run();
        EXPECT_EQ(s.client->state(), stopped(r.stop)) << r.name;
        // After a refusal or a sign-out, resume changes nothing; it takes an explicit start to
        // connect again. The rig still holds its token, so that start gets as far as a request.
        s.client->resume();
        s.run();
        EXPECT_EQ(s.requests.size(), 1u) << r.name;
        s.client->start();
        s.run();
        EXPECT_EQ(s.requests.size(), 2u) << r.name;
        EXPECT_EQ(s.client->state(), connecting(0)) << r.name;
    }

    LiveRig idle;
    // The state is reported before stop returns, with no run of the queue. The log says "closed"
    // when the caller ends the client and "stopped" when a close code or a missing token does.
    idle.client->stop();
    EXPECT_EQ(idle.takeStates(), (std::vector<State>{stopped(LiveStop::signedOut())}));
    EXPECT_EQ(idle.log(), (std::vector<std::string>{"Live events: closed (signed out)"}));
}

TEST(LiveEventsClient, AMinuteOfSilenceClosesAndBacksOffFromZero) {
    LiveRig rig;
    rig.client->start();
    rig.run();
    rig.connect();
    rig.advance(30);
    // Each frame opens a new window of 60 s, so silence is now due at 30 + 60 = 90 s after the
    // hello, not at 60.
    rig.socket().text(R"({"type":"ping"})");
    rig.advance(59.9);
    EXPECT_TRUE(rig.socket().closes.empty());
    rig.advance(0.1);
    // The socket is closed with 1001, while the log reports the silence as 1006.
    EXPECT_EQ(rig.socket().closes, (std::vector<int>{1001}));
    EXPECT_EQ(rig.draws, (std::vector<std::pair<double, double>>{{0, 1}}));
    EXPECT_EQ(rig.takeStates(), (std::vector<State>{connecting(0), connected(1000), waiting(0.5, 1)}));
    EXPECT_EQ(rig.log(), (std::vector<std::string>{
                             "Live events: connected", "Live events: nothing heard for 60 s; reconnecting",
                             "Live events: closed 1006 silent", "Live events: reconnecting in 1 s"}));
}

TEST(LiveEventsClient, EventsOfThisInstallationAreSkippedButFinishedConversionsArrive) {
    LiveRig rig;
    rig.client->start();
    rig.run();
    // The first event carries the rig's own installation id and is skipped. A finished conversion
    // arrives even with that id, and an event without an origin counts as someone else's. Text
    // that is not JSON leaves no event and no log line, and the client goes on reading.
    rig.socket().text(R"({"type":"prefs.changed","rev":1,"origin":"inst-a"})");
    rig.socket().text(R"({"type":"prefs.changed","rev":2,"origin":"inst-b"})");
    rig.socket().text(R"({"type":"conversion.finished","id":"c1","origin":"inst-a"})");
    rig.socket().text(R"({"type":"files.changed","rev":3})");
    rig.socket().text("not json");
    rig.run();
    ASSERT_EQ(rig.events.size(), 3u);
    EXPECT_EQ(std::get<LiveEvent::PrefsChanged>(rig.events[0].change).rev, 2);
    EXPECT_EQ(rig.events[1].type(), "conversion.finished");
    EXPECT_EQ(rig.events[2].type(), "files.changed");
    EXPECT_EQ(rig.log(), (std::vector<std::string>{"Live events: prefs.changed from this device, skipped",
                                                   "Live events: prefs.changed", "Live events: conversion.finished",
                                                   "Live events: files.changed"}));
    EXPECT_EQ(rig.takeStates(), (std::vector<State>{connecting(0)})); // events before a hello change nothing

    // Without an installation id no event can be recognised as the client's own, so this one
    // arrives.
    LiveRig anonymous(std::nullopt);
    anonymous.client->start();
    anonymous.run();
    anonymous.socket().text(R"({"type":"prefs.changed","rev":1,"origin":"inst-a"})");
    anonymous.run();
    EXPECT_EQ(anonymous.events.size(), 1u);
}

TEST(LiveEventsClient, AFailedOpenWaitsAndTriesAgainWithoutEnd) {
    LiveRig rig;
    rig.openFailure = "cannotConnect";
    rig.client->start();
    rig.run();
    // The waits are half of the ceilings 1, 2 and 4, so 0.5, 1 and 2 s. The advances of 1 and 2 s
    // end the first two waits and leave the third running, which makes three requests.
    rig.advance(1);
    rig.advance(2);
    EXPECT_EQ(rig.requests.size(), 3u);
    EXPECT_EQ(rig.takeStates(), (std::vector<State>{connecting(0), waiting(0.5, 1), connecting(1), waiting(1, 2),
                                                    connecting(2), waiting(2, 3)}));
    EXPECT_EQ(rig.log().front(), "Live events: couldn't connect (cannotConnect)");
}

TEST(LiveEventsClient, DestroyedWhileWaitingForItsHooksIsSafe) {
    // Keeps the token callback beyond the client's life. The queue is declared outside the block
    // too, so it outlives the client that refers to it.
    std::function<void(std::optional<std::string>)> held;
    ManualTaskQueue queue;
    {
        LiveEventsClient::Config config;
        config.hooks.accessToken = [&](std::function<void(std::optional<std::string>)> done) { held = done; };
        // The token never arrives while the client exists, so reaching this open at any time fails
        // the test.
        config.open = [](const HttpRequest&, std::function<void(LiveOpenResult)>) { FAIL() << "opened"; };
        LiveEventsClient client(queue, std::move(config));
        client.start();
        queue.runPending();
    }
    ASSERT_TRUE(held);
    // The answer comes after the client is gone, so it must end without using the client or
    // opening a connection, including through work it might leave on the queue.
    held("tok-secret-late");
    queue.runPending();
}

} // namespace
} // namespace quarn::cloudtest
