#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// A point list bucketed on a square grid for radius queries. Bucket b holds
// items[starts[b]] up to, not including, items[starts[b + 1]], point indices
// ascending within a bucket.
struct PointBuckets {
    Vec2 origin;  // lower-left corner of the points' bounding box
    double cell = 1;  // bucket size, mm
    int bnx = 1;
    int bny = 1;
    std::vector<std::int32_t> starts;
    std::vector<std::int32_t> items;

    // More buckets than this per point buy nothing; a tiny cell over a wide
    // spread is grown until the grid fits, which changes no query's answer.
    static constexpr std::int64_t maxBucketsPerPoint = 4;
    static constexpr std::int64_t minBucketAllowance = 1024;

    // Throws std::invalid_argument for a cell that is not a positive finite
    // number or for a point that is not finite.
    PointBuckets(std::span<const Vec2> points, double cell);

    // Calls visit(index) for every point in the buckets that the square of
    // half-side `radius` around p touches (a superset of the points within
    // `radius`), bucket rows outer, columns inner.
    template <class Visit> void forEachNear(Vec2 p, double radius, Visit&& visit) const {
        const auto column = [&](double x) { return std::trunc((x - origin.x) / cell); };
        const auto row = [&](double y) { return std::trunc((y - origin.y) / cell); };
        const int c0 = static_cast<int>(std::max(0.0, column(p.x - radius)));
        const int c1 = static_cast<int>(std::min<double>(bnx - 1, column(p.x + radius)));
        const int r0 = static_cast<int>(std::max(0.0, row(p.y - radius)));
        const int r1 = static_cast<int>(std::min<double>(bny - 1, row(p.y + radius)));
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const std::size_t b = static_cast<std::size_t>(r) * bnx + c;
                for (std::int32_t k = starts[b]; k < starts[b + 1]; ++k) visit(items[k]);
            }
    }
};

} // namespace quarn
