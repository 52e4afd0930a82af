#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

struct Tool;

// A display model of a router bit: its side profile (x the radius, y the
// height above the tip, mm) and the mesh turned from it about the z axis.
namespace BitShape {

struct Mesh {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::uint32_t> indices; // three per triangle
};

// 12.7 mm for bits over 13 mm across, else 6.35 mm.
double shankDiameter(const Tool& tool);
double cuttingHeight(const Tool& tool);
// From the centre of the tip up to the top of the shank; samples >= 1.
std::vector<Vec2> outline(const Tool& tool, double length, int samples);
// Throws std::invalid_argument for an empty profile, fewer than 1 side or a
// vertex count beyond 32 bits.
Mesh lathe(const std::vector<Vec2>& profile, int sides);

} // namespace BitShape

} // namespace quarn
