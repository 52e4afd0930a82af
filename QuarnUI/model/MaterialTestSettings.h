#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Project/ToolpathSpec.h"

namespace quarn {

// A laser power and speed test grid: rows of power, columns of speed.
struct MaterialTestSettings {
    enum class Mode { engrave, cut };
    static constexpr std::array<Mode, 2> allModes{Mode::engrave, Mode::cut};
    static std::string_view rawValue(Mode mode) { return mode == Mode::cut ? "cut" : "engrave"; }
    // "laser-cut" for cut, else "laser-fill".
    static std::string_view kind(Mode mode) { return mode == Mode::cut ? "laser-cut" : "laser-fill"; }

    Mode mode = Mode::engrave;
    double minPower = 0;  // share of full power
    double maxPower = 0;
    std::int64_t powerSteps = 5;
    double minSpeed = 0;  // mm/min
    double maxSpeed = 0;
    std::int64_t speedSteps = 5;
    double cell = 10; // mm
    double gap = 3;   // mm
    bool labels = true;
    std::optional<ToolpathSpec> source;

    // Around the toolpath's own power and speed; speeds above a top speed above
    // 0 come down to it. A feed that is not a positive number reads as the
    // top speed, or 1000 mm/min without one.
    static MaterialTestSettings around(const ToolpathSpec& spec, std::optional<double> topSpeed);
    // `count` values from first to last, both ends included; one for a count of 0 or 1.
    static std::vector<double> steps(double first, double last, std::int64_t count);
    // Where the squares and labels the test adds lie, mm, from the material's
    // bottom-left corner.
    Rect2 footprint() const;

    bool operator==(const MaterialTestSettings&) const = default;
};

} // namespace quarn
