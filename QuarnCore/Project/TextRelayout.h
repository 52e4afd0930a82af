#pragma once

#include <optional>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Transform2D.h"
#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

class VectorPath;

// Finds where a text's outlines were moved since they were laid out, so that a
// new layout can be put in the same place.
namespace TextRelayout {

enum class Fallback { bounds, none };

struct Fit {
    Transform2D transform;
    double residual = 0; // mm
    bool complete = false; // every previous path took part
};

struct Placement {
    Transform2D transform;
    bool matched = false;
};

std::vector<Vec2> controlPoints(const VectorPath& path);
// Largest residual that still counts as the same placement, mm.
double tolerance(const std::vector<VectorPath>& paths);
std::optional<Transform2D> leastSquaresAffine(const std::vector<Vec2>& from, const std::vector<Vec2>& to);
double maxResidual(const Transform2D& t, const std::vector<Vec2>& from, const std::vector<Vec2>& to);
std::optional<Fit> bestFit(const std::vector<VectorPath>& from, const std::vector<VectorPath>& to);
std::optional<Transform2D> fit(const std::vector<VectorPath>& from, const std::vector<VectorPath>& to);
// A uniform scale by the ratio of heights putting lower-left corner on lower-left corner.
std::optional<Transform2D> boundsTransform(const Rect2& from, const Rect2& to);
Placement placement(const std::vector<VectorPath>& previous, const std::vector<VectorPath>& current,
                    Fallback fallback);

} // namespace TextRelayout

} // namespace quarn
