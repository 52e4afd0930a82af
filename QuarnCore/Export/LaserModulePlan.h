#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Export/ExportFile.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/Simulation/CutProgram.h"

namespace quarn {

// Export plans of a job that burns with the laser module fitted on its router.
namespace LaserModulePlan {

// The post writes the job's own router files (its save post or its run post).
bool writesJobCNC(const ExportContext& c, const PostProcessor& post);
// Router side: laser files ride on router files of the same tile and board,
// or the last router file parks for the module. Laser side: only the files
// left over, with the fitting notes in front. Anything else unchanged.
std::vector<ExportFile> apply(const ExportContext& c, std::vector<ExportFile> plan, const PostProcessor& post,
                              std::optional<double> travelZ = std::nullopt);
// The run sheet's lines for the file's module work; none without a module.
std::optional<std::vector<std::string>> runSheetLines(const ExportContext& c, const ExportFile& file,
                                                      MachineKind machine);
struct Card {
    std::string headline;
    std::string message;
};
std::optional<Card> card(const ExportContext& c, const ToolpathSpec& spec);
// The router program and the laser program of a file with a module part.
std::optional<std::vector<CutProgram>> cutPrograms(const ExportFile& file, const PostProcessor& post,
                                                   double rapidRate);

} // namespace LaserModulePlan

} // namespace quarn
