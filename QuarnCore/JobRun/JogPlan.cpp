/*
 * Holds the rules for jog directions and for the feed and acceleration a jog may use. Limits are
 * read from the controller's settings, can be merged with a second set, and are then asked for the
 * values that fit the axes in motion. A limit that is missing, zero or negative counts as unknown
 * throughout and restricts nothing. Stop reasons are also turned into texts and back here.
 */
#include "QuarnCore/JobRun/JogPlan.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Machine/GrblSettings.h"

namespace quarn {

namespace {
// NaN fails both comparisons and gives 0, so a bad input means no movement on that axis.
int sign(double v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

std::optional<double> positive(std::optional<double> v) {
    if (v && *v > 0)
        return v;
    return std::nullopt;
}

// An unknown value gives way to a known one; the result is empty when neither is known.
std::optional<double> smallestPositive(std::optional<double> a, std::optional<double> b) {
    a = positive(a);
    b = positive(b);
    if (a && b)
        return std::min(*a, *b);
    return a ? a : b;
}
} // namespace

// Whatever is passed in is cut to -1, 0 or 1, the range std::hash<JogDirection> needs to give each
// direction its own value.
JogDirection::JogDirection(int x_, int y_, int z_) : x(sign(x_)), y(sign(y_)), z(sign(z_)) {}

// The sign is taken before any conversion to int, so 0.4 becomes 1 rather than being truncated to
// 0.
JogDirection JogDirection::of(double dx, double dy, double dz) {
    return JogDirection(sign(dx), sign(dy), sign(dz));
}

std::string JogDirection::description() const {
    std::string out;
    const std::pair<char, int> axes[] = {{'X', x}, {'Y', y}, {'Z', z}};
    for (auto [letter, v] : axes)
        if (v != 0) {
            out += letter;
            out += v > 0 ? '+' : '-';
        }
    return out.empty() ? "none" : out;
}

std::string rawValue(JogStopReason reason) {
    switch (reason) {
    case JogStopReason::release:
        return "release";
    case JogStopReason::switched:
        return "another arrow pressed";
    case JogStopReason::focusLost:
        return "focus lost";
    case JogStopReason::background:
        return "app in background";
    case JogStopReason::closed:
        return "panel closed";
    case JogStopReason::disabled:
        return "jogging disabled";
    case JogStopReason::disconnected:
        return "disconnect";
    case JogStopReason::reset:
        return "controller reset";
    case JogStopReason::alarm:
        return "alarm";
    case JogStopReason::jobStart:
        return "job start";
    case JogStopReason::error:
        return "error";
    case JogStopReason::limit:
        return "travel limit";
    }
    // Reached just for a value outside the enum, since the switch covers all its names.
    return "release";
}

std::optional<JogStopReason> jogStopReasonFromRaw(const std::string& raw) {
    // Walks the enum by number, so limit has to stay the last name and the values have to run on
    // from 0 without gaps.
    for (int i = 0; i <= static_cast<int>(JogStopReason::limit); ++i) {
        const auto reason = static_cast<JogStopReason>(i);
        if (rawValue(reason) == raw)
            return reason;
    }
    return std::nullopt;
}

JogLimits JogLimits::fromSettings(const GrblSettings& settings, bool softLimits) {
    JogLimits l;
    // One XY value serves both axes, so the slower of X and Y sets it.
    l.xyFeed = smallestPositive(settings.number(110), settings.number(111));
    l.zFeed = positive(settings.number(112));
    l.xyAcceleration = smallestPositive(settings.number(120), settings.number(121));
    l.zAcceleration = positive(settings.number(122));
    const auto x = positive(settings.number(130)), y = positive(settings.number(131));
    // Travel is enforced when the caller asks for it, the controller has soft limits ($20) and
    // homing ($22) on, and X and Y lengths are known. An unknown Z length is stored as 0, which
    // JogStream::room treats as no usable limit.
    if (softLimits && settings.number(20) == 1.0 && settings.number(22) == 1.0 && x && y)
        l.travel = Vec3(*x, *y, positive(settings.number(132)).value_or(0));
    return l;
}

JogLimits JogLimits::merged(const JogLimits& o) const {
    JogLimits l;
    l.xyFeed = smallestPositive(xyFeed, o.xyFeed);
    l.zFeed = smallestPositive(zFeed, o.zFeed);
    l.xyAcceleration = smallestPositive(xyAcceleration, o.xyAcceleration);
    l.zAcceleration = smallestPositive(zAcceleration, o.zAcceleration);
    // Unlike the other limits, travel is not reduced to the smaller one: this object's box wins if
    // it has one.
    l.travel = travel ? travel : o.travel;
    return l;
}

double JogLimits::feed(double requested, const JogDirection& d) const {
    // Below 1 mm/min, and a NaN request, jog at 1; NaN never reaches a comparison
    // whose answer the optimiser may pick.
    double f = requested >= 1 ? requested : 1.0;
    // Both checks may apply, and the lowest value stays: a request of 3000 with 2000 for XY and
    // 500 for Z jogs X+Z+ at 500.
    if ((d.x != 0 || d.y != 0) && xyFeed && *xyFeed > 0 && *xyFeed < f)
        f = *xyFeed;
    if (d.z != 0 && zFeed && *zFeed > 0 && *zFeed < f)
        f = *zFeed;
    return f;
}

std::optional<double> JogLimits::acceleration(const JogDirection& d) const {
    // An axis group that stands still is passed as unknown, so it cannot lower the result.
    return smallestPositive((d.x != 0 || d.y != 0) ? xyAcceleration : std::nullopt,
                            d.z != 0 ? zAcceleration : std::nullopt);
}

} // namespace quarn
