/*
 * Estimates running time from the move list's figures.
 */
#include "QuarnCore/Project/ToolpathResult.h"

namespace quarn {

double ToolpathResult::estimatedSeconds(double /*startZ*/, double rapidRate) const {
    if (moves.empty()) return 0;
    const MoveFigures f = moves.figures(cutRates());
    // Lengths over mm/min are minutes, as are the other two terms, hence the 60.
    return (f.rapidLength / rapidRate + f.cutMinutes + f.dwellMinutes) * 60;
}

} // namespace quarn
