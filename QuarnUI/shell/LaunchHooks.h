#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class AppModel;
class LaunchTargets;
struct DocumentActions;

// One snapshot of the process environment, taken once per launch.
using Environment = std::map<std::string, std::string>;

// One step of the launch automation: the variables it reads (it is skipped
// when none is set), the one QUARN_SHEET value it answers to (empty: any),
// whether acting takes over the launch, and what it does; `act` answers
// whether it acted.
struct LaunchRow {
    std::string_view step;
    std::vector<std::string_view> variables;
    std::string_view sheet;
    bool handles = true;
    bool (*act)(LaunchTargets& targets, const Environment& env) = nullptr;
};

// The rows in the order they run; the last row of the first table runs the second.
const std::vector<LaunchRow>& launchRows();
const std::vector<LaunchRow>& testLaunchRows();

// The QUARN_ launch automation: runs the rows in their fixed order against
// one snapshot and answers whether any hook took over the launch.
bool runLaunchHooks(LaunchTargets& targets, const Environment& environment);
bool runTestLaunchHooks(LaunchTargets& targets, const Environment& environment);
// The same over the application model.
bool runLaunchHooks(AppModel& model, const Environment& environment, const DocumentActions& documents);

} // namespace quarn
