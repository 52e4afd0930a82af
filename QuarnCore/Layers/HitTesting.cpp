#include "QuarnCore/Layers/HitTesting.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Layers/LayerMembership.h"
#include "QuarnCore/Project/Project.h"

namespace quarn::HitTesting {

namespace {

double distanceToEdge(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 v = b - a;
    const double len2 = v.dot(v);
    if (len2 <= 0) return (p - a).length();
    const double s = std::clamp((p - a).dot(v) / len2, 0.0, 1.0);
    return (p - (a + v * s)).length();
}

// The same answer as the document's set of unselectable path ids, found per
// path from the few closed layers instead of building a set of every path.
class PickableLayers {
public:
    explicit PickableLayers(const std::vector<Layer>& layers) : layers_(layers) {
        for (const Layer& l : layers)
            if (l.locked || !l.visible) closed_.insert(l.id);
    }
    bool operator()(const VectorPath& path) const {
        return closed_.empty() || !closed_.count(LayerMembership::layerID(layers_, path));
    }

private:
    const std::vector<Layer>& layers_;
    std::unordered_set<Uuid> closed_;
};

} // namespace

std::optional<Uuid> hitTestPath(const Project& project, Vec2 p, double t) {
    const auto& paths = project.paths;
    const PickableLayers pickable(*project.layers);

    // Bounds are needed by both passes; a path that cannot be picked gets none.
    std::vector<std::optional<Rect2>> bounds(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k)
        if (pickable(paths[k])) bounds[k] = paths[k].bounds();

    // Topmost first; a strictly nearer edge replaces the hit, so ties keep the upper path.
    std::optional<Uuid> best;
    double bestDistance = 0;
    for (std::size_t k = paths.size(); k-- > 0;) {
        if (!bounds[k]) continue;
        const Rect2& b = *bounds[k];
        if (!(b.minX - t <= p.x && p.x <= b.maxX + t && b.minY - t <= p.y && p.y <= b.maxY + t)) continue;
        const VectorPath& path = paths[k];
        const std::vector<Vec2>& pts = path.points();
        const std::size_t n = pts.size();
        const std::size_t edges = path.closed() ? n : (n < 2 ? 0 : n - 1);
        for (std::size_t e = 0; e < edges; ++e) {
            const double d = distanceToEdge(p, pts[e], pts[(e + 1) % n]);
            if (d <= t && (!best || d < bestDistance)) {
                best = path.id;
                bestDistance = d;
            }
        }
    }
    if (best) return best;

    // Inside shapes and away from every edge: the smallest closed shape around the point.
    std::optional<Uuid> inner;
    double innerArea = 0;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const VectorPath& path = paths[k];
        if (!bounds[k] || !path.closed()) continue;
        const std::vector<Vec2>& pts = path.points();
        if (pts.size() < 3 || !bounds[k]->contains(p) || !points::contains(pts, p)) continue;
        const double area = std::abs(points::signedArea(pts));
        if (!inner || area < innerArea) {
            inner = path.id;
            innerArea = area;
        }
    }
    return inner;
}

std::vector<Uuid> pathIDsEnclosedBy(const Project& project, const Rect2& r) {
    const PickableLayers pickable(*project.layers);
    std::vector<Uuid> out;
    for (const VectorPath& path : project.paths) {
        if (!pickable(path)) continue;
        const Rect2 b = path.bounds();
        if (r.minX <= b.minX && b.maxX <= r.maxX && r.minY <= b.minY && b.maxY <= r.maxY) out.push_back(path.id);
    }
    return out;
}

} // namespace quarn::HitTesting
