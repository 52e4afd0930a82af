#include "QuarnCore/Geometry/ArcOffset.h"
#include "QuarnCore/Geometry/PointList.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>

namespace quarn::ArcOffset {

namespace {

using std::numbers::pi;
constexpr double twoPi = 2 * std::numbers::pi;
// Deepest halving of a cubic before a half is taken as a straight line.
constexpr int maxBiarcDepth = 14;

// atan2, answered at once along the axes, where the library's answer is exact
// by its rules: an arc's bounds ask almost only there, and the call costs more
// than the rest of the test.
double angleOf(double y, double x) {
    if (y == 0 && !std::signbit(y)) {
        if (x > 0) return 0;
        if (x < 0) return pi;
    }
    if (x == 0) {
        if (y > 0) return pi / 2;
        if (y < 0) return -pi / 2;
    }
    return std::atan2(y, x);
}

Vec2 onCircle(Vec2 c, double r, double angle) { return c + Vec2(std::cos(angle), std::sin(angle)) * r; }

// (cos, sin) of iπ/2 for i = −4 … 4, as the library computes them.
struct AxisDirections {
    Vec2 dir[9];
    AxisDirections() {
        for (int i = -4; i <= 4; ++i) dir[i + 4] = Vec2(std::cos(i * pi / 2), std::sin(i * pi / 2));
    }
};
const AxisDirections& axisDirections() {
    static const AxisDirections table;
    return table;
}

Vec2 tangentAt(double angle, double sweep) {
    const Vec2 t(-std::sin(angle), std::cos(angle));
    return sweep > 0 ? t : -t;
}

// The first vector longer than 1e-9, normalised.
std::optional<Vec2> firstTangent(std::initializer_list<Vec2> candidates) {
    for (const Vec2& v : candidates)
        if (v.length() > 1e-9) return v.normalized();
    return std::nullopt;
}

Vec2 bezierPoint(Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p3, double t) {
    const double s = 1 - t;
    return p0 * (s * s * s) + c1 * (3 * s * s * t) + c2 * (3 * s * t * t) + p3 * (t * t * t);
}

// Distance from q to the convex hull of the points: none inside one of their
// triangles, else the nearest of the segments between them, one of which is
// the hull's nearest edge.
double hullDistance(Vec2 q, const std::array<Vec2, 4>& hull) {
    for (std::size_t i = 0; i < 4; ++i) {
        const Vec2 a = hull[(i + 1) % 4], b = hull[(i + 2) % 4], c = hull[(i + 3) % 4];
        const double s1 = (b - a).cross(q - a), s2 = (c - b).cross(q - b), s3 = (a - c).cross(q - c);
        if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0)) {
            if ((b - a).cross(c - a) != 0) return 0;
        }
    }
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = i + 1; j < 4; ++j) best = std::min(best, distanceSquared(q, hull[i], hull[j]));
    return std::sqrt(best);
}

// Whether a biarc fitted to a cubic keeps near it: every point of the fit
// within the tolerance of the cubic's control hull, and the points checked
// within it of the cubic's sampled polyline. An arc is walked in steps whose
// chords it leaves by at most a quarter of the tolerance; the hull being
// convex, chord ends within the rest hold the whole step.
bool fitStaysNear(const Chain& fit, const std::array<Vec2, 4>& hull, const std::array<Vec2, 17>& cubic,
                  double tolerance) {
    const auto nearCubic = [&](Vec2 q) {
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k + 1 < cubic.size(); ++k) best = std::min(best, distanceSquared(q, cubic[k], cubic[k + 1]));
        return std::sqrt(best) <= tolerance;
    };
    constexpr int maxSteps = 256;
    for (const Piece& piece : fit) {
        if (!piece.isArc()) {
            if (hullDistance(piece.b, hull) > tolerance || !nearCubic(piece.b)) return false;
            continue;
        }
        const double rise = std::min(1.0, tolerance / (4 * piece.r));
        const double step = rise >= 1 ? pi : std::min(pi, 2 * std::acos(1 - rise));
        const double want = std::ceil(std::abs(piece.sweep) / step);
        if (!(want <= maxSteps)) return false;
        const int steps = std::max(2, int(want));
        const double sagitta = piece.r * (1 - std::cos(std::abs(piece.sweep) / steps / 2));
        const int every = std::max(1, steps / 8);
        for (int k = 0; k <= steps; ++k) {
            const Vec2 q = k == 0 ? piece.a : k == steps ? piece.b : piece.pointAt(double(k) / steps);
            if (hullDistance(q, hull) > tolerance - sagitta) return false;
            if ((k % every == 0 || k == steps) && !nearCubic(q)) return false;
        }
    }
    return true;
}

} // namespace

Piece Piece::from(Vec2 start, Vec2 end, double bulge) {
    const std::optional<Arc> arc = Arc::fromBulge(start, end, bulge);
    if (!arc) return line(start, end);
    return {start, end, arc->center, arc->radius, arc->startAngle, arc->sweep};
}

double Piece::length() const { return isArc() ? std::abs(sweep) * r : (b - a).length(); }

Rect2 Piece::bounds() const {
    Rect2 box = Rect2::empty.including(a).including(b);
    if (!isArc()) return box;
    // A point off the axes by a rounding of the table's cosines (a centre
    // near the origin keeps it) has an angle within 2e-15 of the axis's:
    // where the test gives one answer at both sides of that, it gives it at
    // the angle itself, so long as no two of the test's turning points (the
    // start, the end, and the full turn's hair before it) lie within that of
    // one another. The library's angle cost more than the rest of the bounds.
    const double turn = std::abs(sweep);
    const bool apart = turn > 1e-11 && std::abs(twoPi - 1e-9 - turn) > 1e-11;
    const auto offAxis = [](double minor, double major) {
        return std::abs(minor) > 0 && std::abs(minor) <= 1e-15 * std::abs(major);
    };
    for (const Vec2& dir : axisDirections().dir) {
        const Vec2 p = c + dir * r;
        const double dy = p.y - c.y, dx = p.x - c.x;
        bool in = false;
        if (apart && std::isfinite(dx) && std::isfinite(dy) && (offAxis(dy, dx) || offAxis(dx, dy))) {
            const double axis = offAxis(dy, dx) ? angleOf(std::copysign(0.0, dy), dx) : angleOf(dy, 0.0);
            const bool lo = spansAngle(axis - 2e-15), hi = spansAngle(axis + 2e-15);
            in = lo == hi ? lo : spans(p);
        } else {
            in = spans(p);
        }
        if (in) box = box.including(p);
    }
    return box;
}

Vec2 Piece::startTangent() const {
    if (isArc()) return tangentAt(a0, sweep);
    return (b - a).normalized();
}

Vec2 Piece::endTangent() const {
    if (isArc()) return tangentAt(a0 + sweep, sweep);
    return (b - a).normalized();
}

double Piece::parameter(Vec2 p) const {
    if (!isArc()) {
        const Vec2 ab = b - a;
        const double len2 = ab.lengthSquared();
        if (!(len2 > 0)) return 0;
        return (p - a).dot(ab) / len2;
    }
    return parameterAt(angleOf(p.y - c.y, p.x - c.x));
}

double Piece::parameterAt(double angle) const {
    double diff = angle - a0;
    if (!(sweep > 0)) diff = -diff;
    // fmod's own answer within two turns, where it is one subtraction or
    // none (exact, as fmod's is), and its sign that of diff as fmod's is.
    const double size = std::abs(diff);
    if (size >= twoPi) diff = size < 2 * twoPi ? std::copysign(size - twoPi, diff) : std::fmod(diff, twoPi);
    if (diff < 0) diff += twoPi;
    // A point a hair before the start is a tiny negative parameter, not a full turn.
    if (diff > twoPi - 1e-9) diff -= twoPi;
    if (sweep == 0) return 0;
    return diff / std::abs(sweep);
}

Vec2 Piece::pointAt(double t) const {
    if (isArc()) return onCircle(c, r, a0 + t * sweep);
    return a + (b - a) * t;
}

double Piece::distance(Vec2 p) const {
    if (isArc()) {
        if (spans(p)) return std::abs((p - c).length() - r);
        return std::min((p - a).length(), (p - b).length());
    }
    return std::sqrt(distanceSquared(p, a, b));
}

Piece Piece::reversed() const {
    if (!isArc()) return line(b, a);
    return {b, a, c, r, a0 + sweep, -sweep};
}

Chain pieces(const PathCurve& curve, double tolerance) {
    Chain out;
    Vec2 current = curve.start;
    for (const PathSegment& s : curve.segments) {
        switch (s.kind) {
        case PathSegment::Kind::line: out.push_back(Piece::line(current, s.to)); break;
        case PathSegment::Kind::arc: out.push_back(Piece::from(current, s.to, s.bulge)); break;
        case PathSegment::Kind::cubic: {
            Chain arcs = biarcs(current, s.c1, s.c2, s.to, tolerance, 0);
            out.insert(out.end(), arcs.begin(), arcs.end());
            break;
        }
        }
        current = s.to;
    }
    if (current.distance(curve.start) > 1e-9) out.push_back(Piece::line(current, curve.start));
    std::erase_if(out, [](const Piece& p) { return !(p.length() > 1e-9); });
    return out;
}

Chain biarcs(Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p3, double tolerance, int depth) {
    if (p3.distance(p0) <= 1e-9 && c1.distance(p0) <= 1e-9 && c2.distance(p0) <= 1e-9) return {};
    // A hull this thin holds its cubic within the tolerance of the chord, and
    // the chord within it: any arc through so short a cubic's ends would pass
    // the sample test whatever it swept.
    if (std::sqrt(distanceSquared(c1, p0, p3)) <= tolerance && std::sqrt(distanceSquared(c2, p0, p3)) <= tolerance) {
        if (p3.distance(p0) <= 1e-9) return {};
        return {Piece::line(p0, p3)};
    }
    const std::optional<Vec2> t0 = firstTangent({c1 - p0, c2 - p0, p3 - p0});
    const std::optional<Vec2> t1 = firstTangent({p3 - c2, p3 - c1, p3 - p0});
    if (t0 && t1) {
        Chain fit = biarc(p0, *t0, p3, *t1);
        if (!fit.empty()) {
            double error = 0;
            std::array<Vec2, 17> samples;
            samples[0] = p0;
            samples[16] = p3;
            for (int k = 1; k <= 15; ++k) {
                const Vec2 q = bezierPoint(p0, c1, c2, p3, k / 16.0);
                samples[std::size_t(k)] = q;
                double nearest = std::numeric_limits<double>::infinity();
                for (const Piece& piece : fit) nearest = std::min(nearest, piece.distance(q));
                error = std::max(error, nearest);
            }
            if (tolerance >= error && fitStaysNear(fit, {p0, c1, c2, p3}, samples, tolerance)) return fit;
        }
    }
    if (depth < maxBiarcDepth) {
        const auto [first, rest] = PathSegment::cubic(c1, c2, p3).split(p0, 0.5);
        Chain out = biarcs(p0, first.c1, first.c2, first.to, tolerance, depth + 1);
        Chain second = biarcs(first.to, rest.c1, rest.c2, rest.to, tolerance, depth + 1);
        out.insert(out.end(), second.begin(), second.end());
        return out;
    }
    return {Piece::line(p0, p3)};
}

Chain biarc(Vec2 p0, Vec2 t0, Vec2 p1, Vec2 t1) {
    const Vec2 v = p1 - p0;
    const double vLen = v.length();
    if (!(vLen > 1e-12)) return {};
    const double f = 2 * (1 - t0.dot(t1));
    double d = 0;
    if (f < 1e-12) {
        if (std::abs(t0.cross(v / vLen)) < 1e-9) return {Piece::line(p0, p1)};
        const double along = v.dot(t0);
        if (!(along > 0)) return {};
        d = v.lengthSquared() / (4 * along);
    } else {
        const double cc = v.dot(t0 + t1);
        d = (std::sqrt(v.lengthSquared() * f + cc * cc) - cc) / f;
    }
    if (!std::isfinite(d) || !(d > 0)) return {};
    const Vec2 j = ((p0 + t0 * d) + (p1 - t1 * d)) / 2;
    if (j.distance(p0) <= 1e-12 || j.distance(p1) <= 1e-12) return {Piece::line(p0, p1)};
    const Vec2 u = j - p0, w = p1 - j;
    const double s1 = 2 * std::atan2(t0.cross(u), t0.dot(u));
    const double s2 = 2 * std::atan2(w.cross(t1), w.dot(t1));
    const auto half = [](Vec2 from, Vec2 to, double sweep) {
        if (std::abs(sweep) < 1e-9) return Piece::line(from, to);
        return Piece::from(from, to, std::tan(sweep / 4));
    };
    return {half(p0, j, s1), half(j, p1, s2)};
}

AtMostTwo<Vec2> carrierCrossings(const Piece& p, const Piece& q) {
    AtMostTwo<Vec2> out;
    if (p.isArc() && q.isArc()) {
        const Vec2 dc = q.c - p.c;
        const double dist = dc.length();
        if (!(dist > 1e-15) || dist > p.r + q.r + 1e-12 || dist < std::abs(p.r - q.r) - 1e-12) return out;
        const double x = (dist * dist + p.r * p.r - q.r * q.r) / (2 * dist);
        const double h = std::sqrt(std::max(0.0, p.r * p.r - x * x));
        const Vec2 base = p.c + dc * (x / dist);
        if (h < 1e-12) {
            out.push(base);
            return out;
        }
        const Vec2 n = Vec2(-dc.y, dc.x) / dist;
        out.push(base + n * h);
        out.push(base - n * h);
        return out;
    }
    if (p.isArc() != q.isArc()) {
        const Piece& arc = p.isArc() ? p : q;
        const Piece& line = p.isArc() ? q : p;
        const Vec2 dir = line.b - line.a;
        const double len = dir.length();
        if (!(len > 1e-15)) return out;
        const Vec2 u = dir / len;
        const Vec2 foot = line.a + u * (arc.c - line.a).dot(u);
        const double h2 = arc.r * arc.r - (foot - arc.c).lengthSquared();
        if (h2 < -1e-12 * arc.r * arc.r) return out;
        const double h = std::sqrt(std::max(0.0, h2));
        if (h < 1e-12) {
            out.push(foot);
            return out;
        }
        out.push(foot - u * h);
        out.push(foot + u * h);
        return out;
    }
    const Vec2 l = p.b - p.a, m = q.b - q.a;
    const double den = l.cross(m);
    if (!(std::abs(den) > 1e-15)) return out;
    out.push(p.a + l * ((q.a - p.a).cross(m) / den));
    return out;
}

std::vector<Vec2> carrierIntersections(const Piece& p, const Piece& q) {
    const AtMostTwo<Vec2> xs = carrierCrossings(p, q);
    return {xs.begin(), xs.end()};
}

std::vector<Intersection> intersections(const Piece& p, const Piece& q) {
    return intersections(p, p.bounds(), q, q.bounds());
}

AtMostTwo<Intersection> crossings(const Piece& p, const Rect2& bp, const Piece& q, const Rect2& bq) {
    AtMostTwo<Intersection> out;
    if (bp.minX > bq.maxX + 1e-9 || bq.minX > bp.maxX + 1e-9 || bp.minY > bq.maxY + 1e-9 ||
        bq.minY > bp.maxY + 1e-9)
        return out;
    for (const Vec2& x : carrierCrossings(p, q)) {
        const double t1 = p.parameter(x), t2 = q.parameter(x);
        if (t1 >= -1e-9 && t1 <= 1.000000001 && t2 >= -1e-9 && t2 <= 1.000000001)
            out.push({x, std::clamp(t1, 0.0, 1.0), std::clamp(t2, 0.0, 1.0)});
    }
    return out;
}

std::vector<Intersection> intersections(const Piece& p, const Rect2& bp, const Piece& q, const Rect2& bq) {
    const AtMostTwo<Intersection> xs = crossings(p, bp, q, bq);
    return {xs.begin(), xs.end()};
}

PathCurve curve(const Chain& chain) {
    PathCurve out;
    if (chain.empty()) return out;
    out.start = chain.front().a;
    out.segments.reserve(chain.size());
    for (const Piece& p : chain)
        out.segments.push_back(p.isArc() ? PathSegment::arc(p.b, std::tan(p.sweep / 4)) : PathSegment::line(p.b));
    return out;
}

Chain reversed(const Chain& chain) {
    Chain out;
    out.reserve(chain.size());
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) out.push_back(it->reversed());
    return out;
}

namespace {

Piece moved(const Piece& p, double e) {
    if (!p.isArc()) {
        const Vec2 d = (p.b - p.a).normalized();
        const Vec2 n(-d.y, d.x);
        return Piece::line(p.a + n * e, p.b + n * e);
    }
    const double r = p.sweep > 0 ? p.r - e : p.r + e;
    const Vec2 a = onCircle(p.c, r, p.a0), b = onCircle(p.c, r, p.a0 + p.sweep);
    // An arc no larger than the distance collapses through its centre.
    if (!(r > 1e-9)) return Piece::line(a, b);
    return {a, b, p.c, r, p.a0, p.sweep};
}

} // namespace

Chain rawOffset(const Chain& chain, double e) {
    const std::size_t n = chain.size();
    Chain moves;
    moves.reserve(n);
    for (const Piece& p : chain) moves.push_back(moved(p, e));
    std::vector<std::optional<Piece>> joins(n);
    const double closeEnough = (std::abs(e) + 1) * 1e-9;
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t k = (j + 1) % n;
        const Vec2 h = chain[j].endTangent(), m = chain[k].startTangent();
        const Vec2 o = moves[j].b, u = moves[k].a, q = chain[j].b;
        if (o.distance(u) <= closeEnough) {
            moves[k].a = o;
            continue;
        }
        double turn = std::atan2(h.cross(m), h.dot(m));
        if (std::abs(h.cross(m)) < 1e-12 && h.dot(m) < 0) turn = e > 0 ? -pi : pi;
        if (e * turn < 0) {
            // Outer side: the moved pieces leave a gap closed by an arc about the corner.
            joins[j] = Piece{o, u, q, std::abs(e), std::atan2(o.y - q.y, o.x - q.x), turn};
            continue;
        }
        const AtMostTwo<Vec2> xs = carrierCrossings(moves[j], moves[k]);
        std::optional<Vec2> w;
        double best = std::numeric_limits<double>::infinity();
        for (const Vec2& x : xs) {
            const double dq = x.distance(q);
            if (dq < best) {
                best = dq;
                w = x;
            }
        }
        if (w) {
            const double tj = moves[j].parameter(*w), uk = moves[k].parameter(*w);
            if (tj > 1e-9 && tj <= 1.000000001 && uk >= -1e-9 && uk < 0.999999999) {
                Piece& pj = moves[j];
                Piece& pk = moves[k];
                pj.b = *w;
                if (pj.isArc()) pj.sweep *= tj;
                pk.a = *w;
                if (pk.isArc()) {
                    pk.a0 += uk * pk.sweep;
                    pk.sweep *= (1 - uk);
                }
                continue;
            }
        }
        joins[j] = Piece::line(o, u);
    }
    Chain out;
    out.reserve(2 * n);
    for (std::size_t j = 0; j < n; ++j) {
        out.push_back(moves[j]);
        if (joins[j]) out.push_back(*joins[j]);
    }
    std::erase_if(out, [](const Piece& p) { return !(p.length() > 1e-12); });
    return out;
}

} // namespace quarn::ArcOffset
