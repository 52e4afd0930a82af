#pragma once

namespace quarn {

class CutTimeline;

// Pointer movement on the timeline turned into movement along the path:
// fine when the pointer moves slowly, the whole path across the track when
// it moves fast, geometric in between. Speeds are pixels per second.
namespace ScrubMapping {

inline constexpr double fineMMPerPixel = 0.01;
inline constexpr double slowSpeed = 20;   // at or below: fully fine
inline constexpr double fastSpeed = 2000; // at or above: fully coarse
inline constexpr double arrowStepMM = 0.5; // path per arrow-key nudge

// 0 (fine) … 1 (coarse).
double blend(double speed);
// Path millimetres per pixel; `micro` keeps it fine at any speed.
double millimetresPerPixel(double speed, double trackWidth, double pathLength, bool micro);
// The time `pixels` (signed) after `after`.
double time(double after, double pixels, double speed, double trackWidth, const CutTimeline& timeline, bool micro);

} // namespace ScrubMapping

} // namespace quarn
