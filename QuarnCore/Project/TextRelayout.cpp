/*
 * Works out the transform that carries one set of outlines onto another by matching their control
 * points in order. bestFit pools the points of the paths, solves for one affine map by least
 * squares and measures the worst miss. fit accepts that map if it covers the whole set within
 * tolerance, while placement settles for less: an inexact map, then a scaling of the bounds if
 * asked, then the identity.
 */
#include "QuarnCore/Project/TextRelayout.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Project/VectorPath.h"

namespace quarn::TextRelayout {

namespace {

Rect2 unionBounds(const std::vector<VectorPath>& paths) {
    Rect2 r = Rect2::empty;
    for (const VectorPath& p : paths) r = r.unionWith(p.bounds());
    return r;
}

} // namespace

// An affine map moves a Bézier curve exactly as it moves its control points, so comparing these is
// enough. A line followed by a cubic gives 1 + 1 + 3 = 5 points.
std::vector<Vec2> controlPoints(const VectorPath& path) {
    const auto& curve = path.curve();
    if (!curve) return path.points();
    std::vector<Vec2> out{curve->start};
    for (const PathSegment& s : curve->segments) {
        if (s.kind == PathSegment::Kind::cubic) {
            out.push_back(s.c1);
            out.push_back(s.c2);
        }
        out.push_back(s.to);
    }
    return out;
}

double tolerance(const std::vector<VectorPath>& paths) {
    const Rect2 r = unionBounds(paths);
    if (r.isEmpty()) return 0.001;
    // Outlines 300 by 400 have a diagonal of 500 and a tolerance of 0.005; up to a diagonal of 100
    // the floor of 0.001 holds.
    return std::max(std::hypot(r.width(), r.height()) * 1e-5, 0.001);
}

std::optional<Transform2D> leastSquaresAffine(const std::vector<Vec2>& from, const std::vector<Vec2>& to) {
    const std::size_t n = from.size();
    if (n != to.size() || n < 3) return std::nullopt;
    double mx = 0, my = 0, ux = 0, uy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += from[i].x, my += from[i].y, ux += to[i].x, uy += to[i].y;
    }
    mx /= double(n), my /= double(n), ux /= double(n), uy /= double(n);
    // Measuring from the means removes the translation and leaves a 2 by 2 system. Unit-square
    // corners doubled and shifted 3 right give sxx = syy = 1, sxy = 0, sux = svy = 2, so a = d = 2
    // and tx = 4 - 2 * 0.5 = 3.
    double sxx = 0, sxy = 0, syy = 0, sux = 0, suy = 0, svx = 0, svy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = from[i].x - mx, dy = from[i].y - my, u = to[i].x - ux, v = to[i].y - uy;
        sxx += dx * dx, sxy += dx * dy, syy += dy * dy;
        sux += u * dx, suy += u * dy, svx += v * dx, svy += v * dy;
    }
    const double det = sxx * syy - sxy * sxy;
    // Points on one line leave the map undetermined, with det near 0. The negated test also
    // rejects NaN.
    if (!(det > 1e-12 * std::max(1.0, sxx * syy))) return std::nullopt;
    const double a = (syy * sux - sxy * suy) / det, c = (sxx * suy - sxy * sux) / det;
    const double b = (syy * svx - sxy * svy) / det, d = (sxx * svy - sxy * svx) / det;
    const double tx = ux - (a * mx + c * my), ty = uy - (b * mx + d * my);
    for (double v : {a, b, c, d, tx, ty})
        if (!std::isfinite(v)) return std::nullopt;
    return Transform2D{a, b, c, d, tx, ty};
}

double maxResidual(const Transform2D& t, const std::vector<Vec2>& from, const std::vector<Vec2>& to) {
    double worst = 0;
    for (std::size_t i = 0; i < std::min(from.size(), to.size()); ++i) {
        const Vec2 p = from[i];
        const double x = t.a * p.x + t.c * p.y + t.tx, y = t.b * p.x + t.d * p.y + t.ty;
        worst = std::max(worst, std::hypot(x - to[i].x, y - to[i].y));
    }
    return worst;
}

std::optional<Fit> bestFit(const std::vector<VectorPath>& from, const std::vector<VectorPath>& to) {
    if (from.empty() || from.size() != to.size()) return std::nullopt;
    std::vector<Vec2> source, forward, backward;
    bool complete = true, anyPair = false;
    for (std::size_t i = 0; i < from.size(); ++i) {
        const auto p = controlPoints(from[i]);
        auto q = controlPoints(to[i]);
        if (p.empty() || p.size() != q.size()) {
            // The path is left out of the fit, and the cleared flag keeps fit() from accepting the
            // result.
            complete = false;
            continue;
        }
        anyPair = true;
        source.insert(source.end(), p.begin(), p.end());
        forward.insert(forward.end(), q.begin(), q.end());
        // Reversed within each path, not across paths, so that outlines drawn in the opposite
        // direction still pair up.
        backward.insert(backward.end(), q.rbegin(), q.rend());
    }
    if (!anyPair) return std::nullopt;
    const double tol = tolerance(to);
    std::optional<Fit> best;
    for (const auto* candidate : {&forward, &backward}) {
        const auto t = leastSquaresAffine(source, *candidate);
        if (!t) continue;
        const double r = maxResidual(*t, source, *candidate);
        // Forward is tried first and wins once within tolerance, even if backward would come
        // closer.
        if (r <= tol) return Fit{*t, r, complete};
        if (!best || r < best->residual) best = Fit{*t, r, complete};
    }
    return best;
}

std::optional<Transform2D> fit(const std::vector<VectorPath>& from, const std::vector<VectorPath>& to) {
    const auto f = bestFit(from, to);
    if (!f || !f->complete || !(f->residual <= tolerance(to))) return std::nullopt;
    return f->transform;
}

std::optional<Transform2D> boundsTransform(const Rect2& from, const Rect2& to) {
    if (from.isEmpty() || to.isEmpty() || !(from.height() > 1e-9) || !(to.height() > 1e-9)) return std::nullopt;
    // Height alone sets the scale for both axes, and the minimum corners are made to coincide.
    // From height 10 at (5, 0) to height 20 at (8, 2): s = 2, tx = 8 - 2 * 5 = -2, ty = 2.
    const double s = to.height() / from.height();
    return Transform2D{s, 0, 0, s, to.minX - s * from.minX, to.minY - s * from.minY};
}

Placement placement(const std::vector<VectorPath>& previous, const std::vector<VectorPath>& current,
                    Fallback fallback) {
    // A fit that is incomplete or beyond tolerance is still preferred to the bounds, but is
    // returned with false.
    if (const auto f = bestFit(previous, current))
        return {f->transform, f->complete && f->residual <= tolerance(current)};
    if (fallback == Fallback::bounds)
        return {boundsTransform(unionBounds(previous), unionBounds(current)).value_or(Transform2D::identity), false};
    return {Transform2D::identity, false};
}

} // namespace quarn::TextRelayout
