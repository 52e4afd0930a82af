#include "QuarnCore/Geometry/PointBuckets.h"

#include <limits>
#include <stdexcept>

#include "QuarnCore/Geometry/Rect2.h"

namespace quarn {

PointBuckets::PointBuckets(std::span<const Vec2> points, double cellSize) {
    if (!(cellSize > 0) || !std::isfinite(cellSize)) throw std::invalid_argument("bucket size must be positive");
    if (points.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::invalid_argument("too many points to bucket");
    Rect2 box = Rect2::empty;
    for (const Vec2& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) throw std::invalid_argument("a bucketed point is not finite");
        box = box.including(p);
    }
    if (points.empty()) box = Rect2(0, 0, 1, 1);
    origin = {box.minX, box.minY};

    const double allowed = static_cast<double>(
        std::max<std::int64_t>(minBucketAllowance, maxBucketsPerPoint * static_cast<std::int64_t>(points.size())));
    cell = cellSize;
    double w = std::trunc((box.maxX - box.minX) / cell) + 1;
    double h = std::trunc((box.maxY - box.minY) / cell) + 1;
    while (w * h > allowed) {
        cell *= 2;
        w = std::trunc((box.maxX - box.minX) / cell) + 1;
        h = std::trunc((box.maxY - box.minY) / cell) + 1;
    }
    bnx = static_cast<int>(w);
    bny = static_cast<int>(h);

    const std::size_t buckets = static_cast<std::size_t>(bnx) * bny;
    auto bucketOf = [&](Vec2 p) {
        const auto c = std::min<std::size_t>(static_cast<std::size_t>((p.x - box.minX) / cell), bnx - 1);
        const auto r = std::min<std::size_t>(static_cast<std::size_t>((p.y - box.minY) / cell), bny - 1);
        return r * bnx + c;
    };
    starts.assign(buckets + 1, 0);
    for (const Vec2& p : points) ++starts[bucketOf(p) + 1];
    for (std::size_t b = 0; b < buckets; ++b) starts[b + 1] += starts[b];
    items.resize(points.size());
    std::vector<std::int32_t> cursor(starts.begin(), starts.end() - 1);
    for (std::size_t k = 0; k < points.size(); ++k) items[cursor[bucketOf(points[k])]++] = static_cast<std::int32_t>(k);
}

} // namespace quarn
