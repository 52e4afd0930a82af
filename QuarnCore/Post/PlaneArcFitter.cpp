/*
 * Replaces stretches of a profile, given as points of horizontal position and Z, with arcs and
 * straight lines that stay within a tolerance band. fit looks for the farthest end it can reach
 * from each start, and piece proposes one line or arc for that stretch. Each arc is then broken
 * into chords by grblArc, and within compares those chords with the profile. Acceptance therefore
 * rests on the path after rounding and chording, not on the ideal circle.
 */
#include "QuarnCore/Post/PlaneArcFitter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quarn::PlaneArcFitter {

namespace {

using std::numbers::pi;

double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
// Lengths here are millimetres, far from overflow, so the plain root serves (hypot costs several times more).
double length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Plane coordinates (h, v) in the plane's own axis order and back: only G18
// names Z first.
Vec2 toAxes(Vec2 p, ArcPlane plane) { return plane == ArcPlane::zx ? Vec2{p.y, p.x} : p; }
// Swapping two coordinates undoes itself, so the same function serves both ways.
Vec2 fromAxes(Vec2 p, ArcPlane plane) { return toAxes(p, plane); }

// Z of the polyline `pts` at horizontal position h, walking forward from `seg`
// (kept between calls because the positions come in travel order).
double zAt(std::span<const Vec2> pts, std::size_t& seg, std::size_t lastSeg, double h, double s) {
    while (seg < lastSeg && (pts[seg + 1].x - h) * s < 0) ++seg;
    const Vec2 a = pts[seg], b = pts[seg + 1];
    const double dh = b.x - a.x;
    // A vertical segment has no slope to interpolate, so its first point's Z is used; the clamp
    // below keeps positions beyond a segment from extrapolating.
    double f = dh != 0 ? (h - a.x) / dh : 0;
    f = std::clamp(f, 0.0, 1.0);
    return a.y + f * (b.y - a.y);
}

} // namespace

// True if the executed path goes at most low below and high above the profile. executed leaves out
// its start, which is taken from profile[first]; s is the direction of travel, 1 or -1.
bool within(std::span<const Vec2> executed, std::span<const Vec2> profile, int first, int last, double s, double low,
            double high) {
    std::vector<Vec2> w;
    w.reserve(executed.size() + 1);
    w.push_back(profile[static_cast<std::size_t>(first)]);
    w.insert(w.end(), executed.begin(), executed.end());
    if (w.size() < 2) return false;
    // Every step has to advance in the travel direction, since zAt needs a single Z for each
    // horizontal position.
    for (std::size_t k = 0; k + 1 < w.size(); ++k)
        if ((w[k + 1].x - w[k].x) * s <= 0) return false;

    const auto f = static_cast<std::size_t>(first), l = static_cast<std::size_t>(last);
    std::size_t seg = f;
    // Both paths are made of straight segments, so their gap is largest at a corner of one or the
    // other. That is why this loop checks the path's corners and the next one the profile's.
    for (std::size_t k = 1; k + 1 < w.size(); ++k) {
        const double d = w[k].y - zAt(profile, seg, l - 1, w[k].x, s);
        if (d < -low || d > high) return false;
    }
    std::size_t wseg = 0;
    for (std::size_t k = f + 1; k < l; ++k) {
        const double d = zAt(w, wseg, w.size() - 2, profile[k].x, s) - profile[k].y;
        if (d < -low || d > high) return false;
    }
    const Vec2 end = w.back(), target = profile[l];
    return std::abs(end.x - target.x) <= 1e-9 && std::abs(end.y - target.y) <= 1e-9;
}

// Returns the chord ends that follow from, finishing with to itself. Arcs of half a turn or more
// give nothing.
std::optional<std::vector<Vec2>> grblArc(Vec2 from, Vec2 offset, Vec2 to, ArcPlane plane, bool clockwise,
                                         double arcTolerance) {
    const Vec2 centre = from + offset;
    const Vec2 r = toAxes(-offset, plane);
    const Vec2 rt = toAxes(to - centre, plane);
    double theta = std::atan2(cross(r, rt), dot(r, rt));
    // atan2 gives the short way round, so the angle is moved by a full turn when its sign
    // disagrees with the direction. Ends that nearly coincide become a full turn and are refused
    // below.
    if (clockwise) {
        if (theta >= -5e-7) theta -= 2 * pi;
    } else if (theta <= 5e-7) {
        theta += 2 * pi;
    }
    if (std::abs(theta) >= pi) return std::nullopt;
    const double radius = length(offset);
    // For radius 10, angle 1 and tolerance 0.002 this is 5 / 0.19999, rounded down to 25 chords:
    // 24 points from the loop and then the end point.
    const double segments =
        std::floor(std::abs(0.5 * theta * radius) / std::sqrt((2 * radius - arcTolerance) * arcTolerance));
    std::vector<Vec2> pts;
    // A count that isn't finite becomes 0, which leaves a single straight chord.
    const int n = std::isfinite(segments) ? static_cast<int>(std::min(segments, 1e6)) : 0;
    if (n > 1) {
        pts.reserve(static_cast<std::size_t>(n));
        const Vec2 c = toAxes(centre, plane);
        for (int k = 1; k < n; ++k) {
            const double phi = k * theta / n;
            const double cs = std::cos(phi), sn = std::sin(phi);
            const Vec2 v{r.x * cs - r.y * sn, r.x * sn + r.y * cs};
            pts.push_back(fromAxes(c + v, plane));
        }
    }
    pts.push_back(to);
    return pts;
}

// Finds the range of curvatures that keep an arc from a to b above the profile and below the
// raised profile, and takes the middle. Nothing is returned if the range is empty or the rounded
// arc fails its checks.
std::optional<Piece> piece(std::span<const Vec2> profile, int first, int last, ArcPlane plane, double tolerance,
                           const Rounder& round) {
    const Vec2 a = profile[static_cast<std::size_t>(first)], b = profile[static_cast<std::size_t>(last)];
    const Vec2 d = b - a;
    const double len = length(d);
    if (len <= 1e-9) return std::nullopt;
    const double s = d.x > 0 ? 1 : -1;

    double lo = -std::numeric_limits<double>::infinity(), hi = std::numeric_limits<double>::infinity();
    // Signed curvature of the circle through a, q and b, positive when it bulges towards higher Z.
    // For a (0, 0), b (2, 0) and q (1, 0.5) it is 0.8, a radius of 1.25.
    auto curvature = [&](Vec2 q, double c) { return -2 * s * c / (length(q - a) * length(b - q) * len); };
    for (int k = first; k < last; ++k) {
        const Vec2 p0 = profile[static_cast<std::size_t>(k)], p1 = profile[static_cast<std::size_t>(k + 1)];
        for (double f : {0.0, 0.25, 0.5, 0.75}) {
            // This sample is a itself, where the curvature would divide by zero.
            if (k == first && f == 0) continue;
            const Vec2 q = p0 + (p1 - p0) * f;
            const double c = cross(q - a, b - q);
            // The test holds for points inside the circle with a and b as diameter, which arcs
            // shorter than half a turn can reach. A profile point outside it on the upper side
            // can't be cleared, so the stretch is refused; on the lower side it sets no limit.
            if (dot(a - q, b - q) < 0) lo = std::max(lo, curvature(q, c));
            else if (s * c < 0) return std::nullopt;
            // Using 0.8 of the tolerance leaves room for the rounding and chording that are
            // checked later.
            const Vec2 raised = q + Vec2{0, 0.8 * tolerance};
            const double cr = cross(raised - a, b - raised);
            if (dot(a - raised, b - raised) < 0) hi = std::min(hi, curvature(raised, cr));
            else if (!(-s * cr > 0)) return std::nullopt;
        }
    }
    if (hi < lo) return std::nullopt;
    // Zero curvature is allowed, so a straight line is tried and no arc is considered.
    if (lo <= 0 && 0 <= hi) {
        const Vec2 end[1] = {b};
        if (within(end, profile, first, last, s, gouge, tolerance)) return Piece{last, std::nullopt, false};
        return std::nullopt;
    }
    const double kappa = (lo + hi) / 2;
    const double radius = 1 / std::abs(kappa);
    // The diameter has to exceed the chord, which also keeps the square root below real.
    if (!(radius >= 0.05 && radius <= 5000) || 2 * radius <= 1.000000001 * len) return std::nullopt;
    const Vec2 mid = (a + b) * 0.5;
    const double h = std::sqrt(radius * radius - len * len / 4);
    const Vec2 n = Vec2{-d.y, d.x} * ((kappa > 0 ? 1 : -1) * s / len);
    const Vec2 centre = mid - n * h;
    const Vec2 offset{round(centre.x - a.x), round(centre.y - a.y)};
    // Rounding the offset makes the start and end radii differ. The limit is the larger of 0.002
    // and 0.0005 of the radius, so 0.005 at radius 10.
    const double r1 = length(offset), r2 = length(b - a - offset);
    if (std::abs(r1 - r2) > std::max(0.002, 0.0005 * r1)) return std::nullopt;
    // Moving towards positive h with an upward bulge is clockwise when h is the first axis. With
    // zx, Z comes first and the sense turns round.
    const bool clockwise = ((d.x > 0) != (kappa > 0)) != (plane != ArcPlane::zx);
    struct Check {
        double arcTolerance, low, high;
    };
    // The arc has to pass with coarse and with very fine chords; the fine check uses slightly
    // narrower limits.
    for (const Check& c : {Check{grblArcTolerance, gouge, tolerance}, Check{0.0001, 0.0019, tolerance - 0.0001}}) {
        auto executed = grblArc(a, offset, b, plane, clockwise, c.arcTolerance);
        if (!executed || !within(*executed, profile, first, last, s, c.low, c.high)) return std::nullopt;
    }
    return Piece{last, offset, clockwise};
}

std::vector<Piece> fit(std::span<const Vec2> profile, ArcPlane plane, double tolerance, const Rounder& round) {
    const int n = static_cast<int>(profile.size());
    std::vector<Piece> pieces;
    if (n < 2) return pieces;
    int c = 0;
    while (c < n - 1) {
        std::optional<Piece> best;
        std::optional<int> bound;
        // Each try goes beyond the current best, so a success can replace it outright; a failure
        // records the upper bound for the bisection.
        auto tryEnd = [&](int end) {
            auto p = piece(profile, c, end, plane, tolerance, round);
            if (p) best = p;
            else bound = end;
            return p.has_value();
        };
        bool failed = false;
        for (int d = 2; d <= maxSpan && c + d < n; d *= 2) {
            if (!tryEnd(c + d)) {
                failed = true;
                break;
            }
        }
        bool taken = false;
        if (!failed) {
            // Doubling can step past the last permitted end. From 0 with 21 points and a maxSpan
            // of at least 20 it tries 2, 4, 8 and 16, and this tries 20.
            const int end = std::min(c + maxSpan, n - 1);
            if (end > (best ? best->end : c)) taken = tryEnd(end);
        }
        if (!taken && bound) {
            int low = best ? best->end : c;
            int high = *bound;
            // Narrows between the longest success and the failure: with 8 good and 16 bad, 12
            // comes next.
            while (high - low > 1) {
                const int mid = (low + high) / 2;
                if (tryEnd(mid)) low = mid;
                else high = mid;
            }
        }
        if (best) {
            pieces.push_back(*best);
            c = best->end;
        } else {
            // When nothing fits, one profile segment is kept as a straight line, so the loop
            // always moves on.
            pieces.push_back(Piece{c + 1, std::nullopt, false});
            c += 1;
        }
    }
    return pieces;
}

} // namespace quarn::PlaneArcFitter
