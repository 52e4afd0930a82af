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
    explicit GrblControllerRig(FakeGrblLink::Options options = {}) {
        link = std::make_shared<FakeGrblLink>(queue, options);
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

    // Connects over the fake and lets it answer until identified.
    bool connectIdentified() {
        controller->connect(115200, GrblFlavor::grbl11, std::nullopt, {});
        queue.advance(2.0);
        return controller->fields().identity.has_value();
    }

    ManualTaskQueue queue{"com.quarn.grbl", 100, 700000000};
    MemorySettingsStore settings;
    std::shared_ptr<FakeGrblLink> link;
    std::shared_ptr<GrblConnection> grbl;
    std::shared_ptr<LaserController> controller;
    std::vector<std::string> log, sessionLog, paths;
};

// Identified, the head still at machine (120, 80, -3).
void readyAtRest(GrblControllerRig& rig) {
    ASSERT_TRUE(rig.connectIdentified());
    rig.link->grbl().setPosition({120, 80, -3});
    rig.queue.advance(1.0);
}

// Once the jog is over a zero goes through.
void zeroTakes(GrblControllerRig& rig) {
    auto& c = *rig.controller;
    c.setProblem(std::nullopt);
    c.send({"G10L20P1X0Y0"});
    rig.queue.advance(1.0);
    EXPECT_FALSE(c.fields().problem) << *c.fields().problem;
    EXPECT_EQ(*c.fields().status->workPosition, Vec3(0, 0, -3));
}

// The travel check judges a job in the soft-limit space of the build the
// controller's "$I" reply names: a stock Grbl 1.1 counts every axis
// -travel…0 whatever $23 says, one built to set the origin at home counts an
// axis homed to its low end 0…travel.
TEST(ControllerWithGrbl, TheTravelCheckTakesTheBuildFromTheInfoReply) {
    using Firmware = quarn::fake::FakeGrbl::Firmware;
    struct Row {
        Firmware firmware;
        std::string options;
        std::optional<bool> setsOrigin;
        bool refused; // the job at positive machine X
    };
    const Row rows[] = {
        {Firmware::grbl11, "V", false, true},
        {Firmware::grbl11, "VZ", true, false},
        // Not Grbl: its build isn't read, where the machine has been decides.
        {Firmware::grblHAL, "", std::nullopt, false},
    };
    const std::vector<std::string> job = {"G0X50Y50", "G1Z-5F300", "G1X100Y100"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        FakeGrblLink::Options options;
        options.grbl.firmware = row.firmware;
        options.grbl.buildOptions = row.options;
        GrblControllerRig rig(options);
        auto& fake = rig.link->grbl();
        for (const auto& [n, v] : std::vector<std::pair<int, std::string>>{
                 {20, "1"}, {22, "1"}, {23, "3"}, {130, "600"}, {131, "400"}, {132, "80"}})
            fake.setSetting(n, v);
        fake.setPosition({10, 10, -1});
        ASSERT_TRUE(rig.connectIdentified());
        rig.controller->send({"G10L2P1X0Y0Z-30"});
        rig.queue.advance(1.0);
        const auto inputs = rig.controller->checkInputs();
        EXPECT_EQ(inputs.homingSetsOrigin, row.setsOrigin);
        const auto checks = LaserController::JobChecks::of(inputs, job, {1, 2, 3});
        EXPECT_EQ(std::holds_alternative<TravelVerdict::Blocked>(checks.travel.verdict.value), row.refused)
            << checks.travel.logLine;
    }
}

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
    // The estimate follows the fake's reported limits (500 mm/min, 10 mm/s²); the fake itself runs at once.
    EXPECT_EQ(c.fields().lastResult, "Done in under 1 min (estimated 5 min).");
    EXPECT_EQ(finishedSteps, (std::vector<std::string>{"cut-1", "engrave-2"}));
    rig.queue.runPending();
    EXPECT_FALSE(std::filesystem::exists(folder.path / "laser.json"));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "laser.nc"));
    EXPECT_TRUE(std::filesystem::exists(folder.path / "laser-stream.nc"));
    EXPECT_FALSE(c.keepsAwake());
    EXPECT_EQ(quarn::fake::movesReceived(rig.link->grbl()), 500);
}

FakeGrblLink::Options strictGrbl() {
    FakeGrblLink::Options o;
    o.grbl.strictModal = true;
    return o;
}

// A job of a file's lines as an import reads them.
LaserController::StreamJob fileJob(const std::string& file, const std::string& name) {
    const StreamProgram program = StreamProgram::imported(file);
    LaserController::StreamJob job;
    job.lines = program.lines;
    job.program = program;
    job.name = name;
    return job;
}

bool received(const quarn::fake::FakeGrbl& grbl, const std::string& line) {
    for (const auto& l : grbl.lines())
        if (l.text == line) return true;
    return false;
}

// A shapeoko-style header on a Grbl that refuses it the way Grbl 1.1h does:
// asked first, then sent with only the refused words left out, so the
// program runs in the inches it asks for.
TEST(ControllerWithGrbl, ARefusedHeaderIsAskedAboutAndSentWithoutTheRefusedWords) {
    GrblControllerRig rig(strictGrbl());
    auto& c = *rig.controller;
    ASSERT_TRUE(rig.connectIdentified());
    auto job = fileJob("(shapeoko)\nG0 G90 G40 G21 G17 G94 G80\nG20 G90 G64 G40\nG0 X0.5 Y0.5\nG1 X1 F10\nM5\n",
                       "shapeoko.nc");
    job.resumable = true;
    EXPECT_FALSE(c.stream(job));
    ASSERT_TRUE(c.fields().travelPrompt && c.fields().travelPrompt->proceed);
    const std::string& message = c.fields().travelPrompt->message;
    EXPECT_NE(message.find("line 2 \u201CG0G90G40G21G17G94G80\u201D (G80, two motion codes on one line)"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("line 3 \u201CG20G90G64G40\u201D (G64, path blending)"), std::string::npos) << message;
    rig.queue.advance(0.5);
    EXPECT_FALSE(received(rig.link->grbl(), "G20G90G64G40"));

    const auto proceed = c.fields().travelPrompt->proceed;
    proceed();
    for (int i = 0; i < 200 && c.fields().finishedCount == 0; ++i) rig.queue.advance(0.1);
    EXPECT_EQ(c.fields().finishedCount, 1);
    EXPECT_FALSE(c.fields().problem) << *c.fields().problem;
    EXPECT_TRUE(received(rig.link->grbl(), "G0G90G40G21G17G94"));
    EXPECT_TRUE(received(rig.link->grbl(), "G20G90G40"));
    EXPECT_NEAR(rig.link->grbl().position()[0], 25.4, 1e-6); // X1 in inches
}

// A units line the controller refuses mid-job stops the job: the lines after
// it would run at another scale.
TEST(ControllerWithGrbl, ARefusedUnitsLineMidJobStopsTheJob) {
    GrblControllerRig rig(strictGrbl());
    auto& c = *rig.controller;
    ASSERT_TRUE(rig.connectIdentified());
    std::vector<std::string> lines = {"G21", "G90", "G1X1F6000", "G20G90"};
    for (int i = 0; i < 40; ++i) lines.push_back("G1X" + std::to_string(i % 2 + 1) + "Y" + std::to_string(i % 3));
    rig.link->grbl().errorOn("G20G90", 20);
    LaserController::StreamJob job;
    job.program = StreamProgram(lines, {}, std::nullopt);
    job.lines = lines;
    job.name = "units.nc";
    ASSERT_TRUE(c.stream(job));
    rig.queue.advance(0.1);
    ASSERT_NE(c.fields().jobState, GrblJobState::none);
    for (int i = 0; i < 100 && c.fields().jobState != GrblJobState::none; ++i) rig.queue.advance(0.1);
    EXPECT_EQ(c.fields().jobState, GrblJobState::none);
    EXPECT_EQ(c.fields().finishedCount, 0);
    ASSERT_TRUE(c.fields().problem);
    EXPECT_NE(c.fields().problem->find("The line sets the units and distance mode (G20, G90) that the rest of the job "
                                       "relies on, so Tavren stopped the job"),
              std::string::npos)
        << *c.fields().problem;
    EXPECT_EQ(c.fields().problem->find("Resume carries on"), std::string::npos);
    EXPECT_NE(std::find_if(rig.sessionLog.begin(), rig.sessionLog.end(),
                           [](const std::string& l) {
                               return l.rfind("stream: ended (Line 4 was refused: ", 0) == 0;
                           }),
              rig.sessionLog.end());
}

// Set Origin Here against the fake: the work position reads zero where the
// head stands, and a move to work coordinates lands relative to it.
TEST(ControllerWithGrbl, ZeroingHereMakesTheWorkPositionZero) {
    GrblControllerRig rig;
    auto& c = *rig.controller;
    ASSERT_TRUE(rig.connectIdentified());
    rig.link->grbl().setPosition({120, 80, -3});
    rig.queue.advance(1.0);
    c.send({"G10L20P1X0Y0"});
    rig.queue.advance(1.0);
    ASSERT_TRUE(c.fields().status && c.fields().status->workPosition && c.fields().status->machinePosition);
    EXPECT_EQ(*c.fields().status->machinePosition, Vec3(120, 80, -3));
    EXPECT_EQ(*c.fields().status->workPosition, Vec3(0, 0, -3));
    c.send({"G90G0X10Y5"});
    rig.queue.advance(1.0);
    EXPECT_EQ(*c.fields().status->machinePosition, Vec3(130, 85, -3));
    EXPECT_EQ(*c.fields().status->workPosition, Vec3(10, 5, -3));
}

// Right after a jog Grbl still reports Jog and refuses G-code: the zero is
// refused with advice that fits, and taken once the jog has stopped.
TEST(ControllerWithGrbl, ZeroingDuringAJogIsRefusedWithAdviceToWait) {
    GrblControllerRig rig;
    auto& c = *rig.controller;
    ASSERT_NO_FATAL_FAILURE(readyAtRest(rig));
    // A tap: the step of 5 mm goes on after the key is up.
    ASSERT_TRUE(c.startJog(JogDirection(1, 0, 0), 5, 500));
    rig.queue.advance(0.05);
    c.endJog(JogDirection(1, 0, 0), JogStopReason::release);
    rig.queue.advance(0.3);
    ASSERT_TRUE(c.fields().status);
    ASSERT_EQ(c.fields().status->baseState(), "Jog");
    c.send({"G10L20P1X0Y0"});
    rig.queue.advance(0.1);
    ASSERT_TRUE(c.fields().problem);
    EXPECT_EQ(*c.fields().problem, "The laser rejected \u201CG10L20P1X0Y0\u201D: It was still finishing a jog. "
                                   "Wait for the jog to stop, then try again.");
    for (int i = 0; i < 200 && c.fields().status->baseState() != "Idle"; ++i) rig.queue.advance(0.1);
    ASSERT_EQ(c.fields().status->baseState(), "Idle");
    zeroTakes(rig);
}

// In a tap's first quarter second the last report still reads Idle, and the
// one asked for just before the jog line went out says Idle too: the jog is
// under way from the press until an Idle report that came after its line was
// answered, and a line Grbl refuses meanwhile says it was finishing a jog.
TEST(ControllerWithGrbl, AJogIsUnderWayFromThePressUntilAnIdleReportAfterIt) {
    GrblControllerRig rig;
    auto& c = *rig.controller;
    ASSERT_NO_FATAL_FAILURE(readyAtRest(rig));
    ASSERT_EQ(c.fields().status->baseState(), "Idle");
    EXPECT_FALSE(c.jogUnderWay());
    // A status request goes out just ahead of the jog line.
    c.connection().realtime(Grbl::Realtime::status);
    ASSERT_TRUE(c.startJog(JogDirection(1, 0, 0), 5, 500));
    c.endJog(JogDirection(1, 0, 0), JogStopReason::release);
    EXPECT_TRUE(c.jogUnderWay());
    c.send({"G10L20P1X0Y0"});
    rig.queue.runPending();
    ASSERT_TRUE(c.fields().status);
    EXPECT_TRUE(c.jogUnderWay()) << c.fields().status->state;
    rig.queue.advance(0.05);
    ASSERT_TRUE(c.fields().problem);
    EXPECT_EQ(*c.fields().problem, "The laser rejected \u201CG10L20P1X0Y0\u201D: It was still finishing a jog. "
                                   "Wait for the jog to stop, then try again.");
    // It is over at the first Idle report after the jog, not before.
    bool sawJog = false;
    for (int i = 0; i < 300 && c.jogUnderWay(); ++i) {
        rig.queue.advance(0.01);
        sawJog = sawJog || c.fields().status->baseState() == "Jog";
    }
    EXPECT_TRUE(sawJog);
    EXPECT_FALSE(c.jogUnderWay());
    EXPECT_EQ(c.fields().status->baseState(), "Idle");
    EXPECT_EQ(*c.fields().status->machinePosition, Vec3(125, 80, -3));
    zeroTakes(rig);
}

// A fan line of a Marlin-style laser file, left out on Grbl, takes its S with
// it: the laser power the file set stays.
TEST(ControllerWithGrbl, ALeftOutFanLineSendsNoPower) {
    GrblControllerRig rig(strictGrbl());
    auto& c = *rig.controller;
    ASSERT_TRUE(rig.connectIdentified());
    EXPECT_FALSE(c.stream(fileJob("G21\nG90\nM4 S0\nM106 S255\nG1 X10 F1000\nM107\nM5\n", "fan.gcode")));
    ASSERT_TRUE(c.fields().travelPrompt && c.fields().travelPrompt->proceed);
    c.fields().travelPrompt->proceed();
    for (int i = 0; i < 200 && c.fields().finishedCount == 0; ++i) rig.queue.advance(0.1);
    EXPECT_EQ(c.fields().finishedCount, 1);
    EXPECT_FALSE(c.fields().problem) << *c.fields().problem;
    EXPECT_TRUE(received(rig.link->grbl(), "M4S0"));
    EXPECT_FALSE(received(rig.link->grbl(), "S255"));
    EXPECT_FALSE(received(rig.link->grbl(), "M106S255"));
}

} // namespace
} // namespace quarn
