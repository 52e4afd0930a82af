#include "QuarnCore/Geometry/BSplineConversion.h"

#include <array>
#include <cassert>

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

} // namespace quarn
