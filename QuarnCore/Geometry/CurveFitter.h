#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "QuarnCore/Geometry/PathCurve.h"

namespace quarn {

// Replaces runs of dense points by the fewest lines, circular arcs and cubic
// Béziers that stay within a tolerance, splitting at corners. Every fitted
// segment ends exactly on an input point. Nothing here fails: degenerate
// inputs give polylines, and a run nothing else fits is covered by lines.
namespace CurveFitter {

// mm: the tolerance for points that sample a smooth curve.
inline constexpr double sampleTolerance = 0.01;

// One fitted segment and the index of the input point where it ends.
struct FittedSegment {
    PathSegment segment;
    std::size_t end = 0;

    bool operator==(const FittedSegment&) const = default;
};
// Consecutive segments, each continuing from where the previous one ended.
using FittedRun = std::vector<FittedSegment>;

// A point is a corner when the direction turns there by more than cornerAngle
// (degrees). Points closer than 1e-9 mm to the point before them are dropped
// first; a closed input is fitted as a ring (a closing point equal to the
// first is dropped) whose curve starts at its first corner and ends exactly
// on its start.
PathCurve fit(std::span<const Vec2> points, bool closed, double tolerance, double cornerAngle);

// From this many points on, fitOpen fits the runs between corners on several threads.
inline constexpr std::size_t parallelPoints = 20000;
// Points whose corners one thread marks at a time in such a fit.
inline constexpr std::size_t cornerBlock = 16384;

// The fitted run of an open point list, with end indices into that same list
// (nothing is dropped first). Fewer than 2 points give an empty run.
FittedRun fitOpen(std::span<const Vec2> points, double tolerance, double cornerAngle);

// Steps of fit and fitOpen.

// Covers points first … last by segments, longest first: ends are grown by
// doubling and then bisected. With wrap, tangents at the ends of the run are
// taken around the ring first … last (whose last point repeats its first).
FittedRun fitRun(std::span<const Vec2> points, std::size_t first, std::size_t last, double tolerance,
                 bool wrapTangent);

// One cubic from points i0 to i1 leaving along t0 and arriving along t1 (unit
// vectors) that passes within the tolerance of every point, and whose stretch
// between two neighbouring points stays within the tolerance of the chord
// between them; none when no such cubic is found.
std::optional<PathSegment> cubic(std::span<const Vec2> points, std::size_t i0, std::size_t i1, Vec2 t0, Vec2 t1,
                                 double tolerance);

} // namespace CurveFitter

} // namespace quarn
