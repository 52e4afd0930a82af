#include "QuarnCore/Geometry/SimplifyPolyline.h"

#include <algorithm>
#include <cmath>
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

// Blocks of consecutive points, each with the chord from its first point to
// its last and how far its points stray from that chord. Every point of a
// block lies within that stray of the chord, and the distance to a segment is
// convex, so no point of the block is farther from another segment than the
// farther chord end plus the stray. The bound is widened far beyond rounding,
// so that it holds for the computed distances too.
class BlockChords {
public:
    static constexpr std::size_t size = 16;

    explicit BlockChords(std::span<const Vec2> points) {
        const std::size_t count = points.size() / size;
        if (count < 2) return;
        double scale = 0;
        for (const Vec2& p : points) scale = std::max({scale, std::abs(p.x), std::abs(p.y)});
        // Points that are not all finite are read one by one: a NaN never wins.
        if (!std::isfinite(scale) || scale > 1e150) return;
        slack_ = 1e-9 * scale;
        ends_.resize(2 * count);
        stray_.resize(count);
        std::vector<double> d(size);
        for (std::size_t q = 0; q < count; ++q) {
            const Vec2 u = points[q * size], v = points[q * size + size - 1];
            ends_[2 * q] = u;
            ends_[2 * q + 1] = v;
            chordDistances(points.data() + q * size, 1, size - 1, u, v, d.data());
            stray_[q] = std::sqrt(*std::max_element(d.begin() + 1, d.end() - 1)) + slack_;
        }
    }

    // Blocks 0..count() - 1 cover points 0..count() * size - 1.
    std::size_t count() const { return stray_.size(); }

    // Bounds of the squared distances to the chord from a to b of the points in blocks q0..q1 - 1.
    void reaches(std::size_t q0, std::size_t q1, Vec2 a, Vec2 b, double* out) const {
        endReaches(ends_.data(), stray_.data(), slack_, q0, q1, a, b, out);
    }

private:
    QUARN_VECTOR_LOOP static void endReaches(const Vec2* __restrict ends, const double* __restrict stray,
                                             double slack, std::size_t q0, std::size_t q1, Vec2 a, Vec2 b,
                                             double* __restrict out) {
        for (std::size_t q = q0; q < q1; ++q) {
            const double r = std::sqrt(std::max(distanceSquared(ends[2 * q], a, b), distanceSquared(ends[2 * q + 1], a, b))) +
                             stray[q] + slack;
            out[q] = r * r * (1 + 1e-9) + 1e-300;
        }
    }

    std::vector<Vec2> ends_;
    std::vector<double> stray_;
    double slack_ = 0;
};

} // namespace

std::vector<Vec2> rdp(std::span<const Vec2> points, double squaredTolerance) {
    const std::size_t n = points.size();
    if (n < 3) return {points.begin(), points.end()};
    std::vector<char> kept(n, 0);
    kept[0] = kept[n - 1] = 1;
    // A range's distances go to a buffer first, so the search for the farthest
    // is a cheap second pass over it.
    std::vector<double> distance(n);
    const BlockChords blocks(points);
    std::vector<double> reach(blocks.count());
    std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, n - 1}};
    while (!ranges.empty()) {
        const std::size_t first = ranges.back().first, last = ranges.back().second;
        ranges.pop_back();
        if (last <= first + 1) continue;
        const Vec2 a = points[first], b = points[last];
        double* const d = distance.data();
        std::size_t farthest = first;
        double worst = -1;
        // The earliest of the farthest points wins; a NaN never does.
        auto scan = [&](std::size_t from, std::size_t to) {
            chordDistances(points.data(), from, to, a, b, d);
            for (std::size_t k = from; k < to; ++k)
                if (d[k] > worst || (d[k] == worst && k < farthest)) {
                    worst = d[k];
                    farthest = k;
                }
        };
        // The blocks that hold the range's inner points.
        constexpr std::size_t size = BlockChords::size;
        const std::size_t q0 = (first + 1) / size, q1 = std::min((last - 1) / size + 1, blocks.count());
        if (last - first < 3 * size || q1 < q0 + 2) {
            scan(first + 1, last);
        } else {
            // A block is read only where its reach could beat both the
            // tolerance and the farthest point found so far: below the
            // tolerance it can change nothing, since a range whose farthest
            // point is within it is not split either way.
            scan(q1 * size, last);
            blocks.reaches(q0, q1, a, b, reach.data());
            std::size_t widest = q0;
            for (std::size_t q = q0 + 1; q < q1; ++q)
                if (!(reach[q] <= reach[widest])) widest = q;
            auto read = [&](std::size_t q) {
                if (!(reach[q] <= squaredTolerance) && !(reach[q] < worst))
                    scan(std::max(first + 1, q * size), std::min(last, (q + 1) * size));
            };
            read(widest);
            for (std::size_t q = q0; q < q1; ++q)
                if (q != widest) read(q);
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
