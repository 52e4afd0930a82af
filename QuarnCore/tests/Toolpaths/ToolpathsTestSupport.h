#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn::testing {

inline const double tan30 = std::tan(std::numbers::pi / 6);

// The corners of an axis-aligned rectangle, counter-clockwise from (x0, y0).
inline std::vector<Vec2> rectRing(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

} // namespace quarn::testing
