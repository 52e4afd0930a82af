#pragma once

#include <optional>
#include <string>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

struct GrblSettings;

// GRBL 1.1 "$J=" jogs, cancellable; or plain G1 moves for GRBL 0.9.
enum class JogMode { jogCommand, gcode };

// Which way to jog: each axis -1, 0 or +1.
struct JogDirection {
    int x = 0, y = 0, z = 0;

    JogDirection() = default;
    JogDirection(int x, int y, int z);
    static JogDirection of(double dx, double dy, double dz);

    bool isZero() const { return x == 0 && y == 0 && z == 0; }
    // "X+Y-", or "none".
    std::string description() const;
    bool operator==(const JogDirection&) const = default;
};

enum class JogStopReason {
    release,
    switched,
    focusLost,
    background,
    closed,
    disabled,
    disconnected,
    reset,
    alarm,
    jobStart,
    error,
    limit
};
std::string rawValue(JogStopReason reason);
std::optional<JogStopReason> jogStopReasonFromRaw(const std::string& raw);

// How fast and how far a machine may jog. Feeds mm/min, accelerations mm/s².
struct JogLimits {
    std::optional<double> xyFeed, zFeed, xyAcceleration, zAcceleration;
    std::optional<Vec3> travel; // travel length per axis; none: not enforced

    bool operator==(const JogLimits&) const = default;

    static JogLimits fromSettings(const GrblSettings& settings, bool softLimits);
    JogLimits merged(const JogLimits& other) const;
    double feed(double requested, const JogDirection& direction) const;
    std::optional<double> acceleration(const JogDirection& direction) const;
};

// How a held jog is cut into increments.
struct JogPlan {
    double feed = 0;
    double distance = 0;
    double slice = 0;
    double lead = 0;
    int maxInFlight = 0;
    bool operator==(const JogPlan&) const = default;
};

} // namespace quarn

template <> struct std::hash<quarn::JogDirection> {
    std::size_t operator()(const quarn::JogDirection& d) const noexcept {
        return static_cast<std::size_t>((d.x + 1) * 9 + (d.y + 1) * 3 + (d.z + 1));
    }
};
