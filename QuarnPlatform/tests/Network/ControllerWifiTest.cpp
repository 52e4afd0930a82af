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
