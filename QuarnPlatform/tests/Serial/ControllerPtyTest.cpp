// The controller over the real Grbl session and the fake Grbl on a pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "ControllerJobs.h"
#include "FakeGrblPty.h"
#include "SessionThread.h"
#include "WaitedMainQueue.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnPlatform/Serial/SerialPort.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

using namespace quarn;
using quarn::fake::FakeGrbl;
using quarn::fake::FakeGrblPty;
using quarn::fake::WaitedMainQueue;

namespace {

// Wires a real controller and Grbl session to the fake on a pseudo-terminal. The order of the
// members matters: the controller gets plain pointers to main, settings and resume, and the
// session is built on grblQueue, so these are declared first and destroyed last.
struct ControllerOnPty {
    QtTaskQueue grblQueue{"com.quarn.grbl"};
    FakeGrblPty pty{FakeGrbl::Options{}, 0.05};
    WaitedMainQueue main;
    ManualTaskQueue resume{"com.quarn.resume"};
    MemorySettingsStore settings;
    std::shared_ptr<GrblConnection> grbl = GrblConnection::make(grblQueue, SerialPort::factory());
    std::shared_ptr<LaserController> controller;
    std::filesystem::path folder =
        scratchFolder("controller-pty");

    // Only the Grbl session is real; the other three places are filled with unavailable ones. The
    // port list holds just the pseudo-terminal, which is how the controller comes to select it
    // without being told.
    ControllerOnPty() {
        ControllerServices s;
        s.main = &main;
        s.settings = &settings;
        s.resumeQueue = &resume;
        s.eventLog = [](const std::string&) {};
        s.jobLog = [](const std::string&) {};
        s.serialPorts = [this] { return std::vector<std::string>{pty.path()}; };
        s.connect.grbl = [this](const std::string& path, int baud, GrblFlavor flavor,
                                std::optional<ControllerModel> model) { grbl->connect(path, baud, flavor, model); };
        controller = LaserController::make(
            "laser",
            {grbl, std::make_shared<UnavailableSession>("relay"), std::make_shared<UnavailableSession>("marlin"),
             std::make_shared<UnavailableSession>("buildbotics")},
            s);
        controller->setResumeStore(JobResumeStore(folder));
    }
    // The session is released through its queue while the queue and the pseudo-terminal still
    // exist, since members are destroyed only after this body. The folder goes last.
    ~ControllerOnPty() {
        serialtest::release(grblQueue, grbl);
        std::filesystem::remove_all(folder);
    }
};

TEST(ControllerOnPty, RunsAJobToTheEndAndClearsItsResumeFiles) {
    ControllerOnPty rig;
    auto& c = *rig.controller;
    auto laser = LaserMachine::generic();
    laser.width = laser.height = 500;
    c.use(laser);
    ASSERT_EQ(c.fields().port, rig.pty.path());
    c.connect(115200, GrblFlavor::grbl11, std::nullopt, {});
    // The controller's state changes through work on the main queue, so the test has to keep
    // running that queue while it waits and can't simply sleep.
    ASSERT_TRUE(rig.main.runUntil([&] { return c.fields().identity.has_value(); }, 30))
        << c.fields().problem.value_or("");
    // The settings read at connect give the estimate its rates and accelerations.
    ASSERT_TRUE(rig.main.runUntil([&] { return c.fields().settings.has_value(); }, 30));

    const auto job = quarn::fake::fiveHundredLineJob("laser-job.nc");
    std::vector<std::string> finished;
    c.hooks().onStepsFinished = [&](const std::vector<std::string>& ids) { finished = ids; };
    ASSERT_TRUE(c.stream(job));
    ASSERT_TRUE(rig.main.runUntil([&] { return c.fields().finishedCount == 1; }, 120))
        << c.fields().problem.value_or("");
    // The job state may settle after the finished count goes up, so the queue runs on for a while.
    // The outcome of this wait isn't asserted; the checks below decide.
    rig.main.runUntil([&] { return c.fields().jobState == GrblJobState::none; }, 10);
    // The resume queue is a manual one whose work waits for this call, so it has to run before the
    // test looks for the files on disk.
    rig.resume.runPending();
    // The estimate follows the fake's reported limits (500 mm/min, 10 mm/s²); the fake itself runs at once.
    EXPECT_EQ(c.fields().lastResult, "Done in under 1 min (estimated 5 min).");
    EXPECT_EQ(finished, (std::vector<std::string>{"cut-1", "engrave-2"}));
    EXPECT_FALSE(std::filesystem::exists(rig.folder / "laser.json"));
    EXPECT_FALSE(std::filesystem::exists(rig.folder / "laser.nc"));
    EXPECT_FALSE(c.fields().resumeRecord);
    // Each of the job's 500 moves must have reached the fake, so a job that merely reported its
    // end would not pass.
    rig.pty.with([](FakeGrbl& g) { EXPECT_EQ(quarn::fake::movesReceived(g), 500); });
}

// The laser window's "Turn On": $32=1, then $$ to read the settings again.
TEST(ControllerOnPty, LaserModeTurnsOnAndTheSettingsComeBack) {
    ControllerOnPty rig;
    auto& c = *rig.controller;
    c.use(LaserMachine::generic());
    c.connect(115200, GrblFlavor::grbl11, std::nullopt, {});
    ASSERT_TRUE(rig.main.runUntil([&] { return c.fields().identity && c.fields().settings; }, 30))
        << c.fields().problem.value_or("");
    // The mode has to start at 0, otherwise the wait for 1 below would succeed without the command
    // having done anything.
    ASSERT_EQ(c.fields().settings->number(32), 0.0);
    // Clears whatever connecting may have left, so a problem seen at the end comes from the two
    // lines sent here.
    c.setProblem(std::nullopt);
    c.connection().send("$32=1");
    c.connection().send("$$");
    // The new value shows up only once the answer to $$ has been read, so this wait covers both
    // commands.
    ASSERT_TRUE(rig.main.runUntil([&] { return c.fields().settings->number(32) == 1.0; }, 30));
    int oks = 0;
    for (const auto& line : c.fields().console.lines()) {
        EXPECT_NE(line.entry.kind, ConsoleEntry::Kind::error) << line.entry.text;
        if (line.entry.text == "ok") ++oks;
    }
    // This is a lower bound because the console is read from its beginning and isn't cleared
    // before the two lines are sent.
    EXPECT_GE(oks, 2) << "both lines were answered";
    EXPECT_FALSE(c.fields().problem);
}

} // namespace
