/*
 * Carries selected paths to the clipper and back: split gathers them into objects by group id,
 * loops hands over the closed outlines, and asPaths turns result loops into paths, grouping holes
 * with their outer loops.
 */
#include "QuarnVectorToolsPlugin/Shape.h"

#include <cmath>
#include <map>

#include "QuarnCore/Geometry/PointList.h"

namespace quarn {

std::vector<VectorPath> Shape::closed() const {
    std::vector<VectorPath> out;
    for (const VectorPath& p : paths)
        if (p.closed()) out.push_back(p);
    return out;
}

PolygonClipper::Loops Shape::loops() const {
    PolygonClipper::Loops out;
    for (const VectorPath& p : paths)
        if (p.closed()) out.push_back(p.points());
    return out;
}

std::vector<Shape> Shape::split(const std::vector<VectorPath>& paths) {
    std::vector<Shape> shapes;
    std::map<Uuid, std::size_t> byGroup;
    for (const VectorPath& p : paths) {
        if (p.groupID) {
            if (const auto it = byGroup.find(*p.groupID); it != byGroup.end()) {
                shapes[it->second].paths.push_back(p);
                continue;
            }
            // Stores the index the shape is about to take, so this must precede the push_back. An
            // index also stays valid when the vector reallocates.
            byGroup.emplace(*p.groupID, shapes.size());
        }
        shapes.push_back(Shape{{p}, p.groupID});
    }
    return shapes;
}

std::vector<VectorPath> asPaths(const PolygonClipper::Loops& loops) {
    std::vector<double> areas;
    areas.reserve(loops.size());
    for (const auto& l : loops) areas.push_back(points::signedArea(l));
    std::vector<std::optional<Uuid>> groups(loops.size());
    for (std::size_t h = 0; h < loops.size(); ++h) {
        if (!(areas[h] < 0) || loops[h].size() < 2) continue;
        const Vec2 probe = (loops[h][0] + loops[h][1]) * 0.5;
        std::optional<std::size_t> best;
        for (std::size_t o = 0; o < loops.size(); ++o) {
            if (!(areas[o] > 0) || !points::contains(loops[o], probe)) continue;
            // With nested outer loops of area 100 and 10 around a hole, the 10 wins. The group id
            // is made on the first hole found, so an outer loop without holes stays ungrouped, as
            // does a hole with no outer loop.
            if (!best || std::abs(areas[o]) < std::abs(areas[*best])) best = o;
        }
        if (!best) continue;
        if (!groups[*best]) groups[*best] = Uuid::random();
        groups[h] = groups[*best];
    }
    std::vector<VectorPath> out;
    out.reserve(loops.size());
    for (std::size_t i = 0; i < loops.size(); ++i) out.emplace_back(Uuid::random(), loops[i], true, groups[i]);
    return out;
}

} // namespace quarn
