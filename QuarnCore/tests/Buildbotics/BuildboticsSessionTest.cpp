#include <gtest/gtest.h>

#include "QuarnCore/Buildbotics/BuildboticsConnection.h"

#include "../Links/ScriptedNetwork.h"

using namespace quarn;
using nlohmann::json;
using State = NetworkConnection::State;

namespace {

// A WebSocket the test plays the controller's side of.
class ScriptedSocket : public WebSocketTransport {
  public:
    std::string url;
    Headers headers;
    std::size_t maxMessage = 0;
    std::vector<std::string> sent;
    int pings = 0;
    bool closedByUs = false;
    int* closes = nullptr; // outlives the socket, which the session drops once closed

    void open(const std::string& u, const Headers& h, std::size_t max, TaskQueue& queue, Callbacks cb) override {
        url = u;
        headers = h;
        maxMessage = max;
        queue_ = &queue;
        callbacks_ = std::move(cb);
    }
    void sendText(const std::string& text) override { sent.push_back(text); }
    void ping(const std::string&) override { ++pings; }
    void close() override {
        closedByUs = true;
        if (closes) ++*closes;
    }

    void opened() { post([cb = callbacks_] { cb.opened(); }); }
    void message(const json& j) { post([cb = callbacks_, text = j.dump()] { cb.message(text); }); }
    void raw(const std::string& text) { post([cb = callbacks_, text] { cb.message(text); }); }
    void pong() { post([cb = callbacks_] { cb.pong("tavren"); }); }
    void peerClosed() { post([cb = callbacks_] { cb.closed(1000, true, ""); }); }

  private:
    void post(std::function<void()> task) {
        if (!closedByUs) queue_->post(std::move(task));
    }
    TaskQueue* queue_ = nullptr;
    Callbacks callbacks_;
};

struct Session : ::testing::Test {
    ManualTaskQueue queue{"com.quarn.buildbotics", 100, 819849600}; // wall clock: 2026-12-25 00:00 UTC
    std::shared_ptr<scripted::ScriptedConnector> net = std::make_shared<scripted::ScriptedConnector>();
    std::vector<ScriptedSocket*> sockets;
    std::shared_ptr<BuildboticsConnection> session;
    std::vector<GrblEvent> events;
    std::vector<ConsoleEntry> lines;
    std::vector<std::string> log;
    std::size_t answered = 0;
    int socketCloses = 0;

    void SetUp() override {
        setenv("TZ", "UTC", 1);
        net->forwardTo = &queue;
        net->autoCompleteSends = true;
        session = BuildboticsConnection::make(queue, net, [this] {
            auto s = std::make_unique<ScriptedSocket>();
            s->closes = &socketCloses;
            sockets.push_back(s.get());
            return s;
        });
        session->setOnEvent([this](const GrblEvent& e) { events.push_back(e); });
        session->addConsoleListener([this](const ConsoleEntry& e) { lines.push_back(e); });
        session->logEvents([this](const std::string& t) { log.push_back(t); });
        queue.runPending();
    }

    void TearDown() override {
        // These belong to line-streaming controllers, never to this session.
        for (const auto& e : events) {
            EXPECT_FALSE(e.as<GrblEvent::Welcome>() || e.as<GrblEvent::Settings>() || e.as<GrblEvent::Console>() ||
                         e.as<GrblEvent::LineError>() || e.as<GrblEvent::Alarm>() ||
                         e.as<GrblEvent::PositionUnits>() || e.as<GrblEvent::ToolChange>());
        }
    }

    // The next request the session made: its first line.
    std::shared_ptr<scripted::ScriptedConnection> next() {
        queue.runPending();
        if (answered >= net->made.size()) return nullptr;
        auto c = net->made[answered++];
        c->state(State::ready);
        queue.runPending();
        return c;
    }
    static std::string requestLine(scripted::ScriptedConnection& c) {
        const std::string all = c.allSent();
        return all.substr(0, all.find("\r\n"));
    }
    static std::string body(scripted::ScriptedConnection& c) {
        const std::string all = c.allSent();
        return all.substr(all.find("\r\n\r\n") + 4);
    }
    // Answers the next request, which must be `line`.
    std::shared_ptr<scripted::ScriptedConnection> answer(const std::string& line, int status,
                                                         const std::string& replyBody = "",
                                                         const std::string& extraHeaders = "") {
        auto c = next();
        EXPECT_TRUE(c) << "no request for " << line;
        if (!c) return c;
        EXPECT_EQ(requestLine(*c), line);
        c->deliver("HTTP/1.1 " + std::to_string(status) + " X\r\n" + extraHeaders +
                       "Content-Length: " + std::to_string(replyBody.size()) + "\r\n\r\n" + replyBody,
                   false);
        queue.runPending();
        return c;
    }
    std::size_t unanswered() {
        queue.runPending();
        return net->made.size() - answered;
    }

    // Connects and identifies; the file-system probe answers `probe`.
    void identify(const std::string& version = "1.6.7", int probe = 404) {
        session->connect("cnc.local", "", "");
        answer("GET /api/config/load HTTP/1.1", 200, json{{"version", version}}.dump());
        answer("GET /api/fs/Home HTTP/1.1", probe, probe == 200 ? "{\"files\": []}" : "Not found");
        ASSERT_EQ(sockets.size(), 1u);
        sockets[0]->opened();
        queue.runPending();
        events.clear();
    }

    template <class T> std::vector<T> all() const {
        std::vector<T> out;
        for (const auto& e : events)
            if (auto* v = e.as<T>()) out.push_back(*v);
        return out;
    }
    std::vector<GrblEvent::Job> jobs() const { return all<GrblEvent::Job>(); }
    void state(const json& j) {
        sockets.back()->message(j);
        queue.runPending();
    }
};

TEST_F(Session, ConnectIdentifiesAndOpensTheStateSocket) {
    session->connect("  cnc.local  ", "", "");
    answer("GET /api/config/load HTTP/1.1", 200, R"({"version": "v1.0.9"})");
    ASSERT_GE(events.size(), 2u);
    EXPECT_TRUE(events[0].as<GrblEvent::Connected>());
    ASSERT_TRUE(events[1].as<GrblEvent::Identified>());
    EXPECT_EQ(events[1].as<GrblEvent::Identified>()->identity.firmware, ControllerFirmware::onefinity);
    EXPECT_EQ(events[1].as<GrblEvent::Identified>()->identity.version, "1.0.9");
    ASSERT_EQ(sockets.size(), 1u);
    EXPECT_EQ(sockets[0]->url, "ws://cnc.local:80/websocket");
    EXPECT_EQ(sockets[0]->maxMessage, 4u << 20);
    EXPECT_EQ(session->gate(), BuildboticsConnection::Gate::open);
    answer("GET /api/fs/Home HTTP/1.1", 404);
    EXPECT_EQ(session->api(), BuildboticsAPI::onefinity);

    events.clear();
    sockets[0]->opened();
    state(json{{"xx", "READY"}, {"cycle", "idle"}, {"xp", 1}, {"yp", 2}});
    state(json{{"feed", nullptr}});   // changes nothing visible
    state(json{{"xp", 3}});
    sockets[0]->raw("not json");
    queue.runPending();
    const auto statuses = all<GrblEvent::Status>();
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].status.state, "Idle");
    EXPECT_EQ(statuses[1].status.machinePosition, (Vec3{3, 2, 0}));
}

TEST_F(Session, TheFileSystemProbePicksTheDialect) {
    const struct {
        const char* version;
        int probe;
        BuildboticsAPI api;
    } rows[] = {
        {"1.6.7", 404, BuildboticsAPI::onefinity},
        {"1.0.3", 200, BuildboticsAPI::upstream},
        {"2.0.8", 200, BuildboticsAPI::upstream},
        {"2.0.8", 500, BuildboticsAPI::upstream},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        sockets.clear();
        identify(row.version, row.probe);
        EXPECT_EQ(session->api(), row.api);
    }
}

TEST_F(Session, TwoConnectsShowOnlyTheSecondsEvents) {
    session->connect("first.local", "", "");
    session->connect("second.local", "", "");
    queue.runPending();
    ASSERT_EQ(net->made.size(), 2u);
    EXPECT_EQ(net->made[0]->host, "first.local");
    answer("GET /api/config/load HTTP/1.1", 200, R"({"version": "2.0.8"})");
    EXPECT_TRUE(events.empty());
    answer("GET /api/config/load HTTP/1.1", 200, R"({"version": "1.6.7"})");
    ASSERT_EQ(all<GrblEvent::Identified>().size(), 1u);
    EXPECT_EQ(all<GrblEvent::Identified>()[0].identity.firmware, ControllerFirmware::onefinity);
    EXPECT_EQ(all<GrblEvent::Connected>().size(), 1u);
}

// The session's queue need not outlive it: a request still out when the session
// goes is ended, and its reply hands nothing to the queue.
TEST_F(Session, ARequestInFlightEndsWithTheSession) {
    session->connect("cnc.local", "", "");
    answer("GET /api/config/load HTTP/1.1", 200, R"({"version": "2.0.8"})");
    auto probe = next();
    ASSERT_TRUE(probe);
    EXPECT_EQ(requestLine(*probe), "GET /api/fs/Home HTTP/1.1");
    EXPECT_EQ(probe->cancels, 0);
    session.reset();
    EXPECT_EQ(probe->cancels, 1);
    EXPECT_FALSE(probe->deliver("HTTP/1.1 200 X\r\nContent-Length: 2\r\n\r\n{}", false));
    queue.advance(60);
    EXPECT_EQ(queue.pendingTasks(), 0u);
}

TEST_F(Session, ABadAddressMakesNoRequest) {
    session->connect("my cnc", "", "");
    queue.runPending();
    EXPECT_TRUE(net->made.empty());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].as<GrblEvent::Disconnected>()->reason, BuildboticsText::badAddress());
}

TEST_F(Session, UnreachableControllerDisconnectsWithItsAddress) {
    session->connect("cnc.local:8080", "", "");
    auto c = next();
    c->state(State::waiting, NetworkError::posix(ECONNREFUSED));
    queue.runPending();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].as<GrblEvent::Disconnected>()->reason,
              BuildboticsText::unreachable("cnc.local:8080", "connection refused"));
}

TEST_F(Session, LoginNeededWithoutAUserSendsNoLogin) {
    session->connect("cnc.local", "", "");
    answer("GET /api/config/load HTTP/1.1", 401, "login");
    EXPECT_EQ(unanswered(), 0u);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].as<GrblEvent::Connected>());
    EXPECT_EQ(events[1].as<GrblEvent::Unidentified>()->notice.message, BuildboticsText::loginNeeded);
    EXPECT_EQ(session->gate(), BuildboticsConnection::Gate::readOnly);
}

TEST_F(Session, LoginHeadersGoOnEveryLaterRequestAndTheHandshake) {
    session->connect("cnc.local", "  ann ", " pw ");
    answer("GET /api/config/load HTTP/1.1", 401);
    auto login = answer("PUT /api/auth/login HTTP/1.1", 200, R"({"session": "k3y"})",
                        "Set-Cookie: bbctrl-sid=abc; Path=/; HttpOnly\r\n");
    EXPECT_EQ(body(*login), R"({"password":" pw ","user":"ann","username":"ann"})");
    auto again = answer("GET /api/config/load HTTP/1.1", 200, R"({"version": "2.0.8"})");
    EXPECT_NE(again->allSent().find("Authorization: Bearer k3y\r\nCookie: bbctrl-sid=abc\r\n"), std::string::npos);
    ASSERT_EQ(sockets.size(), 1u);
    EXPECT_EQ(sockets[0]->headers,
              (WebSocketTransport::Headers{{"Authorization", "Bearer k3y"}, {"Cookie", "bbctrl-sid=abc"}}));
    auto probe = answer("GET /api/fs/Home HTTP/1.1", 200, "{}");
    EXPECT_NE(probe->allSent().find("Authorization: Bearer k3y\r\n"), std::string::npos);
}

TEST_F(Session, ASecondRefusalEndsInTheRefusedText) {
    const struct {
        const char* name;
        const char* address;
        int loginStatus;
        const char* loginBody;
        const char* message;
    } rows[] = {
        {"config refused after login", "cnc.local", 200, "{}", BuildboticsText::loginRefused},
        {"wrong password", "cnc.local", 401, "Invalid password", BuildboticsText::loginRefused},
        {"plain HTTP", "cnc.local", 401, "Password must not be sent in plain text", BuildboticsText::secureLoginOnly},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        session->connect(row.address, "ann", "pw");
        answer("GET /api/config/load HTTP/1.1", 403);
        answer("PUT /api/auth/login HTTP/1.1", row.loginStatus, row.loginBody);
        if (row.loginStatus == 200) answer("GET /api/config/load HTTP/1.1", 403);
        EXPECT_EQ(unanswered(), 0u) << "no second login";
        const auto notices = all<GrblEvent::Unidentified>();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].notice.message, row.message);
    }
}

TEST_F(Session, WhatANonControllerAnsweredIsHeard) {
    const struct {
        int status;
        std::string body;
        std::string heard;
    } rows[] = {
        {200, "<html>\n<title>Router</title>" + std::string(100, 'x'),
         "\u201C<html> <title>Router</title>" + std::string(52, 'x') + "\u201D"},
        {404, "Not found", "HTTP 404"},
        {200, "", "an empty page"},
        {200, R"({"version": 2})", "\u201C{\"version\": 2}\u201D"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.heard);
        events.clear();
        session->connect("cnc.local", "", "");
        answer("GET /api/config/load HTTP/1.1", row.status, row.body);
        const auto notices = all<GrblEvent::Unidentified>();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].notice.heard, row.heard);
        EXPECT_EQ(session->gate(), BuildboticsConnection::Gate::readOnly);
    }
}

TEST_F(Session, LinesHeldWhileIdentifyingAreReplayedOrRefused) {
    session->connect("cnc.local", "", "");
    queue.runPending();
    answer("GET /api/config/load HTTP/1.1", 404);
    // Not connected before the first reply: dropped. Now read-only: refused.
    session->send("G0 X1 ; go");
    queue.runPending();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, ConsoleEntry::Kind::error);
    EXPECT_EQ(all<GrblEvent::Unidentified>().back().notice.refused, "G0 X1");

    lines.clear();
    session->connect("cnc.local", "", "");
    auto first = next();
    first->deliver("HTTP/1.1 401 X\r\nContent-Length: 0\r\n\r\n");
    queue.runPending();
    sockets.clear();
    // Connected and identifying: held.
    session->connect("cnc.local", "ann", "pw");
    answer("GET /api/config/load HTTP/1.1", 401);
    session->send("G0 X1");
    session->send("(only a comment)");
    session->send("$H");
    queue.runPending();
    answer("PUT /api/auth/login HTTP/1.1", 200, R"({"sid": "s"})");
    answer("GET /api/config/load HTTP/1.1", 200, R"({"version": "2.0.8"})");
    ASSERT_EQ(sockets.size(), 1u);
    EXPECT_EQ(sockets[0]->sent, std::vector<std::string>{"G0 X1"});
    EXPECT_EQ(all<GrblEvent::Problem>().back().message, BuildboticsText::dollarCommand);
}

TEST_F(Session, AMessageInTheStateIsReportedOnce) {
    identify();
    state(json{{"messages", json::array({json{{"id", 3}, {"text", "Change tool"}}})}});
    state(json{{"messages", json::array({json{{"id", 3}, {"text", "Change tool"}}, "Probe failed"})}});
    state(json{{"messages", json::array({"Probe failed!"})}});
    const auto problems = all<GrblEvent::Problem>();
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].message, "Change tool");
    EXPECT_EQ(problems[1].message, "Probe failed");
    EXPECT_EQ(problems[2].message, "Probe failed!");
}

TEST_F(Session, AStateMessageNestedTooDeepIsIgnoredWithALogLine) {
    identify();
    state(json{{"xx", "READY"}, {"cycle", "idle"}, {"xp", 1}});
    log.clear();
    // Well inside the socket's message limit, and deep enough to end a merge that copies it level by level.
    sockets[0]->raw(R"({"xx":"HOLDING","deep":)" + std::string(1 << 20, '['));
    sockets[0]->raw(R"({"xx":"HOLDING","deep":)" + std::string(200000, '[') + std::string(200000, ']') + "}");
    queue.runPending();
    ASSERT_EQ(log.size(), 2u);
    for (const auto& line : log) EXPECT_NE(line.find("a state message was ignored"), std::string::npos) << line;
    EXPECT_NE(log[0].find("deeper than 64 levels"), std::string::npos) << log[0];
    // The session goes on with the state it had.
    state(json{{"xp", 2}, {"yp", 3}});
    const auto statuses = all<GrblEvent::Status>();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().status.state, "Idle");
    EXPECT_EQ(statuses.back().status.machinePosition, (Vec3{2, 3, 0}));
}

TEST_F(Session, SilenceEndsARunningJobAndDisconnects) {
    identify();
    session->start({"G0 X1"}, "job");
    answer("PUT /api/file/tavren-20261225-000000.nc HTTP/1.1", 200);
    answer("PUT /api/start HTTP/1.1", 200);
    state(json{{"xx", "RUNNING"}, {"cycle", "running"}});
    events.clear();
    // Pongs keep it alive; then nothing for more than 10 s.
    for (int i = 0; i < 5; ++i) {
        queue.advance(2);
        sockets[0]->pong();
    }
    queue.runPending();
    EXPECT_TRUE(events.empty());
    EXPECT_GE(sockets[0]->pings, 5);
    queue.advance(10);
    EXPECT_TRUE(events.empty()) << "10 s of silence is still within the limit";
    queue.advance(2);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].as<GrblEvent::JobEnded>()->reason,
              "The connection to the controller was lost; the job may still be running on it.");
    EXPECT_EQ(*events[1].as<GrblEvent::Job>(), (GrblEvent::Job{GrblJobState::none, 0, 0}));
    EXPECT_EQ(events[2].as<GrblEvent::Disconnected>()->reason, BuildboticsText::lost);
    EXPECT_EQ(socketCloses, 1);
}

TEST_F(Session, TheControllerClosingTheSocketIsALoss) {
    identify();
    sockets[0]->peerClosed();
    queue.runPending();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].as<GrblEvent::Disconnected>()->reason, BuildboticsText::lost);
    session->send("G0 X1");
    queue.runPending();
    EXPECT_EQ(events.size(), 1u) << "nothing after the loss";
}

TEST_F(Session, AJobUploadsStartsAndFollowsTheController) {
    identify("2.0.8", 200);
    session->start({"l1", "l2", "l3"}, "job");
    queue.runPending();
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0], (GrblEvent::Job{GrblJobState::running, 0, 3}));
    auto upload = next();
    ASSERT_TRUE(upload);
    EXPECT_EQ(requestLine(*upload), "PUT /api/fs/Home/tavren-20261225-000000.nc HTTP/1.1");
    const std::string b = body(*upload);
    EXPECT_NE(b.find("filename=\"tavren-20261225-000000.nc\"\r\nContent-Type: text/plain\r\n\r\nl1\nl2\nl3\n\r\n--tavren-"),
              std::string::npos);
    EXPECT_EQ(unanswered(), 0u) << "no start before the upload's reply";
    // The controller idles before it starts: not the end.
    state(json{{"xx", "READY"}, {"cycle", "idle"}});
    EXPECT_EQ(session->jobState(), GrblJobState::running);
    upload->deliver("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    answer("PUT /api/start/Home/tavren-20261225-000000.nc HTTP/1.1", 200);

    events.clear();
    state(json{{"xx", "RUNNING"}, {"cycle", "running"}, {"line", 1}});
    state(json{{"line", 2}});
    state(json{{"line", 2.5}});
    state(json{{"line", 99}});
    state(json{{"xx", "HOLDING"}});
    EXPECT_EQ(all<GrblEvent::ProgramPause>().size(), 1u);
    state(json{{"xx", "RUNNING"}});
    state(json{{"xx", "READY"}, {"cycle", "idle"}});
    const std::vector<GrblEvent::Job> expected = {
        {GrblJobState::running, 1, 3}, {GrblJobState::running, 3, 3}, {GrblJobState::paused, 3, 3},
        {GrblJobState::running, 3, 3}, {GrblJobState::none, 0, 0}};
    EXPECT_EQ(jobs(), expected);
    EXPECT_EQ(all<GrblEvent::JobFinished>().size(), 1u);
    EXPECT_TRUE(all<GrblEvent::JobEnded>().empty());
}

TEST_F(Session, AUserPauseOutlivesAResumeOnThePanel) {
    identify();
    session->start({"l1"}, "job");
    answer("PUT /api/file/tavren-20261225-000000.nc HTTP/1.1", 200);
    answer("PUT /api/start HTTP/1.1", 200);
    state(json{{"xx", "RUNNING"}, {"cycle", "running"}});
    session->pause();
    answer("PUT /api/pause HTTP/1.1", 200);
    state(json{{"xx", "HOLDING"}});
    state(json{{"xx", "RUNNING"}});
    EXPECT_EQ(session->jobState(), GrblJobState::paused);
    EXPECT_TRUE(all<GrblEvent::ProgramPause>().empty());
    session->resume();
    answer("PUT /api/unpause HTTP/1.1", 200);
    EXPECT_EQ(session->jobState(), GrblJobState::running);
}

TEST_F(Session, StopDuringTheUploadNeverStarts) {
    for (bool replyFirst : {true, false}) {
        SCOPED_TRACE(replyFirst ? "upload answered" : "stop wait runs out");
        sockets.clear();
        identify();
        events.clear();
        session->start({"l1"}, "job");
        auto upload = next();
        session->stop();
        answer("PUT /api/stop HTTP/1.1", 200);
        EXPECT_EQ(jobs().back().state, GrblJobState::stopping);
        if (replyFirst) {
            upload->deliver("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
            queue.runPending();
        } else {
            queue.advance(5);
        }
        EXPECT_EQ(all<GrblEvent::JobEnded>().size(), 1u);
        EXPECT_EQ(all<GrblEvent::JobEnded>().back().reason, "Stopped.");
        EXPECT_EQ(unanswered(), 0u) << "no start request";
        queue.advance(60); // the upload's time-out lands on an ended job
        EXPECT_EQ(all<GrblEvent::JobEnded>().size(), 1u);
    }
}

TEST_F(Session, StopDuringTheStartStopsAgainAfterIt) {
    identify();
    session->start({"l1"}, "job");
    answer("PUT /api/file/tavren-20261225-000000.nc HTTP/1.1", 200);
    auto start = next();
    session->stop();
    answer("PUT /api/stop HTTP/1.1", 200);
    start->deliver("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    answer("PUT /api/stop HTTP/1.1", 200);
    state(json{{"xx", "RUNNING"}, {"cycle", "running"}});
    state(json{{"xx", "READY"}, {"cycle", "idle"}});
    EXPECT_EQ(all<GrblEvent::JobEnded>().back().reason, "Stopped.");
}

TEST_F(Session, AStartAnsweredAfterTheStoppedJobEndedIsStillFollowedByAStop) {
    identify();
    session->start({"l1"}, "job");
    answer("PUT /api/file/tavren-20261225-000000.nc HTTP/1.1", 200);
    auto start = next();
    session->stop();
    answer("PUT /api/stop HTTP/1.1", 200);
    // The state says the job ran and stopped before the start's own reply comes.
    state(json{{"xx", "RUNNING"}, {"cycle", "running"}});
    state(json{{"xx", "READY"}, {"cycle", "idle"}});
    ASSERT_EQ(all<GrblEvent::JobEnded>().size(), 1u);
    start->deliver("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    answer("PUT /api/stop HTTP/1.1", 200);
    EXPECT_EQ(all<GrblEvent::JobEnded>().size(), 1u);

    // The next job, never stopped, is left alone.
    session->start({"l1"}, "again");
    answer("PUT /api/file/tavren-20261225-000000.nc HTTP/1.1", 200);
    answer("PUT /api/start HTTP/1.1", 200);
    state(json{{"xx", "RUNNING"}, {"cycle", "running"}});
    state(json{{"xx", "READY"}, {"cycle", "idle"}});
    EXPECT_EQ(all<GrblEvent::JobFinished>().size(), 1u);
    EXPECT_EQ(unanswered(), 0u);
}

TEST_F(Session, RefusedUploadsAndStartsSayWhy) {
    const struct {
        const char* version;
        int probe;
        int uploadStatus;
        int startStatus;
        std::string reason;
    } rows[] = {
        {"1.0.3", 404, 405, 0, BuildboticsText::unsupported("1.0.3")},
        {"1.0.3", 200, 200, 404, BuildboticsText::unsupported("1.0.3")},
        {"1.6.7", 404, 500, 0, BuildboticsText::uploadFailed("HTTP 500 disk full")},
        {"1.6.7", 404, 200, 409, BuildboticsText::refused("Start", 409, "busy")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        sockets.clear();
        identify(row.version, row.probe);
        session->start({"l1"}, "job");
        auto upload = next();
        upload->deliver("HTTP/1.1 " + std::to_string(row.uploadStatus) +
                        " X\r\nContent-Length: 9\r\n\r\ndisk full");
        queue.runPending();
        if (row.startStatus) {
            auto start = next();
            start->deliver("HTTP/1.1 " + std::to_string(row.startStatus) + " X\r\nContent-Length: 4\r\n\r\nbusy");
            queue.runPending();
        }
        ASSERT_EQ(all<GrblEvent::JobEnded>().size(), 1u);
        EXPECT_EQ(all<GrblEvent::JobEnded>()[0].reason, row.reason);
        EXPECT_EQ(session->jobState(), GrblJobState::none);
    }
}

TEST_F(Session, JogsAndZeros) {
    identify();
    JogLimits limits;
    limits.xyFeed = 2000;
    limits.zFeed = 2000;
    limits.zFeed = 500;
    session->jogPress(JogDirection(1, 0, 1), 0.5, 3000, limits);
    queue.runPending();
    EXPECT_EQ(sockets[0]->sent, (std::vector<std::string>{"G21 G91 G1 X0.500 Z0.500 F500", "G90"}));

    session->setWorkPosition(0, std::nullopt, 12.5);
    auto x = answer("PUT /api/position/x HTTP/1.1", 200);
    EXPECT_EQ(body(*x), R"({"position": 0.0000})");
    auto z = answer("PUT /api/position/z HTTP/1.1", 200);
    EXPECT_EQ(body(*z), R"({"position": 12.5000})");

    // A controller working in inches takes the zero in inches.
    state(json{{"metric", false}});
    session->setWorkPosition(std::nullopt, std::nullopt, -6.35);
    auto inches = answer("PUT /api/position/z HTTP/1.1", 200);
    EXPECT_EQ(body(*inches), R"({"position": -0.2500})");

    session->realtime(Grbl::Realtime::feedPlus);
    session->realtime(Grbl::Realtime::jogCancel);
    queue.runPending();
    EXPECT_EQ(all<GrblEvent::Problem>().size(), 1u);
    EXPECT_EQ(unanswered(), 0u);
}

TEST_F(Session, ARefusedCommandOnAReadOnlySessionNamesTheAxis) {
    session->connect("cnc.local", "", "");
    answer("GET /api/config/load HTTP/1.1", 401);
    events.clear();
    session->setWorkPosition(0, std::nullopt, 12.5);
    session->home();
    queue.runPending();
    const auto refusals = all<GrblEvent::Unidentified>();
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(refusals[0].notice.refused, "Zero X");
    EXPECT_EQ(refusals[1].notice.refused, "Home");
    EXPECT_EQ(unanswered(), 0u);
}

TEST_F(Session, AJobFoundRunningIsFollowedToItsEnd) {
    identify();
    state(json{{"xx", "RUNNING"}, {"cycle", "running"}, {"selected", "part.nc"}, {"line", 5}});
    ASSERT_EQ(all<GrblEvent::JobInfo>().size(), 1u);
    EXPECT_EQ(all<GrblEvent::JobInfo>()[0].name, "part.nc");
    EXPECT_EQ(jobs().front().state, GrblJobState::running);
    session->home();
    queue.runPending();
    EXPECT_EQ(unanswered(), 0u) << "no homing during the job";
    state(json{{"xx", "READY"}, {"cycle", "idle"}});
    EXPECT_EQ(session->jobState(), GrblJobState::none);
    EXPECT_TRUE(all<GrblEvent::JobEnded>().empty());
}

} // namespace
