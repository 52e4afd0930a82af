#include "QuarnCore/Geometry/CurveFitter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "QuarnCore/Foundation/VectorLoops.h"
#include "QuarnCore/Geometry/ArcFitter.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/GenerationContext/detail/ReliefParallel.h"

namespace quarn::CurveFitter {

namespace {

// Arcs may turn at most three quarters of a turn (with room for the rounding
// of a sum of many small steps).
constexpr double maxArcTurn = 4.71238898138469;

bool allFinite(std::span<const Vec2> points) {
    return std::all_of(points.begin(), points.end(),
                       [](Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

double cornerCosine(double cornerAngle) { return std::cos(cornerAngle * std::numbers::pi / 180); }

bool isCorner(Vec2 before, Vec2 at, Vec2 after, double cosLimit) {
    const Vec2 u = (at - before).normalized();
    const Vec2 v = (after - at).normalized();
    return u.dot(v) < cosLimit;
}

// The largest w whose correctly rounded root is at most t: sqrt(w) <= t
// exactly when w <= this. No such w (t negative or NaN) gives -inf.
double squareCeiling(double t) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    if (!(t >= 0)) return -infinity;
    if (t == infinity) return infinity;
    double w = t * t;
    if (w == infinity) return std::numeric_limits<double>::max(); // every finite root is below t
    while (w > 0 && std::sqrt(w) > t) w = std::nextafter(w, 0.0);
    while (std::sqrt(std::nextafter(w, infinity)) <= t) w = std::nextafter(w, infinity);
    return w;
}

// Whether p lies within t of segment ab, given limit = squareCeiling(t): the
// root of the squared distance is never taken.
bool withinOf(Vec2 p, Vec2 a, Vec2 b, double limit) { return distanceSquared(p, a, b) <= limit; }

// Signed angle from a to b around the origin, in (−π, π].
double angleStep(Vec2 a, Vec2 b) {
    const double d = std::atan2(a.cross(b), a.dot(b));
    return d == -std::numbers::pi ? std::numbers::pi : d;
}

struct Bezier {
    Vec2 p0, c1, c2, p3;

    Vec2 at(double u) const {
        const double v = 1 - u;
        return p0 * (v * v * v) + c1 * (3 * u * v * v) + c2 * (3 * u * u * v) + p3 * (u * u * u);
    }
};

// The limits a cubic fit compares its squared errors with: within the
// tolerance, and beyond the distance at which it gives up.
struct CubicLimits {
    double fitsBelow, givesUpAbove;
};

CubicLimits cubicLimits(double tolerance) {
    return {squareCeiling(tolerance), squareCeiling(100 * tolerance)};
}

// `cubic` on samples q, given `along`, their chord lengths summed in order
// from the first (along[0] = 0).
std::optional<PathSegment> fitCubic(std::span<const Vec2> q, const double* along, Vec2 t0, Vec2 t1,
                                    CubicLimits limits);

// Chord lengths summed in order from q's first sample, one entry per sample.
void appendAlong(std::vector<double>& along, std::span<const Vec2> q) {
    if (along.empty())
        along.push_back(0);
    for (std::size_t j = along.size(); j < q.size(); ++j) {
        const double ex = q[j].x - q[j - 1].x, ey = q[j].y - q[j - 1].y;
        along.push_back(along.back() + std::sqrt(ex * ex + ey * ey));
    }
}

class RunFitter {
public:
  RunFitter(std::span<const Vec2> p, std::size_t first, std::size_t last, double t, bool wrap)
      : p_(p), first_(first), last_(last), t_(t), within_(squareCeiling(t)), limits_(cubicLimits(t)),
        wrap_(wrap) {}

  FittedRun run() const {
      FittedRun out;
      std::size_t s = first_;
      while (s < last_) {
          // The next point always fits as a line: there is nothing in between to miss.
          std::size_t lo = s + 1;
          PathSegment best = PathSegment::line(p_[lo]);
          std::size_t hi = 0;
          for (std::size_t span = 2; lo < last_; span *= 2) {
              const std::size_t e = std::min(s + span, last_);
              if (const auto seg = fitSpan(s, e)) {
                  lo = e;
                  best = *seg;
              } else {
                  hi = e;
                  break;
              }
          }
          while (hi > lo + 1) {
              const std::size_t mid = (lo + hi) / 2;
              if (const auto seg = fitSpan(s, mid)) {
                  lo = mid;
                  best = *seg;
              } else {
                  hi = mid;
              }
          }
          out.push_back({best, lo});
          s = lo;
      }
      return out;
    }

private:
    std::optional<PathSegment> fitSpan(std::size_t s, std::size_t e) const {
        if (lineFits(s, e)) return PathSegment::line(p_[e]);
        if (auto a = arcFit(s, e)) return a;
        return cubicFit(s, e);
    }

    bool lineFits(std::size_t s, std::size_t e) const {
        for (std::size_t k = s + 1; k < e; ++k)
            if (!withinOf(p_[k], p_[s], p_[e], within_)) return false;
        return true;
    }

    std::optional<PathSegment> arcFit(std::size_t s, std::size_t e) const {
        const auto c = ArcFitter::center(p_, s, e);
        if (!c) return std::nullopt;
        const std::size_t m = (s + e) / 2;
        const double sigma = (p_[m] - p_[s]).cross(p_[e] - p_[m]);
        if (sigma == 0 || std::isnan(sigma)) return std::nullopt;
        const double r = (p_[s] - *c).length();
        // Most spans leave the circle somewhere: that is seen before any angle is taken.
        for (std::size_t k = s + 1; k <= e; ++k) {
            const Vec2 prev = p_[k - 1] - *c, cur = p_[k] - *c;
            if (!(std::abs(cur.length() - r) <= t_)) return std::nullopt;
            if (!(std::abs(((prev + cur) * 0.5).length() - r) <= t_)) return std::nullopt;
        }
        // Every test below refuses on its own, so they may come in any order:
        // the radius first, then the steps' turns bounded without angles
        // (where the dot is positive and the ratio moderate, the ratio's signs
        // decide as the angle would, and the ratio is never less than it),
        // which settles most flat arcs before any angle is taken.
        if (!(r >= ArcFitter::minRadius && r <= ArcFitter::maxRadius))
            return std::nullopt;
        double bound = 0;
        for (std::size_t k = s + 1; k <= e; ++k) {
            const Vec2 prev = p_[k - 1] - *c, cur = p_[k] - *c;
            const double cr = prev.cross(cur), dt = prev.dot(cur);
            const double ratio = std::abs(cr) / dt;
            if (dt > 0 && ratio >= 1e-280 && ratio <= 1e12) {
                if ((cr > 0) != (sigma > 0))
                    return std::nullopt;
                bound += ratio;
            } else {
                const double delta = angleStep(prev, cur);
                if (delta == 0 || (delta > 0) != (sigma > 0) || !(std::abs(delta) < std::numbers::pi / 2))
                    return std::nullopt;
                bound += std::abs(delta);
            }
        }
        // The bound, widened past the rounding of its sum and the turn's.
        if (ArcFitter::sagittaBelow(r, bound * (1 + 1e-10), t_ - 1e-12 * (1 + r)))
            return std::nullopt;
        double turn = 0, signedTurn = 0;
        for (std::size_t k = s + 1; k <= e; ++k) {
            const Vec2 prev = p_[k - 1] - *c, cur = p_[k] - *c;
            const double delta = angleStep(prev, cur);
            if (delta == 0 || (delta > 0) != (sigma > 0) || !(std::abs(delta) < std::numbers::pi / 2))
                return std::nullopt;
            turn += std::abs(delta);
            signedTurn += delta;
        }
        if (turn > maxArcTurn)
            return std::nullopt;
        // An arc that bulges no more than the tolerance is left to a line.
        if (!(r * (1 - std::cos(std::min(std::numbers::pi, turn) / 2)) > t_)) return std::nullopt;
        return PathSegment::arc(p_[e], std::tan(signedTurn / 4));
    }

    // Neighbour index for tangents: clamped to the run, or around the ring.
    std::size_t idx(std::ptrdiff_t i) const {
        const auto f = static_cast<std::ptrdiff_t>(first_), l = static_cast<std::ptrdiff_t>(last_);
        if (!wrap_) return static_cast<std::size_t>(std::clamp(i, f, l));
        std::ptrdiff_t r = (i - f) % (l - f);
        if (r < 0) r += l - f;
        return static_cast<std::size_t>(f + r);
    }

    std::optional<PathSegment> cubicFit(std::size_t s, std::size_t e) const {
        const auto ss = static_cast<std::ptrdiff_t>(s), se = static_cast<std::ptrdiff_t>(e);
        Vec2 d0 = p_[idx(ss + 2)] - p_[idx(ss - 2)];
        if (d0 == Vec2::zero) d0 = p_[s + 1] - p_[std::max(s, first_ + 1) - 1];
        Vec2 d1 = p_[idx(se + 2)] - p_[idx(se - 2)];
        if (d1 == Vec2::zero) d1 = p_[std::min(last_, e + 1)] - p_[std::max(e, first_ + 1) - 1];
        // Every span from one start shares the start of its chord lengths.
        if (alongFrom_ != s) {
            along_.clear();
            alongFrom_ = s;
        }
        const auto q = p_.subspan(s, e - s + 1);
        appendAlong(along_, q);
        return fitCubic(q, along_.data(), d0.normalized(), d1.normalized(), limits_);
    }

    std::span<const Vec2> p_;
    std::size_t first_, last_;
    double t_;
    double within_; // squareCeiling(t_)
    CubicLimits limits_;
    bool wrap_;
    mutable std::vector<double> along_; // chord lengths summed from alongFrom_
    mutable std::size_t alongFrom_ = SIZE_MAX;
};

} // namespace

namespace {

// The loops of the cubic fit over its samples, one array per term. Kept apart,
// with arrays that cannot overlap, so that each compiles to vector code; every
// value still comes from the same operations in the same order as sample by sample.

// The Bernstein weights of parameters first … last − 1 and those samples'
// terms of the normal equations; inlined into each build of its callers.
[[gnu::always_inline]] inline void
termsOf(std::size_t first, std::size_t last, const double* __restrict u, const double* __restrict qx,
        const double* __restrict qy, Vec2 t0, Vec2 t1, Vec2 p0, Vec2 p3, double* __restrict b0,
        double* __restrict b1, double* __restrict b2, double* __restrict b3, double* __restrict w00,
        double* __restrict w01, double* __restrict w11, double* __restrict wx0, double* __restrict wx1) {
    for (std::size_t j = first; j < last; ++j) {
        const double s = u[j], v = 1 - s;
        const double m0 = v * v * v, m1 = 3 * s * v * v, m2 = 3 * s * s * v, m3 = s * s * s;
        b0[j] = m0;
        b1[j] = m1;
        b2[j] = m2;
        b3[j] = m3;
        const double a1x = t0.x * m1, a1y = t0.y * m1, a2x = t1.x * -m2, a2y = t1.y * -m2;
        const double rx = qx[j] - (p0.x * (m0 + m1) + p3.x * (m2 + m3));
        const double ry = qy[j] - (p0.y * (m0 + m1) + p3.y * (m2 + m3));
        w00[j] = a1x * a1x + a1y * a1y;
        w01[j] = a1x * a2x + a1y * a2y;
        w11[j] = a2x * a2x + a2y * a2y;
        wx0[j] = a1x * rx + a1y * ry;
        wx1[j] = a2x * rx + a2y * ry;
    }
}

QUARN_VECTOR_LOOP void normalTerms(std::size_t n, const double* __restrict u, const double* __restrict qx,
                                   const double* __restrict qy, Vec2 t0, Vec2 t1, Vec2 p0, Vec2 p3,
                                   double* __restrict b0, double* __restrict b1, double* __restrict b2,
                                   double* __restrict b3, double* __restrict w00, double* __restrict w01,
                                   double* __restrict w11, double* __restrict wx0, double* __restrict wx1) {
    termsOf(0, n, u, qx, qy, t0, t1, p0, p3, b0, b1, b2, b3, w00, w01, w11, wx0, wx1);
}

// Each sample's offset from its point on the curve and that offset's squared length.
QUARN_VECTOR_LOOP void sampleErrors(std::size_t n, const double* __restrict b0, const double* __restrict b1,
                                    const double* __restrict b2, const double* __restrict b3,
                                    const double* __restrict qx, const double* __restrict qy, Vec2 p0,
                                    Vec2 c1, Vec2 c2, Vec2 p3, double* __restrict d2) {
    for (std::size_t j = 0; j < n; ++j) {
        const double x = p0.x * b0[j] + c1.x * b1[j] + c2.x * b2[j] + p3.x * b3[j] - qx[j];
        const double y = p0.y * b0[j] + c1.y * b1[j] + c2.y * b2[j] + p3.y * b3[j] - qy[j];
        d2[j] = x * x + y * y;
    }
}

// An iteration that may go on, in one call: each sample's squared error as
// sampleErrors gives it, one Newton step for each interior parameter towards
// its sample's nearest point, into `next` (the ends keep theirs), and the
// next iteration's terms from the stepped parameters, in place. Whether the
// iteration goes on is known only from the largest error, so the step is
// taken before that is known and `u` is left as it was. The loops run over
// `width` entries, the n samples padded to whole vectors.
QUARN_VECTOR_LOOP void errorsAndStep(std::size_t n, std::size_t width, const double* __restrict u,
                                     double* __restrict next, const double* __restrict qx,
                                     const double* __restrict qy, Vec2 t0, Vec2 t1, Vec2 p0, Vec2 c1, Vec2 c2,
                                     Vec2 p3, double* __restrict d2, double* __restrict b0,
                                     double* __restrict b1, double* __restrict b2, double* __restrict b3,
                                     double* __restrict w00, double* __restrict w01, double* __restrict w11,
                                     double* __restrict wx0, double* __restrict wx1) {
    const Vec2 e1 = c1 - p0, e2 = c2 - c1, e3 = p3 - c2;
    const Vec2 f1 = c2 - c1 * 2 + p0, f2 = p3 - c2 * 2 + c1;
    for (std::size_t j = 0; j < width; ++j) {
        const double dx = p0.x * b0[j] + c1.x * b1[j] + c2.x * b2[j] + p3.x * b3[j] - qx[j];
        const double dy = p0.y * b0[j] + c1.y * b1[j] + c2.y * b2[j] + p3.y * b3[j] - qy[j];
        d2[j] = dx * dx + dy * dy;
        const double s = u[j], v = 1 - s;
        const double g1 = 3 * v * v, g2 = 6 * s * v, g3 = 3 * s * s;
        const double d1x = e1.x * g1 + e2.x * g2 + e3.x * g3, d1y = e1.y * g1 + e2.y * g2 + e3.y * g3;
        const double h1 = 6 * (1 - s), h2 = 6 * s;
        const double d2x = f1.x * h1 + f2.x * h2, d2y = f1.y * h1 + f2.y * h2;
        const double denominator = (d1x * d1x + d1y * d1y) + (dx * d2x + dy * d2y);
        const double stepped = std::clamp(s - (dx * d1x + dy * d1y) / denominator, 0.0, 1.0);
        next[j] = std::abs(denominator) > 1e-12 ? stepped : s;
    }
    next[0] = u[0];
    next[n - 1] = u[n - 1];
    termsOf(0, width, next, qx, qy, t0, t1, p0, p3, b0, b1, b2, b3, w00, w01, w11, wx0, wx1);
}

// The largest of n values and 0, NaN passed over as by std::max, in four
// chains: the maximum is the same in any order, and one chain would wait on
// each comparison in turn.
double largest(const double* v, std::size_t n) {
    double m[4] = {0, 0, 0, 0};
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4)
        for (int k = 0; k < 4; ++k) m[k] = std::max(m[k], v[j + static_cast<std::size_t>(k)]);
    for (; j < n; ++j) m[0] = std::max(m[0], v[j]);
    return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

} // namespace

namespace {

std::optional<PathSegment> fitCubic(std::span<const Vec2> q, const double* along, Vec2 t0, Vec2 t1,
                                    CubicLimits limits) {
    const std::size_t n = q.size();

    // A run's search calls this hundreds of thousands of times, mostly on spans
    // that never fit, so the per-sample terms live in one buffer per thread.
    enum Column { U, NEXT, B0, B1, B2, B3, D2, QX, QY, W00, W01, W11, WX0, WX1, columns };
    thread_local std::vector<double> buffer;
    // Padded to whole vectors of four, so that no loop ends in single steps;
    // what the padding computes is never read.
    const std::size_t width = (n + 3) / 4 * 4;
    buffer.resize(columns * width);
    double* const col = buffer.data();
    double* u = col + U * width;
    double* next = col + NEXT * width;
    double* const b0 = col + B0 * width;
    double* const b1 = col + B1 * width;
    double* const b2 = col + B2 * width;
    double* const b3 = col + B3 * width;
    double* const d2 = col + D2 * width;
    double* const qx = col + QX * width;
    double* const qy = col + QY * width;
    double* const w00 = col + W00 * width;
    double* const w01 = col + W01 * width;
    double* const w11 = col + W11 * width;
    double* const wx0 = col + WX0 * width;
    double* const wx1 = col + WX1 * width;
    for (std::size_t j = 0; j < n; ++j) {
        qx[j] = q[j].x;
        qy[j] = q[j].y;
    }
    for (std::size_t j = n; j < width; ++j) {
        qx[j] = q.back().x;
        qy[j] = q.back().y;
        u[j] = next[j] = 1;
    }

    // Chord-length parameters.
    std::copy(along, along + n, u);
    const double total = u[n - 1];
    if (!(total > 1e-12)) return std::nullopt;
    for (std::size_t j = 0; j < n; ++j) u[j] /= total;

    Bezier b{q.front(), {}, {}, q.back()};
    const double chord = b.p3.distance(b.p0);
    const double minHandle = 1e-6 * chord;
    // The squared errors whose roots stay within the tolerance and within the
    // give-up distance, so each iteration compares without taking a root.
    const double fitsBelow = limits.fitsBelow, givesUpAbove = limits.givesUpAbove;
    const Vec2 p0 = b.p0, p3 = b.p3;

    constexpr int iterations = 12;
    normalTerms(width, u, qx, qy, t0, t1, p0, p3, b0, b1, b2, b3, w00, w01, w11, wx0, wx1);
    // The ends' parameters stay 0 and 1, and their terms with them; where
    // those are zeros, as they are for finite tangents, they leave every sum
    // as it was (a sum begun at +0 is never −0), so the sums skip them.
    const auto zeroAt = [&](std::size_t j) {
        return w00[j] == 0 && w01[j] == 0 && w11[j] == 0 && wx0[j] == 0 && wx1[j] == 0;
    };
    const bool zeroEnds = zeroAt(0) && zeroAt(n - 1);
    const std::size_t sumFirst = zeroEnds ? 1 : 0, sumLast = zeroEnds ? n - 1 : n;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        // Handle lengths from the normal equations of the least-squares fit,
        // with c1 = P0 + α1·t0 and c2 = P3 − α2·t1.
        double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
        for (std::size_t j = sumFirst; j < sumLast; ++j) {
            c00 += w00[j];
            c01 += w01[j];
            c11 += w11[j];
            x0 += wx0[j];
            x1 += wx1[j];
        }
        const double det = c00 * c11 - c01 * c01;
        double alpha1 = 0, alpha2 = 0;
        if (std::abs(det) > 1e-12) {
            alpha1 = (x0 * c11 - x1 * c01) / det;
            alpha2 = (c00 * x1 - c01 * x0) / det;
        }
        if (alpha1 < minHandle || alpha2 < minHandle) alpha1 = alpha2 = chord / 3;
        b.c1 = b.p0 + t0 * alpha1;
        b.c2 = b.p3 - t1 * alpha2;
        const Vec2 c1 = b.c1, c2 = b.c2;

        // The last iteration steps nowhere; the others step every parameter
        // while their errors are measured.
        if (iteration + 1 == iterations)
            sampleErrors(width, b0, b1, b2, b3, qx, qy, p0, c1, c2, p3, d2);
        else
            errorsAndStep(n, width, u, next, qx, qy, t0, t1, p0, c1, c2, p3, d2, b0, b1, b2, b3, w00, w01,
                          w11, wx0, wx1);
        // The largest squared distance: its root is the largest distance.
        const double worst = largest(d2, n);
        if (std::isnan(worst)) return std::nullopt;

        if (worst <= fitsBelow) {
            // Close at the samples is not enough: the curve must not loop or
            // bulge between two neighbouring samples either.
            for (std::size_t j = 0; j + 1 < n; ++j) {
                for (int k = 1; k <= 4; ++k) {
                    const Vec2 c = b.at(u[j] + (u[j + 1] - u[j]) * k / 5);
                    if (!withinOf(c, q[j], q[j + 1], fitsBelow)) return std::nullopt;
                }
            }
            return PathSegment::cubic(b.c1, b.c2, b.p3);
        }
        if (worst > givesUpAbove) return std::nullopt;
        std::swap(u, next);
    }
    return std::nullopt;
}

} // namespace

std::optional<PathSegment> cubic(std::span<const Vec2> points, std::size_t i0, std::size_t i1, Vec2 t0,
                                 Vec2 t1, double tolerance) {
    if (i0 >= i1 || i1 >= points.size())
        return std::nullopt;
    const std::span<const Vec2> q = points.subspan(i0, i1 - i0 + 1);
    std::vector<double> along;
    along.reserve(q.size());
    appendAlong(along, q);
    return fitCubic(q, along.data(), t0, t1, cubicLimits(tolerance));
}

FittedRun fitRun(std::span<const Vec2> points, std::size_t first, std::size_t last, double tolerance,
                 bool wrapTangent) {
    if (first >= last || last >= points.size()) return {};
    return RunFitter(points, first, last, tolerance, wrapTangent).run();
}

FittedRun fitOpen(std::span<const Vec2> points, double tolerance, double cornerAngle) {
    const std::size_t n = points.size();
    if (n < 2) return {};
    FittedRun out;
    if (!allFinite(points)) {
        // Not a shape to fit: one straight step per point keeps every index.
        for (std::size_t i = 1; i < n; ++i) out.push_back({PathSegment::line(points[i]), i});
        return out;
    }
    const double cosLimit = cornerCosine(cornerAngle);
    const int workers =
        n >= parallelPoints ? std::max(1, GenerationContext::current()->budget().parallelWorkers) : 1;
    // Each point's test stands alone: a long path marks its corners in blocks on
    // several threads, then lists them in order.
    std::vector<unsigned char> corner(n, 0);
    const auto cornerBlocks = static_cast<std::int64_t>((n + cornerBlock - 1) / cornerBlock);
    relief::parallelFor(workers, cornerBlocks, [&](std::int64_t k) {
        const std::size_t first = std::max<std::size_t>(1, static_cast<std::size_t>(k) * cornerBlock);
        const std::size_t last = std::min(n, static_cast<std::size_t>(k + 1) * cornerBlock);
        for (std::size_t i = first; i < last; ++i)
            corner[i] = i + 1 == n || isCorner(points[i - 1], points[i], points[i + 1], cosLimit);
    });
    std::vector<std::size_t> corners{0};
    for (std::size_t i = 1; i < n; ++i)
        if (corner[i]) corners.push_back(i);
    // Runs between corners fit independently, so a long path fits them on
    // several threads and joins them in order: the same pieces at any count.
    std::vector<FittedRun> parts(corners.size() - 1);
    const auto fitParts = [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k)
            parts[k] = fitRun(points, corners[k], corners[k + 1], tolerance, false);
    };
    if (n >= parallelPoints && parts.size() > 1) {
        // Blocks of about a thousand points keep the threads' share of work even.
        const std::size_t perBlock = std::max<std::size_t>(1, parts.size() * 1024 / n);
        const auto blocks = static_cast<std::int64_t>((parts.size() + perBlock - 1) / perBlock);
        relief::parallelFor(workers, blocks, [&](std::int64_t k) {
            const auto first = static_cast<std::size_t>(k) * perBlock;
            fitParts(first, std::min(parts.size(), first + perBlock));
        });
    } else {
        fitParts(0, parts.size());
    }
    std::size_t total = 0;
    for (const FittedRun& part : parts) total += part.size();
    out.reserve(total);
    for (const FittedRun& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

PathCurve fit(std::span<const Vec2> points, bool closed, double tolerance, double cornerAngle) {
    if (points.empty()) return {};
    if (!allFinite(points)) return PathCurve::polyline({points.begin(), points.end()}, closed);

    std::vector<Vec2> q{points[0]};
    for (std::size_t i = 1; i < points.size(); ++i)
        if (points[i].distance(points[i - 1]) > 1e-9) q.push_back(points[i]);

    if (q.size() < 2) return PathCurve::polyline(q, false);
    if (closed && q.back().distance(q.front()) <= 1e-9) q.pop_back();
    if (closed && q.size() < 3) return PathCurve::polyline(q, false);

    const std::size_t n = q.size();
    const double cosLimit = cornerCosine(cornerAngle);

    if (!closed) {
        PathCurve curve(q.front(), {});
        std::size_t from = 0;
        for (std::size_t i = 1; i < n; ++i) {
            if (i + 1 < n && !isCorner(q[i - 1], q[i], q[i + 1], cosLimit)) continue;
            for (const FittedSegment& f : fitRun(q, from, i, tolerance, false)) curve.segments.push_back(f.segment);
            from = i;
        }
        return curve;
    }

    std::vector<std::size_t> corners;
    for (std::size_t i = 0; i < n; ++i)
        if (isCorner(q[(i + n - 1) % n], q[i], q[(i + 1) % n], cosLimit)) corners.push_back(i);
    const bool wrap = corners.empty();
    const std::size_t shift = wrap ? 0 : corners.front();

    // The ring from its first corner, with that point repeated at the end.
    std::vector<Vec2> ring(n + 1);
    for (std::size_t j = 0; j <= n; ++j) ring[j] = q[(j + shift) % n];
    std::vector<std::size_t> bounds;
    for (const std::size_t c : corners) bounds.push_back(c - shift);
    if (bounds.empty() || bounds.front() != 0) bounds.insert(bounds.begin(), 0);
    bounds.push_back(n);

    PathCurve curve(ring.front(), {});
    for (std::size_t b = 0; b + 1 < bounds.size(); ++b)
        for (const FittedSegment& f : fitRun(ring, bounds[b], bounds[b + 1], tolerance, wrap))
            curve.segments.push_back(f.segment);

    if (!curve.segments.empty() && curve.segments.back().to != curve.start) {
        PathSegment& last = curve.segments.back();
        const Vec2 old = last.to;
        if (last.isCubic()) {
            if (last.c1 == old) last.c1 = curve.start;
            if (last.c2 == old) last.c2 = curve.start;
        }
        last.to = curve.start;
    }
    return curve;
}

} // namespace quarn::CurveFitter
