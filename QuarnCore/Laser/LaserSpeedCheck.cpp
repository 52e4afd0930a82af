/*
 * Compares a laser toolpath's speeds with what the machine can do, and words the warnings and
 * their remedies. One check finds speeds above the machine's top speed, which capSpeeds() can
 * lower. The other finds scan lines whose overscan is too short for the head to reach full speed,
 * and suggests a longer one. Both read their speeds through passSpeeds(), so rows that inherit the
 * tool's speed are judged by it.
 */
#include "QuarnCore/Laser/LaserSpeedCheck.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/JobRun/CNCSpeedCheck.h"
#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnCore/Laser/LaserImageStrategy.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Project/ToolpathSpec.h"

namespace quarn::LaserSpeedCheck {

namespace {

namespace LP = LaserParameters;

// The fallbacks here and below apply only when the overscan parameter declares no range.
double longestOverscan() {
    const auto& range = LP::overscan().range;
    return range ? range->upper : 20.0;
}

double shortestOverscan() {
    const auto& range = LP::overscan().range;
    return range ? range->lower : 0.0;
}

} // namespace

std::vector<double> passSpeeds(const ToolpathSpec& spec) {
    const auto rows = LP::passTable(spec);
    if (!rows) return {spec.tool.feedRate};
    std::vector<double> speeds;
    speeds.reserve(rows->size());
    // A row speed of 0 means "use the tool's feed rate".
    for (const LP::Pass& row : *rows) speeds.push_back(row.speed > 0 ? row.speed : spec.tool.feedRate);
    return speeds;
}

std::optional<double> topSpeedExceeded(const ToolpathSpec& spec, const LaserMachine& machine) {
    const double top = machine.rapidRate;
    // Written as a negation so that NaN counts as unknown along with 0 and negative rates.
    if (!(top > 0)) return std::nullopt;
    // The result is the machine's limit, not the speed that broke it; the small margin keeps a
    // speed equal to the limit from being reported.
    for (double speed : passSpeeds(spec))
        if (speed > top + 1e-6) return top;
    return std::nullopt;
}

// Only ever lowers speeds. Rows at 0 stay 0 and follow the tool's feed rate, which is capped
// first.
void capSpeeds(ToolpathSpec& spec, double speed) {
    if (spec.tool.feedRate > speed) spec.tool.feedRate = speed;
    auto rows = LP::passTable(spec);
    // The stored pass list is rewritten only if a row is too fast, so its text otherwise stays
    // exactly as it was.
    if (!rows || std::none_of(rows->begin(), rows->end(), [&](const LP::Pass& r) { return r.speed > speed; })) return;
    for (LP::Pass& row : *rows) row.speed = std::min(row.speed, speed);
    spec.parameters.set(std::string(LP::passListKey), LP::passListText(*rows));
}

bool scans(const ToolpathSpec& spec) {
    if (spec.kind == LaserImageStrategy::kindID()) return true;
    if (spec.kind != LaserEngraveStrategy::kindID()) return false;
    const auto stored = spec.parameters.get(LaserEngraveStrategy::mode().key);
    const auto text = stored ? stored->stringValue() : std::nullopt;
    const auto mode = text ? LaserEngraveStrategy::modeFrom(*text) : std::nullopt;
    // A missing or unreadable mode counts as scanning, the same as the two fill modes.
    return !mode || *mode == LaserEngraveStrategy::Mode::fill || *mode == LaserEngraveStrategy::Mode::fillLine;
}

double rampDistance(double mmPerMin, double acceleration) {
    if (!(mmPerMin > 0) || !(acceleration > 0)) return 0;
    const double perSecond = mmPerMin / 60;
    return perSecond * perSecond / (2 * acceleration);
}

double suggestedOverscan(double needed) {
    // Rounds up to the next half millimeter: 10.2 gives 10.5. The tiny subtraction keeps an exact
    // 10 from becoming 10.5 through rounding error.
    const double halves = std::ceil(2 * needed - 1e-9) / 2;
    return std::clamp(halves, shortestOverscan(), longestOverscan());
}

// None means there is nothing to report: the toolpath doesn't scan, the acceleration is unknown,
// or the overscan is long enough.
std::optional<EdgeCheck> edgeCheck(const ToolpathSpec& spec, const LaserMachine& machine) {
    if (!scans(spec) || !machine.acceleration || !(*machine.acceleration > 0)) return std::nullopt;
    const auto speeds = passSpeeds(spec);
    double v = *std::max_element(speeds.begin(), speeds.end());
    // The head can't go faster than this, so a higher requested speed must not inflate the
    // distance.
    if (machine.rapidRate > 0 && machine.rapidRate < v) v = machine.rapidRate;
    const double needed = rampDistance(v, *machine.acceleration);
    const double overscan = spec.parameters.doubleValue(LP::overscan());
    if (!(overscan < needed - 1e-9)) return std::nullopt;
    // The last value tells that even the longest overscan falls short, so the suggestion was cut
    // to the range and won't fully cure the edges.
    return EdgeCheck{needed, overscan, suggestedOverscan(needed), needed > longestOverscan() + 1e-9};
}

std::string tooFastMessage(const std::string& laserName, double top, Units units) {
    std::string name = text::trim(laserName);
    if (name.empty()) name = "Your laser";
    const double perSecond = std::round(top / 60 * 10) / 10;
    return name + " tops out at " + LP::feedText(top, units) + " (" + LaserSettingDifference::number(perSecond) +
           " mm/s). It will run at that speed, so the burn will be darker than these settings suggest. A good "
           "starting point is half the top speed.";
}

std::string useTopSpeed(double top, Units units) { return "Use " + LP::feedText(top, units); }

// The router's speed check rounds and reads typed speeds by the same rule.
double recommended(double top, Units units) { return CNCSpeedCheck::recommended(top, units); }

double clamp(double typed, Units units, double top) { return CNCSpeedCheck::clamp(typed, units, top); }

// The typed speed is limited to the top speed before it is used as the cap, so slower passes keep
// their speed.
void apply(ToolpathSpec& spec, double typed, Units units, double top) { capSpeeds(spec, clamp(typed, units, top)); }

std::string darkEdgesMessage(const EdgeCheck& check, Units units) {
    // Rounded up to a tenth of a millimeter before any unit conversion, so 10.01 is given as 10.1
    // and the need isn't understated.
    const double needed = std::ceil(check.needed * 10 - 1e-9) / 10;
    std::string message = "The head needs " + length(needed, units) + " to reach full speed, but the overscan is " +
                          length(check.overscan, units) + ".";
    if (check.beyondRange)
        message += " That's more than the longest overscan (" + length(longestOverscan(), units) +
                   "), so a slower speed will give more even edges.";
    return message;
}

std::string length(double mm, Units units) { return units.trimmed(mm) + " " + std::string(units.abbreviation()); }

std::string setOverscan(double mm, Units units) { return "Set overscan to " + length(mm, units); }

} // namespace quarn::LaserSpeedCheck
