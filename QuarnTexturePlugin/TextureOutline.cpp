/*
 * Files the edges of closed loops into a grid of square buckets, so that inside and distance look
 * at nearby edges instead of the whole outline. The constructor fixes the origin, bucket size and
 * grid dimensions first, because column, row and bucketIndex depend on them while the edges are
 * filed. Bucket contents lie back to back in items_, with first_ marking where each begins.
 */
#include "QuarnTexturePlugin/TextureOutline.h"

#include "QuarnCore/Geometry/Rect2.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

namespace {

double outlineSegmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    const double ex = b.x - a.x, ey = b.y - a.y, dx = p.x - a.x, dy = p.y - a.y;
    const double l2 = ex * ex + ey * ey;
    // A zero-length edge is measured as a point. Clamping t holds the nearest point on the
    // segment: for p = (3, 4) and an edge from (0, 0) to (2, 0), t falls from 1.5 to 1 and the
    // distance is taken to b.
    double t = l2 > 0 ? (dx * ex + dy * ey) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(dx - t * ex, dy - t * ey);
}

// Where the edge meets the horizontal line at y, held to the edge's extent so
// rounding cannot place it in a bucket the edge was not filed in.
double outlineCrossing(Vec2 a, Vec2 b, double y) {
    const double x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
    return std::clamp(x, std::min(a.x, b.x), std::max(a.x, b.x));
}

} // namespace

TextureOutline::TextureOutline(const std::vector<std::vector<Vec2>>& loops, double bucket) {
    Rect2 bounds = Rect2::empty;
    for (const auto& loop : loops)
        for (std::size_t k = 0; k < loop.size(); ++k) {
            const Vec2 a = loop[k], b = loop[(k + 1) % loop.size()];
            if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
            edges_.push_back({a, b});
            bounds = bounds.including(a);
        }
    // Items are 32-bit edge indices, so a larger outline is dropped and then answers like an empty
    // one.
    if (edges_.empty() || edges_.size() >= std::numeric_limits<std::uint32_t>::max()) {
        edges_.clear();
        return;
    }
    origin_ = bounds.minPoint();
    bucket_ = std::isfinite(bucket) && bucket > 0 ? bucket : 1;
    // Holds each axis to about a million buckets, so the counts convert to integers without
    // trouble even for a tiny requested size.
    bucket_ = std::max(bucket_, std::max(bounds.width(), bounds.height()) * 1e-6);
    // The added one gives the far border a bucket of its own: an extent of 8 with buckets of 4
    // needs 3.
    auto count = [&](double extent) { return static_cast<std::int64_t>(std::floor(extent / bucket_)) + 1; };
    while (static_cast<double>(count(bounds.width())) * static_cast<double>(count(bounds.height())) >
           static_cast<double>(maxBuckets))
        bucket_ *= 2;
    columns_ = count(bounds.width());
    rows_ = count(bounds.height());

    // Each edge goes in every bucket of each row band it passes, from where it
    // enters the band to where it leaves, widened by one bucket against rounding.
    auto visit = [&](const Edge& e, auto&& file) {
        const std::int64_t r0 = row(std::min(e.a.y, e.b.y)), r1 = row(std::max(e.a.y, e.b.y));
        for (std::int64_t r = r0; r <= r1; ++r) {
            double x0 = e.a.x, x1 = e.b.x;
            // A horizontal edge has no crossing to compute and keeps its full x extent in its
            // single row.
            if (e.a.y != e.b.y) {
                const double y0 = origin_.y + static_cast<double>(r) * bucket_, y1 = y0 + bucket_;
                const double lo = std::clamp(y0, std::min(e.a.y, e.b.y), std::max(e.a.y, e.b.y));
                const double hi = std::clamp(y1, std::min(e.a.y, e.b.y), std::max(e.a.y, e.b.y));
                x0 = outlineCrossing(e.a, e.b, lo);
                x1 = outlineCrossing(e.a, e.b, hi);
            }
            const std::int64_t c0 = std::max<std::int64_t>(column(std::min(x0, x1)) - 1, 0);
            const std::int64_t c1 = std::min<std::int64_t>(column(std::max(x0, x1)) + 1, columns_ - 1);
            for (std::int64_t c = c0; c <= c1; ++c) file(bucketIndex(c, r));
        }
    };
    // First pass counts the entries of bucket k in first_[k + 1]; the running sum then turns
    // counts into starts, so 2, 0, 3 becomes 0, 2, 2, 5. The second pass must visit the same
    // buckets, or the writes would run past their slots.
    first_.assign(static_cast<std::size_t>(columns_ * rows_) + 1, 0);
    for (const Edge& e : edges_) visit(e, [&](std::size_t k) { ++first_[k + 1]; });
    for (std::size_t k = 1; k < first_.size(); ++k) first_[k] += first_[k - 1];
    items_.resize(first_.back());
    // A separate set of write positions, since first_ must keep the starts for later queries.
    std::vector<std::uint32_t> fill(first_.begin(), first_.end() - 1);
    for (std::size_t i = 0; i < edges_.size(); ++i)
        visit(edges_[i], [&](std::size_t k) { items_[fill[k]++] = static_cast<std::uint32_t>(i); });
}

std::int64_t TextureOutline::column(double x) const {
    // Clamped before the conversion, so coordinates beyond the grid map to a border bucket.
    // Callers rule out NaN.
    const double c = std::floor((x - origin_.x) / bucket_);
    return static_cast<std::int64_t>(std::clamp(c, 0.0, static_cast<double>(columns_ - 1)));
}

std::int64_t TextureOutline::row(double y) const {
    const double r = std::floor((y - origin_.y) / bucket_);
    return static_cast<std::int64_t>(std::clamp(r, 0.0, static_cast<double>(rows_ - 1)));
}

bool TextureOutline::inside(Vec2 p) const {
    if (edges_.empty() || !std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    const double top = origin_.y + static_cast<double>(rows_) * bucket_;
    const double right = origin_.x + static_cast<double>(columns_) * bucket_;
    // Points left of the grid go on, as their ray still enters it; column starts them at bucket 0.
    if (p.y < origin_.y || p.y >= top || p.x >= right) return false;
    // A ray to the right; each crossing is counted in the one bucket holding it.
    const std::int64_t r = row(p.y);
    bool in = false;
    for (std::int64_t c = column(p.x); c < columns_; ++c) {
        const std::size_t k = bucketIndex(c, r);
        for (std::uint32_t n = first_[k]; n < first_[k + 1]; ++n) {
            const Edge& e = edges_[items_[n]];
            // Same half-open rule as the rows of TextureField; it also keeps horizontal edges out
            // of outlineCrossing, which divides by the height difference.
            if ((p.y < e.b.y) == (p.y < e.a.y)) continue;
            const double x = outlineCrossing(e.a, e.b, p.y);
            if (x > p.x && column(x) == c) in = !in;
        }
    }
    return in;
}

double TextureOutline::distance(Vec2 p, double reach) const {
    if (edges_.empty() || !std::isfinite(p.x) || !std::isfinite(p.y) || !(reach > 0)) return reach > 0 ? reach : 0;
    double best = reach;
    const double right = origin_.x + static_cast<double>(columns_) * bucket_;
    const double top = origin_.y + static_cast<double>(rows_) * bucket_;
    // The square of half-width reach around p misses the grid, so no edge can be nearer.
    if (p.x + reach < origin_.x || p.x - reach >= right || p.y + reach < origin_.y || p.y - reach >= top) return best;
    const std::int64_t c0 = column(p.x - reach), c1 = column(p.x + reach);
    const std::int64_t r0 = row(p.y - reach), r1 = row(p.y + reach);
    for (std::int64_t r = r0; r <= r1; ++r)
        for (std::int64_t c = c0; c <= c1; ++c) {
            const std::size_t k = bucketIndex(c, r);
            // An edge filed in several buckets may be measured more than once, which does not
            // change the minimum.
            for (std::uint32_t n = first_[k]; n < first_[k + 1]; ++n) {
                const Edge& e = edges_[items_[n]];
                best = std::min(best, outlineSegmentDistance(p, e.a, e.b));
            }
        }
    return best;
}

} // namespace quarn
