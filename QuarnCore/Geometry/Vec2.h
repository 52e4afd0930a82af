#pragma once

#include <cmath>
#include <cstddef>

#include <nlohmann/json_fwd.hpp>

namespace quarn {

// A point or vector of the design plane, millimetres, x right and y up.
struct Vec2 {
    double x = 0;
    double y = 0;

    constexpr Vec2() = default;
    constexpr Vec2(double x_, double y_) : x(x_), y(y_) {}

    static const Vec2 zero;

    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2 operator*(double s) const { return {x * s, y * s}; }
    constexpr Vec2 operator/(double s) const { return {x / s, y / s}; }
    constexpr Vec2& operator+=(Vec2 o) { x += o.x; y += o.y; return *this; }
    constexpr Vec2& operator-=(Vec2 o) { x -= o.x; y -= o.y; return *this; }
    constexpr bool operator==(const Vec2&) const = default;

    constexpr double dot(Vec2 o) const { return x * o.x + y * o.y; }
    // Positive when o lies counter-clockwise of this vector.
    constexpr double cross(Vec2 o) const { return x * o.y - y * o.x; }
    constexpr double lengthSquared() const { return x * x + y * y; }
    double length() const { return std::sqrt(lengthSquared()); }
    double distance(Vec2 o) const { return (*this - o).length(); }
    // The zero vector (also for NaN components) stays the zero vector.
    Vec2 normalized() const {
        const double l2 = lengthSquared();
        if (l2 > 0) return *this / std::sqrt(l2);
        return {0, 0};
    }
    // t is not clamped.
    constexpr Vec2 lerp(Vec2 o, double t) const { return *this + (o - *this) * t; }

    nlohmann::json toJson() const;
    static Vec2 fromJson(const nlohmann::json& j);
};

inline constexpr Vec2 Vec2::zero{0, 0};
constexpr Vec2 operator*(double s, Vec2 v) { return v * s; }

// A point in space, millimetres; the target of every machine move.
struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;

    constexpr Vec3() = default;
    constexpr Vec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    constexpr Vec3(Vec2 p, double z_) : x(p.x), y(p.y), z(z_) {}

    constexpr Vec2 xy() const { return {x, y}; }
    double distance(const Vec3& o) const {
        const double dx = x - o.x, dy = y - o.y, dz = z - o.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    constexpr bool operator==(const Vec3&) const = default;

    nlohmann::json toJson() const;
    static Vec3 fromJson(const nlohmann::json& j);
};

namespace detail {
// Feeds doubles into a hash so that -0 and 0 hash alike.
inline std::size_t hashCombine(std::size_t seed, double v) {
    if (v == 0) v = 0;
    const std::size_t h = std::hash<double>{}(v);
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
} // namespace detail

} // namespace quarn

template <> struct std::hash<quarn::Vec2> {
    std::size_t operator()(const quarn::Vec2& v) const noexcept {
        return quarn::detail::hashCombine(quarn::detail::hashCombine(0, v.x), v.y);
    }
};
template <> struct std::hash<quarn::Vec3> {
    std::size_t operator()(const quarn::Vec3& v) const noexcept {
        using quarn::detail::hashCombine;
        return hashCombine(hashCombine(hashCombine(0, v.x), v.y), v.z);
    }
};
