// The controller over the real Grbl session and a Wi-Fi link to the fake Grbl on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "ControllerJobs.h"
#include "FakeCardBoard.h"
#include "FakeGrblTcp.h"
#include "WaitedMainQueue.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Links/WifiGrblLink.h"
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnPlatform/Network/CardHTTP.h"
#include "QuarnPlatform/Network/PosixNetworkConnection.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

using namespace quarn;
using quarn::fake::FakeGrbl;
using quarn::fake::FakeGrblTcp;
using quarn::fake::WaitedMainQueue;

namespace {

// Two values are replaced, and every other timing keeps the default that GrblTimings gives it.
GrblTimings quickWifiTimings() {
    GrblTimings t;
    t.pollInterval = 0.05;
    t.wifiSilenceLimit = 3.0;
    return t;
}

// The board's web server answers on its own ephemeral port instead of 80.
struct PortMappedCardExchange : CardExchange {
    explicit PortMappedCardExchange(std::uint16_t port) : port(port) {}
    CardHTTPResponse perform(const CardRequest& request) override {
        // The request arrives const, so a copy takes the new port. The rest of it reaches CardHTTP
        // as the controller built it.
        CardRequest mapped = request;
        mapped.port = port;
        return CardHTTP::perform(mapped);
    }
    std::uint16_t port;
};

// The rig the tests share: a fake Grbl and a fake card server on one side, a real GrblConnection
// and LaserController on the other. Members are built in declaration order and destroyed in
// reverse, so cardServer must stay below card, and grbl below grblQueue. The controller is
// destroyed before the connection, settings and queues it was handed.
struct ControllerOverWifi {
    FakeGrblTcp fake{{FakeGrbl::Options{}, 0, true, 0.05}};
    // 4LL << 30 is 4,294,967,296, more than a 32-bit int holds, so the LL suffix has to stay.
    fake::FakeCardBoard card{{fake::FakeCardBoard::Shape::fluidNC, 4LL << 30, "SD card detected", false}};
    fake::FakeCardServer cardServer{card};
    QtTaskQueue cardQueue{"com.quarn.card"};
    QtTaskQueue grblQueue{"com.quarn.grbl"};
    WaitedMainQueue main;
    ManualTaskQueue resume{"com.quarn.resume"};
    MemorySettingsStore settings;
    std::shared_ptr<GrblConnection> grbl = GrblConnection::make(grblQueue, {}, quickWifiTimings());
    std::shared_ptr<LaserController> controller;
    std::mutex logLock;
    std::vector<std::string> log; // written from the card and connect threads too

    ControllerOverWifi() {
        ControllerServices s;
        s.main = &main;
        s.settings = &settings;
        s.resumeQueue = &resume;
        // The line may come from a thread other than the test's, so the append happens under
        // logLock.
        s.eventLog = [this](const std::string& line) {
            std::lock_guard g(logLock);
            log.push_back(line);
        };
        s.jobLog = [](const std::string&) {};
        s.serialPorts = [] { return std::vector<std::string>{}; };
        s.card = &cardQueue;
        s.cardExchange = std::make_shared<PortMappedCardExchange>(cardServer.port());
        // The controller asks for a Wi-Fi link here. The rig turns the request into a WifiGrblLink
        // over a POSIX socket and hands it to the one shared GrblConnection, so a later connect
        // goes through the same session object.
        s.connect.wifi = [this](const WifiLinkRequest& request) {
            WifiGrblLink::Options o;
            o.host = request.host;
            o.port = request.port;
            o.hint = request.hint;
            o.noun = "laser";
            // Answers the finder's settings lookup with nothing and sends no request of its own.
            o.finder.fetchSettings = [] { return std::optional<std::string>(); };
            grbl->connect(std::make_shared<WifiGrblLink>(PosixNetworkConnector::shared(), o), request.baudRate,
                          request.flavor, request.model);
        };
        // The real Grbl session takes the first place. The other three are UnavailableSession
        // objects, so a test on this rig can talk to a Grbl board and to no other kind.
        controller = LaserController::make(
            "laser",
            {grbl, std::make_shared<UnavailableSession>("relay"), std::make_shared<UnavailableSession>("marlin"),
             std::make_shared<UnavailableSession>("buildbotics")},
            s);
    }
    // Teardown goes in steps. A marker posted to cardQueue waits out the card work queued before
    // it, then the link is closed and a drain lets the session finish with that. After this the
    // event handler is cleared, and the second drain waits for a handler call still in progress,
    // so none reaches a controller that is being destroyed.
    ~ControllerOverWifi() {
        std::promise<void> cardDone;
        cardQueue.post([&] { cardDone.set_value(); });
        cardDone.get_future().wait();
        grbl->disconnect();
        drain();
        grbl->setOnEvent({});
        drain();
    }
    // Returns once the tasks posted to grblQueue before it have run. Calling it from grblQueue's
    // own thread would wait for itself forever.
    void drain() {
        std::promise<void> done;
        grblQueue.post([&] { done.set_value(); });
        done.get_future().wait();
    }
};

// Follows one job along the whole path: choose the machine, connect, wait for the board's identity
// and settings, stream, and compare what the controller counted with what the fake received.
TEST(ControllerOverWifi, RunsAJobToTheEndOverAWifiPort) {
    ControllerOverWifi rig;
    auto& c = *rig.controller;
    auto laser = LaserMachine::generic();
    laser.width = laser.height = 500;
    laser.connection.kind = MachineConnection::Kind::wifi;
    laser.connection.wifi = MachineConnection::WifiMode::myNetwork;
    laser.connection.address = "127.0.0.1:" + std::to_string(rig.fake.port());
    c.use(laser);
    const std::string port = "wifi:127.0.0.1:" + std::to_string(rig.fake.port());
    ASSERT_EQ(c.fields().port, port);
    EXPECT_EQ(c.portName(port), laser.name + " (Wi-Fi, 127.0.0.1:" + std::to_string(rig.fake.port()) + ")");
    c.connect(115200, GrblFlavor::grbl11, std::nullopt, {});
    ASSERT_TRUE(rig.main.runUntil([&] { return c.fields().identity.has_value(); }, 30))
        << c.fields().problem.value_or("");
    // The settings read at connect give the estimate its rates and accelerations.
    ASSERT_TRUE(rig.main.runUntil([&] { return c.fields().settings.has_value(); }, 30));
    EXPECT_EQ(c.fields().cardHost, "127.0.0.1");

    const auto job = quarn::fake::fiveHundredLineJob("wifi-job.nc");
    std::vector<std::string> finished;
    // Set before stream() so that the end of the job can't pass unheard. The hook writes to a
    // local, which outlives the waits below.
    c.hooks().onStepsFinished = [&](const std::vector<std::string>& ids) { finished = ids; };
    ASSERT_TRUE(c.stream(job));
    ASSERT_TRUE(rig.main.runUntil([&] { return c.fields().finishedCount == 1; }, 120))
        << c.fields().problem.value_or("");
    // The finish is counted separately from the job state, so this gives the state up to 10 s to
    // return to none. The result is not checked here; the expectations below decide.
    rig.main.runUntil([&] { return c.fields().jobState == GrblJobState::none; }, 10);
    // The estimate follows the fake's reported limits (500 mm/min, 10 mm/s²); the fake itself runs at once.
    EXPECT_EQ(c.fields().lastResult, "Done in under 1 min (estimated 5 min).");
    EXPECT_EQ(finished, (std::vector<std::string>{"cut-1", "engrave-2"}));
    // Both ends are counted: 500 lines acknowledged on the controller's side, and 500 moves that
    // arrived at the fake.
    EXPECT_EQ(c.fields().acknowledged, 500);
    rig.fake.with([](FakeGrbl& g) { EXPECT_EQ(quarn::fake::movesReceived(g), 500); });
}

// Connects the controller to the fake board over Wi-Fi and waits for its card.
void connectWithCard(ControllerOverWifi& rig) {
    auto laser = LaserMachine::generic();
    laser.width = laser.height = 500;
    laser.connection.kind = MachineConnection::Kind::wifi;
    laser.connection.wifi = MachineConnection::WifiMode::myNetwork;
    laser.connection.address = "127.0.0.1:" + std::to_string(rig.fake.port());
    rig.controller->use(laser);
    rig.controller->connect(115200, GrblFlavor::grbl11, std::nullopt, {});
    // ASSERT_TRUE returns from the function it stands in, so this helper has to stay void.
    ASSERT_TRUE(rig.main.runUntil(
        [&] {
            // The card's state and the Grbl identity are separate answers, one over the card
            // exchange and one over the Grbl link. Waiting for both lets a test start a card run
            // without caring which came first.
            return rig.controller->cardChoice() == LaserController::CardChoice::useCard &&
                   rig.controller->fields().identity.has_value();
        },
        30))
        << rig.controller->fields().problem.value_or("");
}

// The run starts the stored file on the fake Grbl, which runs it by itself.
void runStoredFiles(ControllerOverWifi& rig, bool reportsProgress) {
    rig.cardServer.with([&](fake::FakeCardBoard& b) {
        // The callback runs long after this function has returned. It therefore copies
        // reportsProgress and refers to the rig, which must outlive the card server's use of it.
        b.onRun = [&rig, reportsProgress](const std::string& name, const std::string& bytes) {
            std::vector<std::string> lines;
            std::size_t at = 0;
            while (at < bytes.size()) {
                const auto end = bytes.find('\n', at);
                lines.push_back(bytes.substr(at, end - at));
                at = end + 1;
            }
            // Joins the two fakes: the card server received the upload and the run command, and
            // the Grbl fake now executes those lines under the path "/sd/" plus the file's name.
            rig.fake.with([&](FakeGrbl& g) { g.runFile(lines, "/sd/" + name, reportsProgress); });
        };
    });
}

TEST(ControllerOverWifi, RunsAJobFromTheBoardsCard) {
    ControllerOverWifi rig;
    connectWithCard(rig);
    runStoredFiles(rig, true);
    std::vector<std::string> program;
    for (int i = 0; i < 2000; ++i)
        program.push_back("G1X" + std::to_string(i % 40) + "Y" + std::to_string(i % 9) + "F3000");
    // Counts calls of the started callback, so the check below catches a second call as well as a
    // missing one.
    int started = 0;
    ASSERT_TRUE(rig.controller->runFromCard(program, "Sign", {"cut-1"}, true, [&] { ++started; }));
    // If this fails while a card run exists that is not in the Failed phase, the message is filled
    // in with Mismatch. That wording alone is no proof that a mismatch happened.
    ASSERT_TRUE(rig.main.runUntil([&] { return rig.controller->fields().finishedCount == 1; }, 120))
        << rig.controller->fields().problem.value_or("") << " "
        << (rig.controller->fields().cardRun ? CardJobText::failure(
                                                    rig.controller->fields().cardRun->phase.as<CardRunPhase::Failed>()
                                                        ? rig.controller->fields().cardRun->phase.as<CardRunPhase::Failed>()->failure
                                                        : CardJobFailure{CardJobFailure::Mismatch{}},
                                                    "laser")
                                              : "");
    EXPECT_EQ(started, 1);
    // Compares the whole list, so a line lost, doubled, changed or moved on its way through upload
    // and run shows up.
    rig.fake.with([&](FakeGrbl& g) { EXPECT_EQ(g.fileLinesRun(), program); });
    // The finished upload is removed from the card.
    EXPECT_TRUE(rig.main.runUntil(
        [&] {
            // The value is replaced inside with() on each pass. runUntil keeps the main queue
            // turning meanwhile, which the clean-up after the job may need.
            bool empty = true;
            rig.cardServer.with([&](fake::FakeCardBoard& b) { empty = b.files.empty(); });
            return empty;
        },
        10));
}

// Runs the main queue with its clock following the real one, so waits
// measured on it pass as the fake board's time passes.
template <class Condition> bool runInRealTime(ControllerOverWifi& rig, Condition condition, double seconds) {
    // Each round runs the main queue for up to 0.05 s and then moves its clock by the time that
    // really went by. Some forty rounds bring a 2 s timer on that clock to its end.
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        if (rig.main.runUntil(condition, 0.05)) return true;
        const auto now = std::chrono::steady_clock::now();
        // Advances by the time since the last round, not since the start, which would count the
        // earlier rounds again.
        rig.main.advance(std::chrono::duration<double>(now - last).count());
        last = now;
    }
    // The last advance may have made the condition true after the loop's final look at it.
    return condition();
}

// The program has 403 lines: 201 before the dwell, the dwell, and 201 after it. With progress
// reports off, a board that says Idle in the middle looks much like one that has finished, and the
// controller must tell the two apart.
TEST(ControllerOverWifi, ADwellOnABoardWithoutCardProgressIsNotTheEnd) {
    ControllerOverWifi rig;
    connectWithCard(rig);
    runStoredFiles(rig, false);
    std::vector<std::string> program{"M3 S1000"};
    for (int i = 0; i < 200; ++i) program.push_back("G1X" + std::to_string(i % 20) + "Y1F3000");
    // G4 P3 pauses for 3 s. That has to stay longer than the 2.6 s wait below, or the file could
    // rightly finish before the checks.
    program.push_back("G4 P3");
    for (int i = 0; i < 200; ++i) program.push_back("G1X" + std::to_string(i % 20) + "Y2F3000");
    program.push_back("M5");
    ASSERT_TRUE(rig.controller->runFromCard(program, "Dwell", {}, false, {}));
    // The reference is read again in each condition below, so fields() has to keep handing out the
    // live object and not a copy.
    const auto& f = rig.controller->fields();
    ASSERT_TRUE(runInRealTime(rig, [&] { return f.cardRun && f.cardRun->phase.as<CardRunPhase::Running>(); }, 30));
    // The board reports Idle through the dwell; the run goes on past the usual 2 s.
    ASSERT_TRUE(runInRealTime(rig, [&] { return f.status && f.status->baseState() == "Idle"; }, 10));
    // The condition is never true, so this simply lets 2.6 s pass. Counted from the first Idle
    // seen, that is beyond the 2 s limit and still inside the 3 s dwell, so a run ended too early
    // would show in the next two checks.
    runInRealTime(rig, [] { return false; }, 2.6);
    EXPECT_TRUE(f.cardRun);
    EXPECT_EQ(f.finishedCount, 0);
    ASSERT_TRUE(runInRealTime(rig, [&] { return f.finishedCount == 1; }, 30));
    rig.fake.with([&](FakeGrbl& g) { EXPECT_EQ(g.fileLinesRun(), program); });
}

} // namespace

namespace {

// The hand controls' road: jog rules, the console and the status, over the real session at a wifi: port.
TEST(ControllerOverWifi, HeldJogsTypedLinesAndStatusReachTheBoard) {
    ControllerOverWifi rig;
    auto& c = *rig.controller;
    auto laser = LaserMachine::generic();
    laser.width = laser.height = 500;
    laser.connection.kind = MachineConnection::Kind::wifi;
    laser.connection.wifi = MachineConnection::WifiMode::myNetwork;
    laser.connection.address = "127.0.0.1:" + std::to_string(rig.fake.port());
    c.use(laser);
    c.connect(115200, GrblFlavor::grbl11, std::nullopt, {});
    ASSERT_TRUE(rig.main.runUntil([&] { return c.fields().identity.has_value(); }, 30))
        << c.fields().problem.value_or("");
    ASSERT_TRUE(rig.main.runUntil([&] { return c.state() == "Idle"; }, 10)) << c.state();

    // A held Right arrow: increments while held, the jog cancel byte at release.
    ASSERT_TRUE(c.startJog(JogDirection(1, 0, 0), 1, 1000));
    // Keeps the main queue running for 0.8 with the key held, so that the jog can send further
    // increments after its first.
    rig.main.runUntil([] { return false; }, 0.8);
    c.endJog(JogDirection(1, 0, 0), JogStopReason::release);
    // Jog lines (their feed held to the board's own jog limit) and the cancel byte.
    int increments = 0;
    // Once true it stays true: 0x85 is Grbl's real-time jog cancel, a single byte outside the line
    // stream, so it is looked for among realtimeBytes() and not among the lines.
    bool cancelled = false;
    rig.main.runUntil(
        [&] {
            rig.fake.with([&](FakeGrbl& g) {
                for (unsigned char b : g.realtimeBytes()) cancelled = cancelled || b == 0x85;
                // The fake's full list is counted anew on each pass and the highest count is kept.
                // Passes that see 1, 2 and 2 lines give 2, not 5. The prefix stands for a relative
                // jog in millimetres that starts with X.
                int n = 0;
                for (const auto& line : g.lines())
                    if (line.text.rfind("$J=G91G21X", 0) == 0) ++n;
                increments = std::max(increments, n);
            });
            return cancelled && increments >= 2;
        },
        5);
    EXPECT_TRUE(cancelled);
    EXPECT_GE(increments, 2);

    EXPECT_FALSE(c.fields().heldJog);

    // A typed line goes as the board wants it.
    rig.main.runUntil([&] { return c.state() == "Idle"; }, 5);
    // The board must receive "G0X10": the spaces and the comment after the semicolon are gone by
    // the time the line arrives.
    c.sendTyped("G0 X10 ; go");
    ASSERT_TRUE(rig.main.runUntil(
        [&] {
            bool seen = false;
            rig.fake.with([&](FakeGrbl& g) {
                for (const auto& line : g.lines()) seen = seen || line.text == "G0X10";
            });
            return seen;
        },
        5));
}

} // namespace
