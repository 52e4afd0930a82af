#pragma once

#include <string>
#include <vector>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/Units.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnCore/STEP/STEPOutlines.h"

namespace quarn {

// First toolpaths proposed for a laid-out solid part: a pocket per depth, the
// holes that go through, and an outside profile.
namespace STEPToolpaths {

inline constexpr double narrow = 8; // mm: a shape with a smaller side below this gets the small bit

struct PlacedFace {
    STEPOutlines::Face face; // as extracted, model coordinates
    VectorPath outer;
    std::vector<VectorPath> holes;
};

struct Suggestions {
    std::vector<ToolpathSpec> toolpaths;
    std::vector<std::string> notes;
};

Suggestions suggest(const std::vector<PlacedFace>& faces, double thickness, Units units,
                    const std::vector<VectorPath>& outline);
// The built-in 1/8" end mill when narrow, else the 1/4" one, as a fresh copy.
Tool tool(bool narrow);
// "6.0 mm" or "0.250 in".
std::string length(double mm, Units units);
// Whether path a lies within path b.
bool inside(const VectorPath& a, const VectorPath& b);
// Distance from q to the closed polygon through the points, closing edge included.
double distanceToRing(Vec2 q, const std::vector<Vec2>& ring);
// Depth in mm × 10000, to the nearest integer, halves away from zero.
std::int64_t depthKey(double depthMM);

} // namespace STEPToolpaths
} // namespace quarn
