#pragma once

#include <optional>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnVectorToolsPlugin/PolygonClipper.h"

namespace quarn {

// What the user sees as one object among the selected vectors: a single
// ungrouped path, or every path sharing a group id (an outline with its holes).
struct Shape {
    std::vector<VectorPath> paths; // selection order
    std::optional<Uuid> groupID;

    std::vector<VectorPath> closed() const;
    // One loop per closed path: its flattened outline.
    PolygonClipper::Loops loops() const;

    // Groups the paths: a shape per ungrouped path and per group, in the order
    // of their first path.
    static std::vector<Shape> split(const std::vector<VectorPath>& paths);
};

// New closed paths from clipper loops, in their order; each hole (negative
// area) shares a fresh group id with the smallest outer loop holding it.
std::vector<VectorPath> asPaths(const PolygonClipper::Loops& loops);

} // namespace quarn
