#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <deque>
#include <map>
#include <numbers>
#include <optional>
#include <utility>

#include "QuarnCore/Geometry/BSplineConversion.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/STEP/STEPExtractor.h"

namespace quarn {

namespace {

// A B-spline surface: rows of control points along u, each row along v.
struct SplineSurface {
    int degreeU = 1, degreeV = 1;
    std::vector<std::vector<V3>> control;
    std::vector<std::vector<double>> weights; // empty when not rational
    std::vector<double> knotsU, knotsV;
};

// Samples a side of the grid: enough to follow each span, never more than
// the cap: 32 a side kept the round tips of spline-tipped teeth within 0.02 mm
// of the kernel's outline.
constexpr int minSamples = 8, maxSamples = 32, samplesPerControl = 4;
// A spline surface's grid is capped as a whole instead: a side of many spans
// takes what a side of few leaves. A thread's flank, 57 control points round
// 4.7 turns by 2 across, got 7 samples a turn under a cap of 32 a side; its
// triangles then stood 0.8 mm off the surface, over half the pitch, and its
// trim was carried onto the turns beside. Twice a square grid's samples: a
// grid of 4096 took a duct of many spline faces 80 % longer to trace.
constexpr int maxGridSamples = maxSamples * maxSamples * 2;

// Samples along each side of a spline surface's grid, for its counts of
// control points.
std::pair<int, int> gridSides(std::size_t controlsU, std::size_t controlsV) {
    auto wanted = [](std::size_t controls) {
        return int(std::clamp<std::size_t>(controls * samplesPerControl, minSamples, maxGridSamples / minSamples));
    };
    int nu = wanted(controlsU), nv = wanted(controlsV);
    if (nu * nv <= maxGridSamples) return {nu, nv};
    int& longer = nu > nv ? nu : nv;
    int& shorter = nu > nv ? nv : nu;
    const int even = int(std::sqrt(double(maxGridSamples)));
    if (shorter >= even) return {even, even};
    longer = maxGridSamples / shorter;
    return {nu, nv};
}

std::optional<std::vector<double>> numbers(const STEPValue& v) {
    auto items = v.asList();
    if (!items) return std::nullopt;
    std::vector<double> out;
    for (const auto& item : *items) {
        auto d = item.asDouble();
        if (!d || !std::isfinite(*d)) return std::nullopt;
        out.push_back(*d);
    }
    return out;
}

// Where a spline surface's arguments lie: the simple form names itself
// first and holds the knots after the surface's own arguments; a complex one
// keeps them in parts of their own.
struct SplineParts {
    const STEPEntity::Part *surface = nullptr, *withKnots = nullptr, *rational = nullptr;
    std::size_t first = 0, at = 0; // the surface's first argument, and the knots'
    explicit SplineParts(const STEPEntity& e) {
        const bool simple = e.name() == "B_SPLINE_SURFACE_WITH_KNOTS";
        surface = simple ? &e.parts[0] : e.part("B_SPLINE_SURFACE");
        withKnots = simple ? &e.parts[0] : e.part("B_SPLINE_SURFACE_WITH_KNOTS");
        rational = simple ? nullptr : e.part("RATIONAL_B_SPLINE_SURFACE");
        first = simple ? 1 : 0, at = simple ? 8 : 0;
    }
    static const STEPValue& arg(const STEPEntity::Part* p, std::size_t i) {
        static const STEPValue none;
        return p && i < p->args.size() ? p->args[i] : none;
    }
};

// A spline surface's degrees, the size of its net and its knots as written,
// hashed: a surface written twice, as a spring's halves are, is alike in
// them, and so is seldom any other.
std::optional<std::uint64_t> splineShape(const STEPEntity& e) {
    const SplineParts parts(e);
    if (!parts.surface || !parts.withKnots) return std::nullopt;
    std::uint64_t hash = 1469598103934665603u;
    auto mix = [&](std::uint64_t x) { hash = (hash ^ x) * 1099511628211u; };
    for (std::size_t k = 0; k < 2; ++k) mix(std::uint64_t(SplineParts::arg(parts.surface, parts.first + k).asInt().value_or(-1)));
    const auto rows = SplineParts::arg(parts.surface, parts.first + 2).asList();
    if (!rows || rows->empty()) return std::nullopt;
    const auto row = rows->front().asList();
    mix(rows->size()), mix(row ? row->size() : 0);
    for (std::size_t k = 0; k < 4; ++k)
        if (const auto values = numbers(SplineParts::arg(parts.withKnots, parts.at + k)))
            for (double x : *values) mix(std::bit_cast<std::uint64_t>(x));
    return hash;
}

std::optional<SplineSurface> splineSurface(const STEPExtractor& ex, const STEPEntity& e) {
    auto arg = SplineParts::arg;
    const SplineParts parts(e);
    const STEPEntity::Part *surface = parts.surface, *withKnots = parts.withKnots, *rational = parts.rational;
    if (!surface || !withKnots) return std::nullopt;
    const std::size_t first = parts.first, at = parts.at;
    const STEPValue &du = arg(surface, first), &dv = arg(surface, first + 1), &grid = arg(surface, first + 2);
    SplineSurface s;
    auto degreeU = du.asInt(), degreeV = dv.asInt();
    if (!degreeU || !degreeV || *degreeU < 1 || *degreeV < 1 || *degreeU > 25 || *degreeV > 25) return std::nullopt;
    s.degreeU = int(*degreeU);
    s.degreeV = int(*degreeV);
    auto rows = grid.asList();
    if (!rows) return std::nullopt;
    for (const auto& row : *rows) {
        auto items = row.asList();
        if (!items) return std::nullopt;
        std::vector<V3> pts;
        for (const auto& item : *items) {
            auto p = ex.point(item);
            if (!p) return std::nullopt;
            pts.push_back(*p);
        }
        if (!s.control.empty() && pts.size() != s.control.front().size()) return std::nullopt;
        s.control.push_back(std::move(pts));
    }
    if (s.control.empty()) return std::nullopt;
    const std::int64_t nu = std::int64_t(s.control.size()), nv = std::int64_t(s.control.front().size());
    auto knots = [](const STEPValue& mults, const STEPValue& values, std::int64_t n, int degree) {
        auto m = numbers(mults), k = numbers(values);
        std::vector<double> out;
        if (!m || !k || m->size() != k->size()) return out;
        // Counted before expanding, so a hostile multiplicity cannot allocate;
        // a multiplicity must be a whole number.
        const double wanted = double(n + degree + 1);
        double total = 0;
        for (double x : *m) {
            if (!(x >= 0 && x <= wanted && x == std::floor(x))) return out;
            total += x;
        }
        if (total != wanted) return out;
        for (std::size_t i = 0; i < m->size(); ++i)
            for (int j = 0; j < int((*m)[i]); ++j) out.push_back((*k)[i]);
        return out;
    };
    s.knotsU = knots(arg(withKnots, at), arg(withKnots, at + 2), nu, s.degreeU);
    s.knotsV = knots(arg(withKnots, at + 1), arg(withKnots, at + 3), nv, s.degreeV);
    if (s.knotsU.empty() || s.knotsV.empty() || s.degreeU >= nu || s.degreeV >= nv) return std::nullopt;
    if (rational) {
        auto wrows = arg(rational, 0).asList();
        if (!wrows || std::int64_t(wrows->size()) != nu) return std::nullopt;
        for (const auto& row : *wrows) {
            auto w = numbers(row);
            if (!w || std::int64_t(w->size()) != nv) return std::nullopt;
            if (std::any_of(w->begin(), w->end(), [](double x) { return !(x > 0); })) return std::nullopt;
            s.weights.push_back(std::move(*w));
        }
    }
    return s;
}

// Points of the surface, in homogeneous coordinates when rational: each row
// of control points evaluated at v and the results along u, or each column at
// u and the results along v. The rows at each v asked for are kept, and the
// columns at each u, since points are asked for along a grid's sides.
class SurfacePoints {
public:
    explicit SurfacePoints(const SplineSurface& s) : s(s), columns(s.control.front().size()) {
        // The net in one run, each point with its weight (1 when not
        // rational, which multiplies as the 1 it stands for).
        for (std::size_t r = 0; r < s.control.size(); ++r)
            for (std::size_t c = 0; c < columns; ++c)
                net.push_back({s.control[r][c], s.weights.empty() ? 1.0 : s.weights[r][c]});
        auto sorted = [](const std::vector<double>& knots, int degree, std::size_t count) {
            return std::is_sorted(knots.begin() + degree, knots.begin() + std::ptrdiff_t(count));
        };
        bu.sorted = sorted(s.knotsU, s.degreeU, s.control.size());
        bv.sorted = sorted(s.knotsV, s.degreeV, columns);
    }
    // Whether a point along u at v, or along v at u, is found from those kept.
    bool kept(double at, bool alongU) const {
        return (alongU ? recentRows : recentColumns).find(at) || (alongU ? rows : columnsAt).count(at) > 0;
    }
    // Keeps the row or column at a parameter as a point asked for there
    // does, made at the first point asked of it.
    void touch(double at, bool alongU) {
        Recent& recent = alongU ? recentRows : recentColumns;
        if (recent.find(at)) return;
        recent.add(at, (alongU ? rows : columnsAt).try_emplace(at).first->second);
    }
    V3 operator()(double u, double v, bool alongU = true) {
        const Curve& c = alongU ? curveAt(rows, recentRows, v, true) : curveAt(columnsAt, recentColumns, u, false);
        const int degree = alongU ? s.degreeU : s.degreeV;
        const auto& knots = alongU ? s.knotsU : s.knotsV;
        const double t = alongU ? u : v;
        const auto p = bSplinePoint(degree, knots, c, {}, t);
        return V3{p[0], p[1], p[2]} * (1 / p[3]);
    }

    // A point anywhere, from the control points of the spans about it alone;
    // nothing is kept.
    // The same sums for the common degrees, written out for each, which
    // the bends and the steps onto the surface ask for most.
    V3 anywhere(double u, double v) {
        return byDegrees([&]<int P, int Q>() { return anywhereOf<P, Q>(u, v); });
    }

    // Three points anywhere, each summed as anywhere sums it: summed side by
    // side, the three sums' chains of additions run at once. The facing at a
    // bend asks for three at a time, most of a spring's view.
    std::array<V3, 3> anywhere3(const std::array<double, 3>& u, const std::array<double, 3>& v) {
        return byDegrees([&]<int P, int Q>() { return anywhere3Of<P, Q>(u, v); });
    }

private:
    // The sums of fn for the surface's degrees written out, or of 0 and 0
    // for those of the surface. Gears' flanks come as degree 1 or 3 across
    // and 5 to 7 along the involute.
    template <class Fn>
    auto byDegrees(Fn&& fn) -> decltype(fn.template operator()<0, 0>()) {
        switch (s.degreeU * 32 + s.degreeV) { // each degree at most 25
        case 1 * 32 + 1: return fn.template operator()<1, 1>();
        case 1 * 32 + 2: return fn.template operator()<1, 2>();
        case 1 * 32 + 3: return fn.template operator()<1, 3>();
        case 2 * 32 + 1: return fn.template operator()<2, 1>();
        case 2 * 32 + 2: return fn.template operator()<2, 2>();
        case 2 * 32 + 3: return fn.template operator()<2, 3>();
        case 3 * 32 + 1: return fn.template operator()<3, 1>();
        case 3 * 32 + 2: return fn.template operator()<3, 2>();
        case 3 * 32 + 3: return fn.template operator()<3, 3>();
        case 1 * 32 + 5: return fn.template operator()<1, 5>();
        case 1 * 32 + 6: return fn.template operator()<1, 6>();
        case 1 * 32 + 7: return fn.template operator()<1, 7>();
        case 3 * 32 + 5: return fn.template operator()<3, 5>();
        case 3 * 32 + 6: return fn.template operator()<3, 6>();
        case 3 * 32 + 7: return fn.template operator()<3, 7>();
        default: return fn.template operator()<0, 0>();
        }
    }
    template <int P, int Q>
    std::array<V3, 3> anywhere3Of(const std::array<double, 3>& u, const std::array<double, 3>& v) {
        const std::size_t p = P ? std::size_t(P) : std::size_t(s.degreeU), q = Q ? std::size_t(Q) : std::size_t(s.degreeV);
        constexpr std::size_t np = P ? std::size_t(P) + 1 : maxSplineDegree + 1, nq = Q ? std::size_t(Q) + 1 : maxSplineDegree + 1;
        std::array<std::array<double, np>, 3> inU;
        std::array<std::array<double, nq>, 3> inV;
        std::array<std::size_t, 3> i{}, j{};
        auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
        // A point and those beside it along u and along v, as a facing asks
        // for: each parameter's blends made once, and the first two summed
        // as a pair wherever they share their rows.
        if constexpr (P > 0 && Q > 0)
            if (same(u[2], u[0]) && same(v[1], v[0])) {
                blends2<P>(s.knotsU, s.control.size(), u[0], u[1], bu, i[0], i[1], inU[0], inU[1]);
                blends2<Q>(s.knotsV, s.control.front().size(), v[0], v[2], bv, j[0], j[2], inV[0], inV[2]);
                i[2] = i[0], inU[2] = inU[0];
                j[1] = j[0], inV[1] = inV[0];
                if (i[0] == i[1]) return paired<P, Q, 0, 1>(inU, inV, i, j);
                if (j[0] == j[2]) return paired<P, Q, 0, 2>(inU, inV, i, j);
                return summed3<P, Q>(inU, inV, i, j);
            }
        blends3<P>(p, s.knotsU, s.control.size(), u, bu, i, inU);
        blends3<Q>(q, s.knotsV, s.control.front().size(), v, bv, j, inV);
        if constexpr (P > 0 && Q > 0)
            if (i[0] == i[1] && j[0] == j[1] && std::memcmp(&inV[0], &inV[1], sizeof inV[0]) == 0)
                return paired<P, Q, 0, 1>(inU, inV, i, j);
        return summed3<P, Q>(inU, inV, i, j);
    }
    // The three sums, each by its own blends and rows.
    template <int P, int Q, std::size_t NP, std::size_t NQ>
    std::array<V3, 3> summed3(const std::array<std::array<double, NP>, 3>& inU, const std::array<std::array<double, NQ>, 3>& inV,
                              const std::array<std::size_t, 3>& i, const std::array<std::size_t, 3>& j) {
        const std::size_t p = P ? std::size_t(P) : std::size_t(s.degreeU), q = Q ? std::size_t(Q) : std::size_t(s.degreeV);
        double x[3] = {}, y[3] = {}, z[3] = {}, w[3] = {};
        for (std::size_t a = 0; a <= p; ++a) {
            const Weighted* row[3];
            for (std::size_t k = 0; k < 3; ++k) row[k] = &net[(i[k] - p + a) * columns + j[k] - q];
            for (std::size_t b = 0; b <= q; ++b)
                for (std::size_t k = 0; k < 3; ++k) {
                    const double f = inU[k][a] * inV[k][b] * row[k][b].w;
                    const V3& c = row[k][b].p;
                    x[k] += f * c.x, y[k] += f * c.y, z[k] += f * c.z, w[k] += f;
                }
        }
        return {V3{x[0], y[0], z[0]} * (1 / w[0]), V3{x[1], y[1], z[1]} * (1 / w[1]), V3{x[2], y[2], z[2]} * (1 / w[2])};
    }
    // The same three sums where two of them, a and b, share their rows and
    // columns, as a facing's point and the one beside it along u mostly do,
    // or, where a knot lies between those, the point and the one beside it
    // along v: those two summed in the lanes of one register, each lane by
    // the steps of its own sum, from the net's numbers each given in both
    // lanes.
    template <int P, int Q, std::size_t A, std::size_t B>
    std::array<V3, 3> paired(const std::array<std::array<double, P + 1>, 3>& inU,
                             const std::array<std::array<double, Q + 1>, 3>& inV, const std::array<std::size_t, 3>& i,
                             const std::array<std::size_t, 3>& j) {
        constexpr std::size_t C = 3 - A - B;
        if (twice.empty())
            for (const Weighted& c : net) twice.push_back({Lanes{c.p.x, c.p.x}, Lanes{c.p.y, c.p.y}, Lanes{c.p.z, c.p.z}, Lanes{c.w, c.w}});
        Lanes x2{}, y2{}, z2{}, w2{};
        double x = 0, y = 0, z = 0, w = 0;
        Lanes alongV[Q + 1];
        for (std::size_t b = 0; b <= std::size_t(Q); ++b) alongV[b] = Lanes{inV[A][b], inV[B][b]};
        for (std::size_t a = 0; a <= std::size_t(P); ++a) {
            const Lanes alongU{inU[A][a], inU[B][a]};
            const Twice* row2 = &twice[(i[A] - P + a) * columns + j[A] - Q];
            const Weighted* row = &net[(i[C] - P + a) * columns + j[C] - Q];
            for (std::size_t b = 0; b <= std::size_t(Q); ++b) {
                const Lanes f2 = alongU * alongV[b] * row2[b].w;
                x2 += f2 * row2[b].x, y2 += f2 * row2[b].y, z2 += f2 * row2[b].z, w2 += f2;
                const double f = inU[C][a] * inV[C][b] * row[b].w;
                const V3& c = row[b].p;
                x += f * c.x, y += f * c.y, z += f * c.z, w += f;
            }
        }
        std::array<V3, 3> out;
        out[A] = V3{x2[0], y2[0], z2[0]} * (1 / w2[0]);
        out[B] = V3{x2[1], y2[1], z2[1]} * (1 / w2[1]);
        out[C] = V3{x, y, z} * (1 / w);
        return out;
    }
    // Of degrees p and q, or those of the surface where 0.
    template <int P, int Q>
    V3 anywhereOf(double u, double v) {
        const std::size_t p = P ? std::size_t(P) : std::size_t(s.degreeU), q = Q ? std::size_t(Q) : std::size_t(s.degreeV);
        const Basis& inU = basis<P>(s.degreeU, s.knotsU, s.control.size(), u, bu);
        const Basis& inV = basis<Q>(s.degreeV, s.knotsV, s.control.front().size(), v, bv);
        const std::size_t i = inU.span, j = inV.span;
        double x = 0, y = 0, z = 0, w = 0;
        for (std::size_t a = 0; a <= p; ++a) {
            const Weighted* row = &net[(i - p + a) * columns + j - q];
            for (std::size_t b = 0; b <= q; ++b) {
                const double f = inU.values[a] * inV.values[b] * row[b].w;
                const V3& c = row[b].p;
                x += f * c.x, y += f * c.y, z += f * c.z, w += f;
            }
        }
        return V3{x, y, z} * (1 / w);
    }

    // The degree + 1 basis functions that do not vanish at a parameter, and
    // their span. Kept for the last two parameters asked for along each side:
    // a point's differences, and the steps onto the surface, ask for a u or a
    // v again one or two points later.
    struct Basis {
        std::uint64_t at = ~std::uint64_t(0); // the parameter's bits; no arithmetic makes these
        std::size_t span = 0;
        std::array<double, maxSplineDegree + 1> values{};
    };
    struct Kept {
        Basis slot[2];
        int older = 0;
        bool sorted = false;   // the knots the span is looked for among
        std::size_t last = 0;  // the span found last
    };
    // The span of t, as bSplinePoint finds it (the last knot at or below t,
    // from the degree to the last control point), and the degree + 1 basis
    // functions that do not vanish there.
    template <int P>
    const Basis& basis(int degree, const std::vector<double>& knots, std::size_t count, double t, Kept& cache) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(t);
        for (const Basis& b : cache.slot)
            if (b.at == bits) return b;
        Basis& kept = cache.slot[cache.older];
        cache.older ^= 1;
        const std::size_t p = P ? std::size_t(P) : std::size_t(degree);
        const std::size_t k = spanOf(p, knots, count, t, cache);
        double* out = kept.values.data();
        blends<P, 1>(p, knots, &k, &t, &out);
        kept.at = bits;
        kept.span = k;
        return kept;
    }
    // Mostly in the span of the last parameter, which among sorted knots
    // is the one the search finds.
    static std::size_t spanOf(std::size_t p, const std::vector<double>& knots, std::size_t count, double t, Kept& cache) {
        std::size_t k = cache.last;
        if (!(cache.sorted && k >= p && k < count && knots[k] <= t && (k + 1 == count || knots[k + 1] > t))) {
            auto last = std::upper_bound(knots.begin() + std::ptrdiff_t(p), knots.begin() + std::ptrdiff_t(count), t);
            k = std::max(p, std::size_t(last - knots.begin()) - 1);
        }
        cache.last = k;
        return k;
    }
    // The basis functions of n parameters in their spans, each by the same
    // steps: side by side, their chains of divisions run at once.
    template <int P, std::size_t N>
    static void blends(std::size_t p, const std::vector<double>& knots, const std::size_t* k, const double* t,
                       double* const* out) {
        constexpr std::size_t cap = P ? std::size_t(P) + 1 : maxSplineDegree + 1;
        if constexpr (N == 2 && P > 0) {
            // Two of a degree written out in the lanes of one register,
            // each lane by the steps of its own: the two chains of
            // divisions, one after the other, were most of a facing's
            // blends.
            Lanes left[cap]{}, right[cap]{}, made[cap]{};
            const Lanes at{t[0], t[1]};
            made[0] = Lanes{1, 1};
            for (std::size_t r = 1; r <= std::size_t(P); ++r) {
                Lanes saved{};
                left[r] = at - Lanes{knots[k[0] + 1 - r], knots[k[1] + 1 - r]};
                right[r] = Lanes{knots[k[0] + r], knots[k[1] + r]} - at;
                for (std::size_t m = 0; m < r; ++m) {
                    const Lanes den = right[m + 1] + left[r - m];
                    const auto nonzero = den != Lanes{}; // all ones in a lane whose den is not 0
                    const Lanes f = (Lanes)((decltype(nonzero))(made[m] / den) & nonzero);
                    made[m] = saved + right[m + 1] * f;
                    saved = left[r - m] * f;
                }
                made[r] = saved;
            }
            for (std::size_t e = 0; e <= std::size_t(P); ++e) out[0][e] = made[e][0], out[1][e] = made[e][1];
            return;
        }
        double left[N][cap]{}, right[N][cap]{};
        for (std::size_t n = 0; n < N; ++n) out[n][0] = 1;
        for (std::size_t r = 1; r <= p; ++r) {
            double saved[N]{};
            for (std::size_t n = 0; n < N; ++n) {
                left[n][r] = t[n] - knots[k[n] + 1 - r];
                right[n][r] = knots[k[n] + r] - t[n];
            }
            for (std::size_t m = 0; m < r; ++m)
                for (std::size_t n = 0; n < N; ++n) {
                    const double den = right[n][m + 1] + left[n][r - m];
                    const double f = den != 0 ? out[n][m] / den : 0;
                    out[n][m] = saved[n] + right[n][m + 1] * f;
                    saved[n] = left[n][r - m] * f;
                }
            for (std::size_t n = 0; n < N; ++n) out[n][r] = saved[n];
        }
    }
    // The spans and basis functions of two parameters, the second taken
    // from the first where it is the same.
    template <int P>
    static void blends2(const std::vector<double>& knots, std::size_t count, double t, double t2, Kept& cache,
                        std::size_t& span, std::size_t& span2, std::array<double, P + 1>& values,
                        std::array<double, P + 1>& values2) {
        span = spanOf(P, knots, count, t, cache);
        if (std::bit_cast<std::uint64_t>(t2) == std::bit_cast<std::uint64_t>(t)) {
            double* out = values.data();
            blends<P, 1>(P, knots, &span, &t, &out);
            span2 = span, values2 = values;
            return;
        }
        span2 = spanOf(P, knots, count, t2, cache);
        const std::size_t k[2] = {span, span2};
        const double at[2] = {t, t2};
        double* const out[2] = {values.data(), values2.data()};
        blends<P, 2>(P, knots, k, at, out);
    }
    // The spans and basis functions of three parameters, a repeated one
    // taken from the first.
    template <int P, std::size_t Cap>
    static void blends3(std::size_t p, const std::vector<double>& knots, std::size_t count, const std::array<double, 3>& t,
                        Kept& cache, std::array<std::size_t, 3>& span, std::array<std::array<double, Cap>, 3>& values) {
        std::size_t fresh[3], n = 0;
        for (std::size_t e = 0; e < 3; ++e) {
            std::size_t same = e;
            for (std::size_t d = 0; d < e && same == e; ++d)
                if (std::bit_cast<std::uint64_t>(t[d]) == std::bit_cast<std::uint64_t>(t[e])) same = d;
            if (same != e) continue;
            span[e] = spanOf(p, knots, count, t[e], cache);
            fresh[n++] = e;
        }
        std::size_t k[3];
        double at[3];
        double* out[3];
        for (std::size_t m = 0; m < n; ++m) k[m] = span[fresh[m]], at[m] = t[fresh[m]], out[m] = values[fresh[m]].data();
        if (n == 1) blends<P, 1>(p, knots, k, at, out);
        else blends<P, 2>(p, knots, k, at, out);
        if (n == 3) blends<P, 1>(p, knots, k + 2, at + 2, out + 2);
        for (std::size_t e = 0; e < 3; ++e)
            for (std::size_t d = 0; d < e; ++d)
                if (std::bit_cast<std::uint64_t>(t[d]) == std::bit_cast<std::uint64_t>(t[e])) {
                    span[e] = span[d], values[e] = values[d];
                    break;
                }
    }
    Kept bu, bv;
    // Points in homogeneous coordinates: x, y and z by the weight, and the weight.
    using Curve = std::vector<std::array<double, 4>>;
    // The last few rows or columns asked for, by their parameter's bits:
    // a facing along a side asks for the same three again and again, each
    // a search of all those kept. Each is one the map keeps, which does
    // not move its entries.
    struct Recent {
        std::array<std::uint64_t, 4> at{};
        std::array<const Curve*, 4> curve{};
        std::size_t next = 0;
        // None of a parameter that is not a number, which the map files as
        // it may.
        const Curve* find(double t) const {
            if (std::isnan(t)) return nullptr;
            const std::uint64_t bits = std::bit_cast<std::uint64_t>(t);
            for (std::size_t k = 0; k < at.size(); ++k)
                if (curve[k] && at[k] == bits) return curve[k];
            return nullptr;
        }
        void add(double t, const Curve& c) {
            if (std::isnan(t)) return;
            at[next] = std::bit_cast<std::uint64_t>(t), curve[next] = &c;
            next = (next + 1) % at.size();
        }
    };
    // Made from the parameter it is filed by, where it was only kept before.
    const Curve& curveAt(std::map<double, Curve>& in, Recent& recent, double at, bool alongU) {
        if (const Curve* known = recent.find(at); known && !known->empty()) return *known;
        const auto it = in.try_emplace(at).first;
        recent.add(at, it->second);
        Curve& c = it->second;
        if (!c.empty()) return c;
        at = it->first;
        const std::size_t n = alongU ? s.control.size() : columns;
        const std::size_t m = alongU ? columns : s.control.size();
        // The net in homogeneous coordinates, row by row or column by column,
        // made once: each curve made its lines afresh.
        Curve& lines = alongU ? byRow : byColumn;
        if (lines.empty())
            for (std::size_t k = 0; k < n; ++k)
                for (std::size_t l = 0; l < m; ++l) {
                    const std::size_t i = alongU ? k : l, j = alongU ? l : k;
                    const Weighted& q = net[i * columns + j];
                    lines.push_back({q.p.x * q.w, q.p.y * q.w, q.p.z * q.w, q.w});
                }
        const int degree = alongU ? s.degreeV : s.degreeU;
        const auto& knots = alongU ? s.knotsV : s.knotsU;
        c.reserve(n);
        for (std::size_t k = 0; k < n; ++k)
            c.push_back(bSplinePoint(degree, knots, std::span<const std::array<double, 4>>(lines).subspan(k * m, m), {}, at));
        return c;
    }
    const SplineSurface& s;
    std::size_t columns; // of the net
    struct Weighted {
        V3 p;
        double w;
    };
    std::vector<Weighted> net;
    using Lanes = double __attribute__((vector_size(16)));
    struct Twice {
        Lanes x, y, z, w;
    };
    std::vector<Twice> twice; // the net, each number in two lanes, made at the first pair summed
    std::map<double, Curve> rows, columnsAt;
    Recent recentRows, recentColumns;
    Curve byRow, byColumn;
};

// Whether two curves are the same to the bit, in every field of every
// segment: their flattenings then are too.
bool sameBits(const PathCurve& a, const PathCurve& b) {
    auto same = [](Vec2 p, Vec2 q) {
        return std::bit_cast<std::uint64_t>(p.x) == std::bit_cast<std::uint64_t>(q.x) &&
               std::bit_cast<std::uint64_t>(p.y) == std::bit_cast<std::uint64_t>(q.y);
    };
    if (!same(a.start, b.start) || a.segments.size() != b.segments.size()) return false;
    for (std::size_t k = 0; k < a.segments.size(); ++k) {
        const PathSegment &x = a.segments[k], &y = b.segments[k];
        if (x.kind != y.kind || !same(x.to, y.to) || !same(x.c1, y.c1) || !same(x.c2, y.c2) ||
            std::bit_cast<std::uint64_t>(x.bulge) != std::bit_cast<std::uint64_t>(y.bulge))
            return false;
    }
    return true;
}

// As Placement::apply, the same sums in the same order, where the hottest
// loops call it for each point of the surface: the compiler left that call
// out of line there.
[[gnu::always_inline]] inline V3 placed(const Placement& placement, V3 p) {
    return placement.o + placement.x * p.x + placement.y * p.y + placement.z * p.z;
}

struct Interval01 {
    double from, to;
};

// Pieces, each a pair of points, filed by the cells of a square grid that
// they pass through and those above and below them: every piece within a
// cell's side of a point is filed about the point's cell. Filed by its whole
// box, a slanting piece sixty cells long was in thousands, and filing them
// was most of a trimmed face's look for the edges beside its contour.
class FiledPieces {
public:
    FiledPieces(const std::vector<Vec2>& drawn, double side) : side(side) {
        if (!(side > 0) || !std::isfinite(side)) return;
        filed.reserve(drawn.size() / 2);
        for (std::size_t k = 0; k + 1 < drawn.size(); k += 2) {
            const Rect2 box(drawn[k], drawn[k + 1]);
            if (!(box.width() < 64 * side && box.height() < 64 * side) || !onGrid(box.minPoint()) || !onGrid(box.maxPoint())) {
                everywhere.push_back(k);
                continue;
            }
            const Vec2 a = drawn[k], b = drawn[k + 1];
            const std::int64_t x0 = cellOf(box.minX), x1 = cellOf(box.maxX), y0 = cellOf(box.minY), y1 = cellOf(box.maxY);
            for (std::int64_t cx = x0; cx <= x1; ++cx) {
                // The piece's heights over the column, a cell more each way.
                std::int64_t lo = y0, hi = y1;
                if (x1 > x0 && a.x != b.x) {
                    auto yAt = [&](double x) { return a.y + (b.y - a.y) * ((std::clamp(x, box.minX, box.maxX) - a.x) / (b.x - a.x)); };
                    const double ya = yAt(double(cx) * side), yb = yAt(double(cx + 1) * side);
                    lo = std::max(y0, cellOf(std::min(ya, yb)) - 1);
                    hi = std::min(y1, cellOf(std::max(ya, yb)) + 1);
                }
                for (std::int64_t cy = lo; cy <= hi; ++cy) filed.push_back({keyOf(cx, cy), k});
            }
        }
        sortByCell();
        usable = true;
    }
    // The pieces filed about p's cell and the cells beside it, and those
    // over too many cells, each once in the order drawn, so that of equally
    // near ones the first is kept. False off the grid.
    bool near(Vec2 p, std::vector<std::size_t>& out) const {
        if (!usable || !onGrid(p)) return false;
        out.clear();
        eachAbout(p, [&](std::size_t k) {
            out.push_back(k);
            return false;
        });
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return true;
    }
    // Whether one of the pieces near gives lies as test asks, in no order
    // and some maybe twice: none off the grid.
    template <class Test>
    std::optional<bool> anyNear(Vec2 p, Test test) const {
        if (!usable || !onGrid(p)) return std::nullopt;
        bool found = false;
        eachAbout(p, [&](std::size_t k) { return found = test(k); });
        return found;
    }
    const double side;

private:
    std::int64_t cellOf(double x) const { return std::int64_t(std::floor(x / side)); }
    // Those over too many cells, then those filed in p's cell and the cells
    // beside it, some maybe twice, until stop says so.
    template <class Stop>
    void eachAbout(Vec2 p, Stop stop) const {
        for (std::size_t k : everywhere)
            if (stop(k)) return;
        const std::int64_t px = cellOf(p.x), py = cellOf(p.y);
        for (std::int64_t cx = px - 1; cx <= px + 1; ++cx) {
            const auto from = std::lower_bound(filed.begin(), filed.end(), std::pair{keyOf(cx, py - 1), std::size_t(0)});
            for (auto it = from; it != filed.end() && it->first <= keyOf(cx, py + 1); ++it)
                if (stop(it->second)) return;
        }
    }
    static std::int64_t keyOf(std::int64_t cx, std::int64_t cy) { return cx * 2000003 + cy; }
    bool onGrid(Vec2 p) const { return std::fabs(p.x / side) < 1e12 && std::fabs(p.y / side) < 1e12; }
    // Filed in the order drawn, the pieces come out of a stable sort by cell
    // alone in the order of (cell, piece): a radix sort on the cells' offsets
    // from the lowest, a few passes of 11 bits. Compared pair by pair, the
    // sort of a spring face's tens of thousands was a twentieth of its view.
    void sortByCell() {
        if (filed.size() < 2) return;
        const auto [lo, hi] = std::minmax_element(filed.begin(), filed.end(),
                                                  [](const auto& x, const auto& y) { return x.first < y.first; });
        const std::int64_t least = lo->first;
        const std::uint64_t range = std::uint64_t(hi->first) - std::uint64_t(least);
        constexpr int digit = 11;
        constexpr std::size_t buckets = std::size_t(1) << digit;
        std::vector<std::pair<std::int64_t, std::size_t>> spare(filed.size());
        std::array<std::size_t, buckets> count{};
        for (int shift = 0; shift < 64 && (range >> shift) != 0; shift += digit) {
            auto bucket = [&](const auto& e) {
                return std::size_t(((std::uint64_t(e.first) - std::uint64_t(least)) >> shift) & (buckets - 1));
            };
            count.fill(0);
            for (const auto& e : filed) ++count[bucket(e)];
            std::size_t total = 0;
            for (auto& c : count) total += std::exchange(c, total);
            for (const auto& e : filed) spare[count[bucket(e)]++] = e;
            filed.swap(spare);
        }
    }
    std::vector<std::pair<std::int64_t, std::size_t>> filed; // (cell, piece), in order
    std::vector<std::size_t> everywhere;                     // pieces over too many cells
    bool usable = false;
};

// A loop's points on the grid, each with the loop's own point and how far
// off it (squared) the surface's point found lies: each farther off than
// onSq is stepped onto the surface again from the point before it, from the
// loop's nearest point on each way round, and taken there when that comes
// nearer. The search's nearest samples can lie on another part of a net
// that bulges far between them, and the repairs before carry a point on
// only from one within half a micrometre: a face's side whose neighbours
// lie on chords a micrometre off was left 17 mm off, on another part of the
// net, and the face kept its contour there.
// Where even the nearest lies farther off than seatSq, it is looked for
// afresh by seat(q) first: a sliver of a face on a net bulging far between
// its samples had every point of its loop left 15 to 42 mm off, where the
// steps from the triangles nearest it came to rest.
template <class Foot, class Seat>
void carriedFromNearest(std::vector<Vec2>& uv, std::vector<std::pair<V3, double>>& found, double onSq, double seatSq, const Foot& foot,
                        const Seat& seat) {
    if (uv.empty()) return;
    const auto nearest = std::size_t(
        std::min_element(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second < b.second; }) - found.begin());
    if (found[nearest].second > seatSq)
        if (const auto g = seat(found[nearest].first); g && g->second < found[nearest].second)
            uv[nearest] = g->first, found[nearest].second = g->second;
    auto carried = [&](std::size_t k, std::size_t from) {
        if (!(found[k].second > onSq)) return;
        if (const auto g = foot(uv[from], found[k].first); g && g->second < found[k].second) uv[k] = g->first, found[k].second = g->second;
    };
    for (std::size_t k = nearest + 1; k < uv.size(); ++k) carried(k, k - 1);
    for (std::size_t k = nearest; k-- > 0;) carried(k, k + 1);
}

} // namespace

// A contour's bends on one spline surface at one placement, each by the bits
// of the crossings it was found between: the points it added after the first,
// and the surface's points it charged. Kept only where no spend was refused,
// so that where the same spends would all pass, the search finds them again.
struct STEPExtractor::SurfaceBends {
    std::vector<std::uint64_t> on; // the surface, its placement and the view, by their bits
    struct Found {
        std::size_t from = 0, count = 0; // of points
        std::int64_t charged = 0;
    };
    std::map<std::array<std::uint64_t, 10>, Found> found;
    std::vector<std::pair<Vec2, V3>> points;
    std::int64_t* asked = nullptr; // the points charged so far on the face being sampled
    // Where the surface's own facing changes sign along a side of the grid,
    // by its lower corner and whether it runs along u, with the points of
    // the surface the search asked for, in order; and those asked for on a
    // side at a crossing.
    struct Side {
        double at = -1;
        std::size_t from = 0, count = 0;
    };
    std::map<std::array<int, 3>, Side> sides;
    std::vector<std::pair<Vec2, bool>> asks;
    std::map<std::array<std::uint64_t, 3>, V3> onSides;
    // Charges the points asked for, in order, and keeps their rows and
    // columns, as asking for them would, where every spend would pass; false,
    // and nothing charged or kept, where one would not.
    std::function<bool(const std::pair<Vec2, bool>*, std::size_t)> askedAgain;
    // The surface's grid of samples, in the view's placement.
    std::vector<V3> world;
    // The faces' edges as drawn, and flattened: an edge between two faces
    // on the surface, as a spring's helices are, is flattened once where it
    // is drawn the same.
    std::map<const STEPEntity*, std::pair<PathCurve, std::vector<Vec2>>> flattened;
};

// The contour where the surface turns away from the viewer, found on a grid
// of samples and clipped to the face's loops as they map to the grid; the
// face's own edges are drawn as any other's.
STEPExtractor::Silhouette STEPExtractor::splineSilhouette(const STEPEntity& face, const STEPEntity& surfaceEntity,
                                                          const Placement& placement) {
    Silhouette out;
    auto s = splineSurface(*this, surfaceEntity);
    if (!s) return out;
    const auto sides = gridSides(s->control.size(), s->control.front().size());
    const int nu = sides.first, nv = sides.second; // plain: lambdas capture them
    // Each column of the grid also evaluates every row of control points: a
    // row's point is charged as a sixteenth of a sample.
    std::int64_t controls = 0;
    for (const auto& row : s->control) controls += std::int64_t(row.size());
    if (!spendSamples(std::int64_t(nu + 1) * (nv + 1) + controls * (nv + 1) / 16)) return out;
    const double u0 = s->knotsU[std::size_t(s->degreeU)], u1 = s->knotsU[s->knotsU.size() - 1 - std::size_t(s->degreeU)];
    const double v0 = s->knotsV[std::size_t(s->degreeV)], v1 = s->knotsV[s->knotsV.size() - 1 - std::size_t(s->degreeV)];
    if (!(u1 > u0) || !(v1 > v0)) return out;
    // The faces cut from one surface share its bends, found from the surface
    // alone: a spring's two faces on one swept helix each took half its view.
    // Only faces on a surface alike in its shape to another face's keep them.
    if (!splineShapes_) {
        splineShapes_.emplace();
        for (const auto& e : file.entities)
            if (e.name() == "ADVANCED_FACE")
                if (const auto* on = file.entity(e[2]); on && (on->name() == "B_SPLINE_SURFACE_WITH_KNOTS" || on->has("B_SPLINE_SURFACE")))
                    if (const auto shape = splineShape(*on)) ++(*splineShapes_)[*shape];
    }
    const auto shape = splineShape(surfaceEntity);
    const auto alike = shape ? splineShapes_->find(*shape) : splineShapes_->end();
    if (alike == splineShapes_->end() || alike->second < 2) {
        surfaceBends_.reset();
    } else {
        std::vector<std::uint64_t> on;
        auto bitsOf = [&](double x) { on.push_back(std::bit_cast<std::uint64_t>(x)); };
        auto pointBits = [&](const V3& p) { bitsOf(p.x), bitsOf(p.y), bitsOf(p.z); };
        on.insert(on.end(), {std::uint64_t(s->degreeU), std::uint64_t(s->degreeV), s->control.size(),
                             s->control.front().size(), s->weights.size(), s->knotsU.size(), s->knotsV.size()});
        for (const auto& row : s->control)
            for (const V3& p : row) pointBits(p);
        for (const auto& row : s->weights)
            for (double w : row) bitsOf(w);
        for (const auto* knots : {&s->knotsU, &s->knotsV})
            for (double k : *knots) bitsOf(k);
        for (const V3& p : {placement.o, placement.x, placement.y, placement.z, axes.right, axes.up, axes.toward})
            pointBits(p);
        bitsOf(scale);
        if (!surfaceBends_ || surfaceBends_->on != on) {
            surfaceBends_ = std::make_shared<SurfaceBends>();
            surfaceBends_->on = std::move(on);
        }
    }
    SurfacePoints points(*s);
    auto gridU = [&](double i) { return u0 + (u1 - u0) * i / nu; };
    auto gridV = [&](double j) { return v0 + (v1 - v0) * j / nv; };
    // The grid of a face on a surface sampled for the face before is that
    // face's: only the rows its samples kept are kept again, as empty, so
    // that a point asked for on one is charged as before and made as before.
    std::vector<V3> world;
    if (surfaceBends_ && !surfaceBends_->world.empty()) {
        world = surfaceBends_->world;
        for (int j = 0; j <= nv; ++j) points.touch(gridV(j), true);
    } else {
        world.resize(std::size_t(nu + 1) * (nv + 1));
        for (int j = 0; j <= nv; ++j)
            for (int i = 0; i <= nu; ++i)
                world[std::size_t(i) * (nv + 1) + std::size_t(j)] = placement.apply(points(gridU(i), gridV(j)));
        if (surfaceBends_) surfaceBends_->world = world;
    }
    // Off the grid, a row or column of control points evaluated afresh costs
    // a sixteenth of a sample a point, as the grid's do, and four points of
    // the surface one.
    std::int64_t pointsAsked = 0;
    auto exact = [&](Vec2 g, bool alongU) -> std::optional<V3> {
        const double u = gridU(g.x), v = gridV(g.y);
        const std::int64_t cost = (points.kept(alongU ? v : u, alongU) ? 0 : controls / 16) + (++pointsAsked % 4 == 0);
        if (cost > 0 && !spendSamples(cost)) return std::nullopt;
        return placed(placement, points(u, v, alongU));
    };
    auto anywhere = [&](Vec2 g, bool charged) -> std::optional<V3> {
        if (charged && ++pointsAsked % 4 == 0 && !spendSamples(1)) return std::nullopt;
        return placed(placement, points.anywhere(gridU(g.x), gridV(g.y)));
    };
    // Within the convex hull of its control points (of positive weights),
    // a surface lying within the depths the view already reaches cannot
    // take it deeper.
    bool withinDepths = depthsReached.has_value();
    for (std::size_t r = 0; r < s->control.size() && withinDepths; ++r)
        for (std::size_t c = 0; c < s->control[r].size() && withinDepths; ++c) {
            const double d = placement.apply(s->control[r][c]).dot(axes.toward) * scale;
            withinDepths = d >= depthsReached->first && d <= depthsReached->second &&
                           (s->weights.empty() || s->weights[r][c] > 0);
        }
    // Forward differences, backward at a far side, from one look at the
    // grid's parameters; charged point by point as anywhere's are.
    auto facing = [&](Vec2 g) -> std::optional<double> {
        constexpr double h = 1e-4;
        const double du = g.x + h <= nu ? h : -h, dv = g.y + h <= nv ? h : -h;
        bool paid = true;
        for (int k = 0; k < 3; ++k)
            if (++pointsAsked % 4 == 0 && !spendSamples(1)) paid = false;
        if (!paid) return std::nullopt;
        const Vec2 gu = g + Vec2{du, 0}, gv = g + Vec2{0, dv};
        const auto three = points.anywhere3({gridU(g.x), gridU(gu.x), gridU(gv.x)}, {gridV(g.y), gridV(gu.y), gridV(gv.y)});
        const V3 here = placed(placement, three[0]), u1 = placed(placement, three[1]), v1 = placed(placement, three[2]);
        return (u1 - here).cross(v1 - here).dot(axes.toward) * (du * dv > 0 ? 1 : -1);
    };
    if (!surfaceBends_)
        return sampledSilhouette(face, placement, {nu, nv, world, exact, anywhere, facing, withinDepths, nullptr});
    surfaceBends_->asked = &pointsAsked;
    surfaceBends_->askedAgain = [&](const std::pair<Vec2, bool>* asks, std::size_t n) {
        // What exact would charge for each, the rows and columns it keeps
        // counted as it goes: of a parameter that is not a number, whose
        // place among those kept the map decides, none is given again.
        std::vector<double> keptNow[2];
        std::int64_t total = 0, count = pointsAsked;
        for (std::size_t k = 0; k < n; ++k) {
            const auto [g, alongU] = asks[k];
            const double at = alongU ? gridV(g.y) : gridU(g.x);
            if (std::isnan(at)) return false;
            auto& now = keptNow[alongU ? 1 : 0];
            const bool known = points.kept(at, alongU) || std::find(now.begin(), now.end(), at) != now.end();
            if (!known) now.push_back(at);
            total += (known ? 0 : controls / 16) + (++count % 4 == 0);
        }
        if (samplesSpent_ + total > samplesAllowed()) return false;
        for (std::size_t k = 0; k < n; ++k) points.touch(asks[k].second ? gridV(asks[k].first.y) : gridU(asks[k].first.x), asks[k].second);
        pointsAsked = count;
        if (total > 0) spendSamples(total);
        return true;
    };
    auto traced = sampledSilhouette(face, placement, {nu, nv, world, exact, anywhere, facing, withinDepths, surfaceBends_.get()});
    surfaceBends_->asked = nullptr;
    surfaceBends_->askedAgain = nullptr;
    return traced;
}

// A surface swept by a profile (a B-spline or a circle) about an axis,
// sampled along the profile and round the whole turn: the face's loops pick
// the part it covers.
STEPExtractor::Silhouette STEPExtractor::revolutionSilhouette(const STEPEntity& face, const STEPEntity& surfaceEntity,
                                                              const Placement& placement) {
    Silhouette out;
    const auto* profileEntity = file.entity(surfaceEntity[1]);
    const auto* axisEntity = file.entity(surfaceEntity[2]);
    if (!profileEntity || !axisEntity || axisEntity->name() != "AXIS1_PLACEMENT") return out;
    auto origin = point((*axisEntity)[1]);
    auto axis = axisEntity->args().size() > 2 ? direction((*axisEntity)[2]) : std::optional<V3>(V3{0, 0, 1});
    if (!origin || !axis || !(axis->length() > 0)) return out;
    const V3 a = *axis * (1 / axis->length());

    // The profile's points, in the file's coordinates.
    std::vector<V3> profile;
    int nu = 0;
    if (profileEntity->name() == "CIRCLE") {
        auto frame = STEPExtractor::placement((*profileEntity)[1]);
        auto radius = (*profileEntity)[2].asDouble();
        if (!frame || !radius || !(*radius > 0) || !std::isfinite(*radius)) return out;
        nu = maxSamples;
        for (int i = 0; i <= nu; ++i) {
            const double t = 2 * std::numbers::pi * i / nu;
            profile.push_back(frame->apply(V3{std::cos(t), std::sin(t), 0} * *radius));
        }
    } else if (auto curve = spline(*profileEntity)) {
        const std::size_t n = curve->control.size();
        if (curve->knots.size() < n + 1 || std::size_t(curve->degree) >= n) return out;
        const double u0 = curve->knots[std::size_t(curve->degree)], u1 = curve->knots[n];
        if (!(u1 > u0)) return out;
        nu = std::clamp(int(n) * samplesPerControl, minSamples, maxSamples);
        std::vector<std::array<double, 4>> net;
        for (std::size_t k = 0; k < n; ++k) {
            const double weight = curve->weights ? (*curve->weights)[k] : 1.0;
            const V3& c = curve->control[k];
            net.push_back({c.x * weight, c.y * weight, c.z * weight, weight});
        }
        for (int i = 0; i <= nu; ++i) {
            const double u = u0 + (u1 - u0) * i / nu;
            const auto p = bSplinePoint(curve->degree, curve->knots, net, {}, u);
            profile.push_back(V3{p[0], p[1], p[2]} * (1 / p[3]));
        }
    } else {
        return out;
    }
    // Round the turn enough samples that the chord between two lies within
    // half a micrometre of the widest circle, and at least a sample every 5.6
    // degrees: at 64 a screw head's rim of 5.18 mm, seen end on, came 6 µm
    // inside its circle each side. At most 256, 4 µm on a radius of 50 mm, so
    // that a face takes at most 8,500 samples of the budget.
    double widest = 0;
    for (const auto& q : profile) {
        const V3 d = q - *origin;
        widest = std::max(widest, (d - a * d.dot(a)).length());
    }
    constexpr int minTurnSamples = 64, maxTurnSamples = 256;
    constexpr double turnSagittaMM = 0.0005;
    const double perTurn = std::numbers::pi / std::sqrt(2 * turnSagittaMM / std::max(widest * scale, 1e-9));
    // A whole number of quarter turns, so that a profile square to the view
    // is sampled where it reaches furthest across.
    const int nv = perTurn < maxTurnSamples ? std::max(minTurnSamples, 4 * int(std::ceil(perTurn / 4))) : maxTurnSamples;
    if (!spendSamples(std::int64_t(nu + 1) * (nv + 1))) return out;
    std::vector<V3> world(std::size_t(nu + 1) * (nv + 1));
    for (int i = 0; i <= nu; ++i) {
        // The profile point about the axis: its part along the axis, and the
        // part across it turned in its plane.
        const V3 d = profile[std::size_t(i)] - *origin;
        const V3 along = a * d.dot(a), across = d - along, side = a.cross(across);
        for (int j = 0; j <= nv; ++j) {
            const double t = 2 * std::numbers::pi * j / nv;
            world[std::size_t(i) * (nv + 1) + std::size_t(j)] =
                placement.apply(*origin + along + across * std::cos(t) + side * std::sin(t));
        }
    }
    return sampledSilhouette(face, placement, {nu, nv, world, {}, {}, {}, false, nullptr});
}

namespace {

// The surface's samples for one face, in the view's placement, with how it
// faces the view at each and the sides along which it closes.
struct SampleGrid {
    int nu = 0, nv = 0;
    const std::vector<V3>* world = nullptr;
    bool closedU = false, closedV = false;
    // The normal from the grid's neighbours, dotted with the view.
    std::vector<double> facing;
    // Whether two samples beside each other face opposite ways.
    bool turns = false;
    // A typical cell's side.
    double cellSide = 0;

    const V3& at(int i, int j) const { return (*world)[std::size_t(i) * (nv + 1) + std::size_t(j)]; }
    double f(int i, int j) const { return facing[std::size_t(i) * (nv + 1) + std::size_t(j)]; }
    // Grid coordinates in the first turn of each closed side.
    Vec2 wrapped(Vec2 p) const {
        if (closedU) p.x -= nu * std::floor(p.x / nu);
        if (closedV) p.y -= nv * std::floor(p.y / nv);
        return p;
    }
};

// None where a sample is not a number.
std::optional<SampleGrid> sampledGrid(const STEPExtractor::SampledSurface& surface, V3 toward, double scale,
                                      double joinTolerance) {
    for (const auto& p : surface.world)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
    SampleGrid grid;
    const int nu = grid.nu = surface.nu, nv = grid.nv = surface.nv;
    grid.world = &surface.world;
    auto at = [&](int i, int j) -> const V3& { return grid.at(i, j); };
    // A surface closed along a side has its first and last rows alike.
    auto closedAlong = [&](bool alongU) {
        const int n = alongU ? nv : nu;
        for (int k = 0; k <= n; ++k) {
            const V3 d = alongU ? at(0, k) - at(nu, k) : at(k, 0) - at(k, nv);
            if (d.length() * scale > joinTolerance) return false;
        }
        return true;
    };
    const bool closedU = grid.closedU = closedAlong(true), closedV = grid.closedV = closedAlong(false);
    // Across the seam of a closed surface the neighbours are those over it,
    // so that both copies of the seam's row face alike and a contour along
    // the seam is kept.
    grid.facing.resize(surface.world.size());
    auto before = [](int k, int n, bool closed) { return k > 0 ? k - 1 : closed ? n - 1 : 0; };
    auto after = [](int k, int n, bool closed) { return k < n ? k + 1 : closed ? 1 : n; };
    for (int i = 0; i <= nu; ++i)
        for (int j = 0; j <= nv; ++j) {
            const V3 du = at(after(i, nu, closedU), j) - at(before(i, nu, closedU), j);
            const V3 dv = at(i, after(j, nv, closedV)) - at(i, before(j, nv, closedV));
            grid.facing[std::size_t(i) * (nv + 1) + std::size_t(j)] = du.cross(dv).dot(toward);
        }
    auto f = [&](int i, int j) { return grid.f(i, j); };
    for (int i = 0; i <= nu && !grid.turns; ++i)
        for (int j = 0; j <= nv && !grid.turns; ++j)
            grid.turns = (i < nu && (f(i, j) > 0) != (f(i + 1, j) > 0)) || (j < nv && (f(i, j) > 0) != (f(i, j + 1) > 0));
    // A stretch of a loop no longer than a typical cell side, so that a
    // straight edge follows the surface's parameters between its ends.
    for (int i = 0; i < nu; ++i) grid.cellSide += (at(i + 1, nv / 2) - at(i, nv / 2)).length() / (nu + nv);
    for (int j = 0; j < nv; ++j) grid.cellSide += (at(nu / 2, j + 1) - at(nu / 2, j)).length() / (nu + nv);
    return grid;
}

// Boxes that hold samples or cells, and how near a point can come to what
// they hold (a hair less, so that nothing nearer is passed over): the
// searches of a loop's points pass over the runs of samples along a row, and
// the cells, whose boxes lie farther than the nearest found so far, in the
// order they would look at them, and so find what a full scan finds.
struct Box {
    V3 lo, hi;
    Box including(const V3& p) const {
        return {{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)},
                {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)}};
    }
};
constexpr Box noBox{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
double boxBound(const Box& b, const V3& q) {
    auto out = [](double lo, double hi, double x) { return x < lo ? lo - x : x > hi ? x - hi : 0; };
    const double x = out(b.lo.x, b.hi.x, q.x), y = out(b.lo.y, b.hi.y, q.y), z = out(b.lo.z, b.hi.z, q.z);
    return (x * x + y * y + z * z) * (1 - 1e-9);
}

// The nearest point of one of a cell's two triangles, each by a corner and
// its two sides, as its distance squared and its grid point; across the seam
// of a closed surface, the cell of the next turn. None for a cell off the
// grid or a flat triangle.
std::optional<std::pair<double, Vec2>> onTriangle(const SampleGrid& grid, V3 q, int gi, int gj, int half) {
    const int nu = grid.nu, nv = grid.nv;
    auto at = [&](int i, int j) -> const V3& { return grid.at(i, j); };
    const int i = grid.closedU ? ((gi % nu) + nu) % nu : gi, j = grid.closedV ? ((gj % nv) + nv) % nv : gj;
    if (i < 0 || i >= nu || j < 0 || j >= nv) return std::nullopt;
    const Vec2 c0 = half ? Vec2{double(gi + 1), double(gj + 1)} : Vec2{double(gi), double(gj)};
    const V3 p0 = half ? at(i + 1, j + 1) : at(i, j);
    const V3 e1 = (half ? at(i, j + 1) : at(i + 1, j)) - p0;
    const V3 e2 = (half ? at(i + 1, j) : at(i, j + 1)) - p0;
    const Vec2 d1 = half ? Vec2{-1, 0} : Vec2{1, 0}, d2 = half ? Vec2{0, -1} : Vec2{0, 1};
    const double a = e1.dot(e1), b = e1.dot(e2), c = e2.dot(e2), det = a * c - b * b;
    if (!(det > 0)) return std::nullopt;
    const V3 w = q - p0;
    double s1 = (c * w.dot(e1) - b * w.dot(e2)) / det, s2 = (a * w.dot(e2) - b * w.dot(e1)) / det;
    if (s1 < 0 || s2 < 0 || s1 + s2 > 1) {
        // Off the triangle: the nearest point of its sides, each from a
        // corner (x1, x2) to the next (y1, y2), given by its start, direction
        // and length squared; the first and last are the edges above.
        double bs = INFINITY, b1 = 0, b2 = 0;
        auto side = [&](const V3& from, const V3& along, double l2, double x1, double x2, double y1, double y2) {
            const double t = l2 > 0 ? std::clamp((q - from).dot(along) / l2, 0.0, 1.0) : 0;
            const V3 d = from + along * t - q;
            if (d.dot(d) < bs) bs = d.dot(d), b1 = x1 + (y1 - x1) * t, b2 = x2 + (y2 - x2) * t;
        };
        const V3 across = e2 - e1;
        side(p0, e1, a, 0, 0, 1, 0);
        side(p0 + e1, across, across.dot(across), 1, 0, 0, 1);
        side(p0 + e2, e2 * -1.0, c, 0, 1, 0, 0);
        s1 = b1, s2 = b2;
    }
    const V3 d = p0 + e1 * s1 + e2 * s2 - q;
    return std::pair{d.dot(d), c0 + d1 * s1 + d2 * s2};
}

// How near a cell's triangles can come: the distance to the box of its
// corners, which holds them. Made where it is asked for: with most of a
// loop's points carried on from the last, the searches ask for far fewer
// cells than the grid has.
double cellBound(const SampleGrid& grid, V3 q, int gi, int gj) {
    const int nu = grid.nu, nv = grid.nv;
    const int i = grid.closedU ? ((gi % nu) + nu) % nu : gi, j = grid.closedV ? ((gj % nv) + nv) % nv : gj;
    if (i < 0 || i >= nu || j < 0 || j >= nv) return double(INFINITY);
    return boxBound(noBox.including(grid.at(i, j)).including(grid.at(i + 1, j)).including(grid.at(i, j + 1)).including(grid.at(i + 1, j + 1)), q);
}

// A loop in grid coordinates, unwrapped, and which closed side it goes round:
// 1 along u, 2 along v.
struct GridLoop {
    std::vector<Vec2> uv;
    int round = 0;
};

// A loop's points on the grid, and of each the loop's own point and how far
// from it squared the surface's point found lies.
struct LoopOnGrid {
    std::vector<Vec2> uv;
    std::vector<std::pair<V3, double>> found;
};

// Where a loop's point came to rest on the surface: how far off squared, and
// whether the last step came no nearer by less than the settled distance.
struct Foot {
    Vec2 at;
    double offSq = INFINITY;
    bool footed = false;
};

// The surface's partials where the last step was taken: a loop's next point
// lies a fraction of a cell on, where they have hardly changed, and a first
// step by them saves two points of the surface. Taken afresh where that step
// comes no nearer.
struct Partials {
    V3 u, v;
    bool known = false;
};

// The sample nearest a point, and how far from it squared.
struct NearestSample {
    int i = 0, j = 0;
    double sq = INFINITY;
};

// A loop's point found by a search of the grid: where it lies on the grid,
// how far off the surface squared, and the sample it lies nearest.
struct Searched {
    Vec2 at;
    double offSq = INFINITY;
    int i = 0, j = 0;
};

// The face's loops on the grid and what they keep of it.
struct Trim {
    // Each loop and its copies a turn away, and of each the sides the
    // face's edges make.
    std::vector<std::vector<Vec2>> loopsUV;
    std::vector<std::size_t> loopEdges;
    // Whether the contour is clipped to the loops: not where they map onto
    // no area or go round the surface.
    bool trimmed = false;

    // A point on a loop counts as inside: a contour along the seam of a
    // closed surface runs on the loop the seam edge makes there. Not on the
    // sides closing a loop round the surface, which may run along the seam.
    static constexpr double onLoop = 1e-6;
    // Each loop's box, a hair wider: a point or a piece clear of it neither
    // lies on the loop nor crosses it, and the loop's copies a turn away are
    // passed over. Tested against every side of every copy, the contour's
    // pieces of a spring's faces took a third of the view.
    std::vector<Rect2> loopBoxes;
    // And the boxes of each run of a loop's sides, as wide, so that a piece
    // is tested against the sides near it alone: a spring's loops of
    // hundreds of points, and their copies a turn away, took a fifth of its
    // view.
    static constexpr std::size_t sidesARun = 16;
    std::vector<std::vector<Rect2>> runBoxesUV;
    // And the boxes of each group of runs, holding theirs: a piece clear of
    // one is clear of every run in it, and the group's sides are passed over
    // at once. Run by run, a spring face's contour pieces each looked at
    // the boxes of every run of its loops' copies, four times over.
    static constexpr std::size_t runsAGroup = 8, sidesAGroup = sidesARun * runsAGroup;
    std::vector<std::vector<Rect2>> groupBoxesUV;

    bool inside(Vec2 p) const;
    // The stretches of a contour piece inside the loops, as fractions of it.
    void covered(Vec2 a, Vec2 b, std::vector<Interval01>& kept) const;

private:
    bool crossedOddly(std::size_t m, Vec2 p) const;
    // Whether loop m's sides from k on lie in a group or run whose box is
    // clear, k then at the last of them.
    template <class Clear> bool passedOver(std::size_t m, std::size_t& k, Clear clear) const {
        if (k % sidesAGroup == 0 && clear(groupBoxesUV[m][k / sidesAGroup])) {
            k += sidesAGroup - 1;
            return true;
        }
        if (k % sidesARun == 0 && clear(runBoxesUV[m][k / sidesARun])) {
            k += sidesARun - 1;
            return true;
        }
        return false;
    }
    template <class At> void nearPiece(const Rect2& piece, At&& at) const;
    mutable std::vector<double> cuts;
};

// Whether a ray from p along x crosses loop m an odd number of times, as
// points::contains counts: a run of sides whose box lies wholly above or
// below p has no side that passes p's height, and is passed over.
bool Trim::crossedOddly(std::size_t m, Vec2 p) const {
    const auto& l = loopsUV[m];
    const std::size_t n = l.size();
    if (n < 3) return false;
    bool odd = false;
    const auto& runs = runBoxesUV[m];
    const auto& groups = groupBoxesUV[m];
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (r % runsAGroup == 0 && !(p.y >= groups[r / runsAGroup].minY && p.y < groups[r / runsAGroup].maxY)) {
            r += runsAGroup - 1;
            continue;
        }
        if (!(p.y >= runs[r].minY && p.y < runs[r].maxY)) continue;
        // The sides from the run's first point to its last.
        for (std::size_t i = r * sidesARun + 1; i <= std::min((r + 1) * sidesARun, n); ++i) {
            const Vec2 pi = l[i < n ? i : 0], pj = l[i - 1];
            if ((p.y < pi.y) != (p.y < pj.y) && p.x < pi.x + (pj.x - pi.x) * (p.y - pi.y) / (pj.y - pi.y)) odd = !odd;
        }
    }
    return odd;
}

bool Trim::inside(Vec2 p) const {
    bool in = false;
    for (std::size_t m = 0; m < loopsUV.size(); ++m) {
        if (!loopBoxes[m].contains(p)) continue;
        const auto& l = loopsUV[m];
        for (std::size_t k = 0; k < loopEdges[m]; ++k) {
            // The sides of a run whose box (wider than the distance that
            // counts) misses the point lie too far from it.
            if (passedOver(m, k, [&](const Rect2& box) { return !box.contains(p); })) continue;
            const Vec2 a = l[k], ab = l[k + 1 < l.size() ? k + 1 : 0] - a;
            const double l2 = ab.lengthSquared();
            const double t = l2 > 0 ? std::clamp((p - a).dot(ab) / l2, 0.0, 1.0) : 0;
            if (p.distance(a + ab * t) < onLoop) return true;
        }
        in = in != crossedOddly(m, p);
    }
    return in;
}

// Each point of a loop, by its loop, whose run of sides lies near a piece.
template <class At> void Trim::nearPiece(const Rect2& piece, At&& at) const {
    for (std::size_t m = 0; m < loopsUV.size(); ++m) {
        if (!loopBoxes[m].intersects(piece)) continue;
        for (std::size_t k = 0; k < loopsUV[m].size(); ++k) {
            if (passedOver(m, k, [&](const Rect2& box) { return !box.intersects(piece); })) continue;
            at(loopsUV[m], k);
        }
    }
}

void Trim::covered(Vec2 a, Vec2 b, std::vector<Interval01>& kept) const {
    kept.clear();
    cuts.assign({0.0, 1.0});
    const Vec2 ab = b - a;
    const Rect2 piece(a, b);
    nearPiece(piece, [&](const std::vector<Vec2>& l, std::size_t k) {
        const Vec2 c = l[k], cd = l[k + 1 < l.size() ? k + 1 : 0] - c;
        const double den = ab.x * cd.y - ab.y * cd.x;
        if (std::fabs(den) < 1e-15) return;
        const Vec2 ac = c - a;
        const double t = (ac.x * cd.y - ac.y * cd.x) / den, u = (ac.x * ab.y - ac.y * ab.x) / den;
        if (t > 0 && t < 1 && u >= 0 && u <= 1) cuts.push_back(t);
    });
    // A piece running along a loop's side, within a hair of it, counts as
    // inside; past the side's end, where the surface goes on beyond the face,
    // it crosses nothing. It is cut where it passes each of the loop's
    // points, so that its parts past them are told on their own.
    const double l2 = ab.lengthSquared();
    if (l2 > 0)
        nearPiece(piece, [&](const std::vector<Vec2>& l, std::size_t k) {
            const Vec2 c = l[k];
            const double t = (c - a).dot(ab) / l2;
            if (t > 0 && t < 1 && c.distance(a + ab * t) < onLoop) cuts.push_back(t);
        });
    std::sort(cuts.begin(), cuts.end());
    for (std::size_t k = 1; k < cuts.size(); ++k) {
        if (cuts[k] - cuts[k - 1] < 1e-9 || !inside(a.lerp(b, (cuts[k - 1] + cuts[k]) / 2))) continue;
        if (!kept.empty() && std::fabs(kept.back().to - cuts[k - 1]) < 1e-9) kept.back().to = cuts[k];
        else kept.push_back({cuts[k - 1], cuts[k]});
    }
}

// The loops on the grid as they bound it: pairs of loops round the surface
// closed into the bands between them, each loop's copies a turn away, and
// whether they trim the surface at all.
Trim trimOf(const SampleGrid& grid, std::vector<GridLoop> unwrapped, double scale, double joinTolerance) {
    const int nu = grid.nu, nv = grid.nv;
    const bool closedU = grid.closedU, closedV = grid.closedV;
    Trim trim;
    bool goesRound = false;
    // Pairs of loops round the surface along one side bound the bands
    // between them: each is closed a turn on and then round past the open
    // side across, and the bands are what an odd number of those regions
    // cover. An odd number, whose face holds a pole or an end left open, and
    // loops round both ways bound nothing.
    int roundSides = 0, roundCount = 0;
    for (const auto& [uv, round] : unwrapped)
        if (round) roundSides |= round, ++roundCount;
    if ((roundSides == 1 || roundSides == 2) && roundCount % 2 == 0) {
        const bool alongU = roundSides == 1;
        constexpr double beyond = -1;
        if (alongU ? closedV : closedU) goesRound = true;
        else
            for (auto& [uv, round] : unwrapped) {
                if (!round) continue;
                const Vec2 first = uv.front();
                const double turns = std::round(alongU ? (uv.back().x - first.x) / nu : (uv.back().y - first.y) / nv);
                if (std::fabs(turns) != 1) {
                    goesRound = true;
                    break;
                }
                const Vec2 turned = first + (alongU ? Vec2{turns * nu, 0} : Vec2{0, turns * nv});
                uv.push_back(turned);
                uv.push_back(alongU ? Vec2{turned.x, beyond} : Vec2{beyond, turned.y});
                uv.push_back(alongU ? Vec2{first.x, beyond} : Vec2{beyond, first.y});
            }
    } else if (roundSides) {
        goesRound = true;
    }
    // Unwrapped, a loop can reach into the turns either side: their copies
    // bring those parts onto the grid. A loop closed round the surface spans
    // a turn from anywhere in the grid's first or last, either way: copies
    // two turns either side cover the whole grid with its far row.
    for (const auto& [uv, round] : unwrapped) {
        const int turnsU = closedU ? (round == 1 ? 2 : 1) : 0, turnsV = closedV ? (round == 2 ? 2 : 1) : 0;
        for (int du = -turnsU; du <= turnsU; ++du)
            for (int dv = -turnsV; dv <= turnsV; ++dv) {
                std::vector<Vec2> copy = uv;
                for (auto& q : copy) q = q + Vec2{double(du * nu), double(dv * nv)};
                trim.loopsUV.push_back(std::move(copy));
                trim.loopEdges.push_back(round && !goesRound ? uv.size() - 3 : uv.size());
            }
    }
    // Loops that map onto no area (a seam, a pole) keep the whole grid. Told
    // by their area against nothing, on the fine step their points keep, and
    // not against a cell: a face of 4 × 8 mm on a surface whose net spans
    // 700 mm covered half a cell, and kept the whole surface's silhouette.
    // Only a closed side or a pole has such loops: on an open surface a
    // loop of no area bounds no area, and keeps nothing.
    double loopArea = 0;
    for (const auto& l : trim.loopsUV) loopArea += std::fabs(points::signedArea(l));
    auto pole = [&](bool alongU, int k) {
        const int n = alongU ? nu : nv;
        for (int m = 1; m <= n; ++m)
            if (((alongU ? grid.at(m, k) : grid.at(k, m)) - (alongU ? grid.at(0, k) : grid.at(k, 0))).length() * scale > joinTolerance)
                return false;
        return true;
    };
    const bool seamOrPole = closedU || closedV || pole(true, 0) || pole(true, nv) || pole(false, 0) || pole(false, nu);
    trim.trimmed = (loopArea > 0x1p-20 || (!trim.loopsUV.empty() && !seamOrPole)) && !goesRound;
    constexpr double onLoop = Trim::onLoop;
    for (const auto& l : trim.loopsUV) {
        Rect2 box = Rect2::empty;
        for (const Vec2 p : l) box = box.including(p);
        trim.loopBoxes.push_back(box.expanded(2 * onLoop));
    }
    for (const auto& l : trim.loopsUV) {
        auto& runs = trim.runBoxesUV.emplace_back();
        for (std::size_t k = 0; k < l.size(); k += Trim::sidesARun) {
            Rect2 box = Rect2::empty;
            for (std::size_t e = k; e <= std::min(k + Trim::sidesARun, l.size()); ++e) box = box.including(l[e < l.size() ? e : 0]);
            runs.push_back(box.expanded(2 * onLoop));
        }
    }
    for (const auto& runs : trim.runBoxesUV) {
        auto& groups = trim.groupBoxesUV.emplace_back();
        for (std::size_t r = 0; r < runs.size(); ++r) {
            if (r % Trim::runsAGroup == 0) groups.push_back(Rect2::empty);
            groups.back() = groups.back().including(runs[r].minPoint()).including(runs[r].maxPoint());
        }
    }
    return trim;
}

// A contour's pieces between the crossings of the grid's cells, each a
// straight piece drawn; of each, the ends by which it is told along an edge;
// and the longest side, drawn, of a cell it crosses.
struct Contour {
    std::vector<PathCurve> curves;
    std::vector<std::pair<Vec2, Vec2>> judged;
    double cellSize = 0;
};

// The pieces of the faces' edges as drawn, each a pair of points, and the
// looks for those near a point: within a cell's side of the contour, filed
// by the cells of a grid as wide as that look, farther by runs of them.
class EdgesNear {
public:
    EdgesNear(std::vector<Vec2> drawn, double alongEdge) : drawn(std::move(drawn)), alongEdge(alongEdge), along(this->drawn, alongEdge) {}
    // Whether some piece lies nearer than the look along an edge: the first
    // found tells, where the nearest would look through them all.
    bool alongDrawn(Vec2 p) const {
        auto nearer = [&](std::size_t k) { return p.distance(nearestOf(k, p)) < alongEdge; };
        if (const auto found = along.anyNear(p, nearer)) return *found;
        for (std::size_t k = 0; k + 1 < drawn.size(); k += 2)
            if (nearer(k)) return true;
        return false;
    }
    // The nearest point of the pieces, if one lies within the distance, and
    // how far.
    std::pair<std::optional<Vec2>, double> nearestDrawn(Vec2 p, double within);

private:
    Vec2 nearestOf(std::size_t k, Vec2 p) const {
        const Vec2 a = drawn[k], ab = drawn[k + 1] - a;
        const double l2 = ab.lengthSquared();
        return l2 > 0 ? a + ab * std::clamp((p - a).dot(ab) / l2, 0.0, 1.0) : a;
    }
    const std::vector<Vec2> drawn;
    const double alongEdge;
    const FiledPieces along;
    std::vector<std::size_t> near;
    // The boxes of each run of drawn pieces, made at the first far look: a
    // run whose box lies no nearer than the nearest found so far holds none
    // nearer, and is passed over in the order the pieces are looked at. A
    // billionth of the box's size wider, for the roundings of a piece's
    // nearest point and its distance. Looking at each of a spring face's
    // ten thousand pieces for each loose end took a twelfth of its view.
    static constexpr std::size_t piecesARun = 16;
    std::vector<Rect2> drawnRuns;
};

std::pair<std::optional<Vec2>, double> EdgesNear::nearestDrawn(Vec2 p, double within) {
    auto farFrom = [](const Rect2& box, Vec2 p) {
        const double x = p.x < box.minX ? box.minX - p.x : p.x > box.maxX ? p.x - box.maxX : 0;
        const double y = p.y < box.minY ? box.minY - p.y : p.y > box.maxY ? p.y - box.maxY : 0;
        return std::sqrt(x * x + y * y);
    };
    double best = within;
    std::optional<Vec2> nearest;
    auto look = [&](std::size_t k) {
        const Vec2 q = nearestOf(k, p);
        if (const double d = p.distance(q); d < best) best = d, nearest = q;
    };
    near.clear();
    if (within <= along.side && along.near(p, near)) {
        for (std::size_t k : near) look(k);
        return std::pair{nearest, best};
    }
    const std::size_t pieces = drawn.size() / 2;
    if (drawnRuns.empty())
        for (std::size_t r = 0; r * piecesARun < pieces; ++r) {
            Rect2 box = Rect2::empty;
            for (std::size_t k = r * piecesARun; k < std::min(pieces, (r + 1) * piecesARun); ++k)
                box = box.including(drawn[2 * k]).including(drawn[2 * k + 1]);
            const double size = std::max({std::fabs(box.minX), std::fabs(box.maxX), std::fabs(box.minY),
                                          std::fabs(box.maxY), box.width(), box.height()});
            drawnRuns.push_back(box.expanded(1e-9 * size));
        }
    for (std::size_t r = 0; r < drawnRuns.size(); ++r) {
        if (!(farFrom(drawnRuns[r], p) < best)) continue;
        for (std::size_t k = r * piecesARun; k < std::min(pieces, (r + 1) * piecesARun); ++k) look(2 * k);
    }
    return std::pair{nearest, best};
}

// A contour piece along an edge, as on the seam of a surface turned side-on,
// is the edge drawn again within the samples' chords: the trace is given the
// edge alone.
std::vector<PathCurve> offEdges(Contour contour, const EdgesNear& edges) {
    std::vector<PathCurve>& curves = contour.curves;
    std::size_t keptCurves = 0;
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const auto [a, b] = contour.judged[c];
        if (edges.alongDrawn(a) && edges.alongDrawn(b) && edges.alongDrawn(a.lerp(b, 0.5))) continue;
        if (keptCurves != c) curves[keptCurves] = std::move(curves[c]);
        ++keptCurves;
    }
    curves.resize(keptCurves);
    return std::move(curves);
}

// The contour stops within a cell of the face's edges, where the trace could
// not join it: each loose end is carried to the nearest point of the edges
// as drawn, if one lies within the distance.
std::vector<PathCurve> joinsToEdges(const std::vector<PathCurve>& curves, EdgesNear& edges, double within) {
    auto key = [](Vec2 p) { return std::pair{std::llround(p.x * 1e7), std::llround(p.y * 1e7)}; };
    // The ends by their keys, sorted, an end loose where its key is there
    // once: a map of a spring face's ten thousand ends, a node each, took a
    // sixtieth of its side view.
    std::vector<std::pair<long long, long long>> ends;
    ends.reserve(2 * curves.size());
    for (const auto& c : curves) ends.insert(ends.end(), {key(c.start), key(c.segments.back().to)});
    std::sort(ends.begin(), ends.end());
    auto loose = [&](Vec2 p) {
        const auto [from, to] = std::equal_range(ends.begin(), ends.end(), key(p));
        return to - from == 1;
    };
    std::vector<PathCurve> joins;
    for (const auto& c : curves)
        for (Vec2 p : {c.start, c.segments.back().to}) {
            if (!loose(p)) continue;
            const auto [nearest, best] = edges.nearestDrawn(p, within);
            if (nearest && best > 1e-9) joins.push_back(PathCurve(p, {PathSegment::line(*nearest)}));
        }
    return joins;
}

} // namespace

class STEPExtractor::SampledSteps {
public:
    SampledSteps(STEPExtractor& ex, const STEPEntity& face, const Placement& placement, const SampledSurface& surface,
                 const SampleGrid& grid)
        : ex(ex), face(face), placement(placement), surface(surface), grid(grid), nu(grid.nu), nv(grid.nv),
          settled(1e-7 / ex.scale), offSheet(ex.joinTolerance / 2 / ex.scale) {}

    // The face's loops in grid coordinates: each point at the nearest sample,
    // found among every eighth sample first, then around that one, then
    // carried onto the nearest of the grid's triangles about that sample,
    // where the contour lies too.
    std::vector<GridLoop> paramLoops();
    // The nearest and furthest samples inside the loops, polished on the
    // surface.
    std::vector<V3> extremes(const Trim& trim) const;
    // Marching squares: each cell's crossings on its sides, joined in pairs,
    // with their bends, and clipped to the loops.
    Contour contour(const Trim& trim);
    // The face's edges as drawn, in pairs of points.
    std::vector<Vec2> drawnEdges();

private:
    const V3& at(int i, int j) const { return grid.at(i, j); }
    // The loop's points in the view's placement, none farther apart than a
    // cell's side.
    std::vector<V3> loopPoints(const STEPEntity& loopEntity);
    LoopOnGrid onGrid(const std::vector<V3>& loop) const;
    LoopOnGrid onItsSheet(LoopOnGrid loop) const;
    std::optional<std::pair<Vec2, double>> seated(V3 q) const;
    Foot onSurface(Vec2 g, V3 q, Partials* kept = nullptr) const;
    bool footedOn(const Foot& foot) const {
        return (foot.offSq <= settled * settled || (foot.footed && foot.offSq <= offSheet * offSheet)) && spread(foot.at);
    }
    bool spread(Vec2 g) const;
    Vec2 snapped(Vec2 best, const Vec2* beside) const;
    Searched searched(V3 q, int lastI, int lastJ, const std::vector<Vec2>& uv) const;
    NearestSample nearestSample(V3 q, int lastI, int lastJ) const;
    Vec2 onNearestTriangle(V3 q, NearestSample sample) const;
    std::optional<Foot> besideLast(V3 q, Vec2 best, Vec2 last) const;
    std::optional<V3> askFor(Vec2 g, bool alongU);
    std::optional<double> trueFacing(Vec2 g, bool alongU);
    double searchedSide(int i, int j, bool alongI);
    double sideCrossing(int i, int j, bool alongI);
    std::optional<V3> onSide(Vec2 g, bool alongU);
    void bend(Vec2 a, V3 pa, Vec2 b, V3 pb, int depth);
    const std::vector<std::pair<Vec2, V3>>& bendAcross(Vec2 a, V3 pa, Vec2 b, V3 pb);

    STEPExtractor& ex;
    const STEPEntity& face;
    const Placement& placement;
    const SampledSurface& surface;
    const SampleGrid& grid;
    const int nu, nv;
    // A loop's point on the surface itself, from where it lies on the grid's
    // triangles, by Gauss-Newton steps on the distance: between samples the
    // triangles stand off a curved surface by the square of the step.
    // Stopped within a tenth of a nanometre. Its points are not charged to
    // the budget, as the search of the triangles before them is not: each is
    // bounded by the loop's charged samples, and holds nothing. Charged, they
    // took four or five times a loop's points; on a part of ten copies of a
    // few trimmed spline faces that spent the view's budget, and what was
    // sampled after it was dropped or drawn straight.
    const double settled;
    // A loop's point within half a micrometre of the surface, where the
    // steps settled (the last moved less than the settled distance), is kept
    // where they took it: the steps, from the last point and at most a cell
    // each, keep to the loop's own sheet, and the grid's search could take
    // it to another only where that one comes nearer still, within a
    // micrometre of this one (the tolerance ends are joined within), so that
    // the two touch. Farther off, the search decides. The points on the
    // chords between a spring's edge samples lie up to 0.5 um off; searched
    // for, they took a twentieth of its front view.
    const double offSheet;
    // Of each row of samples, its box and those of its runs along v.
    static constexpr int run = 8;
    int runs = 0;
    std::vector<Box> rowBoxes, runBoxes;
    // Where the surface itself turns away along a side of the grid, kept per
    // side from its lower corner; none where the surface's facing at the
    // side's ends does not change sign.
    std::vector<double> sideCrossings;
    // The points a side's search asks for, kept for the next face on the
    // surface.
    std::vector<std::pair<Vec2, bool>>* asking = nullptr;
    // A contour piece's points, in grid coordinates and on the surface.
    std::vector<std::pair<Vec2, V3>> chain;
};

std::vector<GridLoop> STEPExtractor::SampledSteps::paramLoops() {
    runs = nv / run + 1;
    rowBoxes.assign(std::size_t(nu + 1), noBox);
    runBoxes.assign(std::size_t(nu + 1) * std::size_t(runs), noBox);
    for (int i = 0; i <= nu; ++i) {
        Box* const row = &runBoxes[std::size_t(i) * std::size_t(runs)];
        for (int j = 0; j <= nv; ++j) row[j / run] = row[j / run].including(at(i, j));
        // A row's box is its runs' together: every run holds a sample.
        for (int k = 0; k < runs; ++k) rowBoxes[std::size_t(i)] = rowBoxes[std::size_t(i)].including(row[k].lo).including(row[k].hi);
    }
    std::vector<GridLoop> unwrapped;
    eachBoundLoop(ex.file, face, [&](const STEPEntity& loopEntity) {
        if (loopEntity.name() != "EDGE_LOOP") return;
        LoopOnGrid loop = onGrid(loopPoints(loopEntity));
        if (surface.anywhere) loop = onItsSheet(std::move(loop));
        const std::vector<Vec2>& uv = loop.uv;
        if (uv.size() < 3) return;
        // A loop round the surface, which ends a turn from where it began,
        // bounds no region of the grid by itself. Only a closed side has
        // turns: along an open one the loop's last points, left out between
        // those taken, can end it far from where it began, as on a wall's
        // seam.
        const bool roundU = grid.closedU && std::fabs(uv.back().x - uv.front().x) > nu / 2.0;
        const bool roundV = grid.closedV && std::fabs(uv.back().y - uv.front().y) > nv / 2.0;
        unwrapped.push_back({std::move(loop.uv), (roundU ? 1 : 0) | (roundV ? 2 : 0)});
    });
    return unwrapped;
}

std::vector<V3> STEPExtractor::SampledSteps::loopPoints(const STEPEntity& loopEntity) {
    std::vector<V3> loop;
    const double cellSide = grid.cellSide;
    if (auto edges = loopEntity[1].asList())
        for (const auto& item : *edges) {
            const auto* oriented = ex.file.entity(item);
            const auto* edge = oriented ? ex.file.entity((*oriented)[3]) : nullptr;
            if (!edge || edge->name() != "EDGE_CURVE") continue;
            auto samples = ex.edgeSamples(*edge);
            auto o = (*oriented)[4].enumValue();
            if (o && *o == "F") std::reverse(samples.begin(), samples.end());
            for (const auto& p : samples) {
                const V3 q = placement.apply(p);
                if (!loop.empty() && cellSide > 0) {
                    const V3 from = loop.back();
                    const int pieces = std::min(64, int(std::ceil((q - from).length() / cellSide)));
                    for (int m = 1; m < pieces; ++m) loop.push_back(from + (q - from) * (double(m) / pieces));
                }
                loop.push_back(q);
            }
        }
    return loop;
}

Foot STEPExtractor::SampledSteps::onSurface(Vec2 g, V3 q, Partials* kept) const {
    const bool closedU = grid.closedU, closedV = grid.closedV;
    auto eval = [&](Vec2 p) { return surface.anywhere(grid.wrapped(p), false); };
    auto keep = [&](Vec2 p) {
        return Vec2{closedU ? p.x : std::clamp(p.x, 0.0, double(nu)), closedV ? p.y : std::clamp(p.y, 0.0, double(nv))};
    };
    Foot foot;
    auto here = eval(g);
    if (!here) {
        foot.at = g;
        return foot;
    }
    double d2 = (*here - q).dot(*here - q);
    for (int step = 0; step < 8 && d2 > settled * settled; ++step) {
        // Forward differences, backward at a far open side.
        auto partial = [&](Vec2 d) -> std::optional<V3> {
            constexpr double h = 1e-5;
            // Apart or not as their distance tells, without its root.
            Vec2 to = keep(g + d * h);
            if (!((to - g).lengthSquared() > 0)) to = keep(g - d * h);
            const auto there = eval(to);
            if (!there || !((to - g).lengthSquared() > 0)) return std::nullopt;
            return (*there - *here) * (1 / ((to - g).dot(d)));
        };
        const bool reused = kept && kept->known && step == 0;
        std::optional<V3> su, sv;
        if (reused) {
            su = kept->u, sv = kept->v;
        } else {
            su = partial({1, 0}), sv = partial({0, 1});
            if (!su || !sv) break;
            if (kept) *kept = {*su, *sv, true};
        }
        const V3 r = q - *here;
        const double a = su->dot(*su), b = su->dot(*sv), c = sv->dot(*sv), det = a * c - b * b;
        if (!(det > 0)) {
            if (reused) {
                kept->known = false;
                continue;
            }
            break;
        }
        Vec2 d{(c * r.dot(*su) - b * r.dot(*sv)) / det, (a * r.dot(*sv) - b * r.dot(*su)) / det};
        // At most a cell a step, so that it cannot leap to a far turn.
        if (const double l = d.length(); l > 1) d = d * (1 / l);
        const Vec2 next = keep(g + d);
        const auto there = eval(next);
        if (!there) break;
        const double n2 = (*there - q).dot(*there - q);
        const double moved = (*there - *here).length();
        if (!(n2 < d2)) {
            if (reused) {
                kept->known = false;
                continue;
            }
            // A step shorter than the settled distance that comes no nearer
            // is one from the foot point itself.
            foot.footed = moved < settled;
            break;
        }
        g = next, here = there, d2 = n2;
        if (moved < settled) {
            foot.footed = true;
            break;
        }
    }
    foot.at = g;
    foot.offSq = d2;
    return foot;
}

// A cell whose corners stand apart, so that the surface's parameters there
// follow its points: not at a pole, where a row of samples is one point.
bool STEPExtractor::SampledSteps::spread(Vec2 g) const {
    g = grid.wrapped(g);
    const int i = std::clamp(int(std::floor(g.x)), 0, nu - 1), j = std::clamp(int(std::floor(g.y)), 0, nv - 1);
    const double least = 1e-6 * grid.cellSide;
    return (at(i + 1, j) - at(i, j)).length() > least && (at(i + 1, j + 1) - at(i, j + 1)).length() > least &&
           (at(i, j + 1) - at(i, j)).length() > least && (at(i + 1, j + 1) - at(i + 1, j)).length() > least;
}

// On a fixed fine step, so that a loop's copies a turn apart meet exactly:
// where they overlapped by a rounding, a contour along the seam there was
// kept outside the face. A step across half the grid crosses the seam of a
// closed surface: the loop goes on in the next turn.
Vec2 STEPExtractor::SampledSteps::snapped(Vec2 best, const Vec2* beside) const {
    constexpr double step = 0x1p-32;
    best = Vec2{std::round(best.x / step) * step, std::round(best.y / step) * step};
    if (beside) {
        if (grid.closedU) best.x += nu * std::round((beside->x - best.x) / nu);
        if (grid.closedV) best.y += nv * std::round((beside->y - best.y) / nv);
    }
    return best;
}

LoopOnGrid STEPExtractor::SampledSteps::onGrid(const std::vector<V3>& loop) const {
    constexpr std::size_t pointsKept = 512;
    LoopOnGrid on;
    std::vector<Vec2>& uv = on.uv;
    const std::size_t stride = std::max<std::size_t>(1, loop.size() / pointsKept);
    int lastI = -1, lastJ = -1;
    auto keepPoint = [&](Vec2 best, V3 q, double offSq) {
        uv.push_back(snapped(best, uv.empty() ? nullptr : &uv.back()));
        on.found.push_back({q, offSq});
    };
    V3 lastQ{}, lastButOneQ{};
    Partials partials;
    for (std::size_t k = 0; k < loop.size(); k += stride) {
        const V3 q = loop[k];
        // The loop goes on from its last point: carried on as the last two
        // went, and stepped onto the surface, a point found there within the
        // settled distance (or settled on within half a micrometre of it: see
        // offSheet) is where the search would take it (which keeps to the loop's
        // own sheet where another comes as near). Off the surface, by a fold,
        // a pole or a far turn, the search decides. It took most of a view of
        // a hundred trimmed spline faces, each point looking through the grid
        // afresh.
        if (surface.anywhere && !uv.empty()) {
            Vec2 from = uv.back();
            if (uv.size() >= 2) {
                const double was = (lastQ - lastButOneQ).length();
                const double ratio = was > 0 ? std::min(2.0, (q - lastQ).length() / was) : 0;
                from = from + (uv.back() - uv[uv.size() - 2]) * ratio;
            }
            if (!grid.closedU) from.x = std::clamp(from.x, 0.0, double(nu));
            if (!grid.closedV) from.y = std::clamp(from.y, 0.0, double(nv));
            const Foot foot = onSurface(from, q, &partials);
            if (footedOn(foot)) {
                const Vec2 w = grid.wrapped(foot.at);
                lastI = std::clamp(int(std::lround(w.x)), 0, nu);
                lastJ = std::clamp(int(std::lround(w.y)), 0, nv);
                lastButOneQ = std::exchange(lastQ, q);
                keepPoint(foot.at, q, foot.offSq);
                continue;
            }
            partials.known = false;
        }
        lastButOneQ = std::exchange(lastQ, q);
        const Searched found = searched(q, lastI, lastJ, uv);
        lastI = found.i;
        lastJ = found.j;
        keepPoint(found.at, q, found.offSq);
    }
    return on;
}

// A loop's point at the nearest sample, carried onto the nearest of the
// grid's triangles about it and stepped onto the surface.
Searched STEPExtractor::SampledSteps::searched(V3 q, int lastI, int lastJ, const std::vector<Vec2>& uv) const {
    const NearestSample sample = nearestSample(q, lastI, lastJ);
    Vec2 best = onNearestTriangle(q, sample);
    double bestOffSq = INFINITY;
    if (surface.anywhere) {
        const Foot foot = onSurface(best, q);
        best = foot.at, bestOffSq = foot.offSq;
    }
    if (surface.anywhere && !uv.empty())
        if (const auto there = besideLast(q, best, uv.back())) best = there->at, bestOffSq = there->offSq;
    return {best, bestOffSq, sample.i, sample.j};
}

// The sample nearest a loop's point, found among every eighth sample first,
// then around that one and the last point's.
NearestSample STEPExtractor::SampledSteps::nearestSample(V3 q, int lastI, int lastJ) const {
    constexpr int coarse = 8;
    const double cellSide = grid.cellSide;
    int bi = 0, bj = 0;
    double nearestSq = INFINITY;
    // The last point's sample is looked at below: none farther than it can
    // be the nearest, and the boxes farther than it are passed over from the
    // first. Consecutive points lie a cell or less apart, so that most of the
    // local scans' runs are.
    double lastSq = INFINITY;
    if (lastI >= 0) lastSq = (at(lastI, lastJ) - q).dot(at(lastI, lastJ) - q);
    // The samples of a scan already looked at (or passed over as farther) in
    // one before: none of them can come nearer now.
    struct Seen {
        int i0 = 0, i1 = -1, j0 = 0, j1 = -1;
    };
    auto nearest = [&](int i0, int i1, int j0, int j1, int step, Seen seen) {
        for (int i = std::max(0, i0); i <= std::min(nu, i1); i += step) {
            if (step == 1 && boxBound(rowBoxes[std::size_t(i)], q) > std::min(nearestSq, lastSq)) continue;
            const bool rowSeen = i >= seen.i0 && i <= seen.i1;
            bool fresh = true; // at the scan's first sample of the row, or the first past those seen
            for (int j = std::max(0, j0); j <= std::min(nv, j1); j += step) {
                if (rowSeen && j >= seen.j0 && j <= seen.j1) {
                    j = seen.j1;
                    fresh = true;
                    continue;
                }
                if (step == 1 && (j % run == 0 || fresh) &&
                    boxBound(runBoxes[std::size_t(i) * std::size_t(runs) + std::size_t(j / run)], q) > std::min(nearestSq, lastSq)) {
                    j = (j / run + 1) * run - 1;
                    fresh = false;
                    continue;
                }
                fresh = false;
                if (const V3 d = at(i, j) - q; d.dot(d) < nearestSq) nearestSq = d.dot(d), bi = i, bj = j;
            }
        }
    };
    const int c = coarse;
    nearest(0, nu, 0, nv, c, {});
    const Seen local{std::max(0, bi - c), std::min(nu, bi + c), std::max(0, bj - c), std::min(nv, bj + c)};
    nearest(bi - c, bi + c, bj - c, bj + c, 1, {});
    // A surface winding back past itself, as a coil's wire does, can bring a
    // far part of it nearer than every coarse sample of the part the loop
    // runs on: the loop goes on from its last point, and a point still far
    // from every sample looked at is looked for among them all.
    if (lastI >= 0) nearest(lastI - c, lastI + c, lastJ - c, lastJ + c, 1, local);
    // A point of the surface lies within 0.58 of its cell's longer diagonal
    // (the circumradius of the cell's triangles) of one of the cell's
    // corners; 0.75 leaves room for a curved cell and a loop's chords.
    // Farther than that from the sample found, past every cell about it, the
    // point lies on another part of the surface: on a thread of 1 mm pitch
    // sampled 28 times a turn, a loop's first point was found on the turn
    // below, 1.0 mm off, nearer than every eighth sample of its own turn and
    // within two typical cells; the loop then crossed the grid back to its
    // turn and clipped the contour 0.1 mm into the face.
    double diagonal = 0;
    for (int i = std::max(0, bi - 1); i < std::min(nu, bi + 1); ++i)
        for (int j = std::max(0, bj - 1); j < std::min(nv, bj + 1); ++j)
            diagonal = std::max({diagonal, (at(i + 1, j + 1) - at(i, j)).length(), (at(i + 1, j) - at(i, j + 1)).length()});
    const double offCells = 0.75 * diagonal;
    if (nearestSq > 4 * cellSide * cellSide || nearestSq > offCells * offCells) nearest(0, nu, 0, nv, 1, {});
    return {bi, bj, nearestSq};
}

// The nearest point of the grid's triangles about the sample.
Vec2 STEPExtractor::SampledSteps::onNearestTriangle(V3 q, NearestSample sample) const {
    const bool closedU = grid.closedU, closedV = grid.closedV;
    const int bi = sample.i, bj = sample.j;
    const double nearestSq = sample.sq;
    // The triangles looked at reach as far from the sample, along each side
    // of the grid, as the point lies from it: on a thin tube's cells, long
    // along the tube and short round it, a point between two rows of samples
    // lies nearest one a few columns off its own.
    const double reach = std::sqrt(nearestSq);
    auto span = [&](int di, int dj, int n, bool closed) {
        double side = INFINITY;
        for (int sign : {-1, 1}) {
            int i = bi + sign * di, j = bj + sign * dj;
            if (closedU) i = (i + nu) % nu;
            if (closedV) j = (j + nv) % nv;
            if (i < 0 || i > nu || j < 0 || j > nv) continue;
            if (const double l = (at(i, j) - at(bi, bj)).length(); l > 0) side = std::min(side, l);
        }
        const double cells = reach / side + 1;
        return std::clamp(cells < n ? int(std::ceil(cells)) : n, 2, closed ? std::max(2, n / 2) : n);
    };
    int spanU = span(1, 0, nu, closedU), spanV = span(0, 1, nv, closedV);
    // At most 400 cells: a point far off the surface must not cost a search
    // of the whole grid.
    while (4 * spanU * spanV > 400) (spanU > spanV ? spanU : spanV) -= 1;
    // The triangles about the sample bound the nearest point, and cells that
    // cannot come nearer are passed over: most of those looked at, each of
    // which cost two triangles. Those are kept for the search, which comes to
    // them again.
    double within = INFINITY;
    std::optional<std::pair<double, Vec2>> about[2][2][2];
    for (int gi = bi - 1; gi <= bi; ++gi)
        for (int gj = bj - 1; gj <= bj; ++gj)
            for (int half = 0; half < 2; ++half) {
                auto& t = about[gi - bi + 1][gj - bj + 1][half];
                t = onTriangle(grid, q, gi, gj, half);
                if (t) within = std::min(within, t->first);
            }
    Vec2 best{double(bi), double(bj)};
    double bestD = INFINITY;
    for (int gi = bi - spanU; gi < bi + spanU; ++gi)
        for (int gj = bj - spanV; gj < bj + spanV; ++gj) {
            if (cellBound(grid, q, gi, gj) > std::min(within, bestD)) continue;
            const bool kept = gi >= bi - 1 && gi <= bi && gj >= bj - 1 && gj <= bj;
            for (int half = 0; half < 2; ++half)
                if (const auto t = kept ? about[gi - bi + 1][gj - bj + 1][half] : onTriangle(grid, q, gi, gj, half); t && t->first < bestD)
                    bestD = t->first, best = t->second;
        }
    return best;
}

// The loop goes on from its last point: one carried more than a cell from it
// in the grid is looked for about the last one too, and taken there when the
// surface comes as near there. A net folded back on itself brings another
// sheet through a loop's side: a sliver of a face along a surface's edge had
// two points of its side carried 2.3 cells off, and its contour was kept
// there, 1 mm past the face.
std::optional<Foot> STEPExtractor::SampledSteps::besideLast(V3 q, Vec2 best, Vec2 uvLast) const {
    auto offBy = [&](Vec2 p) {
        const auto on = surface.anywhere(grid.wrapped(p), false);
        return on ? (*on - q).length() : INFINITY;
    };
    const Vec2 last = grid.wrapped(uvLast);
    Vec2 jump = grid.wrapped(best) - last;
    if (grid.closedU) jump.x -= nu * std::round(jump.x / nu);
    if (grid.closedV) jump.y -= nv * std::round(jump.y / nv);
    if (!(std::max(std::fabs(jump.x), std::fabs(jump.y)) > 1)) return std::nullopt;
    const int li = std::clamp(int(std::floor(last.x)), 0, nu - 1), lj = std::clamp(int(std::floor(last.y)), 0, nv - 1);
    std::optional<std::pair<double, Vec2>> beside;
    for (int gi = li - 1; gi <= li + 1; ++gi)
        for (int gj = lj - 1; gj <= lj + 1; ++gj)
            for (int half = 0; half < 2; ++half)
                if (const auto t = onTriangle(grid, q, gi, gj, half); t && (!beside || t->first < beside->first)) beside = t;
    if (!beside) return std::nullopt;
    const Vec2 there = onSurface(beside->second, q).at;
    if (const double off = offBy(there); off <= offBy(best) + settled) return Foot{there, off * off, false};
    return std::nullopt;
}

// A loop's point stepped onto the surface from the middle of every cell, where
// it comes nearest: off by a hundredth of a cell, the steps about the nearest
// triangles came to rest where the surface bulges away from them.
std::optional<std::pair<Vec2, double>> STEPExtractor::SampledSteps::seated(V3 q) const {
    std::optional<std::pair<Vec2, double>> best;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const Foot foot = onSurface(Vec2{i + 0.5, j + 0.5}, q);
            if (spread(foot.at) && (!best || foot.offSq < best->second)) best = std::pair{snapped(foot.at, nullptr), foot.offSq};
        }
    return best;
}

// A point the search left off the surface is carried on from a neighbour on
// the loop that lies on it, back along the loop and then on, and taken where
// it then lies on the surface too. On a net that bulges far between its
// samples, the samples of a far edge stood nearer a loop's first point than
// those of its own part: the loop's first points were put on that edge,
// 27 mm off, and the face kept contour far past its trim.
LoopOnGrid STEPExtractor::SampledSteps::onItsSheet(LoopOnGrid loop) const {
    std::vector<Vec2>& uv = loop.uv;
    auto& found = loop.found;
    auto onIt = [&](std::size_t k) { return found[k].second <= offSheet * offSheet; };
    auto carried = [&](std::size_t k, std::size_t from) {
        if (onIt(k) || !onIt(from)) return;
        const Foot foot = onSurface(uv[from], found[k].first);
        if (footedOn(foot)) uv[k] = snapped(foot.at, &uv[from]), found[k].second = foot.offSq;
    };
    for (std::size_t k = uv.size(); k-- > 1;) carried(k - 1, k);
    for (std::size_t k = 1; k < uv.size(); ++k) carried(k, k - 1);
    const double seatOff = grid.cellSide / 100;
    carriedFromNearest(
        uv, found, offSheet * offSheet, seatOff * seatOff,
        [&](Vec2 from, V3 q) -> std::optional<std::pair<Vec2, double>> {
            const Foot foot = onSurface(from, q);
            if (!spread(foot.at)) return std::nullopt;
            return std::pair{snapped(foot.at, &from), foot.offSq};
        },
        [&](V3 q) { return seated(q); });
    // A surface folded over itself holds a loop's points on two sheets, each
    // on the surface, and the loop leaps across the grid between them: a
    // face in a corner of a net whose far edge folds back over it took in a
    // band across the whole grid. Its longest run without a leap is taken
    // for its own sheet, and the rest carried on from it where they lie on
    // it too. A leap of a quarter of the grid, or a step whose middle on the
    // grid lies farther from the middle of its points than they lie apart:
    // on one sheet the step follows the surface. A flat net folded over
    // itself near its edge held a side of a face in its corner on both
    // sheets, two cells apart, and its outline took in the fold; slid across
    // the fold in steps of less than a cell, the run on the other sheet was
    // the longer, and is told by its points off the surface.
    auto leaps = [&](Vec2 a, Vec2 b, const V3& qa, const V3& qb) {
        if ((!grid.closedU && std::fabs(b.x - a.x) > std::max(2, nu / 4)) ||
            (!grid.closedV && std::fabs(b.y - a.y) > std::max(2, nv / 4)))
            return true;
        const auto m = surface.anywhere(grid.wrapped((a + b) * 0.5), false);
        return m && (*m - (qa + qb) * 0.5).length() > std::max((qb - qa).length(), offSheet);
    };
    // The run with most points on the surface is the loop's own.
    std::size_t runFrom = 0, bestFrom = 0, bestTo = 0, onRun = !found.empty() && found[0].second <= offSheet * offSheet, onBest = 0;
    bool leapt = false;
    for (std::size_t k = 1; k <= uv.size(); ++k) {
        if (k == uv.size() || leaps(uv[k - 1], uv[k], found[k - 1].first, found[k].first)) {
            leapt = leapt || k < uv.size();
            if (onRun > onBest || (onRun == onBest && k - runFrom > bestTo - bestFrom))
                bestFrom = runFrom, bestTo = k, onBest = onRun;
            runFrom = k, onRun = 0;
        }
        if (k < uv.size() && found[k].second <= offSheet * offSheet) ++onRun;
    }
    auto carriedOn = [&](std::size_t k, std::size_t from) {
        const Foot foot = onSurface(uv[from], found[k].first);
        if (foot.offSq <= offSheet * offSheet && spread(foot.at) &&
            !leaps(uv[from], foot.at, found[from].first, found[k].first))
            uv[k] = snapped(foot.at, &uv[from]), found[k].second = foot.offSq;
    };
    if (leapt) {
        for (std::size_t k = bestTo; k < uv.size(); ++k) carriedOn(k, k - 1);
        for (std::size_t k = bestFrom; k-- > 0;) carriedOn(k, k + 1);
    }
    return loop;
}

// Only of a trimmed face: a surface reaching past a face its loops do not
// bound made real parts read deeper than they are. The deepest few samples
// are tried, each a test against every loop.
std::vector<V3> STEPExtractor::SampledSteps::extremes(const Trim& trim) const {
    const std::vector<V3>& world = surface.world;
    const auto& exact = surface.exact;
    const V3 toward = ex.axes.toward;
    std::vector<V3> found;
    std::vector<std::pair<double, std::size_t>> byDepth;
    byDepth.reserve(world.size());
    for (std::size_t k = 0; k < world.size(); ++k) byDepth.push_back({world[k].dot(toward), k});
    const std::size_t few = std::min<std::size_t>(64, byDepth.size());
    // From the sample, the surface's own extreme within a cell either side,
    // found along each side of the grid in turn by golden section, and kept
    // while inside the loops: between samples a crest stands past them by
    // the square of the step.
    auto polished = [&](Vec2 g, double sign) {
        V3 best = world[std::size_t(g.x) * std::size_t(nv + 1) + std::size_t(g.y)];
        if (!exact) return best;
        double bestDepth = sign * best.dot(toward);
        for (int round = 0; round < 3; ++round)
            for (bool alongU : {true, false}) {
                const double at = alongU ? g.x : g.y, n = alongU ? nu : nv;
                auto point = [&](double t) { return alongU ? Vec2{t, g.y} : Vec2{g.x, t}; };
                auto depth = [&](double t) -> std::optional<double> {
                    const auto q = exact(point(t), alongU);
                    if (!q) return std::nullopt;
                    return sign * q->dot(toward);
                };
                constexpr double ratio = 0.6180339887498949;
                double lo = std::max(0.0, at - 1), hi = std::min(n, at + 1);
                double a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo);
                auto fa = depth(a), fb = depth(b);
                while (fa && fb && hi - lo > 1e-7) {
                    if (*fa > *fb) hi = b, b = a, fb = fa, a = hi - ratio * (hi - lo), fa = depth(a);
                    else lo = a, a = b, fa = fb, b = lo + ratio * (hi - lo), fb = depth(b);
                }
                if (!fa || !fb) return best;
                const Vec2 p = point((lo + hi) / 2);
                const auto q = exact(p, alongU);
                if (!q || !(sign * q->dot(toward) > bestDepth) || !trim.inside(p)) continue;
                g = p, best = *q, bestDepth = sign * q->dot(toward);
            }
        return best;
    };
    auto firstInside = [&](double sign) {
        for (std::size_t k = 0; k < few; ++k) {
            const std::size_t at = byDepth[k].second, row = std::size_t(nv + 1);
            if (const Vec2 g{double(at / row), double(at % row)}; trim.inside(g)) {
                found.push_back(polished(g, sign));
                return;
            }
        }
    };
    std::partial_sort(byDepth.begin(), byDepth.begin() + std::ptrdiff_t(few), byDepth.end());
    firstInside(-1);
    std::partial_sort(byDepth.begin(), byDepth.begin() + std::ptrdiff_t(few), byDepth.end(),
                      [](const auto& x, const auto& y) { return x.first > y.first; });
    firstInside(1);
    return found;
}

// Along a side at one v (alongU) or one u, the points asked for keep to that
// line and the two beside it.
std::optional<V3> STEPExtractor::SampledSteps::askFor(Vec2 g, bool alongU) {
    if (asking) asking->push_back({g, alongU});
    return surface.exact(g, alongU);
}

std::optional<double> STEPExtractor::SampledSteps::trueFacing(Vec2 g, bool alongU) {
    constexpr double h = 1e-4;
    auto along = [&](Vec2 d) -> std::optional<V3> {
        auto clampTo = [&](Vec2 p) { return Vec2{std::clamp(p.x, 0.0, double(nu)), std::clamp(p.y, 0.0, double(nv))}; };
        const auto lo = askFor(clampTo(g - d * h), alongU), hi = askFor(clampTo(g + d * h), alongU);
        if (!lo || !hi) return std::nullopt;
        return *hi - *lo;
    };
    const auto du = along({1, 0}), dv = along({0, 1});
    if (!du || !dv) return std::nullopt;
    return du->cross(*dv).dot(ex.axes.toward);
}

// Where along the side from (i, j) the surface's own facing changes sign, as
// a fraction of it; -1 for none.
double STEPExtractor::SampledSteps::searchedSide(int i, int j, bool alongI) {
    double t = -1;
    const Vec2 a{double(i), double(j)}, b = a + (alongI ? Vec2{1, 0} : Vec2{0, 1});
    auto fa = trueFacing(a, alongI), fb = trueFacing(b, alongI);
    if (!fa || !fb || !(*fa * *fb < 0)) return t;
    // Regula falsi, halving the kept end's value when the same end stays (the
    // Illinois rule), so that a one-sided curve still closes in.
    double lo = 0, hi = 1, flo = *fa, fhi = *fb;
    int side = 0;
    for (int step = 0; step < 60 && hi - lo > 1e-9; ++step) {
        const double m = std::clamp((lo * fhi - hi * flo) / (fhi - flo), lo, hi);
        const auto fm = trueFacing(a.lerp(b, m), alongI);
        if (!fm) return t = -1;
        if (*fm == 0) return t = m;
        if ((*fm < 0) == (flo < 0)) {
            lo = m, flo = *fm;
            if (side == -1) fhi /= 2;
            side = -1;
        } else {
            hi = m, fhi = *fm;
            if (side == 1) flo /= 2;
            side = 1;
        }
    }
    return t = (lo + hi) / 2;
}

// A side searched on the surface for the face before is given again where
// what its points cost would all pass now: its search, by the surface alone,
// would ask for the same points and find the same.
double STEPExtractor::SampledSteps::sideCrossing(int i, int j, bool alongI) {
    double& t = sideCrossings[(std::size_t(i) * (nv + 1) + std::size_t(j)) * 2 + (alongI ? 1 : 0)];
    if (!std::isnan(t)) return t;
    SurfaceBends* const bends = surface.bends;
    if (!bends || !bends->askedAgain) return t = searchedSide(i, j, alongI);
    const std::array<int, 3> side{i, j, alongI ? 1 : 0};
    const auto known = bends->sides.find(side);
    if (known != bends->sides.end() && bends->askedAgain(bends->asks.data() + known->second.from, known->second.count))
        return t = known->second.at;
    const std::size_t from = bends->asks.size();
    const std::int64_t refused = ex.spendsRefused_;
    asking = &bends->asks;
    t = searchedSide(i, j, alongI);
    asking = nullptr;
    if (known == bends->sides.end() && ex.spendsRefused_ == refused)
        bends->sides.emplace(side, SurfaceBends::Side{t, from, bends->asks.size() - from});
    else
        bends->asks.resize(from);
    return t;
}

// The surface's point at a crossing, given again as a side's are.
std::optional<V3> STEPExtractor::SampledSteps::onSide(Vec2 g, bool alongU) {
    SurfaceBends* const bends = surface.bends;
    const auto& exact = surface.exact;
    if (!bends || !bends->askedAgain) return exact(g, alongU);
    const std::array<std::uint64_t, 3> key{std::bit_cast<std::uint64_t>(g.x), std::bit_cast<std::uint64_t>(g.y), alongU};
    const std::pair<Vec2, bool> ask{g, alongU};
    if (const auto known = bends->onSides.find(key); known != bends->onSides.end())
        return bends->askedAgain(&ask, 1) ? std::optional(known->second) : exact(g, alongU);
    const auto q = exact(g, alongU);
    if (q) bends->onSides.emplace(key, *q);
    return q;
}

// Between two crossings on a cell's sides the contour bends: where the chord
// strays more than a micrometre from the contour's own point across its
// middle, found on the surface itself, it is split there. A gear's contour,
// 20 samples round a half turn of radius 19 mm, came 0.02 mm inside it.
void STEPExtractor::SampledSteps::bend(Vec2 a, V3 pa, Vec2 b, V3 pb, int depth) {
    const auto& anywhere = surface.anywhere;
    const auto& facingAt = surface.facing;
    const Placement identity;
    constexpr double strayMM = 0.001;
    if (anywhere && facingAt && depth < 4 && a.distance(b) > 1e-6) {
        const Vec2 m = a.lerp(b, 0.5), d = (b - a) * (1 / a.distance(b)), across{-d.y, d.x};
        // Across the middle, within a cell either side and the grid.
        auto reach = [&](double sign) {
            double r = 1;
            for (double lim : {sign * across.x > 0 ? (nu - m.x) / across.x : across.x != 0 ? -m.x / across.x : INFINITY,
                               sign * across.y > 0 ? (nv - m.y) / across.y : across.y != 0 ? -m.y / across.y : INFINITY})
                r = std::min(r, std::fabs(lim));
            return sign * r;
        };
        auto stray = [&](V3 q) { return ex.to2D(q, identity).distance(ex.to2D((pa + pb) * 0.5, identity)); };
        // Mostly one step of Newton's from the middle finds the chord near
        // enough, and the search is spared.
        constexpr double step = 1e-3;
        const auto f0 = facingAt(m), f1 = facingAt(m + across * step);
        if (f0 && f1 && *f1 != *f0) {
            const double t0 = -*f0 * step / (*f1 - *f0);
            if (std::fabs(t0) <= 1)
                if (const auto q0 = anywhere(m + across * t0, true); q0 && stray(*q0) < strayMM / 2) {
                    chain.push_back({b, pb});
                    return;
                }
        }
        double lo = reach(-1), hi = reach(1);
        auto flo = facingAt(m + across * lo), fhi = facingAt(m + across * hi);
        if (flo && fhi && *flo * *fhi < 0) {
            int side = 0;
            bool failed = false;
            for (int step = 0; step < 40 && hi - lo > 1e-6; ++step) {
                const double t = std::clamp((lo * *fhi - hi * *flo) / (*fhi - *flo), lo, hi);
                const auto ft = facingAt(m + across * t);
                if (!ft) {
                    failed = true;
                    break;
                }
                if (*ft == 0) {
                    lo = hi = t;
                    break;
                }
                if ((*ft < 0) == (*flo < 0)) {
                    lo = t, flo = ft;
                    if (side == -1) *fhi /= 2;
                    side = -1;
                } else {
                    hi = t, fhi = ft;
                    if (side == 1) *flo /= 2;
                    side = 1;
                }
            }
            const Vec2 g = m + across * ((lo + hi) / 2);
            const auto q = failed ? std::nullopt : anywhere(g, true);
            if (q && stray(*q) > strayMM) {
                bend(a, pa, g, *q, depth + 1);
                bend(g, *q, b, pb, depth + 1);
                return;
            }
        }
    }
    chain.push_back({b, pb});
}

// The contour's piece between two crossings, with its bends: one found
// before on the surface is given again where its spends would all pass now,
// charged at once.
const std::vector<std::pair<Vec2, V3>>& STEPExtractor::SampledSteps::bendAcross(Vec2 a, V3 pa, Vec2 b, V3 pb) {
    SurfaceBends* const bends = surface.bends;
    chain.assign({{a, pa}});
    if (!bends || !bends->asked) {
        bend(a, pa, b, pb, 0);
        return chain;
    }
    std::array<std::uint64_t, 10> ends{};
    const double numbers[10] = {a.x, a.y, pa.x, pa.y, pa.z, b.x, b.y, pb.x, pb.y, pb.z};
    for (std::size_t k = 0; k < ends.size(); ++k) ends[k] = std::bit_cast<std::uint64_t>(numbers[k]);
    std::int64_t& asked = *bends->asked;
    const auto known = bends->found.find(ends);
    if (known != bends->found.end()) {
        const auto& f = known->second;
        // A spend for every fourth point asked for.
        const std::int64_t spends = (asked + f.charged) / 4 - asked / 4;
        if (ex.samplesSpent_ + spends <= ex.samplesAllowed()) {
            if (spends > 0) ex.spendSamples(spends);
            asked += f.charged;
            const auto from = bends->points.begin() + std::ptrdiff_t(f.from);
            chain.insert(chain.end(), from, from + std::ptrdiff_t(f.count));
            return chain;
        }
    }
    const std::int64_t before = asked, refused = ex.spendsRefused_;
    bend(a, pa, b, pb, 0);
    if (known != bends->found.end() || ex.spendsRefused_ != refused) return chain;
    bends->found.emplace(ends, SurfaceBends::Found{bends->points.size(), chain.size() - 1, asked - before});
    bends->points.insert(bends->points.end(), chain.begin() + 1, chain.end());
    return chain;
}

Contour STEPExtractor::SampledSteps::contour(const Trim& trim) {
    const auto& exact = surface.exact;
    const auto& anywhere = surface.anywhere;
    // Where the surface itself turns away along a side of the grid: between
    // two samples the contour lies where the surface's own normal does, not
    // where the samples' chord puts it. A wall's profile of 55 spans, sampled
    // 32 times round, bulged 0.9 mm past the chord at its extreme.
    sideCrossings.assign(exact ? 2 * surface.world.size() : 0, NAN);
    const Placement identity;
    Contour out;
    std::vector<Interval01> kept;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const int ci[4] = {i, i + 1, i + 1, i}, cj[4] = {j, j, j + 1, j + 1};
            V3 cross[4];
            Vec2 crossUV[4];
            int n = 0;
            for (int k = 0; k < 4; ++k) {
                const int a = k, b = (k + 1) % 4;
                const double fa = grid.f(ci[a], cj[a]), fb = grid.f(ci[b], cj[b]);
                if ((fa > 0) == (fb > 0)) continue;
                double t = fa / (fa - fb);
                const Vec2 ga{double(ci[a]), double(cj[a])}, gb{double(ci[b]), double(cj[b])};
                std::optional<V3> onTheSurface;
                if (exact) {
                    // Sides 0 and 1 run from their lower corner, 2 and 3 to it.
                    const bool fromLower = k < 2;
                    const int li = fromLower ? ci[a] : ci[b], lj = fromLower ? cj[a] : cj[b];
                    if (const double r = sideCrossing(li, lj, k % 2 == 0); r >= 0) {
                        t = fromLower ? r : 1 - r;
                        onTheSurface = onSide(ga.lerp(gb, t), k % 2 == 0);
                    }
                }
                cross[n] = onTheSurface ? *onTheSurface : at(ci[a], cj[a]) + (at(ci[b], cj[b]) - at(ci[a], cj[a])) * t;
                crossUV[n] = ga.lerp(gb, t);
                ++n;
            }
            for (int k = 0; k + 1 < n; k += 2) {
                const auto& bent = bendAcross(crossUV[k], cross[k], crossUV[k + 1], cross[k + 1]);
                const std::size_t first = out.curves.size();
                bool any = false;
                for (std::size_t c = 1; c < bent.size(); ++c) {
                    // Plain copies: the lambda below captures them.
                    const Vec2 uvA = bent[c - 1].first, uvB = bent[c].first;
                    const V3 pA = bent[c - 1].second, pB = bent[c].second;
                    if (trim.trimmed) trim.covered(uvA, uvB, kept);
                    else kept.assign({{0, 1}});
                    if (kept.empty()) continue;
                    any = true;
                    // Where the face's loop cuts the piece, the surface's own
                    // point there, on the trim, and not the chord's.
                    auto end = [&](double t) {
                        if (anywhere && t > 0 && t < 1)
                            if (auto p = anywhere(uvA.lerp(uvB, t), true)) return *p;
                        return pA + (pB - pA) * t;
                    };
                    for (const auto& iv : kept) {
                        const Vec2 a = ex.to2D(end(iv.from), identity), b = ex.to2D(end(iv.to), identity);
                        if (a.distance(b) > 1e-9) out.curves.push_back(PathCurve(a, {PathSegment::line(b)}));
                    }
                }
                // A bent piece is told along an edge or not as a whole.
                for (std::size_t c = first; c < out.curves.size(); ++c)
                    out.judged.push_back(bent.size() > 2 ? std::pair{out.curves[first].start, out.curves.back().segments.back().to}
                                                         : std::pair{out.curves[c].start, out.curves[c].segments.back().to});
                if (!any) continue;
                for (int m = 0; m < 4; ++m)
                    out.cellSize = std::max(out.cellSize, ex.to2D(at(ci[m], cj[m]), identity)
                                                              .distance(ex.to2D(at(ci[(m + 1) % 4], cj[(m + 1) % 4]), identity)));
            }
        }
    return out;
}

// Each edge's points, gathered before the pairs are made, so that the pairs
// are made in room made once: grown as they came, a spring face's ten
// thousand were copied over and over into fresh pages.
std::vector<Vec2> STEPExtractor::SampledSteps::drawnEdges() {
    SurfaceBends* const bends = surface.bends;
    std::deque<std::vector<Vec2>> owned;
    std::vector<const std::vector<Vec2>*> flats;
    if (auto bounds = face[1].asList())
        for (const auto& b : *bounds) {
            const auto* bound = ex.file.entity(b);
            const auto* loopEntity = bound ? ex.file.entity((*bound)[1]) : nullptr;
            if (!loopEntity || loopEntity->name() != "EDGE_LOOP") continue;
            if (auto edges = (*loopEntity)[1].asList())
                for (const auto& item : *edges) {
                    const auto* oriented = ex.file.entity(item);
                    const auto* edge = oriented ? ex.file.entity((*oriented)[3]) : nullptr;
                    if (!edge) continue;
                    if (auto c = ex.projectedEdge(*edge, placement)) {
                        if (bends) {
                            const auto [kept, made] = bends->flattened.try_emplace(edge);
                            if (made || !sameBits(kept->second.first, *c)) {
                                auto flat = c->flattened(false, 1e-5);
                                kept->second = {std::move(*c), std::move(flat)};
                            }
                            flats.push_back(&kept->second.second);
                        } else {
                            flats.push_back(&owned.emplace_back(c->flattened(false, 1e-5)));
                        }
                    }
                }
        }
    std::size_t pairs = 0;
    for (const auto* pts : flats) pairs += pts->empty() ? 0 : pts->size() - 1;
    std::vector<Vec2> drawn;
    drawn.reserve(2 * pairs);
    for (const auto* pts : flats)
        for (std::size_t k = 1; k < pts->size(); ++k) drawn.insert(drawn.end(), {(*pts)[k - 1], (*pts)[k]});
    return drawn;
}

STEPExtractor::Silhouette STEPExtractor::sampledSilhouette(const STEPEntity& face, const Placement& placement,
                                                           const SampledSurface& surface) {
    Silhouette out;
    const std::optional<SampleGrid> grid = sampledGrid(surface, axes.toward, scale, joinTolerance);
    // Without a change of facing between samples beside each other there is
    // no contour to clip to the loops, which then tell only which samples lie
    // in the face, for its depth.
    if (!grid || (!grid->turns && surface.withinDepths)) return out;
    SampledSteps steps(*this, face, placement, surface, *grid);
    const Trim trim = trimOf(*grid, steps.paramLoops(), scale, joinTolerance);
    // The nearest and furthest samples inside the loops are the face's depth
    // where it bulges past its edges, as a screw head's rim does seen from
    // the side.
    if (trim.trimmed && !surface.withinDepths) out.extremes = steps.extremes(trim);
    Contour contour = steps.contour(trim);
    if (contour.curves.empty()) return out;
    sampledOutline = true;
    // The drawn pieces are kept by the cells of a grid as wide as the look
    // along an edge, so that each scans the pieces about its point alone: on
    // a spring's faces, every contour piece scanning each of the tens of
    // thousands of pieces of its helical edges took a third of the view. The
    // looks for a loose end's join, farther and few, scan them all.
    const double cellSize = contour.cellSize;
    EdgesNear edges(steps.drawnEdges(), cellSize / 20);
    out.curves = offEdges(std::move(contour), edges);
    if (out.curves.empty()) return out;
    for (auto& j : joinsToEdges(out.curves, edges, 2 * cellSize)) out.curves.push_back(std::move(j));
    return out;
}

} // namespace quarn
