/*
 * Works out the turn, length, points and hash of one segment from its stored ends and optional
 * centre. Without a centre the geometry is a straight line; with one, toPlane first maps the
 * points to two in-plane coordinates and one across the plane. The signed turn is settled in
 * sweep(), which length(), point() and polyline() build on for arcs, so a change there shifts
 * distances, timing and points together.
 */
#include "QuarnCore/Simulation/MotionSegment.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn {

namespace {

constexpr double twoPi = 2 * std::numbers::pi;

} // namespace

double MotionSegment::sweep() const {
    if (!center) return 0;
    const PlanePoint s = toPlane(start, plane), e = toPlane(end, plane), c = toPlane(*center, plane);
    // The difference is only right up to whole turns, so the loops below shift it until its sign
    // fits the direction: 0° to 90° clockwise gives π/2 - 2π = -3π/2. The 1e-12 margin turns an
    // end that rounds onto the start into a full circle.
    double a = std::atan2(e.v - c.v, e.u - c.u) - std::atan2(s.v - c.v, s.u - c.u);
    // atan2 keeps a inside (-2π, 2π], so each loop runs at most twice.
    if (clockwise) {
        while (a >= -1e-12) a -= twoPi;
    } else {
        while (a <= 1e-12) a += twoPi;
    }
    return a;
}

double MotionSegment::length() const {
    if (!center) return start.distance(end);
    const PlanePoint s = toPlane(start, plane), e = toPlane(end, plane), c = toPlane(*center, plane);
    // The helix is unrolled into a right triangle, using the radius at the start: half a turn at
    // radius 10 rising 5 gives √(31.416² + 5²) ≈ 31.81.
    const double rho = std::hypot(s.u - c.u, s.v - c.v);
    const double dw = e.w - s.w;
    const double around = std::abs(sweep()) * rho;
    return std::sqrt(dw * dw + around * around);
}

Vec3 MotionSegment::point(double at) const {
    const double t = at > 0 ? std::min(at, 1.0) : 0.0; // NaN reads as 0
    if (!center) {
        return {start.x + (end.x - start.x) * t, start.y + (end.y - start.y) * t,
                start.z + (end.z - start.z) * t};
    }
    if (t == 1) return end; // exactly, not up to the rounding of the turn
    const PlanePoint s = toPlane(start, plane), e = toPlane(end, plane), c = toPlane(*center, plane);
    const double r0 = std::hypot(s.u - c.u, s.v - c.v);
    const double r1 = std::hypot(e.u - c.u, e.v - c.v);
    const double angle = std::atan2(s.v - c.v, s.u - c.u) + sweep() * t;
    const double r = r0 + (r1 - r0) * t;
    return fromPlane({c.u + r * std::cos(angle), c.v + r * std::sin(angle), s.w + (e.w - s.w) * t}, plane);
}

std::vector<Vec3> MotionSegment::polyline(double tolerance) const {
    if (!center) return {end};
    const double tol = tolerance >= 1e-4 ? tolerance : 1e-4; // also catches NaN
    const PlanePoint s = toPlane(start, plane), c = toPlane(*center, plane);
    const double rho = std::max(std::hypot(s.u - c.u, s.v - c.v), 1e-6);
    // A chord over angle θ strays rho·(1 - cos(θ/2)) from the circle, solved here for θ: radius 10
    // and tolerance 0.01 give about 0.0894 rad, so 71 chords for a full turn.
    const double q = std::min(1 - tol / rho, 1.0);
    double perChord = 2 * std::acos(std::max(q, -1.0));
    if (!(perChord >= 0.001)) perChord = 0.001;
    // |sweep| is at most 2π + 1e-12, so n stays below 6,300.
    const double chords = std::ceil(std::abs(sweep()) / perChord);
    const std::size_t n = chords >= 1 ? static_cast<std::size_t>(chords) : 1;
    std::vector<Vec3> out;
    out.reserve(n);
    for (std::size_t j = 1; j <= n; ++j) out.push_back(point(static_cast<double>(j) / static_cast<double>(n)));
    return out;
}

} // namespace quarn

std::size_t std::hash<quarn::MotionSegment>::operator()(const quarn::MotionSegment& s) const noexcept {
    using quarn::detail::hashCombine;
    std::size_t h = std::hash<int>{}(static_cast<int>(s.kind));
    const std::hash<quarn::Vec3> vh;
    h ^= vh(s.start) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= vh(s.end) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    // Hashing the presence separately tells a missing centre from one at the origin.
    h = hashCombine(h, s.center ? 1.0 : 0.0);
    if (s.center) h ^= vh(*s.center) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h = hashCombine(h, static_cast<double>(s.plane));
    h = hashCombine(h, s.clockwise ? 1.0 : 0.0);
    h = hashCombine(h, s.feed);
    h = hashCombine(h, s.power);
    h = hashCombine(h, s.seconds);
    return hashCombine(h, static_cast<double>(s.line));
}
