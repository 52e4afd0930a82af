#pragma once

#include <optional>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

class Project;

// Picking paths on the design canvas. Paths on locked or hidden layers are
// never picked. Points and tolerances in mm.
namespace HitTesting {

// The topmost path with an edge within `tolerance` of the point (the nearest
// edge wins); failing that, the smallest closed shape around the point.
std::optional<Uuid> hitTestPath(const Project& project, Vec2 point, double tolerance);
// Paths whose bounds lie wholly inside the rectangle (edges inclusive), in path order.
std::vector<Uuid> pathIDsEnclosedBy(const Project& project, const Rect2& rect);

} // namespace HitTesting

} // namespace quarn
