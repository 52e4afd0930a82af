#include "QuarnCore/Geometry/SimplifyPolyline.h"

#include <utility>

#include "QuarnCore/Foundation/VectorLoops.h"
#include "QuarnCore/Geometry/PointList.h"

namespace quarn {

namespace {

// The squared distances of points first..last - 1 to the chord from a to b.
QUARN_VECTOR_LOOP void chordDistances(const Vec2* __restrict p, std::size_t first, std::size_t last, Vec2 a, Vec2 b,
                    double* __restrict d) {
    for (std::size_t k = first; k < last; ++k) d[k] = distanceSquared(p[k], a, b);
}

} // namespace

std::vector<Vec2> rdp(std::span<const Vec2> points, double squaredTolerance) {
    const std::size_t n = points.size();
    if (n < 3) return {points.begin(), points.end()};
    std::vector<char> kept(n, 0);
    kept[0] = kept[n - 1] = 1;
    // A range's distances go to a buffer first, so the search for the farthest
    // is a cheap second pass over it.
    std::vector<double> distance(n);
    std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, n - 1}};
    while (!ranges.empty()) {
        const auto [first, last] = ranges.back();
        ranges.pop_back();
        if (last <= first + 1) continue;
        const Vec2 a = points[first], b = points[last];
        double* const d = distance.data();
        chordDistances(points.data(), first + 1, last, a, b, d);
        std::size_t farthest = first;
        double worst = -1;
        for (std::size_t k = first + 1; k < last; ++k)
            if (d[k] > worst) { // strict: the earliest wins a tie; a NaN never does
                worst = d[k];
                farthest = k;
            }
        if (farthest != first && worst > squaredTolerance) {
            kept[farthest] = 1;
            ranges.emplace_back(first, farthest);
            ranges.emplace_back(farthest, last);
        }
    }
    std::vector<Vec2> out;
    for (std::size_t i = 0; i < n; ++i)
        if (kept[i]) out.push_back(points[i]);
    return out;
}

std::vector<Vec2> simplifyPolyline(std::span<const Vec2> points, double tolerance, bool closed) {
    const std::size_t n = points.size();
    if (n < 3) return {points.begin(), points.end()};
    const double s = tolerance * tolerance;
    if (!closed) return rdp(points, s);

    // Cut the ring at the point farthest from its first point, so that each
    // half has two well-separated ends for the chord test.
    std::size_t c = 0;
    double far = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const double d = (points[i] - points[0]).lengthSquared();
        if (d > far) {
            far = d;
            c = i;
        }
    }
    if (c == 0) return {points[0]};

    std::vector<Vec2> out = rdp(points.subspan(0, c + 1), s);
    std::vector<Vec2> back(points.begin() + static_cast<std::ptrdiff_t>(c), points.end());
    back.push_back(points[0]);
    const std::vector<Vec2> second = rdp(back, s);
    // Without point c (already the first chain's end) and without point 0.
    out.insert(out.end(), second.begin() + 1, second.end() - 1);
    return out;
}

} // namespace quarn
