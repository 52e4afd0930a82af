/*
 * Holds the feature names, the table of what each controller family lacks, and the defaults a
 * session inherits. A family's table lists what is missing, so a feature left out of it counts as
 * available. The tables are built on first use and shared by reference from then on.
 */
#include "QuarnCore/Machine/MachineSession.h"

namespace quarn {

std::string rawValue(MachineFeature feature) {
    switch (feature) {
    case MachineFeature::overrides:
        return "overrides";
    case MachineFeature::cardRun:
        return "cardRun";
    case MachineFeature::probe:
        return "probe";
    case MachineFeature::home:
        return "home";
    case MachineFeature::unlock:
        return "unlock";
    case MachineFeature::spindleControl:
        return "spindleControl";
    case MachineFeature::jogHold:
        return "jogHold";
    case MachineFeature::jogCancel:
        return "jogCancel";
    case MachineFeature::settingsReport:
        return "settingsReport";
    }
    // Reached by a value outside the enum, such as one made by a cast; the switch covers every
    // named feature.
    return "overrides";
}

// Searches allMachineFeatures for an exact, case-sensitive match: "cardRun" is found, "CardRun"
// gives none. A new feature must be added to that array as well as to rawValue, or its name won't
// read back.
std::optional<MachineFeature> machineFeatureFromRaw(const std::string& raw) {
    for (MachineFeature f : allMachineFeatures)
        if (rawValue(f) == raw)
            return f;
    return std::nullopt;
}

// None means the feature is available, in step with has().
std::optional<std::string> MachineCapabilities::reason(MachineFeature feature) const {
    auto it = missing.find(feature);
    if (it == missing.end())
        return std::nullopt;
    return it->second;
}

const MachineCapabilities& MachineCapabilities::grbl() {
    // Nothing is missing, so has() is true for every feature.
    static const MachineCapabilities caps{ControllerFamily::grbl, {}};
    return caps;
}

const MachineCapabilities& MachineCapabilities::marlin() {
    // Unlock has no entry, so it counts as available here.
    static const MachineCapabilities caps{
        ControllerFamily::marlin,
        {
            {MachineFeature::overrides, "Marlin has no feed or spindle overrides while a job runs."},
            {MachineFeature::cardRun, "Tavren streams Marlin jobs over USB, one line at a time."},
            {MachineFeature::probe,
             "Marlin builds often leave probing (G38.2) out, so touch the bit off by hand and zero Z."},
            {MachineFeature::home, "Marlin homes with G28 only where the machine has endstops. If yours "
                                   "does, type G28 in the console."},
            {MachineFeature::spindleControl,
             "On Marlin the router is switched by hand: M3 can fire a laser output on Marlin builds."},
            {MachineFeature::jogHold, "Marlin moves one step per press."},
            {MachineFeature::jogCancel, "Marlin can't cancel a move once it has it, so each step finishes."},
            {MachineFeature::settingsReport, "Marlin lists its settings with M503 in the console."},
        }};
    return caps;
}

const MachineCapabilities& MachineCapabilities::buildbotics() {
    // Home, unlock and spindle control have no entries and so count as available.
    static const MachineCapabilities caps{
        ControllerFamily::buildbotics,
        {
            {MachineFeature::overrides, "Change the feed and speed on the controller's own screen."},
            {MachineFeature::cardRun, "The job is uploaded to the controller and runs there."},
            {MachineFeature::probe, "Probe with the controller's own tool-change routine or its web page."},
            {MachineFeature::jogHold, "From Tavren the controller moves one step per press."},
            {MachineFeature::jogCancel, "Each step finishes; Stop halts the machine."},
            {MachineFeature::settingsReport, "The controller's settings are in its own web page."},
        }};
    return caps;
}

// The reference stays valid until the program ends. A value outside the enum is treated as Grbl.
const MachineCapabilities& MachineCapabilities::of(ControllerFamily family) {
    switch (family) {
    case ControllerFamily::grbl:
        return grbl();
    case ControllerFamily::marlin:
        return marlin();
    case ControllerFamily::buildbotics:
        return buildbotics();
    }
    return grbl();
}

void MachineSession::setWorkPosition(std::optional<double> x, std::optional<double> y,
                                     std::optional<double> z) {
    // When no line comes back for these axes, nothing is sent. Otherwise it goes through the
    // session's own send, like any other command.
    if (auto line = Grbl::workPositionLine(x, y, z))
        send(*line);
}

ConsoleListenerToken MachineSession::addConsoleListener(ConsoleListeners::Callback listener) {
    (void)listener;
    // The listener is dropped and will not be called. The token can still be passed to the default
    // removeConsoleListener, which ignores it.
    return {Uuid::random()};
}

} // namespace quarn
