#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// A stop written at the end of a file for a bit, tile or laser-module change.
struct ToolChange {
    Vec3 position;        // mm, job coordinates, Z above the material top: where the machine parks
    std::string nextTool; // what is fitted next
    std::optional<double> floor; // mm below the material top of the cleared floor the next bit is touched off on
    bool laserModule = false;
    std::optional<std::int64_t> nextTile;

    ToolChange() = default;
    ToolChange(Vec3 position_, std::string nextTool_, std::optional<double> floor_ = std::nullopt,
               bool laserModule_ = false, std::optional<std::int64_t> nextTile_ = std::nullopt)
        : position(position_), nextTool(std::move(nextTool_)), floor(floor_), laserModule(laserModule_),
          nextTile(nextTile_) {}

    // A tile stop: the same bit stays in.
    static ToolChange forTile(std::int64_t tile, Vec3 position, std::string sameTool) {
        return ToolChange(position, std::move(sameTool), std::nullopt, false, tile);
    }

    bool operator==(const ToolChange&) const = default;
};

} // namespace quarn
