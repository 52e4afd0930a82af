#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "QuarnCore/Project/PathArray.h"
#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Transform2D.h"

namespace quarn {

// The places of a live array's layouts as transforms of its sources.
namespace ArrayLayout {

// No plan holds more places than the array sheet can ask for (100 x 100).
inline constexpr std::int64_t maxPlaces = 10'000;

struct Slot {
    Rect2 box;
    bool turned = false; // a quarter turn counter-clockwise
    bool operator==(const Slot&) const = default;
};

struct Plan {
    std::optional<Transform2D> snap; // brings the sources into the first place
    std::vector<Transform2D> copies; // never empty; the first is the identity
    bool operator==(const Plan&) const = default;
};

// Exact at whole quarter turns.
double cosDeg(double degrees);
double sinDeg(double degrees);
Transform2D rotation(double degrees, Vec2 about);

Plan plan(const ArraySettings& settings, const Rect2& source, const Rect2& material);
std::vector<Transform2D> grid(const ArraySettings& settings, const Rect2& source);
std::vector<Transform2D> circle(const ArraySettings& settings, const Rect2& source);
Plan fill(const ArraySettings& settings, const Rect2& source, const Rect2& material);
std::vector<Slot> fillSlots(const ArraySettings& settings, double width, double height, const Rect2& material);

} // namespace ArrayLayout

} // namespace quarn

template <> struct std::hash<quarn::ArrayLayout::Plan> {
    std::size_t operator()(const quarn::ArrayLayout::Plan& p) const noexcept;
};
