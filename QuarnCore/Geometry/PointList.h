#pragma once

#include <vector>

#include "QuarnCore/Geometry/Rect2.h"

namespace quarn {

// Operations on a list of points, read as a ring where a closing edge matters.
namespace points {

Rect2 bounds(const std::vector<Vec2>& pts);
// Even-odd point-in-polygon over the closed ring; fewer than 3 points give false.
bool contains(const std::vector<Vec2>& pts, Vec2 p);
// Positive for counter-clockwise rings; fewer than 3 points give 0.
double signedArea(const std::vector<Vec2>& pts);
double length(const std::vector<Vec2>& pts, bool closed);
// The ring rotated to start at the point nearest q (earliest on a tie).
std::vector<Vec2> rotatedToStart(const std::vector<Vec2>& pts, Vec2 q);

} // namespace points

// Squared distance from p to the closed segment a–b.
inline double distanceSquared(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 ab = b - a;
    const double len2 = ab.lengthSquared();
    if (len2 <= 0) return (p - a).lengthSquared();
    double t = (p - a).dot(ab) / len2;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return (p - (a + ab * t)).lengthSquared();
}

} // namespace quarn
