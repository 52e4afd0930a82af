#pragma once

#include "QuarnCore/Geometry/CurveFitter.h"
#include "QuarnCore/Project/VectorPath.h"

// The curve fitter applied to vector paths of the design.
namespace quarn::CurveFitter {

// The path with the outline fit() makes from its points, when it has no curve
// and more than 2 points (open) or more than 3 (closed); otherwise unchanged.
VectorPath fitted(const VectorPath& path, double tolerance, double cornerAngle);

// Whether the path's points look like a dense sampling of a smooth curve: no
// curve, at least 8 points, and a median edge (closing edge included when
// closed) shorter than 0.5 mm.
bool looksSampled(const VectorPath& path);

inline constexpr int sampledMinPoints = 8;
inline constexpr double sampledMedianEdge = 0.5;  // mm

} // namespace quarn::CurveFitter
