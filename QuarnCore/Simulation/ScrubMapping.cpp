/*
 * Turns a signed pixel offset into a new time by way of path distance: speed gives a blend, the
 * blend a step in millimetres per pixel, and the timeline maps the moved distance back to time.
 */
#include "QuarnCore/Simulation/ScrubMapping.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Simulation/CutTimeline.h"

namespace quarn::ScrubMapping {

double blend(double speed) {
    if (speed <= slowSpeed) return 0;
    if (speed >= fastSpeed) return 1;
    // Logarithmic: 200 px/s gives log 10 / log 100 = 0.5.
    return std::log(speed / slowSpeed) / std::log(fastSpeed / slowSpeed);
}

double millimetresPerPixel(double speed, double trackWidth, double pathLength, bool micro) {
    const double coarse = trackWidth >= 1 ? pathLength / trackWidth : pathLength;
    const double b = micro ? 0 : blend(speed);
    // The max keeps the ratio at 1 or more, so short paths stay at the fine step.
    return fineMMPerPixel * std::pow(std::max(coarse, fineMMPerPixel) / fineMMPerPixel, b);
}

double time(double after, double pixels, double speed, double trackWidth, const CutTimeline& timeline, bool micro) {
    // Negated so that a NaN duration also returns 0.
    if (!(timeline.duration() > 0)) return 0;
    const double step = millimetresPerPixel(speed, trackWidth, timeline.pathLength(), micro);
    return timeline.timeAtDistance(timeline.distance(after) + step * pixels);
}

} // namespace quarn::ScrubMapping
