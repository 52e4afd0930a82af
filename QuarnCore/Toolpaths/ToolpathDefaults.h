#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/ParameterDescriptor.h"

namespace quarn {

class Project;
class ToolpathRegistry;

// The recommended values of a toolpath's settings, worked out each time from
// the toolpath spec, the library's copy of its bit and the job.
namespace ToolpathDefaults {

enum class Setting {
    passCount, flatDepth, clearStepover, finalStepover, stepover, stepdown, feedRate, plungeRate, spindleRPM,
    laserPower, beamWidth,
};

std::string_view rawValue(Setting s);

std::vector<Setting> settings(const ToolpathSpec& spec, const ToolpathRegistry& registry);
double value(Setting s, const ToolpathSpec& spec);
// The library bit counts only when its id is the toolpath spec bit's.
std::optional<double> recommended(Setting s, const ToolpathSpec& spec, const std::optional<Tool>& libraryBit,
                                  const JobSetup& job);
bool isChanged(Setting s, const ToolpathSpec& spec, const std::optional<Tool>& libraryBit, const JobSetup& job);
void reset(Setting s, ToolpathSpec& spec, const std::optional<Tool>& libraryBit, const JobSetup& job);
void resetAll(ToolpathSpec& spec, const std::optional<Tool>& libraryBit, const JobSetup& job,
              const ToolpathRegistry& registry);
bool anyChanged(const ToolpathSpec& spec, const std::optional<Tool>& libraryBit, const JobSetup& job,
                const ToolpathRegistry& registry);
// The picture adjustments of a picture engraving.
std::vector<ParameterDescriptor> adjustableParameters(const ToolpathSpec& spec, const ToolpathRegistry& registry);
const std::vector<Setting>& bitFeeds();
bool feedsChanged(const Tool& bit, const std::optional<Tool>& libraryBit);
void resetFeeds(Tool& bit, const std::optional<Tool>& libraryBit);
// The floor of each pass for the pass preview; none when it cannot be known.
std::optional<std::vector<double>> passDepths(const ToolpathSpec& spec, const Project& project);
double passStart(const ToolpathSpec& spec);

} // namespace ToolpathDefaults

} // namespace quarn
