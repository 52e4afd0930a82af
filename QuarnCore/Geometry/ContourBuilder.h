#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "QuarnCore/Geometry/EdgeTable.h"
#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// The result of one marching-squares pass, ready to be linked into rings.
// Edge keys of a grid of nx x ny nodes (N = nx * ny): the horizontal edge from
// node (i, j) to (i+1, j) is j*nx + i, the vertical edge from (i, j) to
// (i, j+1) is N + j*nx + i. Other raster passes fill the tables with their own
// keys and reuse the ring assembly.
struct ContourBuilder {
    Vec2 origin;
    double cellSize = 0;
    int nx = 0;
    int ny = 0;
    // The ring runs from the first edge's crossing to the second edge's.
    EdgeTable<std::int64_t> links;
    EdgeTable<Vec2> points;

    // Adds the crossings of the square with lower-left node (i, j), whose corner
    // values less the level are f (counter-clockwise from the lower left); a
    // value of 0 or less is outside. A shared edge keeps its first point; a
    // saddle joins the inside corners when the four values sum above 0.
    void addSquare(std::int64_t i, std::int64_t j, const std::array<float, 4>& f);

    // Links the tables into closed rings (open chains are dropped), simplifies
    // them (a tolerance of 0 or less leaves them as they are) and keeps those
    // with more than 2 points and |area| > minArea. Rings come in the order of
    // their smallest edge key, starting at that key's point. Uses up the links.
    std::vector<std::vector<Vec2>> loops(double simplifyTolerance, double minArea);

    // The last step of loops() for one closed ring: simplified and appended to
    // `out` when it passes the point count and area limits.
    static void keepRing(std::span<const Vec2> ring, double simplifyTolerance, double minArea,
                         std::vector<std::vector<Vec2>>& out);
};

} // namespace quarn
