#pragma once

#include <span>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// Ramer–Douglas–Peucker: the points that stay, in input order, so that every
// dropped point lies within the tolerance (mm) of the kept polyline. A closed
// polyline is simplified as a loop and never repeats its first point; one
// whose points all coincide becomes that single point. Fewer than 3 points
// come back unchanged.
std::vector<Vec2> simplifyPolyline(std::span<const Vec2> points, double tolerance, bool closed);

// The open step of simplifyPolyline; takes the tolerance already squared.
// Works from an explicit list of ranges, so long inputs cannot exhaust the stack.
std::vector<Vec2> rdp(std::span<const Vec2> points, double squaredTolerance);

} // namespace quarn
