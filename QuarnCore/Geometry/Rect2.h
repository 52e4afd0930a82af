#pragma once

#include <algorithm>
#include <limits>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// Axis-aligned rectangle by its extremes. `empty` is inverted so that a union
// or an inclusion with it yields the other operand.
struct Rect2 {
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;

    constexpr Rect2() = default;
    constexpr Rect2(double minX_, double minY_, double maxX_, double maxY_)
        : minX(minX_), minY(minY_), maxX(maxX_), maxY(maxY_) {}
    // Two corners in any order.
    constexpr Rect2(Vec2 p, Vec2 q)
        : minX(std::min(p.x, q.x)), minY(std::min(p.y, q.y)), maxX(std::max(p.x, q.x)), maxY(std::max(p.y, q.y)) {}

    static const Rect2 empty;

    constexpr bool isEmpty() const { return maxX < minX || maxY < minY; }
    constexpr double width() const { return maxX - minX; }
    constexpr double height() const { return maxY - minY; }
    constexpr Vec2 center() const { return {(minX + maxX) * 0.5, (minY + maxY) * 0.5}; }
    constexpr Vec2 minPoint() const { return {minX, minY}; }
    constexpr Vec2 maxPoint() const { return {maxX, maxY}; }

    constexpr Rect2 unionWith(const Rect2& r) const {
        return {std::min(minX, r.minX), std::min(minY, r.minY), std::max(maxX, r.maxX), std::max(maxY, r.maxY)};
    }
    constexpr Rect2 including(Vec2 p) const {
        return {std::min(minX, p.x), std::min(minY, p.y), std::max(maxX, p.x), std::max(maxY, p.y)};
    }
    // A negative margin shrinks and may invert the rectangle.
    constexpr Rect2 expanded(double m) const { return {minX - m, minY - m, maxX + m, maxY + m}; }
    // Closed extents: touching along an edge or a corner counts.
    constexpr bool intersects(const Rect2& r) const {
        if (isEmpty() || r.isEmpty()) return false;
        return minX <= r.maxX && r.minX <= maxX && minY <= r.maxY && r.minY <= maxY;
    }
    constexpr bool contains(Vec2 p) const { return minX <= p.x && p.x <= maxX && minY <= p.y && p.y <= maxY; }
    constexpr bool contains(const Rect2& r) const {
        return r.minX >= minX && r.minY >= minY && r.maxX <= maxX && r.maxY <= maxY;
    }

    constexpr bool operator==(const Rect2&) const = default;

    nlohmann::json toJson() const;
    static Rect2 fromJson(const nlohmann::json& j);
};

inline constexpr Rect2 Rect2::empty{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity()};

} // namespace quarn

template <> struct std::hash<quarn::Rect2> {
    std::size_t operator()(const quarn::Rect2& r) const noexcept {
        using quarn::detail::hashCombine;
        return hashCombine(hashCombine(hashCombine(hashCombine(0, r.minX), r.minY), r.maxX), r.maxY);
    }
};
