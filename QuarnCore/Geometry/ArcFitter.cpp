#include "QuarnCore/Geometry/ArcFitter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn::ArcFitter {

bool Segment::operator==(const Segment& o) const {
    if (kind != o.kind || end != o.end) return false;
    if (kind == Kind::line) return true;
    return center == o.center && clockwise == o.clockwise;
}

std::optional<Vec2> center(std::span<const Vec2> p, std::size_t i, std::size_t j) {
    if (i >= j || j >= p.size() || j == i + 1) return std::nullopt;
    const Vec2 a = p[i];
    const Vec2 b = p[j];
    const Vec2 ab = b - a;
    const double len2 = ab.lengthSquared();
    if (!(len2 > 1e-18)) return std::nullopt;
    const Vec2 m = (a + b) * 0.5;
    const Vec2 n = Vec2(-ab.y, ab.x) / std::sqrt(len2);
    // Each interior point f asks for a centre m + s·n as far from f as from a.
    double hh = 0;
    double hr = 0;
    const double a2 = a.lengthSquared();
    for (std::size_t k = i + 1; k < j; ++k) {
        const Vec2 f = p[k];
        const Vec2 af = a - f;
        const double h = 2 * af.dot(n);
        const double r = a2 - f.lengthSquared() - 2 * af.dot(m);
        hh += h * h;
        hr += h * r;
    }
    if (!(hh > 1e-18)) return std::nullopt;
    return m + n * (hr / hh);
}

namespace {

// Signed angle from a to b around the origin, in (−π, π].
double angleStep(Vec2 a, Vec2 b) {
    const double d = std::atan2(a.cross(b), a.dot(b));
    return d == -std::numbers::pi ? std::numbers::pi : d;
}

struct Candidate {
    Vec2 center;
    bool clockwise = false;
};

// The arc from j to i when the points between follow one circle within t,
// turning one way by less than a quarter turn per step, at most half a turn
// in all; the sweep goes to `sweep`. None stops the search from j.
std::optional<Candidate> arcThrough(std::span<const Vec2> p, std::size_t j, std::size_t i, double t,
                                    double& radius, double& sweep) {
    const auto c = center(p, j, i);
    if (!c) return std::nullopt;
    const std::size_t h = (j + i) / 2;
    const double sigma = (p[h] - p[j]).cross(p[i] - p[h]);
    if (sigma == 0 || std::isnan(sigma)) return std::nullopt;
    const double r = (p[j] - *c).length();
    double total = 0;
    for (std::size_t k = j + 1; k <= i; ++k) {
        const Vec2 prev = p[k - 1] - *c;
        const Vec2 cur = p[k] - *c;
        if (!(std::abs(cur.length() - r) <= t)) return std::nullopt;
        if (!(std::abs(((prev + cur) * 0.5).length() - r) <= t)) return std::nullopt;
        const double delta = angleStep(prev, cur);
        if (delta == 0 || (delta > 0) != (sigma > 0) || !(std::abs(delta) < std::numbers::pi / 2))
            return std::nullopt;
        total += std::abs(delta);
    }
    if (total > std::numbers::pi + 1e-9) return std::nullopt;
    radius = r;
    sweep = total;
    return Candidate{*c, sigma < 0};
}

} // namespace

std::vector<Segment> fit(std::span<const Vec2> p, double t) {
    std::vector<Segment> out;
    if (p.size() < 2) return out;
    const std::size_t last = p.size() - 1;
    std::size_t j = 0;
    while (j < last) {
        std::optional<Segment> best;
        for (std::size_t i = j + 2; i <= last && i - j <= maxArcSteps; ++i) {
            double r = 0;
            double sweep = 0;
            const auto arc = arcThrough(p, j, i, t, r, sweep);
            if (!arc) break;
            // Too small, too large or too flat to be worth an arc: a longer
            // run may still qualify, so the search goes on.
            if (r >= minRadius && r <= maxRadius && r * (1 - std::cos(std::min(std::numbers::pi, sweep) / 2)) > t)
                best = Segment::arc(i, arc->center, arc->clockwise);
        }
        if (best) {
            out.push_back(*best);
            j = best->end;
        } else {
            out.push_back(Segment::line(j + 1));
            j += 1;
        }
    }
    return out;
}

} // namespace quarn::ArcFitter
