#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

class Project;
class ToolpathRegistry;
struct ToolpathSpec;

// Advice for a job whose material top is cut away before a bit change, so
// Z zero cannot be touched off on it any more.
struct ZZeroAdvice {
    double floor = 0; // mm below the uncut top
    Tool clearingTool;
    Tool nextTool;
    Uuid toolpathID; // the first toolpath after the change
    Units units;

    ZZeroAdvice() = default;
    ZZeroAdvice(double floor_, Tool clearingTool_, Tool nextTool_, Uuid toolpathID_, Units units_)
        : floor(floor_), clearingTool(std::move(clearingTool_)), nextTool(std::move(nextTool_)),
          toolpathID(toolpathID_), units(units_) {}

    // None when Z zero is already on the bed or no bit change meets a cleared floor.
    static std::optional<ZZeroAdvice> evaluate(const Project& project,
                                               const std::optional<std::vector<ToolpathSpec>>& order,
                                               const ToolpathRegistry& registry);

    std::string depthText() const;
    static std::string headline();
    std::string message() const;
    std::string help() const;

    bool operator==(const ZZeroAdvice&) const = default;
};

} // namespace quarn
