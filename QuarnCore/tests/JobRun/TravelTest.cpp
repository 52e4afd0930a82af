/*
 * Checks whether a job fits the machine, in distance and in speed, and the sentences that tell the
 * user. A job's lines are read into extents in machine coordinates, the controller's settings are
 * turned into a travel range per axis, and the travel check compares the two and gives a verdict
 * and a log line, which the text functions then put into words. Recorded Grbl verdicts tie that
 * check to what the controller does. The speed tests at the end stand apart and compare tool feeds
 * with a router's limits. Lines are counted from 0 in the results and from 1 in what is shown.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "QuarnCore/Foundation/Sha256.h"
#include "QuarnCore/JobRun/CNCSpeedCheck.h"
#include "QuarnCore/JobRun/JobExtents.h"
#include "QuarnCore/JobRun/TravelCheck.h"
#include "QuarnCore/JobRun/TravelCheckText.h"
#include "QuarnCore/Machine/ControllerIdentifier.h"
#include "QuarnCore/Machine/GrblResponse.h"
#include "QuarnCore/Machine/GrblSettings.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Project/ToolpathSpec.h"

namespace quarn {
namespace {

using Words = std::vector<std::pair<char, double>>;

TEST(JobExtents, Words) {
    EXPECT_EQ(JobExtents::words("G0 X10 (to the corner) Y5 ; done"), (Words{{'G', 0}, {'X', 10}, {'Y', 5}}));
    // Commands, messages and the % marker give no words at all, even where a G0 X1 follows in the
    // line. Leading spaces don't hide the $.
    for (const char* line : {"$H", "[MSG:x] G0 X1", "%", "  $X"}) EXPECT_TRUE(JobExtents::words(line).empty()) << line;
    // Case and spaces don't count, so the digits on both sides of a space join into one number:
    // 10, not 1.
    EXPECT_EQ(JobExtents::words("x 1 0"), (Words{{'X', 10}}));
    // A number that can't be read drops its own word and leaves the rest of the line alone.
    EXPECT_EQ(JobExtents::words("X1.2.3 Y2"), (Words{{'Y', 2}}));
    EXPECT_EQ(JobExtents::words("G1 X5 $ Y2%"), (Words{{'G', 1}, {'X', 5}, {'Y', 2}}));
}

// Stands in for an axis with no entry, so that a missing reach fails the comparison instead of
// dereferencing an empty optional. The result refers either to the static or into the argument, so
// it must not outlive the optional passed in.
const JobExtents::Reach& reach(const std::optional<JobExtents::Reach>& r) {
    static const JobExtents::Reach none{-999, -1, -1};
    return r ? *r : none;
}

TEST(JobExtents, ModesAndOffsets) {
    // Relative X0 stays; G53 X0 goes to machine zero whatever the offset.
    auto e = JobExtents::read({"G91 G0 X0", "G90 G53 G0 X0"}, {50, 0, 0}, {20, 0, 0}, 1000, {}, Units::millimeters);
    EXPECT_EQ(reach(e.low[0]).value, 0);
    EXPECT_EQ(reach(e.high[0]).value, 50);
    // G92 X0 with the head at 120 makes the offset 120.
    e = JobExtents::read({"G92 X0", "G0 X5"}, {120, 0, 0}, {}, 1000, {}, Units::millimeters);
    EXPECT_EQ(reach(e.high[0]).value, 125);
    // L2 writes the offset itself, so X5 lands at -300 + 5 = -295.
    e = JobExtents::read({"G10 L2 P1 X-300", "G0 X5"}, {}, {}, 1000, {}, Units::millimeters);
    EXPECT_EQ(reach(e.high[0]).value, -295);
    // L20 names the coordinate the head should have where it stands: X0 at machine 120 makes the
    // offset 120, and X5 lands at 125.
    e = JobExtents::read({"G10 L20 P1 X0", "G0 X5"}, {120, 0, 0}, {}, 1000, {}, Units::millimeters);
    EXPECT_EQ(reach(e.high[0]).value, 125);
    // Z never moves: no entry, span 0.
    EXPECT_FALSE(e.low[2]);
    // A missing entry counts as a span of 0, so callers needn't test each axis first.
    EXPECT_EQ(e.span(TravelAxis::z), 0);
    // G28 with no axis words is recorded and changes nothing.
    e = JobExtents::read({"G0 X1", "G28"}, {}, {}, 1000, {}, Units::millimeters);
    // Counted from 0, so 1 is the G28 on the second line.
    EXPECT_EQ(e.storedPositionLines, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(reach(e.high[0]).value, 1);
    EXPECT_EQ(reach(e.low[0]).value, 1); // the start is never checked
}

TEST(JobExtents, Arcs) {
    // Clockwise from (10, 0) to (0, 10) about the origin sweeps 270° through (0,-10) and (-10,0).
    auto e = JobExtents::read({"G0 X10 Y0", "G2 X0 Y10 I-10 J0 F100"}, {}, {}, 1000, {}, Units::millimeters);
    EXPECT_NEAR(reach(e.low[0]).value, -10, 1e-9);
    EXPECT_NEAR(reach(e.low[1]).value, -10, 1e-9);
    EXPECT_EQ(reach(e.low[1]).line, 1);
    // Counter-clockwise is a quarter with nothing beyond its end.
    e = JobExtents::read({"G0 X10 Y0", "G3 X0 Y10 I-10 J0 F100"}, {}, {}, 1000, {}, Units::millimeters);
    EXPECT_NEAR(reach(e.low[0]).value, 0, 1e-9);
    EXPECT_NEAR(reach(e.low[1]).value, 0, 1e-9);
    // Same start and end: a full circle about (15, 0).
    e = JobExtents::read({"G0 X10 Y0", "G2 X10 Y0 I5 J0 F100"}, {}, {}, 1000, {}, Units::millimeters);
    EXPECT_NEAR(reach(e.low[0]).value, 10, 1e-9);
    EXPECT_NEAR(reach(e.high[0]).value, 20, 1e-9);
    EXPECT_NEAR(reach(e.low[1]).value, -5, 1e-9);
    EXPECT_NEAR(reach(e.high[1]).value, 5, 1e-9);
    // R shorter than half the chord: centre at the chord's midpoint.
    e = JobExtents::read({"G0 X0 Y0", "G2 X10 Y0 R1 F100"}, {}, {}, 1000, {}, Units::millimeters);
    // With R1 and a chord of 10 the centre falls on (5, 0) and the radius becomes 5. Clockwise
    // from the left end goes over the top, which gives Y 5.
    EXPECT_NEAR(reach(e.high[1]).value, 5, 1e-9);
}

TEST(JobExtents, TimesAndTravelChecks) {
    // X alone has a range here, 0 to 100; axes without one get no firstAbove or firstBelow.
    std::vector<std::optional<TravelRange>> travel{TravelRange{0, 100}, std::nullopt, std::nullopt};
    auto e = JobExtents::read({"G1 X60", "G0 X100.004", "G0 X100.01", "G0 X-1"}, {}, {}, 600, travel,
                              Units::millimeters);
    // No F yet: 60 mm at 1 mm/min, then rapids at 600 mm/min.
    EXPECT_NEAR(reach(e.high[0]).seconds, 3600 + 40.01 / 10, 1e-9);
    EXPECT_EQ(reach(e.high[0]).line, 2);
    EXPECT_EQ(reach(e.firstAbove[0]).line, 2);
    EXPECT_EQ(reach(e.firstBelow[0]).line, 3);
    EXPECT_EQ(reach(e.firstBelow[0]).value, -1);
}

// Starts from empty settings and stores the values as text, the way the controller sends them. A
// number left out is therefore absent, not zero, and text such as "x" can be passed on purpose.
GrblSettings settings(std::initializer_list<std::pair<int, const char*>> values) {
    GrblSettings s;
    for (const auto& [k, v] : values) s.values[k] = v;
    return s;
}

TEST(MachineTravel, Conventions) {
    using Axis = MachineTravel::Axis;
    // Y is left without a range, since the cases with a known axis give only the X and Z travel.
    auto travel = [](std::optional<Axis> x, std::optional<Axis> z, bool softLimits, bool homing) {
        MachineTravel t;
        t.axes = {x, std::nullopt, z};
        t.softLimits = softLimits;
        t.homing = homing;
        return t;
    };
    // An axis has a range and, where the counting direction is open, the other possible one.
    // `either` holds both, with the one below zero first.
    const Axis low{{-300, 0}, std::nullopt}, high{{0, 300}, std::nullopt}, either{{-300, 0}, TravelRange{0, 300}};
    const Axis zLow{{-80, 0}, std::nullopt};
    // $130 and $132 give the X and Z travel, $20 soft limits, $22 homing and $23 the inverted
    // homing directions. Only bit 0 of $23 is set, which is X, so Z keeps -80 to 0 in each case
    // that uses these settings, even with the head seen at Z 5.
    const auto soft = settings({{130, "300"}, {132, "80"}, {20, "1"}, {22, "1"}, {23, "1"}});
    const struct {
        const char* what;
        GrblSettings settings;
        std::vector<Vec3> evidence;
        std::optional<bool> homingSetsOrigin;
        std::optional<MachineTravel> expected;
    } cases[] = {
        {"no axis known", settings({{130, "0"}, {131, "x"}}), {}, std::nullopt, std::nullopt},
        // A bit mask in $22 is not "on".
        {"homing as a bit mask", settings({{130, "300"}, {22, "3"}, {20, "1"}}), {}, std::nullopt,
         travel(low, std::nullopt, true, false)},
        // Bit 0 of $23 set with unknown firmware: two conventions until evidence decides.
        {"homing direction inverted, build unknown", settings({{130, "300"}, {23, "1"}}), {}, std::nullopt,
         travel(either, std::nullopt, false, false)},
        {"inverted, the machine seen above zero", settings({{130, "300"}, {23, "1"}}), {{50, 0, 0}}, std::nullopt,
         travel(high, std::nullopt, false, false)},
        {"inverted, a build homing to its origin", settings({{130, "300"}, {23, "1"}}), {}, true,
         travel(high, std::nullopt, false, false)},
        {"evidence fitting neither", settings({{130, "300"}}), {{-200, 0, 0}, {200, 0, 0}}, false,
         travel(either, std::nullopt, false, false)},
        // Soft limits on: the controller's own space, wherever the machine has been.
        {"soft limits, a stock build", soft, {{50, 0, 5}}, false, travel(low, zLow, true, true)},
        {"soft limits, a build homing to its origin", soft, {{50, 0, 5}}, true, travel(high, zLow, true, true)},
        // The build unknown: on an axis homed to its low end, where the machine has been still tells.
        {"soft limits, the build unknown", soft, {{50, 0, 5}}, std::nullopt, travel(high, zLow, true, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A travel of 0 or one that isn't a number leaves the axis unknown; with no axis known
        // there is no travel to return at all, which is why the first case expects an empty
        // result.
        EXPECT_EQ(MachineTravel::from(c.settings, c.evidence, c.homingSetsOrigin), c.expected);
    }
    // Rounding -0.04 to one decimal would give "-0.0", so the sign of a zero is dropped. 12.25
    // lies exactly between two decimals and shows as 12.2.
    EXPECT_EQ(TravelRange({-0.04, 12.25}).text(), "0.0\u202612.2");
}

// Jobs as Grbl 1.1h judged them with its own soft-limit check (recorded from
// grbl-sim, stock and built with the "Z" option, by
// fixtures/grbl-soft-limits/run-grbl-sim.py), each judged with what a session
// connected to the simulator would know: the build its "$I" reply tells, its
// status report, its "$#" reply and its settings with those changed while
// connected. A job Grbl stops with ALARM:2 is refused at that line, one it runs
// is let start. Each recording names the hash of its row, so an edited row
// can't keep a verdict recorded for other lines.
TEST(TravelCheck, JudgesJobsAsGrblsSoftLimitCheckDoes) {
    const auto dir = std::filesystem::path(QUARN_FIXTURES_DIR) / "grbl-soft-limits";
    // One recorded run. `at` is the line where Grbl stopped, counted from 1 unlike the lines in
    // the check's results, and means something only when the verdict isn't "ok".
    struct Verdict {
        std::string verdict;
        int at = 0;
        std::string hash;
        std::vector<std::string> info; // the simulator's own "$I" reply
        std::optional<GrblStatus> status;
        std::map<std::string, std::string> parameters; // its "$#" reply
    };
    std::map<std::string, Verdict> grbl;
    {
        std::ifstream in(dir / "grbl.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string name, hash, reply;
            Verdict v;
            words >> name >> v.verdict >> v.at >> hash;
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix. The seven characters of "sha256:" are then cut off.
            ASSERT_EQ(hash.rfind("sha256:", 0), 0u) << line;
            v.hash = hash.substr(7);
            // The rest of the line is split at spaces, so a reply has to be recorded without any.
            // Status, build information and parameters are told apart by how they begin, and
            // anything else is skipped.
            while (words >> reply) {
                // For a bracketed parameter the text before the colon is the key and the text
                // after it, without the closing bracket, is the value: "[G54:1,2,3]" gives G54 and
                // "1,2,3".
                const auto colon = reply.find(':');
                if (reply[0] == '<')
                    v.status = GrblStatus::parse(reply);
                else if (reply.rfind("[VER:", 0) == 0 || reply.rfind("[OPT:", 0) == 0)
                    v.info.push_back(reply);
                else if (reply[0] == '[' && colon != std::string::npos)
                    v.parameters[reply.substr(1, colon - 1)] = reply.substr(colon + 1, reply.size() - colon - 2);
            }
            // A name recorded twice keeps the last one; the count at the end of the test would
            // then no longer match the rows.
            grbl[name] = v;
        }
    }
    // The build as a session learns it from the controller's "$I" reply.
    auto build = [](const std::vector<std::string>& info) {
        ControllerIdentifier identifier(GrblFlavor::grbl11, std::nullopt);
        for (const auto& line : info) identifier.hear(line);
        identifier.hear("ok");
        const auto identity = identifier.infoAnswered();
        return identity ? identity->homingSetsOrigin() : std::nullopt;
    };
    std::ifstream in(dir / "jobs.txt");
    ASSERT_TRUE(in);
    std::string line, name, text;
    GrblSettings s;
    Vec3 start, offset;
    std::vector<std::string> job;
    int rows = 0;
    auto vec = [](std::istringstream& w) {
        Vec3 v;
        w >> v.x >> v.y >> v.z;
        return v;
    };
    while (std::getline(in, line)) {
        // Blank lines and comments are passed over before the text is gathered, so they can change
        // without making a recorded hash stale.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        std::string word;
        w >> word;
        // Gathers the row as it is hashed: every line from "row" to "end", both included, joined
        // by LF with none at the end. A "row" line is put on its own just below, which drops what
        // came before.
        text += (word == "row" ? "" : "\n") + line;
        // Clears the name, text and job of the row before. The settings and the start position
        // carry over until this row's own lines replace them.
        if (word == "row") {
            w >> name;
            text = line;
            job.clear();
        } else if (word == "settings") {
            // Starts afresh so that console changes and parameters of the row before don't leak
            // in. The six values are read in the order of the list. A "console" line has to come
            // after this one or it would be wiped out.
            s = GrblSettings{};
            for (int n : {20, 22, 23, 130, 131, 132}) {
                std::string v;
                w >> v;
                s.values[n] = v;
            }
        } else if (word == "console") {
            // A setting changed while connected, as the session reads it back.
            std::string setting;
            w >> setting;
            // Splits "$20=1" into setting 20 and value "1": one character is skipped for the $,
            // and the number runs up to the equals sign.
            const auto eq = setting.find('=');
            s.values[std::stoi(setting.substr(1, eq - 1))] = setting.substr(eq + 1);
        } else if (word == "build" || word == "offsets" || word == "g28" || word == "g30") {
            // Set up before the job; what they left is in the recorded replies.
        } else if (word == "start") {
            start = vec(w);
        } else if (word == "offset") {
            offset = vec(w);
        } else if (word == "end") {
            ++rows;
            // Checked before the lookup below, which would otherwise add an empty entry and also
            // spoil the count at the end.
            ASSERT_TRUE(grbl.count(name)) << name;
            const auto& v = grbl[name];
            EXPECT_EQ(Sha256::hexOf(text), v.hash) << name << ": the row changed since Grbl judged it; record it again";
            const auto setsOrigin = build(v.info);
            // The recorded replies must tell the build, or the strict judgement below would rest
            // on a guess. The case where it can't be told is checked on its own as `unsure`.
            ASSERT_TRUE(setsOrigin.has_value()) << name;
            ASSERT_TRUE(v.status && v.status->machinePosition && v.status->workOffset) << name;
            EXPECT_EQ(*v.status->machinePosition, start) << name;
            // The "$#" reply holds the stored offsets and positions that a job's G55 or G28 needs.
            s.parameters = v.parameters;
            // Position and offset come from the controller's own report, not from the row, so that
            // the check sees what a session would see.
            const Vec3 at = *v.status->machinePosition, wco = *v.status->workOffset;
            const auto r = TravelCheck::check(job, at, wco, s, setsOrigin, std::nullopt, 6000, 1);
            // The same job where the build can't be told: never refused when Grbl runs it.
            const auto unsure = TravelCheck::check(job, at, wco, s, std::nullopt, std::nullopt, 6000, 1);
            if (v.verdict == "ok") {
                EXPECT_FALSE(std::holds_alternative<TravelVerdict::Blocked>(unsure.verdict.value))
                    << name << ": " << unsure.logLine;
            }
            // An axis with a second possible range can't be judged for certain, so a warning is
            // accepted there where a block would otherwise be required.
            bool ambiguous = false;
            for (const auto& axis : r.travel->axes) ambiguous = ambiguous || (axis && axis->other);
            const auto* blocked = std::get_if<TravelVerdict::Blocked>(&r.verdict.value);
            const auto* warned = std::get_if<TravelVerdict::Warning>(&r.verdict.value);
            // The recording counts lines from 1 and an overrun from 0, hence the + 1. The capture
            // `line` is the recorded number and hides the string of that name.
            auto stopsAt = [line = v.at](const std::vector<TravelOverrun>& overruns) {
                return std::any_of(overruns.begin(), overruns.end(),
                                   [line](const TravelOverrun& o) { return o.line + 1 == line; });
            };
            // A check that gave up would let every "ok" row pass without having judged it.
            EXPECT_EQ(r.logLine.find("not checked"), std::string::npos) << name << ": " << r.logLine;
            if (v.verdict == "ok") {
                EXPECT_FALSE(blocked) << name << ": " << r.logLine;
                // With the range certain, a job Grbl runs mustn't even raise a warning that stops
                // the start.
                if (!ambiguous) {
                    EXPECT_FALSE(r.verdict.stopsStart()) << name << ": " << r.logLine;
                }
            } else if (ambiguous && !blocked) {
                EXPECT_TRUE(warned && stopsAt(warned->overruns)) << name << ": " << r.logLine;
            } else {
                // A certain block has to name Grbl's line first, since Grbl stops at the first
                // overrun it meets.
                EXPECT_TRUE(blocked && blocked->overruns.front().line + 1 == v.at) << name << ": " << r.logLine;
            }
        } else {
            // Anything that doesn't start with one of the words above is a line of the job and is
            // kept whole.
            job.push_back(line);
        }
    }
    // Rows and recordings must pair up one to one; a recording whose row was deleted shows here.
    EXPECT_EQ(static_cast<std::size_t>(rows), grbl.size());
}

TEST(TravelCheckText, TheOversizeSentenceNamesTheAxesThatAreOver) {
    struct Row {
        Vec2 job, area;
        Units units;
        const char* sentence;
    };
    // The axis is picked from the unrounded millimetres and not from the printed figures. In the
    // first row 274.3 fits in 299.7 while 185.4 is over 180.3, so only Y is named; divided by 25.4
    // they print as 10.8, 11.8, 7.3 and 7.1.
    const Row rows[] = {
        {{274.3, 185.4}, {299.7, 180.3}, Units::inches,
         "The job spans 10.8 \u00D7 7.3 in, more than the machine's 11.8 \u00D7 7.1 in work area in Y."},
        // Rounded alike, still over.
        {{300.2, 100}, {300, 200}, Units::millimeters,
         "The job spans 300 \u00D7 100 mm, more than the machine's 300 \u00D7 200 mm work area in X."},
        {{310, 210}, {300, 200}, Units::millimeters,
         "The job spans 310 \u00D7 210 mm, more than the machine's 300 \u00D7 200 mm work area in X and Y."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sentence);
        const TravelVerdict verdict{TravelVerdict::Warning{{}, row.job, row.area}};
        EXPECT_EQ(*TravelCheckText::message(verdict, "machine", row.units),
                  std::string(row.sentence) + " Check the job's size against the work area.");
    }
}

TEST(TravelCheck, NothingEnforcedWithoutStatus) {
    const auto s = settings({{130, "100"}, {131, "100"}, {20, "1"}});
    // With no head position the job can't be placed in machine coordinates, so there are no
    // overruns, even with soft limits on. What is left to compare is its size: X runs from 0 to
    // 150 against an area of 100.
    auto r = TravelCheck::check({"G0 X0 Y0", "G0 X150 Y10"}, std::nullopt, std::nullopt, s, std::nullopt, Vec2{100, 100}, 1000, 1);
    const auto* w = std::get_if<TravelVerdict::Warning>(&r.verdict.value);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->overruns.empty());
    EXPECT_EQ(*w->oversize, (Vec2{150, 10}));
    EXPECT_EQ(*TravelCheckText::message(r.verdict, "machine", Units::millimeters),
              "The job spans 150 \u00D7 10 mm, more than the machine's 100 \u00D7 100 mm work area in X. Check the "
              "job's size against the work area.");
    EXPECT_EQ(r.logLine,
              "preflight: warning: job 150.0 \u00D7 10.0 mm is bigger than the work area 100.0 \u00D7 100.0 mm; job X "
              "0.0\u2026150.0, Y 0.0\u202610.0 in work coords (head position unknown); travel X -100.0\u20260.0, Y "
              "-100.0\u20260.0 (soft limits on, homing off)");
    // A dwell moves nothing and no travel is known. That passes, and there is no message to show.
    r = TravelCheck::check({"G4 P1"}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1000, 1);
    EXPECT_FALSE(r.verdict.stopsStart());
    EXPECT_EQ(r.logLine, "preflight: job doesn't move in work coords (head position unknown); travel unknown; OK");
    EXPECT_FALSE(TravelCheckText::message(r.verdict, "machine", Units::millimeters));
}

// The stored work area decides; a controller that reports another travel is
// named beside it, with the button that takes its travel over.
TEST(TravelCheck, AnOversizeWarningNamesTheControllersTravelWhenItDiffers) {
    // The job spans 293 × 193 mm: too deep for the stored 180 in Y, but well within the 600 × 400
    // the controller reports.
    const std::vector<std::string> job{"G0 X0 Y0", "G1 X293 Y193 F1000"};
    const auto reports = settings({{130, "600"}, {131, "400"}, {132, "80"}});
    auto r = TravelCheck::check(job, std::nullopt, std::nullopt, reports, std::nullopt, Vec2{300, 180}, 1000, 1);
    const auto* w = std::get_if<TravelVerdict::Warning>(&r.verdict.value);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->reportedArea);
    EXPECT_EQ(*w->reportedArea, (Vec2{600, 400}));
    EXPECT_EQ(*TravelCheckText::message(r.verdict, "machine", Units::millimeters),
              "The job spans 293 \u00D7 193 mm, more than the machine's 300 \u00D7 180 mm work area in Y. That is the "
              "size stored for this machine; the connected controller reports 600 \u00D7 400 mm. To use the "
              "controller's travel, choose Use Machine's Settings in the machine's editor. Check the job's size "
              "against the work area.");
    EXPECT_NE(r.logLine.find("(the controller reports 600.0 \u00D7 400.0 mm)"), std::string::npos) << r.logLine;
    // A laser has no such button in its editor: only the two sizes.
    EXPECT_EQ(TravelCheckText::message(r.verdict, "laser", Units::millimeters)->find("Use Machine's Settings"),
              std::string::npos);

    // The same travel reported, or none: the sentence stays as it was.
    const std::optional<GrblSettings> alike[] = {settings({{130, "300"}, {131, "180"}}), std::nullopt};
    for (const auto& same : alike) {
        r = TravelCheck::check(job, std::nullopt, std::nullopt, same, std::nullopt, Vec2{300, 180}, 1000, 1);
        w = std::get_if<TravelVerdict::Warning>(&r.verdict.value);
        ASSERT_TRUE(w);
        EXPECT_FALSE(w->reportedArea);
        EXPECT_EQ(*TravelCheckText::message(r.verdict, "machine", Units::millimeters),
                  "The job spans 293 \u00D7 193 mm, more than the machine's 300 \u00D7 180 mm work area in Y. Check "
                  "the job's size against the work area.");
    }
}

// A job bigger than the travel the controller reports cannot fit, however
// large the stored machine: the start stops and the warning measures the job
// by the controller's travel, naming the stored size beside it.
TEST(TravelCheck, AJobBiggerThanTheControllersTravelStopsTheStartWhateverIsStored) {
    const std::vector<std::string> job{"G0 X0 Y0", "G1 X293 Y193 F1000"};
    // Both axes are over the controller's 250 × 150. The first stored size would hold the job and
    // the second is too small in Y, yet both rows must end in the same warning.
    const auto reports = settings({{130, "250"}, {131, "150"}, {132, "45"}});
    struct Row {
        Vec2 stored;
        const char* stores;
    };
    const Row rows[] = {{{600, 400}, "600 \u00D7 400 mm"}, {{300, 180}, "300 \u00D7 180 mm"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stores);
        const auto r = TravelCheck::check(job, std::nullopt, std::nullopt, reports, std::nullopt, row.stored, 1000, 1);
        EXPECT_TRUE(r.verdict.stopsStart());
        const auto* w = std::get_if<TravelVerdict::Warning>(&r.verdict.value);
        // Expects and skips instead of asserting, so that a failure in the first row doesn't keep
        // the second from running.
        EXPECT_TRUE(w);
        if (!w) continue;
        EXPECT_EQ(w->oversize, (Vec2{293, 193}));
        // The work area is now the controller's travel and the stored size has a field of its own.
        // The reported area stays empty, since it would repeat the first.
        EXPECT_EQ(w->workArea, (Vec2{250, 150}));
        EXPECT_EQ(w->storedArea, row.stored);
        EXPECT_FALSE(w->reportedArea);
        EXPECT_EQ(*TravelCheckText::message(r.verdict, "machine", Units::millimeters),
                  "The job spans 293 \u00D7 193 mm, more than the connected controller's 250 \u00D7 150 mm travel in X "
                  "and Y. The size stored for this machine is " +
                      std::string(row.stores) +
                      ". To use the controller's travel, choose Use Machine's Settings in the machine's editor. Check "
                      "the job's size against the work area.");
        EXPECT_EQ(r.logLine.find("; OK"), std::string::npos) << r.logLine;
        EXPECT_NE(r.logLine.find("job 293.0 \u00D7 193.0 mm is bigger than the controller's travel 250.0 \u00D7 150.0 mm"),
                  std::string::npos)
            << r.logLine;
    }
    // A job within the controller's travel and the stored size starts.
    const auto fits = TravelCheck::check({"G0 X0 Y0", "G1 X240 Y140 F1000"}, std::nullopt, std::nullopt, reports,
                                         std::nullopt, Vec2{600, 400}, 1000, 1);
    EXPECT_FALSE(fits.verdict.stopsStart()) << fits.logLine;
}

TEST(TravelCheck, SoftLimitsBlockSureOverruns) {
    const auto s = settings({{130, "300"}, {131, "200"}, {132, "80"}, {20, "1"}, {22, "1"}});
    // Head at machine (-250, -150, -1), work zero there.
    auto r = TravelCheck::check({"G0 X0 Y0", "G1 X253.5 F6000", "G1 Y10"}, Vec3{-250, -150, -1},
                                Vec3{-250, -150, -1}, s, false, std::nullopt, 6000, 0);
    // The offset equals the head position, so X253.5 lands at -250 + 253.5 = 3.5 in machine
    // coordinates, 3.5 mm past the right end at 0. Soft limits are on and the range is certain,
    // which makes it a block and not a warning. Y10 lands at -140 and adds no overrun.
    const auto* b = std::get_if<TravelVerdict::Blocked>(&r.verdict.value);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->overruns.size(), 1u);
    EXPECT_EQ(b->overruns[0].axis, TravelAxis::x);
    EXPECT_TRUE(b->overruns[0].high);
    EXPECT_NEAR(b->overruns[0].distance, 3.5, 1e-9);
    EXPECT_EQ(b->overruns[0].line, 1);
    EXPECT_EQ(*TravelCheckText::message(r.verdict, "machine", Units::millimeters),
              "At line 2 (near the start), the head goes 3.5 mm past the right end of X. The machine would stop there "
              "with a soft-limit alarm. Move the origin 3.5 mm to the left, or check the job's size against the work "
              "area.");
    // 253.5 mm at 6000 mm/min is about 2.5 s, logged as 3.
    EXPECT_NE(r.logLine.find("preflight: blocked: X goes 3.5 mm past travel (high end) at line 2 (~3 s); "), std::string::npos)
        << r.logLine;
    EXPECT_NE(r.logLine.find(" in machine coords; travel X -300.0\u20260.0, Y -200.0\u20260.0, Z -80.0\u20260.0 "
                             "(soft limits on, homing on)"),
              std::string::npos)
        << r.logLine;
}

// Grbl checks an axis the job has not moved yet where the head stands:
// moving the origin does not move it there, jogging the head does.
TEST(TravelCheck, WhereTheHeadStandsOnAnAxisNotYetMovedItIsTheHeadToMove) {
    const auto s = settings({{130, "300"}, {131, "200"}, {132, "80"}, {20, "1"}, {22, "1"}});
    struct Row {
        const char* what;
        Vec3 head;
        std::vector<std::string> job;
        const char* advice;
    };
    const Row rows[] = {
        {"Z above the top, the job cuts in X and Y alone", {-250, -150, 5}, {"G0 X0 Y0", "G1 X10 Y10 F1000"},
         "At line 1 (near the start), the head stands 5.0 mm past the top of Z. The machine would stop there with a "
         "soft-limit alarm. The head stands at Z 5.0 mm in machine coordinates, and the job leaves that axis where it "
         "is: jog the head 5.0 mm down before starting."},
        {"Z above the top until the job moves it", {-250, -150, 5}, {"G0 X0 Y0", "G0 Z-1", "G1 X10 F1000"},
         "At line 1 (near the start), the head stands 5.0 mm past the top of Z. The machine would stop there with a "
         "soft-limit alarm. The head stands at Z 5.0 mm in machine coordinates, and the job leaves that axis where it "
         "is: jog the head 5.0 mm down before starting."},
        {"the job's own Z above the top", {-250, -150, -10}, {"G0 X0 Y0", "G0 Z12", "G1 X10 F1000"},
         "At line 2 (near the start), the head goes 2.0 mm past the top of Z. The machine would stop there with a "
         "soft-limit alarm. Move the origin 2.0 mm down, or check the job's size against the work area."},
        {"X past the left end where Y and Z alone move, and the job's own Y past the back", {-301, -150, -10},
         {"G0 Y160", "G1 Z-11 F500"},
         "At line 1 (near the start), the head stands 1.0 mm past the left end of X. At line 1 (near the start), the "
         "head goes 10.0 mm past the back end of Y. The machine would stop there with a soft-limit alarm. The head "
         "stands at X -301.0 mm in machine coordinates, and the job leaves that axis where it is: jog the head 1.0 mm "
         "to the right before starting. Move the origin 10.0 mm toward the front, or check the job's size against the "
         "work area."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto r = TravelCheck::check(row.job, row.head, row.head, s, false, std::nullopt, 6000, 0);
        const auto message = TravelCheckText::message(r.verdict, "machine", Units::millimeters);
        // Compared as optionals, so a missing message fails the row instead of being dereferenced.
        EXPECT_EQ(message, std::optional<std::string>(row.advice));
    }
}

// The advice names what would help: no origin moves a move in machine
// coordinates, and a distance shows at the precision that tells it.
TEST(TravelCheckText, AdviceFitsTheKindOfOverrun) {
    // Not const, because each row puts its own "$#" values into it.
    auto s = settings({{130, "300"}, {131, "200"}, {132, "80"}, {20, "1"}, {22, "1"}});
    const std::string stop = " The machine would stop there with a soft-limit alarm. ";
    struct Row {
        const char* what;
        std::vector<std::string> job;
        std::map<std::string, std::string> offsets; // as "$#" reports them
        Units units;
        std::string message;
    };
    // The head stands at (-250, -150, -10) with the work zero there. Z10.01 therefore ends 0.01 mm
    // above the top, which one decimal would print as 0.0, so small distances get more digits. In
    // inches 0.05 mm prints as 0.002. The program itself is read in millimetres in each row; the
    // units change only the text.
    const Row rows[] = {
        {"a G53 move", {"G0 X0 Y0", "G53 G0 X10"}, {}, Units::millimeters,
         "At line 2 (near the start), the head goes 10.0 mm past the right end of X." + stop +
             "Line 2 moves in machine coordinates, which moving the origin doesn't change: change where that line "
             "goes."},
        {"a stored G28 position", {"G0 X10", "G28"}, {{"G54", "-250.000,-150.000,-10.000"}, {"G28", "5.000,-100.000,-5.000"}},
         Units::millimeters,
         "At line 2 (near the start), the head goes 5.0 mm past the right end of X." + stop +
             "Line 2 moves in machine coordinates, which moving the origin doesn't change: change where that line "
             "goes."},
        {"0.01 mm past", {"G0 Z10.01"}, {}, Units::millimeters,
         "At line 1 (near the start), the head goes 0.01 mm past the top of Z." + stop +
             "Move the origin 0.01 mm down, or check the job's size against the work area."},
        {"0.05 mm past in inches", {"G0 Z10.05"}, {}, Units::inches,
         "At line 1 (near the start), the head goes 0.002 in past the top of Z." + stop +
             "Move the origin 0.002 in down, or check the job's size against the work area."},
        // G55's offset is set at line 1; the move past is at line 3.
        {"a move in another work offset", {"G10 L2 P2 X0", "G55", "G0 X-350"}, {}, Units::millimeters,
         "At line 3 (near the start), the head goes 50.0 mm past the left end of X." + stop +
             "Move the origin 50.0 mm to the right, or check the job's size against the work area."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Replaces the whole map, so the stored positions of one row don't reach the next.
        s.parameters = row.offsets;
        const Vec3 head{-250, -150, -10};
        const auto r = TravelCheck::check(row.job, head, head, s, false, std::nullopt, 6000, 0);
        const auto message = TravelCheckText::message(r.verdict, "machine", row.units);
        ASSERT_TRUE(message) << r.logLine;
        EXPECT_EQ(*message, row.message);
    }
}

TEST(TravelCheck, HomingOnlyNotesInLogAndUnsureWarns) {
    auto s = settings({{130, "300"}, {22, "1"}});
    // Homing is on but soft limits are off, so the controller wouldn't stop the job. The overrun
    // of 10 mm goes into the log and doesn't hold up the start.
    auto r = TravelCheck::check({"G0 X10", "G0 X-300.004"}, Vec3{0, 0, 0}, Vec3{0, 0, 0}, s, false, std::nullopt,
                                600, 1);
    EXPECT_FALSE(r.verdict.stopsStart());
    EXPECT_NE(r.logLine.find("; not asked (soft limits off): X goes 10.0 mm past travel (high end) at line 1 (~1 s)"),
              std::string::npos)
        << r.logLine;
    EXPECT_EQ(r.logLine.find("low end"), std::string::npos); // within 0.005 past the low end it is none
    // Two possible conventions: an overrun under one only warns.
    s = settings({{130, "300"}, {23, "1"}, {20, "1"}});
    // The head at 0 fits both -300 to 0 and 0 to 300, so its position can't decide. X1 is outside
    // the first range and inside the second, which gives an overrun marked as not sure.
    r = TravelCheck::check({"G0 X1"}, Vec3{0, 0, 0}, Vec3{0, 0, 0}, s, std::nullopt, std::nullopt, 600, 1);
    const auto* w = std::get_if<TravelVerdict::Warning>(&r.verdict.value);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->overruns.size(), 1u);
    EXPECT_FALSE(w->overruns[0].sure);
    EXPECT_EQ(*TravelCheckText::message(r.verdict, "laser", Units::millimeters),
              "At line 1 (near the start), the head goes 1.0 mm past the right end of X. (if this laser counts its "
              "travel that way) Move the origin 1.0 mm to the left, or check the job's size against the work area.");
    EXPECT_NE(r.logLine.find(", if the firmware counts that way"), std::string::npos);
}

TEST(TravelCheckText, Sentences) {
    TravelOverrun o{TravelAxis::x, true, 3.5, 1203, 720, true};
    EXPECT_EQ(TravelCheckText::overrun(o, Units::millimeters),
              "At line 1,204 (about 12 min in), the head goes 3.5 mm past the right end of X.");
    o.seconds = 59;
    EXPECT_NE(TravelCheckText::overrun(o, Units::millimeters).find("(near the start)"), std::string::npos);
    EXPECT_EQ(TravelCheckText::length(12.7, Units::inches), "0.50 in");
    EXPECT_EQ(TravelCheckText::size({610, 305}, Units::inches), "24.0 \u00D7 12.0 in");
    EXPECT_EQ(TravelCheckText::list({"a", "b", "c"}), "a, b and c");
    EXPECT_EQ(TravelCheckText::list({}), "");
    EXPECT_EQ(TravelCheckText::minutes(59.4), "59 s");
    // Rounded to the nearest minute, so a minute and a half reads as 2.
    EXPECT_EQ(TravelCheckText::minutes(90), "2 min");
    const std::vector<TravelOverrun> both{{TravelAxis::x, true, 2, 0, 0, true},
                                          {TravelAxis::x, false, 1, 0, 0, true},
                                          {TravelAxis::z, true, 4, 0, 0, true}};
    // X is over at both ends, so moving the origin would only trade one overrun for the other.
    // Making the job smaller is the advice then, and the Z move that would help on its own is left
    // out.
    EXPECT_EQ(TravelCheckText::advice(both, Units::millimeters),
              "The job is bigger than the travel on one axis: make it smaller or check its size against the work "
              "area.");
    // Past the low end the origin moves up the axis, past the high end down it: Y goes toward the
    // back and Z down, joined into one sentence.
    EXPECT_EQ(TravelCheckText::advice({{TravelAxis::y, false, 2, 0, 0, true}, {TravelAxis::z, true, 1, 0, 0, true}},
                                      Units::millimeters),
              "Move the origin 2.0 mm toward the back and 1.0 mm down, or check the job's size against the work "
              "area.");
    EXPECT_EQ(TravelCheckText::blockedTitle("laser"), "This job goes past the laser's travel");
}

// Sets the fields these speed tests need and leaves the rest of the spec at its defaults. The name
// is the same for each, which is why the summary below lists Pocket 1 twice.
ToolpathSpec spec(double feed, double plunge, ToolType type = ToolType::endMill) {
    ToolpathSpec s;
    s.name = "Pocket 1";
    s.tool.type = type;
    s.tool.feedRate = feed;
    s.tool.plungeRate = plunge;
    return s;
}

TEST(CNCSpeedCheck, ChecksAndRecommendations) {
    RouterMachine m;
    m.maxFeed = 3000;
    m.maxPlunge = 1000;
    // A hair over the limit isn't over: 0.000001 mm/min more passes and 0.00001 more is reported,
    // so the rounding of unit conversions raises no warning.
    EXPECT_FALSE(CNCSpeedCheck::check(spec(3000.000001, 1000), m));
    EXPECT_TRUE(CNCSpeedCheck::check(spec(3000.00001, 1000), m));
    // A laser tool isn't held to the router's limits, whatever its feeds.
    EXPECT_FALSE(CNCSpeedCheck::check(spec(9000, 9000, ToolType::laser), m));
    RouterMachine unknown;
    unknown.maxFeed = 0;
    // A limit of 0 counts as not known, so a feed of 9000 has nothing to exceed.
    EXPECT_FALSE(CNCSpeedCheck::check(spec(9000, 10), unknown));
    struct Row {
        double limit;
        Units units;
        double expected;
    };
    // Half the limit, rounded to a neat figure: 617 becomes 620 and 7.5 becomes 10. In inches 2540
    // is 100 in/min, and half of that is 50 in/min or 1270. Half of 8 is 4, which would round to
    // 0, so it is kept as it is.
    for (const Row& r : {Row{5000, Units::millimeters, 2500}, Row{1234, Units::millimeters, 620},
                         Row{2540, Units::inches, 1270}, Row{15, Units::millimeters, 10}, Row{8, Units::millimeters, 4}}) {
        EXPECT_DOUBLE_EQ(CNCSpeedCheck::recommended(r.limit, r.units), r.expected) << r.limit;
    }
    EXPECT_EQ(CNCSpeedCheck::clamp(0.5, Units::millimeters, 3000), 1);
    // The value comes in the display units while the limit and the result are in mm/min. The floor
    // is 1 unit, so 25.4 for inches. NaN and infinity go to the floor and not to the limit, and
    // 200 in/min is 5080, cut to 3000.
    EXPECT_EQ(CNCSpeedCheck::clamp(std::nan(""), Units::inches, 3000), 25.4);
    EXPECT_EQ(CNCSpeedCheck::clamp(HUGE_VAL, Units::millimeters, 3000), 1);
    EXPECT_EQ(CNCSpeedCheck::clamp(200, Units::inches, 3000), 3000);
    EXPECT_EQ(CNCSpeedCheck::speed(3000, Units::inches), "118 in/min");
    // A decimal shows only where there is one to show: 7.5 keeps it and 8 has none. The half in
    // 1234.5 below rounds up.
    EXPECT_EQ(CNCSpeedCheck::speed(190.5, Units::inches), "7.5 in/min");
    EXPECT_EQ(CNCSpeedCheck::speed(203.2, Units::inches), "8 in/min");
    EXPECT_EQ(CNCSpeedCheck::speed(1234.5, Units::millimeters), "1235 mm/min");
}

TEST(CNCSpeedCheck, Wording) {
    RouterMachine m;
    m.maxFeed = 3000;
    m.maxPlunge = 1000;
    auto s = spec(5000, 1500);
    const auto c = *CNCSpeedCheck::check(s, m);
    EXPECT_EQ(*CNCSpeedCheck::message(c, s, "  Shapeoko ", Units::millimeters),
              "Shapeoko tops out at 3000 mm/min and plunges at up to 1000 mm/min. The bit is set to 5000 mm/min and "
              "1500 mm/min for the plunge; the controller would run them at its own limits, so the time estimate and "
              "the chip load would be off. A good starting point is half of each.");
    EXPECT_EQ(CNCSpeedCheck::name("   "), "Your CNC");
    EXPECT_EQ(CNCSpeedCheck::headline("   "), "Faster than your CNC can go");
    // The middle spec is within both limits and is left out. The last is over in its plunge alone,
    // so the summary gives no feed for it.
    auto items = CNCSpeedCheck::over({s, spec(100, 100), spec(200, 1200)}, m);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(CNCSpeedCheck::summary(items, "", Units::millimeters),
              "Your CNC tops out at 3000 mm/min and plunges at up to 1000 mm/min. Set faster: Pocket 1 5000 mm/min, "
              "1500 mm/min plunge, Pocket 1 1200 mm/min plunge. The controller would run them at its own limit, so the "
              "time estimates and the chip loads would be off. A good starting point is half the machine's limit.");
    // With one toolpath left the sentence turns to the singular: "it", "estimate" and "load".
    items.pop_back();
    EXPECT_NE(CNCSpeedCheck::summary(items, "", Units::millimeters)
                  .find("run it at its own limit, so the time estimate and the chip load would be off."),
              std::string::npos);
    EXPECT_EQ(CNCSpeedCheck::summary({}, "", Units::millimeters), "");
    // Both speeds become half the machine's limit, not half of what was set: 5000 turns into 1500
    // and not 2500. The second call finds nothing over and returns false, so calling it again does
    // no harm.
    EXPECT_TRUE(CNCSpeedCheck::halve(s, m, Units::millimeters));
    EXPECT_EQ(s.tool.feedRate, 1500);
    EXPECT_EQ(s.tool.plungeRate, 500);
    EXPECT_FALSE(CNCSpeedCheck::halve(s, m, Units::millimeters));
    auto t = spec(5000, 100);
    // The 4000 asked for is cut to the limit of 3000 before it is stored. The plunge of 100 was
    // within its limit and isn't touched.
    EXPECT_TRUE(CNCSpeedCheck::apply(t, 4000, Units::millimeters, m));
    EXPECT_EQ(t.tool.feedRate, 3000);
    EXPECT_EQ(t.tool.plungeRate, 100);
}

} // namespace
} // namespace quarn
