#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"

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

template <> struct std::hash<quarn::RunSheet> {
    std::size_t operator()(const quarn::RunSheet& r) const noexcept;
};
