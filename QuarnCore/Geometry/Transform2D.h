#pragma once

#include <algorithm>
#include <cmath>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// Affine transform: (x, y) maps to (a·x + c·y + tx, b·x + d·y + ty).
struct Transform2D {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;

    constexpr Transform2D() = default;
    constexpr Transform2D(double a_, double b_, double c_, double d_, double tx_, double ty_)
        : a(a_), b(b_), c(c_), d(d_), tx(tx_), ty(ty_) {}

    static const Transform2D identity;

    static constexpr Transform2D translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static constexpr Transform2D scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Transform2D rotation(double theta) {
        const double co = std::cos(theta), si = std::sin(theta);
        return {co, si, -si, co, 0, 0};
    }
    // Rotation that keeps p fixed.
    static Transform2D rotationAbout(double theta, Vec2 p) {
        const double co = std::cos(theta), si = std::sin(theta);
        return {co, si, -si, co, p.x - p.x * co + p.y * si, p.y - p.x * si - p.y * co};
    }

    // Applies u first, then this transform.
    constexpr Transform2D concatenating(const Transform2D& u) const {
        return {u.a * a + u.b * c, u.a * b + u.b * d, u.c * a + u.d * c,
                u.c * b + u.d * d, u.tx * a + u.ty * c + tx, u.tx * b + u.ty * d + ty};
    }
    constexpr Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    constexpr double determinant() const { return a * d - b * c; }
    // Exact for a similarity, an average otherwise.
    double lengthScale() const { return std::sqrt(std::abs(determinant())); }
    double approximateScale() const { return lengthScale(); }
    // Rotation (possibly mirrored) with uniform scale; relative to the largest coefficient.
    bool isSimilarity() const {
        const double e = std::max({std::abs(a), std::abs(b), std::abs(c), std::abs(d), 1e-12}) * 1e-9;
        return (std::abs(a - d) <= e && std::abs(b + c) <= e) || (std::abs(a + d) <= e && std::abs(b - c) <= e);
    }
    bool isIsometry() const { return isSimilarity() && std::abs(std::abs(determinant()) - 1) <= 1e-9; }

    constexpr bool operator==(const Transform2D&) const = default;

    nlohmann::json toJson() const;
    static Transform2D fromJson(const nlohmann::json& j);
};

inline constexpr Transform2D Transform2D::identity{1, 0, 0, 1, 0, 0};

} // namespace quarn

template <> struct std::hash<quarn::Transform2D> {
    std::size_t operator()(const quarn::Transform2D& t) const noexcept {
        using quarn::detail::hashCombine;
        std::size_t h = 0;
        for (double v : {t.a, t.b, t.c, t.d, t.tx, t.ty}) h = hashCombine(h, v);
        return h;
    }
};
