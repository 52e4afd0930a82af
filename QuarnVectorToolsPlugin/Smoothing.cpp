/*
 * Turns a jagged list of points into a smoothed curve. smooth looks for corners on a simplified
 * copy of the path, resamples the path at even spacing, moves the nearest sample onto each corner,
 * low-passes the stretches between corners separately and hands the result to CurveFitter. bezier
 * and curve stand apart from that chain: they run through the given points instead of filtering
 * them. Nothing is kept between calls, and a closed list wraps from its last point to its first.
 */
#include "QuarnVectorToolsPlugin/Smoothing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Geometry/SimplifyPolyline.h"
#include "QuarnCore/Vectors/CurveFitterPaths.h"

namespace quarn::Smoothing {

namespace {
constexpr double cleanTolerance = 0.000001;
constexpr double fitCornerAngle = 40; // degrees
} // namespace

// Measures the change of direction at a vertex: 0 degrees for straight on, 90 for a square corner.
// The ends of an open path have one neighbour and are skipped.
std::vector<Vec2> corners(const std::vector<Vec2>& pts, bool closed, double angle) {
    const std::size_t n = pts.size();
    std::vector<Vec2> out;
    if (n < 3) return out;
    const std::size_t first = closed ? 0 : 1, last = closed ? n : n - 1;
    for (std::size_t i = first; i < last; ++i) {
        // Adding n before subtracting keeps the unsigned index from wrapping: with n = 4, i = 0
        // gives 3.
        const Vec2 prev = pts[(i + n - 1) % n], next = pts[(i + 1) % n];
        const Vec2 u = (pts[i] - prev).normalized(), v = (next - pts[i]).normalized();
        // Rounding can push the dot product slightly past 1, where acos returns NaN.
        const double turn = std::acos(std::clamp(u.dot(v), -1.0, 1.0)) * 180 / std::numbers::pi;
        if (turn >= angle) out.push_back(pts[i]);
    }
    return out;
}

std::vector<Vec2> resample(const std::vector<Vec2>& pts, bool closed, double spacing) {
    if (pts.size() < 2 || !(spacing > 0)) return pts;
    std::vector<Vec2> q = pts;
    if (closed) q.push_back(pts.front());
    const double total = points::length(q, false);
    if (!(total > spacing)) return pts;
    // Rounding to whole steps spreads the remainder evenly: an open length of 10 at spacing 3
    // gives 3 steps of 3.33 and 4 points. The minimum keeps a closed result at three points or
    // more.
    const double m = std::max(std::round(total / spacing), closed ? 3.0 : 2.0);
    const std::size_t count = static_cast<std::size_t>(m);
    const double step = total / m;
    std::vector<Vec2> out;
    out.reserve(count + 1);
    out.push_back(q.front());
    std::size_t seg = 0;
    double walked = 0; // length of q before segment seg
    // On a closed path, sample number count would be the start again, so the loop stops one short.
    const std::size_t lastIndex = closed ? count - 1 : count;
    for (std::size_t i = 1; i <= lastIndex; ++i) {
        const double target = std::min(double(i) * step, total);
        // Targets only grow, so seg and walked carry over and the path is walked once. The size
        // test keeps seg + 1 a valid index.
        while (seg + 2 < q.size() && walked + q[seg].distance(q[seg + 1]) < target) {
            walked += q[seg].distance(q[seg + 1]);
            ++seg;
        }
        const double len = q[seg].distance(q[seg + 1]);
        // Repeated points make a segment of length 0, which must not be divided by.
        out.push_back(len > 0 ? q[seg].lerp(q[seg + 1], std::min((target - walked) / len, 1.0)) : q[seg]);
    }
    if (!closed) out.back() = pts.back();
    return out;
}

// sigma counts samples, not length, so the points should be evenly spaced first. The ends of an
// open list stay where they are.
std::vector<Vec2> gaussian(const std::vector<Vec2>& pts, bool closed, double sigma) {
    const std::size_t n = pts.size();
    if (n <= 2 || !(sigma > 0)) return pts;
    const long r = std::max(static_cast<long>(std::ceil(3 * sigma)), 1L);
    std::vector<double> w(std::size_t(2 * r + 1));
    double sum = 0;
    for (long k = -r; k <= r; ++k) sum += w[std::size_t(k + r)] = std::exp(-double(k * k) / (2 * sigma * sigma));
    const long count = long(n);
    const auto at = [&](long i) -> Vec2 {
        if (closed) return pts[std::size_t(((i % count) + count) % count)];
        // Beyond an open end the points are mirrored through the end point, index -1 being 2 * p0
        // - p1, so a straight run stays straight up to its ends. The clamp covers lists shorter
        // than the kernel.
        if (i < 0) return pts[0] * 2 - pts[std::size_t(std::min(-i, count - 1))];
        if (i >= count) return pts[n - 1] * 2 - pts[std::size_t(std::max(2 * count - i - 2, 0L))];
        return pts[std::size_t(i)];
    };
    std::vector<Vec2> out = pts;
    const long first = closed ? 0 : 1, last = closed ? count : count - 1;
    for (long l = first; l < last; ++l) {
        Vec2 acc;
        for (long k = -r; k <= r; ++k) acc += at(l + k) * w[std::size_t(k + r)];
        out[std::size_t(l)] = acc / sum;
    }
    return out;
}

// Adds back what a second pass would remove, which limits shrinking: detail that one pass scales
// to 0.9 comes out at 1.8 - 0.81 = 0.99.
std::vector<Vec2> lowPass(const std::vector<Vec2>& pts, bool closed, double sigma) {
    const std::vector<Vec2> g = gaussian(pts, closed, sigma);
    const std::vector<Vec2> gg = gaussian(g, closed, sigma);
    std::vector<Vec2> out(g.size());
    for (std::size_t i = 0; i < g.size(); ++i) out[i] = g[i] * 2 - gg[i];
    return out;
}

VectorPath smooth(const VectorPath& path, double amount, std::optional<double> keepCorners) {
    if (!(amount > 0) || path.points().size() < 3) return path;
    const bool closed = path.closed();
    const double spacing = std::max(0.25 * amount, 0.01);
    // Converts the amount to samples: amount 1 gives spacing 0.25 and sigma 4, while amount 0.02
    // meets the spacing floor of 0.01 and gives sigma 2.
    const double sigma = amount / spacing;
    std::vector<Vec2> cornerPoints;
    if (keepCorners) cornerPoints = corners(simplifyPolyline(path.points(), 0.15 * amount, closed), closed, *keepCorners);
    std::vector<Vec2> pts = resample(path.points(), closed, spacing);
    std::vector<std::size_t> pinned;
    for (Vec2 c : cornerPoints) {
        std::size_t best = 0;
        double bestD = INFINITY;
        for (std::size_t i = 0; i < pts.size(); ++i)
            if (const double d = pts[i].distance(c); d < bestD) {
                bestD = d;
                best = i;
            }
        // Two corners can share a nearest sample; the first keeps it and the later one is dropped.
        if (std::find(pinned.begin(), pinned.end(), best) != pinned.end()) continue;
        pts[best] = c;
        pinned.push_back(best);
    }
    std::sort(pinned.begin(), pinned.end());
    const std::size_t n = pts.size();

    std::vector<Vec2> filtered;
    if (pinned.empty()) {
        filtered = lowPass(pts, closed, sigma);
    } else {
        std::vector<std::vector<Vec2>> runs;
        if (closed) {
            // Rotates the loop to start on a pinned sample so that no run crosses the seam. With n
            // = 10 and pins 3 and 7, the bounds become 0, 4 and 10.
            const std::size_t e = pinned.front();
            std::vector<Vec2> rotated(pts.begin() + long(e), pts.end());
            rotated.insert(rotated.end(), pts.begin(), pts.begin() + long(e));
            std::vector<std::size_t> bounds;
            for (std::size_t p : pinned) bounds.push_back(p - e);
            bounds.push_back(n);
            for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
                std::vector<Vec2> run(rotated.begin() + long(bounds[k]), rotated.begin() + long(bounds[k + 1]));
                // A run also takes the pin that starts the next one; the modulo brings the last
                // run back to the loop's first point.
                run.push_back(rotated[bounds[k + 1] % n]);
                runs.push_back(std::move(run));
            }
        } else {
            std::vector<std::size_t> bounds = {0};
            for (std::size_t p : pinned)
                if (p > 0 && p + 1 < n) bounds.push_back(p);
            bounds.push_back(n - 1);
            for (std::size_t k = 0; k + 1 < bounds.size(); ++k)
                runs.emplace_back(pts.begin() + long(bounds[k]), pts.begin() + long(bounds[k + 1]) + 1);
        }
        for (std::size_t k = 0; k < runs.size(); ++k) {
            // Filtering a run as an open list holds its two ends still, which is what keeps the
            // corners sharp.
            const std::vector<Vec2> run = runs[k].size() > 2 ? lowPass(runs[k], false, sigma) : runs[k];
            // Neighbouring runs share a pin, so runs after the first leave out their first point.
            filtered.insert(filtered.end(), run.begin() + (k == 0 ? 0 : 1), run.end());
        }
        if (closed && !filtered.empty()) filtered.pop_back();
    }
    VectorPath out = path;
    out.setPoints(std::move(filtered));
    out = out.cleaned(cleanTolerance);
    out = CurveFitter::fitted(out, std::max(0.02 * amount, 0.005), fitCornerAngle);
    return out.cleaned(cleanTolerance);
}

PathCurve bezier(const std::vector<Vec2>& input, bool closed) {
    std::vector<Vec2> s;
    for (std::size_t i = 0; i < input.size(); ++i)
        if (i == 0 || input[i].distance(input[i - 1]) > 1e-9) s.push_back(input[i]);
    if (closed) {
        if (s.size() < 2) return PathCurve::polyline(s, false);
        // A closed input may repeat its start at the end, which would add a segment of almost no
        // length.
        if (s.back().distance(s.front()) <= 1e-9) s.pop_back();
    }
    if (s.size() < 3) return PathCurve::polyline(s, false);
    const long n = long(s.size());
    const auto p = [&](long i) -> Vec2 {
        if (closed) return s[std::size_t(((i % n) + n) % n)];
        // An open curve has no neighbour beyond its ends, so one is mirrored to give the end
        // segments a direction.
        if (i < 0) return s[0] * 2 - s[1];
        if (i >= n) return s[std::size_t(n - 1)] * 2 - s[std::size_t(n - 2)];
        return s[std::size_t(i)];
    };
    PathCurve curve;
    curve.start = s[0];
    const long last = closed ? n - 1 : n - 2;
    for (long j = 0; j <= last; ++j) {
        const Vec2 p0 = p(j - 1), p1 = p(j), p2 = p(j + 1), p3 = p(j + 2);
        // Knot intervals are square roots of the distances; the floor keeps the divisions below
        // finite.
        const double t01 = std::max(std::sqrt(p1.distance(p0)), 1e-9);
        const double t12 = std::max(std::sqrt(p2.distance(p1)), 1e-9);
        const double t23 = std::max(std::sqrt(p3.distance(p2)), 1e-9);
        // A third of the interval turns the tangent into a handle. For points 1 apart on a line
        // this is (1 - 2/2 + 1) / 3, putting the handle a third of the way along.
        const Vec2 c1 = p1 + ((p1 - p0) / t01 - (p2 - p0) / (t01 + t12) + (p2 - p1) / t12) * (t12 / 3);
        const Vec2 c2 = p2 - ((p3 - p2) / t23 - (p3 - p1) / (t12 + t23) + (p2 - p1) / t12) * (t12 / 3);
        curve.segments.push_back(PathSegment::cubic(c1, c2, p2));
    }
    return curve;
}

std::vector<Vec2> curve(const std::vector<Vec2>& points, bool closed, double tolerance) {
    return bezier(points, closed).flattened(closed, tolerance);
}

} // namespace quarn::Smoothing
