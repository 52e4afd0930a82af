#pragma once

#include <string>

#include "QuarnCore/Project/Tool.h"

namespace quarn {

// The one offer a toolpath's row may show: a sentence and a button that
// applies it. Compared field by field.
struct ToolpathSuggestion {
    // What applying the suggestion adds, with the bit to add it with.
    struct Action {
        enum class Kind { clearance, roughing };
        Kind kind = Kind::clearance;
        Tool tool;

        // A clearance companion that clears the bulk first.
        static Action clearance(Tool tool) { return {Kind::clearance, std::move(tool)}; }
        // A 3D roughing pass before the finishing pass.
        static Action roughing(Tool tool) { return {Kind::roughing, std::move(tool)}; }
        bool operator==(const Action&) const = default;
    };

    std::string message;
    std::string buttonTitle; // "Add clearance bit" or "Add 3D Roughing"
    Action action;

    bool operator==(const ToolpathSuggestion&) const = default;
};

} // namespace quarn
