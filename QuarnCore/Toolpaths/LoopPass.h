#pragma once

#include <optional>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"

namespace quarn {

// Cuts one closed loop of a profile at a list of pass depths, leaving tabs
// standing, and with a ramp slopes into each pass along the loop.
struct LoopPass {
    std::optional<RampSettings> ramp;
    double startDepth = 0; // mm below the top; the first pass descends from -startDepth
    double tabZ = 0;       // Z of the tab tops (negative)

    // `tabs` are arc ranges from the loop's first point along its direction,
    // closing segment included; `depths` are positive, in cutting order.
    void cut(MoveBuilder& builder, const std::vector<Vec2>& loop, const std::vector<ToolpathGenerator::Tab>& tabs,
             const std::vector<double>& depths) const;

    bool operator==(const LoopPass&) const = default;
};

} // namespace quarn
