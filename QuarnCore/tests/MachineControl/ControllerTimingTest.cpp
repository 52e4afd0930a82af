// Job clock, progress, time learning and keeping the computer awake.
#include <cmath>

#include "ControllerTestSupport.h"
#include "QuarnCore/JobRun/JobProgress.h"
#include "QuarnCore/Machine/LaserMachine.h"

namespace quarn {
namespace {

using controllertest::connectIdentified;
using controllertest::ControllerRig;
using controllertest::streamJob;

// The bed is widened to 1000 by 1000 so that the 400 mm moves below lie inside it, whatever size
// generic() gives. Tests that later look up the learned factor keep the returned laser in a local,
// because the settings key is built from its id.
LaserMachine roomyLaser() {
    auto laser = LaserMachine::generic();
    laser.width = 1000;
    laser.height = 1000;
    return laser;
}

// Sets the state text alone and leaves the positions at their defaults. The frame test adds
// positions on top of this.
GrblStatus stateOf(const std::string& state) {
    GrblStatus status;
    status.state = state;
    return status;
}

// A stored number above zero is held between 0.5 and 3, so 5.0 reads as 3.0 and 0.2 as 0.5. Zero,
// a negative number and text count as no usable value and give the neutral 1.0. Zero is therefore
// not raised to 0.5, although it lies below the lower bound.
TEST(ControllerTiming, TheLearnedFactorIsReadClampedAndSanitised) {
    const Uuid id = Uuid::random();
    const std::string key = JobTimeLearning::key(id.string());
    struct Row {
        SettingValue stored;
        double expected;
    };
    for (const auto& row : std::vector<Row>{{5.0, 3.0}, {0.2, 0.5}, {0.0, 1.0}, {-1.0, 1.0}, {std::string("x"), 1.0},
                                            {1.7, 1.7}}) {
        MemorySettingsStore settings;
        settings.setValue(key, row.stored);
        EXPECT_DOUBLE_EQ(LaserController::timeFactor(&settings, id), row.expected);
    }
    // With nothing stored, or with no machine id to build a key from, the factor is 1.0, which
    // leaves an estimate unchanged.
    MemorySettingsStore empty;
    EXPECT_DOUBLE_EQ(LaserController::timeFactor(&empty, id), 1.0);
    EXPECT_DOUBLE_EQ(LaserController::timeFactor(&empty, std::nullopt), 1.0);
}

// A 40 s program run in 80 s moves the factor 0.4 of the way from 1 to 2; a
// program estimated under 30 s teaches nothing.
TEST(ControllerTiming, AFinishedJobTeachesTheFactorOnlyFromLongEstimates) {
    struct Row {
        const char* line;
        double runSeconds;
        std::optional<double> stored;
        const char* result;
    };
    // F600 is 600 mm a minute, or 10 mm a second, so 400 mm is estimated at 40 s and 250 mm at 25
    // s. For the first row 80 / 40 = 2 and 1 + 0.4 * (2 - 1) = 1.4 is stored. The second estimate
    // is below 30 s, so nothing is stored. Both runs took 80 s, which the result text gives as 1
    // min.
    for (const auto& row : std::vector<Row>{
             {"G1X400F600", 80, 1.4, "Done in 1 min (estimated under 1 min)."},
             {"G1X250F600", 80, std::nullopt, "Done in 1 min (estimated under 1 min)."},
         }) {
        SCOPED_TRACE(row.line);
        ControllerRig rig;
        const auto laser = roomyLaser();
        rig.controller->use(laser);
        std::vector<std::string> finished;
        rig.controller->hooks().onStepsFinished = [&](const std::vector<std::string>& ids) { finished = ids; };
        connectIdentified(rig);
        auto job = streamJob({row.line});
        job.learn = true;
        job.steps = {"step-a", "step-b"};
        ASSERT_TRUE(rig.controller->stream(job));
        // The clock starts with the first running event, so the time must be advanced after it.
        // The run then ends in three steps: all lines acknowledged, JobFinished, and the job state
        // going back to none.
        rig.deliver({GrblEvent::Job{GrblJobState::running, 0, 1}});
        rig.main.advance(row.runSeconds);
        rig.deliver({GrblEvent::Job{GrblJobState::running, 1, 1}});
        rig.deliver({GrblEvent::JobFinished{}});
        rig.deliver({GrblEvent::Job{GrblJobState::none, 1, 1}});
        // The stored value is optional, so the short row expects the key to be absent and not
        // merely to hold 1.0.
        EXPECT_EQ(rig.settings.number(JobTimeLearning::key(laser.id.string())), row.stored);
        EXPECT_EQ(rig.controller->fields().lastResult, row.result);
        // The step ids reach the hook when the job finishes, and the controller's own list is
        // empty afterwards, so a later job doesn't inherit them.
        EXPECT_EQ(finished, (std::vector<std::string>{"step-a", "step-b"}));
        EXPECT_TRUE(rig.controller->fields().stepIDs.empty());
        EXPECT_FALSE(rig.controller->fields().progress);
        EXPECT_EQ(rig.main.activeTimers(), 0u); // the tick is gone
    }
}

// Ten seconds of running, thirty held and five more running must read as 15 s elapsed, not 45.
// Both held states carry a number after the colon, so the pause has to be recognised with that
// suffix present.
TEST(ControllerTiming, HoldAndDoorStopTheClockAndTheTickShowsIt) {
    for (const std::string held : {"Hold:0", "Door:1"}) {
        SCOPED_TRACE(held);
        ControllerRig rig;
        rig.controller->use(roomyLaser());
        connectIdentified(rig);
        ASSERT_TRUE(rig.controller->stream(streamJob({"G1X400F600", "G1X0"})));
        rig.deliver({GrblEvent::Job{GrblJobState::running, 0, 2}});
        rig.deliver({GrblEvent::Status{stateOf("Run")}});
        rig.main.advance(10);
        EXPECT_NEAR(rig.controller->fields().progress->elapsed, 10, 1e-6);
        rig.deliver({GrblEvent::Status{stateOf(held)}});
        // The pause shows as soon as the status arrives, before any time has passed on the queue.
        ASSERT_TRUE(rig.controller->fields().progress);
        EXPECT_TRUE(rig.controller->fields().progress->paused);
        // Half a minute of ticks during the hold must leave elapsed at 10. A clock that went on
        // counting would read 40 here.
        rig.main.advance(30);
        EXPECT_NEAR(rig.controller->fields().progress->elapsed, 10, 1e-6);
        EXPECT_TRUE(rig.controller->fields().progress->paused);
        rig.deliver({GrblEvent::Status{stateOf("Run")}});
        rig.main.advance(5);
        EXPECT_NEAR(rig.controller->fields().progress->elapsed, 15, 1e-6);
        EXPECT_FALSE(rig.controller->fields().progress->paused);
    }
}

// A frame fits in the controller's planner whole, so every line is acknowledged
// at once: its progress follows the reported position along the outline.
TEST(ControllerTiming, AFrameFollowsTheMachineAlongItsMoves) {
    ControllerRig rig;
    const auto laser = roomyLaser();
    rig.controller->use(laser);
    connectIdentified(rig);
    // Work and machine position are set to the same point, so there is no offset between them and
    // the expected times can be worked out from either.
    auto at = [](double x, double y) {
        GrblStatus s = stateOf("Run");
        s.workPosition = Vec3{x, y, 0};
        s.machinePosition = s.workPosition;
        return s;
    };
    // The machine has to report where it stands before the frame starts, since the first rapid is
    // measured from that point: from 0,0 to the corner at 10,10.
    rig.deliver({GrblEvent::Status{at(0, 0)}});
    rig.controller->frame(Rect2{10, 10, 110, 60}, 1200, std::nullopt);
    const int total = static_cast<int>(rig.local->lastJob.size());
    ASSERT_GT(total, 5);
    // All lines are reported as done straight away. Progress counted in lines would be complete
    // here, before the head has moved at all.
    rig.deliver({GrblEvent::Job{GrblJobState::running, total, total}});
    // Distance over speed: the rapid to the corner, then edges of 100 and 50 mm at 1200 mm/min.
    const double rapid = std::hypot(10.0, 10.0) / laser.rapidRate * 60;
    // The outline is 300 mm long and 1200 mm/min is 20 mm a second, so the four edges take 5 + 2.5
    // + 5 + 2.5 = 15 s after the rapid.
    const double whole = rapid + 15;
    struct Row {
        double x, y;
        double seconds; // into the frame at that point
    };
    // The points follow the outline from 10,10 to 110,10, then 110,60, 10,60 and back. At 35,60
    // the head has done two edges (7.5 s) and 75 mm of the third (3.75 s), which makes 11.25 s
    // after the rapid. At 10,20 it is 12.5 s plus 40 mm, or 2 s, into the edges.
    const Row rows[] = {
        {5, 5, rapid / 2},           // on the way to the corner
        {60, 10, rapid + 2.5},       // half the first edge
        {110, 35, rapid + 6.25},     // half the second
        {35, 60, rapid + 11.25},     // three quarters of the third
        {10, 20, rapid + 14.5},      // near the end of the last
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.x) + ", " + std::to_string(row.y));
        rig.deliver({GrblEvent::Status{at(row.x, row.y)}});
        // One second of queue time lets the tick take in the new position. The expected values
        // depend on the position alone, so that second must not show up in the fraction or the
        // time remaining.
        rig.main.advance(1);
        const auto& p = rig.controller->fields().progress;
        ASSERT_TRUE(p);
        EXPECT_NEAR(p->fraction, row.seconds / whole, 1e-3);
        ASSERT_TRUE(p->remaining);
        EXPECT_NEAR(*p->remaining, whole - row.seconds, 1e-2);
    }
}

TEST(ControllerTiming, ALargeProgramsEstimateArrivesLaterAndOnlyForItsOwnJob) {
    ControllerRig rig;
    rig.controller->use(roomyLaser());
    connectIdentified(rig);
    // Every second line is turned into X0, so the head goes back and forth between 0 and 1 and the
    // lines after the first are real moves.
    std::vector<std::string> large(5000, "G1X1F600");
    for (std::size_t i = 0; i < large.size(); i += 2) large[i] = "G1X0F600";
    ASSERT_TRUE(rig.controller->stream(streamJob(large, "large.nc")));
    EXPECT_FALSE(rig.controller->fields().tracker.estimate); // Start returned before estimating
    rig.deliver({GrblEvent::Job{GrblJobState::running, 10, 5000}});
    ASSERT_TRUE(rig.controller->fields().progress);
    EXPECT_FALSE(rig.controller->fields().progress->estimatedTotal);
    // The estimate is worked out on the background queue and handed over on the main queue, so the
    // two have to be run in this order. Until then the job has progress but no estimated total.
    rig.background.runPending();
    rig.main.runPending();
    ASSERT_TRUE(rig.controller->fields().tracker.estimate);
    EXPECT_EQ(rig.controller->fields().tracker.estimate->lineCount(), 5000);
    EXPECT_TRUE(rig.controller->fields().progress->estimatedTotal);

    // A second job started before the first one's estimate is done never receives it.
    EXPECT_FALSE(rig.controller->stream(streamJob(large, "first.nc"))); // a job still runs
    rig.deliver({GrblEvent::Job{GrblJobState::none, 0, 0}});
    ASSERT_TRUE(rig.controller->stream(streamJob(large, "first.nc")));
    // first.nc ends while its estimate still waits on the background queue. The two-line second.nc
    // is small enough to have its estimate as soon as stream returns.
    rig.deliver({GrblEvent::Job{GrblJobState::none, 0, 0}});
    ASSERT_TRUE(rig.controller->stream(streamJob({"G1X5F600", "G1X0"}, "second.nc")));
    ASSERT_TRUE(rig.controller->fields().tracker.estimate);
    // Now the estimate for first.nc is worked out and delivered late. It must be dropped: the line
    // count stays 2 and does not become 5000.
    rig.background.runPending();
    rig.main.runPending();
    EXPECT_EQ(rig.controller->fields().tracker.estimate->lineCount(), 2);
}

// This job was not started through stream; the controller learns of it from events. JobInfo says
// it has already run for 120 s, so three more seconds give 123. The result names no estimate, and
// no factor is stored.
TEST(ControllerTiming, AJoinedJobIsTimedFromItsReportedStartButTeachesNothing) {
    ControllerRig rig;
    const auto laser = roomyLaser();
    rig.controller->use(laser);
    connectIdentified(rig);
    rig.deliver({GrblEvent::JobInfo{"relay.nc", 120}});
    rig.deliver({GrblEvent::Job{GrblJobState::running, 5, 10}});
    rig.main.advance(3);
    EXPECT_NEAR(rig.controller->fields().progress->elapsed, 123, 1e-6);
    rig.deliver({GrblEvent::JobFinished{}});
    EXPECT_FALSE(rig.settings.number(JobTimeLearning::key(laser.id.string())));
    EXPECT_EQ(rig.controller->fields().lastResult, "Done in 2 min.");
}

// Destroying the controller in the middle of a job must take its timer off the queue, or the tick
// could fire after the controller is gone.
TEST(ControllerTiming, AReleasedControllerLeavesNoTickBehind) {
    ControllerRig rig;
    connectIdentified(rig);
    rig.deliver({GrblEvent::Job{GrblJobState::running, 0, 5}});
    EXPECT_EQ(rig.main.activeTimers(), 1u);
    rig.controller.reset();
    EXPECT_EQ(rig.main.activeTimers(), 0u);
}

TEST(ControllerKeepAwake, TwoRunningControllersHoldOneActivityUntilTheSecondEnds) {
    ControllerRig laser("laser");
    // The second rig borrows the first one's keepAwake by pointer. It must be declared after laser
    // so that it is destroyed first.
    ControllerRig cnc("machine", {}, &laser.keepAwake);
    connectIdentified(laser);
    connectIdentified(cnc);
    laser.deliver({GrblEvent::Job{GrblJobState::running, 0, 5}});
    cnc.deliver({GrblEvent::Job{GrblJobState::running, 0, 5}});
    EXPECT_EQ(laser.awake.calls, std::vector<std::string>{"begin Tavren: a job is running on the laser"});
    EXPECT_EQ(laser.keepAwake.holders(), 2);
    // One holder of the two lets go, so the activity goes on and no new call is made. The end call
    // comes when the holder count falls to zero.
    laser.deliver({GrblEvent::Job{GrblJobState::none, 5, 5}});
    EXPECT_EQ(laser.awake.calls.size(), 1u);
    cnc.deliver({GrblEvent::Job{GrblJobState::none, 5, 5}});
    EXPECT_EQ(laser.awake.calls.back(), "end");
    EXPECT_FALSE(laser.keepAwake.active());
}

TEST(ControllerKeepAwake, ADisconnectReleasesAndOnIsLoggedOnce) {
    ControllerRig rig;
    connectIdentified(rig);
    // Three running events in a row must take one hold and write one log line. Taking a hold on
    // each event would unbalance the count.
    for (int i = 0; i < 3; ++i) rig.deliver({GrblEvent::Job{GrblJobState::running, i, 5}});
    EXPECT_TRUE(rig.controller->keepsAwake());
    rig.deliver({GrblEvent::Disconnected{std::string("Cable out.")}});
    // The hold depends on the connection as well as on the job state: it is released here although
    // the state still reads running.
    EXPECT_FALSE(rig.controller->keepsAwake());
    EXPECT_EQ(rig.controller->fields().jobState, GrblJobState::running); // the session has not said otherwise
    EXPECT_EQ(rig.jobLog, (std::vector<std::string>{"Keep awake on: Tavren: a job is running on the laser",
                                                     "Keep awake off: Tavren: a job is running on the laser"}));
    EXPECT_EQ(rig.awake.calls, (std::vector<std::string>{"begin Tavren: a job is running on the laser", "end"}));
}

} // namespace
} // namespace quarn
