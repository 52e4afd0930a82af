#pragma once

// What the curve targets check their answers against: distances worked out
// here from each segment's own definition, sharing nothing with the fitting
// and tracing they judge.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "QuarnCore/Geometry/PathCurve.h"

namespace quarn::fuzz {

// Reads the input front to back; past its end every read gives zeros.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::int16_t int16() {
        const auto lo = byte(), hi = byte();
        return std::int16_t(std::uint16_t(lo | (hi << 8)));
    }
    // Two numbers read in turn: a call's arguments have no order.
    Vec2 point() {
        const double x = real();
        return {x, real()};
    }
    Vec2 grid() {
        const double x = int16();
        return {x, double(int16())};
    }
    Vec2 hair() {
        const double x = std::int8_t(byte());
        return {x, double(std::int8_t(byte()))};
    }
    double real() {
        std::uint8_t raw[8]{};
        for (auto& b : raw) b = byte();
        double v = 0;
        std::memcpy(&v, raw, sizeof v);
        return v;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

inline double segmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 ab = b - a;
    const double len2 = ab.x * ab.x + ab.y * ab.y;
    double t = len2 > 0 ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return p.distance(a + ab * t);
}

// A bulge arc by its centre, radius and the angles it passes.
struct OracleArc {
    Vec2 centre;
    double r = 0, start = 0, sweep = 0;

    // None (r = 0) when the bulge gives a straight piece.
    static OracleArc of(Vec2 from, Vec2 to, double bulge) {
        const double chord = from.distance(to);
        if (!(chord > 1e-12) || !(std::fabs(bulge) > 1e-12) || !std::isfinite(bulge)) return {};
        const double sweep = 4 * std::atan(bulge);
        const Vec2 left = Vec2(-(to - from).y, (to - from).x) / chord;
        const Vec2 centre = (from + to) * 0.5 + left * (chord / (2 * std::tan(sweep / 2)));
        return {centre, centre.distance(from), std::atan2(from.y - centre.y, from.x - centre.x), sweep};
    }
    Vec2 at(double t) const {
        const double a = start + t * sweep;
        return centre + Vec2(std::cos(a), std::sin(a)) * r;
    }
    double distance(Vec2 p, Vec2 from, Vec2 to) const {
        double turn = std::atan2(p.y - centre.y, p.x - centre.x) - start;
        if (sweep < 0) turn = -turn;
        turn = std::fmod(turn, 2 * std::numbers::pi);
        if (turn < 0) turn += 2 * std::numbers::pi;
        if (turn <= std::fabs(sweep)) return std::fabs(p.distance(centre) - r);
        return std::min(p.distance(from), p.distance(to));
    }
};

inline Vec2 cubicAt(Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p3, double t) {
    const double u = 1 - t;
    return p0 * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + p3 * (t * t * t);
}

// Chords of a cubic that leave it by at most `within`: a chord of a parameter
// step h strays at most h²/8 of the largest second derivative, which is six
// times the largest second difference of the control points.
inline int cubicChords(Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p3, double within, int cap) {
    const double bend = 6 * std::max((p0 - c1 * 2 + c2).length(), (c1 - c2 * 2 + p3).length());
    const double n = std::ceil(std::sqrt(bend / (8 * within)));
    return std::isfinite(n) ? std::clamp(int(n), 1, cap) : cap;
}

// The curves as lines and arcs, cubics as chords within `within` of them.
class CurveSet {
public:
    CurveSet(const std::vector<PathCurve>& curves, double within) {
        for (const auto& c : curves) {
            Vec2 at = c.start;
            for (const auto& s : c.segments) {
                if (s.isCubic()) {
                    const int n = cubicChords(at, s.c1, s.c2, s.to, within, 4096);
                    Vec2 prev = at;
                    for (int k = 1; k <= n; ++k) {
                        const Vec2 q = k == n ? s.to : cubicAt(at, s.c1, s.c2, s.to, double(k) / n);
                        parts_.push_back({prev, q, {}});
                        prev = q;
                    }
                } else {
                    parts_.push_back({at, s.to, s.isArc() ? OracleArc::of(at, s.to, s.bulge) : OracleArc{}});
                }
                at = s.to;
            }
        }
    }
    bool empty() const { return parts_.empty(); }
    // Whether p lies within d of the curves; the last part found near is tried
    // first, as the points asked about follow one another along an outline.
    bool near(Vec2 p, double d) {
        for (std::size_t k = 0; k < parts_.size(); ++k) {
            const std::size_t i = (last_ + k) % parts_.size();
            if (distance(parts_[i], p) <= d) {
                last_ = i;
                return true;
            }
        }
        return false;
    }
    double distance(Vec2 p) const {
        double best = std::numeric_limits<double>::infinity();
        for (const auto& part : parts_) best = std::min(best, distance(part, p));
        return best;
    }

private:
    struct Part {
        Vec2 a, b;
        OracleArc arc;
    };
    static double distance(const Part& part, Vec2 p) {
        return part.arc.r > 0 ? part.arc.distance(p, part.a, part.b) : segmentDistance(p, part.a, part.b);
    }
    std::vector<Part> parts_;
    std::size_t last_ = 0;
};

// Points along a curve: `perPiece` to a line, arcs and cubics by chords within `within` of them.
inline std::vector<Vec2> curvePoints(const PathCurve& c, int perPiece, double within) {
    std::vector<Vec2> out{c.start};
    Vec2 at = c.start;
    for (const auto& s : c.segments) {
        const OracleArc arc = s.isArc() ? OracleArc::of(at, s.to, s.bulge) : OracleArc{};
        int n = s.isCubic() ? cubicChords(at, s.c1, s.c2, s.to, within, 4096) : perPiece;
        if (arc.r > 0) {
            // Chords that leave the arc by at most `within`.
            const double step = 2 * std::acos(1 - std::min(1.0, within / arc.r));
            const double want = std::ceil(std::fabs(arc.sweep) / step);
            n = std::isfinite(want) ? std::clamp(int(want), perPiece, 4096) : 4096;
        }
        for (int k = 1; k <= n; ++k) {
            const double t = double(k) / n;
            if (k == n) out.push_back(s.to);
            else if (s.isCubic()) out.push_back(cubicAt(at, s.c1, s.c2, s.to, t));
            else if (arc.r > 0) out.push_back(arc.at(t));
            else out.push_back(at + (s.to - at) * t);
        }
        at = s.to;
    }
    return out;
}

// Crossing parity of a ray to the right of p with the closed ring.
inline bool oddInside(const std::vector<Vec2>& ring, Vec2 p) {
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        if ((ring[i].y > p.y) != (ring[j].y > p.y) &&
            p.x < (ring[j].x - ring[i].x) * (p.y - ring[i].y) / (ring[j].y - ring[i].y) + ring[i].x)
            in = !in;
    return in;
}

} // namespace quarn::fuzz
