#pragma once

#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/MoveList.h"
#include "QuarnCore/Project/Tool.h"

namespace quarn {

// The generated moves of one toolpath spec. Computed, never saved.
struct ToolpathResult {
    Uuid specID;
    Tool tool;
    MoveList moves; // machine order
    std::vector<std::string> warnings;

    // Running time in seconds: straight-line travel from the first move's target
    // on, rapids at rapidRate (mm/min, positive), plunges and feeds at least
    // 1 mm/min, plus dwells. The start height does not enter the estimate.
    double estimatedSeconds(double startZ, double rapidRate) const;
    // The rates of the tool, which the estimate times cuts at.
    CutRates cutRates() const { return {tool.plungeRate, tool.feedRate}; }
    // Gathers the moves' figures at the tool's rates, so that the estimate
    // and the views read them without walking the moves. Call it where the
    // result is made, before it is shared.
    void summarize() { moves.summarize(cutRates()); }

    bool operator==(const ToolpathResult&) const = default;
};

} // namespace quarn
