#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn::crv {

// The cutting profile of a form bit as the other program stores it: a 20-byte
// head (1, the span count) and spans of lines, bulge arcs and cubic Béziers.
struct CRVOutline {
    // (distance from the axis, height above the lowest point) × scale, or
    // nothing when the bytes are not an outline or a point lands beyond a
    // double. An outline drawn left of the axis is mirrored; points still left
    // of it are put on it.
    static std::optional<std::vector<Vec2>> decode(std::span<const std::uint8_t> blob, double scale);
    // The points of the arc from `from` to `to` after `from`, ending on `to`;
    // a bulge is the tangent of a quarter of the sweep, positive counter-clockwise.
    static std::vector<Vec2> arc(Vec2 from, Vec2 to, double bulge);
};

} // namespace quarn::crv
