#include "QuarnCore/Geometry/ContourBuilder.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Geometry/SimplifyPolyline.h"

namespace quarn {

std::vector<std::vector<Vec2>> ContourBuilder::loops(double simplifyTolerance, double minArea) const {
    std::vector<std::int64_t> keys = links.keys();
    std::sort(keys.begin(), keys.end());

    // Every key a ring can visit is a key of the link table (or ends the chain),
    // so visited flags live beside the sorted keys.
    std::vector<char> visited(keys.size(), 0);
    auto mark = [&](std::int64_t key) -> bool {
        const auto at = std::lower_bound(keys.begin(), keys.end(), key);
        if (at == keys.end() || *at != key) return true;  // not linked: the chain stops there anyway
        char& flag = visited[static_cast<std::size_t>(at - keys.begin())];
        if (flag) return false;
        flag = 1;
        return true;
    };
    std::vector<std::vector<Vec2>> rings;
    std::vector<Vec2> ring;
    for (std::size_t startIndex = 0; startIndex < keys.size(); ++startIndex) {
        if (visited[startIndex]) continue;
        const std::int64_t start = keys[startIndex];
        ring.clear();
        std::int64_t e = start;
        bool closed = false;
        while (true) {
            // A chain that runs into one traced before, or stops, is not a ring.
            if (!mark(e)) break;
            if (const Vec2* p = points.find(e)) ring.push_back(*p);
            const std::int64_t* next = links.find(e);
            if (!next) break;
            e = *next;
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
