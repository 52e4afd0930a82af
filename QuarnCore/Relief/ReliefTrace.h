#pragma once

#include <cstdint>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

struct HeightMap;

// Tracing a relief's height grid back into vectors.
namespace ReliefTrace {

inline constexpr double levelSimplify = 0.1; // cells
inline constexpr std::int64_t maxCells = 4'000'000;

struct LevelOptions {
    double level = 0;     // mm above map value 0
    bool raised = true;   // enclose the parts above the level, else those below
    double minLength = 0; // mm, the longer side of a loop's bounding box

    bool operator==(const LevelOptions&) const = default;
};

// Closed loops (no repeated end point) in design mm where the cell heights
// (value × depth) cross the level; uncovered cells are outside. Outer loops
// run counter-clockwise, holes clockwise, before `rotation` radians about the
// frame's centre is applied. A map of more than maxCells cells is traced
// block-averaged down to about that many.
std::vector<std::vector<Vec2>> contours(const HeightMap& map, double depth, const LevelOptions& options,
                                        const Rect2& frame, double rotation);

// The zero level of a grid of nx × ny nodes (row-major, rows counting
// upward), inside where the value is above 0, as closed loops in node
// coordinates with the inside on their left.
std::vector<std::vector<Vec2>> isoLoops(const std::vector<double>& grid, std::int64_t nx, std::int64_t ny);

} // namespace ReliefTrace

} // namespace quarn
