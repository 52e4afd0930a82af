#pragma once

#include <cstdint>
#include <limits>
#include <span>

#include "QuarnCore/Models/TriangleList.h"

namespace quarn::OBJReader {

// Vertex positions and faces of a Wavefront OBJ file as corners, faces split
// as fans around their first vertex. Stops as soon as more than `limit`
// triangles are read. Throws HeightMap::ImportError.
TriangleList triangles(std::span<const std::uint8_t> data,
                       std::int64_t limit = std::numeric_limits<std::int64_t>::max());

} // namespace quarn::OBJReader
