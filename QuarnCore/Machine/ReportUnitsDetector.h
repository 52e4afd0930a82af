#pragma once

#include <optional>
#include <string>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

// Learns whether a controller reports positions in millimetres or inches by
// comparing the relative moves it was told to make with how far its reported
// position went once it came to rest.
struct ReportUnitsDetector {
    static constexpr double minimumMove = 1.0; // mm
    static constexpr double tolerance = 0.1;

    struct Finding {
        std::optional<Units> units;
        Vec3 commanded; // mm
        Vec3 reported;  // controller units
        bool operator==(const Finding&) const = default;
    };

    bool inches = false;
    bool absolute = true;
    std::optional<Vec3> anchor;
    Vec3 moved;
    bool spoiled = false;
    bool sawMotion = false;

    bool operator==(const ReportUnitsDetector&) const = default;

    void accepted(const std::string& line, bool fromJob);
    std::optional<Finding> status(const std::string& state, const std::optional<Vec3>& raw, bool settled);
    void spoil() { spoiled = true; }
    static std::optional<Units> decide(const Vec3& commanded, const Vec3& reported);
};

} // namespace quarn
