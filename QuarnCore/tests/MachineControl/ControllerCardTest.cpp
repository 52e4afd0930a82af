/*
 * Runs jobs from a laser's SD card through a LaserController whose board, sessions and clocks are
 * fakes, and checks the run's phases, console lines and session calls. A test starts a run, calls
 * settle() so the upload and start command pass through the card's worker and back over the main
 * queue, then feeds status reports that take the run from Verifying to Running to its end. Time
 * moves when a test advances the main queue, so waits such as the 2 s of Idle or the 10 s start
 * limit are exact. A run that ends leaves cardRun empty, while a failed one stays there in the
 * Failed phase.
 */
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "QuarnCore/Machine/GrblConnection.h"

using namespace quarn;
using namespace quarn::controllertest;

namespace {

LaserMachine cardLaser() {
    auto laser = LaserMachine::generic();
    laser.name = "Shop";
    laser.connection = MachineConnection::myNetwork("10.0.0.7", 23);
    return laser;
}

// The sd field is set when either argument is given, so report("Run") stands for a board that
// sends no card progress, and the two kinds of finish can be tested apart. The fixed position 1,
// 2, 3 is what the alarm test later looks for in the log as MPos 1.000,2.000,3.000.
GrblStatus report(const std::string& state, std::optional<double> sdPercent = std::nullopt,
                  std::optional<std::string> file = std::nullopt) {
    GrblStatus s;
    s.state = state;
    if (sdPercent || file) s.sd = GrblSDProgress{sdPercent, file};
    s.machinePosition = Vec3{1, 2, 3};
    s.workPosition = Vec3{1, 2, 3};
    return s;
}

// A laser on a Wi-Fi board with a card, connected and identified; the
// presence answer delivered.
struct CardRig : ControllerRig {
    // The board must be in place before settle(), because that is when the worker asks it about
    // the card. After the constructor the rig is past the presence question, so a test that needs
    // the state before the answer has to build a plain ControllerRig.
    explicit CardRig(const std::string& presence = "SD card detected") {
        cardBoard = fake::FakeCardBoard({fake::FakeCardBoard::Shape::fluidNC, 4LL << 30, presence, true});
        controller->use(cardLaser());
        controller->connect(115200, GrblFlavor::grbl11, std::nullopt, {});
        deliver({GrblEvent::Connected{}});
        ControllerIdentity id;
        id.firmware = ControllerFirmware::fluidNC;
        deliver({GrblEvent::Identified{id}});
        settle();
    }
    // Lets the card's worker and then the main queue run.
    void settle() {
        // The worker's results come back as tasks on the main queue, so the worker has to run
        // first. In the other order they would stay queued and the fields would look unchanged.
        card.runPending();
        main.runPending();
    }
    void status(const GrblStatus& s) { deliver({GrblEvent::Status{s}}); }
    const LaserController::Fields& f() const { return controller->fields(); }
    // Needs a current run, since cardRun is dereferenced unchecked. Tests that expect the run to
    // be over look at f().cardRun instead.
    const CardRunPhase& phase() const { return f().cardRun->phase; }
    bool consoleHas(const std::string& text) const {
        // Compares the whole text, so a line that merely contains the words does not count.
        for (const auto& l : f().console.lines())
            if (l.entry.text == text) return true;
        return false;
    }
    bool called(const std::string& call) const {
        // Searches the whole log since the rig was built, with an exact match. It can't tell a new
        // call from an earlier one, which is why the stop test counts resets instead.
        return std::find(local->calls.begin(), local->calls.end(), call) != local->calls.end();
    }
    // Goes up when the controller calls the started action, which the tests expect at the first
    // Run report and not at the upload.
    int startedCalls = 0;
    // Returns whether the controller took the job. The action captures this, so the rig must stay
    // where it was built for as long as the controller may call it.
    bool run(std::vector<std::string> lines = {"G0 X1", "G0 X2"}) {
        return controller->runFromCard(lines, "Sign", {"step-1"}, true, [this] { ++startedCalls; });
    }
};

// Uses ControllerRig directly, because CardRig has already settled and the moment without an
// answer would be gone. The choice goes from none to useCard once both queues have run.
TEST(ControllerCard, PresenceDecidesTheChoice) {
    ControllerRig before;
    before.controller->use(cardLaser());
    before.controller->connect(115200, GrblFlavor::grbl11, std::nullopt, {});
    before.deliver({GrblEvent::Connected{}});
    EXPECT_EQ(before.controller->cardChoice(), LaserController::CardChoice::none); // no answer yet
    before.card.runPending();
    before.main.runPending();
    EXPECT_EQ(before.controller->cardChoice(), LaserController::CardChoice::useCard);
    EXPECT_EQ(before.log.back(), "card: [ESP200] says present");

    // An answer that can't be read as a card being present gives streamOnly, which differs from
    // the none of a question still open.
    CardRig unknown("hello there");
    EXPECT_EQ(unknown.controller->cardChoice(), LaserController::CardChoice::streamOnly);

    // An answer that arrives after the link closed is dropped.
    ControllerRig late;
    late.controller->use(cardLaser());
    late.controller->connect(115200, GrblFlavor::grbl11, std::nullopt, {});
    late.deliver({GrblEvent::Connected{}});
    late.deliver({GrblEvent::Disconnected{std::nullopt}});
    late.card.runPending();
    late.main.runPending();
    EXPECT_FALSE(late.controller->fields().cardPresence);
}

TEST(ControllerCard, UploadStartFollowAndFinishWithoutCardProgress) {
    CardRig rig;
    // A job without lines is refused and leaves no run behind, so the next call is accepted.
    EXPECT_FALSE(rig.run({}));
    ASSERT_TRUE(rig.run());
    const std::string file = rig.f().cardRun->file;
    // rfind with position 0 matches at the start only, so this tests the prefix and leaves the
    // rest of the generated name open.
    EXPECT_EQ(file.rfind("tavren-", 0), 0u);
    EXPECT_EQ(rig.f().cardRun->bytes, 12); // two lines and their line feeds
    EXPECT_TRUE(rig.controller->cardBusy());
    EXPECT_TRUE(rig.called("longSilence on"));
    EXPECT_TRUE(rig.consoleHas("Card: uploading " + file + " (12 bytes) for \u201CSign\u201D"));
    EXPECT_FALSE(rig.run()); // one run at a time

    // One settle carries the upload and the start command. The run then waits in Verifying,
    // because the started file counts as running only when a status report says so.
    rig.settle();
    EXPECT_TRUE(rig.called("longSilence off"));
    EXPECT_EQ(rig.cardBoard.files.at(file), "G0 X1\nG0 X2\n");
    EXPECT_EQ(rig.cardBoard.started, file);
    ASSERT_TRUE(rig.phase().as<CardRunPhase::Verifying>());
    EXPECT_TRUE(rig.f().cardRun->startSent);
    // Still refused after the upload is done: a run waiting for its first report blocks a new one
    // just as an upload does.
    EXPECT_FALSE(rig.controller->runFromCard({"G0"}, "x", {}, false, {}));

    rig.status(report("Run"));
    ASSERT_TRUE(rig.phase().as<CardRunPhase::Running>());
    EXPECT_EQ(rig.startedCalls, 1);
    EXPECT_EQ(rig.f().jobName, "Sign");
    // A repeated Run report must not call the started action again.
    rig.status(report("Run"));
    EXPECT_EQ(rig.startedCalls, 1);

    // Idle must last 2 s without card progress: finished on the third report.
    rig.status(report("Idle"));
    rig.main.advance(1);
    rig.status(report("Idle"));
    // Idle has lasted 1 s here, short of the 2 s.
    ASSERT_TRUE(rig.f().cardRun);
    rig.main.advance(1);
    rig.status(report("Idle"));
    EXPECT_FALSE(rig.f().cardRun);
    EXPECT_EQ(rig.f().finishedCount, 1);
    EXPECT_TRUE(rig.consoleHas("Card: \u201CSign\u201D finished"));
    // Gives the worker its chance to delete the file, so that finding it afterwards means
    // something.
    rig.settle();
    EXPECT_TRUE(rig.cardBoard.files.count(file)); // an inferred finish leaves the file
}

// Idle starts at 0 s, Run returns at 1.5 s, and Idle starts again at 2 s. The last report at 3.5 s
// is therefore 1.5 s into the new wait and the run stays. Counted from the first Idle it would be
// 3.5 s, and the run would have ended.
TEST(ControllerCard, RunAndIdleResetsTheWait) {
    CardRig rig;
    rig.run();
    rig.settle();
    rig.status(report("Run"));
    rig.status(report("Idle"));
    rig.main.advance(1.5);
    rig.status(report("Run"));
    rig.main.advance(0.5);
    rig.status(report("Idle"));
    rig.main.advance(1.5);
    rig.status(report("Idle"));
    EXPECT_TRUE(rig.f().cardRun);
}

TEST(ControllerCard, CardProgressDrivesPercentAndFinish) {
    CardRig rig;
    std::vector<std::string> lines(200, "G0 X1");
    rig.run(lines);
    rig.settle();
    const std::string file = rig.f().cardRun->file;
    rig.status(report("Run", 1, file)); // the first report confirms the start
    rig.status(report("Run", 37.5, file));
    ASSERT_TRUE(rig.f().progress);
    // The board reports percent and the progress holds a fraction: 37.5 becomes 0.375.
    EXPECT_DOUBLE_EQ(rig.f().progress->fraction, 0.375);
    rig.status(report("Hold:0", 40, file));
    EXPECT_TRUE(rig.f().progress->paused);
    rig.status(report("Run", 50, file));
    EXPECT_FALSE(rig.f().progress->paused);
    // One Idle report is enough here, with no time advanced. The run has had card progress, so its
    // disappearance is the end and the 2 s wait does not apply.
    rig.status(report("Idle"));
    EXPECT_FALSE(rig.f().cardRun); // the progress field went away: done
    // The worker deletes the file after a finish the card's own progress has shown, unlike the
    // inferred finish above.
    rig.settle();
    EXPECT_FALSE(rig.cardBoard.files.count(file));
}

TEST(ControllerCard, StartWatchAndDwells) {
    CardRig rig;
    rig.run();
    rig.settle();
    // No status report arrives in this part, so the main queue's timer alone must end the wait:
    // Verifying still holds at 9.9 s and has failed by 10.1 s.
    rig.main.advance(9.9);
    EXPECT_TRUE(rig.phase().as<CardRunPhase::Verifying>());
    rig.main.advance(0.2);
    ASSERT_TRUE(rig.phase().as<CardRunPhase::Failed>());
    EXPECT_EQ(rig.phase().as<CardRunPhase::Failed>()->failure,
              (CardJobFailure{CardJobFailure::UploadFailed{"the laser didn't start it"}}));
    // The failed run is still in cardRun, but it no longer counts as busy.
    EXPECT_FALSE(rig.controller->cardBusy());

    // A spindle dwell: Idle through "G4 P5" is not the end.
    CardRig dwell;
    dwell.run({"M3 S1000", "G4 P5", "G1 X10 F600"});
    dwell.settle();
    dwell.status(report("Run"));
    // Idle is reported at 0 to 5 s and the loop ends at 6 s. The limit is the 2 s wait plus the 5
    // s dwell, so the run is still there; the next report at 7.1 s ends it.
    for (int i = 0; i < 6; ++i) {
        dwell.status(report("Idle"));
        dwell.main.advance(1);
    }
    EXPECT_TRUE(dwell.f().cardRun);
    dwell.main.advance(1.1);
    dwell.status(report("Idle"));
    EXPECT_FALSE(dwell.f().cardRun);
}

// Only a dwell the controller carries out holds the run open past its idle
// wait: one in a comment does not, nor does a P too large to be a number.
TEST(ControllerCard, AnIdleRunEndsAfterItsLongestDwell) {
    // The dwell is the number of seconds expected on top of the 2 s idle wait, and 0 means the P
    // words in the lines must not count. With several dwells the longest counts, not the sum: 1.5
    // and 4.25 give 4.25. The 400 digits are beyond the range of a double.
    struct Row {
        const char* name;
        std::vector<std::string> lines;
        double dwell;
    };
    const Row rows[] = {
        {"a dwell", {"M3 S1000", "G4 P5", "G1 X10 F600"}, 5},
        {"the longest of two", {"G04 P1.5", "G1 X1 F600", "g4p4.25"}, 4.25},
        {"in parentheses", {"M3 S1000", "G1 X1 F600 (G4 P60)", "(G4 P60)"}, 0},
        {"after a semicolon", {"G1 X1 F600 ; G4 P60", "; G4 P60"}, 0},
        {"a P of 400 digits", {"G4 P" + std::string(400, '9'), "G1 X1 F600"}, 0},
        {"a G word without its number", {"XG4 P60"}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CardRig rig;
        rig.run(r.lines);
        rig.settle();
        rig.status(report("Run"));
        // Idle for two seconds past the dwell, in steps of a tenth.
        const int steps = int(std::lround(10 * (2 + r.dwell)));
        // For a 5 s dwell this is 70 steps, with reports from 0 to 6.9 s that must all leave the
        // run open. For 4.25 s, 62.5 rounds up to 63 steps and the last report in the loop is at
        // 6.2 s, still under 6.25 s.
        for (int i = 0; i < steps; ++i) {
            rig.status(report("Idle"));
            ASSERT_TRUE(rig.f().cardRun) << "finished after " << i / 10.0 << " s idle";
            rig.main.advance(0.1);
        }
        // The extra hundredth puts the last report past the limit even if the added tenths come
        // out slightly short.
        rig.main.advance(0.01);
        rig.status(report("Idle"));
        EXPECT_FALSE(rig.f().cardRun);
    }
}

TEST(ControllerCard, CancelAndLateReports) {
    CardRig rig;
    rig.run();
    // Canceled before the worker has run, so the run must go at once and not when the runner ends.
    rig.controller->cancelCardUpload();
    EXPECT_FALSE(rig.f().cardRun);
    EXPECT_TRUE(rig.consoleHas("Card: upload canceled; nothing is running"));
    rig.settle(); // the runner ends cancelled under the old token
    EXPECT_FALSE(rig.f().cardRun);
    EXPECT_FALSE(rig.cardBoard.started);
    EXPECT_EQ(rig.startedCalls, 0);

    CardRig dropped;
    dropped.run();
    // A drop during the upload keeps the run as Failed with its reason, where a cancel clears it.
    // The runner's own late end, delivered by the settle below, must not replace that phase.
    dropped.deliver({GrblEvent::Disconnected{std::nullopt}});
    ASSERT_TRUE(dropped.phase().as<CardRunPhase::Failed>());
    EXPECT_EQ(dropped.phase().as<CardRunPhase::Failed>()->failure,
              (CardJobFailure{CardJobFailure::UploadFailed{"the Wi-Fi connection dropped"}}));
    dropped.settle();
    EXPECT_TRUE(dropped.phase().as<CardRunPhase::Failed>());
}

TEST(ControllerCard, FailuresTryAgainAndStreamInstead) {
    CardRig rig;
    // One fault is queued, so the first upload fails and the second try goes through.
    rig.cardBoard.uploadFaults.push_back(CardHTTPError::status(413));
    rig.run();
    rig.settle();
    ASSERT_TRUE(rig.phase().as<CardRunPhase::Failed>());
    const std::string firstFile = rig.f().cardRun->file;
    const int token = rig.f().cardToken;
    rig.main.advance(2);
    rig.controller->cardTryAgain();
    ASSERT_TRUE(rig.f().cardRun);
    // A new file name and a higher token keep the two tries apart, so something arriving late from
    // the first can't be taken for the second.
    EXPECT_NE(rig.f().cardRun->file, firstFile);
    EXPECT_GT(rig.f().cardToken, token);
    rig.settle();
    rig.status(report("Run"));
    EXPECT_EQ(rig.startedCalls, 1); // the failed run's action went on

    CardRig instead;
    instead.cardBoard.uploadFaults.push_back(CardHTTPError::status(413));
    instead.run();
    instead.settle();
    instead.controller->cardStreamInstead();
    EXPECT_FALSE(instead.f().cardRun);
    // The job's name and its two lines survive the failure and go to the session as an ordinary
    // streamed job.
    EXPECT_TRUE(instead.called("start Sign 2"));
}

TEST(ControllerCard, StopWelcomeAlarmAndLostContact) {
    CardRig rig;
    rig.run();
    rig.settle();
    rig.status(report("Run"));
    // During a card run the message that the laser stopped answering is replaced by the
    // lost-contact text. Any other text gives no replacement.
    EXPECT_EQ(rig.controller->cardLostContact(GrblConnection::stoppedAnsweringMessage("laser", true)),
              CardJobText::lostContact("laser"));
    EXPECT_FALSE(rig.controller->cardLostContact("something else"));

    // Stopping has two steps: the feed hold goes out now, and the soft reset waits until a report
    // shows the machine at rest. Hold:0 means the hold is complete, Hold:1 that it is still
    // slowing down.
    EXPECT_TRUE(rig.controller->cardStop());
    EXPECT_TRUE(rig.called("realtime " + std::to_string(int(Grbl::Realtime::feedHold))));
    EXPECT_TRUE(rig.phase().as<CardRunPhase::Stopping>());
    rig.main.advance(0.4);
    rig.status(report("Hold:0"));
    EXPECT_FALSE(rig.f().cardRun);
    EXPECT_EQ(rig.f().lastResult, "Sign ended: Stopped.");
    EXPECT_TRUE(rig.called("realtime " + std::to_string(int(Grbl::Realtime::softReset))));
    const auto resets = std::count(rig.local->calls.begin(), rig.local->calls.end(),
                                   "realtime " + std::to_string(int(Grbl::Realtime::softReset)));
    // The run is over, so a timer left from the stop must not send another reset; the count has to
    // stay the same.
    rig.main.advance(2);
    EXPECT_EQ(std::count(rig.local->calls.begin(), rig.local->calls.end(),
                         "realtime " + std::to_string(int(Grbl::Realtime::softReset))),
              resets);

    // A machine still moving is not reset at 1.5 s, only when it rests or at 10 s.
    CardRig moving;
    moving.run();
    moving.settle();
    moving.status(report("Run"));
    moving.controller->cardStop();
    const std::string reset_ = "realtime " + std::to_string(int(Grbl::Realtime::softReset));
    for (int i = 0; i < 36; ++i) { // 9 s of fresh reports that the hold still moves
        moving.main.advance(0.25);
        moving.status(report("Hold:1"));
    }
    EXPECT_FALSE(moving.called(reset_));
    EXPECT_TRUE(moving.phase().as<CardRunPhase::Stopping>());
    // Six more quarter seconds bring the total from 9 to 10.5 s, past the limit at which the reset
    // goes out even though the machine still reports motion.
    for (int i = 0; i < 6; ++i) {
        moving.main.advance(0.25);
        moving.status(report("Hold:1"));
    }
    EXPECT_TRUE(moving.called(reset_));
    EXPECT_FALSE(moving.f().cardRun);

    // A welcome soon after connecting is the link's; later it is a reset.
    CardRig reset;
    reset.run();
    reset.settle();
    reset.status(report("Run"));
    reset.deliver({GrblEvent::Welcome{"Grbl 1.1h ['$' for help]"}});
    EXPECT_TRUE(reset.f().cardRun);
    // The two welcomes have the same text. Only the 3 s between them makes the second one a reset.
    reset.main.advance(3);
    reset.deliver({GrblEvent::Welcome{"Grbl 1.1h ['$' for help]"}});
    EXPECT_FALSE(reset.f().cardRun);
    EXPECT_EQ(reset.f().lastResult, "Sign ended: The controller reset. Start the job again when ready.");

    CardRig alarm;
    alarm.run();
    alarm.settle();
    alarm.status(report("Run"));
    alarm.deliver({GrblEvent::Alarm{1}});
    EXPECT_FALSE(alarm.f().cardRun);
    EXPECT_EQ(alarm.f().lastResult->rfind("Sign ended: Alarm: ", 0), 0u);
}

TEST(ControllerCard, ReconnectingFollowsClearsOrJoins) {
    {
        CardRig rig; // the link drops while running: the run goes on, Idle afterwards clears it silently
        rig.run();
        rig.settle();
        rig.status(report("Run"));
        rig.deliver({GrblEvent::Disconnected{GrblConnection::stoppedAnsweringMessage("laser", true)}});
        // The link is gone but the board reads the job from its own card, so the problem shows the
        // lost-contact text and the phase stays Running.
        EXPECT_EQ(rig.f().problem, CardJobText::lostContact("laser"));
        ASSERT_TRUE(rig.phase().as<CardRunPhase::Running>());
        rig.deliver({GrblEvent::Connected{}});
        rig.status(report("Idle"));
        EXPECT_FALSE(rig.f().cardRun);
        EXPECT_FALSE(rig.f().stopAlert);
    }
    {
        CardRig rig; // ... or in alarm: the stop alert says so
        rig.run();
        rig.settle();
        rig.status(report("Run"));
        rig.deliver({GrblEvent::Disconnected{std::nullopt}});
        rig.deliver({GrblEvent::Connected{}});
        rig.status(report("Alarm"));
        EXPECT_FALSE(rig.f().cardRun);
        ASSERT_TRUE(rig.f().stopAlert);
        EXPECT_EQ(rig.f().stopAlert->title, "The laser stopped");
        // The log entry carries the position from the Alarm report, the last known place of a job
        // nobody watched end.
        EXPECT_NE(rig.log.back().find("ended while Tavren wasn't watching; the board is in Alarm; MPos 1.000,2.000,3.000"),
                  std::string::npos);
    }
    {
        CardRig rig; // someone else's run
        rig.deliver({GrblEvent::Disconnected{std::nullopt}});
        rig.deliver({GrblEvent::Connected{}});
        // The controller has no run of its own, so the file in the report creates one marked
        // joined, named after the last part of the path.
        rig.status(report("Run", 12, "/sd/other.gcode"));
        ASSERT_TRUE(rig.f().cardRun);
        EXPECT_TRUE(rig.f().cardRun->joined);
        EXPECT_EQ(rig.f().cardRun->job, "other.gcode");
        EXPECT_TRUE(rig.consoleHas("Card: other.gcode is running from the card"));
        rig.status(report("Idle"));
        EXPECT_FALSE(rig.f().cardRun);
        // The end of a joined run leaves no result and doesn't raise the finished count, since the
        // job wasn't started here.
        EXPECT_FALSE(rig.f().lastResult);
        EXPECT_EQ(rig.f().finishedCount, 0);
    }
}

} // namespace
