#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Export/ExportContext.h"
#include "QuarnCore/Machine/JobMachines.h"
#include "QuarnCore/Machine/JobPostProcessors.h"

namespace quarn {

class SettingsStore;

// The job's router, laser, laser module and the posts that save and run
// their G-code, from the job, the machine libraries and the user's settings.
namespace JobOutputMachines {

inline constexpr const char* lastRouterKey = "job.lastRouter";
inline constexpr const char* lastLaserKey = "job.lastLaser";
inline constexpr const char* lastLaserPostKey = "job.lastLaserPost";
// Router post Job Setup chose last; kept locally until preferences sync.
inline constexpr const char* lastPostKey = "cnc.post";

JobMachines::Router routerChoice(const ExportContext& c);
JobMachines::Laser laserChoice(const ExportContext& c);

// The post of a job that names no router: Save G-code's last, else the
// selected router's, else Next Wave Shark inch.
PostProcessor legacyRouterPost(const ExportContext& c, Units units);
std::optional<PostProcessor> defaultRouterPost(const ExportContext& c, const JobSetup& job);
// The post that saves the router files; none for a job without a router.
std::optional<PostProcessor> jobRouterPost(const ExportContext& c);
bool jobRouterPostIsProfile(const ExportContext& c);
PostProcessor routerRunPost(const ExportContext& c, const RouterMachine& router);
std::optional<std::string> routerRunNote(const ExportContext& c, const RouterMachine& router);
std::optional<PostProcessor> jobLaserPost(const ExportContext& c);
std::optional<std::string> laserRunNote(const ExportContext& c, const LaserMachine& laser);

struct ModuleOfJob {
    RouterMachine router;
    LaserModule module;
};
std::optional<ModuleOfJob> jobLaserModule(const ExportContext& c);
bool moduleCombines(const ExportContext& c);
std::optional<PostProcessor> moduleLaserPost(const ExportContext& c, const std::optional<PostProcessor>& routerPost);

std::optional<std::string> jobRouterPostNote(const ExportContext& c);
std::optional<std::string> jobLaserPostNote(const ExportContext& c);
std::vector<std::string> jobMachineNotes(const ExportContext& c);
std::set<MachineKind> calculatedOutputKinds(const ExportContext& c);

// Fills a new job's machines from the remembered choices and the libraries.
void applyNewJobMachines(const ExportContext& c, JobSetup& job);
void rememberJobMachines(SettingsStore& settings, const JobSetup& job);
void rememberLaserPost(SettingsStore& settings, const std::optional<std::string>& profileID);

} // namespace JobOutputMachines

} // namespace quarn
