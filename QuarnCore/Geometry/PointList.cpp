#include "QuarnCore/Geometry/PointList.h"

namespace quarn::points {

Rect2 bounds(const std::vector<Vec2>& pts) {
    Rect2 r = Rect2::empty;
    for (const Vec2& p : pts) r = r.including(p);
    return r;
}

bool contains(const std::vector<Vec2>& pts, Vec2 p) {
    const std::size_t n = pts.size();
    if (n < 3) return false;
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vec2 pi = pts[i], pj = pts[j];
        if ((p.y < pi.y) != (p.y < pj.y) && p.x < pi.x + (pj.x - pi.x) * (p.y - pi.y) / (pj.y - pi.y))
            inside = !inside;
    }
    return inside;
}

double signedArea(const std::vector<Vec2>& pts) {
    const std::size_t n = pts.size();
    if (n < 3) return 0;
    double sum = 0;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) sum += pts[j].cross(pts[i]);
    return sum * 0.5;
}

double length(const std::vector<Vec2>& pts, bool closed) {
    const std::size_t n = pts.size();
    if (n < 2) return 0;
    double sum = 0;
    for (std::size_t i = 1; i < n; ++i) sum += pts[i].distance(pts[i - 1]);
    if (closed) sum += pts[n - 1].distance(pts[0]);
    return sum;
}

std::vector<Vec2> rotatedToStart(const std::vector<Vec2>& pts, Vec2 q) {
    if (pts.size() < 2) return pts;
    std::size_t best = 0;
    double bestD = (pts[0] - q).lengthSquared();
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const double d = (pts[i] - q).lengthSquared();
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    if (best == 0) return pts;
    std::vector<Vec2> out;
    out.reserve(pts.size());
    out.insert(out.end(), pts.begin() + static_cast<std::ptrdiff_t>(best), pts.end());
    out.insert(out.end(), pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(best));
    return out;
}

} // namespace quarn::points
