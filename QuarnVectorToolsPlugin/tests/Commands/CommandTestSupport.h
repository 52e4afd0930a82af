#pragma once

#include <cmath>
#include <optional>
#include <vector>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn::vectortest {

inline VectorPath squarePath(double x0, double y0, double x1, double y1, std::optional<Uuid> group = std::nullopt) {
    return VectorPath(Uuid::random(), {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true, group);
}

inline VectorPath openPath(std::vector<Vec2> pts, std::optional<Uuid> group = std::nullopt) {
    return VectorPath(Uuid::random(), std::move(pts), false, group);
}

inline double areaOf(const VectorPath& p) { return points::signedArea(p.points()); }

inline double netAreaOf(const std::vector<VectorPath>& ps) {
    double s = 0;
    for (const VectorPath& p : ps) s += areaOf(p);
    return s;
}

// The area of a sector of radius r and the given sweep as the kernel samples
// arcs: steps of 2 acos(1 - tolerance / r) (at least 0.01), rounded up to a
// whole number of equal chords.
inline double sampledSectorArea(double r, double sweep, double tolerance) {
    const double step = std::max(0.01, 2 * std::acos(std::max(-1.0, 1 - tolerance / r)));
    double n = std::ceil(std::abs(sweep) / step);
    if (n < 3) n = std::max(n, 2.0);
    return 0.5 * r * r * n * std::sin(std::abs(sweep) / n);
}

} // namespace quarn::vectortest
