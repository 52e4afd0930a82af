/*
 * Copies the project, the results and the needed settings out of an export context and builds a
 * second context over the copies. settingKeys decides which settings travel, so a key that
 * planning reads but that isn't listed there looks absent in the snapshot.
 */
#include "QuarnCore/Export/ExportSnapshot.h"

#include "QuarnCore/Export/ExportSettings.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/JobRun/JobProgress.h"

namespace quarn {

namespace {

MemorySettingsStore copiedSettings(const ExportContext& c) {
    MemorySettingsStore out;
    // A key with no stored value is left out rather than filled in, so readers of the copy apply
    // their own defaults as before.
    for (const std::string& key : ExportSnapshot::settingKeys(c))
        if (auto value = c.settings.value(key)) out.setValue(key, *value);
    return out;
}

} // namespace

// context_ refers to project_, results_ and settings_, so it must stay declared after them:
// members are initialised in declaration order.
ExportSnapshot::ExportSnapshot(const ExportContext& c)
    : project_(c.project), results_(c.results), settings_(copiedSettings(c)),
      context_{project_, results_,         c.registry, settings_, c.routers,   c.selectedRouter, c.lasers,
               c.selectedLaser, c.park, c.libraryTools, c.posts, c.computing, c.failed} {}

std::vector<std::string> ExportSnapshot::settingKeys(const ExportContext& c) {
    std::vector<std::string> keys = {ExportSettings::arcsKey,           ExportSettings::spindleOnKey,
                                     ExportSettings::spindleDelayKey,   ExportSettings::postKey,
                                     JobOutputMachines::lastPostKey,    JobOutputMachines::lastRouterKey,
                                     JobOutputMachines::lastLaserKey,   JobOutputMachines::lastLaserPostKey};
    for (const PostProcessor& p : c.posts)
        if (p.writesBitChanges()) keys.push_back(ExportSettings::oneFilePrefix + p.id);
    if (c.selectedRouter) keys.push_back(JobTimeLearning::key(c.selectedRouter->id.string()));
    if (c.selectedLaser) keys.push_back(JobTimeLearning::key(c.selectedLaser->id.string()));
    for (const RouterMachine& r : c.routers) keys.push_back(JobTimeLearning::key(r.id.string()));
    for (const LaserMachine& l : c.lasers) keys.push_back(JobTimeLearning::key(l.id.string()));
    return keys;
}

} // namespace quarn
