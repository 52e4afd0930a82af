// The machine windows' gates, commands and texts, without any widget.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/Machine/GrblSettings.h"
#include "QuarnUI/machine/windows/MachineWindowRules.h"

namespace quarn {
namespace {

using namespace MachineWindow;
using Lines = std::vector<std::string>;

// Starts from a gate where both actions are allowed and breaks one condition per row, so a failing
// row names the condition that canMove or canRun mishandles. The two answers differ in a single
// row, the unidentified controller.
TEST(MachineWindowGate, MoveAndRunFollowEveryCondition) {
    struct Case {
        const char* name;
        Gate gate;
        bool move;
        bool run;
    };
    // The values are positional, so reordering Gate's fields changes what this means without a
    // compile error. The silent flag is not among the five and keeps its default, which has to
    // leave the gate open for the first row to hold.
    const Gate ready{true, true, false, false, false};
    // Works on a copy, so a change made for one row cannot leak into the next.
    auto with = [&](auto change) {
        Gate g = ready;
        change(g);
        return g;
    };
    const std::vector<Case> cases{
        {"ready", ready, true, true},
        {"not connected", with([](Gate& g) { g.connected = false; }), false, false},
        {"job", with([](Gate& g) { g.jobIdle = false; }), false, false},
        {"card busy", with([](Gate& g) { g.cardBusy = true; }), false, false},
        {"alarm", with([](Gate& g) { g.inAlarm = true; }), false, false},
        // The laser job box runs an unidentified controller; motion waits for it.
        {"unidentified", with([](Gate& g) { g.controllerUnknown = true; }), false, true},
        // Nothing heard yet: not even the laser job box runs.
        {"silent since the connection", with([](Gate& g) { g.silent = true; }), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canMove(c.gate), c.move) << c.name;
        EXPECT_EQ(canRun(c.gate), c.run) << c.name;
    }
}

// Grbl locks G-code out until a jog has stopped, so zeroing waits for it.
TEST(MachineWindowGate, ZeroingWaitsForTheJogToStop) {
    struct Case {
        const char* name;
        Gate gate;
        bool jogUnderWay;
        bool zero;
    };
    // The same open gate as in the test above. Only controllerUnknown is set on the copy below,
    // the state in which canRun still says yes but zeroing must not.
    const Gate ready{true, true, false, false, false};
    Gate unidentified = ready;
    unidentified.controllerUnknown = true;
    // The second row pairs an open gate with a jog and the third a closed gate without one, so
    // either reason has to be enough by itself to refuse.
    const Case cases[] = {
        {"idle", ready, false, true},
        {"a jog sent, held or reported", ready, true, false},
        {"unidentified", unidentified, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(canZero(c.gate, c.jogUnderWay), c.zero) << c.name;
}

// Zeroing has two forms: G-code lines when no model is set or for the Shapeoko, and a
// SetWorkPosition for Marlin and Buildbotics. In the second form, axes left as nullopt are the
// ones the button does not touch.
TEST(MachineWindowZero, ButtonsSendLinesOrSetTheWorkPosition) {
    struct Case {
        ZeroAxis axis;
        std::optional<ControllerModel> model;
        std::optional<double> floor;
        Command expected;
    };
    // A floor counts for Z alone: the XY row with floor 3.0 still gives plain zeros. With floor
    // 6.35 the tip stands 6.35 mm below the original top, so its position becomes -6.35. G21
    // precedes that line because the number is in millimeters, while a zero is the same in any
    // unit. The last row's floor of -2.0 is no depth and yields plain 0.0.
    const std::vector<Case> cases{
        {ZeroAxis::x, std::nullopt, std::nullopt, Lines{"G10L20P1X0"}},
        {ZeroAxis::y, ControllerModel::shapeoko, std::nullopt, Lines{"G10L20P1Y0"}},
        {ZeroAxis::xy, std::nullopt, 3.0, Lines{"G10L20P1X0Y0"}},
        {ZeroAxis::z, std::nullopt, std::nullopt, Lines{"G10L20P1Z0"}},
        {ZeroAxis::z, std::nullopt, 6.35, Lines{"G21", "G10L20P1Z-6.350"}},
        {ZeroAxis::x, ControllerModel::marlin, std::nullopt, SetWorkPosition{0.0, std::nullopt, std::nullopt}},
        {ZeroAxis::xy, ControllerModel::buildbotics, std::nullopt, SetWorkPosition{0.0, 0.0, std::nullopt}},
        {ZeroAxis::z, ControllerModel::buildbotics, 6.35, SetWorkPosition{std::nullopt, std::nullopt, -6.35}},
        {ZeroAxis::z, ControllerModel::marlin, -2.0, SetWorkPosition{std::nullopt, std::nullopt, 0.0}},
    };
    for (const auto& c : cases) EXPECT_EQ(zeroCommand(c.axis, c.model, c.floor), c.expected) << int(c.axis);
}

// The lookup stops at the first run that is not ticked, even when that run has no floor. It must
// not skip ahead: with nothing ticked, b's 3.2 would shift Z for a, which has no cleared floor to
// touch.
TEST(MachineWindowZero, ClearedFloorIsTheFirstUntickedRunsOwn) {
    MachineRuns::Run a, b, c;
    a.stepID = "a";
    b.stepID = "b";
    b.floor = 3.2;
    c.stepID = "c";
    c.floor = 6.0;
    EXPECT_EQ(clearedFloor({}, {}), std::nullopt);
    EXPECT_EQ(clearedFloor({a, b, c}, {}), std::nullopt) << "the first unticked run has no floor";
    // Ticking a makes b the first unticked run, hence 3.2. Ticking b as well moves on to c and
    // 6.0, and with all three ticked there is no run left to zero for.
    EXPECT_EQ(clearedFloor({a, b, c}, {"a"}), 3.2);
    EXPECT_EQ(clearedFloor({a, b, c}, {"a", "b"}), 6.0);
    EXPECT_EQ(clearedFloor({a, b, c}, {"a", "b", "c"}), std::nullopt);
}

// Whole sentences are compared where the wording matters to the user, since mistaking the cleared
// floor for Z0 would put the cut at the wrong depth. The longer texts are checked only for the
// part that depends on the floor.
TEST(MachineWindowZero, TextsNameTheFloorInTheJobsUnits) {
    EXPECT_EQ(zeroHelp(ZeroAxis::z, std::nullopt, Units::millimeters), "Make the bit's tip, where it is now, Z0");
    EXPECT_EQ(zeroHelp(ZeroAxis::z, 6.35, Units::millimeters),
              "Set Z to -6.35 mm, not 0, with the bit's tip touching the cleared floor: Z zero stays 6.35 mm above "
              "it, at the original top");
    EXPECT_EQ(zeroNote(XYOrigin::center, ZOrigin::machineBed, std::nullopt, Units::millimeters),
              "Jog the bit over the material's center corner and zero XY. For Z, touch the bit to the machine bed and "
              "zero Z, or use Probe Z.");
    const std::string floorNote = zeroNote(XYOrigin::bottomLeft, ZOrigin::materialTop, 6.35, Units::millimeters);
    EXPECT_TRUE(floorNote.ends_with(" Zeroing from a pendant instead? Type Z -6.35 mm there.")) << floorNote;
    // The lift is the same length in both units: 5 / 25.4 = 0.19685, shown as 0.1969. Inches get
    // four decimals here and millimeters two.
    EXPECT_EQ(centerHelp(Units::millimeters), "Lift 5.00 mm, then go to X0 Y0");
    EXPECT_EQ(centerHelp(Units::inches), "Lift 0.1969 in, then go to X0 Y0");

    // Plate thickness and probe distance are set explicitly so the expected sentence does not
    // depend on the defaults of generic().
    RouterMachine router = RouterMachine::generic();
    router.plateThickness = 12.7;
    router.probeDistance = 25;
    EXPECT_EQ(probeMessage(router, ZOrigin::machineBed, std::nullopt, Units::millimeters),
              "Put the 12.70 mm touch plate under the bit, on top of the machine bed, and clip the lead to the bit. "
              "The bit moves down up to 25.00 mm until it touches.");
    EXPECT_NE(probeMessage(router, ZOrigin::materialTop, 3.0, Units::millimeters)
                  .find("The floor is then set to Z -3 mm, not 0"),
              std::string::npos);
    // Without a model the help describes the button; for Marlin it gives the reason probing is
    // unavailable instead.
    EXPECT_EQ(probeHelp(capabilities(std::nullopt)), "Find Z zero with a touch plate");
    EXPECT_EQ(probeHelp(capabilities(ControllerModel::marlin)),
              "Marlin builds often leave probing (G38.2) out, so touch the bit off by hand and zero Z.");
}

// Order matters in this program. G91 makes Z-25 a distance down from where the bit is, and G90
// must return before the work offset is set and again at the end, or later absolute moves would be
// read as relative ones. At contact the tip is one plate thickness above the surface, so the
// position there is 12.7 and the surface becomes Z0.
TEST(MachineWindowZero, ProbeLinesCarryPlateDistanceFeedAndFloor) {
    RouterMachine router = RouterMachine::generic();
    router.plateThickness = 12.7;
    router.probeDistance = 25;
    router.probeFeed = 100;
    EXPECT_EQ(router.probeZLines(5, std::nullopt),
              (Lines{"G21", "G91", "G38.2Z-25.000F100.000", "G90", "G10L20P1Z12.700", "G91", "G0Z5.000", "G90"}));
    // Index 4 is the offset line. With the plate on a floor 3 mm below the top, contact happens at
    // 12.7 - 3 = 9.7.
    EXPECT_EQ(router.probeZLines(5, 3.0)[4], "G10L20P1Z9.700");
}

// Checks the enabled state and the text together, because a disabled button's text may be either
// its normal help or the reason it is off. During a job the help stays; with homing switched off
// the reason replaces it.
TEST(MachineWindowHome, RulesForEachController) {
    struct Case {
        const char* name;
        std::optional<ControllerModel> model;
        GrblFlavor flavor;
        HomeInputs in;
        ButtonRule home;
        ButtonRule unlock;
    };
    // The fourth value is the $22 setting and the fifth tells whether settings have arrived. That
    // separates idle from missing: an absent $22 leaves homing enabled before the settings are in,
    // but counts as off afterwards.
    const HomeInputs idle{true, true, false, std::nullopt, false};
    const HomeInputs off{true, true, false, 0.0, true};
    const HomeInputs missing{true, true, false, std::nullopt, true};
    const HomeInputs job{true, false, false, 1.0, true};
    const HomeInputs resetAwaited{true, true, false, 1.0, true, true};
    // Read from the capability table, so the button and the table have to give the same reason.
    // The dereference relies on Marlin having a reason for lacking homing.
    const std::string marlinHome = *MachineCapabilities::marlin().reason(MachineFeature::home);
    // Homing switched off never disables unlocking here, since an alarm still has to be cleared; a
    // running job or an awaited reset disables both. The Marlin and Buildbotics rows keep the
    // grbl11 flavor, so the model has to take precedence over it.
    const std::vector<Case> cases{
        {"grbl before settings", std::nullopt, GrblFlavor::grbl11, idle, {true, "Run the homing cycle ($H)"},
         {true, "Clear an alarm ($X)"}},
        {"grbl $22=0", std::nullopt, GrblFlavor::grbl11, off,
         {false, "Homing is off in this machine's settings ($22)"}, {true, "Clear an alarm ($X)"}},
        {"grbl without $22", std::nullopt, GrblFlavor::grbl11, missing,
         {false, "Homing is off in this machine's settings ($22)"}, {true, "Clear an alarm ($X)"}},
        {"during a job", std::nullopt, GrblFlavor::grbl11, job, {false, "Run the homing cycle ($H)"},
         {false, "Clear an alarm ($X)"}},
        {"waiting for a reset after a limit alarm", std::nullopt, GrblFlavor::grbl11, resetAwaited,
         {false, "Run the homing cycle ($H)"}, {false, "Clear an alarm ($X)"}},
        {"shark", std::nullopt, GrblFlavor::nextWave, idle,
         {false, "Not tried on the Shark yet; home from the pendant"}, {true, "Clear an alarm ($X)"}},
        {"marlin", ControllerModel::marlin, GrblFlavor::grbl11, idle, {false, marlinHome},
         {true, "Clear Marlin's stopped state (M999)"}},
        {"buildbotics", ControllerModel::buildbotics, GrblFlavor::grbl11, idle, {true, "Run the controller's homing"},
         {true, "Clear the controller's emergency stop and errors"}},
    };
    // Both controller fields are overwritten for each row, which keeps the defaults of generic()
    // out of the result.
    for (const auto& c : cases) {
        RouterMachine router = RouterMachine::generic();
        router.controllerModel = c.model;
        router.controller = c.flavor;
        EXPECT_EQ(routerHome(c.in, router), c.home) << c.name;
        EXPECT_EQ(routerUnlock(c.in, router), c.unlock) << c.name;
    }
    // Even with the Buildbotics model set, the laser's rules give the GRBL texts, unlike the
    // router's row for the same model.
    LaserMachine laser = LaserMachine::generic();
    laser.controllerModel = ControllerModel::buildbotics;
    EXPECT_EQ(laserHome(idle, laser), (ButtonRule{true, "Run the homing cycle ($H)"}));
    EXPECT_EQ(laserUnlock(idle, laser), (ButtonRule{true, "Clear an alarm ($X)"}));
    EXPECT_EQ(laserHome(off, LaserMachine::generic()),
              (ButtonRule{false, "Homing is off in this laser's settings ($22)"}));
    // A command is either literal lines or a call the session carries out itself, so the same
    // button can serve controllers that do not take $H or $X.
    EXPECT_EQ(homeCommand(std::nullopt), Command(Lines{"$H"}));
    EXPECT_EQ(unlockCommand(ControllerModel::marlin), Command(SessionCall::unlock));
}

// The speed is cut to a whole number, not rounded: 12000.7 becomes 12000.
TEST(MachineWindowSpindle, OnLineDropsTheFractionAndRefusesNonsense) {
    EXPECT_EQ(spindleOnLine(10000), "M3S10000");
    EXPECT_EQ(spindleOnLine(12000.7), "M3S12000");
    // 0.4 is positive but would be cut to S0, so the check has to hold for the truncated value.
    // NaN, infinity and 1e300 have no integer equivalent, and converting them in C++ is undefined,
    // so they must be refused before the conversion.
    for (double bad : {0.0, -5.0, 0.4, std::nan(""), std::numeric_limits<double>::infinity(), 1e300})
        EXPECT_EQ(spindleOnLine(bad), std::nullopt) << bad;
    EXPECT_EQ(overrideValue(120), "120%");
    EXPECT_EQ(overrideValue(std::nullopt), "\u2014");
    EXPECT_EQ(overrideHelp("Spindle"), "Change the spindle while the job runs (GRBL allows 10\u2013200%)");
    // GRBL's realtime overrides are single bytes above 0x7F. In a signed char they would turn
    // negative and fail these comparisons, so the fields need an unsigned type. The casts also
    // make a failure print numbers.
    EXPECT_EQ(int(feedOverride().minus), 0x92);
    EXPECT_EQ(int(feedOverride().reset), 0x90);
    EXPECT_EQ(int(feedOverride().plus), 0x91);
    EXPECT_EQ(int(spindleOverride().minus), 0x9B);
    EXPECT_EQ(int(spindleOverride().reset), 0x99);
    EXPECT_EQ(int(spindleOverride().plus), 0x9A);
}

TEST(MachineWindowSummary, RouterAndLaserRows) {
    RouterMachine router = RouterMachine::generic();
    router.width = 300;
    router.height = 180;
    router.travelZ = 45;
    router.controllerModel.reset();
    router.controller = GrblFlavor::grbl11;
    router.spindle = RouterMachine::Spindle::controlled;
    // Taken from the label function so that this test pins the layout of the row, not the wording
    // of the automatic choice.
    const std::string auto_ = controllerLabel(router.controllerChoice());
    EXPECT_EQ(cncSummary(router, Units::millimeters),
              auto_ + " \u00b7 300 \u00d7 180 \u00d7 45 mm \u00b7 spindle switched by the controller");
    // Only the displayed sizes are converted: 300 / 25.4 = 11.81, 180 / 25.4 = 7.09 and 45 / 25.4
    // = 1.77.
    EXPECT_EQ(cncSummary(router, Units::inches),
              auto_ + " \u00b7 11.81 \u00d7 7.09 \u00d7 1.77 in \u00b7 spindle switched by the controller");
    EXPECT_EQ(controllerLabel(ControllerChoice::nextWave), "Shark");
    EXPECT_EQ(controllerLabel(ControllerChoice::buildbotics), "Onefinity");

    LaserMachine marlin = LaserMachine::generic();
    marlin.width = 300;
    marlin.height = 200;
    marlin.maxPower = 1000;
    marlin.controllerModel = ControllerModel::marlin;
    EXPECT_EQ(laserSummary(marlin), "300 \u00d7 200 mm \u00b7 S max 255 \u00b7 M3 I \u00b7 Marlin");
    LaserMachine plain = LaserMachine::generic();
    plain.controllerModel.reset();
    // Follows the machine's own default for dynamic power, so changing that default does not break
    // the comparison.
    const std::string code = plain.usesDynamicPower() ? "M4" : "M3";
    EXPECT_EQ(laserSummary(plain), "400 \u00d7 400 mm \u00b7 S max 1000 \u00b7 " + code);
    // A copy of plain in which just the flavor differs. Either power code is accepted, as the
    // point is the controller suffix.
    LaserMachine shark = plain;
    shark.controller = GrblFlavor::nextWave;
    EXPECT_TRUE(laserSummary(shark).ends_with("M4 \u00b7 Shark controller") ||
                laserSummary(shark).ends_with("M3 \u00b7 Shark controller"))
        << laserSummary(shark);
}

// Builds a run with one toolpath, which exercises the singular wording. The default of 45 seconds
// falls in the "under 1 min" range, and a run has no floor unless one is passed.
MachineRuns::Run run(std::string step, std::string tool, double seconds = 45,
                     std::optional<double> floor = std::nullopt) {
    MachineRuns::Run r;
    r.stepID = std::move(step);
    r.tool.name = std::move(tool);
    r.seconds = seconds;
    r.toolpaths = 1;
    r.floor = floor;
    return r;
}

// Indices are zero-based in the list and one-based in the texts. The table covers what is ticked,
// whether the machine is busy and which step it reports, and derives the next run, the running
// run, the estimate and the guidance from them.
TEST(MachineWindowJobList, NextRunRunningRunAndGuidance) {
    const std::vector<MachineRuns::Run> runs{run("a", "1/4 in end mill"), run("b", "60\u00b0 V-bit"),
                                             run("c", "1/8 in end mill", 600, 3.2)};
    struct Case {
        const char* name;
        std::set<std::string> done;
        bool busy;
        std::optional<std::string> step;
        std::optional<std::size_t> next;
        std::optional<std::size_t> running;
        bool estimate;
        std::optional<bool> orderHint; // none: no guidance line
    };
    // A reported step counts only while busy: the stale b in the last row is ignored, and zz
    // matches no run, so nothing is marked as running. While b runs it is also still the next run,
    // because it is not ticked yet. The estimate disappears as soon as a run is ticked or the
    // machine is busy.
    const std::vector<Case> cases{
        {"fresh", {}, false, std::nullopt, 0, std::nullopt, true, true},
        {"first two ticked", {"a", "b"}, false, std::nullopt, 2, std::nullopt, false, false},
        {"only second ticked", {"b"}, false, std::nullopt, 0, std::nullopt, false, std::nullopt},
        {"all ticked", {"a", "b", "c"}, false, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt},
        {"running b", {"a"}, true, std::string("b"), 1, 1, false, std::nullopt},
        {"unknown step", {}, true, std::string("zz"), 0, std::nullopt, false, true},
        {"idle with stale steps", {}, false, std::string("b"), 0, std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        const JobList list = jobList(runs, c.done, c.busy, c.step);
        EXPECT_EQ(list.next, c.next) << c.name;
        EXPECT_EQ(list.running, c.running) << c.name;
        EXPECT_EQ(showsEstimate(list), c.estimate) << c.name;
        const auto g = guidance(runs, list, Units::millimeters);
        // Has to be an ASSERT: the code below dereferences orderHint when g is set, which is valid
        // only if both are present or both absent.
        ASSERT_EQ(g.has_value(), c.orderHint.has_value()) << c.name;
        if (g) {
            EXPECT_EQ(g->orderHint, *c.orderHint) << c.name;
        }
    }
    // With a and b ticked the next index is 2, shown as "Run 3", and c's floor of 3.2 becomes the
    // Z value -3.2 in the instruction.
    const auto next = guidance(runs, jobList(runs, {"a", "b"}, false, std::nullopt), Units::millimeters);
    EXPECT_EQ(next->text, "Next: fit the 1/8 in end mill, re-zero Z (touch off or Probe Z on the cleared floor: set Z "
                          "to -3.2 mm, not 0), then Run 3.");
    EXPECT_EQ(next->tooltip, "1/8 in end mill");
    // One file alone: no order hint.
    EXPECT_FALSE(guidance({runs[0]}, jobList({runs[0]}, {}, false, std::nullopt), Units::millimeters));

    // 45 seconds stays below a minute, while 600 / 60 gives the 10 minutes of the next line.
    EXPECT_EQ(runDetail(runs[0]), "1 toolpath \u00b7 under 1 min");
    EXPECT_EQ(runDetail(runs[2]), "1 toolpath \u00b7 about 10 min");
    EXPECT_EQ(runTitle(2, runs[2]), "3. 1/8 in end mill");
    EXPECT_EQ(runName("Sign", runs[1]), "Sign \u00b7 60\u00b0 V-bit");
}

// What counts is whether the runs other than the given one are ticked. Run 0 alone leaves y open,
// so the job is not complete; run 1 with a ticked finishes it. The run's own tick makes no
// difference, and a single run completes its job at once.
TEST(MachineWindowJobList, TheLastUntickedFileCompletesTheJob) {
    const std::vector<MachineRuns::Run> runs{run("a", "x"), run("b", "y")};
    EXPECT_FALSE(completesJob(runs, 0, {}));
    EXPECT_TRUE(completesJob(runs, 1, {"a"}));
    EXPECT_TRUE(completesJob(runs, 0, {"a", "b"})) << "running again when all are ticked";
    EXPECT_TRUE(completesJob({runs[0]}, 0, {}));
}

TEST(MachineWindowLaserJob, HeaderBurnAndWorkArea) {
    EXPECT_EQ(laserHeader(1, "Coaster"), "1 laser toolpath from \u201cCoaster\u201d");
    EXPECT_EQ(laserHeader(2, "Coaster"), "2 laser toolpaths from \u201cCoaster\u201d");
    // The rectangle holds two corners, so the size is a difference: 130.04 - 10 = 120.04, shown as
    // 120.0, and 100 - 20 = 80.
    EXPECT_EQ(burnsText(Rect2(10, 20, 130.04, 100)), "Burns 120.0 \u00d7 80.0 mm");
    struct Case {
        Rect2 extent;
        bool outside;
    };
    // Small rounding errors must not raise the warning. An overshoot of 0.009 mm passes and one of
    // 0.02 mm does not, with the same leniency below zero; the last two rows repeat the check for
    // Y.
    const std::vector<Case> cases{{Rect2(0, 0, 400.009, 10), false}, {Rect2(0, 0, 400.02, 10), true},
                                  {Rect2(-0.005, 0, 10, 10), false}, {Rect2(-0.02, 0, 10, 10), true},
                                  {Rect2(0, 0, 10, 400.02), true},   {Rect2(0, -0.02, 10, 10), true}};
    for (const auto& c : cases)
        EXPECT_EQ(outsideWorkArea(c.extent, 400, 400), c.outside) << c.extent.minX << " " << c.extent.maxX;
    // 432.7 is shown as 432; rounding up to 433 would promise more room than there is.
    EXPECT_EQ(outsideWarning(432.7, 400),
              "Parts of the job are outside the origin's 432 \u00d7 400 mm work area. Check the origin and the "
              "laser's size.");
}

// Unknown raw strings fall back to a default-constructed placement instead of failing, so an
// unrecognized stored value still yields a usable one.
TEST(MachineWindowLaserJob, PlacementReadsRawValuesAndShifts) {
    EXPECT_EQ(placement("userOrigin", "center"),
              (LaserPlacement{LaserPlacement::StartFrom::userOrigin, LaserPlacement::Anchor::center}));
    EXPECT_EQ(placement("nonsense", "sideways"), LaserPlacement{});
    EXPECT_EQ(placementNote(LaserPlacement::StartFrom::jobOrigin, XYOrigin::center),
              "The material's center corner sits at the origin you set.");
    // The burn's center is (60, 45), and moving it onto the user's origin takes a shift of (-60,
    // -45). No head position is needed for this start, so nullopt is fine here.
    const Rect2 burn(10, 20, 110, 70);
    const auto fromUser = placement("userOrigin", "center").shift(burn, std::nullopt);
    ASSERT_TRUE(fromUser);
    EXPECT_DOUBLE_EQ(fromUser->x, -60);
    EXPECT_DOUBLE_EQ(fromUser->y, -45);
    // Y grows upward, so the top left corner is (10, 70), the minimum X with the maximum Y.
    // Bringing it to the head at (200, 150) takes 200 - 10 = 190 and 150 - 70 = 80.
    const auto fromHead = placement("currentPosition", "topLeft").shift(burn, Vec2{200, 150});
    ASSERT_TRUE(fromHead);
    EXPECT_DOUBLE_EQ(fromHead->x, 190);
    EXPECT_DOUBLE_EQ(fromHead->y, 80);
    // Starting from the current position without knowing it gives no shift at all, not a zero
    // shift that would burn in the wrong place.
    EXPECT_FALSE(placement("currentPosition", "topLeft").shift(burn, std::nullopt));
}

// A resumed run counts the lines skipped before it and leaves out its own preamble: 1200 + 300 - 5
// = 1495 sent, of 1200 + 2005 - 5 = 3200.
TEST(MachineWindowProgress, LineCountsLeaveOutThePreamble) {
    const LineCounts resumed = lineCounts(1200, 5, 300, 2005);
    EXPECT_EQ(resumed.sent, 1495);
    EXPECT_EQ(resumed.total, 3200);
    // Three lines sent is still inside the five-line preamble. The difference stops at zero, so
    // progress stays at 1200 and does not drop to 1198.
    EXPECT_EQ(lineCounts(1200, 5, 3, 2005).sent, 1200);
    // 1495 / 3200 is 46.7%, shown as 46%: the percentage is cut, not rounded up.
    EXPECT_EQ(JobTimeText::sentLines(resumed.sent, resumed.total), "Sent 1,495 of 3,200 lines \u00b7 46%");
}

// An unknown value is not treated as off: no settings at all, or settings without $32, show no
// notice. Once $32 is reported, anything but 1 does, including 2.
TEST(MachineWindowLaserMode, NoticeOnlyForAReportedSettingOtherThanOne) {
    EXPECT_FALSE(laserModeOff(std::nullopt));
    EXPECT_FALSE(laserModeOff(GrblSettings{{{30, "1000"}}}));
    EXPECT_FALSE(laserModeOff(GrblSettings{{{32, "1"}}}));
    EXPECT_TRUE(laserModeOff(GrblSettings{{{32, "0"}}}));
    EXPECT_TRUE(laserModeOff(GrblSettings{{{32, "2"}}}));
    EXPECT_EQ(laserModeMessage(false), "Tavren's files switch the beam off for travel anyway, but GRBL also pauses at "
                                       "every power change without it.");
    // The flag only appends the FluidNC explanation; the first sentence stays the same.
    EXPECT_EQ(laserModeMessage(true), "Tavren's files switch the beam off for travel anyway, but GRBL also pauses at "
                                      "every power change without it. FluidNC turns laser mode on for a spindle of "
                                      "the Laser type in its config file; Tavren can't change $32 there.");
}

// The wide layouts include their threshold, at 700 and 660, whereas the compact header ends just
// below 640. The half-pixel values catch a comparison made after rounding.
TEST(MachineWindowLayout, WidthsSwitchTheArrangements) {
    EXPECT_TRUE(cncWide(700));
    EXPECT_FALSE(cncWide(699.5));
    EXPECT_TRUE(laserWide(660));
    EXPECT_FALSE(laserWide(659.5));
    EXPECT_TRUE(compactHeader(639.5));
    EXPECT_FALSE(compactHeader(640));
}

} // namespace
} // namespace quarn
