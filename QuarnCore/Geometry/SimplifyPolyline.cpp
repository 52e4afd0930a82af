#include "QuarnCore/Geometry/SimplifyPolyline.h"

#include <utility>

#include "QuarnCore/Geometry/PointList.h"

namespace quarn {

std::vector<Vec2> rdp(const std::vector<Vec2>& pts, double squaredTolerance) {
    const std::size_t n = pts.size();
    if (n < 3) return pts;
    std::vector<char> kept(n, 0);
    kept[0] = kept[n - 1] = 1;
    std::vector<std::pair<std::size_t, std::size_t>> work{{0, n - 1}};
    while (!work.empty()) {
        const auto [first, last] = work.back();
        work.pop_back();
        if (last <= first + 1) continue;
        std::size_t farthest = first + 1;
        double best = -1;
        for (std::size_t k = first + 1; k < last; ++k) {
            const double d = distanceSquared(pts[k], pts[first], pts[last]);
            if (d > best) {
                best = d;
                farthest = k;
            }
        }
        if (best > squaredTolerance) {
            kept[farthest] = 1;
            work.emplace_back(first, farthest);
            work.emplace_back(farthest, last);
        }
    }
    std::vector<Vec2> out;
    for (std::size_t k = 0; k < n; ++k)
        if (kept[k]) out.push_back(pts[k]);
    return out;
}

std::vector<Vec2> simplifyPolyline(const std::vector<Vec2>& pts, double tolerance, bool closed) {
    const std::size_t n = pts.size();
    if (n < 3) return pts;
    const double s = tolerance * tolerance;
    if (!closed) return rdp(pts, s);

    std::size_t c = 0;
    double best = 0;
    for (std::size_t k = 1; k < n; ++k) {
        const double d = (pts[k] - pts[0]).lengthSquared();
        if (d > best) {
            best = d;
            c = k;
        }
    }
    if (c == 0) return {pts[0]};

    std::vector<Vec2> first(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(c) + 1);
    std::vector<Vec2> second(pts.begin() + static_cast<std::ptrdiff_t>(c), pts.end());
    second.push_back(pts[0]);
    std::vector<Vec2> out = rdp(first, s);
    const std::vector<Vec2> tail = rdp(second, s);
    out.insert(out.end(), tail.begin() + 1, tail.end() - 1);
    return out;
}

} // namespace quarn
