#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"

namespace quarn {

struct ToolpathResult;

// A coarse grid of the strongest laser power burned in each small square of
// the sheet, for the burn previews. Its size follows `maxSide`, never the job's.
struct BurnMap {
    static constexpr double minimumMargin = 0.5;   // mm
    static constexpr double minimumCell = 0.05;    // mm

    Rect2 rect;             // mm: the burned area grown by the margin
    std::int64_t width = 1; // columns
    std::int64_t height = 1; // rows
    // Row by row from rect's minimum Y, each from its minimum X. 0 is unburned;
    // 1…255 the highest power burned there (power × 255).
    std::vector<std::uint8_t> cells;

    std::uint8_t level(std::int64_t column, std::int64_t row) const {
        return cells[static_cast<std::size_t>(column + width * row)];
    }

    // None when no laser toolpath has a feed move. `maxSide` is the most cells
    // along the longer side (at least 1 is used).
    static std::optional<BurnMap> make(const std::vector<ToolpathResult>& results, std::int64_t maxSide);
    // The same over results kept elsewhere, read in place.
    static std::optional<BurnMap> readIn(std::span<const ToolpathResult* const> results, std::int64_t maxSide);
};

} // namespace quarn
