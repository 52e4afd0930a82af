#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Export/ExportFile.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/Simulation/CutProgram.h"

namespace quarn {

// One G-code file to simulate, rendered on demand. Holds copies only, so
// render() may run off the main thread.
struct CutProgramRender {
    ExportFile file;
    PostProcessor post;
    double rapidRate = 0;
    std::optional<double> maxPower;

    // One program, one per bit part, or the router and laser parts of a
    // file carrying module work.
    std::vector<CutProgram> render() const;
};

// What the cut simulation plays for the job.
namespace SimulatePrograms {

// The files a save would write; tile 0 or less is the whole job without
// the spoilboard file, a tile number its own files.
std::vector<CutProgramRender> renders(const ExportContext& c, const PostProcessor& post, std::int64_t tile);
bool hasRouterAndLaserWork(const ExportContext& c);
// Changes whenever the park position of the animation would.
std::string parkKey(const ToolChangeSettings& park, const std::optional<RouterMachine>& router);
bool canSimulateBothMachines(const ExportContext& c);
std::vector<CutProgramRender> jobRenders(const ExportContext& c, bool wholeJob, MachineKind play, std::int64_t tile);
std::optional<std::string> missingMachineMessage(const ExportContext& c);
std::string machinesTitle(const ExportContext& c, bool wholeJob, MachineKind play);

} // namespace SimulatePrograms

} // namespace quarn
