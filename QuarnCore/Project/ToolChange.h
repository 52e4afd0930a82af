#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

struct JobSetup;

// Where the machine parks for a bit change: the user's preference, global to
// the application. Unset values follow the job.
struct ToolChangeSettings {
    static constexpr double minimumHeight = 1; // mm: an explicit park height is never lower

    bool enabled = true;
    std::optional<double> x{}; // mm across; absent: the middle of the job
    std::optional<double> y{}; // mm in from the front; absent: 0
    std::optional<double> z{}; // mm above Z zero; absent: automatic

    // Halfway up the Z travel left above the material, never below the safe Z.
    static double automaticHeight(const JobSetup& job, double travelZ);
    Vec3 position(const JobSetup& job, double travelZ) const;
    // Warns when a set X or Y lies beyond the machine's travel, or when the park
    // height rises above the Z travel left over the material (given a travel).
    std::optional<std::string> travelWarning(const JobSetup& job, double machineWidth, double machineHeight,
                                             double machineTravelZ = 0) const;

    bool operator==(const ToolChangeSettings&) const = default;

    // "enabled" required; "x", "y", "z" written only when set.
    nlohmann::json toJson() const;
    static ToolChangeSettings fromJson(const nlohmann::json& j);
};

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
