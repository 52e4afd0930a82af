/*
 * Delivers controller events to a ControllerRig and compares the log lines, the fields and the
 * message texts that come out. A large table covers single events: for each row a fresh rig is
 * brought into a state, its log is emptied, one event goes in, and the whole log is compared
 * before the row's own checks run. The later tests send sequences, because there the result
 * depends on order: an error and then a hold, an alarm and then the reset, a job that resumes or
 * ends. The last test streams imported programs and follows the line numbers through to the
 * session.
 */
#include <functional>

#include "ControllerTestSupport.h"
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/RouterMachine.h"

namespace quarn {
namespace {

using controllertest::ControllerRig;

// Only the state is filled in. With no work position in the status the controller has no head
// position to give, which the "a later status is not" row relies on.
GrblEvent statusIn(const std::string& state) {
    GrblStatus s;
    s.state = state;
    return {GrblEvent::Status{s}};
}

// A work position passed here becomes the head in X and Y: Vec3{3, 4, 0} gives head() as (3, 4).
GrblEvent idleStatus(std::optional<Vec3> work = std::nullopt) {
    GrblStatus s;
    s.state = "Idle";
    s.workPosition = work;
    return {GrblEvent::Status{s}};
}

GrblEvent jobEvent(GrblJobState state, int acknowledged = 0, int total = 0) {
    return {GrblEvent::Job{state, acknowledged, total}};
}

// The "identified" row expects "event: controller grblHAL 1.1f", put together from these two
// values, so a change here changes that log line too.
ControllerIdentity grblHALIdentity() {
    ControllerIdentity identity;
    identity.firmware = ControllerFirmware::grblHAL;
    identity.version = "1.1f";
    return identity;
}

// This reason already says what Resume will do. The controller has to show it as it stands,
// without adding its usual sentence that the job is paused, and the row that uses it compares the
// problem word for word.
const char* const liftedReason =
    "Error 33 on G1X5. Tavren raised the bit and stopped the spindle; Resume lowers it back in and carries on.";

// "before" may be left empty and is then skipped, but "expect" is called unchecked, so a row
// without one would throw std::bad_function_call. "log" is compared as a whole: an empty list
// claims that the event writes nothing.
struct EventRow {
    const char* name;
    std::function<void(ControllerRig&)> before; // builds the state the event meets
    GrblEvent event;
    std::vector<std::string> log;               // lines the event writes, in order
    std::function<void(ControllerRig&)> expect; // fields after the event
};

// Connects over USB so a connect attempt is recorded, then reports a connected, identified controller.
void connectedOverUSB(ControllerRig& rig) {
    // The device has to be listed and the ports read again before connect(), because the attempt
    // is logged under the port's name, as in "connect: USB /dev/ttyUSB0: connected".
    rig.devices = {"/dev/ttyUSB0"};
    rig.controller->refreshPorts(false);
    rig.controller->connect(115200, GrblFlavor::grbl11, std::nullopt, {});
}

// Connected comes first, as on a real link: after it alone the controller is still identifying,
// and the second event settles that. connect() isn't called here, so no connect attempt is opened.
void identifiedAndConnected(ControllerRig& rig) {
    rig.deliver({GrblEvent::Connected{}});
    rig.deliver({GrblEvent::Identified{grblHALIdentity()}});
}

void runningJob(ControllerRig& rig) {
    identifiedAndConnected(rig);
    rig.deliver(jobEvent(GrblJobState::running, 0, 10));
}

TEST(ControllerEvents, EachEventChangesItsFieldsAndWritesItsLogLines) {
    // Static, so that lambdas without a capture can reach it. No row may run its waiting start,
    // whether the event drops the start or keeps it, so the count has to be 0 after the whole
    // table.
    static int pendingRuns = 0;
    const std::vector<EventRow> rows = {
        {"disconnected with a reason clears the connection state and logs the attempt",
         [](ControllerRig& rig) {
             connectedOverUSB(rig);
             // Connected closes the first attempt. Only the second connect() below leaves one open
             // for the disconnect to log as failed.
             rig.deliver({GrblEvent::Connected{}});
             connectedOverUSB(rig); // a second attempt is still open
             // The fields that the row expects to be empty are given a value first, here and in
             // the lines below. Otherwise the checks would hold without the disconnect clearing
             // anything.
             rig.deliver({GrblEvent::Identified{grblHALIdentity()}});
             rig.deliver(idleStatus());
             rig.deliver({GrblEvent::ToolChange{}});
             rig.controller->setHeldJog(JogDirection(1, 0, 0));
             rig.controller->setPendingStart([] { ++pendingRuns; });
         },
         {GrblEvent::Disconnected{"The port went away."}},
         {"event: disconnected The port went away.", "connect: USB /dev/ttyUSB0: failed: The port went away."},
         [](ControllerRig& rig) {
             const auto& f = rig.controller->fields();
             EXPECT_FALSE(f.connected);
             EXPECT_FALSE(f.identity);
             EXPECT_FALSE(f.status);
             EXPECT_FALSE(f.heldJog);
             EXPECT_FALSE(f.atToolChange);
             EXPECT_FALSE(f.connectAttempt);
             EXPECT_FALSE(rig.controller->hasPendingStart());
             EXPECT_EQ(f.problem, "The port went away.");
             EXPECT_EQ(rig.controller->state(), "Not connected");
         }},
        {"disconnected without a reason keeps the problem and logs the attempt as closed",
         [](ControllerRig& rig) {
             // An empty reason has nothing to put in place of the earlier problem, so that one
             // stays. The event's log line then ends in the space after "disconnected", and the
             // connect attempt is logged with "closed" where the reason would go.
             connectedOverUSB(rig);
             rig.deliver({GrblEvent::Problem{"Earlier trouble."}});
         },
         {GrblEvent::Disconnected{}},
         {"event: disconnected ", "connect: USB /dev/ttyUSB0: failed: closed"},
         [](ControllerRig& rig) { EXPECT_EQ(rig.controller->fields().problem, "Earlier trouble."); }},
        {"welcome", {}, {GrblEvent::Welcome{"Grbl 1.1h ['$' for help]"}},
         {"event: controller says Grbl 1.1h ['$' for help]"},
         [](ControllerRig& rig) { EXPECT_EQ(rig.controller->fields().banner, "Grbl 1.1h ['$' for help]"); }},
        {"the first status is logged", [](ControllerRig& rig) { rig.deliver({GrblEvent::Connected{}}); },
         idleStatus(Vec3{3, 4, 0}), {"event: first status Idle"},
         [](ControllerRig& rig) {
             EXPECT_EQ(rig.controller->state(), "Idle");
             EXPECT_EQ(rig.controller->head(), (Vec2{3, 4}));
         }},
        {"a later status is not", [](ControllerRig& rig) { rig.deliver(idleStatus()); },
         statusIn("Hold:0"), {},
         [](ControllerRig& rig) {
             // What follows the colon is cut from the state, so "Hold:0" reads as "Hold". Neither
             // of the row's two statuses has a work position, hence no head.
             EXPECT_EQ(rig.controller->state(), "Hold");
             EXPECT_FALSE(rig.controller->head());
         }},
        {"settings", {}, {GrblEvent::Settings{GrblSettings{{{110, "3000"}, {130, "400"}}}}}, {"event: 2 settings"},
         [](ControllerRig& rig) { EXPECT_EQ(rig.controller->fields().settings->values.at(130), "400"); }},
        {"console changes nothing", {}, {GrblEvent::Console{"G0X1", true}}, {},
         [](ControllerRig& rig) { EXPECT_TRUE(rig.controller->fields().console.lines().empty()); }},
        {"a paused job keeps the tool change shown",
         [](ControllerRig& rig) {
             runningJob(rig);
             rig.deliver({GrblEvent::ToolChange{}});
             rig.deliver({GrblEvent::ProgramPause{}});
         },
         jobEvent(GrblJobState::paused, 4, 10), {},
         [](ControllerRig& rig) {
             const auto& f = rig.controller->fields();
             EXPECT_TRUE(f.atToolChange);
             EXPECT_TRUE(f.atProgramPause);
             EXPECT_EQ(f.acknowledged, 4);
             EXPECT_EQ(f.total, 10);
             // Both flags outlast the paused report at 4 of 10 and go with the next running one at
             // 5 of 10. This second event is sent after the log was compared, so lines it might
             // write don't count against the row.
             rig.deliver(jobEvent(GrblJobState::running, 5, 10));
             EXPECT_FALSE(rig.controller->fields().atToolChange);
             EXPECT_FALSE(rig.controller->fields().atProgramPause);
         }},
        {"a job ending to none keeps the last counts", [](ControllerRig& rig) { rig.deliver(jobEvent(GrblJobState::running, 7, 10)); },
         jobEvent(GrblJobState::none), {},
         [](ControllerRig& rig) {
             // The event itself says 0 of 0. A state of none must not overwrite the counts, or how
             // far the job got would be lost as it ends: 7 stays.
             EXPECT_EQ(rig.controller->fields().jobState, GrblJobState::none);
             EXPECT_EQ(rig.controller->fields().acknowledged, 7);
         }},
        {"jobEnded without a name", [](ControllerRig& rig) { rig.deliver({GrblEvent::JobInfo{"", 0}}); },
         {GrblEvent::JobEnded{"Stopped."}}, {},
         [](ControllerRig& rig) {
             // An empty name from JobInfo still counts as a name, which leaves nothing in front of
             // " ended". The word "Job" stands in only where no JobInfo came at all, two rows
             // down.
             EXPECT_EQ(rig.controller->fields().lastResult, " ended: Stopped.");
             EXPECT_FALSE(rig.controller->fields().jobStarted);
         }},
        {"jobEnded names the job", [](ControllerRig& rig) { rig.deliver({GrblEvent::JobInfo{"sign.nc", 3}}); },
         {GrblEvent::JobEnded{"Stopped."}}, {},
         [](ControllerRig& rig) { EXPECT_EQ(rig.controller->fields().lastResult, "sign.nc ended: Stopped."); }},
        {"jobEnded with no job name says Job", {}, {GrblEvent::JobEnded{"Stopped."}}, {},
         [](ControllerRig& rig) { EXPECT_EQ(rig.controller->fields().lastResult, "Job ended: Stopped."); }},
        {"a line error pauses a running job", runningJob, {GrblEvent::LineError{"G1X5", 20, "Unsupported command."}}, {},
         [](ControllerRig& rig) {
             // The sentence about the pause is there because a job is running. The same error
             // without a job, two rows down, stops after the reason.
             EXPECT_EQ(rig.controller->fields().problem,
                       "The laser rejected \u201CG1X5\u201D: Unsupported command. The job is paused; Resume to carry "
                       "on or Stop.");
         }},
        {"a line error the session lifted for says nothing of a pause", runningJob,
         {GrblEvent::LineError{"G1X5", 33, liftedReason}}, {},
         [](ControllerRig& rig) {
             EXPECT_EQ(rig.controller->fields().problem,
                       std::string("The laser rejected \u201CG1X5\u201D: ") + liftedReason);
         }},
        {"a line error without a job", {}, {GrblEvent::LineError{"G1X5", 20, "Unsupported command."}}, {},
         [](ControllerRig& rig) {
             EXPECT_EQ(rig.controller->fields().problem, "The laser rejected \u201CG1X5\u201D: Unsupported command.");
         }},
        // Right after a jog Grbl still reports Jog and locks G-code out: the alarm's advice is wrong then.
        {"a lock-out while a jog finishes says to wait",
         [](ControllerRig& rig) { rig.deliver(statusIn("Jog")); },
         {GrblEvent::LineError{"G10L20P1X0Y0", 9, "G-code is locked out during an alarm or jog. Unlock or home first."}},
         {},
         [](ControllerRig& rig) {
             // Error 9 covers two cases, an alarm and a jog, and its own text advises unlocking or
             // homing. With Jog as the reported state that advice is replaced as a whole by the
             // one to wait.
             EXPECT_EQ(rig.controller->fields().problem,
                       "The laser rejected \u201CG10L20P1X0Y0\u201D: It was still finishing a jog. Wait for the jog to "
                       "stop, then try again.");
         }},
        {"a lock-out while a jog is held says to wait",
         [](ControllerRig& rig) { rig.controller->setHeldJog(JogDirection(1, 0, 0)); },
         {GrblEvent::LineError{"G10L20P1X0", 9, "G-code is locked out during an alarm or jog. Unlock or home first."}},
         {},
         [](ControllerRig& rig) {
             // No status has been reported in this row: a held jog is enough by itself for error 9
             // to be read as a jog's lock-out.
             EXPECT_EQ(rig.controller->fields().problem,
                       "The laser rejected \u201CG10L20P1X0\u201D: It was still finishing a jog. Wait for the jog to "
                       "stop, then try again.");
         }},
        {"a lock-out in an alarm keeps its advice", [](ControllerRig& rig) { rig.deliver(statusIn("Alarm")); },
         {GrblEvent::LineError{"G10L20P1X0", 9, "G-code is locked out during an alarm or jog. Unlock or home first."}},
         {},
         [](ControllerRig& rig) {
             // With Alarm reported and no jog held, the error's own text goes through unchanged,
             // since unlocking or homing is what helps here.
             EXPECT_EQ(rig.controller->fields().problem,
                       "The laser rejected \u201CG10L20P1X0\u201D: G-code is locked out during an alarm or jog. "
                       "Unlock or home first.");
         }},
        {"an alarm during a job names the firmware's text and reports the stop", runningJob, {GrblEvent::Alarm{9}},
         {"job: \u201CJob\u201D stopped: ALARM:9 (Homing couldn't find a limit switch.) at 0 min 00 s; line 0/10 "
          "answered",
          "notify: posted \u201CThe laser stopped: ALARM:9 (Homing couldn't find a limit switch) in the first "
          "minute.\u201D"},
         [](ControllerRig& rig) {
             // One alarm text appears in three places. The log and the problem keep its full stop,
             // while the notification drops it inside the brackets. No time passes in the rig
             // between the job's start and the alarm, hence "0 min 00 s" and "in the first
             // minute".
             EXPECT_EQ(rig.controller->fields().problem,
                       "Alarm 9: Homing couldn't find a limit switch. Use Unlock ($X) or Home ($H) to clear it.");
             // The next line reads through the optional, so it must hold a value. A failed ASSERT
             // returns from this lambda only, and the loop goes on to the next row.
             ASSERT_TRUE(rig.controller->fields().stopAlert);
             EXPECT_EQ(rig.controller->fields().stopAlert->title, "The laser stopped");
         }},
        {"an alarm clears a held jog", [](ControllerRig& rig) { rig.controller->setHeldJog(JogDirection(0, 1, 0)); },
         {GrblEvent::Alarm{1}}, {},
         [](ControllerRig& rig) {
             EXPECT_FALSE(rig.controller->fields().heldJog);
             // Alarm 1 puts Stop ahead of Unlock and Home, because the controller answers nothing
             // until it is reset. Alarm 9 in the row above goes straight to Unlock or Home.
             EXPECT_EQ(rig.controller->fields().problem,
                       "Alarm 1: Hard limit switch triggered. Position is lost; home the machine. This alarm needs a "
                       "reset: the laser answers nothing until then. Use Stop to reset it, then Unlock ($X) or Home "
                       "($H) to clear it.");
         }},
        {"the reset after a limit alarm leaves the alarm's lock to clear",
         [](ControllerRig& rig) { rig.deliver({GrblEvent::Alarm{2}}); },
         {GrblEvent::Welcome{"Grbl 1.1h ['$' for help]"}}, {"event: controller says Grbl 1.1h ['$' for help]"},
         [](ControllerRig& rig) {
             // Alarm 2 waits for a reset as alarm 1 does. The banner shows that the reset came, so
             // the advice to use Stop is gone from the text, but the alarm and the way to clear it
             // have to stay.
             EXPECT_EQ(rig.controller->fields().problem,
                       "Alarm 2: The move would go past the machine's travel (soft limit). Use Unlock ($X) or Home "
                       "($H) to clear it.");
         }},
        {"a joined job with a negative elapsed time banks zero", {}, {GrblEvent::JobInfo{"relay.nc", -5}}, {},
         [](ControllerRig& rig) {
             const auto& f = rig.controller->fields();
             EXPECT_EQ(f.jobName, "relay.nc");
             EXPECT_EQ(f.jobToken, 1);
             // Banked time stops at 0, while the start is still the rig's present time less the
             // elapsed time as given: 700000000 - (-5) = 700000000 + 5. JobInfo alone doesn't set
             // the clock going either, so "since" is empty.
             EXPECT_EQ(f.clock.banked, 0);
             EXPECT_FALSE(f.clock.since);
             EXPECT_FALSE(f.learnsTime);
             EXPECT_DOUBLE_EQ(*f.jobStarted, 700000000 + 5);
         }},
        {"a joined job banks its elapsed time and the machine's learned factor",
         [](ControllerRig& rig) {
             // The factor is stored under a key made from the id of the same laser that is then
             // put in use. That is how a joined job comes to have 2.0 as its tracker's prior.
             auto laser = LaserMachine::generic();
             rig.settings.setValue(JobTimeLearning::key(laser.id.string()), 2.0);
             rig.controller->use(laser);
         },
         {GrblEvent::JobInfo{"relay.nc", 90}}, {},
         [](ControllerRig& rig) {
             const auto& f = rig.controller->fields();
             EXPECT_EQ(f.clock.banked, 90);
             EXPECT_EQ(f.tracker.prior, 2.0);
             EXPECT_DOUBLE_EQ(*f.jobStarted, 700000000 - 90);
         }},
        {"a problem drops a waiting start while no job runs",
         [](ControllerRig& rig) { rig.controller->setPendingStart([] { ++pendingRuns; }); },
         {GrblEvent::Problem{"Busy."}}, {"event: problem Busy."},
         [](ControllerRig& rig) {
             EXPECT_FALSE(rig.controller->hasPendingStart());
             EXPECT_EQ(rig.controller->fields().problem, "Busy.");
         }},
        {"a problem keeps a waiting start while a job runs",
         [](ControllerRig& rig) {
             // The job has to run before the start is set to wait. The other way round this event
             // would itself run the start, as AWaitingStartRunsOnceOnTheFirstJobState shows, and
             // pendingRuns would end at 1.
             rig.deliver(jobEvent(GrblJobState::running, 0, 3));
             rig.controller->setPendingStart([] { ++pendingRuns; });
         },
         {GrblEvent::Problem{"Busy."}}, {"event: problem Busy."},
         [](ControllerRig& rig) { EXPECT_TRUE(rig.controller->hasPendingStart()); }},
        {"identified", [](ControllerRig& rig) {
             // The failed identification comes first so that there is a notice for Identified to
             // take down.
             rig.deliver({GrblEvent::Connected{}});
             rig.deliver({GrblEvent::Unidentified{ControllerNotice("laser", std::nullopt, std::nullopt)}});
         },
         {GrblEvent::Identified{grblHALIdentity()}}, {"event: controller grblHAL 1.1f"},
         [](ControllerRig& rig) {
             EXPECT_FALSE(rig.controller->fields().controllerNotice);
             EXPECT_FALSE(rig.controller->identifying());
             EXPECT_FALSE(rig.controller->controllerUnknown());
         }},
        {"unidentified with a refused command drops a waiting start",
         [](ControllerRig& rig) {
             rig.deliver({GrblEvent::Connected{}});
             rig.controller->setPendingStart([] { ++pendingRuns; });
         },
         {GrblEvent::Unidentified{ControllerNotice("laser", std::string("Hello"), std::string("Start"))}},
         {"event: controller not identified; refused Start"},
         [](ControllerRig& rig) {
             // "Start", the notice's last argument, is the refused command that the log names. The
             // start that was waiting goes with it, so it can't run later by surprise on a
             // controller nobody has identified.
             EXPECT_TRUE(rig.controller->controllerUnknown());
             EXPECT_FALSE(rig.controller->hasPendingStart());
         }},
        {"connected", connectedOverUSB, {GrblEvent::Connected{}},
         {"event: connected", "connect: USB /dev/ttyUSB0: connected"},
         [](ControllerRig& rig) {
             // The link is up and the attempt is closed, yet the state text goes on reading
             // "Connecting…" while neither an identity nor a status has come.
             EXPECT_TRUE(rig.controller->fields().connected);
             EXPECT_FALSE(rig.controller->fields().connectAttempt);
             EXPECT_TRUE(rig.controller->identifying());
             EXPECT_EQ(rig.controller->state(), "Connecting\u2026");
         }},
        {"jobFinished", [](ControllerRig& rig) { rig.deliver({GrblEvent::JobInfo{"a.nc", 1}}); },
         {GrblEvent::JobFinished{}}, {},
         [](ControllerRig& rig) {
             EXPECT_EQ(rig.controller->fields().finishedCount, 1);
             EXPECT_FALSE(rig.controller->fields().jobStarted);
         }},
        {"programPause", {}, {GrblEvent::ProgramPause{}}, {},
         [](ControllerRig& rig) { EXPECT_TRUE(rig.controller->fields().atProgramPause); }},
        {"an alarm status puts the controller in alarm", {}, statusIn("Alarm"),
         {"event: first status Alarm"}, [](ControllerRig& rig) { EXPECT_TRUE(rig.controller->inAlarm()); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ControllerRig rig;
        if (row.before) row.before(rig);
        // The set-up writes log lines of its own. Emptied at this point, between the set-up and
        // the event, the log holds just what the event wrote.
        rig.log.clear();
        rig.deliver(row.event);
        // Compared before expect runs, because a row may deliver further events in there.
        EXPECT_EQ(rig.log, row.log);
        row.expect(rig);
    }
    EXPECT_EQ(pendingRuns, 0);
}

TEST(ControllerEvents, AWaitingStartRunsOnceOnTheFirstJobState) {
    ControllerRig rig;
    int runs = 0;
    rig.controller->setPendingStart([&] { ++runs; });
    // A state of none doesn't count as a job state: the start goes on waiting. The report of 0 of
    // 5 runs it, and those of 1 and 2 of 5 find nothing left to run; a start that was kept would
    // bring the count to 3.
    rig.deliver(jobEvent(GrblJobState::none));
    EXPECT_EQ(runs, 0);
    rig.deliver(jobEvent(GrblJobState::running, 0, 5));
    rig.deliver(jobEvent(GrblJobState::running, 1, 5));
    rig.deliver(jobEvent(GrblJobState::running, 2, 5));
    EXPECT_EQ(runs, 1);
}

// A rig whose relay defaults are stored before the controller reads them.
ControllerRig relayRig() {
    // Returned straight from the constructor call, so from C++17 on the rig is built in the
    // caller's variable and isn't moved.
    return ControllerRig("laser", [](MemorySettingsStore& settings) {
        settings.setValue("laser.usePi", true);
        // Stored with a space at each end, while the test selects its port and expects its log
        // line without them.
        settings.setValue("laser.piAddress", std::string(" 10.0.0.9 "));
    });
}

TEST(ControllerEvents, NothingIsLoggedWhileTheRelayIsActive) {
    auto rig = relayRig();
    auto& c = *rig.controller;
    c.selectPort("tcp:10.0.0.9");
    c.connect(115200, GrblFlavor::grbl11, std::nullopt, {});
    // Everything below depends on this: over a direct connection events of these kinds do write
    // "event:" lines, as the table above shows.
    ASSERT_TRUE(c.fields().remote);
    rig.log.clear();
    // Connected closes the attempt that connect() opened, which gives the single log line. By the
    // time Disconnected arrives no attempt is open, so its reason goes to the problem alone, where
    // it replaces "Busy."
    for (const GrblEvent& event : std::vector<GrblEvent>{{GrblEvent::Connected{}},
                                                          {GrblEvent::Welcome{"Grbl 1.1h"}},
                                                          idleStatus(),
                                                          {GrblEvent::Problem{"Busy."}},
                                                          {GrblEvent::Disconnected{"Gone."}}})
        rig.deliver(*rig.network, event);
    // The outcome of the relay's connect attempt still reaches the connection log.
    EXPECT_EQ(rig.log, std::vector<std::string>{"connect: Tavren Laser Server 10.0.0.9: connected"});
    EXPECT_EQ(c.fields().problem, "Gone.");
}

// profileChanged is an input, the answer the hook gives; curvePath is the outcome expected. The
// long message takes four things together: the noun "laser", a code from 33 to 35, a line that is
// an arc, and a hook that answers true.
struct CurveRow {
    const char* noun;
    int code;
    const char* line;
    bool profileChanged;
    bool curvePath;
};

TEST(ControllerEvents, OnlyALaserRejectingAnArcTakesTheCurvePath) {
    // A leading zero, small letters or a line number in front don't hide an arc: "G02X1", "g3 x1
    // y2 i1" and "N5G2X1" all count. A G2 behind another letter or inside brackets doesn't, nor
    // does one that is only the beginning of G2.5 or G23. Codes 32 and 36 check both ends of the
    // range.
    const std::vector<CurveRow> rows = {
        {"laser", 33, "G02X1", true, true},   {"laser", 34, "g3 x1 y2 i1", true, true},
        {"laser", 35, "N5 G2X1", true, true},
        {"laser", 35, "N5G2X1", true, true},  {"laser", 33, "XG2", true, false},
        {"laser", 33, "G1 X1 (G2)", true, false},
        {"laser", 33, "G2.5", true, false},   {"laser", 33, "G23", true, false},
        {"laser", 32, "G2X1", true, false},   {"laser", 36, "G2X1", true, false},
        {"laser", 34, "G2X1", false, false},  {"machine", 33, "G2X1", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.noun) + " " + std::to_string(row.code) + " " + row.line);
        ControllerRig rig(row.noun);
        auto laser = LaserMachine::generic();
        rig.controller->use(laser);
        std::vector<Uuid> asked;
        // The answer decides the message. The long one promises that curves are now sent as
        // straight lines, which would be untrue if the profile hadn't changed, so false leads to
        // the plain text.
        rig.controller->hooks().onCurvesRejected = [&](const Uuid& id) {
            asked.push_back(id);
            return row.profileChanged;
        };
        rig.deliver({GrblEvent::LineError{row.line, row.code, "Bad arc."}});
        const std::string curve = "The laser rejected a curve (error:" + std::to_string(row.code) + ") on \u201C" +
                                  row.line +
                                  "\u201D. Tavren now sends this laser's curves as short straight lines (Laser "
                                  "settings \u203A Send curves as arcs). Stop this job and start it again.";
        const std::string plain =
            std::string("The ") + row.noun + " rejected \u201C" + row.line + "\u201D: Bad arc.";
        EXPECT_EQ(rig.controller->fields().problem, row.curvePath ? curve : plain);
        if (row.curvePath) {
            // Exactly one entry: the hook is asked once for the rejected line, and with the id of
            // the laser in use.
            EXPECT_EQ(asked, std::vector<Uuid>{laser.id});
        }
    }
}

TEST(ControllerEvents, RouterHooksGetTheSettingsAndUnitsOfTheMachineInUse) {
    ControllerRig rig("machine");
    auto router = RouterMachine::generic();
    rig.controller->use(router);
    std::vector<GrblSettings> filled;
    std::vector<std::pair<Units, std::optional<Uuid>>> learned;
    rig.controller->hooks().routerSettingsFillIn = [&](const GrblSettings& s) { filled.push_back(s); };
    rig.controller->hooks().routerUnitsLearned = [&](Units u, const std::optional<Uuid>& id) {
        learned.emplace_back(u, id);
    };
    const GrblSettings settings{{{110, "5000"}}};
    // Neither event says which machine it is about. The controller adds the id of the router put
    // in use above, so use() has to come before them.
    rig.deliver({GrblEvent::Settings{settings}});
    rig.deliver({GrblEvent::PositionUnits{Units::inches}});
    EXPECT_EQ(filled, std::vector<GrblSettings>{settings});
    ASSERT_EQ(learned.size(), 1u);
    EXPECT_EQ(learned[0].first, Units::inches);
    EXPECT_EQ(learned[0].second, router.id);
}


// The next test raises a problem with this text and withdraws it with the same text. The
// withdrawal goes by the words, so both have to come from one string.
const char* const stall = "The machine is idle, but it never answered the last lines Tavren sent, so the job can't go "
                          "on. Stop the job, then resume it from the line it reached.";

TEST(ControllerProblems, AProblemTheSessionClearsGoesAndAnotherStays) {
    ControllerRig rig("machine");
    controllertest::connectIdentified(rig);
    runningJob(rig);
    rig.deliver({GrblEvent::Problem{stall}});
    EXPECT_EQ(rig.controller->fields().problem, stall);
    // With true as its second value the event withdraws a problem instead of raising one, and only
    // if the text is the one shown. "Something else." doesn't match, so the stall message stays
    // and the new text isn't shown either.
    rig.deliver({GrblEvent::Problem{"Something else.", true}});
    EXPECT_EQ(rig.controller->fields().problem, stall);
    rig.deliver({GrblEvent::Problem{stall, true}});
    EXPECT_FALSE(rig.controller->fields().problem);
}

// After a limit alarm Grbl reads nothing but a reset and reports nothing: the
// last report's "Idle" must not stand for the state, nothing but Stop may act,
// and the stop card's remedy is the reset until the controller's banner says it came.
TEST(ControllerProblems, ALimitAlarmIsAStateOnlyTheResetEnds) {
    // An empty stopCard means two things in the loop below: no job is started for the row, and no
    // card is looked at. The third row uses it for a controller that is silent at connect, where
    // there is no job to stop.
    struct Row {
        const char* name;
        GrblEvent event;
        std::optional<std::string> stopCard; // the card's text before the reset, then after it
        std::optional<std::string> stopCardAfter;
    };
    const Row rows[] = {
        {"ALARM:2 mid-job", {GrblEvent::Alarm{2}},
         "ALARM:2, a move went past the machine's travel in the first minute. Nothing after that point ran. Use Stop "
         "to reset the laser, then Unlock ($X). Tavren now checks the job against the laser's travel before Start; "
         "move the origin if it asks.",
         "ALARM:2, a move went past the machine's travel in the first minute. Nothing after that point ran. Tavren "
         "now checks the job against the laser's travel before Start; move the origin if it asks, then Unlock ($X)."},
        {"ALARM:1 mid-job", {GrblEvent::Alarm{1}},
         "ALARM:1, a limit switch was hit in the first minute. Use Stop to reset the laser, then home it before "
         "running again; its position is lost.",
         "ALARM:1, a limit switch was hit in the first minute. Home the laser before running again; its position is "
         "lost."},
        {"silence at connect after a banner",
         {GrblEvent::Problem{GrblConnection::resetAwaitedMessage("laser"), false, true}}, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ControllerRig rig("laser");
        controllertest::connectIdentified(rig);
        rig.deliver(idleStatus(Vec3{1, 2, 0}));
        if (row.stopCard) rig.deliver(jobEvent(GrblJobState::running, 0, 10));
        rig.deliver(row.event);
        // The session ends the job it streamed.
        if (row.stopCard) rig.deliver(jobEvent(GrblJobState::none));
        const auto& c = *rig.controller;
        // The last status still reads "Idle" and the job is back at none by now. Neither may show
        // through while the controller waits for its reset, and the problem has to outlast the
        // job's end as well.
        EXPECT_EQ(c.state(), "Alarm: needs a reset");
        ASSERT_TRUE(c.fields().problem);
        EXPECT_NE(c.fields().problem->find("Use Stop to reset it"), std::string::npos) << *c.fields().problem;
        EXPECT_TRUE(c.inAlarm());
        EXPECT_EQ(c.jogRefusal(), "the controller is in alarm");
        // Called through the controller pointer because c is a const reference.
        EXPECT_FALSE(rig.controller->startJog(JogDirection(1, 0, 0), 1, 1000));
        if (row.stopCard) {
            ASSERT_TRUE(c.fields().stopAlert);
            EXPECT_EQ(c.fields().stopAlert->message, *row.stopCard);
        }
        rig.deliver({GrblEvent::Welcome{"Grbl 1.1h ['$' for help]"}});
        EXPECT_FALSE(c.fields().awaitsReset);
        EXPECT_NE(c.state(), "Alarm: needs a reset");
        if (row.stopCard) {
            ASSERT_TRUE(c.fields().stopAlert);
            // The banner rewrites the card that is already up and doesn't take it down. The step
            // with Stop is gone, and what is left to do, Unlock for ALARM:2 or homing for ALARM:1,
            // stays.
            EXPECT_EQ(c.fields().stopAlert->message, *row.stopCardAfter);
        }
        // Gone with the connection, too.
        rig.deliver(row.event);
        // The event was delivered once more just before, because the banner had already ended the
        // wait. Without that the checks below would only see the banner's work and not the
        // disconnect's.
        rig.deliver({GrblEvent::Disconnected{}});
        EXPECT_FALSE(c.fields().awaitsReset);
        EXPECT_EQ(c.state(), "Not connected");
    }
}

// The held message says the job is paused: never once the job ended, finished or runs again.
TEST(ControllerProblems, TheHeldMessageGoesWhenTheJobStopsFinishesOrResumes) {
    struct Row {
        const char* name;
        std::vector<GrblEvent> after;
    };
    const std::vector<Row> rows = {
        {"stopped", {{GrblEvent::JobEnded{"Stopped."}}, jobEvent(GrblJobState::none)}},
        {"finished", {jobEvent(GrblJobState::running, 10, 10), {GrblEvent::JobFinished{}}, jobEvent(GrblJobState::none)}},
        {"resumed", {jobEvent(GrblJobState::running, 4, 10)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ControllerRig rig("machine");
        controllertest::connectIdentified(rig);
        runningJob(rig);
        rig.deliver({GrblEvent::LineError{"G1X5", 20, "Unsupported command."}});
        rig.deliver(jobEvent(GrblJobState::heldOnError, 4, 10));
        // Makes sure that the message is up before the row's events come. If it had never been
        // raised, the check after them would hold for nothing.
        ASSERT_TRUE(rig.controller->fields().problem);
        for (const auto& e : row.after) rig.deliver(e);
        EXPECT_FALSE(rig.controller->fields().problem);
    }
    // An alarm that ends the job keeps its own text.
    ControllerRig rig("machine");
    controllertest::connectIdentified(rig);
    runningJob(rig);
    rig.deliver({GrblEvent::LineError{"G1X5", 20, "Unsupported command."}});
    rig.deliver(jobEvent(GrblJobState::heldOnError, 4, 10));
    rig.deliver({GrblEvent::Alarm{1}});
    // The end of a job takes down the message about the pause, as in the "stopped" row. By now the
    // alarm's text has taken its place, and that one must stay, since it tells how to clear the
    // alarm.
    rig.deliver({GrblEvent::JobEnded{"Alarm"}});
    ASSERT_TRUE(rig.controller->fields().problem);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with "Alarm 1: ".
    EXPECT_EQ(rig.controller->fields().problem->rfind("Alarm 1: ", 0), 0u);
}

TEST(ControllerProblems, EveryLineRefusedBehindTheFirstIsListedAndAMissedMoveIsNamed) {
    ControllerRig rig("machine");
    controllertest::connectIdentified(rig);
    runningJob(rig);
    // The fourth value is the line's number, which the message puts in front of the quoted line.
    // The last one marks a line whose refusal leaves the machine somewhere else than the program
    // assumes. Only G43Z100 sets it, so only that line is named in the sentence about the moves
    // after it.
    GrblEvent::LineError first{"G64", 20, "Unsupported command.", 12, false};
    GrblEvent::LineError retract{"G43Z100", 20, "Unsupported command.", 13, true};
    GrblEvent::LineError plain{"G1X5", 22, "Undefined feed rate.", 14, false};
    rig.deliver({first});
    rig.deliver(jobEvent(GrblJobState::heldOnError, 4, 10));
    // These two arrive while the job is already held, as answers to lines sent before the hold.
    // They are added to the message and must not replace it, or the first refusal would be lost
    // from view.
    rig.deliver({retract});
    rig.deliver({plain});
    // The refusals stand in the order they came, then the missed move, and the advice on Resume
    // and Stop once at the end, not after each refusal.
    EXPECT_EQ(rig.controller->fields().problem,
              "The machine rejected line 12 \u201CG64\u201D: Unsupported command. It also rejected line 13 "
              "\u201CG43Z100\u201D: Unsupported command. It also rejected line 14 \u201CG1X5\u201D: Undefined feed "
              "rate. \u201CG43Z100\u201D moved nothing, so the moves after it start from where the machine is, "
              "not from where that line would have left it. The job is paused; Resume to carry on or Stop.");
    // The next hold starts a list of its own.
    rig.deliver(jobEvent(GrblJobState::running, 5, 10));
    rig.deliver({plain});
    EXPECT_EQ(rig.controller->fields().problem,
              "The machine rejected line 14 \u201CG1X5\u201D: Undefined feed rate. The job is paused; Resume to carry "
              "on or Stop.");
}

TEST(ControllerProblems, AFileRunsWithItsOwnLineNumbersAndBareStatusLinesLeftOut) {
    ControllerRig rig("machine");
    controllertest::connectIdentified(rig);
    // A bare "!" stays in the program; only a bare "?" is left out.
    EXPECT_EQ(StreamProgram::imported("G21\n!\n").lines, (std::vector<std::string>{"G21", "!"}));
    const auto program = StreamProgram::imported("(header)\nG21\n?\n\nG0X1\nM5\nG1X2F100\n");
    EXPECT_EQ(program.lines, (std::vector<std::string>{"G21", "G0X1", "M5", "G1X2F100"}));
    EXPECT_EQ(program.statusOnlyLines, std::vector<int>{3});
    // A program built from text by the constructor leaves out the bare "?" as well. textLines
    // keeps the numbers from before that: G1X2 is the second line sent but the third of the text.
    const StreamProgram rendered("G0X1\n?\nG1X2\n", {}, {}, std::nullopt);
    EXPECT_EQ(rendered.lines, (std::vector<std::string>{"G0X1", "G1X2"}));
    EXPECT_EQ(rendered.textLines, (std::vector<int>{1, 3}));
    LaserController::StreamJob job;
    job.program = program;
    job.lines = program.lines;
    job.name = "file.nc";
    ASSERT_TRUE(rig.controller->stream(job));
    // The session gets the numbers of the file, not 1 to 4, so a refused line can be found in the
    // file under the number that is reported.
    EXPECT_EQ(rig.local->lineNumbers, (std::vector<int>{2, 5, 6, 7}));
    const auto& entries = rig.controller->fields().console.lines();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().entry.text, "Line 3 \u201C?\u201D was left out: on its own it only asks for a status report.");
    rig.deliver({GrblEvent::JobEnded{"Stopped."}});
    rig.deliver(jobEvent(GrblJobState::none));

    // A resume from the file's line 6: its set-up lines have no number of the file's.
    LaserController::StreamJob resumed = job;
    resumed.lines = {"G21", "G0X1", "M5", "G1X2F100"};
    resumed.preamble = 2;
    resumed.startLine = 2;
    ASSERT_TRUE(rig.controller->stream(resumed));
    EXPECT_EQ(rig.local->lineNumbers, (std::vector<int>{0, 0, 6, 7}));
}

} // namespace
} // namespace quarn
