#include "QuarnCore/Geometry/BSplineConversion.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

namespace quarn {

Vec2 deBoor(int degree, std::span<const double> t, std::span<const Vec2> control, std::size_t k, double u) {
    assert(degree >= 0 && "de Boor needs a non-negative degree");
    const auto p = static_cast<std::size_t>(degree);
    assert(k >= p && k < control.size() && k + p < t.size() && "de Boor span outside the spline");
    // DXF splines rarely exceed degree 3; higher ones use the heap.
    std::array<Vec2, 8> small{};
    std::vector<Vec2> large;
    Vec2* d = small.data();
    if (p + 1 > small.size()) {
        large.resize(p + 1);
        d = large.data();
    }
    for (std::size_t j = 0; j <= p; ++j) d[j] = control[k - p + j];
    for (std::size_t r = 1; r <= p; ++r) {
        for (std::size_t j = p; j >= r; --j) {
            const double lo = t[k - p + j];
            const double denom = t[k + 1 + j - r] - lo;
            const double alpha = denom == 0 ? 0 : (u - lo) / denom;
            d[j] = d[j - 1] * (1 - alpha) + d[j] * alpha;
        }
    }
    return d[p];
}

std::optional<PathCurve> splineBeziers(int degree, std::span<const double> t, std::span<const Vec2> P) {
    if (degree < 1 || degree > 3) return std::nullopt;
    const auto p = static_cast<std::size_t>(degree);
    const std::size_t n = P.size();
    if (t.size() != n + p + 1 || n <= p) return std::nullopt;

    // The derivative is a spline of degree p − 1 over the knots without their
    // first and last entries.
    std::vector<Vec2> Q;
    std::span<const double> dt;
    if (p >= 2) {
        Q.reserve(n - 1);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const double span = t[i + p + 1] - t[i + 1];
            Q.push_back(span == 0 ? Vec2{} : (P[i + 1] - P[i]) * static_cast<double>(p) / span);
        }
        dt = t.subspan(1, t.size() - 2);
    }

    PathCurve curve;
    bool started = false;
    for (std::size_t k = p; k < n; ++k) {
        const double u0 = t[k];
        const double u1 = t[k + 1];
        if (!(u0 < u1)) continue;
        const Vec2 a = deBoor(degree, t, P, k, u0);
        const Vec2 b = deBoor(degree, t, P, k, u1);
        if (!started) {
            curve.start = a;
            curve.segments.reserve(n - k);
            started = true;
        }
        if (p == 1) {
            curve.segments.push_back(PathSegment::line(b));
            continue;
        }
        // Hermite form of the span: the ends and their derivatives fix the cubic.
        const Vec2 da = deBoor(degree - 1, dt, Q, k - 1, u0);
        const Vec2 db = deBoor(degree - 1, dt, Q, k - 1, u1);
        const double h = (u1 - u0) / 3;
        curve.segments.push_back(PathSegment::cubic(a + da * h, b - db * h, b));
    }
    if (!started) return std::nullopt;
    return curve;
}

namespace {

// De Boor's point at u of a spline whose control point i has the coordinates
// coord(i, c) for c below N, each weighted when weights are given: one search
// for the span and one set of blends for them all, and for each coordinate
// the arithmetic of a plane's point, so that a point in space has the
// coordinates its planes would give.
// Of degree D, or the one given where D is 0.
template <std::size_t D, std::size_t N, class Coord>
std::array<double, N> deBoorOf(int degree, std::span<const double> t, std::size_t count, std::span<const double> w,
                               double u, const Coord& coord) {
    const auto p = D ? D : static_cast<std::size_t>(degree);
    // The span is the last knot at or below u, found by halving: a scan per
    // sample made an edge of many control points cost samples × controls.
    std::size_t k = p, hi = count - 1;
    while (k < hi) {
        const std::size_t mid = k + (hi - k + 1) / 2;
        if (u >= t[mid]) k = mid;
        else hi = mid - 1;
    }
    // Plain and left unset: each is written before it is read, and clearing
    // the whole array cost a cubic's point more than its arithmetic.
    struct H {
        std::array<double, N> v;
        double weight;
    };
    std::array<H, D ? D + 1 : maxSplineDegree + 1> small;
    std::vector<H> large;
    H* d = small.data();
    if (!D && p >= small.size()) {
        large.resize(p + 1);
        d = large.data();
    }
    for (std::size_t j = 0; j <= p; ++j) {
        const std::size_t i = k - p + j;
        const double wi = i < w.size() ? w[i] : 1;
        for (std::size_t c = 0; c < N; ++c) d[j].v[c] = coord(i, c) * wi;
        d[j].weight = wi;
    }
    for (std::size_t r = 1; r <= p; ++r)
        for (std::size_t j = p; j >= r; --j) {
            const double lo = t[k - p + j];
            const double denom = t[k + 1 + j - r] - lo;
            const double alpha = denom == 0 ? 0 : (u - lo) / denom, beta = 1 - alpha;
            for (std::size_t c = 0; c < N; ++c) d[j].v[c] = d[j - 1].v[c] * beta + d[j].v[c] * alpha;
            d[j].weight = d[j - 1].weight * beta + d[j].weight * alpha;
        }
    const double scale = 1 / d[p].weight;
    std::array<double, N> out;
    for (std::size_t c = 0; c < N; ++c) out[c] = d[p].v[c] * scale;
    return out;
}

// The same steps with the common degrees written out, which a spline
// surface's rows and a curve's samples ask for most: up to 8, where the
// curves that CAD writers fit to others mostly stop.
template <std::size_t N, class Coord>
std::array<double, N> weightedDeBoor(int degree, std::span<const double> t, std::size_t count,
                                     std::span<const double> w, double u, const Coord& coord) {
    switch (degree) {
    case 1: return deBoorOf<1, N>(degree, t, count, w, u, coord);
    case 2: return deBoorOf<2, N>(degree, t, count, w, u, coord);
    case 3: return deBoorOf<3, N>(degree, t, count, w, u, coord);
    case 4: return deBoorOf<4, N>(degree, t, count, w, u, coord);
    case 5: return deBoorOf<5, N>(degree, t, count, w, u, coord);
    case 6: return deBoorOf<6, N>(degree, t, count, w, u, coord);
    case 7: return deBoorOf<7, N>(degree, t, count, w, u, coord);
    case 8: return deBoorOf<8, N>(degree, t, count, w, u, coord);
    default: return deBoorOf<0, N>(degree, t, count, w, u, coord);
    }
}

} // namespace

Vec2 bSplinePoint(int degree, std::span<const double> t, std::span<const Vec2> P, std::span<const double> w,
                  double u) {
    const auto r = weightedDeBoor<2>(degree, t, P.size(), w, u, [&](std::size_t i, std::size_t c) { return c ? P[i].y : P[i].x; });
    return {r[0], r[1]};
}

std::array<double, 3> bSplinePoint(int degree, std::span<const double> t, std::span<const std::array<double, 3>> P,
                                   std::span<const double> w, double u) {
    return weightedDeBoor<3>(degree, t, P.size(), w, u, [&](std::size_t i, std::size_t c) { return P[i][c]; });
}

std::array<double, 4> bSplinePoint(int degree, std::span<const double> t, std::span<const std::array<double, 4>> P,
                                   std::span<const double> w, double u) {
    return weightedDeBoor<4>(degree, t, P.size(), w, u, [&](std::size_t i, std::size_t c) { return P[i][c]; });
}

std::vector<Vec2> evaluateBSpline(int degree, std::span<const double> t, std::span<const Vec2> P,
                                  const std::optional<std::vector<double>>& weights) {
    const auto p = static_cast<std::size_t>(degree);
    const std::size_t n = P.size();
    const std::size_t steps = 16 * n;
    const std::span<const double> w = weights ? std::span<const double>(*weights) : std::span<const double>();
    std::vector<Vec2> out;
    out.reserve(steps + 1);
    const double u0 = t[p], u1 = t[n];
    for (std::size_t i = 0; i <= steps; ++i)
        out.push_back(bSplinePoint(degree, t, P, w, u0 + static_cast<double>(i) * (u1 - u0) / static_cast<double>(steps)));
    return out;
}

std::optional<PathCurve> splineCurve(int degree, std::span<const double> knots, std::span<const Vec2> control,
                                     std::span<const double> weights) {
    const std::size_t n = control.size();
    if (degree < 0 || degree > maxSplineDegree || static_cast<std::size_t>(degree) >= n ||
        knots.size() != n + static_cast<std::size_t>(degree) + 1)
        return std::nullopt;
    const bool rational = weights.size() == n && std::ranges::any_of(weights, [](double w) {
        return !(std::abs(w - 1) <= 1e-12);
    });
    if (!rational)
        if (auto exact = splineBeziers(degree, knots, control)) return exact;
    std::optional<std::vector<double>> w;
    if (rational) w = std::vector<double>(weights.begin(), weights.end());
    return PathCurve::polyline(evaluateBSpline(degree, knots, control, w), false);
}

std::optional<PathCurve> PathCurve::spline(int degree, std::span<const double> knots, std::span<const Vec2> control) {
    return splineBeziers(degree, knots, control);
}

} // namespace quarn
