#pragma once

#include <vector>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// Ramer–Douglas–Peucker on an open chain with an already squared tolerance:
// keeps the ends and every point farther than the tolerance from the chord of
// its range. Fewer than 3 points come back unchanged. Iterative, so long
// contours cannot exhaust the stack.
std::vector<Vec2> rdp(const std::vector<Vec2>& pts, double squaredTolerance);

// Drops points within `tolerance` (mm) of the simplified line. A closed ring is
// cut at the point farthest from its first point and both halves simplified;
// the result does not repeat its start. A ring whose points all coincide
// becomes that single point.
std::vector<Vec2> simplifyPolyline(const std::vector<Vec2>& pts, double tolerance, bool closed);

} // namespace quarn
