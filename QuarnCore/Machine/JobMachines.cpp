/*
 * Settles which machines a job runs on and words the messages about that choice. router and laser
 * look up what the job stored, fall back to the machine currently selected when it can't be found,
 * and set flags and a note that tell the cases apart. missingNote builds the text for a machine
 * that isn't in the library. The remaining functions only format names, sizes and spindle
 * behaviour for display.
 */
#include "QuarnCore/Machine/JobMachines.h"

#include <cmath>

#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Foundation/ProductNames.h"
#include "QuarnCore/Library/CatalogEntry.h"

namespace quarn::JobMachines {

namespace {

// An empty result makes missingNote end with advice to choose a machine.
std::optional<std::string> nameOf(const std::optional<RouterMachine>& m) {
    if (m) return m->name;
    return std::nullopt;
}
std::optional<std::string> nameOf(const std::optional<LaserMachine>& m) {
    if (m) return m->name;
    return std::nullopt;
}

} // namespace

Router router(const JobSetup& job, const std::vector<RouterMachine>& machines,
              const std::optional<RouterMachine>& selected) {
    // A job that wants no router is settled first, so a router ID still stored beside the flag has
    // no effect.
    if (job.noRouter) return Router{std::nullopt, true, false, true, std::nullopt};
    if (job.routerID) {
        for (const RouterMachine& m : machines)
            if (m.id == *job.routerID) return Router{m, false, false, true, std::nullopt};
        // The selected machine stands in for the missing one, but chosen stays false because the
        // job didn't ask for it. machine may itself be empty here.
        return Router{selected, false, true, false, missingNote(job.routerName, "CNC", nameOf(selected))};
    }
    return Router{selected, false, false, false, std::nullopt};
}

Laser laser(const JobSetup& job, const std::vector<LaserMachine>& lasers, const std::optional<LaserMachine>& selected,
            const std::optional<RouterMachine>& routerMachine) {
    Laser out;
    // With no laser stored in the job, the selected one is used without a flag or note.
    if (!job.laser) {
        out.machine = selected;
        return out;
    }
    switch (job.laser->kind) {
    case JobLaser::Kind::profile:
        for (const LaserMachine& l : lasers)
            if (l.id == job.laser->profileID) {
                out.machine = l;
                return out;
            }
        out.machine = selected;
        out.missing = true;
        out.note = missingNote(job.laserName, "laser", nameOf(selected));
        return out;
    case JobLaser::Kind::cncModule:
        // The module belongs to routerMachine, so the laser list isn't searched. Without a fitted
        // module the selected laser stands in and moduleRefused is set instead of missing.
        if (routerMachine && routerMachine->hasLaserModule()) {
            out.machine = routerMachine->moduleLaser();
            out.cncModule = true;
            return out;
        }
        {
            std::string module;
            // Names the module as precisely as it can: from the machine at hand, then from the
            // router name stored in the job, then in general words.
            if (routerMachine) module = routerMachine->laserModuleName();
            else if (job.routerName) module = *job.routerName + "'s laser module";
            else module = "a CNC's laser module";
            std::string note = "This job was set up for " + module + ", which isn't fitted on this computer's CNC. ";
            note += selected ? "Using " + selected->name + "." : std::string("Choose a laser in Job Setup.");
            out.machine = selected;
            out.moduleRefused = true;
            out.note = note;
        }
        return out;
    case JobLaser::Kind::none:
        out.none = true;
        return out;
    }
    return out;
}

// With neither name known and kind "laser", this gives "This job was set up for a laser, which
// isn't on this computer. Choose a laser in Job Setup."
std::string missingNote(const std::optional<std::string>& name, const std::string& kind,
                        const std::optional<std::string>& usingName) {
    std::string note = "This job was set up for ";
    note += name ? "“" + *name + "”" : "a " + kind;
    note += ", which isn't on this computer. ";
    note += usingName ? "Using " + *usingName + "." : "Choose a " + kind + " in Job Setup.";
    return note;
}

std::string label(const std::string& name, double width, double height, Units units) {
    const std::string size = CatalogEntry::sizeText(width, height, units);
    return size.empty() ? name : name + " · " + size;
}

std::string simulateTitle(const std::optional<std::string>& routerName, const std::optional<std::string>& laserName) {
    if (routerName && laserName) return *routerName + ", then " + *laserName;
    if (routerName) return *routerName;
    if (laserName) return *laserName;
    return "No machine";
}

std::string spindleCaption(const RouterMachine& r) {
    if (r.spindle == RouterMachine::Spindle::manual)
        return "The " + r.name + " is switched by hand (" + ProductNames::cncWindow +
               "): turn the router on yourself before starting.";
    const double delay = r.spindleDelay;
    // A zero, negative or non-finite delay falls through to the sentence that mentions no wait.
    if (delay > 0 && std::isfinite(delay)) {
        // Whole seconds lose their decimal: 3.0 shows as "3" and 2.5 as "2.5".
        const std::string seconds = delay == std::round(delay) ? numbers::fixed(delay, 0) : numbers::fixed(delay, 1);
        return "The controller starts the spindle and waits " + seconds + " s for it to reach speed, as set up for the " +
               r.name + " in " + ProductNames::cncWindow + ".";
    }
    return "The controller starts the spindle, as set up for the " + r.name + " in " + ProductNames::cncWindow + ".";
}

} // namespace quarn::JobMachines
