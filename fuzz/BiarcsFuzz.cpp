#include "FuzzTarget.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "CurveOracles.h"
#include "QuarnCore/Geometry/ArcOffset.h"

// One cubic fitted with lines and arcs, as every offset and every traced
// outline fits its cubics. The head gives the tolerance and the unit of the
// points; each point is given whole, on a grid of the unit, a hair from the
// point before or at it, so tiny, near-coincident, degenerate and
// doubled-back cubics are as easy to reach as ordinary ones. Whatever the
// cubic, the pieces join its ends in one chain and keep within the tolerance
// of its control hull, both ways round.
namespace {

using namespace quarn;

// Distance from q to the convex hull of four points: none inside a triangle
// of three of them (every point of the hull is), else the nearest of the six
// segments between them, one of which holds the hull's nearest point. Built
// from the corners alone, no turn of a near-coincident pair decides it.
double outsideHull(const std::array<Vec2, 4>& p, Vec2 q) {
    const auto side = [](Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    for (std::size_t skip = 0; skip < 4; ++skip) {
        std::array<Vec2, 3> t;
        for (std::size_t k = 0, n = 0; k < 4; ++k)
            if (k != skip) t[n++] = p[k];
        const double area = side(t[0], t[1], t[2]);
        if (area == 0) continue;
        const double s0 = side(t[0], t[1], q), s1 = side(t[1], t[2], q), s2 = side(t[2], t[0], q);
        if (area > 0 ? s0 >= 0 && s1 >= 0 && s2 >= 0 : s0 <= 0 && s1 <= 0 && s2 <= 0) return 0;
    }
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = i; j < 4; ++j) best = std::min(best, fuzz::segmentDistance(q, p[i], p[j]));
    return best;
}

void check(Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p3, double tolerance) {
    const ArcOffset::Chain chain = ArcOffset::biarcs(p0, c1, c2, p3, tolerance);
    double size = 1;
    for (Vec2 p : {p0, c1, c2, p3}) size = std::max({size, std::fabs(p.x), std::fabs(p.y)});
    const double slack = 1e-9 * size;
    if (chain.empty()) {
        if (p0.distance(p3) > 1e-9 + slack) std::abort();
        return;
    }
    if (chain.size() > 32768) std::abort();
    if (chain.front().a.distance(p0) > slack || chain.back().b.distance(p3) > slack) std::abort();
    const std::array<Vec2, 4> hull{p0, c1, c2, p3};
    const auto keeps = [&](Vec2 q, double more) {
        return std::isfinite(q.x) && std::isfinite(q.y) && outsideHull(hull, q) <= tolerance + more + slack;
    };
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const ArcOffset::Piece& piece = chain[i];
        if (i > 0 && piece.a.distance(chain[i - 1].b) > slack) std::abort();
        if (!keeps(piece.a, 0) || !keeps(piece.b, 0)) std::abort();
        if (!piece.isArc()) continue;
        if (!std::isfinite(piece.r) || !std::isfinite(piece.sweep)) std::abort();
        // Steps whose chords the arc leaves by at most an eighth of the
        // tolerance; past the cap, what the steps may miss is allowed for.
        const double rise = std::min(1.0, tolerance / (8 * piece.r));
        const double want = std::ceil(std::fabs(piece.sweep) / (2 * std::acos(1 - rise)));
        const int steps = std::clamp(std::isfinite(want) ? int(want) : 1, 1, 100000);
        const double sagitta = piece.r * (1 - std::cos(piece.sweep / steps / 2));
        for (int k = 1; k < steps; ++k) {
            const double a = piece.a0 + piece.sweep * k / steps;
            if (!keeps(piece.c + Vec2(std::cos(a), std::sin(a)) * piece.r, sagitta)) std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes in(data, size);
    const std::uint8_t flags = in.byte();
    const double unit = std::pow(10.0, int(in.byte() % 12) - 8);
    const double tolerance = std::pow(10.0, -4 + (in.byte() % 41) / 10.0);
    std::array<Vec2, 4> p{};
    for (std::size_t k = 0; k < 4; ++k) {
        const std::uint8_t tag = in.byte();
        const Vec2 last = k == 0 ? Vec2{} : p[k - 1];
        switch (tag % 5) {
        case 0: p[k] = in.point(); break;
        case 1: p[k] = p[0] + in.grid() * unit; break;
        case 2: p[k] = last + in.hair() * (1e-9 * double(1 << (tag / 5 % 20))); break;
        case 3: p[k] = last; break;
        default: p[k] = p[0] - (last - p[0]) * (double(tag / 5) / 16); break; // back past the start
        }
        if (!std::isfinite(p[k].x) || !std::isfinite(p[k].y) || std::fabs(p[k].x) > 1e6 || std::fabs(p[k].y) > 1e6)
            return 0;
    }
    check(p[0], p[1], p[2], p[3], tolerance);
    if (flags & 1) check(p[3], p[2], p[1], p[0], tolerance);
    return 0;
}
