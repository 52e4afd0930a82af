#pragma once

#include <cstdint>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnTexturePlugin/TexturePattern.h"

namespace quarn {

// A texture as a height grid over closed loops: 0 at the material top,
// negative below it, 0 outside the loops (even-odd, so holes stay uncut).
struct TextureField {
    static constexpr double coarsening = 1.25;
    static constexpr double smallestCell = 0.02; // mm; a cell that is not finite or below it is raised

    Vec2 origin;
    double cell = 0;
    std::int64_t nx = 0, ny = 0;
    std::vector<float> depths; // node (i, j) at j * nx + i

    // Rows are filled in parallel, as wide as the current generation
    // context's budget allows; a cancelled context throws.
    TextureField(const std::vector<std::vector<Vec2>>& loops, TexturePattern pattern, double tile, double depth,
                 double angle, std::int64_t seed, double margin, double cell, std::int64_t maxCells);

    // Bilinear between the four surrounding nodes; 0 off the grid and on its
    // last column or row.
    double surface(Vec2 p) const;
    float at(std::int64_t i, std::int64_t j) const { return depths[static_cast<std::size_t>(j * nx + i)]; }
};

} // namespace quarn
