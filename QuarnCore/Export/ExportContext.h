#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Layers/ToolpathReadiness.h"
#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ResultTable.h"
#include "QuarnCore/Project/ToolChange.h"

namespace quarn {

class Project;
class SettingsStore;
class ToolpathRegistry;
struct ToolpathSpec;

// One snapshot of everything the export flow reads: the open project with its
// results, the strategies, the machine libraries, the park preference and the
// user's export settings. Built once per call by the application model; it
// borrows, so it must not outlive the objects it points at.
struct ExportContext {
    const Project& project;
    const ResultTable& results;
    const ToolpathRegistry& registry;
    const SettingsStore& settings;
    std::vector<RouterMachine> routers;
    std::optional<RouterMachine> selectedRouter;
    std::vector<LaserMachine> lasers;
    std::optional<LaserMachine> selectedLaser;
    ToolChangeSettings park;
    // The tool library's bits; until the user's store is on the model, none.
    std::vector<Tool> libraryTools;
    // Every installed post, in registration order.
    std::vector<PostProcessor> posts;
    // Toolpaths being calculated, and those whose calculation failed.
    std::set<Uuid> computing{};
    std::set<Uuid> failed{};

    // The toolpaths of one machine kind by state, as the readiness notices
    // sort them: ready ones have a result, stale ones neither a result nor a
    // calculation under way.
    ToolpathReadiness readiness(MachineKind machine) const;

    // The machine of the toolpath's strategy; router when none is installed.
    MachineKind machine(const ToolpathSpec& spec) const;
    // Ticked for export and its layer's output on (on when the layer is gone).
    bool isOutput(const ToolpathSpec& spec) const;
};

} // namespace quarn
