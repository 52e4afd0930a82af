#pragma once

#include <string>

namespace quarn {

// When a stop may reset the controller: past the limit always; otherwise
// only when no fresh report says the machine still moves, since a reset
// while moving raises an alarm and loses the position.
inline bool grblStopMayReset(double sinceStop, double sinceReport, double recentReport, double limit,
                             const std::string& fullState, const std::string& baseState, bool holdMoving) {
    if (sinceStop >= limit) return true;
    if (sinceReport > recentReport) return true;
    // Door:2 parks and Door:3 restores: both may move.
    const bool moving = fullState == "Hold:1" || fullState == "Door:2" || fullState == "Door:3" ||
                        baseState == "Run" || baseState == "Jog" ||
                        (fullState == "Hold" && holdMoving);
    return !moving;
}

} // namespace quarn
