#pragma once

#include <cstddef>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

namespace RingOrder {

// The position in `candidates` of the ring with a vertex nearest `point`.
// Boxes nearer than the best ring so far are the only ones measured.
std::size_t nearest(const std::vector<std::size_t>& candidates, const std::vector<std::vector<Vec2>>& rings,
                    const std::vector<Rect2>& bounds, Vec2 point);

} // namespace RingOrder

} // namespace quarn
