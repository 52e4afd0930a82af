#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "QuarnCore/AI/AssistantCommand.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Project/VectorPath.h"

// Vector paths for the assistant's drawing commands and the transform of a
// group edit. Pure functions; mm in the design's space, Y up, degrees
// counter-clockwise. Callers keep the decoder's preconditions: 3...64 sides,
// a pattern spacing of 2 mm or more, finite boxes with min <= max.
namespace quarn::AssistantGeometry {

// The outlines of a text command, each treated as closed; must be safe on any thread.
using TextOutliner = std::function<std::vector<std::vector<Vec2>>(const AssistantCommand::Text&)>;

struct Figure {
    std::vector<Vec2> points;
    bool closed = false;
};

// New paths in the given group, one per figure that survives cleaning, in
// figure order. A figure with a coordinate that is not finite is left out, so
// such data gives no paths rather than a design that cannot be saved. Without
// an outliner a text command gives nothing.
std::vector<VectorPath> paths(const AssistantCommand& command, const Uuid& groupID,
                              const TextOutliner& text = nullptr);

PathCurve rectangle(const Rect2& box, double cornerRadius);
PathCurve ellipse(Vec2 center, double rx, double ry);
// Counter-clockwise vertices; at rotation 0 the first points straight up.
std::vector<Vec2> polygon(const AssistantCommand::Polygon& polygon);

// Path data never flattens to more points than this while it is read.
inline constexpr std::size_t svgPointBudget = 1'000'000;
// The data's subpaths fitted into the box, aspect ratio kept, centred along the
// other direction; subpaths with coordinates that are not finite are left out.
std::vector<std::pair<PathCurve, bool>> svgPath(const AssistantCommand::SVGPath& svg);

// The most points one pattern command may make, and all patterns of one reply together.
inline constexpr std::size_t maxPatternPoints = 100'000;
inline constexpr std::size_t maxReplyPatternPoints = 1'000'000;
// How many points `pattern` makes at the pattern's own spacing, counted
// without making them.
std::size_t patternPointCount(const AssistantCommand::Pattern& pattern);
// The pattern's spacing when it makes at most `maxPoints` points; otherwise a
// larger spacing, a whole number of tenths of a millimetre, at which it does
// (one row of waves may still be longer). The decoder notes the change.
double patternSpacing(const AssistantCommand::Pattern& pattern, std::size_t maxPoints = maxPatternPoints);
// The figures of a pattern, at most maxPatternPoints points (the spacing is
// raised as patternSpacing says). A spacing that is not positive, a box that is
// not finite, or waves too long for the cap even in one row give nothing.
std::vector<Figure> pattern(const AssistantCommand::Pattern& pattern);

// The part of the segment a-b inside the rectangle, or none (Liang–Barsky).
std::optional<std::pair<Vec2, Vec2>> clip(Vec2 a, Vec2 b, const Rect2& rect);

// Scale and rotation about the centre of the paths' bounds, then the move.
Transform2D matrix(const std::vector<VectorPath>& paths, const AssistantCommand::TransformGroup& change);
std::vector<VectorPath> transformed(const std::vector<VectorPath>& paths,
                                    const AssistantCommand::TransformGroup& change);

} // namespace quarn::AssistantGeometry
