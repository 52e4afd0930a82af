// The controller over the real Grbl session and a Wi-Fi link to the fake Grbl on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "ControllerJobs.h"
#include "FakeGrblTcp.h"
#include "WaitedMainQueue.h"
#include "QuarnCore/Laser/LaserMachine.h"
#include "QuarnCore/Links/WifiGrblLink.h"
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnPlatform/Network/PosixNetworkConnection.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

using namespace quarn;
using quarn::fake::FakeGrbl;
using quarn::fake::FakeGrblTcp;
using quarn::fake::WaitedMainQueue;

namespace {

GrblTimings quickWifiTimings() {
    GrblTimings t;
    t.pollInterval = 0.05;
    t.wifiSilenceLimit = 3.0;
    return t;
}

struct ControllerOverWifi {
    FakeGrblTcp fake{{FakeGrbl::Options{}, 0, true, 0.05}};
    QtTaskQueue grblQueue{"com.quarn.grbl"};
    WaitedMainQueue main;
    ManualTaskQueue resume{"com.quarn.resume"};
    MemorySettingsStore settings;
    std::shared_ptr<GrblConnection> grbl = GrblConnection::make(grblQueue, {}, quickWifiTimings());
    std::shared_ptr<LaserController> controller;
    std::vector<std::string> log;

    ControllerOverWifi() {
        ControllerServices s;
        s.main = &main;
        s.settings = &settings;
        s.resumeQueue = &resume;
        s.eventLog = [this](const std::string& line) { log.push_back(line); };
        s.jobLog = [](const std::string&) {};
        s.serialPorts = [] { return std::vector<std::string>{}; };
        s.connect.wifi = [this](const WifiLinkRequest& request) {
            WifiGrblLink::Options o;
            o.host = request.host;
            o.port = request.port;
            o.hint = request.hint;
            o.noun = "laser";
            o.finder.fetchSettings = [] { return std::optional<std::string>(); };
            grbl->connect(std::make_shared<WifiGrblLink>(PosixNetworkConnector::shared(), o), request.baudRate,
                          request.flavor, request.model);
        };        controller = LaserController::make(
            "laser",
            {grbl, std::make_shared<UnavailableSession>("relay"), std::make_shared<UnavailableSession>("marlin"),
             std::make_shared<UnavailableSession>("buildbotics")},
            s);
    }
    ~ControllerOverWifi() {
        grbl->disconnect();
        drain();
        grbl->setOnEvent({});
        drain();
    }
    void drain() {
        std::promise<void> done;
        grblQueue.post([&] { done.set_value(); });
        done.get_future().wait();
    }
};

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
    EXPECT_EQ(c.fields().cardHost, "127.0.0.1");

    const auto job = quarn::fake::fiveHundredLineJob("wifi-job.nc");
    std::vector<std::string> finished;
    c.hooks().onStepsFinished = [&](const std::vector<std::string>& ids) { finished = ids; };
    ASSERT_TRUE(c.stream(job));
    ASSERT_TRUE(rig.main.runUntil([&] { return c.fields().finishedCount == 1; }, 120))
        << c.fields().problem.value_or("");
    rig.main.runUntil([&] { return c.fields().jobState == GrblJobState::none; }, 10);
    EXPECT_EQ(c.fields().lastResult, "Done in under 1 min (estimated under 1 min).");
    EXPECT_EQ(finished, (std::vector<std::string>{"cut-1", "engrave-2"}));
    EXPECT_EQ(c.fields().acknowledged, 500);
    rig.fake.with([](FakeGrbl& g) { EXPECT_EQ(quarn::fake::movesReceived(g), 500); });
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
    rig.main.runUntil([] { return false; }, 0.8);
    c.endJog(JogDirection(1, 0, 0), JogStopReason::release);
    // Jog lines (their feed held to the board's own jog limit) and the cancel byte.
    int increments = 0;
    bool cancelled = false;
    rig.main.runUntil(
        [&] {
            rig.fake.with([&](FakeGrbl& g) {
                for (unsigned char b : g.realtimeBytes()) cancelled = cancelled || b == 0x85;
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
