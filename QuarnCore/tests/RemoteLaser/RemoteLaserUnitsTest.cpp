/*
 * Drives a session through a RelayRig: controller lines and relay JSON go in, and the tests read
 * back the events, log lines and sent messages that result. The first group follows reported
 * positions and offsets into millimetres and checks which moves or finished jobs count as proof of
 * the units. The second covers tap jogs, held jogs and what ends or refuses them. A case greets
 * the rig, clears what that recorded, acts, runs the queue where work is pending, and only then
 * checks. Table rows build their own rig, because learned units, offsets and the spoiled flag live
 * in the session and would leak into the next row.
 */
#include <gtest/gtest.h>

#include "RelayRig.h"

using namespace quarn;
using namespace quarn::relaytest;

namespace {

// Empty has two meanings here: no status arrived, or the last one had no machine position. Callers
// that care about the difference must look at the status events themselves.
std::optional<Vec3> lastMachinePosition(const RelayRig& rig) {
    const auto statuses = rig.only<GrblEvent::Status>();
    if (statuses.empty()) return std::nullopt;
    return statuses.back().status.machinePosition;
}

// The ASSERT leaves only this helper, so the calling test carries on after a missing value. The
// tolerance absorbs floating-point error from multiplying by 25.4.
void expectNear(const std::optional<Vec3>& got, const Vec3& want, const std::string& what) {
    ASSERT_TRUE(got) << what;
    EXPECT_NEAR(got->x, want.x, 1e-9) << what;
    EXPECT_NEAR(got->y, want.y, 1e-9) << what;
    EXPECT_NEAR(got->z, want.z, 1e-9) << what;
}

// Controller lines in, positions and offsets out, in millimetres.
TEST(RemoteLaserUnits, LinesFromTheControllerInMillimetres) {
    struct Row {
        const char* name;
        GrblFlavor flavor;
        std::vector<std::string> lines;
        // Empty accepts a row without any status as well as a last status without a machine
        // position.
        std::optional<Vec3> machine; // of the last status
        // Empty demands that the session holds no offset.
        std::optional<Vec3> offset;
        // Empty means unchecked, unlike the offset.
        std::optional<Vec3> g92;
    };
    // Expected values are the reported numbers, times 25.4 when read as inches: 1 and 2 become
    // 25.4 and 50.8. A work position needs a known offset to give a machine position: WPos 1,1,1
    // plus the earlier WCO 1,2,3 gives 2,3,4, and the older MPos 5,5,5 no longer counts. G54 adds
    // a G92 that came before it, 10+1, 20+1, 30+1, while G92 alone sets no offset. An offset
    // already stored is rescaled when $13 changes, so G54 X1 turns into 25.4.
    const Row rows[] = {
        {"inches assumed for Next Wave", GrblFlavor::nextWave, {"<Idle|MPos:1.000,2.000,0.000|FS:0,0>"},
         Vec3{25.4, 50.8, 0}, std::nullopt, std::nullopt},
        {"$13=0 leaves reports alone", GrblFlavor::nextWave, {"$13=0", "<Idle|MPos:1.000,2.000,0.000|FS:0,0>"},
         Vec3{1, 2, 0}, std::nullopt, std::nullopt},
        {"work position alone, no offset", GrblFlavor::grbl11, {"<Idle|WPos:1.000,2.000,3.000|FS:0,0>"},
         std::nullopt, std::nullopt, std::nullopt},
        {"offset from an earlier report fills the machine position", GrblFlavor::grbl11,
         {"<Idle|MPos:5.000,5.000,5.000|FS:0,0|WCO:1.000,2.000,3.000>", "<Idle|WPos:1.000,1.000,1.000|FS:0,0>"},
         Vec3{2, 3, 4}, Vec3{1, 2, 3}, std::nullopt},
        {"G92 before G54 leaves the offset", GrblFlavor::grbl11, {"[G92:1.000,1.000,1.000]"}, std::nullopt,
         std::nullopt, Vec3{1, 1, 1}},
        {"G54 after G92 sums them", GrblFlavor::grbl11, {"[G92:1.000,1.000,1.000]", "[G54:10.000,20.000,30.000]"},
         std::nullopt, Vec3{11, 21, 31}, Vec3{1, 1, 1}},
        {"G54 in inches", GrblFlavor::nextWave, {"[G54:1.000,2.000,3.000]"}, std::nullopt, Vec3{25.4, 50.8, 76.2},
         std::nullopt},
        {"an offset of two numbers is ignored", GrblFlavor::grbl11, {"[G54:1.000,2.000]"}, std::nullopt,
         std::nullopt, std::nullopt},
        {"$13 from 0 to 1 multiplies the offsets", GrblFlavor::grbl11,
         {"$13=0", "[G54:1.000,2.000,3.000]", "$13=1"}, std::nullopt, Vec3{25.4, 50.8, 76.2}, std::nullopt},
        {"another setting leaves them", GrblFlavor::grbl11, {"$13=0", "[G54:1.000,2.000,3.000]", "$110=500"},
         std::nullopt, Vec3{1, 2, 3}, std::nullopt},
        {"a first $13 against the assumption counts as a change", GrblFlavor::grbl11,
         {"[G54:1.000,2.000,3.000]", "$13=1"}, std::nullopt, Vec3{25.4, 50.8, 76.2}, std::nullopt},
        {"$13=1 scales status reports", GrblFlavor::grbl11,
         {"$13=1", "<Idle|MPos:1.000,0.000,0.000|FS:0,0|WCO:1.000,0.000,0.000>"}, Vec3{25.4, 0, 0},
         Vec3{25.4, 0, 0}, std::nullopt},
    };
    for (const auto& row : rows) {
        RelayRig rig;
        rig.greet(row.flavor);
        // Drops what the greeting recorded, so the last status can only come from the row's own
        // lines.
        rig.clear();
        for (const auto& line : row.lines) rig.line(line);
        if (row.machine) expectNear(lastMachinePosition(rig), *row.machine, row.name);
        else if (!rig.only<GrblEvent::Status>().empty()) {
            // A status did arrive, so an empty result here really means that it was left without a
            // machine position.
            EXPECT_FALSE(lastMachinePosition(rig)) << row.name;
        }
        if (row.offset) expectNear(rig.session->units().offset, *row.offset, row.name);
        else EXPECT_FALSE(rig.session->units().offset) << row.name;
        if (row.g92) expectNear(rig.session->units().g92, *row.g92, row.name);
    }
}

TEST(RemoteLaserUnits, EvidenceOfAMoveConfirmsOrCorrectsTheUnits) {
    // A 10 mm move reported as 10 confirms millimetres; as 0.3937 it shows inches.
    const std::pair<const char*, std::optional<Units>> rows[] = {{"10.000", Units::millimeters},
                                                                  {"0.394", Units::inches}};
    for (const auto& [reported, units] : rows) {
        RelayRig rig;
        rig.greet();
        rig.json_line("{\"ev\":\"ack\",\"line\":\"$$\"}"); // a settings reply without $13
        rig.line("[G54:1.000,0.000,0.000]");
        // Gives the starting point; the distance moved is measured from here to the idle position
        // after the move.
        rig.line("<Idle|MPos:0.000,0.000,0.000|FS:0,0>");
        // The relative move has to be sent from the queue and acknowledged before the statuses
        // arrive, since the evidence pairs a known commanded distance with a reported one.
        rig.session->send("G91G0X10");
        rig.queue.runPending();
        rig.json_line("{\"ev\":\"ack\",\"line\":\"G91G0X10\"}");
        rig.clear();
        // A report from the middle of the move must settle nothing. Its 5 fits neither 10 nor
        // 0.394, and the checks below allow exactly one event and one log line for both statuses
        // together.
        rig.line("<Run|MPos:5.000,0.000,0.000|FS:0,0>");
        rig.line(std::string("<Idle|MPos:") + reported + ",0.000,0.000|FS:0,0>");
        EXPECT_EQ(rig.only<GrblEvent::PositionUnits>(), std::vector<GrblEvent::PositionUnits>{{*units}}) << reported;
        ASSERT_EQ(rig.log.size(), 1u) << reported;
        // rfind with position 0 tests for a prefix. The rest of the line depends on the reported
        // distance, so it is left open.
        EXPECT_EQ(rig.log[0].rfind(std::string("units: positions are reported in ") + ReportedUnits::word(*units) +
                                       " (a 10.000 mm move went ",
                                   0),
                  0u)
            << rig.log[0];
        // Millimetres were the working assumption, so only the inch row is a correction. The G54
        // offset, first stored as 1 mm, must then become 25.4 mm.
        if (*units == Units::inches) {
            EXPECT_NE(rig.log[0].find("; was reading them as millimeters"), std::string::npos);
            expectNear(rig.session->units().offset, Vec3{25.4, 0, 0}, "offsets follow the units");
        }
    }
}

TEST(RemoteLaserUnits, ConfirmedUnitsAreNotAnnouncedAgain) {
    RelayRig rig;
    // Set before the greeting, so the units count as known by the time the settings reply without
    // $13 arrives and the log can name their source.
    rig.session->setPositionUnits(Units::millimeters);
    rig.greet();
    rig.json_line("{\"ev\":\"ack\",\"line\":\"$$\"}");
    ASSERT_FALSE(rig.log.empty());
    EXPECT_EQ(rig.log.back(), "units: positions are reported in millimeters (learned on an earlier connection)");
    rig.line("<Idle|MPos:0.000,0.000,0.000|FS:0,0>");
    rig.session->send("G91G0X10");
    rig.queue.runPending();
    rig.json_line("{\"ev\":\"ack\",\"line\":\"G91G0X10\"}");
    rig.clear();
    // The same 10 mm evidence that raises an event while the units are only assumed must stay
    // silent here, as it agrees with what is already known.
    rig.line("<Idle|MPos:10.000,0.000,0.000|FS:0,0>");
    EXPECT_TRUE(rig.only<GrblEvent::PositionUnits>().empty());
    EXPECT_TRUE(rig.log.empty());
}

TEST(RemoteLaserUnits, AFinishedJobTellsTheUnitsUnlessItProvesNothing) {
    struct Row {
        const char* name;
        std::vector<std::string> job;
        std::string lastStatus;
        bool lineError;
        // The units to be announced; empty means that no event may be raised.
        std::optional<Units> found;
        // Separate from found, because an inconclusive comparison is logged without an event,
        // while evidence that is not compared at all leaves no log line.
        bool logged;
    };
    // Ends at X10 Y20 Z5 mm, which in inches is 0.3937, 0.7874, 0.1969. The two readings lie far
    // apart, and 3,3,3 fits neither of them. An end at 0.5, 0.2, 0 is so close to zero that
    // millimetres and inches hardly differ.
    const std::vector<std::string> job = {"G21", "G90", "G0X10Y20Z5"};
    const Row rows[] = {
        {"millimetres", job, "<Idle|WPos:10.000,20.000,5.000|FS:0,0>", false, Units::millimeters, true},
        {"inches", job, "<Idle|WPos:0.3937,0.7874,0.1969|FS:0,0>", false, Units::inches, true},
        {"neither", job, "<Idle|WPos:3.000,3.000,3.000|FS:0,0>", false, std::nullopt, true},
        {"near the origin", {"G21", "G90", "G0X0.5Y0.2Z0"}, "<Idle|WPos:0.500,0.200,0.000|FS:0,0>", false,
         std::nullopt, false},
        {"with a line error", job, "<Idle|WPos:10.000,20.000,5.000|FS:0,0>", true, std::nullopt, false},
    };
    for (const auto& row : rows) {
        RelayRig rig;
        rig.greet();
        rig.session->start(row.job, "job");
        rig.queue.runPending();
        // Every line done: a finish short of them is no finish.
        rig.json_line("{\"ev\":\"job\",\"state\":\"running\",\"ack\":3,\"total\":3}");
        // Sent before the finish, because a rejected line means the machine may not have reached
        // the end point that the job's text predicts.
        if (row.lineError) rig.json_line("{\"ev\":\"lineError\",\"code\":33,\"line\":\"G0X10\"}");
        rig.line(row.lastStatus);
        // Cleared after the final status, so the event and log line checked below must come from
        // the finish message itself.
        rig.clear();
        rig.json_line("{\"ev\":\"jobFinished\"}");
        // Stays empty for rows without a finding, so one comparison checks both the right event
        // and the absence of any.
        std::vector<GrblEvent::PositionUnits> expected;
        if (row.found) expected.push_back({*row.found});
        EXPECT_EQ(rig.only<GrblEvent::PositionUnits>(), expected) << row.name;
        EXPECT_EQ(!rig.log.empty(), row.logged) << row.name;
        if (!row.found && row.logged) {
            EXPECT_EQ(
                rig.log[0],
                "units: can't tell from this (the job ended at X10.000 Y20.000 Z5.000 mm, reported 3.0000, "
                "3.0000, 3.0000); still millimeters (assumed)");
        }
    }
}

TEST(RemoteLaserUnits, EverythingThatMovesOutOfSightSpoilsTheEvidence) {
    // Each entry either moves or stops the machine in a way that the detector can't follow, or
    // reports that this has happened. After that, a commanded distance can't be compared with a
    // reported one.
    const std::pair<const char*, std::function<void(RelayRig&)>> rows[] = {
        {"tap jog", [](RelayRig& r) { r.session->jog(1, 0, 0, 100); }},
        {"jog cancel", [](RelayRig& r) { r.session->realtime(Grbl::Realtime::jogCancel); }},
        {"feed hold", [](RelayRig& r) { r.session->realtime(Grbl::Realtime::feedHold); }},
        {"soft reset", [](RelayRig& r) { r.session->realtime(Grbl::Realtime::softReset); }},
        {"controller restart", [](RelayRig& r) { r.line("Grbl 1.1h ['$' for help]"); }},
        {"pause", [](RelayRig& r) { r.session->pause(); }},
        {"stop", [](RelayRig& r) { r.session->stop(); }},
        {"line error", [](RelayRig& r) { r.json_line("{\"ev\":\"lineError\",\"code\":1,\"line\":\"G0\"}"); }},
        {"job running", [](RelayRig& r) { r.json_line("{\"ev\":\"job\",\"state\":\"running\"}"); }},
    };
    for (const auto& [name, act] : rows) {
        RelayRig rig;
        rig.greet();
        // Shows that greeting alone leaves the evidence usable, so the flag seen after the act was
        // set by the act.
        EXPECT_FALSE(rig.session->units().detector.spoiled) << name;
        act(rig);
        // The flag is read after the queue has run, so a row passes whether the act sets it at
        // once or through queued work.
        rig.queue.runPending();
        EXPECT_TRUE(rig.session->units().detector.spoiled) << name;
    }
}

TEST(RemoteLaserUnits, ARestartedControllerIsAskedForItsSettingsAgain) {
    RelayRig rig;
    rig.greet();
    rig.line("[G54:1.000,2.000,3.000]");
    rig.clear();
    rig.line("Grbl 1.1h ['$' for help]");
    EXPECT_EQ(rig.only<GrblEvent::Welcome>(), std::vector<GrblEvent::Welcome>{{"Grbl 1.1h ['$' for help]"}});
    // Comparing the whole list also rules out a second request or any other message after the
    // restart.
    EXPECT_EQ(rig.sent(), std::vector<std::string>{sendLine("$$")});
    expectNear(rig.session->units().offset, Vec3{1, 2, 3}, "offsets stay");
}

// ---- jogging ----

TEST(RemoteLaserJog, TapJogsByFlavour) {
    struct Row {
        GrblFlavor flavor;
        double dx, dy, dz, feed;
        std::vector<std::string> sent;
    };
    // The grbl11 flavour gets one jog message; nextWave gets plain G-code. There an axis with zero
    // distance is left out, distances take three decimals, so -0.5 is written Y-0.500, and a feed
    // of 0 is raised to F1. G91 is modal, so G90 must follow to put the controller back into
    // absolute mode. A jog without distance sends nothing at all, not even the G90.
    const Row rows[] = {
        {GrblFlavor::grbl11, 1, -2, 0, 1500, {RemoteLaser::jog(1, -2, 0, 1500)}},
        {GrblFlavor::nextWave, 1, 0, 0, 1500, {sendLine("G21G91G1X1.000F1500"), sendLine("G90")}},
        {GrblFlavor::nextWave, 0, -0.5, 2, 0, {sendLine("G21G91G1Y-0.500Z2.000F1"), sendLine("G90")}},
        {GrblFlavor::nextWave, 0, 0, 0, 1500, {}},
    };
    for (const auto& row : rows) {
        RelayRig rig;
        rig.greet(row.flavor);
        rig.clear();
        rig.session->jog(row.dx, row.dy, row.dz, row.feed);
        rig.queue.runPending();
        EXPECT_EQ(rig.sent(), row.sent);
    }
    // A nextWave tap is made of ordinary lines that switch to G91 and back, which would change how
    // a running job's coordinates are read.
    RelayRig running;
    running.greet(GrblFlavor::nextWave);
    running.json_line("{\"ev\":\"job\",\"state\":\"running\"}");
    running.clear();
    running.session->jog(1, 0, 0, 100);
    running.queue.runPending();
    EXPECT_TRUE(running.sent().empty()) << "Next Wave taps wait for the job";
}

// Only the start is compared, since the rest of a jog line depends on how the stream plans its
// distance.
bool sentStartsWith(const std::vector<std::string>& sent, const std::string& prefix) {
    return std::any_of(sent.begin(), sent.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
}

TEST(RemoteLaserJog, HoldToJogStreamsUntilReleased) {
    RelayRig rig;
    rig.greet();
    rig.clear();
    rig.session->jogPress(JogDirection(1, 0, 0), 1, 1000, JogLimits{});
    rig.queue.runPending();
    ASSERT_TRUE(sentStartsWith(rig.sent(), "{\"cmd\":\"send\",\"line\":\"$J=")) << "the press sends at once";
    EXPECT_TRUE(rig.session->jogStream().isHolding());
    // The relay acknowledges every jog line; the timer keeps the queue topped up while held.
    for (int i = 0; i < 20; ++i) {
        // Playing the relay's part matters: the stream would otherwise be left with lines that are
        // never acknowledged. Twenty rounds of 0.05 advance the queue's clock by 1 in total.
        for (const auto& s : rig.sent()) {
            const auto at = s.find("\"line\":\"$J=");
            if (at == std::string::npos) continue;
            // Skips the 8 characters of "line":" to start at $J=, and drops the last 3, the
            // closing quote, the brace and the newline.
            const std::string line = s.substr(at + 8, s.size() - at - 8 - 3);
            rig.json_line("{\"ev\":\"ack\",\"line\":" + RelayRig::quoted(line) + "}");
        }
        // Forgets the lines just acknowledged, so the next round doesn't acknowledge them twice.
        rig.wire->sent.clear();
        rig.queue.advance(0.05);
    }
    rig.clear();
    rig.session->jogRelease(JogDirection(1, 0, 0), JogStopReason::release);
    rig.queue.runPending();
    const auto afterRelease = rig.sent();
    // Counting rather than searching fails on a missing cancel and on a repeated one.
    EXPECT_EQ(std::count(afterRelease.begin(), afterRelease.end(), RemoteLaser::realtime(133)), 1)
        << "release cancels the jog";
    EXPECT_FALSE(rig.session->jogStream().isHolding());
}

TEST(RemoteLaserJog, APressDuringAJobIsRefused) {
    RelayRig rig;
    rig.greet();
    rig.json_line("{\"ev\":\"job\",\"state\":\"running\"}");
    rig.clear();
    rig.session->jogPress(JogDirection(0, 1, 0), 1, 1000, JogLimits{});
    rig.queue.runPending();
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(rig.log, std::vector<std::string>{"jog Y+ refused: a job is running"});

    // This rig is never greeted, so the refusal has to name the missing connection instead of a
    // job.
    RelayRig idle;
    idle.session->jogPress(JogDirection(0, 1, 0), 1, 1000, JogLimits{});
    idle.queue.runPending();
    EXPECT_EQ(idle.log, std::vector<std::string>{"jog Y+ refused: not connected"});
}

TEST(RemoteLaserJog, AnAlarmOrAFailedLineEndsTheHold) {
    for (bool alarm : {true, false}) {
        RelayRig rig;
        rig.greet();
        rig.clear();
        rig.session->jogPress(JogDirection(1, 0, 0), 1, 1000, JogLimits{});
        rig.queue.runPending();
        ASSERT_TRUE(rig.session->jogStream().isHolding());
        std::string jogLine;
        // Keeps the last jog line sent, cut out as in the streaming test, so the error below names
        // a line the session really issued.
        for (const auto& s : rig.sent())
            if (auto at = s.find("\"line\":\"$J="); at != std::string::npos)
                jogLine = s.substr(at + 8, s.size() - at - 8 - 3);
        ASSERT_FALSE(jogLine.empty());
        if (alarm) {
            rig.line("ALARM:2");
            EXPECT_EQ(rig.only<GrblEvent::Alarm>(), std::vector<GrblEvent::Alarm>{{2}});
            ASSERT_FALSE(rig.log.empty());
            EXPECT_EQ(rig.log.front(), "jog: ALARM:2 while jogging (" + Grbl::alarmText(2) + ")");
        } else {
            rig.json_line("{\"ev\":\"lineError\",\"code\":15,\"reply\":\"error:15\",\"line\":" +
                          RelayRig::quoted(jogLine) + "}");
            EXPECT_EQ(rig.only<GrblEvent::LineError>().size(), 1u);
        }
        // Checked without a release, so the alarm or the failed line alone must have ended the
        // hold.
        EXPECT_FALSE(rig.session->jogStream().isHolding()) << (alarm ? "alarm" : "failed line");
    }
    // Not jogging: the alarm still stops the planner, without a log line.
    RelayRig quiet;
    quiet.greet();
    quiet.clear();
    quiet.line("ALARM:1");
    EXPECT_TRUE(quiet.log.empty());
    EXPECT_EQ(quiet.only<GrblEvent::Alarm>(), std::vector<GrblEvent::Alarm>{{1}});
}

} // namespace
