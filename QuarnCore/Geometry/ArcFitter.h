#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// Turns runs of points into straight steps and circular arcs, so that a
// G-code writer can replace many short moves by one circular move.
namespace ArcFitter {

inline constexpr double defaultTolerance = 0.02; // mm
inline constexpr double minRadius = 0.05;        // mm, smallest radius an arc may have
inline constexpr double maxRadius = 5000;        // mm, largest radius an arc may have
// No arc looks further than this many point steps from its start, which bounds
// the work per arc on long straight or noisy runs.
inline constexpr std::size_t maxArcSteps = 2000;

// One fitted piece, continuing from where the previous one ended (the first from point 0).
struct Segment {
    enum class Kind { line, arc };

    Kind kind = Kind::line;
    std::size_t end = 0;    // index of the point the piece reaches
    Vec2 center;            // arc only
    bool clockwise = false; // arc only

    static Segment line(std::size_t end) { return {Kind::line, end, {}, false}; }
    static Segment arc(std::size_t end, Vec2 center, bool clockwise) { return {Kind::arc, end, center, clockwise}; }

    bool isLine() const { return kind == Kind::line; }
    bool isArc() const { return kind == Kind::arc; }

    // Only the fields of the piece's own case take part.
    bool operator==(const Segment& o) const;
};

// Segments covering points 0 … last; fewer than 2 points give none. Every arc
// is the longest run from its start that stays within `tolerance` of one
// circle, turns one way, at most half a turn; the rest becomes single steps.
// With `maxSegments`, fitting stops once that many are out: a caller asking
// whether fewer pieces are possible needs no more.
std::vector<Segment> fit(std::span<const Vec2> points, double tolerance = defaultTolerance,
                         std::size_t maxSegments = SIZE_MAX);
// The same with a limit another thread may lower while the fit runs: the
// pieces are a start of the unlimited fit's, cut once the limit is reached.
std::vector<Segment> fit(std::span<const Vec2> points, double tolerance,
                         const std::atomic<std::size_t>& maxSegments);

// Least-squares centre of the circle through points i … j, sought on the
// perpendicular bisector of points i and j. None when the ends coincide, when
// there is no point between them, when every point between lies on the line
// through the ends, or when i < j < points.size() does not hold.
std::optional<Vec2> center(std::span<const Vec2> points, std::size_t i, std::size_t j);

// Whether r · (1 − cos(min(π, sweep) / 2)), the sagitta of an arc of radius r
// over that sweep, computed just so, falls below `limit`; the same answer
// every time, without the cosine where the sagitta's square bound settles it.
bool sagittaBelow(double r, double sweep, double limit);

} // namespace ArcFitter

} // namespace quarn
