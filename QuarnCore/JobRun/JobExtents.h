#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

struct GrblSettings;

enum class TravelAxis : std::uint8_t { x = 0, y = 1, z = 2 };

namespace TravelAxes {
inline constexpr std::array<TravelAxis, 3> allCases{TravelAxis::x, TravelAxis::y, TravelAxis::z};
std::string_view letter(TravelAxis a);
std::optional<TravelAxis> fromRawValue(int raw);
} // namespace TravelAxes

// A stretch of one axis, mm.
struct TravelRange {
    double low = 0;
    double high = 0;

    // "low…high" with one decimal each.
    std::string text() const;
    bool operator==(const TravelRange&) const = default;
};

// What the controller holds that moves a program's targets, as its "$#" reply
// gives it: mm, machine coordinates; absent where not reported.
struct WorkOffsets {
    std::array<std::optional<Vec3>, 6> systems{}; // G54…G59
    std::optional<Vec3> g28, g30, g92;
    std::optional<double> toolLength; // on Z

    // From the settings' "$#" replies, in the units $13 says positions are reported in.
    static WorkOffsets from(const GrblSettings& settings);
    bool known() const;
    bool operator==(const WorkOffsets&) const = default;
};

// Where a program takes the head, in machine coordinates, read with a small
// modal interpreter of its own; also its run time by distance over speed.
struct JobExtents {
    static constexpr double pastTolerance = 0.005; // mm

    struct Reach {
        double value = 0;       // mm
        std::int64_t line = 0;  // 0-based index of the line that reached it
        double seconds = 0;     // run time to the end of that line
        // Where the head stood before the job first moved the axis: moving
        // the origin does not move it.
        bool standing = false;
        // Reached in machine coordinates (G53, a stored G28 or G30 position): no origin moves it.
        bool fixed = false;
        bool operator==(const Reach&) const = default;
    };
    using PerAxis = std::array<std::optional<Reach>, 3>;

    PerAxis low{};
    PerAxis high{};
    // Where an axis stood while the others moved: the controller checks every
    // target whole, so these count against the travel, not for the job's size.
    PerAxis heldLow{};
    PerAxis heldHigh{};
    PerAxis firstBelow{};
    PerAxis firstAbove{};
    std::vector<std::int64_t> storedPositionLines; // lines with G28 or G30
    double totalSeconds = 0;

    bool moves() const;
    double span(TravelAxis a) const;

    // A line's words as (upper-case letter, value).
    static std::vector<std::pair<char, double>> words(std::string_view line);
    // `travel` holds X, Y, Z ranges; missing entries count as absent.
    // `workOffset` is the whole offset in force (the controller's WCO); `stored`
    // tells it apart into the coordinate system, G92 and the tool length.
    static JobExtents read(const std::vector<std::string>& lines, Vec3 start, Vec3 workOffset, double rapidRate,
                           const std::vector<std::optional<TravelRange>>& travel, Units units,
                           const WorkOffsets& stored = {});

    bool operator==(const JobExtents&) const = default;
};

// How far the machine can travel on each axis, from the controller's settings
// and positions it has reported.
struct MachineTravel {
    static constexpr double positionTolerance = 1.5; // mm

    struct Axis {
        TravelRange range;                // machine coordinates
        std::optional<TravelRange> other; // the opposite range when the sign convention is unknown
        bool operator==(const Axis&) const = default;
    };

    std::array<std::optional<Axis>, 3> axes{};
    bool softLimits = false;
    bool homing = false;

    // Nothing when no axis is known. `homingSetsOrigin`: the controller's build
    // makes the homed position its origin (ESP32 Grbl, Grbl 1.1 built with the
    // "Z" option), known not to, or unknown.
    static std::optional<MachineTravel> from(const GrblSettings& settings, const std::vector<Vec3>& evidence,
                                             std::optional<bool> homingSetsOrigin);

    bool operator==(const MachineTravel&) const = default;
};

} // namespace quarn
