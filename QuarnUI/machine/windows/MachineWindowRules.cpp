/*
 * Works out what a router or laser window enables, sends and says, and leaves the showing and
 * sending to the caller. Each function gets its answer from its arguments; the only state kept
 * here is two constant override rows. Control commands split on the controller model: GRBL-like
 * ones become text lines, while Marlin and Buildbotics get a SetWorkPosition or a SessionCall. The
 * floor found by clearedFloor is meant to go to the Z command and to the tooltip, note and probe
 * texts alike, so that all of them name one depth. The result of jobList in turn feeds guidance
 * and showsEstimate, and must come from the same runs.
 */
#include "QuarnUI/machine/windows/MachineWindowRules.h"

#include <cmath>
#include <cstdio>

#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/Library/CatalogEntry.h"
#include "QuarnCore/Machine/GrblSettings.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/Project/ToolNaming.h"

namespace quarn::MachineWindow {

namespace {

// The format must take exactly two doubles, since snprintf cannot check them at run time. Text
// beyond 127 bytes is cut off rather than written past the buffer.
std::string printed(const char* format, double a, double b) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

// An empty optional equals no model, so a machine without a stored model is neither Marlin nor
// Buildbotics and takes the GRBL path.
bool isMarlin(const std::optional<ControllerModel>& model) { return model == ControllerModel::marlin; }
bool isBuildbotics(const std::optional<ControllerModel>& model) { return model == ControllerModel::buildbotics; }

// Homing needs $22=1 once settings were read; before they are, it is not asked.
bool homingOn(const HomeInputs& in) { return !in.settingsRead || in.setting22 == 1.0; }

// An alarm is not a condition here, unlike in canRun: homing and unlocking must stay available in
// an alarm, as unlocking is what clears it.
bool commandsFree(const HomeInputs& in) { return in.connected && in.jobIdle && !in.cardBusy && !in.awaitsReset; }

} // namespace

// Takes a snapshot, so a Gate must be made anew after the controller changes. The values fill Gate
// by position, and their order has to follow its members. The last one holds while the controller
// is being identified and no status report has come in yet.
Gate Gate::of(const LaserController& controller) {
    const auto& f = controller.fields();
    return {f.connected, f.jobState == GrblJobState::none, controller.cardBusy(), controller.inAlarm(),
            controller.controllerUnknown(), controller.identifying() && !f.status};
}

// Stricter than canRun: with an unknown controller a job may still run, but moving and zeroing are
// refused.
bool canMove(const Gate& g) { return canRun(g) && !g.controllerUnknown; }

bool canRun(const Gate& g) { return g.connected && !g.silent && g.jobIdle && !g.cardBusy && !g.inAlarm; }

// During a jog the position is still changing, so a zero taken then would land somewhere along the
// move.
bool canZero(const Gate& g, bool jogUnderWay) { return canMove(g) && !jogUnderWay; }

bool canZero(const LaserController& controller) { return canZero(Gate::of(controller), controller.jogUnderWay()); }

// Everything except Marlin and Buildbotics counts, including no model at all. The command builders
// and capabilities rely on this same split.
bool grblLike(const std::optional<ControllerModel>& model) { return !isMarlin(model) && !isBuildbotics(model); }

const MachineCapabilities& capabilities(const std::optional<ControllerModel>& model) {
    if (isMarlin(model)) return MachineCapabilities::marlin();
    if (isBuildbotics(model)) return MachineCapabilities::buildbotics();
    return MachineCapabilities::grbl();
}

// In G10 L20 P1 the machine shifts the first work coordinate system so that its present position
// reads as the given value; nothing moves. The SetWorkPosition form fills only the axes to be set
// and leaves the others empty.
Command zeroCommand(ZeroAxis axis, const std::optional<ControllerModel>& model, std::optional<double> floor) {
    if (grblLike(model)) {
        switch (axis) {
        case ZeroAxis::x: return std::vector<std::string>{"G10L20P1X0"};
        case ZeroAxis::y: return std::vector<std::string>{"G10L20P1Y0"};
        case ZeroAxis::xy: return std::vector<std::string>{"G10L20P1X0Y0"};
        case ZeroAxis::z: return RouterMachine::zeroZLines(floor);
        }
    }
    switch (axis) {
    case ZeroAxis::x: return SetWorkPosition{0.0, std::nullopt, std::nullopt};
    case ZeroAxis::y: return SetWorkPosition{std::nullopt, 0.0, std::nullopt};
    case ZeroAxis::xy: return SetWorkPosition{0.0, 0.0, std::nullopt};
    // Z leaves the switch because its value depends on the floor, worked out below.
    case ZeroAxis::z: break;
    }
    // A missing, zero or negative floor means plain Z0. With a floor of 3.2 the tip is set to Z
    // -3.2, which puts Z zero 3.2 mm above it, at the original top. The second test keeps a depth
    // of 0 from being sent as negative zero.
    const double depth = floor && *floor > 0 ? *floor : 0.0;
    return SetWorkPosition{std::nullopt, std::nullopt, depth > 0 ? -depth : 0.0};
}

// The value is in millimetres whatever units are shown; the conversion is left to Units.
std::string length(double mm, Units units, bool trimmed) {
    return (trimmed ? units.trimmed(mm) : units.format(mm)) + " " + std::string(units.abbreviation());
}

std::string zeroHelp(ZeroAxis axis, std::optional<double> floor, Units units) {
    switch (axis) {
    case ZeroAxis::x: return "Make the current X position X0";
    case ZeroAxis::y: return "Make the current Y position Y0";
    case ZeroAxis::xy: return "Make the current position the job's XY zero";
    case ZeroAxis::z: break;
    }
    if (!floor) return "Make the bit's tip, where it is now, Z0";
    const std::string f = length(*floor, units, true);
    return "Set Z to -" + f + ", not 0, with the bit's tip touching the cleared floor: Z zero stays " + f +
           " above it, at the original top";
}

// Expects the runs in job order and looks only at the first one not done, even if that run has no
// floor. With floors none, 6, none and the first run done the answer is 6; once the second is done
// too it is empty, as it is when all runs are done.
std::optional<double> clearedFloor(const std::vector<MachineRuns::Run>& runs, const std::set<std::string>& done) {
    for (const auto& run : runs)
        if (!done.contains(run.stepID)) return run.floor;
    return std::nullopt;
}

std::string cornerWord(XYOrigin origin) {
    std::string word(origin.label());
    // tolower is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

// With a cleared floor zOrigin plays no part: the depth is always told from the original top,
// which the earlier bit has cut away at this spot.
std::string zeroNote(XYOrigin origin, ZOrigin zOrigin, std::optional<double> floor, Units units) {
    std::string note = "Jog the bit over the material's " + cornerWord(origin) + " corner and zero XY. ";
    if (!floor) {
        note += std::string("For Z, touch the bit to the ") +
                (zOrigin == ZOrigin::materialTop ? "top of the material" : "machine bed") +
                " and zero Z, or use Probe Z.";
        return note;
    }
    const std::string f = length(*floor, units, true);
    note += "For Z, touch the bit to the cleared floor, " + f +
            " below the original top (an earlier bit cut the top away), then press Z here or use Probe Z: either "
            "one sets Z to -" +
            f + ", not 0, so Z zero stays at the original top. Zeroing from a pendant instead? Type Z -" + f +
            " there.";
    return note;
}

// As in zeroNote, a floor overrides zOrigin. The plate then rests on the floor, so the text warns
// that the result is a negative Z and not 0.
std::string probeMessage(const RouterMachine& router, ZOrigin zOrigin, std::optional<double> floor, Units units) {
    const std::string plate = length(router.plateThickness, units);
    const std::string distance = length(router.probeDistance, units);
    if (!floor)
        return "Put the " + plate + " touch plate under the bit, on top of the " +
               (zOrigin == ZOrigin::materialTop ? "material" : "machine bed") +
               ", and clip the lead to the bit. The bit moves down up to " + distance + " until it touches.";
    const std::string f = length(*floor, units, true);
    return "Put the " + plate + " touch plate under the bit, on the cleared floor (" + f +
           " below the original top: an earlier bit cut the top away), and clip the lead to the bit. The bit moves "
           "down up to " +
           distance + " until it touches. The floor is then set to Z -" + f +
           ", not 0, so Z zero stays at the original top.";
}

// A reason given by the capabilities takes the place of the usual help.
std::string probeHelp(const MachineCapabilities& caps) {
    return caps.reason(MachineFeature::probe).value_or("Find Z zero with a touch plate");
}

std::string centerHelp(Units units) { return "Lift " + length(5, units) + ", then go to X0 Y0"; }

// The help names the first cause that applies: a missing capability, then the Shark, then $22. A
// lost connection or a running job disables the button without changing the help. Settings not
// read yet do not block homing, but $22=0 once read does.
ButtonRule routerHome(const HomeInputs& in, const RouterMachine& router) {
    const auto& caps = capabilities(router.controllerModel);
    const bool shark = router.controller == GrblFlavor::nextWave;
    ButtonRule rule;
    rule.enabled = commandsFree(in) && !shark && homingOn(in) && caps.has(MachineFeature::home);
    if (auto reason = caps.reason(MachineFeature::home)) rule.help = *reason;
    else if (shark) rule.help = "Not tried on the Shark yet; home from the pendant";
    else if (!homingOn(in)) rule.help = "Homing is off in this machine's settings ($22)";
    else if (isBuildbotics(router.controllerModel)) rule.help = "Run the controller's homing";
    else rule.help = "Run the homing cycle ($H)";
    return rule;
}

// Enabled whether or not there is an alarm; the model changes only the wording.
ButtonRule routerUnlock(const HomeInputs& in, const RouterMachine& router) {
    ButtonRule rule{commandsFree(in), "Clear an alarm ($X)"};
    if (isMarlin(router.controllerModel)) rule.help = "Clear Marlin's stopped state (M999)";
    else if (isBuildbotics(router.controllerModel)) rule.help = "Clear the controller's emergency stop and errors";
    return rule;
}

// Follows the order of causes in routerHome, with no wording of its own for the Shark or
// Buildbotics.
ButtonRule laserHome(const HomeInputs& in, const LaserMachine& laser) {
    const auto& caps = capabilities(laser.controllerModel);
    ButtonRule rule;
    rule.enabled = commandsFree(in) && homingOn(in) && caps.has(MachineFeature::home);
    if (auto reason = caps.reason(MachineFeature::home)) rule.help = *reason;
    else if (!homingOn(in)) rule.help = "Homing is off in this laser's settings ($22)";
    else rule.help = "Run the homing cycle ($H)";
    return rule;
}

ButtonRule laserUnlock(const HomeInputs& in, const LaserMachine& laser) {
    return {commandsFree(in), isMarlin(laser.controllerModel) ? "Clear Marlin's stopped state (M999)"
                                                              : "Clear an alarm ($X)"};
}

// $H is a GRBL command, so for the other two models the session is asked to home in its own way.
Command homeCommand(const std::optional<ControllerModel>& model) {
    if (grblLike(model)) return std::vector<std::string>{"$H"};
    return SessionCall::home;
}

Command unlockCommand(const std::optional<ControllerModel>& model) {
    if (grblLike(model)) return std::vector<std::string>{"$X"};
    return SessionCall::unlock;
}

std::optional<std::string> spindleOnLine(double rpm) {
    // A stored speed that is not a real positive number would make a
    // malformed or dangerous line; nothing is sent for it.
    if (!std::isfinite(rpm) || rpm <= 0 || rpm >= 9.2e18) return std::nullopt;
    // The limit of 9.2e18 lies just under the largest 64-bit integer, so this conversion cannot
    // overflow. Fractions are dropped: 18000.9 gives M3S18000.
    const auto whole = static_cast<std::int64_t>(std::trunc(rpm));
    // A speed such as 0.4 passes the first check but truncates to 0, which would start the spindle
    // at no speed.
    if (whole <= 0) return std::nullopt;
    return "M3S" + std::to_string(whole);
}

// Built once on the first call, so the reference stays valid while the program runs. The three
// bytes go in the order minus, reset, plus.
const OverrideRow& feedOverride() {
    static const OverrideRow row{"Feed", Grbl::Realtime::feedMinus, Grbl::Realtime::feedReset,
                                 Grbl::Realtime::feedPlus};
    return row;
}

const OverrideRow& spindleOverride() {
    static const OverrideRow row{"Spindle", Grbl::Realtime::spindleMinus, Grbl::Realtime::spindleReset,
                                 Grbl::Realtime::spindlePlus};
    return row;
}

// A dash stands for a value not known, so that it is not mistaken for 0% or 100%.
std::string overrideValue(std::optional<int> percent) {
    return percent ? std::to_string(*percent) + "%" : std::string("\u2014");
}

std::string overrideHelp(const std::string& title) {
    std::string lower = title;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "Change the " + lower + " while the job runs (GRBL allows 10\u2013200%)";
}

// Without a default case, compilers can warn when a new choice has no label. The return at the end
// serves only values that match no case.
std::string controllerLabel(ControllerChoice choice) {
    switch (choice) {
    case ControllerChoice::automatic: return "GRBL";
    case ControllerChoice::grbl: return "GRBL 1.1";
    case ControllerChoice::shapeoko: return "Shapeoko";
    case ControllerChoice::grblHAL: return "grblHAL";
    case ControllerChoice::fluidNC: return "FluidNC";
    case ControllerChoice::nextWave: return "Shark";
    case ControllerChoice::marlin: return "Marlin";
    case ControllerChoice::buildbotics: return "Onefinity";
    }
    return {};
}

std::string cncSummary(const RouterMachine& router, Units units) {
    const std::string unit(units.abbreviation());
    std::string size = CatalogEntry::sizeText(router.width, router.height, units);
    // Cuts the unit and the one character before it, so that the unit appears once, after the Z
    // travel: a text ending in "600 mm" then ends in "600". The length test keeps the unsigned
    // subtraction from wrapping.
    if (size.size() > unit.size()) size.resize(size.size() - unit.size() - 1);
    char z[64];
    // travelZ is held in millimetres; 100 shows as "100", or as "3.94" in inches.
    if (units == Units::millimeters) std::snprintf(z, sizeof z, "%.0f", router.travelZ);
    else std::snprintf(z, sizeof z, "%.2f", router.travelZ / 25.4);
    const std::string spindle = router.spindle == RouterMachine::Spindle::manual ? "router switched by hand"
                                                                                 : "spindle switched by the controller";
    return controllerLabel(router.controllerChoice()) + " \u00b7 " + size + " \u00d7 " + z + " " + unit + " \u00b7 " + spindle;
}

// Marlin returns early with a fixed S range instead of maxPower. For the rest, the Shark flavour
// wins over the stored model, and without a model no controller is named.
std::string laserSummary(const LaserMachine& laser) {
    if (isMarlin(laser.controllerModel))
        return printed("%.0f \u00d7 %.0f mm \u00b7 S max 255 \u00b7 M3 I \u00b7 Marlin", laser.width, laser.height);
    std::string text = printed("%.0f \u00d7 %.0f mm", laser.width, laser.height) + " \u00b7 S max " +
                       std::to_string(laser.maxPower) + " \u00b7 " + (laser.usesDynamicPower() ? "M4" : "M3");
    if (laser.controller == GrblFlavor::nextWave) return text + " \u00b7 Shark controller";
    if (!laser.controllerModel) return text;
    return text + " \u00b7 " + controllerLabel(laser.controllerChoice());
}

JobList jobList(const std::vector<MachineRuns::Run>& runs, const std::set<std::string>& done, bool busy,
                const std::optional<std::string>& firstStep) {
    JobList list;
    list.busy = busy;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const bool ticked = done.contains(runs[i].stepID);
        list.ticked.push_back(ticked);
        list.anyTicked = list.anyTicked || ticked;
        // Keeps the first run not ticked, even if later ones are ticked. It is independent of the
        // running one: repeating run 1 of three when only that is done gives running 0 and next 1,
        // counted from zero.
        if (!ticked && !list.next) list.next = i;
        if (busy && firstStep && !list.running && runs[i].stepID == *firstStep) list.running = i;
    }
    return list;
}

// The index counts from zero and the title from one, matching the "Run 2" wording in guidance.
std::string runTitle(std::size_t index, const MachineRuns::Run& run) {
    return std::to_string(index + 1) + ". " + (run.title.empty() ? run.tool.name : run.title);
}

std::string runDetail(const MachineRuns::Run& run) {
    return std::to_string(run.toolpaths) + " toolpath" + (run.toolpaths == 1 ? "" : "s") + " \u00b7 " +
           JobTimeText::about(run.seconds);
}

std::optional<Guidance> guidance(const std::vector<MachineRuns::Run>& runs, const JobList& list, Units units) {
    // Speaks of a change only between runs. If the first run is still open, next is 0 and no hint
    // appears, even with later ones ticked; when all are ticked, next is empty.
    if (list.next && *list.next > 0 && list.anyTicked && !list.running) {
        const auto& run = runs[*list.next];
        const std::string n = std::to_string(*list.next + 1);
        Guidance g;
        g.tooltip = run.tool.name;
        if (run.tool.isLaser()) {
            g.text = "Next: fit the laser module, then Run " + n + ".";
        } else {
            // The next run is the one clearedFloor would pick from the same runs and ticks, so
            // this depth agrees with the Z button's.
            std::string floor;
            if (run.floor) floor = " on the cleared floor: set Z to -" + length(*run.floor, units, true) + ", not 0";
            g.text = "Next: fit the " + ToolNaming::shortName(run.tool) + ", re-zero Z (touch off or Probe Z" + floor +
                     "), then Run " + n + ".";
        }
        return g;
    }
    if (!list.anyTicked && runs.size() > 1)
        return Guidance{"Run these in order. Change the bit and re-zero Z between them.", true, {}};
    return std::nullopt;
}

bool showsEstimate(const JobList& list) { return !list.busy && !list.anyTicked; }

std::string runName(const std::string& job, const MachineRuns::Run& run) {
    return job + " \u00b7 " + (run.title.empty() ? run.tool.name : run.title);
}

// Tells whether finishing this run would finish the job, so it can be asked before the run is
// ticked. Comparing step identifiers lets runs of the same step count together. With A and B done
// out of A, B, C, index 2 gives true and index 0 false. The index must lie within runs.
bool completesJob(const std::vector<MachineRuns::Run>& runs, std::size_t index, const std::set<std::string>& done) {
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (runs[i].stepID != runs[index].stepID && !done.contains(runs[i].stepID)) return false;
    return true;
}

// A router switched by hand is out of the controller's reach, so the text does not promise to stop
// it.
std::string stopHelp(const RouterMachine& router) {
    return router.spindle == RouterMachine::Spindle::manual ? "Stop the machine" : "Stop the machine and the spindle";
}

std::string laserHeader(std::int64_t toolpaths, const std::string& job) {
    return std::to_string(toolpaths) + (toolpaths == 1 ? " laser toolpath" : " laser toolpaths") + " from \u201c" +
           job + "\u201d";
}

std::string burnsText(const Rect2& bounds) {
    return printed("Burns %.1f \u00d7 %.1f mm", bounds.width(), bounds.height());
}

// The slack of 0.01 mm absorbs rounding at the edges: on a width of 400, a maxX of 400.005 still
// fits and 400.02 does not.
bool outsideWorkArea(const Rect2& extent, double width, double height) {
    return extent.maxX > width + 0.01 || extent.maxY > height + 0.01 || extent.minX < -0.01 || extent.minY < -0.01;
}

std::string outsideWarning(double width, double height) {
    // A size that is no finite number cannot be written in whole millimetres.
    auto whole = [](double v) {
        // Converting NaN or infinity to an integer is undefined in C++, so those show as "?".
        // Fractions are dropped: 399.9 reads 399.
        return std::isfinite(v) ? std::to_string(static_cast<long long>(std::trunc(v))) : std::string("?");
    };
    return "Parts of the job are outside the origin's " + whole(width) + " \u00d7 " + whole(height) +
           " mm work area. Check the origin and the laser's size.";
}

// Text that matches no known value falls back to the job origin and the bottom left, so there is
// always a usable placement.
LaserPlacement placement(const std::string& startFrom, const std::string& anchor) {
    LaserPlacement p;
    p.startFrom = LaserPlacement::startFromRawValue(startFrom).value_or(LaserPlacement::StartFrom::jobOrigin);
    p.anchor = LaserPlacement::anchorRawValue(anchor).value_or(LaserPlacement::Anchor::bottomLeft);
    return p;
}

std::string placementNote(LaserPlacement::StartFrom from, XYOrigin origin) {
    switch (from) {
    case LaserPlacement::StartFrom::jobOrigin:
        return "The material's " + cornerWord(origin) + " corner sits at the origin you set.";
    case LaserPlacement::StartFrom::userOrigin: return "The marked point of the burn area sits at the origin you set.";
    case LaserPlacement::StartFrom::currentPosition:
        return "The marked point of the burn area sits wherever the head is now.";
    }
    return {};
}

// Leaves the preamble out of both counts and adds the line the job started from. With start 100,
// preamble 5 and total 905, 45 acknowledged lines give 140 of 1000. While only the preamble is
// acknowledged, the clamp holds the count at the start line.
LineCounts lineCounts(std::int64_t startLine, std::int64_t preamble, std::int64_t acknowledged,
                      std::int64_t total) {
    return {startLine + std::max<std::int64_t>(0, acknowledged - preamble),
            startLine + std::max<std::int64_t>(0, total - preamble)};
}

// True only when $32, GRBL's laser mode, was read and is not 1. Unread settings or a missing $32
// give false, so no warning rests on a guess.
bool laserModeOff(const std::optional<GrblSettings>& settings) {
    if (!settings) return false;
    const auto v = settings->number(32);
    return v && *v != 1.0;
}

std::string laserModeMessage(bool fluidNC) {
    std::string text = "Tavren's files switch the beam off for travel anyway, but GRBL also pauses at every power "
                       "change without it.";
    if (fluidNC)
        text += " FluidNC turns laser mode on for a spindle of the Laser type in its config file; Tavren can't change "
                "$32 there.";
    return text;
}

} // namespace quarn::MachineWindow
