#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quarn {

// Exact squared Euclidean distances on a grid of cells.
namespace DistanceTransform {

// For every cell of a row-major grid (cell (x, y) at y * width + x; nonzero =
// inside), the squared distance in cells, centre to centre, to the nearest
// outside cell: 0 outside, 1 next to one, 2 diagonally, and so on. With
// `edgeIsOutside` the grid is ringed by outside cells; without it the border
// adds nothing, and a grid with no outside cell gives width² + height² + 4
// everywhere. Cells missing from a short `inside` count as outside.
std::vector<double> squaredDistanceToOutside(std::span<const std::uint8_t> inside, std::int64_t width,
                                             std::int64_t height, bool edgeIsOutside);

} // namespace DistanceTransform

} // namespace quarn
