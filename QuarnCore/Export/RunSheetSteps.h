#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Export/ExportFile.h"
#include "QuarnCore/Export/JobTimes.h"
#include "QuarnCore/Project/RunSheet.h"

namespace quarn {

// The run sheet's generated steps: one per G-code file of the job's plans,
// router files first, with the operator's lines and estimated times.
namespace RunSheetSteps {

inline constexpr const char* focusLine =
    "Focus the laser on the material top, then frame the job to check where it burns.";
inline constexpr const char* bedLine = "Job Setup's Z zero is the machine bed: if the laser has a Z axis, set Z zero "
                                       "with it focused on the bed (the file lifts it by the material thickness).";
inline constexpr const char* carveThenBurnModule =
    "Carve first, then burn: run the router files first, then this one with the same XY zero.";

// The module's post, else the chosen laser's; none without a laser.
std::optional<PostProcessor> laserPost(const ExportContext& c);
// The learned ratio of real to estimated time of a machine; 1 without one.
double timeFactor(const ExportContext& c, const std::optional<Uuid>& machine);
// With `limits` (a connected controller's) each file is timed as that
// controller's planner runs it.
std::vector<RunSheetStep> forPlan(const ExportContext& c, JobTimeCache& times, const std::vector<ExportFile>& plan,
                                  MachineKind machine, const PostProcessor& post,
                                  const std::optional<MotionLimits>& limits = std::nullopt);
// Router steps, then laser steps; a laser module's steps run on the router's controller.
std::vector<RunSheetStep> all(const ExportContext& c, JobTimeCache& times,
                              const std::optional<MotionLimits>& routerLimits = std::nullopt,
                              const std::optional<MotionLimits>& laserLimits = std::nullopt);
// The plan of a post with the laser module applied.
std::vector<ExportFile> outputPlan(const ExportContext& c, const PostProcessor& post,
                                   std::optional<double> travelZ = std::nullopt);

// What one machine controller is running, as the whole-job line reads it.
struct ControllerRun {
    // A streamed job under way, or a card run that has not failed on a connected board.
    bool counts = false;
    std::vector<std::string> stepIDs; // the run-sheet keys of the job it runs
    std::optional<double> remaining;  // seconds left of that job, when known
};
// Where a job of several steps stands, in one line: the first controller that
// counts and runs some of the steps names the running step and counts its
// other steps as done. None for fewer than two steps.
std::optional<std::string> wholeJobLine(const std::vector<RunSheetStep>& steps, std::set<std::string> done,
                                        const std::vector<ControllerRun>& controllers);

} // namespace RunSheetSteps

} // namespace quarn
