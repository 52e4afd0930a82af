/*
 * Drives a LaserController's stream() through refusals, prompts, accepted starts and resume
 * records, and checks what it sends, logs and shows. Each test builds a ControllerRig, feeds it
 * session events through deliver(), hands stream() a job, and then reads the controller's fields,
 * the rig's log or the calls a recording session received. Order matters: the connection and
 * identity events come before a start that should pass, and a Job event with state none ends one
 * job before the next is streamed. Resume files are written only when a test runs the rig's resume
 * queue.
 */
#include <filesystem>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "ControllerTestSupport.h"
#include "QuarnCore/JobRun/Macro.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/RouterMachine.h"

namespace quarn {
namespace {

using controllertest::ControllerRig;

// The keys are Grbl's setting numbers without the dollar sign, so {130, "300"} stands for
// $130=300, the X travel in millimetres. Values stay text, as the controller reports them.
GrblSettings travelSettings(std::map<int, std::string> values) { return GrblSettings{std::move(values)}; }

// Two separate deliveries, so the main queue is drained after Connected and the controller has
// handled it before the identity arrives. The identity is a default one; tests that depend on a
// missing identity must not use this helper.
void connectAndIdentify(ControllerRig& rig) {
    rig.deliver({GrblEvent::Connected{}});
    ControllerIdentity identity;
    rig.deliver({GrblEvent::Identified{identity}});
}

LaserController::StreamJob jobOf(std::vector<std::string> lines, std::string name = "sign.nc") {
    LaserController::StreamJob job;
    // The program copies the lines before the next statement moves them out; swapped, the program
    // would be built from a moved-from vector. With no laser start and no preamble, the program
    // and the streamed lines are the same text.
    job.program = StreamProgram(lines, {}, std::nullopt);
    job.lines = std::move(lines);
    job.name = std::move(name);
    return job;
}

// Keeps the calls that begin with "start " and drops the setup calls sent around them. An entry
// reads "start sign.nc 2": the job's name, then the number of lines handed over.
std::vector<std::string> startCalls(const controllertest::RecordingSession& session) {
    std::vector<std::string> out;
    for (const auto& call : session.calls)
        if (call.rfind("start ", 0) == 0) out.push_back(call);
    return out;
}

TEST(ControllerStream, QuietRefusalsShowAndLogNothing) {
    // One way for a start to be turned down without a message. The before step runs after
    // connecting, so it can put the controller into the state that causes the refusal.
    struct Row {
        const char* name;
        std::function<void(ControllerRig&)> before;
        std::vector<std::string> lines;
    };
    const std::vector<Row> rows = {
        {"not connected", [](ControllerRig&) {}, {"G0X1"}},
        {"a paused job", [](ControllerRig& rig) { rig.deliver({GrblEvent::Job{GrblJobState::paused, 1, 2}}); }, {"G0X1"}},
        {"a job held on an error",
         [](ControllerRig& rig) { rig.deliver({GrblEvent::Job{GrblJobState::heldOnError, 1, 2}}); }, {"G0X1"}},
        {"no lines", [](ControllerRig&) {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ControllerRig rig;
        // Every other row is connected and identified first, so that the row's own condition is
        // what causes the refusal, not a missing connection.
        if (std::string(row.name) != "not connected") connectAndIdentify(rig);
        row.before(rig);
        // A problem planted beforehand shows that a quiet refusal neither clears the shown message
        // nor replaces it. The log is emptied afterwards, so whatever the setup logged can't be
        // taken for output of the refusal.
        rig.deliver({GrblEvent::Problem{"Earlier."}});
        rig.log.clear();
        EXPECT_FALSE(rig.controller->stream(jobOf(row.lines)));
        EXPECT_TRUE(rig.log.empty());
        EXPECT_TRUE(startCalls(*rig.local).empty());
        EXPECT_EQ(rig.controller->fields().problem, "Earlier.");
        EXPECT_FALSE(rig.controller->fields().travelPrompt);
    }
}

// Unlike the quiet refusals, this one is logged and noted on the controller notice. The job's name
// picks the wording: "Frame" is refused as Frame, and another name such as "sign.nc" as Start.
TEST(ControllerStream, AnUnidentifiedControllerRefusesStartAndFrame) {
    for (const std::string name : {"Frame", "sign.nc"}) {
        ControllerRig rig;
        rig.deliver({GrblEvent::Connected{}});
        rig.deliver({GrblEvent::Unidentified{ControllerNotice("laser", std::nullopt, std::nullopt)}});
        // The log is compared as a whole below, so the lines from connecting have to go first.
        rig.log.clear();
        EXPECT_FALSE(rig.controller->stream(jobOf({"G0X1"}, name)));
        const std::string what = name == "Frame" ? "Frame" : "Start";
        EXPECT_EQ(rig.log, std::vector<std::string>{"controller: \u201C" + what +
                                                    "\u201D refused: the controller isn't identified"});
        EXPECT_EQ(rig.controller->fields().controllerNotice->refused, what);
        EXPECT_TRUE(startCalls(*rig.local).empty());
    }
}

// A controller found held at connect can't be identified until it is resumed
// or stopped (Grbl answers "$I" only at rest): it is named as such, a start
// that would wait for it forever is refused saying so, and Resume is offered
// where Grbl would take it.
TEST(ControllerStream, AControllerFoundHeldIsNamedAndAStartSaysWhatItWaitsFor) {
    // One state reported before any identity. The held text is both the expected answer of
    // heldBeforeIdentity() and the problem a refused start shows; without it the start must be
    // accepted. The resumes flag is separate because Hold:0 and Hold:1 share a message, yet only
    // Hold:0 offers Resume.
    struct Case {
        std::string state;
        std::optional<std::string> held;
        bool resumes;
    };
    const Case cases[] = {
        {"Hold:0", "In a hold from before Tavren connected: Resume or Stop it, then Tavren can identify it.", true},
        {"Hold:1", "In a hold from before Tavren connected: Resume or Stop it, then Tavren can identify it.", false},
        {"Door:0",
         "Stopped by its safety door before Tavren connected: Resume or Stop it, then Tavren can identify it.", true},
        {"Door:1", "Its safety door is open: close it and Resume, or Stop it, then Tavren can identify it.", false},
        {"Door:2", "Its safety door is open: close it and Resume, or Stop it, then Tavren can identify it.", false},
        {"Check", "Checking lines only ($C) from before Tavren connected: Stop it, then Tavren can identify it.", false},
        {"Door:3", std::nullopt, false}, // resuming: at rest soon
        {"Run", std::nullopt, false},
        {"Alarm", std::nullopt, false}, // Grbl answers "$I" in an alarm
        {"Idle", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        ControllerRig rig;
        // Only Connected is delivered, so the identity is still awaited. That differs from the
        // Unidentified event, after which a start is refused whatever the state.
        rig.deliver({GrblEvent::Connected{}});
        GrblStatus status;
        status.state = c.state;
        rig.deliver({GrblEvent::Status{status}});
        EXPECT_EQ(rig.controller->heldBeforeIdentity(), c.held);
        EXPECT_EQ(rig.controller->resumesHeld(), c.resumes);
        const bool started = rig.controller->stream(jobOf({"G0X1"}));
        EXPECT_EQ(started, !c.held);
        if (c.held) {
            EXPECT_EQ(rig.controller->fields().problem, c.held);
            EXPECT_TRUE(startCalls(*rig.local).empty());
            // A macro is turned down for the same reason as a job, but reports it on the console,
            // with the held text after its own name.
            rig.controller->run(Macro{"Park", {"G0Z10"}});
            EXPECT_EQ(rig.controller->fields().console.lines().back().entry.text,
                      "Macro \u201CPark\u201D wasn't run: " + *c.held);
        }
        // Known, it is the controller's state like any other.
        if (started)
            continue;
        // The last status still names the held state here, so the empty answer below comes from
        // the identity alone.
        rig.deliver({GrblEvent::Identified{ControllerIdentity{}}});
        EXPECT_FALSE(rig.controller->heldBeforeIdentity());
    }
}

TEST(ControllerStream, AJobPastTheTravelIsRefusedWithAConsoleLine) {
    ControllerRig rig;
    connectAndIdentify(rig);
    // The travel is 300 by 200 by 80 mm, with soft limits ($20) and homing ($22) switched on.
    rig.deliver({GrblEvent::Settings{travelSettings({{130, "300"}, {131, "200"}, {132, "80"}, {20, "1"}, {22, "1"}})}});
    GrblStatus at;
    at.state = "Idle";
    // Machine position and work offset are equal, so the head stands at work zero. Grbl counts
    // machine X from -300 up to 0 here: work X253.5 becomes 253.5 - 250 = 3.5, which is 3.5 mm
    // beyond the right end. Y10 becomes -140 and stays within the 200 mm, so only X is over.
    at.machinePosition = Vec3{-250, -150, -1};
    at.workOffset = Vec3{-250, -150, -1};
    rig.deliver({GrblEvent::Status{at}});
    EXPECT_FALSE(rig.controller->stream(jobOf({"G0 X0 Y0", "G1 X253.5 F6000", "G1 Y10"})));
    const auto& prompt = rig.controller->fields().travelPrompt;
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title, "This job goes past the laser's travel");
    // An empty proceed means the prompt offers no way to start regardless. The softer position
    // check in the next test does set one.
    EXPECT_FALSE(prompt->proceed);
    EXPECT_NE(prompt->message.find("3.5 mm past the right end of X"), std::string::npos) << prompt->message;
    const auto& lines = rig.controller->fields().console.lines();
    // Asserted rather than expected, because the next check reads the first element. It also shows
    // that the refusal adds just one console line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].entry, (ConsoleEntry{"This job goes past the laser's travel. Nothing was sent.",
                                            ConsoleEntry::Kind::error, false}));
    EXPECT_NE(rig.log.back().find("preflight: blocked: "), std::string::npos);
    EXPECT_NE(rig.log.back().find(" (\u201Csign.nc\u201D, 3 lines)"), std::string::npos) << rig.log.back();
    EXPECT_TRUE(startCalls(*rig.local).empty());
}

TEST(ControllerStream, StartAnywayPassesExactlyThatProgram) {
    ControllerRig rig;
    auto laser = LaserMachine::generic();
    // The limit comes from the laser's own size this time, as no settings or status are delivered.
    // X150 lies beyond a width of 100, which leads to a prompt that can be overridden instead of a
    // block.
    laser.width = 100;
    laser.height = 100;
    rig.controller->use(laser);
    connectAndIdentify(rig);
    const std::vector<std::string> big = {"G0 X0 Y0", "G0 X150 Y10"};
    int started = 0;
    auto job = jobOf(big);
    job.onStarted = [&] { ++started; };
    EXPECT_FALSE(rig.controller->stream(job));
    // Taken as a copy on purpose: proceed() clears the controller's travelPrompt, so a reference
    // into the fields would refer to a prompt that is gone while its callback still runs.
    auto prompt = rig.controller->fields().travelPrompt;
    ASSERT_TRUE(prompt && prompt->proceed);
    EXPECT_EQ(prompt->title, "Check the job's position before starting");
    EXPECT_TRUE(startCalls(*rig.local).empty());

    prompt->proceed();
    EXPECT_FALSE(rig.controller->fields().travelPrompt);
    EXPECT_EQ(startCalls(*rig.local), std::vector<std::string>{"start sign.nc 2"});
    EXPECT_NE(std::find(rig.log.begin(), rig.log.end(), "preflight: Start anyway (\u201Csign.nc\u201D)"), rig.log.end());
    // The session's first running event is delivered before the count is checked; the recording
    // session reports nothing by itself after a start.
    rig.deliver({GrblEvent::Job{GrblJobState::running, 0, 2}});
    EXPECT_EQ(started, 1);
    // State none ends the job, so the next stream() isn't turned down because one is still
    // running.
    rig.deliver({GrblEvent::Job{GrblJobState::none, 2, 2}});

    // The same program goes straight through; one changed line asks again.
    EXPECT_TRUE(rig.controller->stream(jobOf(big)));
    rig.deliver({GrblEvent::Job{GrblJobState::none, 2, 2}});
    // Y11 in place of Y10 is the only difference, and it is enough to void the earlier approval,
    // which belongs to the exact lines and not to the job's name.
    EXPECT_FALSE(rig.controller->stream(jobOf({"G0 X0 Y0", "G0 X150 Y11"})));
    ASSERT_TRUE(rig.controller->fields().travelPrompt);
    const auto firstId = rig.controller->fields().travelPrompt->id;
    EXPECT_FALSE(rig.controller->stream(jobOf({"G0 X0 Y0", "G0 X150 Y11"})));
    EXPECT_NE(rig.controller->fields().travelPrompt->id, firstId); // a repeated prompt shows again
    // The two starts are the approved one and its unprompted repeat; neither attempt with the
    // changed line reached the session.
    EXPECT_EQ(startCalls(*rig.local).size(), 2u);
}

TEST(ControllerStream, AStartNamesTheJobAndClearsTheLastOne) {
    ControllerRig rig;
    connectAndIdentify(rig);
    // Leaves a problem and a last result behind, so that their absence after the start shows they
    // were cleared and not just never set.
    rig.deliver({GrblEvent::Problem{"Old."}});
    rig.deliver({GrblEvent::JobEnded{"Stopped."}});
    auto job = jobOf({"G0X1", "G0X2"});
    job.steps = {"step-1"};
    job.learn = true;
    EXPECT_TRUE(rig.controller->stream(job));
    const auto& f = rig.controller->fields();
    EXPECT_FALSE(f.problem);
    EXPECT_FALSE(f.lastResult);
    EXPECT_EQ(f.jobName, "sign.nc");
    // The start time is read from the rig's main queue, whose clock is set up with this same value
    // and isn't moved on in this test.
    EXPECT_EQ(f.jobStarted, 700000000.0);
    EXPECT_EQ(f.jobToken, 1);
    EXPECT_TRUE(f.startedHere);
    EXPECT_TRUE(f.learnsTime);
    EXPECT_EQ(f.stepIDs, std::vector<std::string>{"step-1"});
    // A job this controller started is not joined when the session names it.
    rig.deliver({GrblEvent::JobInfo{"sign.nc", 0}});
    EXPECT_EQ(rig.controller->fields().jobToken, 1);
    EXPECT_TRUE(rig.controller->fields().learnsTime);
}

TEST(ControllerStream, TheArcCheckCoversTheLinesBeforeTheLaserPart) {
    struct Row {
        const char* noun;
        std::optional<int> laserStart;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {"machine", 800, {"arcCheck 306", "holdLift set", "start sign.nc 506"}},
        {"machine", 400, {"arcCheck 0", "holdLift set", "start sign.nc 506"}},
        {"machine", std::nullopt, {"arcCheck 506", "holdLift set", "start sign.nc 506"}},
        {"laser", 800, {"arcCheck none", "holdLift none", "start sign.nc 506"}},
    };
    for (const auto& row : rows) {
        // The -1 only labels a row without a laser part in the trace; the controller never sees
        // it.
        SCOPED_TRACE(std::string(row.noun) + " " + std::to_string(row.laserStart.value_or(-1)));
        ControllerRig rig(row.noun);
        if (std::string(row.noun) == "machine") rig.controller->use(RouterMachine::generic());
        connectAndIdentify(rig);
        std::vector<std::string> program(1000, "G1X1F300");
        LaserController::StreamJob job;
        job.program = StreamProgram(program, {}, row.laserStart);
        job.startLine = 500;
        job.preamble = 6;
        job.lines = std::vector<std::string>(6, "G21");
        job.lines.insert(job.lines.end(), program.begin() + 500, program.end());
        job.name = "sign.nc";
        // The list is compared whole and in order, so calls from connecting are dropped. The order
        // is part of the check: arc check and hold lift must be set before the start goes out.
        rig.local->calls.clear();
        ASSERT_TRUE(rig.controller->stream(job));
        EXPECT_EQ(rig.local->calls, row.expected);
    }
}

// Gives each test an empty place for resume files and deletes it afterwards. The folder takes
// effect only where a test passes it to setResumeStore(); the others look at the record in the
// controller's fields.
class ControllerResume : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = scratchFolder("controller-resume");
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(ControllerResume, AResumableStartWritesTheProgramOnceAndTheRecordEachTime) {
    ControllerRig rig;
    rig.controller->setResumeStore(JobResumeStore(folder));
    connectAndIdentify(rig);
    auto job = jobOf({"G0X1", "G1X2F300", "G1X3"});
    job.resumable = true;
    ASSERT_TRUE(rig.controller->stream(job));
    EXPECT_FALSE(std::filesystem::exists(folder / "laser.json")); // written on the resume queue only
    // File work waits on this manual queue, so the files can appear only after this call. The same
    // call is needed before checking that a file is absent, or the check would pass merely because
    // the write was still waiting.
    rig.resume.runPending();
    EXPECT_TRUE(std::filesystem::exists(folder / "laser.json"));
    ASSERT_TRUE(std::filesystem::exists(folder / "laser.nc"));
    ASSERT_TRUE(rig.controller->fields().resumeRecord);
    EXPECT_EQ(rig.controller->fields().resumeRecord->lineCount, 3);
    rig.deliver({GrblEvent::Job{GrblJobState::none, 3, 3}});

    // Deleting the program file by hand makes a second write visible: if the same program were
    // written again, the file would be back.
    std::filesystem::remove(folder / "laser.nc");
    ASSERT_TRUE(rig.controller->stream(job));
    rig.resume.runPending();
    EXPECT_FALSE(std::filesystem::exists(folder / "laser.nc")); // the same program: only the record
    rig.deliver({GrblEvent::Job{GrblJobState::none, 3, 3}});

    // Two lines instead of three make this a different program, so its file has to be written
    // anew.
    auto other = jobOf({"G0X1", "G1X2F300"});
    other.resumable = true;
    ASSERT_TRUE(rig.controller->stream(other));
    rig.resume.runPending();
    EXPECT_TRUE(std::filesystem::exists(folder / "laser.nc"));
}

// The machine keeps one resume point: a run of another program asks before
// it takes a stopped job's place, from whichever start it comes (the job's
// rows, Run G-code File\u2026, a card job streamed instead), and Cancel keeps it.
TEST_F(ControllerResume, AnotherProgramAsksBeforeItReplacesTheResumePoint) {
    ControllerRig rig;
    connectAndIdentify(rig);
    auto stopped = jobOf({"G0X1", "G1X2F300", "G1X3", "G1X4"}, "sign.nc");
    stopped.resumable = true;
    stopped.steps = {"cut"};
    ASSERT_TRUE(rig.controller->stream(stopped));
    // Stops the job part way, at 2 of 4 lines, which leaves something to resume. The end is
    // reported as a result first and as state none after it.
    rig.deliver({GrblEvent::Job{GrblJobState::running, 2, 4}});
    rig.deliver({GrblEvent::JobEnded{"Stopped by the user."}});
    rig.deliver({GrblEvent::Job{GrblJobState::none, 2, 4}});
    ASSERT_TRUE(rig.controller->resumeOffer());
    rig.local->calls.clear();

    auto other = jobOf({"G0X5", "G1X6F300"}, "other.nc");
    other.resumable = true;
    EXPECT_FALSE(rig.controller->stream(other));
    // Copied for the same reason as in the travel test: proceed() clears the field it came from.
    auto prompt = rig.controller->fields().travelPrompt;
    ASSERT_TRUE(prompt && prompt->proceed);
    EXPECT_EQ(prompt->title, "Replace the resume point?");
    // A result of 0 from rfind means the message begins with this text. The line number that
    // follows is left out of the check.
    EXPECT_EQ(prompt->message.rfind("\u201Csign.nc\u201D stopped at line ", 0), 0u) << prompt->message;
    EXPECT_NE(prompt->message.find(" of 4. This machine keeps one resume point: running \u201Cother.nc\u201D "
                                   "replaces it"),
              std::string::npos)
        << prompt->message;
    EXPECT_EQ(prompt->proceedLabel, "Run");
    EXPECT_EQ(prompt->dismissLabel, "Cancel");
    EXPECT_TRUE(startCalls(*rig.local).empty());
    EXPECT_EQ(rig.controller->fields().resumeRecord->job, "sign.nc");

    // The stopped program itself, or another run of its step, keeps to the record.
    EXPECT_FALSE(rig.controller->replacesResume(stopped.program.lines, {}));
    // Either match is enough to keep the record: the call above has the same lines and no steps,
    // this one has other lines but shares the step "cut". Only when both differ does the run count
    // as a replacement.
    EXPECT_FALSE(rig.controller->replacesResume({"G0X9"}, {"cut"}));
    EXPECT_TRUE(rig.controller->replacesResume({"G0X9"}, {"engrave"}));

    prompt->proceed();
    EXPECT_FALSE(rig.controller->fields().travelPrompt);
    EXPECT_EQ(startCalls(*rig.local), std::vector<std::string>{"start other.nc 2"});
    EXPECT_EQ(rig.controller->fields().resumeRecord->job, "other.nc");
}

TEST_F(ControllerResume, StatusReportsOfTheRunningJobMoveTheRecordsPosition) {
    ControllerRig rig;
    connectAndIdentify(rig);
    auto job = jobOf({"G0X1", "G1X2F300", "G1X3"});
    job.resumable = true;
    ASSERT_TRUE(rig.controller->stream(job));
    GrblStatus moving;
    moving.state = "Run";
    moving.workPosition = Vec3{1, 2, 3};
    // The job is started but not yet reported as running, so this status may still describe a
    // movement from before it and must not be recorded.
    rig.deliver({GrblEvent::Status{moving}}); // before the session's first job event
    EXPECT_FALSE(rig.controller->fields().resumeJob->record.position);
    rig.deliver({GrblEvent::Job{GrblJobState::running, 0, 3}});
    rig.deliver({GrblEvent::Status{moving}});
    EXPECT_EQ(rig.controller->fields().resumeJob->record.position, (Vec3{1, 2, 3}));
    // A report without a work position leaves the last known one in place instead of clearing it.
    moving.workPosition.reset();
    rig.deliver({GrblEvent::Status{moving}});
    EXPECT_EQ(rig.controller->fields().resumeJob->record.position, (Vec3{1, 2, 3}));
}

TEST_F(ControllerResume, ARelayJobGetsNoRecordAndKeepsTheEarlierOne) {
    // The address must be in the settings before the controller is built, and it has to match the
    // one connectRelay() selects.
    ControllerRig rig("laser", [](MemorySettingsStore& s) { s.setValue("laser.piAddress", std::string("10.0.0.9")); });
    rig.controller->setResumeStore(JobResumeStore(folder));
    connectAndIdentify(rig);
    auto first = jobOf({"G0X1", "G1X2F300"});
    first.resumable = true;
    ASSERT_TRUE(rig.controller->stream(first));
    rig.resume.runPending();
    rig.deliver({GrblEvent::Job{GrblJobState::none, 2, 2}});
    // A copy, so that the comparison after the relayed job is against the old record and not
    // against the field itself.
    const auto earlier = rig.controller->fields().resumeRecord;
    ASSERT_TRUE(earlier);

    controllertest::connectRelay(rig);
    // With the record file gone, a write caused by the relayed job would bring it back.
    std::filesystem::remove(folder / "laser.json");
    auto relayed = jobOf({"G0X5"});
    relayed.resumable = true;
    ASSERT_TRUE(rig.controller->stream(relayed)); // no identity needed behind the relay
    rig.resume.runPending();
    EXPECT_EQ(rig.controller->fields().resumeRecord, earlier);
    EXPECT_FALSE(rig.controller->fields().resumeJob);
    EXPECT_FALSE(std::filesystem::exists(folder / "laser.json"));
    // The start shows up on the network session, since the relay connection was made there and not
    // on the local one.
    EXPECT_EQ(startCalls(*rig.network), std::vector<std::string>{"start sign.nc 1"});
}

} // namespace
} // namespace quarn
