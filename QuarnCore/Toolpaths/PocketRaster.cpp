/*
 * Fills the inside of a set of rings with parallel lines and puts those lines into back-and-forth
 * order. The first step turns the rings so the lines lie level, pairs up the crossings on each row
 * and turns the results back. The second finds the rows again from the segments alone, so it needs
 * them as the first leaves them: row by row, all pointing the same way.
 */
#include "QuarnCore/Toolpaths/PocketStrategy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quarn {

namespace {

double nearestSquared(const std::vector<PocketStrategy::Segment>& row, Vec2 p) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& s : row)
        for (const Vec2 q : s) best = std::min(best, (q - p).lengthSquared());
    return best;
}

} // namespace

std::vector<PocketStrategy::Segment> PocketStrategy::rasterSegments(const std::vector<Ring>& wall, double angleDegrees,
                                                                    double spacing) {
    const double rad = angleDegrees * std::numbers::pi / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);

    std::vector<Ring> rotated;
    rotated.reserve(wall.size());
    double minY = std::numeric_limits<double>::infinity(), maxY = -minY;
    for (const auto& ring : wall) {
        Ring r;
        r.reserve(ring.size());
        for (const Vec2 p : ring) {
            // Turned by minus the angle, so a line at that angle becomes a row of constant y.
            const Vec2 q{p.x * c + p.y * s, -p.x * s + p.y * c};
            minY = std::min(minY, q.y);
            maxY = std::max(maxY, q.y);
            r.push_back(q);
        }
        rotated.push_back(std::move(r));
    }
    std::vector<Segment> out;
    // Without a single point the limits are still infinite and crossed over, so this stops before
    // they are used.
    if (!(maxY >= minY)) return out;
    const double height = maxY - minY;
    if (!(height > 1e-9) || !(spacing > 0) || !std::isfinite(spacing)) return out;

    // Bounded by the caller's spacing floor; guards a degenerate spacing anyway.
    const double rows = std::max(1.0, std::ceil(height / spacing));
    if (rows > 1e7) return out;
    const auto n = static_cast<std::size_t>(rows);
    std::vector<double> xs;
    for (std::size_t t = 0; t < n; ++t) {
        // Rows sit in the middle of equal strips: height 10 at spacing 3 gives 4 rows 2.5 apart,
        // the first 1.25 above the lowest point.
        const double y = minY + (static_cast<double>(t) + 0.5) * height / static_cast<double>(n);
        xs.clear();
        for (const auto& ring : rotated) {
            const std::size_t m = ring.size();
            for (std::size_t i = 0; i < m; ++i) {
                const Vec2 a = ring[i], b = ring[(i + 1) % m];
                // Half-open: a vertex exactly on the row counts on one side only.
                if ((a.y > y) != (b.y > y)) xs.push_back(a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y));
            }
        }
        std::sort(xs.begin(), xs.end());
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            if (xs[k + 1] - xs[k] > 1e-6)
                out.push_back(Segment{Vec2{xs[k] * c - y * s, xs[k] * s + y * c},
                                      Vec2{xs[k + 1] * c - y * s, xs[k + 1] * s + y * c}});
        }
    }
    return out;
}

std::vector<PocketStrategy::Segment> PocketStrategy::zigzag(const std::vector<Segment>& segments, Vec2 from) {
    if (segments.empty()) return {};
    Vec2 d = segments.front()[1] - segments.front()[0];
    const double len = d.length();
    const bool keyed = len > 0;
    if (keyed) d = d / len;
    // Signed distance of the segment's line from the origin, the same for segments on one row. If
    // the first segment has no length there is no direction, and everything falls into one row.
    auto key = [&](const Segment& seg) { return keyed ? seg[0].y * d.x - seg[0].x * d.y : 0.0; };

    std::vector<std::vector<Segment>> rows;
    double rowKey = 0;
    for (const auto& seg : segments) {
        const double k = key(seg);
        if (rows.empty() || std::abs(k - rowKey) > 1e-6) {
            rows.emplace_back();
            rowKey = k;
        }
        rows.back().push_back(seg);
    }
    if (nearestSquared(rows.front(), from) > nearestSquared(rows.back(), from)) std::reverse(rows.begin(), rows.end());

    const auto& first = rows.front();
    bool forward = (first.front()[0] - from).lengthSquared() <= (first.back()[1] - from).lengthSquared();
    std::vector<Segment> out;
    out.reserve(segments.size());
    for (const auto& row : rows) {
        if (forward) {
            out.insert(out.end(), row.begin(), row.end());
        } else {
            // A backward row needs both its segments and the ends of each segment swapped.
            for (auto it = row.rbegin(); it != row.rend(); ++it) out.push_back(Segment{(*it)[1], (*it)[0]});
        }
        forward = !forward;
    }
    return out;
}

} // namespace quarn
