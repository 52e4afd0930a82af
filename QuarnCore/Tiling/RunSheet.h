#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Project/Tool.h"

namespace quarn {

// A step the operator added to the run sheet, anchored after a generated step.
struct RunStep {
    Uuid id;
    std::optional<std::string> afterStepID; // step key; absent: before the first generated step
    std::string title;
    std::string text;

    bool operator==(const RunStep&) const = default;

    // Every key optional; a missing id gets a fresh one.
    nlohmann::json toJson() const;
    static RunStep fromJson(const nlohmann::json& j);
};

// One generated step of the run sheet: one G-code file of the job's export
// plan, made anew from the plan whenever needed and never stored.
struct RunSheetStep {
    static constexpr const char* switchToLaser =
        "Router files first. Then switch from the spindle to the laser: stop the spindle, fit the laser and keep "
        "the same X and Y zero.";

    std::string id; // the step key
    std::string title;
    Tool tool;               // the file's first bit or laser setting
    std::vector<Tool> tools; // every bit of the file in order
    std::vector<std::string> toolpathNames;
    std::vector<Uuid> toolpathIDs;
    double seconds = 0; // estimated run time
    std::vector<std::string> lines;
    MachineKind machine = MachineKind::router;

    RunSheetStep() = default;
    // Without `tools` the file has just `tool`.
    RunSheetStep(std::string id, std::string title, Tool tool, std::vector<std::string> toolpathNames,
                 std::vector<Uuid> toolpathIDs, double seconds, std::vector<std::string> lines, MachineKind machine,
                 std::optional<std::vector<Tool>> tools = std::nullopt);

    bool operator==(const RunSheetStep&) const = default;
};

// The stored half of the operator's checklist: notes per generated step,
// added steps and ticked steps, all keyed by generated-step keys.
struct RunSheet {
    std::map<std::string, std::string> notes;
    std::vector<RunStep> extraSteps;
    std::set<std::string> done;

    bool isEmpty() const { return notes.empty() && extraSteps.empty() && done.empty(); }

    bool operator==(const RunSheet&) const = default;

    // Each key written only when its collection is not empty; "done" sorted.
    nlohmann::json toJson() const;
    static RunSheet fromJson(const nlohmann::json& j);
};

} // namespace quarn

template <> struct std::hash<quarn::RunSheetStep> {
    std::size_t operator()(const quarn::RunSheetStep& s) const noexcept;
};

template <> struct std::hash<quarn::RunSheet> {
    std::size_t operator()(const quarn::RunSheet& r) const noexcept;
};
