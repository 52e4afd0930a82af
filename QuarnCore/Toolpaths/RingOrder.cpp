/*
 * Picks the ring with the vertex nearest a point, using the distance to each ring's bounding box
 * as a cheap lower bound so that far rings need not be walked.
 */
#include "QuarnCore/Toolpaths/RingOrder.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quarn::RingOrder {

std::size_t nearest(const std::vector<std::size_t>& candidates, const std::vector<std::vector<Vec2>>& rings,
                    const std::vector<Rect2>& bounds, Vec2 point) {
    // bounds[i] must enclose rings[i]: the search stops on box distance alone, so a box that is
    // too small could hide the nearest ring. All distances here are squared.
    std::vector<std::pair<double, std::size_t>> order;
    order.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Rect2& r = bounds[candidates[i]];
        const double dx = point.x < r.minX ? r.minX - point.x : (point.x > r.maxX ? point.x - r.maxX : 0);
        const double dy = point.y < r.minY ? r.minY - point.y : (point.y > r.maxY ? point.y - r.maxY : 0);
        order.emplace_back(dx * dx + dy * dy, i);
    }
    // Stable, so of boxes equally far away the earlier candidate is measured first.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    double best = std::numeric_limits<double>::infinity();
    // An empty list gives 0, which is no valid position, so callers must rule that out.
    std::size_t result = order.empty() ? 0 : order.front().second;
    for (const auto& [box, i] : order) {
        if (!(box < best)) break;
        double d = std::numeric_limits<double>::infinity();
        for (const Vec2 v : rings[candidates[i]]) d = std::min(d, (v - point).lengthSquared());
        if (d < best) {
            best = d;
            result = i;
        }
    }
    return result;
}

} // namespace quarn::RingOrder
