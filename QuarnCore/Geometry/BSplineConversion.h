#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "QuarnCore/Geometry/PathCurve.h"

namespace quarn {

// The exact piecewise-cubic copy of a non-rational B-spline of degree 1, 2 or 3:
// one segment per knot span of positive length inside
// [knots[degree], knots[control count]], in parameter order; lines for degree 1,
// cubics otherwise; the curve starts at the spline's point at the start of the
// first such span. None when the degree is not 1, 2 or 3, when the knot count is
// not control count + degree + 1, when there are not more control points than
// the degree, or when no span of the domain has positive length.
std::optional<PathCurve> splineBeziers(int degree, std::span<const double> knots, std::span<const Vec2> control);

// The point at parameter u of a non-rational B-spline, evaluated by de Boor's
// scheme in knot span `span` (knots[span] ≤ u < knots[span + 1] for a point
// inside the span). Requires degree ≤ span < control.size() and
// knots.size() > span + degree; a zero knot difference counts as no blend.
Vec2 deBoor(int degree, std::span<const double> knots, std::span<const Vec2> control, std::size_t span, double u);

// Samples of a B-spline, rational when weights are given: 16 steps per control
// point over [knots[degree], knots[control count]], both ends included. The
// caller checks the knot count (control count + degree + 1) and degree < control
// count; a missing weight list counts as all 1.
std::vector<Vec2> evaluateBSpline(int degree, std::span<const double> knots, std::span<const Vec2> control,
                                  const std::optional<std::vector<double>>& weights);
// The point at parameter u of that spline; u at or past the last knot of the
// domain evaluates in the last span.
Vec2 bSplinePoint(int degree, std::span<const double> knots, std::span<const Vec2> control,
                  std::span<const double> weights, double u);
// The same of a spline of points of three or four coordinates (a point in
// space, and a weight carried as a coordinate): each coordinate as the plane's
// point above gives it, found in one pass.
std::array<double, 3> bSplinePoint(int degree, std::span<const double> knots, std::span<const std::array<double, 3>> control,
                                   std::span<const double> weights, double u);
std::array<double, 4> bSplinePoint(int degree, std::span<const double> knots, std::span<const std::array<double, 4>> control,
                                   std::span<const double> weights, double u);

// A B-spline as a curve: exact Béziers when it is non-rational (every weight
// within 1e-12 of 1, or no weight per control point) and of degree 1 to 3,
// else the polyline of evaluateBSpline. None unless degree < control count and
// the knot count is control count + degree + 1, or when the degree is above
// maxSplineDegree (so sampling stays bounded).
std::optional<PathCurve> splineCurve(int degree, std::span<const double> knots, std::span<const Vec2> control,
                                     std::span<const double> weights);
inline constexpr int maxSplineDegree = 25;

} // namespace quarn
