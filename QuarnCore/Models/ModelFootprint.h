#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"

namespace quarn {

// The outline of a placed model's covered cells, for framing it on the design.
namespace ModelFootprint {

struct Outline {
    std::vector<Vec2> outer;
    std::vector<std::vector<Vec2>> holes;
    bool operator==(const Outline&) const = default;
};

// Traces a row-major mask (row 0 at the top, nonzero covered) cropped to its
// covered cells and lays the loops in `rect`, the outer loop's bounds filling
// it exactly. Nothing means: frame the model with its rectangle (wrong sizes,
// an empty or nearly full footprint, no trustworthy outline).
std::optional<Outline> outline(std::span<const std::uint8_t> mask, std::int64_t width, std::int64_t height,
                               const Rect2& rect);

} // namespace ModelFootprint

} // namespace quarn
