#pragma once

#include <cstdint>
#include <limits>
#include <span>

#include "QuarnCore/Models/TriangleList.h"

namespace quarn::OBJReader {

// Vertex positions and faces of a Wavefront OBJ file as corners, faces split
// as fans around their first vertex. Stops as soon as more than `limit`
// triangles are read. Throws HeightMap::ImportError.
//
// Memory: 12 bytes per vertex (a "v" line takes at least 7 bytes), the index list
// of the longest face (8 bytes per index of at least 2 bytes), and 36 bytes per
// triangle, at most `limit` triangles (180 MB at modelformat::maxTriangles; the
// list may hold up to twice that while it grows).
TriangleList triangles(std::span<const std::uint8_t> data,
                       std::int64_t limit = std::numeric_limits<std::int64_t>::max());

} // namespace quarn::OBJReader
