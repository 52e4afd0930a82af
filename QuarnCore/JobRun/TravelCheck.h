#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuarnCore/JobRun/JobExtents.h"

namespace quarn {

// One place where a job goes past the machine's travel.
struct TravelOverrun {
    TravelAxis axis = TravelAxis::x;
    bool high = false;     // past the right, back or top end
    double distance = 0;   // mm, at the job's extreme on that side
    std::int64_t line = 0; // 0-based
    double seconds = 0;    // run time to that line, scaled by the time factor
    bool sure = true;      // holds under every sign convention the travel allows
    // Where the head stands before the job first moves the axis, which
    // moving the origin does not change.
    bool standing = false;
    double position = 0; // mm, machine coordinates: where the head is at the job's extreme on that side
    // The line that goes furthest past in machine coordinates (G53, G28, G30), which no origin moves.
    std::optional<std::int64_t> machineLine = {};

    bool operator==(const TravelOverrun&) const = default;
};

struct TravelVerdict {
    // The controller would stop the job with a soft-limit alarm.
    struct Blocked {
        std::vector<TravelOverrun> overruns;
        bool operator==(const Blocked&) const = default;
    };
    struct Warning {
        std::vector<TravelOverrun> overruns;
        std::optional<Vec2> oversize; // the job's X and Y size when bigger than the work area
        std::optional<Vec2> workArea;
        // The travel the connected controller reports ($130, $131) when the
        // work area above is the stored one and differs from it.
        std::optional<Vec2> reportedArea = {};
        // The stored size when the job is judged by the controller's travel
        // (the work area above) and the two differ.
        std::optional<Vec2> storedArea = {};
        bool operator==(const Warning&) const = default;
    };
    struct Ok {
        bool operator==(const Ok&) const = default;
    };

    std::variant<Blocked, Warning, Ok> value = Ok{};

    bool stopsStart() const { return !std::holds_alternative<Ok>(value); }
    bool operator==(const TravelVerdict&) const = default;
};

struct TravelReport {
    JobExtents extents;
    std::optional<MachineTravel> travel; // as derived, even when not enforced
    TravelVerdict verdict;
    std::string logLine;

    bool operator==(const TravelReport&) const = default;
};

// Decides before a router job whether to start, warn or refuse because the
// controller would stop it with a soft-limit alarm.
namespace TravelCheck {
inline constexpr double oversizeTolerance = 0.05; // mm

TravelReport check(const std::vector<std::string>& lines, std::optional<Vec3> machinePosition,
                   std::optional<Vec3> workOffset, const std::optional<GrblSettings>& settings,
                   std::optional<bool> homingSetsOrigin, std::optional<Vec2> workArea, double rapidRate,
                   double timeFactor);
} // namespace TravelCheck

} // namespace quarn
