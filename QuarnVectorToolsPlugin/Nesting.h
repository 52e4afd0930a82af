#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Transform2D.h"

namespace quarn {

// Packs parts by their bounding boxes into a rectangle, largest first, with a
// list of maximal free rectangles; each part goes where it leaves the shortest
// leftover side. Pure functions.
namespace Nesting {

enum class Rotation { none, quarter, any };
std::string_view rawValue(Rotation r);
std::optional<Rotation> rotationFromRaw(std::string_view raw);

struct Part {
    int id = 0;
    std::vector<Vec2> outline; // any order; only hull and box matter
};

struct Placement {
    int id = 0;
    Transform2D transform; // from where the part is drawn to where it goes
    bool operator==(const Placement&) const = default;
};

struct Result {
    std::vector<Placement> placed; // by id
    std::vector<int> unplaced;     // ascending
};

// Counter-clockwise from the lowest leftmost point, without collinear points.
std::vector<Vec2> convexHull(const std::vector<Vec2>& points);
// The hull edge's angle whose turn to +x gives the smallest box; none for a
// hull of fewer than three points.
std::optional<double> minimumAreaAngle(const std::vector<Vec2>& points);
// The free list less the used rectangle, as maximal rectangles.
std::vector<Rect2> split(const std::vector<Rect2>& free, const Rect2& used);
Result nest(const std::vector<Part>& parts, const Rect2& into, double spacing, Rotation rotation);

} // namespace Nesting

} // namespace quarn
