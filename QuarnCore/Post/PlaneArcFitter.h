#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Geometry/ArcPlane.h"

namespace quarn {

// Fits arcs to a vertical profile (h, Z) so that the arc a GRBL controller cuts
// from it never dips more than `gouge` below the profile nor rises more than the
// tolerance above it.
namespace PlaneArcFitter {

inline constexpr double gouge = 0.002;            // mm
inline constexpr double grblArcTolerance = 0.002; // mm, the controller's own segmentation
inline constexpr int maxSpan = 2000;              // profile points one piece may cover

struct Piece {
    int end = 0;                  // profile index the piece reaches
    std::optional<Vec2> offset;   // centre minus start, rounded as printed; none: straight
    bool clockwise = false;
    bool operator==(const Piece&) const = default;
};

using Rounder = std::function<double(double)>;

std::vector<Piece> fit(std::span<const Vec2> profile, ArcPlane plane, double tolerance, const Rounder& round);
std::optional<Piece> piece(std::span<const Vec2> profile, int first, int last, ArcPlane plane, double tolerance,
                           const Rounder& round);
// The points a GRBL controller cuts (intermediate points, then `to`); none for half a turn or more.
std::optional<std::vector<Vec2>> grblArc(Vec2 from, Vec2 offset, Vec2 to, ArcPlane plane, bool clockwise,
                                         double arcTolerance);
bool within(std::span<const Vec2> executed, std::span<const Vec2> profile, int first, int last, double direction,
            double low, double high);

} // namespace PlaneArcFitter

} // namespace quarn
