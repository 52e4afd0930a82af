#pragma once

#include <optional>
#include <vector>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

// Smoothing of hand-drawn paths and curves through clicked points. Pure.
namespace Smoothing {

// The path resampled, low-pass filtered and refitted as a curve; `amount` (mm)
// sets every step. With `keepCorners` (degrees) vertices turning at least that
// much stay sharp. Unchanged for an amount not above 0 or fewer than 3 points.
VectorPath smooth(const VectorPath& path, double amount, std::optional<double> keepCorners);
// Cubics through every point (centripetal Catmull-Rom); repeats within 1e-9
// are dropped first.
PathCurve bezier(const std::vector<Vec2>& points, bool closed);
// bezier flattened within `tolerance`.
std::vector<Vec2> curve(const std::vector<Vec2>& points, bool closed, double tolerance);

// Steps of smooth.
std::vector<Vec2> corners(const std::vector<Vec2>& points, bool closed, double angle);
std::vector<Vec2> resample(const std::vector<Vec2>& points, bool closed, double spacing);
std::vector<Vec2> gaussian(const std::vector<Vec2>& points, bool closed, double sigma);
std::vector<Vec2> lowPass(const std::vector<Vec2>& points, bool closed, double sigma);

} // namespace Smoothing

} // namespace quarn
