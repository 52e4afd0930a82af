#pragma once

#include <optional>
#include <string_view>

#include "QuarnVectorToolsPlugin/PolygonClipper.h"

namespace quarn {

// Grows and shrinks closed outlines and outlines open polylines, in mm. A
// positive distance moves a loop to the right of its travel: outwards for a
// counter-clockwise loop.
namespace PolygonOffset {

enum class Corners { round, sharp };
std::string_view rawValue(Corners corners);
std::optional<Corners> cornersFromRaw(std::string_view raw);

// Raw offset loops of more than this many points in one call (or of the
// smaller budget a caller gives) are refused with TooManyPoints, before the
// clipper sees them.
inline constexpr std::size_t maxRawPoints = 20'000'000;
class TooManyPoints : public Error {
public:
    TooManyPoints();
};

// The region of the loops grown by `by` (shrunk when negative); a distance of
// exactly 0 gives the oriented loops as they are. Throws TooManyPoints or
// PolygonClipper::TooManyCrossings.
PolygonClipper::Loops offset(const PolygonClipper::Loops& loops, double by, Corners corners, double tolerance,
                             std::size_t rawBudget = maxRawPoints);
// The outline at `distance` around an open polyline; none for a distance not
// above 0 or fewer than 2 points.
PolygonClipper::Loops outline(const std::vector<Vec2>& points, double distance, Corners corners, double tolerance);
// Outer loops counter-clockwise, holes clockwise (by nesting depth); loops of
// fewer than 3 points are dropped.
PolygonClipper::Loops orientForFill(const PolygonClipper::Loops& loops);
// One loop's raw offset, not yet resolved; `alwaysJoin` also joins where the
// path turns back on itself.
PolygonClipper::Loop rawOffset(const PolygonClipper::Loop& loop, double d, Corners corners, double tolerance,
                               bool alwaysJoin);

} // namespace PolygonOffset

} // namespace quarn
