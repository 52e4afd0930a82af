/*
 * Checks how a stopped job is located, described and kept so that it can be picked up later.
 * ResumePoints finds where passes begin and works out, from the acknowledged line count and the
 * reported position, which line to restart at. ResumeText and MachineStopText put the results into
 * words, and JobResumeStore keeps the record as JSON beside a copy of the program, refusing to
 * load a pair that doesn't match. Lines count from zero in programs, marks and stop results but
 * from one in the text shown to the user, so one is added on the way.
 */
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/IsoDate.h"
#include "QuarnCore/JobRun/JobResumeStore.h"
#include "QuarnCore/JobRun/ResumePlan.h"
#include "QuarnCore/JobRun/ResumePoints.h"
#include "QuarnCore/JobRun/ResumeText.h"
#include "QuarnCore/Machine/MachineStopText.h"

namespace quarn {
namespace {

using MarkKind = ResumeMark::Kind;

StreamProgram program(std::vector<std::string> lines, std::vector<ResumeMark> marks = {}) {
    return StreamProgram(std::move(lines), std::move(marks), std::nullopt);
}

TEST(ResumePoints, PassesByDepthAndStart) {
    // Three depths with retracts; at -2 a second region starts elsewhere (same pass),
    // then a repeat at -3 from the same start point (a new pass).
    auto p = program({"G90 G21", "G0 X0 Y0 Z5",
                      "G1 Z-1 F100", "G1 X10",       // pass 1 at line 2
                      "G0 Z5", "G1 X0 Z-2", "G1 X10", // pass 2 at line 5
                      "G0 Z5 X50", "G1 Z-2", "G1 X60", // another region at -2
                      "G0 Z5 X0", "G1 Z-3", "G1 X10",  // pass 3 at line 11
                      "G0 Z5 X0", "G1 Z-3", "G1 X10"}, // repeat from the same start: pass 4
                     {{MarkKind::toolpath, 1, "Profile 1", std::nullopt, std::nullopt}});
    const auto marks = ResumePoints::boundaries(p);
    ASSERT_EQ(marks.size(), 5u);
    EXPECT_EQ(marks[0], p.toolpaths[0]);
    EXPECT_EQ(marks[1], (ResumeMark{MarkKind::pass, 2, "Profile 1", 1, -1.0}));
    EXPECT_EQ(marks[2], (ResumeMark{MarkKind::pass, 5, "Profile 1", 2, -2.0}));
    EXPECT_EQ(marks[3], (ResumeMark{MarkKind::pass, 11, "Profile 1", 3, -3.0}));
    EXPECT_EQ(marks[4], (ResumeMark{MarkKind::pass, 14, "Profile 1", 4, -3.0}));
    EXPECT_EQ(ResumePoints::passStart(9, marks)->line, 5);
    EXPECT_EQ(ResumePoints::passStart(1, marks)->kind, MarkKind::toolpath);
    EXPECT_FALSE(ResumePoints::passStart(0, marks));
    EXPECT_TRUE(ResumePoints::boundaries(program({}, p.toolpaths)).empty());
}

TEST(ResumePoints, LaserPassesWithoutZ) {
    auto p = program({"G0 X0 Y0", "G1 X10 F500", "G1 Y10", "G0 X0 Y0", "G1 X10", "G1 Y10"});
    const auto marks = ResumePoints::boundaries(p);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0], (ResumeMark{MarkKind::pass, 1, "", 1, std::nullopt}));
    EXPECT_EQ(marks[1], (ResumeMark{MarkKind::pass, 4, "", 2, std::nullopt}));
}

TEST(ResumePoints, StopLine) {
    std::vector<std::string> lines{"G90 G21", "G0 X0 Y0 Z1", "G1 F600"};
    for (int i = 0; i < 100; ++i) lines.push_back("G1 X" + std::to_string(i + 1) + " Y0");
    const auto p = program(lines); // line 3 + i moves to X i+1
    EXPECT_EQ(ResumePoints::stopLine(program({}), 5, std::nullopt, 0), (ResumeStop{0, false}));
    // Without a position the estimate is 15 lines before the acknowledged count, for moves still
    // queued: 100 gives 85, and 10 gives -5, held at 0. The fourth argument is a floor, so 95
    // beats 85.
    EXPECT_EQ(ResumePoints::stopLine(p, 10, std::nullopt, 0), (ResumeStop{0, false}));
    EXPECT_EQ(ResumePoints::stopLine(p, 100, std::nullopt, 50), (ResumeStop{85, false}));
    EXPECT_EQ(ResumePoints::stopLine(p, 100, std::nullopt, 95), (ResumeStop{95, false}));
    EXPECT_EQ(ResumePoints::stopLine(p, -1, std::nullopt, 7), (ResumeStop{7, false}));
    // 9999 is first cut to the 103 lines there are, and 103 - 15 is 88.
    EXPECT_EQ(ResumePoints::stopLine(p, 9999, std::nullopt, 0), (ResumeStop{102 - 15 + 1, false}));
    // Line 70 moves from X 67 to X 68: at its end the machine finished it.
    EXPECT_EQ(ResumePoints::stopLine(p, 90, Vec3{68, 0, 1}, 0), (ResumeStop{71, true}));
    EXPECT_EQ(ResumePoints::stopLine(p, 90, Vec3{67.5, 0.05, 1}, 0), (ResumeStop{70, true}));
    EXPECT_EQ(ResumePoints::stopLine(p, 90, Vec3{500, 0, 1}, 0), (ResumeStop{75, false}));
    EXPECT_EQ(ResumePoints::stopLine(p, 103, Vec3{100, 0, 1}, 0).line, 102); // never past the last line
}

// An alarm during a probe or a dwell: Grbl had run every line before it to its
// end and answered none after, so it was running the first unanswered line.
TEST(ResumePoints, StopLineIsTheProbeOrDwellGrblWasRunning) {
    const auto p = program({"G21 G90", "G0 Z5", "G0 X10 Y10", "G38.2 Z-20 F50", "G0 Z5", "M30"});
    EXPECT_EQ(ResumePoints::stopLine(p, 3, std::nullopt, 0), (ResumeStop{3, true}));
    EXPECT_EQ(ResumePoints::stopLine(p, 3, Vec3{10, 10, -3}, 0), (ResumeStop{3, true}));
    EXPECT_EQ(ResumeText::offerMessage(ResumePoints::stopLine(p, 3, std::nullopt, 0).line + 1, 6, std::nullopt, 0.6),
              "Stopped at line 4 of 6 (60% through).");
    for (const char* line : {"G4 P36", "g38.3z-1f10", "G38.5 Z2 F10", "G04 P1"})
        EXPECT_EQ(ResumePoints::stopLine(program({"G0 Z5", "G0 X1", line, "G0 Z9"}), 2, std::nullopt, 0),
                  (ResumeStop{2, true}))
            << line;
    // Other lines, or a probe that was answered: the planner's depth still counts.
    for (const char* line : {"G1 X5", "G38 Z1", "(G38.2 Z-1)", "G38.6 Z-1", "G43.1 Z1"})
        EXPECT_EQ(ResumePoints::stopLine(program({"G0 Z5", "G0 X1", line, "G0 Z9"}), 2, std::nullopt, 0),
                  (ResumeStop{0, false}))
            << line;
    // Once the probe is answered the estimate is back: 4 - 15, held at 0.
    EXPECT_EQ(ResumePoints::stopLine(p, 4, std::nullopt, 0), (ResumeStop{0, false}));
}

TEST(ResumePoints, StopLineNeverAfterTheRealStop) {
    // The project's own ending (G0 Z5, G0 X0 Y0) brings the machine back over
    // the point it started from, zeroed at X0 Y0 Z0.
    const auto p = program({"G21", "G90", "G0Z5", "G0X0Y0", "M3S10000", "G1Z-1F300", "G1X20", "G1Y20", "G1X0",
                            "G1Y0", "G0Z5", "G0X0Y0", "M5"});
    const Vec3 zero{0, 0, 0};
    struct Case {
        const char* where;
        Vec3 position;
        std::optional<Vec3> start;
        ResumeStop expected;
    };
    const Case cases[] = {
        {"halfway up line 2", {0, 0, 2.5}, zero, {2, true}},
        {"at the top of line 2", {0, 0, 4.96}, zero, {3, true}},
        {"on the plunge of line 5, which retraces line 2", {0, 0, 2}, zero, {2, true}},
        {"along line 6", {10, 0, -1}, zero, {6, true}},
        {"along line 7", {20, 7, -1}, zero, {7, true}},
        // Without the start the first move can't be placed, and the later
        // matches may lie past the real stop.
        {"halfway up line 2, start unknown", {0, 0, 2.5}, std::nullopt, {2, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(ResumePoints::stopLine(p, 13, c.position, 0, c.start), c.expected);
    }
    // Started from elsewhere, the first rapids are plain moves too.
    const auto q = program({"G21", "G90", "G0Z5", "G0X10Y10", "M3S10000", "G1Z-1F300", "G1X30", "G1Y30", "G1X10",
                            "G1Y10", "G0Z5", "G0X0Y0", "M5"});
    EXPECT_EQ(ResumePoints::stopLine(q, 13, Vec3{5, 5, 5}, 0, zero), (ResumeStop{3, true}));
    EXPECT_EQ(ResumePoints::stopLine(q, 13, Vec3{0, 0, 4.95}, 0, zero), (ResumeStop{3, true}));
}

TEST(ResumePoints, StopLineLooksAtTheMovesThePlannerCanStillHold) {
    // Lines 50 and 90 both pass (5, 0); with 100 lines acknowledged only the
    // last moves can be unfinished. The other lines shuttle along X 0.
    std::vector<std::string> lines{"G90 G21", "G0 X0 Y0 Z1", "G1 F600"};
    for (int i = 3; i < 100; ++i)
        lines.push_back(i == 50 || i == 90   ? "G1 X10 Y0"
                        : i == 51 || i == 91 ? "G1 X10 Y1"
                                             : "G1 X0 Y" + std::to_string((i + 1) % 2));
    const auto p = program(lines);
    EXPECT_EQ(ResumePoints::stopLine(p, 100, Vec3{5, 0, 1}, 0), (ResumeStop{90, true}));
    // Found only further back (a deeper planner), the latest match counts.
    EXPECT_EQ(ResumePoints::stopLine(p, 75, Vec3{5, 0, 1}, 0), (ResumeStop{50, true}));
}

// How far along its moves a running machine is, by its reported position.
TEST(ResumePoints, PointOnTheMoves) {
    const std::vector<std::string> lines = {"G90", "G0X10Y0", "G1X10Y20F600", "G2X30Y20I10J0", "G1X0Y0"};
    struct Row {
        Vec3 position;
        long long acknowledged;
        std::optional<ResumePoints::ProgramPoint> point;
    };
    const double r = 10;
    const Row rows[] = {
        {{5, 0, 0}, 5, ResumePoints::ProgramPoint{1, 0.5}},             // halfway to the start
        {{10, 15, 0}, 5, ResumePoints::ProgramPoint{2, 0.75}},          // three quarters up
        {{20, 20 + r, 0}, 5, ResumePoints::ProgramPoint{3, 0.5}},       // the top of the arc
        {{20, 20 + r * std::sqrt(0.5), 0}, 5, std::nullopt},            // off every move
        {{30, 20, 0}, 5, ResumePoints::ProgramPoint{3, 1}},             // the arc's end
        {{5, 0, 0}, 1, std::nullopt},                                   // its move not yet acknowledged
        {{5, 0, 0}, 0, ResumePoints::ProgramPoint{0, 0}},               // nothing acknowledged: at the start
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.position.x) + ", " + std::to_string(row.position.y));
        const auto point = ResumePoints::pointOn(lines, row.acknowledged, row.position, 0, Vec3{0, 0, 0});
        ASSERT_EQ(point.has_value(), row.point.has_value());
        if (!point) continue;
        EXPECT_EQ(point->line, row.point->line);
        EXPECT_NEAR(point->along, row.point->along, 0.01);
    }
}

TEST(JobResumeRecord, StartPositionRoundTrips) {
    JobResumeRecord r("Job", "router", std::nullopt, GrblFlavor::grbl11, {}, program({"G0X1"}), 1, 0, Vec3{1, 2, 3},
                      std::nullopt, 800'000'000, std::nullopt, false);
    // An unset start position leaves no key behind, so a reader can tell it from a start at zero.
    EXPECT_FALSE(r.toJson().contains("startPosition"));
    r.startPosition = Vec3{-1, 0.5, 7};
    const auto back = JobResumeRecord::fromJson(r.toJson());
    EXPECT_EQ(back.startPosition, r.startPosition);
    EXPECT_EQ(back.position, r.position);
}

TEST(ResumePoints, DistanceToArc) {
    ScannedMove arc{2, {10, 0, 0}, {0, 10, 0}, Vec3{0, 0, 0}, ArcPlane::xy, true};
    EXPECT_NEAR(ResumePoints::distance({-10, 0, 0}, arc), 0, 0.03); // on the 270° clockwise sweep
    // The unswept quarter is nearest the arc's ends.
    EXPECT_NEAR(ResumePoints::distance({7.0710678, 7.0710678, 0}, arc), std::hypot(10 - 7.0710678, 7.0710678), 1e-6);
    ScannedMove line{1, {0, 0, 0}, {10, 0, 0}, std::nullopt, ArcPlane::xy, true};
    // Offsets of 3 and 4 from the line give 5. X -3 lies before the start, so the distance runs to
    // the end point and is 5 again; an endless line would give 4.
    EXPECT_NEAR(ResumePoints::distance({5, 3, 4}, line), 5, 1e-12);
    EXPECT_NEAR(ResumePoints::distance({-3, 0, 4}, line), 5, 1e-12);
}

TEST(ResumeText, RowsAndOffers) {
    EXPECT_EQ(ResumeText::offerMessage(1234, 5678, std::string("Pocket 1"), 0.21),
              "Stopped at line 1,234 of 5,678 (Pocket 1, 21% through).");
    // An empty program still yields a sentence: an unset share reads as 0%, and the range below is
    // held at 1 to 1.
    EXPECT_EQ(ResumeText::offerMessage(3, 0, std::nullopt, std::nullopt), "Stopped at line 3 of 0 (0% through).");
    EXPECT_EQ(ResumeText::lineRange(0), "Pick a line from 1 to 1.");
    EXPECT_EQ(ResumeText::lineRange(1), "Pick a line from 1 to 1.");
    EXPECT_EQ(ResumeText::lineRange(2500), "Pick a line from 1 to 2,500.");
    EXPECT_EQ(ResumeText::row({MarkKind::pass, 4, "", std::nullopt, std::nullopt}, Units::millimeters), "Pass 1 \u00B7 line 5");
    EXPECT_EQ(ResumeText::row({MarkKind::pass, 139, "P", 2, -3.0}, Units::millimeters), "Pass 2 \u00B7 Z -3 mm \u00B7 line 140");
    EXPECT_EQ(ResumeText::row({MarkKind::toolpath, 11, "", std::nullopt, std::nullopt}, Units::inches), "Toolpath \u00B7 line 12");
    EXPECT_EQ(ResumeText::markDetail({MarkKind::pass, 139, "Pocket 1", 2, std::nullopt}), "Line 140: Pocket 1, pass 2.");
    EXPECT_EQ(ResumeText::markDetail({MarkKind::pass, 139, "", 2, std::nullopt}), "Line 140: pass 2.");
    EXPECT_EQ(ResumeText::markDetail({MarkKind::toolpath, 11, "Pocket 1", std::nullopt, std::nullopt}),
              "Line 12: the start of Pocket 1.");
    EXPECT_EQ(ResumeText::markDetail({MarkKind::toolpath, 11, "", std::nullopt, std::nullopt}), "Line 12.");
    EXPECT_EQ(ResumeText::stoppedDetail(1200, false, "router"),
              "Line 1,200: 15 lines back, for the moves the router had queued.");
    // Feeds come in as mm/min: 1270 / 25.4 is 50, shown without decimals, and 1200 / 25.4 is
    // 47.24, shown as 47.2.
    EXPECT_EQ(ResumeText::feedText(1270, Units::inches), "50 in/min");
    EXPECT_EQ(ResumeText::feedText(1200, Units::inches), "47.2 in/min");
    EXPECT_EQ(ResumeText::feedText(1200, Units::millimeters), "1,200 mm/min");
    // With no command named the warning is still given in general words. Three names are joined
    // with commas, two with a plain "and".
    EXPECT_EQ(ResumeText::checkMessage({}),
              "This file uses commands before this point, which Tavren can't replay. Check the G-code below before "
              "starting.");
    EXPECT_EQ(ResumeText::checkMessage({"#", "O", "G53"}),
              "This file uses # parameters, O-word subprograms, and G53 before this point, which Tavren can't "
              "replay. Check the G-code below before starting.");
    EXPECT_EQ(ResumeText::checkMessage({"G53", "M98"}).substr(0, 31), "This file uses G53 and M98 befo");
}

TEST(ResumeText, DescribePlans) {
    const StreamProgram p = program({"G21 G90", "G0 Z5", "G1 X1 F100"});
    ResumeMachine machine;
    ResumePlan plan(p, 0, machine, std::nullopt);
    // Line and steps are overwritten by hand from here on, so the wording is checked apart from
    // how plans are built.
    plan.line = 0;
    EXPECT_EQ(ResumeText::describe(plan, Units::millimeters), ResumeText::fromTheStart);
    plan.line = 9;
    plan.steps.clear();
    EXPECT_EQ(ResumeText::describe(plan, Units::millimeters), "Then carry on from line 10.");
    plan.line = 1200;
    // The feed step has no phrase of its own; it ends the sentence as the rate for carrying on.
    plan.steps = {{ResumeStep::Raise{5}}, {ResumeStep::Spindle{18000.0, 3}}, {ResumeStep::MoveTo{10.0, 20.0}},
                  {ResumeStep::Lower{-1.5, 300.0}}, {ResumeStep::Feed{1200}}};
    EXPECT_EQ(ResumeText::describe(plan, Units::millimeters),
              "Raise to 5 mm, start the spindle at 18,000 rpm and wait 3 s, move to X 10 Y 20, lower to Z -1.5 mm at "
              "300 mm/min, then carry on from line 1,201 at 1,200 mm/min.");
    plan.laser = true;
    // -0.00001 must read as 0, not -0, and the unset Y is left out. LaserOff follows the move in
    // this list, yet is worded as part of it.
    plan.steps = {{ResumeStep::Coolant{true, false}}, {ResumeStep::MoveTo{-0.00001, std::nullopt}},
                  {ResumeStep::LaserOff{}}};
    EXPECT_EQ(ResumeText::describe(plan, Units::inches),
              "Turn the air assist on, move to X 0 with the laser off, then carry on from line 1,201. The laser comes "
              "back on with the first cut.");
}

TEST(MachineStopText, Reasons) {
    EXPECT_EQ(MachineStopText::reason(std::nullopt, std::nullopt, std::nullopt), "the controller reset");
    // 59.9 s still counts as the first minute, while 60 s is given as a number of minutes.
    EXPECT_EQ(MachineStopText::reason(1, 59.9, std::nullopt), "ALARM:1, a limit switch was hit in the first minute");
    EXPECT_EQ(MachineStopText::reason(2, 60, std::nullopt),
              "ALARM:2, a move went past the machine's travel at about 1 min");
    // For this alarm the explanation goes in brackets after the number, without a full stop before
    // the closing one.
    const std::string nine = MachineStopText::reason(9, std::nullopt, ControllerFirmware::grbl);
    EXPECT_EQ(nine.rfind("ALARM:9 (", 0), 0u);
    EXPECT_NE(nine.substr(nine.size() - 2), ".)");
    EXPECT_EQ(nine.back(), ')');
    EXPECT_EQ(MachineStopText::notification("laser", 3, std::nullopt, std::nullopt),
              "The laser stopped: ALARM:3, it was reset while moving.");
    EXPECT_EQ(MachineStopText::advice(std::nullopt, "machine"),
              "Nothing after that point ran. Check the machine, then start again when ready.");
    EXPECT_EQ(MachineStopText::advice(7, "machine"), "Clear the alarm with Unlock ($X) or Home ($H) when ready.");
}

TEST(IsoDate, RoundTrip) {
    // Times count seconds from the start of 2001, which is 978307200 s after the start of 1970, so
    // Unix times are shifted by that much. A fraction is cut off, not rounded: .9 keeps second 53.
    EXPECT_EQ(isodate::format(1741944413.0 - 978307200.0), "2025-03-14T09:26:53Z");
    EXPECT_EQ(isodate::format(1741944413.9 - 978307200.0), "2025-03-14T09:26:53Z");
    EXPECT_EQ(*isodate::parse("2025-03-14T10:26:53+01:00"), 1741944413.0 - 978307200.0);
    EXPECT_EQ(*isodate::parse("2000-02-29T00:00:00Z"), 951782400.0 - 978307200.0);
    // 2025 is no leap year; the others lack the T, the zone or any date at all.
    for (const char* bad : {"2025-02-29T00:00:00Z", "2025-03-14 09:26:53Z", "2025-03-14T09:26:53", "x"}) {
        EXPECT_FALSE(isodate::parse(bad)) << bad;
    }
}

class JobResumeStoreTest : public ::testing::Test {
protected:
    // Names the folder without creating it. The store has to do that when it saves, or the test
    // does so itself when it writes files first.
    void SetUp() override {
        dir = scratch.path() / "resume";
    }
    // Held for the test's life, so no one can plant a link at the path inside it.
    ScratchFolder scratch{"quarn-resume"};
    std::filesystem::path dir;
};

TEST_F(JobResumeStoreTest, SaveAndLoad) {
    const JobResumeStore store(dir / "Resume");
    const auto p = StreamProgram({"G0 X1", "G1 X2 F100", "M5"}, {{MarkKind::toolpath, 0, "Pocket", std::nullopt, std::nullopt},
                                                                {MarkKind::pass, 1, "Pocket", 1, -2.0}}, 2);
    JobResumeRecord r("Sign", "router", Uuid::random(), GrblFlavor::nextWave, {"Bit 1"}, p, 2, 0, Vec3{1, 2, -3}, 0.5,
                      100.75, std::nullopt, false);
    r.updated = 130.5;
    r.ended = "The cable was unplugged.";
    store.begin(r, p.lines);
    EXPECT_EQ(*fileio::readFile(dir / "Resume" / "router.nc"), "G0 X1\nG1 X2 F100\nM5\n");
    const auto loaded = store.load("router");
    ASSERT_TRUE(loaded);
    // The file keeps whole seconds, so 100.75 comes back as 100 and 130.5 as 130; the rest must
    // match exactly.
    JobResumeRecord expected = r;
    expected.started = 100;
    expected.updated = 130;
    EXPECT_EQ(loaded->first, expected);
    EXPECT_EQ(loaded->second, p);
    const std::string text = *fileio::readFile(dir / "Resume" / "router.json");
    EXPECT_NE(text.find("\"started\": \"2001-01-01T00:01:40Z\""), std::string::npos) << text;
    EXPECT_LT(text.find("\"acknowledged\""), text.find("\"job\"")); // sorted keys
    // A blank line appended to the copy no longer matches.
    std::ofstream(dir / "Resume" / "router.nc", std::ios::app) << "\n";
    // The temporary stream above closes at the end of its statement, so the extra line is on disk
    // before the copy is read.
    EXPECT_FALSE(store.load("router"));
    store.clear("router");
    // Clearing again must do no harm although the files are already gone.
    store.clear("router");
    EXPECT_FALSE(std::filesystem::exists(dir / "Resume" / "router.json"));
}

TEST_F(JobResumeStoreTest, DefaultsAndRequiredKeys) {
    const JobResumeStore store(dir);
    std::filesystem::create_directories(dir);
    // The smallest record that loads. Even an empty program needs its fingerprint, and the empty
    // m.nc written below has to match it.
    const nlohmann::json minimal = {{"job", "J"}, {"machine", "m"}, {"lineCount", 0},
                                    {"fingerprint", StreamProgram::fingerprint({})}, {"acknowledged", 0},
                                    {"started", "2025-03-14T09:26:53Z"}};
    fileio::writeFileAtomically(dir / "m.json", minimal.dump());
    fileio::writeFileAtomically(dir / "m.nc", "");
    const auto loaded = store.load("m");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->first.updated, loaded->first.started);
    EXPECT_EQ(loaded->first.startedAt, 0);
    EXPECT_TRUE(loaded->first.steps.empty());
    EXPECT_TRUE(loaded->first.toolpaths.empty());
    EXPECT_EQ(loaded->first.flavor, GrblFlavor::grbl11);
    EXPECT_FALSE(loaded->first.dismissed);
    EXPECT_TRUE(loaded->second.lines.empty());
    for (const char* key : {"job", "machine", "lineCount", "fingerprint", "acknowledged", "started"}) {
        // Starts from the full record each time, so a single key is missing and m.nc stays valid;
        // nothing else can make the load fail.
        auto broken = minimal;
        broken.erase(key);
        fileio::writeFileAtomically(dir / "m.json", broken.dump());
        EXPECT_FALSE(store.load("m")) << key;
    }
}

TEST_F(JobResumeStoreTest, CopiesAndFailures) {
    const JobResumeStore store(dir);
    store.keepCopy("G0 X1\n", "laser", JobResumeStore::CopyKind::card);
    // The name carries the kind of copy, so it can't overwrite laser.nc, the program kept for
    // resuming.
    EXPECT_EQ(*fileio::readFile(dir / "laser-card.nc"), "G0 X1\n");
    EXPECT_EQ(store.copyURL("laser", JobResumeStore::CopyKind::stream), dir / "laser-stream.nc");
    store.clear("nothing-here");
    // A folder that is a regular file cannot hold the store.
    fileio::writeFileAtomically(dir / "blocked", "x");
    const JobResumeStore blocked(dir / "blocked");
    JobResumeRecord r;
    r.machine = "m";
    // The record would have to lie inside a regular file, so the save must throw an Error and not
    // lose it silently.
    EXPECT_THROW(blocked.save(r), Error);
    EXPECT_EQ(JobResumeStore::standard("/data/Quarn").directory(), std::filesystem::path("/data/Quarn/Resume"));
}

} // namespace
} // namespace quarn
