// Stop reports, stored job copies, resume records and framing.
#include <fstream>
#include <sstream>

#include "ControllerTestSupport.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/JobRun/ResumePoints.h"
#include "QuarnCore/Machine/GrblConnection.h"

namespace quarn {
namespace {

using controllertest::connectIdentified;
using controllertest::ControllerRig;
using controllertest::ResumeFolder;
using controllertest::streamJob;

// A file that is missing or can't be opened reads as an empty string, the same as an empty file,
// so compare with text that isn't empty.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> numberedLines(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back("G1X" + std::to_string(i % 100) + "F3000");
    return lines;
}

TEST(ControllerStops, TheLoggedStopTimeRoundsHalvesUp) {
    struct Row {
        double seconds;
        const char* at;
    };
    for (const auto& row : std::vector<Row>{{59.5, " at 1 min 00 s"}, {59.4, " at 0 min 59 s"}, {200, " at 3 min 20 s"}}) {
        ControllerRig rig;
        connectIdentified(rig);
        ASSERT_TRUE(rig.controller->stream(streamJob({"G0X1", "G1X2F100"}, "Sign")));
        rig.deliver({GrblEvent::Job{GrblJobState::running, 1, 2}});
        rig.main.advance(row.seconds);
        // Drops what connecting and starting logged, so that front() below is the stop line.
        rig.log.clear();
        rig.deliver({GrblEvent::Alarm{1}});
        ASSERT_FALSE(rig.log.empty());
        EXPECT_EQ(rig.log.front(), std::string("job: \u201CSign\u201D stopped: ALARM:1 (Hard limit switch triggered. "
                                               "Position is lost; home the machine.)") +
                                       row.at + "; line 1/2 answered");
    }
}

// One alarm has three outlets with different detail. The card gives a rounded time and advice, the
// notification the same sentence without the advice, and the log the exact time, both positions
// and the line count.
TEST(ControllerStops, AnAlarmReportsOnTheCardTheLogAndANotification) {
    ControllerRig rig("machine");
    connectIdentified(rig);
    ASSERT_TRUE(rig.controller->stream(streamJob({"G0X1", "G1X2F100"}, "Sign")));
    rig.deliver({GrblEvent::Job{GrblJobState::running, 1, 2}});
    // The alarm itself carries no position. The log line quotes the last status that came in
    // before it.
    GrblStatus status;
    status.state = "Run";
    status.machinePosition = Vec3{1, 2.5, -3};
    status.workPosition = Vec3{11, 12, 0.25};
    rig.deliver({GrblEvent::Status{status}});
    // 200 s reads as "about 3 min" on the card and 3 min 20 s in the log.
    rig.main.advance(200);
    rig.log.clear();
    rig.deliver({GrblEvent::Alarm{1}});
    const auto& alert = rig.controller->fields().stopAlert;
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "The machine stopped");
    // Grbl reads nothing but a reset after a limit alarm: the reset comes first.
    EXPECT_EQ(alert->message, "ALARM:1, a limit switch was hit at about 3 min. Use Stop to reset the machine, then home "
                              "it before running again; its position is lost.");
    EXPECT_EQ(rig.notifier.bodies,
              std::vector<std::string>{"The machine stopped: ALARM:1, a limit switch was hit at about 3 min."});
    ASSERT_EQ(rig.log.size(), 2u);
    EXPECT_NE(rig.log[0].find(" at 3 min 20 s; last MPos 1.000,2.500,-3.000, WPos 11.000,12.000,0.250; line 1/2 "
                              "answered"),
              std::string::npos)
        << rig.log[0];
    EXPECT_EQ(rig.log[1], "notify: posted \u201CThe machine stopped: ALARM:1, a limit switch was hit at about 3 min.\u201D");

    // The next start clears the report.
    rig.deliver({GrblEvent::Job{GrblJobState::none, 1, 2}});
    // The test reported the job state as none just before this, as the end of the first job would.
    ASSERT_TRUE(rig.controller->stream(streamJob({"G0X1"})));
    EXPECT_FALSE(rig.controller->fields().stopAlert);
}

// A reset arrives as a job end with the connection's own reason and no alarm event. That exact
// reason is what turns an end into a stop report; "Stopped." at the end of the test doesn't.
TEST(ControllerStops, AResetDuringAJobIsReportedWithoutAnAlarm) {
    ControllerRig rig;
    // Even when the system refuses notifications, the stop report still appears on the card, and
    // the log says why nothing was posted.
    rig.notifier.outcome = Notifier::Outcome::notAllowed;
    connectIdentified(rig);
    ASSERT_TRUE(rig.controller->stream(streamJob({"G0X1"}, "Sign")));
    rig.log.clear();
    rig.deliver({GrblEvent::JobEnded{GrblConnection::resetReason}});
    ASSERT_TRUE(rig.controller->fields().stopAlert);
    EXPECT_EQ(rig.controller->fields().stopAlert->title, "The laser stopped");
    // Checks just the opening of the message; the advice after it is left free. At 0 s the card
    // says "in the first minute", while the log gives 0 min 00 s.
    EXPECT_EQ(rig.controller->fields().stopAlert->message.rfind("The controller reset in the first minute. ", 0), 0u);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"job: \u201CSign\u201D stopped: the controller reset at 0 min 00 s",
                                                  "notify: notifications aren't allowed, so only the card shows"}));
    EXPECT_EQ(rig.controller->fields().lastResult, std::string("Sign ended: ") + GrblConnection::resetReason);

    // A run that is not the installed application shows the card alone.
    ControllerRig fromBuild("laser", {}, nullptr, false);
    connectIdentified(fromBuild);
    ASSERT_TRUE(fromBuild.controller->stream(streamJob({"G0X1"}, "Sign")));
    fromBuild.log.clear();
    fromBuild.deliver({GrblEvent::JobEnded{GrblConnection::resetReason}});
    EXPECT_TRUE(fromBuild.controller->fields().stopAlert);
    // No line about notifications at all, unlike the refused one above, because this run doesn't
    // try to post.
    EXPECT_EQ(fromBuild.log, std::vector<std::string>{"job: \u201CSign\u201D stopped: the controller reset at 0 min 00 s"});

    // Any other end is not a stop report.
    ControllerRig other;
    connectIdentified(other);
    ASSERT_TRUE(other.controller->stream(streamJob({"G0X1"}, "Sign")));
    other.deliver({GrblEvent::JobEnded{"Stopped."}});
    EXPECT_FALSE(other.controller->fields().stopAlert);
    EXPECT_TRUE(other.notifier.bodies.empty());
}

TEST(ControllerStops, TheStreamCopyIsReplacedByTheNextResumableStartAndKeptThroughAFrame) {
    ResumeFolder folder;
    ControllerRig rig;
    rig.controller->use([] {
        auto laser = LaserMachine::generic();
        laser.width = 500;
        laser.height = 500;
        return laser;
    }());
    rig.controller->setResumeStore(JobResumeStore(folder.path));
    connectIdentified(rig);
    // Plays a whole job from start to idle. A failed ASSERT_TRUE in here leaves the lambda, not
    // the test, so the steps after the call still run.
    auto run = [&](LaserController::StreamJob job) {
        ASSERT_TRUE(rig.controller->stream(job));
        rig.deliver({GrblEvent::Job{GrblJobState::running, 0, int(job.lines.size())}});
        rig.deliver({GrblEvent::JobFinished{}});
        rig.deliver({GrblEvent::Job{GrblJobState::none, 0, 0}});
        // Writing the files waits on the rig's resume queue. Nothing is on disk until the queue is
        // run, so this has to come before a check of the folder.
        rig.resume.runPending();
    };
    auto first = streamJob({"G0X1", "G1X2F100"}, "first.nc");
    first.resumable = true;
    run(first);
    // One fixed name per controller, so the second job overwrites the first copy instead of adding
    // a file.
    const auto copy = folder.path / "laser-stream.nc";
    EXPECT_EQ(fileText(copy), "G0X1\nG1X2F100\n");
    // 14 bytes are the two lines with their line ends: 4 + 1 for G0X1 and 8 + 1 for G1X2F100.
    EXPECT_NE(std::find(rig.log.begin(), rig.log.end(),
                        "job: kept a copy of \u201Cfirst.nc\u201D as Resume/laser-stream.nc, 14 bytes"),
              rig.log.end());
    auto second = streamJob({"G0X5"}, "second.nc");
    second.resumable = true;
    run(second);
    EXPECT_EQ(fileText(copy), "G0X5\n");
    // A frame streams like a job but isn't resumable, so it must leave the copy of the last real
    // job alone.
    rig.controller->frame(Rect2(0, 0, 10, 10), 1000, std::nullopt);
    ASSERT_EQ(rig.controller->fields().jobName, "Frame");
    rig.deliver({GrblEvent::JobFinished{}});
    rig.deliver({GrblEvent::Job{GrblJobState::none, 0, 0}});
    rig.resume.runPending();
    EXPECT_EQ(fileText(copy), "G0X5\n");
}

// A frame sets absolute millimetres and M5 first, then goes to the low corner at rapid speed and
// round the four sides at the feed rate. The feed is named once and stays in force for the later
// sides. A return point adds one more rapid move at the end.
TEST(ControllerFrame, TracesTheRectangleWithTheBeamOff) {
    struct Row {
        const char* name;
        Rect2 rectangle;
        double feed;
        std::optional<Vec2> returnTo;
        std::vector<std::string> sent;
    };
    // 2999.6 is sent as F3000, rounded to a whole number. A rectangle of zero height still gets
    // its four sides, two of them without length, so the line count doesn't change. With its right
    // edge at 1, left of its left edge at 5, the last one is refused.
    const std::vector<Row> rows = {
        {"with a return point", Rect2(10, 20, 110, 70), 3000, Vec2{0, 0},
         {"G90", "G21", "M5", "G0X10.000Y20.000", "G1X110.000Y20.000F3000", "G1X110.000Y70.000", "G1X10.000Y70.000",
          "G1X10.000Y20.000", "G0X0.000Y0.000"}},
        {"without one, ending at the first corner", Rect2(10, 20, 110, 70), 2999.6, std::nullopt,
         {"G90", "G21", "M5", "G0X10.000Y20.000", "G1X110.000Y20.000F3000", "G1X110.000Y70.000", "G1X10.000Y70.000",
          "G1X10.000Y20.000"}},
        {"a line of zero height", Rect2(1, 2, 3, 2), 500, std::nullopt,
         {"G90", "G21", "M5", "G0X1.000Y2.000", "G1X3.000Y2.000F500", "G1X3.000Y2.000", "G1X1.000Y2.000",
          "G1X1.000Y2.000"}},
        {"an inverted rectangle", Rect2(5, 0, 1, 10), 500, std::nullopt, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ControllerRig rig;
        connectIdentified(rig);
        // Remembered so that the refused frame can be shown not to count as a new job.
        const int token = rig.controller->fields().jobToken;
        rig.local->calls.clear();
        rig.controller->frame(row.rectangle, row.feed, row.returnTo);
        // An empty list stands for a refused frame: no call reaches the session, not even the arc
        // check that comes before a start.
        if (row.sent.empty()) {
            EXPECT_TRUE(rig.local->calls.empty());
            EXPECT_EQ(rig.controller->fields().jobToken, token);
            continue;
        }
        EXPECT_EQ(rig.local->lastJob, row.sent);
        // The calls are compared in order: both checks are set before the start. A laser passes
        // none for each, unlike the router in the next test.
        EXPECT_EQ(rig.local->calls, (std::vector<std::string>{"arcCheck none", "holdLift none",
                                                              "start Frame " + std::to_string(row.sent.size())}));
        EXPECT_EQ(rig.controller->fields().jobName, "Frame");
        EXPECT_FALSE(rig.controller->fields().resumeJob);
    }
}

// The nine lines are three set-up lines, the move to the corner, four sides and the return move.
// The second request comes while a job is running and is dropped without a call or a log line.
TEST(ControllerFrame, ARouterFrameChecksArcsOverAllItsLinesAndAFrameDuringAJobIsQuiet) {
    ControllerRig rig("machine");
    connectIdentified(rig);
    rig.local->calls.clear();
    rig.controller->frame(Rect2(0, 0, 10, 10), 1000, Vec2{0, 0});
    EXPECT_EQ(rig.local->calls.front(), "arcCheck 9");
    // Puts the controller into a running job; the frame started above hasn't reported one yet.
    rig.deliver({GrblEvent::Job{GrblJobState::running, 0, 9}});
    rig.local->calls.clear();
    rig.log.clear();
    rig.controller->frame(Rect2(0, 0, 10, 10), 1000, Vec2{0, 0});
    EXPECT_TRUE(rig.local->calls.empty());
    EXPECT_TRUE(rig.log.empty());
}

// Resume records.

struct ResumeRow {
    // Lines the controller has answered, counted over what was sent and so including the preamble.
    // The field below is the place in the whole program that this should amount to.
    int acknowledged;
    long long line;
};

// The sum is startLine + acknowledged - preamble, held between the start line and the program's
// length. 56 gives 500 + 50 = 550. 3 is still inside the preamble and gives 500, as does 6, where
// the preamble has just ended. 700 would give 1194 and is held at 1000.
TEST(ControllerResumeRecord, TheAcknowledgedLineCountsProgramLinesAfterThePreamble) {
    for (const auto& row : std::vector<ResumeRow>{{56, 550}, {3, 500}, {6, 500}, {700, 1000}}) {
        SCOPED_TRACE(row.acknowledged);
        ControllerRig rig;
        connectIdentified(rig);
        const auto program = numberedLines(1000);
        LaserController::StreamJob job;
        // The record keeps the whole program of 1000 lines, while lines holds what is really sent:
        // six set-up lines and the second half, 506 in all.
        job.program = StreamProgram(program, {}, std::nullopt);
        job.lines = {"G90", "G21", "M5", "G0X0", "G0Y0", "G0Z0"};
        job.lines.insert(job.lines.end(), program.begin() + 500, program.end());
        job.startLine = 500;
        job.preamble = 6;
        job.name = "sign.nc";
        job.resumable = true;
        ASSERT_TRUE(rig.controller->stream(job));
        rig.deliver({GrblEvent::Job{GrblJobState::running, row.acknowledged, 506}});
        ASSERT_TRUE(rig.controller->fields().resumeJob);
        EXPECT_EQ(rig.controller->fields().resumeJob->record.acknowledged, row.line);
    }
}

// Progress comes in far more often than it is worth writing. The start counts as a save, so the
// first write is due a second later.
TEST(ControllerResumeRecord, ProgressIsSavedAtMostOncePerSecond) {
    ResumeFolder folder;
    ControllerRig rig;
    rig.controller->setResumeStore(JobResumeStore(folder.path));
    connectIdentified(rig);
    auto job = streamJob(numberedLines(20));
    job.resumable = true;
    ASSERT_TRUE(rig.controller->stream(job));
    // Empties the queue, so that a task found below must come from the progress reports.
    rig.resume.runPending(); // the copy and the program with its record
    for (int i = 1; i <= 9; ++i) {
        rig.main.advance(0.1);
        rig.deliver({GrblEvent::Job{GrblJobState::running, i, 20}});
    }
    EXPECT_EQ(rig.resume.pendingTasks(), 0u); // 0.9 s after the start counts as the last save
    rig.main.advance(0.1);
    rig.deliver({GrblEvent::Job{GrblJobState::running, 10, 20}});
    EXPECT_EQ(rig.resume.pendingTasks(), 1u);
    rig.resume.runPending();
    // Reads through a second store object, so the number comes from the file and not from the
    // controller's memory.
    const auto stored = JobResumeStore(folder.path).load("laser");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->first.acknowledged, 10);
    rig.main.advance(0.5);
    rig.deliver({GrblEvent::Job{GrblJobState::running, 12, 20}});
    EXPECT_EQ(rig.resume.pendingTasks(), 0u);
}

// The queue is run once in mid-job and the files are checked, because their absence at the end
// would prove nothing if they had never been written.
TEST(ControllerResumeRecord, AFinishedJobDeletesItsFilesAndHidesTheOffer) {
    ResumeFolder folder;
    ControllerRig rig;
    rig.controller->setResumeStore(JobResumeStore(folder.path));
    connectIdentified(rig);
    auto job = streamJob(numberedLines(5));
    job.resumable = true;
    ASSERT_TRUE(rig.controller->stream(job));
    rig.deliver({GrblEvent::Job{GrblJobState::running, 3, 5}});
    rig.resume.runPending();
    ASSERT_TRUE(std::filesystem::exists(folder.path / "laser.json"));
    ASSERT_TRUE(std::filesystem::exists(folder.path / "laser.nc"));
    // The finish comes first and the state none after it; the deletion is then queued like the
    // writes and happens in the next run of the queue.
    rig.deliver({GrblEvent::JobFinished{}});
    rig.deliver({GrblEvent::Job{GrblJobState::none, 5, 5}});
    rig.resume.runPending();
    EXPECT_FALSE(std::filesystem::exists(folder.path / "laser.json"));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "laser.nc"));
    EXPECT_FALSE(rig.controller->fields().resumeRecord);
    EXPECT_FALSE(rig.controller->resumeOffer());
}

// An early end leaves the record in place. Whether it is offered depends on the job state, the
// selected profile and the dismissed flag, which the test changes one after another.
TEST(ControllerResumeRecord, AnEarlyEndIsOfferedUntilAJobRunsTheMachineChangesOrItIsDismissed) {
    ResumeFolder folder;
    ControllerRig rig;
    auto laser = LaserMachine::generic();
    laser.width = laser.height = 500;
    rig.controller->use(laser);
    rig.controller->setResumeStore(JobResumeStore(folder.path));
    connectIdentified(rig);
    auto job = streamJob(numberedLines(10), "sign.nc");
    job.resumable = true;
    ASSERT_TRUE(rig.controller->stream(job));
    rig.deliver({GrblEvent::Job{GrblJobState::running, 4, 10}});
    // The last status before the end supplies the position that the offer shows.
    GrblStatus at;
    at.state = "Run";
    at.workPosition = Vec3{4, 5, 0};
    rig.deliver({GrblEvent::Status{at}});
    rig.deliver({GrblEvent::JobEnded{"Stopped."}});
    EXPECT_FALSE(rig.controller->resumeOffer()); // the job state is not back to none yet
    rig.deliver({GrblEvent::Job{GrblJobState::none, 4, 10}});
    // A copy, so its values can be checked without asking the controller again.
    auto offer = rig.controller->resumeOffer();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->acknowledged, 4);
    EXPECT_EQ(offer->ended, "Stopped.");
    EXPECT_EQ(offer->position, (Vec3{4, 5, 0}));
    EXPECT_NE(std::find(rig.jobLog.begin(), rig.jobLog.end(),
                        "Resume record: \u201Csign.nc\u201D stopped after line 4 of 10: Stopped."),
              rig.jobLog.end());

    // Another machine profile hides it; coming back shows it again.
    auto other = laser;
    // Nothing but the id differs, so the record is tied to the profile's identity and not to its
    // size or name.
    other.id = Uuid::random();
    rig.controller->use(other);
    EXPECT_FALSE(rig.controller->resumeOffer());
    rig.controller->use(laser);
    EXPECT_TRUE(rig.controller->resumeOffer());

    // Dismissed: kept, stored, not offered.
    rig.controller->dismissResume();
    EXPECT_FALSE(rig.controller->resumeOffer());
    ASSERT_TRUE(rig.controller->fields().resumeRecord);
    rig.resume.runPending();
    // Read back from disk: a dismissal that lived in memory alone would bring the offer back at
    // the next launch.
    EXPECT_TRUE(JobResumeStore(folder.path).load("laser")->first.dismissed);
}

// The program's first move starts where the machine stood: a stop right
// after it rose from there is known to the line.
TEST(ControllerResumeRecord, AStopOnTheRiseOverTheStartAnswersTheExactLine) {
    ControllerRig rig("machine");
    connectIdentified(rig);
    // This status arrives before the start, which is how the controller knows where the machine
    // stood when the job began.
    GrblStatus before;
    before.state = "Idle";
    before.workPosition = Vec3{0, 0, 0};
    rig.deliver({GrblEvent::Status{before}});
    auto job = streamJob({"G0Z5", "G0X10Y10", "G1Z-1F100", "G1X20"});
    job.resumable = true;
    ASSERT_TRUE(rig.controller->stream(job));
    // Two lines are answered, but answered means accepted, not carried out. The position decides
    // how far the machine really got.
    rig.deliver({GrblEvent::Job{GrblJobState::running, 2, 4}});
    GrblStatus risen;
    risen.state = "Run";
    risen.workPosition = Vec3{0, 0, 5};
    rig.deliver({GrblEvent::Status{risen}});
    rig.deliver({GrblEvent::JobEnded{"Stopped."}});
    rig.deliver({GrblEvent::Job{GrblJobState::none, 2, 4}});
    const auto record = rig.controller->fields().resumeRecord;
    ASSERT_TRUE(record);
    EXPECT_EQ(record->startPosition, (Vec3{0, 0, 0}));
    // The stop at Z5 over X0 Y0 is the end of G0Z5 as seen from the stored start. Lines count from
    // 0, so 1 is G0X10Y10, the next one to run, and true marks the answer as exact. Without the
    // start position the first move would have no known beginning.
    const auto stop = ResumePoints::stopLine(job.program, record->acknowledged, record->position, record->startedAt,
                                             record->startPosition);
    EXPECT_EQ(stop, (ResumeStop{1, true}));

    // A resumed run starts where its set-up lines take the machine, not where it stood.
    rig.deliver({GrblEvent::Status{risen}});
    // The program is the same one again; the next assignments replace what is sent, not the
    // program the record refers to.
    auto resumed = streamJob({"G0Z5", "G0X10Y10", "G1Z-1F100", "G1X20"});
    // As a resume plan writes it: the feed rate comes back before the first cut.
    resumed.lines = {"G0Z5", "G0X10Y10", "G1X20F100"};
    resumed.preamble = 2;
    // Index 3 is G1X20, the line the run takes up again. It is sent as G1X20F100 because the
    // skipped G1Z-1F100 had set the feed rate.
    resumed.startLine = 3;
    resumed.resumable = true;
    ASSERT_TRUE(rig.controller->stream(resumed));
    ASSERT_TRUE(rig.controller->fields().resumeRecord);
    // A status was delivered just before, so the position was known; it is left out because the
    // set-up lines move the machine away from it.
    EXPECT_FALSE(rig.controller->fields().resumeRecord->startPosition);
}

// The record itself exists after the stop, but with no line answered there is no progress to
// resume, so the offer stays empty.
TEST(ControllerResumeRecord, ARecordWhoseControllerAnsweredNothingIsNeverOffered) {
    ControllerRig rig;
    connectIdentified(rig);
    auto job = streamJob(numberedLines(10));
    job.resumable = true;
    ASSERT_TRUE(rig.controller->stream(job));
    rig.deliver({GrblEvent::Job{GrblJobState::running, 0, 10}});
    rig.deliver({GrblEvent::JobEnded{"Stopped."}});
    rig.deliver({GrblEvent::Job{GrblJobState::none, 0, 10}});
    ASSERT_TRUE(rig.controller->fields().resumeRecord);
    EXPECT_FALSE(rig.controller->resumeOffer());
}

// A record and its program are stored separately and belong together. Loading compares them before
// either is published, so starting over can't run a program other than the one recorded.
TEST(ControllerResumeRecord, ALoadedRecordIsOfferedAndStartsOverOnlyWhileItsProgramMatches) {
    ResumeFolder folder;
    const auto program = StreamProgram(numberedLines(8), {}, std::nullopt);
    JobResumeRecord record("sign.nc", "laser", std::nullopt, GrblFlavor::grbl11, {"s1"}, program, 5, 0, std::nullopt,
                           std::nullopt, 700000000, std::string("Stopped."), false);
    // Written straight to the folder before a rig exists, as if an earlier launch had left it
    // there.
    JobResumeStore(folder.path).begin(record, program.lines);

    ControllerRig rig;
    rig.controller->setResumeStore(JobResumeStore(folder.path));
    rig.controller->loadResumeRecord();
    // Loading takes two steps: the resume queue reads the files, then the main queue publishes the
    // result. Both have to run, in this order.
    rig.resume.runPending();
    rig.main.runPending();
    ASSERT_TRUE(rig.controller->resumeOffer());
    connectIdentified(rig);
    rig.local->calls.clear();
    int started = 0;
    // From the card with no card present: streamed.
    ASSERT_TRUE(rig.controller->startOver(true, [&] { ++started; }));
    EXPECT_EQ(rig.local->lastJob, program.lines);
    EXPECT_EQ(rig.controller->fields().jobName, "sign.nc");
    EXPECT_EQ(rig.controller->fields().stepIDs, std::vector<std::string>{"s1"});
    rig.deliver({GrblEvent::Job{GrblJobState::running, 0, 8}});
    // Counted after the controller reported the job as running, so the callback has been called
    // once by then and not again.
    EXPECT_EQ(started, 1);

    // A program file changed on disk no longer matches its record: nothing is published or started.
    ResumeFolder changed;
    auto edited = program.lines;
    edited[3] = "G1X99F3000";
    // The record still describes the original program, while the file gets the edited line:
    // G1X3F3000 at index 3 became G1X99F3000.
    JobResumeStore(changed.path).begin(record, edited);
    ControllerRig later;
    later.controller->setResumeStore(JobResumeStore(changed.path));
    later.controller->loadResumeRecord();
    later.resume.runPending();
    later.main.runPending();
    connectIdentified(later);
    EXPECT_FALSE(later.controller->fields().resumeRecord);
    EXPECT_FALSE(later.controller->startOver(false, {}));
    EXPECT_TRUE(later.local->lastJob.empty());
}

// The load and the start overlap: the old record has been read but not yet published when the new
// job creates its own. Publishing it late would replace the record of the running job with one of
// a different program.
TEST(ControllerResumeRecord, ARecordLoadedAfterAJobStartedIsNotPublished) {
    ResumeFolder folder;
    const auto program = StreamProgram(numberedLines(8), {}, std::nullopt);
    JobResumeRecord record("old.nc", "laser", std::nullopt, GrblFlavor::grbl11, {}, program, 5, 0, std::nullopt,
                           std::nullopt, 700000000, std::string("Stopped."), false);
    JobResumeStore(folder.path).begin(record, program.lines);
    ControllerRig rig;
    rig.controller->setResumeStore(JobResumeStore(folder.path));
    connectIdentified(rig);
    rig.controller->loadResumeRecord();
    rig.resume.runPending(); // the load is done; its result waits on the main queue
    auto job = streamJob({"G0X1", "G0X2"}, "new.nc");
    job.resumable = true;
    ASSERT_TRUE(rig.controller->stream(job));
    // Delivers the late result, which has to be dropped.
    rig.main.runPending();
    ASSERT_TRUE(rig.controller->fields().resumeRecord);
    EXPECT_EQ(rig.controller->fields().resumeRecord->job, "new.nc");
}

// ALARM:5 after half a minute of probing on line 4: lines 1 to 3 had run to
// their end, so the offer names line 4, whatever the planner's depth.
TEST(ControllerResumeRecord, AnAlarmDuringAProbeStopsAtTheProbesLine) {
    ResumeFolder folder;
    ControllerRig rig;
    rig.controller->setResumeStore(JobResumeStore(folder.path));
    connectIdentified(rig);
    // The probe G38.2 is the fourth line, index 3.
    auto job = streamJob({"G21 G90", "G0 Z5", "G0 X10 Y10", "G38.2 Z-20 F10", "G0 Z5", "M30"}, "probe.nc");
    job.resumable = true;
    ASSERT_TRUE(rig.controller->stream(job));
    // Three lines are answered and the probe is not, so it is the line the controller is still
    // busy with.
    rig.deliver({GrblEvent::Job{GrblJobState::running, 3, 6}});
    GrblStatus at;
    at.state = "Run";
    at.workPosition = Vec3{10, 10, -1};
    rig.deliver({GrblEvent::Status{at}});
    rig.main.advance(36);
    // The order is that of a real stop: the alarm, the end of the job, then the state none. The
    // counts in that last event are 0 of 0 and must not overwrite the three lines already
    // recorded.
    rig.deliver({GrblEvent::Alarm{5}});
    rig.deliver({GrblEvent::JobEnded{"Alarm: Probe failed."}});
    rig.deliver({GrblEvent::Job{GrblJobState::none, 0, 0}});
    const auto& f = rig.controller->fields();
    ASSERT_TRUE(f.resumeStop);
    // Counted from 0, so 3 is the probe itself.
    EXPECT_EQ(f.resumeStop->line, 3);
    ASSERT_TRUE(rig.controller->resumeOffer());
}

} // namespace
} // namespace quarn
