#include "QuarnCore/Geometry/ContourBuilder.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Geometry/SimplifyPolyline.h"

namespace quarn {

std::vector<std::vector<Vec2>> ContourBuilder::loops(double simplifyTolerance, double minArea) const {
    std::vector<std::int64_t> keys;
    keys.reserve(links.size());
    for (const auto& entry : links) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());

    std::unordered_set<std::int64_t> visited;
    visited.reserve(keys.size());
    std::vector<std::vector<Vec2>> rings;
    std::vector<Vec2> ring;
    for (const std::int64_t start : keys) {
        if (visited.count(start)) continue;
        ring.clear();
        std::int64_t e = start;
        bool closed = false;
        while (true) {
            // A chain that runs into one traced before, or stops, is not a ring.
            if (!visited.insert(e).second) break;
            if (const auto p = points.find(e); p != points.end()) ring.push_back(p->second);
            const auto next = links.find(e);
            if (next == links.end()) break;
            e = next->second;
            if (e == start) {
                closed = true;
                break;
            }
        }
        if (!closed || ring.size() < 3) continue;
        std::vector<Vec2> simple = simplifyTolerance > 0 ? simplifyPolyline(ring, simplifyTolerance, true) : ring;
        if (simple.size() > 2 && std::abs(points::signedArea(simple)) > minArea) rings.push_back(std::move(simple));
    }
    return rings;
}

} // namespace quarn
