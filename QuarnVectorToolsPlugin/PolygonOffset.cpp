/*
 * Moves polygon edges sideways, joins them at the corners and lets the clipper sort out the
 * overlaps. offset first orients the loops by nesting, since the sign of a distance means grow or
 * shrink only once the filled side is on the left; outline instead turns an open line into a loop
 * running out and back. Both then use resolved, which keeps the positively wound region of what
 * rawOffset builds.
 */
#include "QuarnVectorToolsPlugin/PolygonOffset.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Geometry/PointList.h"

namespace quarn::PolygonOffset {

TooManyPoints::TooManyPoints()
    : Error("That offset needs more than 20,000,000 points; use a smaller distance or simpler vectors.") {}

namespace {

// Below this cosine the path turns back on itself (more than about 179.92°).
constexpr double turnBackCosine = -0.999999;
constexpr double miterLimit = 4; // miter point at most 4 |d| from the vertex

// A zero-length edge, as from a repeated point, gives (0, 0); rawOffset then sees a cosine and
// cross product of 0 and never joins there.
Vec2 rightNormal(Vec2 v) {
    const double len = v.length();
    if (len == 0) return {0, 0};
    return Vec2(v.y, -v.x) / len;
}

PolygonClipper::Loops resolved(const PolygonClipper::Loops& loops, double d, Corners corners, double tolerance,
                               bool alwaysJoin, std::size_t rawBudget) {
    PolygonClipper::Loops raw;
    std::size_t total = 0;
    for (const auto& l : loops) {
        raw.push_back(rawOffset(l, d, corners, tolerance, alwaysJoin));
        total += raw.back().size();
        // Counted loop by loop, so a large input stops before the remaining loops are built.
        if (total > rawBudget) throw TooManyPoints();
    }
    return PolygonClipper::clean(raw, PolygonClipper::FillRule::positive);
}

} // namespace

std::string_view rawValue(Corners corners) { return corners == Corners::sharp ? "sharp" : "round"; }

std::optional<Corners> cornersFromRaw(std::string_view raw) {
    if (raw == "round") return Corners::round;
    if (raw == "sharp") return Corners::sharp;
    return std::nullopt;
}

// Depth is tested at one point, the middle of the loop's first edge, which speaks for the whole
// loop as long as loops do not cross. A ring with an island in its hole gives depths 0, 1 and 2.
PolygonClipper::Loops orientForFill(const PolygonClipper::Loops& loops) {
    // A point beyond a loop's finite bounds (below, above or right of them)
    // crosses none of its edges.
    std::vector<Rect2> bounds;
    bounds.reserve(loops.size());
    for (const auto& loop : loops) bounds.push_back(points::bounds(loop));
    const auto maybeInside = [&](std::size_t j, Vec2 p) {
        const Rect2& b = bounds[j];
        if (!(std::isfinite(b.minY) && std::isfinite(b.maxY) && std::isfinite(b.maxX))) return true;
        return p.y >= b.minY && p.y <= b.maxY && p.x <= b.maxX;
    };
    PolygonClipper::Loops out;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const auto& loop = loops[i];
        if (loop.size() < 3) continue;
        const Vec2 probe = (loop[0] + loop[1]) * 0.5;
        int depth = 0;
        for (std::size_t j = 0; j < loops.size(); ++j)
            if (j != i && maybeInside(j, probe) && points::contains(loops[j], probe)) ++depth;
        const bool hole = depth % 2 == 1;
        PolygonClipper::Loop l = loop;
        if ((points::signedArea(l) > 0) == hole) std::reverse(l.begin(), l.end());
        out.push_back(std::move(l));
    }
    return out;
}

PolygonClipper::Loop rawOffset(const PolygonClipper::Loop& loop, double d, Corners corners, double tolerance,
                               bool alwaysJoin) {
    PolygonClipper::Loop out;
    const std::size_t n = loop.size();
    if (n == 0) return out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 prev = loop[(i + n - 1) % n], cur = loop[i], next = loop[(i + 1) % n];
        const Vec2 h = cur - prev, g = next - cur;
        const Vec2 m = rightNormal(h), nn = rightNormal(g);
        const double c = m.dot(nn);
        // The gap opens on the outer side of a turn: a left turn for positive d, a right turn for
        // negative. A full reversal can have a cross product of 0, so alwaysJoin goes by the
        // cosine.
        const bool join = h.cross(g) * d > 0 || (alwaysJoin && c < turnBackCosine);
        if (!join) {
            // The detour through the vertex adds a small loop. When d is positive it winds
            // counter-clockwise and merges into the region; when negative it winds clockwise and
            // the positive fill rule drops it.
            out.push_back(cur + m * d);
            out.push_back(cur);
            out.push_back(cur + nn * d);
            continue;
        }
        if (corners == Corners::sharp) {
            // For unit normals hh is 1 plus the cosine, and the miter point lies |d| * sqrt(2 /
            // hh) from the vertex: 1.41 |d| for a 90° turn. Beyond about 151° it would pass
            // miterLimit, so two points cut the corner flat.
            const double hh = nn.dot(m + nn);
            if (c >= turnBackCosine && hh > 1e-9 && std::sqrt(2 / hh) <= miterLimit) {
                out.push_back(cur + (m + nn) * d / hh);
            } else {
                out.push_back(cur + m * d);
                out.push_back(cur + nn * d);
            }
            continue;
        }
        out.push_back(cur + m * d);
        const double a1 = std::atan2(m.y, m.x), a2 = std::atan2(nn.y, nn.x);
        constexpr double pi = std::numbers::pi;
        double sweep = a2 - a1;
        while (sweep > pi) sweep -= 2 * pi;
        while (sweep <= -pi) sweep += 2 * pi;
        // On a reversal the sign of the difference can be rounding noise, so d picks the side.
        if (c < turnBackCosine) sweep = d > 0 ? pi : -pi;
        if (d > 0 && sweep < 0) sweep += 2 * pi;
        if (d < 0 && sweep > 0) sweep -= 2 * pi;
        std::vector<Vec2> arc = arcPoints(cur, std::abs(d), d > 0 ? a1 : a1 + pi, sweep, tolerance);
        if (!arc.empty()) arc.pop_back();
        out.insert(out.end(), arc.begin(), arc.end());
        out.push_back(cur + nn * d);
    }
    return out;
}

PolygonClipper::Loops offset(const PolygonClipper::Loops& loops, double by, Corners corners, double tolerance,
                             std::size_t rawBudget) {
    const PolygonClipper::Loops oriented = orientForFill(loops);
    if (by == 0) return oriented;
    return resolved(oriented, by, corners, tolerance, false, rawBudget);
}

PolygonClipper::Loops outline(const std::vector<Vec2>& pts, double distance, Corners corners, double tolerance) {
    if (!(distance > 0) || pts.size() < 2) return {};
    std::vector<Vec2> line = pts;
    if (corners == Corners::sharp) {
        // Moving the ends out makes the flat cut at each reversal a square cap: (0, 0) to (10, 0)
        // at distance 2 becomes a 14 by 4 rectangle.
        line.front() = line.front() + (line[0] - line[1]).normalized() * distance;
        const std::size_t n = line.size();
        line.back() = line.back() + (pts[n - 1] - pts[n - 2]).normalized() * distance;
    }
    // A B C D becomes A B C D C B, so the right of travel covers both sides of the line.
    PolygonClipper::Loop loop = line;
    if (line.size() == 2)
        loop.push_back((line[0] + line[1]) * 0.5);
    else
        for (std::size_t i = line.size() - 2; i >= 1; --i) loop.push_back(line[i]);
    return resolved({loop}, distance, corners, tolerance, true, maxRawPoints);
}

} // namespace quarn::PolygonOffset
