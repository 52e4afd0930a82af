// The session against a fake controller on Tornado, the framework the real
// controllers run, over the real TCP connection and Qt WebSocket.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <nlohmann/json.hpp>

#include "TestCertificate.h"
#include "QuarnCore/Buildbotics/BuildboticsConnection.h"
#include "QuarnCore/Links/TinyHTTP.h"
#include "QuarnPlatform/Network/PosixNetworkConnection.h"
#include "QuarnPlatform/Network/QtWebSocketTransport.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnPlatform/tests/Serial/SessionThread.h"

using namespace quarn;
using nlohmann::json;

namespace {

const char* const fakeScript = QUARN_FIXTURES_DIR "/../../../QuarnPlatform/tests/Network/fixtures/buildbotics/fake_controller.py";

std::string percentEncoded(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The fake runs until its stdin closes.
class FakeController {
  public:
    explicit FakeController(std::vector<std::string> args) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            std::vector<char*> argv{const_cast<char*>("/usr/bin/python3"), const_cast<char*>(fakeScript)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        std::FILE* f = ::fdopen(out[0], "r");
        char line[64] = {};
        if (f && std::fgets(line, sizeof line, f)) std::sscanf(line, "port %hu control %hu", &port_, &control_);
        if (f) std::fclose(f);
    }
    ~FakeController() {
        if (stdin_ >= 0) ::close(stdin_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    std::uint16_t port() const { return port_; }
    json get(const std::string& what, double seconds = 5) const {
        auto network = PosixNetworkConnector::shared();
        auto body = TinyHTTP::get(*network, "127.0.0.1", control_, "/test/" + what, seconds);
        return body ? json::parse(*body, nullptr, false) : json();
    }
    // The fake answers once `count` request lines beginning with `prefix` have come.
    bool waitForRequest(const std::string& prefix, int count = 1, double seconds = 10) const {
        return get("wait?count=" + std::to_string(count) + "&seconds=" + std::to_string(seconds) + "&request=" +
                       percentEncoded(prefix),
                   seconds + 5) == json(true);
    }
    bool waitForLines(std::size_t count, double seconds = 10) const {
        return get("wait?mdi=" + std::to_string(count) + "&seconds=" + std::to_string(seconds), seconds + 5) ==
               json(true);
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::uint16_t port_ = 0;
    std::uint16_t control_ = 0; // the plain port of the /test/ routes
};

struct Recorder {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<GrblEvent> events;
    std::vector<std::string> received; // console lines from the controller

    template <class T> std::vector<T> all() {
        std::lock_guard g(lock);
        std::vector<T> out;
        for (const auto& e : events)
            if (auto* v = e.as<T>()) out.push_back(*v);
        return out;
    }
    bool waitUntil(const std::function<bool()>& met, double seconds = 10) {
        std::unique_lock g(lock);
        return changed.wait_for(g, std::chrono::duration<double>(seconds), met);
    }
    template <class T> bool waitFor(double seconds = 10) {
        return waitUntil([&] { return std::any_of(events.begin(), events.end(), [](const GrblEvent& e) { return e.as<T>(); }); },
                         seconds);
    }
};

struct Loopback {
    FakeController fake;
    QtTaskQueue queue{"com.quarn.buildbotics"};
    Recorder recorder;
    std::shared_ptr<BuildboticsConnection> session;

    explicit Loopback(std::vector<std::string> args, BuildboticsTimings timings = {},
                      std::optional<std::string> trustedCA = std::nullopt)
        : fake(std::move(args)) {
        session = BuildboticsConnection::make(
            queue, std::make_shared<PosixNetworkConnector>(trustedCA),
            [trustedCA] { return std::make_unique<QtWebSocketTransport>(trustedCA); }, timings);
        session->setOnEvent([this](const GrblEvent& e) {
            std::lock_guard g(recorder.lock);
            recorder.events.push_back(e);
            recorder.changed.notify_all();
        });
        session->addConsoleListener([this](const ConsoleEntry& e) {
            if (e.kind != ConsoleEntry::Kind::received) return;
            std::lock_guard g(recorder.lock);
            recorder.received.push_back(e.text);
            recorder.changed.notify_all();
        });
    }
    ~Loopback() {
        session->disconnect();
        serialtest::drain(queue);
        session->setOnEvent({});
        serialtest::drain(queue);
        session.reset();
        serialtest::drain(queue);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(fake.port()); }
    std::vector<std::string> requests() const { return fake.get("requests").get<std::vector<std::string>>(); }
    static std::optional<std::size_t> indexOf(const std::vector<std::string>& lines, const std::string& prefix,
                                              std::size_t from = 0) {
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return i;
        return std::nullopt;
    }
    // A job long enough to be running while the test steers the controller (the fake runs 4 lines a second).
    void startLongJob() {
        session->connect(address(), "", "");
        ASSERT_TRUE(recorder.waitFor<GrblEvent::Status>());
        session->start(std::vector<std::string>(400, "G1 X1"), "long");
        const bool progressed = recorder.waitUntil([&] {
            return std::any_of(recorder.events.begin(), recorder.events.end(), [](const GrblEvent& e) {
                const auto* job = e.as<GrblEvent::Job>();
                return job && job->acknowledged > 0;
            });
        }, 10);
        ASSERT_TRUE(progressed) << "the job never made progress";
    }
};

TEST(BuildboticsLoopback, EachProfileIdentifiesAndRunsOrRefusesAJob) {
    const struct {
        const char* profile;
        ControllerFirmware firmware;
        const char* upload;
        const char* start;
        bool runs;
    } rows[] = {
        {"1.6.7", ControllerFirmware::onefinity, "PUT /api/file/", "PUT /api/start", true},
        {"2.0.8", ControllerFirmware::buildbotics, "PUT /api/fs/Home/", "PUT /api/start/Home/", true},
        {"1.0.3", ControllerFirmware::onefinity, "PUT /api/fs/Home/", "PUT /api/start/Home/", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.profile);
        Loopback l({row.profile});
        ASSERT_NE(l.fake.port(), 0) << "the fake controller needs Debian's python3-tornado";
        l.session->connect(l.address(), "", "");
        ASSERT_TRUE(l.recorder.waitFor<GrblEvent::Identified>());
        EXPECT_EQ(l.recorder.all<GrblEvent::Identified>()[0].identity.firmware, row.firmware);
        // Started before the dialect probe answers: the job waits for it.
        l.session->start({"l1", "l2", "l3"}, "job");
        if (row.runs) {
            ASSERT_TRUE(l.recorder.waitFor<GrblEvent::JobFinished>());
            const json files = l.fake.get("files");
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(files.begin().value(), "l1\nl2\nl3\n");
            EXPECT_TRUE(l.recorder.all<GrblEvent::JobEnded>().empty());
        } else {
            ASSERT_TRUE(l.recorder.waitFor<GrblEvent::JobEnded>());
            EXPECT_EQ(l.recorder.all<GrblEvent::JobEnded>()[0].reason, BuildboticsText::unsupported("1.0.3"));
        }
        const auto requests = l.fake.get("requests").get<std::vector<std::string>>();
        std::size_t upload = requests.size(), start = requests.size();
        for (std::size_t i = 0; i < requests.size(); ++i) {
            if (requests[i].rfind(row.upload, 0) == 0 && upload == requests.size()) upload = i;
            if (requests[i].rfind(row.start, 0) == 0 && requests[i].rfind(row.upload, 0) != 0) start = i;
        }
        EXPECT_LT(upload, start);
        EXPECT_EQ(l.fake.get("violations"), json::array());
    }
}

TEST(BuildboticsLoopback, LoginHeadersReachTheWebSocket) {
    Loopback l({"2.0.8", "--password", "s3cret"});
    l.session->connect(l.address(), "bbmc", "s3cret");
    ASSERT_TRUE(l.recorder.waitFor<GrblEvent::Identified>());
    ASSERT_TRUE(l.recorder.waitFor<GrblEvent::Status>());
    EXPECT_EQ(l.fake.get("violations"), json::array());
}

TEST(BuildboticsLoopback, LinesSentBeforeTheSocketOpensReachIt) {
    Loopback l({"1.6.7"});
    l.session->connect(l.address(), "", "");
    // Right after identification the handshake is usually still on its way.
    ASSERT_TRUE(l.recorder.waitFor<GrblEvent::Identified>(10));
    l.session->send("G0 X1");
    l.session->send("G0 X2");
    EXPECT_TRUE(l.fake.waitForLines(2));
    EXPECT_EQ(l.fake.get("mdi"), json::array({"G0 X1", "G0 X2"}));
}

TEST(BuildboticsLoopback, ClosingTheSocketIsALoss) {
    Loopback l({"1.6.7"});
    l.session->connect(l.address(), "", "");
    ASSERT_TRUE(l.recorder.waitFor<GrblEvent::Status>());
    l.fake.get("close");
    ASSERT_TRUE(l.recorder.waitFor<GrblEvent::Disconnected>());
    EXPECT_EQ(l.recorder.all<GrblEvent::Disconnected>()[0].reason, BuildboticsText::lost);
}

TEST(BuildboticsLoopback, ZeroingInInchesSendsInches) {
    Loopback l({"1.6.7"});
    l.session->connect(l.address(), "", "");
    ASSERT_TRUE(l.recorder.waitFor<GrblEvent::Status>());
    l.fake.get("imperial");
    // Zeroed once the session has heard the controller work in inches.
    ASSERT_TRUE(l.recorder.waitUntil([&] {
        return std::any_of(l.recorder.received.begin(), l.recorder.received.end(),
                           [](const std::string& line) { return line.find("\"metric\": false") != std::string::npos; });
    }));
    l.session->setWorkPosition(std::nullopt, std::nullopt, -6.35);
    ASSERT_TRUE(l.fake.waitForLines(1));
    EXPECT_NEAR(l.fake.get("state")["offset_z"].get<double>(), 6.35, 1e-9);
}

TEST(BuildboticsLoopback, HTTPSIsCheckedAgainstTrustedCertificatesAndTheAddress) {
    for (const loopback::CertificateCase& row : loopback::certificateCases()) {
        SCOPED_TRACE(row.name);
        loopback::TestCertificate made(row.subjectAltName, row.expired);
        ASSERT_FALSE(made.pem.empty()) << "the test certificate needs the openssl program";
        ASSERT_FALSE(made.fingerprint.empty());
        const auto trusted = row.trusted ? std::optional<std::string>(made.pem) : std::nullopt;
        Loopback l({"1.6.7", "--tls", made.certificate, made.key}, {}, trusted);
        ASSERT_NE(l.fake.port(), 0);
        l.session->connect("https://" + l.address(), "", "");
        if (!row.refusal) {
            ASSERT_TRUE(l.recorder.waitFor<GrblEvent::Identified>());
            ASSERT_TRUE(l.recorder.waitFor<GrblEvent::Status>()) << "no state over wss";
            l.session->start({"l1", "l2", "l3"}, "job");
            ASSERT_TRUE(l.recorder.waitFor<GrblEvent::JobFinished>());
            EXPECT_EQ(l.fake.get("files").begin().value(), "l1\nl2\nl3\n");
            // A body far larger than TLS's records and the socket's buffers arrives whole.
            std::string big;
            for (int i = 0; big.size() < (3u << 20); ++i) big += "G1 X" + std::to_string(i) + "\n";
            QtTaskQueue deliver("com.quarn.buildbotics.test");
            std::promise<int> status;
            PosixNetworkConnector network(trusted);
            BuildboticsHTTP::request(network, deliver, *BuildboticsEndpoint::parse("https://" + l.address()),
                                     {"PUT", "/api/file/big.nc", {}, "application/octet-stream", big, 30, true},
                                     [&status](BuildboticsHTTP::Result r) {
                                         auto* reply = std::get_if<BuildboticsHTTP::Reply>(&r);
                                         status.set_value(reply ? reply->status : -1);
                                     });
            EXPECT_EQ(status.get_future().get(), 200);
            EXPECT_EQ(l.fake.get("digests")["big.nc"],
                      QCryptographicHash::hash(QByteArray::fromStdString(big), QCryptographicHash::Sha256).toHex().toStdString());
            EXPECT_EQ(l.fake.get("violations"), json::array());
        } else {
            ASSERT_TRUE(l.recorder.waitFor<GrblEvent::Disconnected>());
            const auto reason = l.recorder.all<GrblEvent::Disconnected>()[0].reason.value_or("");
            EXPECT_NE(reason.find(std::string(row.refusal) + " (SHA-256 " + made.fingerprint + ")."), std::string::npos)
                << reason;
            EXPECT_TRUE(l.recorder.all<GrblEvent::Connected>().empty());
            EXPECT_EQ(l.fake.get("requests"), json::array()) << "something was sent after the handshake failed";
        }
    }
}

TEST(BuildboticsLoopback, StopDuringTheUploadStopsAtOnceAndNeverStarts) {
    // The upload's reply is held; the job ends at that reply, or at the stop wait when it comes first.
    const struct {
        const char* profile;
        const char* upload;
        double uploadDelay;
        double stopWait;
        bool endsBeforeTheReply;
    } rows[] = {
        {"1.6.7", "PUT /api/file/", 0.8, 5, false},
        {"2.0.8", "PUT /api/fs/Home/", 0.8, 5, false},
        {"1.6.7", "PUT /api/file/", 1.5, 0.2, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.profile) + (row.endsBeforeTheReply ? ", stop wait first" : ", reply first"));
        BuildboticsTimings timings;
        timings.stopWait = row.stopWait;
        Loopback l({row.profile}, timings);
        l.fake.get("delay?upload=" + std::to_string(row.uploadDelay));
        l.session->connect(l.address(), "", "");
        ASSERT_TRUE(l.recorder.waitFor<GrblEvent::Status>());
        l.session->start({"l1", "l2", "l3"}, "job");
        ASSERT_TRUE(l.fake.waitForRequest(row.upload));
        l.session->stop();
        ASSERT_TRUE(l.recorder.waitFor<GrblEvent::JobEnded>());
        EXPECT_EQ(l.recorder.all<GrblEvent::JobEnded>()[0].reason, BuildboticsText::stopped);
        // The job's state goes back to none with its end, reported after it.
        EXPECT_TRUE(l.recorder.waitUntil([&] {
            for (auto e = l.recorder.events.rbegin(); e != l.recorder.events.rend(); ++e)
                if (const auto* job = e->as<GrblEvent::Job>()) return job->state == GrblJobState::none;
            return false;
        })) << "the job's state did not go back to none";
        const std::string replied = std::string("replied ") + row.upload;
        EXPECT_EQ(!Loopback::indexOf(l.requests(), replied), row.endsBeforeTheReply);
        ASSERT_TRUE(l.fake.waitForRequest(replied));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto requests = l.requests();
        const auto stop = Loopback::indexOf(requests, "PUT /api/stop");
        ASSERT_TRUE(stop);
        EXPECT_LT(*stop, *Loopback::indexOf(requests, replied)) << "the stop waited for the upload";
        EXPECT_FALSE(Loopback::indexOf(requests, "PUT /api/start"));
        EXPECT_EQ(l.fake.get("violations"), json::array());
    }
}

TEST(BuildboticsLoopback, StopDuringTheStartIsSentAgainOnceTheStartSucceeds) {
    // The stop wait runs out before the start's reply comes: the job has ended, but the controller runs it.
    BuildboticsTimings timings;
    timings.stopWait = 0.3;
    Loopback l({"1.6.7"}, timings);
    l.fake.get("delay?start=0.8");
    l.session->connect(l.address(), "", "");
    ASSERT_TRUE(l.recorder.waitFor<GrblEvent::Status>());
    l.session->start({"l1", "l2", "l3"}, "job");
    ASSERT_TRUE(l.fake.waitForRequest("PUT /api/start"));
    l.session->stop();
    ASSERT_TRUE(l.recorder.waitFor<GrblEvent::JobEnded>());
    EXPECT_EQ(l.recorder.all<GrblEvent::JobEnded>()[0].reason, BuildboticsText::stopped);
    ASSERT_TRUE(l.fake.waitForRequest("replied PUT /api/start"));
    EXPECT_TRUE(l.fake.waitForRequest("PUT /api/stop", 2));
    const auto requests = l.requests();
    const auto first = Loopback::indexOf(requests, "PUT /api/stop");
    ASSERT_TRUE(first);
    const auto second = Loopback::indexOf(requests, "PUT /api/stop", *first + 1);
    ASSERT_TRUE(second) << "no second stop after the start succeeded";
    EXPECT_LT(*first, *Loopback::indexOf(requests, "replied PUT /api/start"));
    EXPECT_GT(*second, *Loopback::indexOf(requests, "replied PUT /api/start"));
}

TEST(BuildboticsLoopback, PongsKeepAQuietControllerAndUnansweredPingsLoseIt) {
    BuildboticsTimings timings;
    timings.pingInterval = 0.2;
    timings.silenceLimit = 1;
    Loopback l({"1.6.7"}, timings);
    l.startLongJob();
    if (::testing::Test::HasFatalFailure()) return;
    // The job's state deltas stop while it is paused, and heartbeats come only every 3 s: only pongs answer.
    l.session->pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    ASSERT_TRUE(l.recorder.all<GrblEvent::Disconnected>().empty()) << "pongs didn't count as answers";
    const int pingsBefore = l.fake.get("pings").get<int>();
    EXPECT_GT(pingsBefore, 0);

    // The silence counts from the last thing the controller sent, which may be a pong just before. The
    // fake stamps that send on the monotonic clock the steady clock reads, so no reply's trip is in it.
    const double lastSent = l.fake.get("silence").get<double>();
    ASSERT_TRUE(l.recorder.waitFor<GrblEvent::Disconnected>());
    const double silence =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() - lastSent;
    EXPECT_GE(silence, timings.silenceLimit) << "lost before the silence limit";
    EXPECT_GT(l.fake.get("pings").get<int>(), pingsBefore) << "the pings stopped, so nothing went unanswered";
    EXPECT_EQ(l.recorder.all<GrblEvent::Disconnected>()[0].reason, BuildboticsText::lost);
    ASSERT_EQ(l.recorder.all<GrblEvent::JobEnded>().size(), 1u);
    EXPECT_EQ(l.recorder.all<GrblEvent::JobEnded>()[0].reason, BuildboticsText::lostJob);
    EXPECT_EQ(l.recorder.all<GrblEvent::Job>().back().state, GrblJobState::none);
}

TEST(BuildboticsLoopback, TheControllerClosingTheSocketDuringAJobEndsIt) {
    Loopback l({"2.0.8"});
    l.startLongJob();
    if (::testing::Test::HasFatalFailure()) return;
    l.fake.get("close");
    ASSERT_TRUE(l.recorder.waitFor<GrblEvent::Disconnected>());
    EXPECT_EQ(l.recorder.all<GrblEvent::Disconnected>()[0].reason, BuildboticsText::lost);
    ASSERT_EQ(l.recorder.all<GrblEvent::JobEnded>().size(), 1u);
    EXPECT_EQ(l.recorder.all<GrblEvent::JobEnded>()[0].reason, BuildboticsText::lostJob);
    EXPECT_EQ(l.recorder.all<GrblEvent::Job>().back().state, GrblJobState::none);
    EXPECT_TRUE(l.recorder.all<GrblEvent::JobFinished>().empty());
}

} // namespace
