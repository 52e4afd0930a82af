#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Project/Units.h"

namespace quarn {

struct LaserMachine;
struct ToolpathSpec;

// Checks a laser toolpath's speeds against the laser it runs on: passes faster
// than the laser's top speed, and an overscan too short for the head to reach
// burning speed. Speeds are mm/min; the top speed is the laser's rapid rate.
namespace LaserSpeedCheck {

struct EdgeCheck {
    double needed = 0;    // mm the head needs to reach burning speed
    double overscan = 0;  // mm, the toolpath's
    double suggested = 0; // mm
    bool beyondRange = false;
    bool operator==(const EdgeCheck&) const = default;
};

// The fixed texts (in their own namespace because `apply` is also an operation).
namespace labels {
inline constexpr const char* tooFastHeadline = "Faster than your laser can go";
inline constexpr const char* darkEdgesHeadline = "Edges may burn darker";
inline constexpr const char* apply = "Apply";
inline constexpr const char* accelerationHelp =
    "How quickly the head gets up to speed (the lower of GRBL's $120 and $121). Read from the laser when it connects; "
    "leave it blank if you don't know. Used to check the overscan on engravings.";
} // namespace labels

// One speed per pass; a pass table row at 0 or less runs at the tool's feed rate.
std::vector<double> passSpeeds(const ToolpathSpec& spec);
std::optional<double> topSpeedExceeded(const ToolpathSpec& spec, const LaserMachine& machine);
// Lowers the tool's feed rate and every pass table speed above `speed` to it.
void capSpeeds(ToolpathSpec& spec, double speed);
// Whether the toolpath burns in scan lines that need a run-up.
bool scans(const ToolpathSpec& spec);
// mm to reach `mmPerMin` from rest at `acceleration` mm/s².
double rampDistance(double mmPerMin, double acceleration);
double suggestedOverscan(double needed);
std::optional<EdgeCheck> edgeCheck(const ToolpathSpec& spec, const LaserMachine& machine);
std::string tooFastMessage(const std::string& laserName, double top, Units units);
std::string useTopSpeed(double top, Units units);
// Half the top speed on a whole display step.
double recommended(double top, Units units);
// A typed speed in display units as mm/min, at least 1 and at most the top.
double clamp(double typed, Units units, double top);
void apply(ToolpathSpec& spec, double typed, Units units, double top);
std::string darkEdgesMessage(const EdgeCheck& check, Units units);
std::string length(double mm, Units units);
std::string setOverscan(double mm, Units units);

} // namespace LaserSpeedCheck

} // namespace quarn
