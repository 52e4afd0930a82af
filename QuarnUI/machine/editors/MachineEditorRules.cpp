/*
 * Decides what the router and laser editors offer, show and store, as free functions whose only
 * state is a set of constant lists built on first use. One group reads a machine and the settings
 * reported by its controller and turns them into picker lists, notes and summary rows, with the
 * controller deciding which text applies. The other group carries input back, either changing the
 * machine it is given or returning a corrected value. The editors call these functions while they
 * build their rows, and normalizedForSave runs last, when the laser editor hands over its copy.
 */
#include "QuarnUI/machine/editors/MachineEditorRules.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Machine/MachineSession.h"
#include "QuarnCore/Tools/DisplayOrder.h"

namespace quarn::MachineEditorRules {

namespace {

constexpr const char* routerNextWaveNote =
    "Tavren streams the same Next Wave .tap code Save G-code writes, one line at a time. The Shark's settings are "
    "locked, so travel and spindle values here are only for Tavren's checks.";
// Starts with a space because laserControllerNote appends it straight after
// LaserMachineText::grblController.
constexpr const char* automaticLaserTail =
    " Tavren asks the controller which firmware it runs (GRBL, grblHAL or FluidNC) and only moves the machine once it "
    "knows.";

// Callers name T because the arguments can't supply it. The items are copied into a new vector, so
// the source range keeps its own order.
template <class T, class Range, class Label> std::vector<T> inDisplayOrder(const Range& items, Label label) {
    return DisplayOrder::sorted(std::vector<T>(std::begin(items), std::end(items)), label);
}

// Holds a text when the controller can't report its settings and is empty when it can. A machine
// without a model is judged as GRBL, through family().
std::optional<std::string> settingsReportReason(std::optional<ControllerModel> model) {
    return MachineCapabilities::of(family(model)).reason(MachineFeature::settingsReport);
}

// The separator is added only once out holds text, so an empty list gives an empty string and no
// comma trails.
std::string joinedParts(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : ", ") + part;
    return out;
}

} // namespace

// Sorted on the first call and then kept, so the returned reference stays valid for later callers.
// The other sorted lists below work the same way.
const std::vector<ControllerChoice>& routerChoices() {
    static const auto list = inDisplayOrder<ControllerChoice>(
        controller::allChoices, [](ControllerChoice c) { return controller::label(c); });
    return list;
}

const std::vector<ControllerChoice>& laserChoices() {
    static const auto list = inDisplayOrder<ControllerChoice>(
        controller::choicesForLasers(), [](ControllerChoice c) { return controller::label(c); });
    return list;
}

const std::vector<RouterMachine::Spindle>& spindleChoices() {
    static const auto list = inDisplayOrder<RouterMachine::Spindle>(
        std::vector{RouterMachine::Spindle::controlled, RouterMachine::Spindle::manual},
        [](RouterMachine::Spindle s) { return RouterMachine::label(s); });
    return list;
}

const std::vector<LaserModule::Codes>& codesChoices() {
    static const auto list = inDisplayOrder<LaserModule::Codes>(
        std::vector{LaserModule::Codes::grblLaser, LaserModule::Codes::nextWave},
        [](LaserModule::Codes c) { return LaserModule::label(c); });
    return list;
}

const std::vector<LaserMachine::AirAssist>& airAssistChoices() {
    static const auto list = inDisplayOrder<LaserMachine::AirAssist>(
        std::vector{LaserMachine::AirAssist::none, LaserMachine::AirAssist::m7, LaserMachine::AirAssist::m8},
        [](LaserMachine::AirAssist a) { return LaserMachine::label(a); });
    return list;
}

const std::vector<MachineConnection::Kind>& connectionKinds() {
    static const auto list = inDisplayOrder<MachineConnection::Kind>(
        std::vector{MachineConnection::Kind::usb, MachineConnection::Kind::wifi, MachineConnection::Kind::server},
        [](MachineConnection::Kind k) { return MachineConnection::label(k); });
    return list;
}

// Kept as written, without inDisplayOrder: the rates already rise from 9600 to 250000.
const std::vector<std::int64_t>& usbBaudRates() {
    static const std::vector<std::int64_t> list{9600, 57600, 115200, 230400, 250000};
    return list;
}

const std::vector<std::int64_t>& marlinBaudRates() {
    static const auto list = inDisplayOrder<std::int64_t>(std::vector<std::int64_t>{115200, 250000, 230400, 57600},
                                                          [](std::int64_t r) { return std::to_string(r); });
    return list;
}

ControllerFamily family(std::optional<ControllerModel> model) {
    return model ? controller::family(*model) : ControllerFamily::grbl;
}

std::string routerControllerNote(const RouterMachine& machine) {
    if (machine.controller == GrblFlavor::nextWave) return routerNextWaveNote;
    return controller::note(machine.controllerChoice());
}

// The Shark is tested first, so its text wins even when no model is set. A missing model otherwise
// means the automatic choice, which gets the GRBL text plus the tail about asking the controller.
std::string laserControllerNote(const LaserMachine& machine) {
    if (machine.controller == GrblFlavor::nextWave) return LaserMachineText::sharkController;
    if (!machine.controllerModel) return std::string(LaserMachineText::grblController) + automaticLaserTail;
    return controller::note(machine.controllerChoice());
}

// Travel needs both X and Y, and Z is added only when reported. With $30 = 1000, $22 = 1 and no
// travel or $32, the result is "full speed S1000, homing on".
std::string routerSummary(const GrblSettings& settings, Units units) {
    std::vector<std::string> parts;
    const auto x = settings.number(130), y = settings.number(131), z = settings.number(132);
    if (x && y) {
        std::string travel = "Travel " + units.format(*x) + " \u00d7 " + units.format(*y);
        if (z) travel += " \u00d7 " + units.format(*z);
        parts.push_back(travel + " " + std::string(units.abbreviation()));
    }
    if (const auto s = settings.number(30)) parts.push_back(fmt::format("full speed S{:.0f}", *s));
    // An absent setting compares unequal to 1.0, so a missing $32 gives no warning, while a
    // missing $22 below reads as "no homing".
    if (settings.number(32) == 1.0) parts.push_back("laser mode is ON ($32=1) \u2014 turn it off for a router");
    parts.push_back(settings.number(22) == 1.0 ? "homing on" : "no homing");
    return joinedParts(parts);
}

// With $130 = 400, $131 = 300, $30 = 1000, $32 = 0 and no $22 this gives "Work area 400 × 300 mm,
// full power S1000, laser mode off ($32=0), no homing". Sizes stay in millimetres and are rounded
// to whole numbers.
std::string laserSummary(const GrblSettings& settings) {
    std::vector<std::string> parts;
    const auto x = settings.number(130), y = settings.number(131);
    if (x && y) parts.push_back(fmt::format("Work area {:.0f} \u00d7 {:.0f} mm", *x, *y));
    if (const auto s = settings.number(30)) parts.push_back(fmt::format("full power S{:.0f}", *s));
    if (const auto mode = settings.number(32)) parts.push_back(*mode == 1.0 ? "laser mode on" : "laser mode off ($32=0)");
    parts.push_back(settings.number(22) == 1.0 ? "homing on" : "no homing");
    return joinedParts(parts);
}

// The order decides: a Shark gets no row at all, a controller that can't report gets its reason
// even if settings were passed in, and Kind::connected is returned only when settings holds a
// value. The editor's button relies on that last rule when it dereferences them.
SettingsRow routerSettingsRow(const RouterMachine& machine, const std::optional<GrblSettings>& settings, Units units) {
    if (machine.controller == GrblFlavor::nextWave) return {};
    if (const auto reason = settingsReportReason(machine.controllerModel))
        return {SettingsRow::Kind::note, *reason + " Enter the travel by hand."};
    if (settings) return {SettingsRow::Kind::connected, routerSummary(*settings, units)};
    return {SettingsRow::Kind::note, "Connect to the machine to read its travel and spindle settings."};
}

// Unlike the router's row, a Shark gets a note here, because the work area has to come from the
// user.
SettingsRow laserSettingsRow(const LaserMachine& machine, const std::optional<GrblSettings>& settings) {
    if (const auto reason = settingsReportReason(machine.controllerModel))
        return {SettingsRow::Kind::note, *reason + " Enter the work area by hand."};
    if (machine.controller == GrblFlavor::nextWave)
        return {SettingsRow::Kind::note, "The Shark's controller doesn't report its settings, so enter the work area by hand."};
    if (settings) return {SettingsRow::Kind::connected, laserSummary(*settings)};
    return {SettingsRow::Kind::note, "Connect to the laser to read its work area and full power setting."};
}

std::optional<double> shownFeed(std::optional<double> mmPerMin, Units units) {
    if (!mmPerMin) return std::nullopt;
    return units.shown(*mmPerMin, 1);
}

// Blank, zero, negative and non-finite input all store "no limit", so typing 0 clears the feed.
// Anything else is converted to mm/min.
std::optional<double> committedFeed(std::optional<double> typed, Units units) {
    if (!typed || !std::isfinite(*typed) || *typed <= 0) return std::nullopt;
    return units.toMM(*typed);
}

// Works on its own copy, so the caller's machine keeps what was typed.
LaserMachine normalizedForSave(LaserMachine m) {
    // NaN is tested separately because std::max(NaN, low) would return NaN. A width of 4 becomes
    // 10, and so does NaN.
    auto atLeast = [](double v, double low) { return std::isnan(v) ? low : std::max(v, low); };
    m.width = atLeast(m.width, 10);
    m.height = atLeast(m.height, 10);
    m.maxPower = std::max<std::int64_t>(m.maxPower, 1);
    // Written as !(x > 0) so that NaN is dropped together with zero and negative values. An empty
    // value means unknown.
    if (m.ratedWatts && !(*m.ratedWatts > 0)) m.ratedWatts.reset();
    if (m.acceleration && !(*m.acceleration > 0)) m.acceleration.reset();
    m.focusDepth = std::isnan(m.focusDepth)
                       ? LaserMachine::focusDepthMin
                       : std::clamp(m.focusDepth, LaserMachine::focusDepthMin, LaserMachine::focusDepthMax);
    // Only tests for a name made of nothing but spaces and tabs, which gets the default. Other
    // names keep their leading spaces.
    const auto first = m.name.find_first_not_of(" \t");
    if (first == std::string::npos) m.name = "GRBL Laser";
    return m;
}

// Picking another controller later doesn't put the spindle back to controlled; the user chooses
// that again.
void chooseController(RouterMachine& machine, ControllerChoice choice) {
    machine.setControllerChoice(choice);
    if (choice == ControllerChoice::marlin) machine.spindle = RouterMachine::Spindle::manual;
}

bool moduleFitted(const RouterMachine& machine) { return machine.laserModule && machine.laserModule->fitted; }

// A router without a module gets a starting one for its controller, even when fitted is false.
// Switching off only clears the flag, so the module's other values are kept for the next time it
// is switched on.
void setModuleFitted(RouterMachine& machine, bool fitted) {
    if (!machine.laserModule) machine.laserModule = LaserModule::starting(machine.controller);
    machine.laserModule->fitted = fitted;
}

// Returns a copy, so reading the rows never gives the router a module; setModuleFitted does that.
LaserModule moduleShown(const RouterMachine& machine) {
    if (machine.laserModule) return *machine.laserModule;
    LaserModule defaults;
    defaults.codes = LaserModule::Codes::grblLaser;
    defaults.maxPower = 1000;
    defaults.beamWidth = 0.1;
    defaults.focusHeight = 20;
    defaults.dynamicPower = true;
    return defaults;
}

// The member pointer picks the field to replace, so one function serves them all. Clearing the
// last filled one of address, user and password removes the whole controller.
std::optional<NetworkController> networkControllerWith(std::optional<NetworkController> controller,
                                                       std::string NetworkController::*field, std::string value) {
    NetworkController c = controller.value_or(NetworkController{});
    c.*field = std::move(value);
    if (c.address.empty() && c.user.empty() && c.password.empty()) return std::nullopt;
    return c;
}

} // namespace quarn::MachineEditorRules
