#pragma once

#include <optional>
#include <set>
#include <vector>

#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

// Pure edits of a path's nodes and segments, on its curve or on the polyline
// through its points. Node k ends segment k - 1; segment k runs from node k
// to node k + 1. Index sets are worked through in descending order. Nothing
// throws: out-of-range indices leave the path as it is.
namespace NodeOps {

struct SegmentHit {
    int segment = 0;
    Vec2 point;
    double distance = 0; // mm
};

struct Insertion {
    VectorPath path;
    int index = 0; // of the new node
};

// None when too few nodes would be left.
std::optional<VectorPath> deleting(const std::set<int>& nodes, const VectorPath& from);
std::optional<SegmentHit> nearestSegment(const VectorPath& on, Vec2 to);
// The node goes where the point projects on the segment, never onto its ends.
Insertion inserting(Vec2 point, int afterNode, const VectorPath& in);
// Halves each named segment.
VectorPath subdividing(const std::set<int>& after, const VectorPath& in);
// Tangent arcs in place of the corners between two lines; cleaned.
VectorPath rounding(const std::set<int>& nodes, const VectorPath& in, double fraction);
std::vector<VectorPath> breaking(int at, const VectorPath& in);
std::vector<VectorPath> deletingSegment(int segment, const VectorPath& in);
// The segment that joins the two nodes, if one does.
std::optional<int> segment(int between, int andNode, const VectorPath& in);
std::optional<VectorPath> togglingClosed(const VectorPath& path);

} // namespace NodeOps

} // namespace quarn
