// The controller over the real Grbl session and the fake Grbl inside the process.
#include "ControllerJobs.h"
#include "ControllerTestSupport.h"
#include "FakeGrblLink.h"
#include "QuarnCore/Machine/GrblConnection.h"

namespace quarn {
namespace {

using controllertest::RecordingSession;
using quarn::fake::FakeGrblLink;

struct GrblControllerRig {
    GrblControllerRig() {
        link = std::make_shared<FakeGrblLink>(queue, FakeGrblLink::Options{});
        grbl = GrblConnection::make(queue);
        grbl->logEvents([this](const std::string& line) { sessionLog.push_back(line); });
        ControllerServices services;
        services.main = &queue;
        services.settings = &settings;
        services.resumeQueue = &queue;
        services.eventLog = [this](const std::string& line) { log.push_back(line); };
        services.serialPorts = [] { return std::vector<std::string>{"/dev/ttyUSB0"}; };
        services.connect.grbl = [this](const std::string& path, int baud, GrblFlavor flavor,
                                       std::optional<ControllerModel> model) {
            paths.push_back(path);
            grbl->connect(link, baud, flavor, model);
        };
        controller = LaserController::make("laser",
                                           {grbl, std::make_shared<RecordingSession>(),
                                            std::make_shared<RecordingSession>(), std::make_shared<RecordingSession>()},
                                           services);
        queue.runPending();
    }

    ManualTaskQueue queue{"com.quarn.grbl", 100, 700000000};
    MemorySettingsStore settings;
    std::shared_ptr<FakeGrblLink> link;
    std::shared_ptr<GrblConnection> grbl;
    std::shared_ptr<LaserController> controller;
    std::vector<std::string> log, sessionLog, paths;
};

TEST(ControllerWithGrbl, ConnectsIdentifiesAndRunsAJobToTheEnd) {
    GrblControllerRig rig;
    auto& c = *rig.controller;
    controllertest::ResumeFolder folder;
    c.setResumeStore(JobResumeStore(folder.path));
    std::vector<std::string> finishedSteps;
    c.hooks().onStepsFinished = [&](const std::vector<std::string>& ids) { finishedSteps = ids; };
    ASSERT_EQ(c.fields().port, "/dev/ttyUSB0");
    c.connect(115200, GrblFlavor::grbl11, std::nullopt, {});
    rig.queue.advance(2.0);
    EXPECT_EQ(rig.paths, std::vector<std::string>{"/dev/ttyUSB0"});
    ASSERT_TRUE(c.fields().connected);
    ASSERT_TRUE(c.fields().identity) << (c.fields().problem ? *c.fields().problem : "");
    EXPECT_EQ(c.state(), "Idle");
    EXPECT_EQ(rig.log.front(), "connect: USB /dev/ttyUSB0: opening at 115200 baud");
    EXPECT_NE(std::find(rig.log.begin(), rig.log.end(), "connect: USB /dev/ttyUSB0: connected"), rig.log.end());

    auto job = quarn::fake::fiveHundredLineJob("laser-job.nc");
    int started = 0;
    job.onStarted = [&] { ++started; };
    ASSERT_TRUE(c.stream(job));
    for (int i = 0; i < 600 && c.fields().finishedCount == 0; ++i) rig.queue.advance(0.1);
    EXPECT_EQ(c.fields().finishedCount, 1);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(c.fields().jobState, GrblJobState::none);
    EXPECT_EQ(c.fields().acknowledged, 500);
    EXPECT_EQ(c.fields().total, 500);
    EXPECT_FALSE(c.fields().jobStarted);
    EXPECT_FALSE(c.fields().problem);
    EXPECT_EQ(c.fields().lastResult, "Done in under 1 min (estimated under 1 min).");
    EXPECT_EQ(finishedSteps, (std::vector<std::string>{"cut-1", "engrave-2"}));
    rig.queue.runPending();
    EXPECT_FALSE(std::filesystem::exists(folder.path / "laser.json"));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "laser.nc"));
    EXPECT_TRUE(std::filesystem::exists(folder.path / "laser-stream.nc"));
    EXPECT_FALSE(c.keepsAwake());
    EXPECT_EQ(quarn::fake::movesReceived(rig.link->grbl()), 500);
}

} // namespace
} // namespace quarn
