#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

struct RouterMachine;
struct ToolpathSpec;

// Finds toolpaths whose bit is set faster than the router can go, words the
// warning and applies safer speeds. Speeds are mm/min.
namespace CNCSpeedCheck {

struct Check {
    std::optional<double> feedLimit;   // present when the bit's feed exceeds it
    std::optional<double> plungeLimit; // present when the bit's plunge exceeds it
    bool operator==(const Check&) const = default;
};

struct Item {
    Uuid id;
    std::string name;
    double feed = 0;
    double plunge = 0;
    Check check;
    bool operator==(const Item&) const = default;
};

// Labels of the speed fields and buttons.
namespace labels {
inline constexpr const char* topCuttingSpeed = "Top cutting speed";
inline constexpr const char* topPlungeSpeed = "Top plunge speed";
inline constexpr const char* speedsHelp =
    "The fastest the machine can move while cutting. Bits set faster than this get a warning.";
inline constexpr const char* setAllToHalf = "Set all to half the machine's limit";
inline constexpr const char* applyToAll = "Apply to all";
inline constexpr const char* apply = "Apply";
} // namespace labels

std::optional<Check> check(const ToolpathSpec& spec, const RouterMachine& machine);
std::vector<Item> over(const std::vector<ToolpathSpec>& specs, const RouterMachine& machine);

double recommended(double limit, Units units);
double recommended(const std::vector<Item>& items, Units units);
// A speed typed in display units, as mm/min under the limit.
double clamp(double typed, Units units, double limit);

void capFeed(ToolpathSpec& spec, double at);
void capPlunge(ToolpathSpec& spec, double at);
bool cap(ToolpathSpec& spec, const RouterMachine& machine);
bool halve(ToolpathSpec& spec, const RouterMachine& machine, Units units);
bool apply(ToolpathSpec& spec, double typed, Units units, const RouterMachine& machine);
void applyFeed(ToolpathSpec& spec, double typed, Units units, double limit);
void applyPlunge(ToolpathSpec& spec, double typed, Units units, double limit);

std::string speed(double mmPerMin, Units units);
std::string useFeed(double mmPerMin, Units units);
std::string usePlunge(double mmPerMin, Units units);
std::string name(const std::string& cnc);
std::string headline(const std::string& cnc);
std::optional<std::string> message(const Check& check, const ToolpathSpec& spec, const std::string& cnc, Units units);
std::string itemText(const Item& item, Units units);
std::string summary(const std::vector<Item>& items, const std::string& cnc, Units units);

} // namespace CNCSpeedCheck

} // namespace quarn
