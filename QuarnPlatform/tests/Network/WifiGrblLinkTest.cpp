/*
 * Drives the Wi-Fi link to a Grbl controller over loopback TCP, mostly through a whole session
 * against a fake board. The configured port is closed, so the link has to read the board's
 * settings page to learn the real port before it can connect. Link and session report through
 * callbacks into lists guarded by one mutex, and the tests wait on a condition variable until the
 * event they need is there. The last test opens the link without a session, to check the error
 * texts when no port can be used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>

#include "FakeGrblTcp.h"
#include "LoopbackServers.h"
#include "QuarnCore/Links/TCPLink.h"
#include "QuarnCore/Links/TinyHTTP.h"
#include "QuarnCore/Links/WifiGrblLink.h"
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnCore/Machine/MachineConnection.h"
#include "QuarnPlatform/Network/PosixNetworkConnection.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

using namespace quarn;
using namespace quarn::loopback;
using quarn::fake::FakeGrbl;
using quarn::fake::FakeGrblTcp;

namespace {

GrblTimings wifiTimings() {
    GrblTimings t;
    t.pollInterval = 0.02;
    // One second of silence ends the connection. At a poll every 0.02 s that would be 50 polls,
    // but the 0.3 s gap between unanswered ones leaves about four.
    t.wifiSilenceLimit = 1.0;
    t.stopDeadline = 0.1;
    t.stopLimit = 5;
    t.recentReport = 0.1;
    t.unansweredPollGap = 0.3;
    t.lostLineAfter = 0.5;
    t.recentReply = 0.2;
    return t;
}

// The settings reply of a board with Telnet on, in two entries. The port goes in as a JSON string,
// so 2323 becomes "V":"2323".
std::string esp400Naming(std::uint16_t port) {
    return R"({"EEPROM":[{"F":"network","P":"Telnet/Enable","H":"Telnet","V":"1"},)"
           R"({"F":"network","P":"Telnet/Port","H":"Port","V":")" +
           std::to_string(port) + R"("}]})";
}

// A Grbl session over the Wi-Fi link: the configured port is closed, the
// board's settings page (a loopback HTTP server) names the fake Grbl's port.
struct WifiRig {
    // The fake comes before the HTTP server because the server's reply is built from fake.port().
    FakeGrblTcp fake;
    OneShotHttpServer http;
    std::uint16_t configured = closedPort(); // after every listener, so none of them takes it
    QtTaskQueue queue{"com.quarn.grbl"};
    std::shared_ptr<GrblConnection> session;
    std::shared_ptr<WifiGrblLink> link;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<GrblEvent> events;
    std::vector<std::string> log, linkLog, console;
    std::vector<std::uint16_t> found;

    explicit WifiRig(FakeGrbl::Options options = {}, double replyDelay = 0)
        : fake({options, replyDelay, true, 0.05}),
          http("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + esp400Naming(fake.port()),
               OneShotHttpServer::Mode::replyAndClose) {
        auto network = PosixNetworkConnector::shared();
        WifiGrblLink::Options o;
        o.host = "127.0.0.1";
        o.port = configured;
        o.hint = "Check the laser.";
        o.noun = "laser";
        // Asks the loopback server's own port for the settings. The lambda holds copies of the
        // connector and the port, so it doesn't depend on the constructor's locals.
        o.finder.fetchSettings = [network, port = http.port()] {
            return TinyHTTP::get(*network, "127.0.0.1", port, GrblPortFinder::settingsPath,
                                 GrblPortFinder::settingsTimeout);
        };
        o.log = [this](const std::string& line) { record(linkLog, line); };
        o.onPortFound = [this](std::uint16_t port) {
            std::lock_guard g(lock);
            found.push_back(port);
        };
        link = std::make_shared<WifiGrblLink>(network, o);
        session = GrblConnection::make(queue, {}, wifiTimings());
        session->setOnEvent([this](const GrblEvent& e) {
            std::lock_guard g(lock);
            events.push_back(e);
            changed.notify_all();
        });
        session->logEvents([this](const std::string& l) { record(log, l); });
        session->addConsoleListener([this](const ConsoleEntry& e) { record(console, e.text); });
        session->use("laser");
    }
    // The mutex and the lists are declared after the session and would be destroyed before it,
    // while its callbacks still use them. So the session is shut down and released here first,
    // with a drain after each step to let work already queued finish.
    ~WifiRig() {
        session->disconnect();
        drain();
        session->setOnEvent({});
        drain();
        session.reset();
        drain();
    }
    // The notify serves waiters on different lists, so it wakes all of them and each checks its
    // own condition again.
    void record(std::vector<std::string>& to, const std::string& line) {
        std::lock_guard g(lock);
        to.push_back(line);
        changed.notify_all();
    }
    // Waits until the queue has run everything posted before this call, relying on tasks running
    // in order. Called from a task on that queue, it would wait for itself.
    void drain() {
        std::promise<void> done;
        queue.post([&] { done.set_value(); });
        done.get_future().wait();
    }
    // Looks through all events since the start, so one that came before the call counts too. It
    // gives false when the time runs out.
    template <class T> bool waitForEvent(double seconds = 30) {
        std::unique_lock g(lock);
        return changed.wait_for(g, std::chrono::duration<double>(seconds), [&] {
            return std::any_of(events.begin(), events.end(), [](const GrblEvent& e) { return e.as<T>() != nullptr; });
        });
    }
    template <class T> std::vector<T> all() {
        std::lock_guard g(lock);
        std::vector<T> out;
        for (const auto& e : events)
            if (auto v = e.as<T>()) out.push_back(*v);
        return out;
    }
    // Matches the start of a line only: rfind from position 0 can't find a later occurrence. With
    // 0 seconds it checks what is already logged.
    bool logHas(const std::string& start, double seconds = 30) {
        std::unique_lock g(lock);
        return changed.wait_for(g, std::chrono::duration<double>(seconds), [&] {
            return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
        });
    }
    void ready() {
        session->connect(link, 115200, GrblFlavor::grbl11);
        ASSERT_TRUE(waitForEvent<GrblEvent::Settings>());
    }
    // Counts every '?' byte the fake has received since it started, so a test compares two
    // readings.
    int statusPolls() {
        int n = 0;
        fake.with([&](FakeGrbl& g) { n = static_cast<int>(std::count(g.bytesIn().begin(), g.bytesIn().end(), '?')); });
        return n;
    }
};

std::vector<std::string> wifiJob(int lines) {
    std::vector<std::string> job;
    for (int i = 0; i < lines; ++i)
        job.push_back("G1X" + std::to_string(i % 100) + "Y" + std::to_string(i / 100) + "F6000");
    return job;
}

TEST(WifiGrblLinkLoopback, FindsThePortFromTheSettingsAndStreamsAJob) {
    FakeGrbl::Options options;
    options.receiveBuffer = 1024;
    options.blockSeconds = 0.0002;
    WifiRig rig(options);
    rig.ready();
    const std::string p = std::to_string(rig.configured), q = std::to_string(rig.fake.port());
    {
        // The braces let go of the mutex before logHas below locks it again.
        std::lock_guard g(rig.lock);
        EXPECT_EQ(rig.linkLog, (std::vector<std::string>{"Wi-Fi 127.0.0.1:" + p + ": no answer [NWError posix 111 ECONNREFUSED]",
                                                         "Wi-Fi 127.0.0.1:" + q + ": connected"}));
        EXPECT_EQ(rig.found, std::vector<std::uint16_t>{rig.fake.port()});
        EXPECT_NE(std::find(rig.console.begin(), rig.console.end(),
                            "Receive buffer 1024 bytes (from $I); using 256 over Wi-Fi"),
                  rig.console.end());
    }
    EXPECT_EQ(GrblPortFinder::foundMessage("laser", rig.fake.port()), "Found the laser's GRBL port: " + q + ".");
    int capacity = 0;
    // The streamer is read on the session's own queue, and the drain makes sure the value is
    // written before it is checked. The 255 is one less than the 256 bytes used over Wi-Fi,
    // although the board reports 1024.
    rig.queue.post([&] { capacity = rig.session->streamer().capacity; });
    rig.drain();
    EXPECT_EQ(capacity, 255);
    EXPECT_TRUE(rig.logHas("wifi: stream open; watchdog 1 s, status poll every 0.02 s", 0));

    const auto job = wifiJob(2000);
    rig.session->start(job, "job");
    ASSERT_TRUE(rig.waitForEvent<GrblEvent::JobFinished>(120));
    // The fake also receives the session's own lines, such as $I, so only those starting with G1
    // are counted.
    int lines = 0, overflows = 0;
    rig.fake.with([&](FakeGrbl& g) {
        overflows = g.overflows();
        for (const auto& l : g.lines())
            if (l.text.rfind("G1", 0) == 0) ++lines;
    });
    EXPECT_EQ(lines, 2000);
    EXPECT_EQ(overflows, 0);
    EXPECT_TRUE(rig.all<GrblEvent::JobEnded>().empty());
}

TEST(WifiGrblLinkLoopback, SilentBoardHoldsPollsThenTheWatchdogEnds) {
    WifiRig rig;
    rig.ready();
    // The board goes silent only after the session is ready, since connecting needs its answers.
    rig.fake.with([](FakeGrbl& g) { g.setSilent(true); });
    const int before = rig.statusPolls();
    ASSERT_TRUE(rig.waitForEvent<GrblEvent::Disconnected>(30));
    // Polls wait for an answer up to the gap; without it about fifty would go out in the second of silence.
    EXPECT_LE(rig.statusPolls() - before, 6);
    EXPECT_TRUE(rig.logHas("wifi: no reply for ", 0));
    const auto ends = rig.all<GrblEvent::Disconnected>();
    ASSERT_EQ(ends.size(), 1u);
}

TEST(WifiGrblLinkLoopback, LostOkOverWifiIsReportedAsAStall) {
    FakeGrbl::Options options;
    options.blockSeconds = 0.0002;
    WifiRig rig(options);
    rig.ready();
    const auto job = wifiJob(20);
    // The lost ok belongs to the last line, "G1X19Y0F6000", so no later line follows it. The board
    // then reports Idle while the session still waits for an answer.
    rig.fake.with([&](FakeGrbl& g) { g.loseOkFor(job.back()); });
    rig.session->start(job, "job");
    ASSERT_TRUE(rig.waitForEvent<GrblEvent::Problem>(30));
    const auto problems = rig.all<GrblEvent::Problem>();
    EXPECT_NE(problems.back().message.find("never answered the last lines Tavren sent over Wi-Fi"), std::string::npos)
        << problems.back().message;
    EXPECT_TRUE(rig.logHas("stream: stalled: the controller is Idle but ", 0));
}

TEST(WifiGrblLinkLoopback, TelnetOffAndNoAnswerTexts) {
    struct Row {
        const char* name;
        std::string settings;
        std::string message; // "%" stands for the closed port
        std::vector<std::string> logTails;
    };
    // With Telnet off, the port 2323 in the settings isn't tried: the expected log has no line for
    // it. Settings that aren't JSON add no port, so the message lists only the configured one.
    const std::vector<Row> rows = {
        {"telnet off", R"({"EEPROM":[{"P":"Telnet/Port","V":"2323"},{"P":"Telnet/Enable","V":"0"}]})",
         "The laser's network connection (Telnet) is turned off. Open http://127.0.0.1 in a browser, turn Telnet on "
         "in its settings, then try again.",
         {"%: no answer [NWError posix 111 ECONNREFUSED]", "80: the board says Telnet is off"}},
        {"nothing answers", "not json", "tried %", {"%: no answer [NWError posix 111 ECONNREFUSED]"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        OneShotHttpServer http("HTTP/1.1 200 OK\r\n\r\n" + r.settings, OneShotHttpServer::Mode::replyAndClose);
        // Picked while the HTTP server is already listening, so the two can't share a port.
        const std::uint16_t closed = closedPort();
        auto withPort = [&](std::string text) {
            // Replaces the first "%" only and leaves a text without one as it is, such as the log
            // line for port 80.
            if (const auto at = text.find('%'); at != std::string::npos) text.replace(at, 1, std::to_string(closed));
            return text;
        };
        auto network = PosixNetworkConnector::shared();
        std::vector<std::string> lines;
        WifiGrblLink::Options o;
        o.host = "127.0.0.1";
        o.port = closed;
        o.noun = "laser";
        o.noAnswerMessage = [](const std::vector<std::uint16_t>& ports) {
            std::string s = "tried";
            for (auto p : ports) s += " " + std::to_string(p);
            return s;
        };
        o.finder.fetchSettings = [network, port = http.port()] {
            return TinyHTTP::get(*network, "127.0.0.1", port, GrblPortFinder::settingsPath, 4);
        };
        o.log = [&](const std::string& line) { lines.push_back(line); };
        WifiGrblLink link(network, o);
        QtTaskQueue queue("com.quarn.grbl");
        try {
            link.open(0, queue, {}, {});
            FAIL() << "opened";
        } catch (const WifiConnectError& e) {
            EXPECT_EQ(e.message(), withPort(r.message));
        }
        std::vector<std::string> expected;
        for (const auto& tail : r.logTails) expected.push_back("Wi-Fi 127.0.0.1:" + withPort(tail));
        EXPECT_EQ(lines, expected);
        EXPECT_FALSE(link.isOpen());
        // A link whose open failed must refuse a write with an error instead of dropping the bytes
        // silently.
        EXPECT_THROW(link.write("?"), TCPLinkError);
    }
}

} // namespace
