#pragma once

#include <array>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// The pocket: clears the inside of closed shapes, islands left standing.
class PocketStrategy {
public:
    // A raster line: start and end, in mm.
    using Segment = std::array<Vec2, 2>;
    // An implicitly closed list of points.
    using Ring = std::vector<Vec2>;

    // Parallel lines at `angleDegrees` (0 along X, 90 along Y) across the inside
    // of the rings of one region, at most `spacing` mm apart, cut where they meet
    // the rings. Rows from one side to the other; within a row, left to right in
    // the rotated frame. Islands are left out by the pairing of crossings.
    static std::vector<Segment> rasterSegments(const std::vector<Ring>& wall, double angleDegrees, double spacing);

    // The same segments in the order the bit sweeps them back and forth,
    // starting at the end of the first or last row nearer to `from`.
    static std::vector<Segment> zigzag(const std::vector<Segment>& segments, Vec2 from);
};

} // namespace quarn
