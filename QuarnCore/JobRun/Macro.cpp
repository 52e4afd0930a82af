/*
 * Supplies the default console macros for each controller family, fills the fixed row of buttons,
 * picks a wait time for a line and converts macros to and from JSON. buttons() indexes into
 * defaults(), so each family's list must stay at least buttonCount long.
 */
#include "QuarnCore/JobRun/Macro.h"

#include <cctype>

#include "QuarnCore/Foundation/Json.h"

namespace quarn {

std::vector<Macro> Macro::defaults() { return defaults(ControllerFamily::grbl); }

std::vector<Macro> Macro::defaults(ControllerFamily family) {
    switch (family) {
    case ControllerFamily::grbl:
        return {{"Home", {"$H"}}, {"Unlock", {"$X"}}, {"Status", {"?"}}, {"Settings", {"$$"}}};
    case ControllerFamily::marlin:
        return {{"Status", {"?"}}, {"Settings", {"M503"}}, {"Endstops", {"M119"}}, {"Clear Stop", {"M999"}}};
    case ControllerFamily::buildbotics:
        return {{"Status", {"?"}}, {"Spindle Off", {"M5"}}, {"Millimeters", {"G21"}}, {"Absolute", {"G90"}}};
    }
    return {};
}

std::vector<Macro> Macro::buttons(const std::vector<Macro>& saved, ControllerFamily family) {
    const auto fallback = defaults(family);
    std::vector<Macro> out;
    // Gaps are filled by position: with two saved macros, slots 2 and 3 get the defaults at 2 and
    // 3, not the first two. Saved entries past the fourth are left out.
    for (std::size_t i = 0; i < static_cast<std::size_t>(buttonCount); ++i)
        out.push_back(i < saved.size() ? saved[i] : fallback[i]);
    return out;
}

double Macro::timeout(const std::string& line) {
    // Only the first two characters count, in either case, so $h and $HX also get 120 seconds.
    if (line.size() >= 2 && line[0] == '$' && std::toupper(static_cast<unsigned char>(line[1])) == 'H') return 120;
    return 10;
}

nlohmann::json Macro::toJson() const { return nlohmann::json{{"name", name}, {"lines", lines}}; }

Macro Macro::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "macro");
    Macro m;
    m.name = json::requireString(j, "name");
    const auto& lines = json::requireArray(json::require(j, "lines"), "lines");
    for (const auto& line : lines) m.lines.push_back(json::asString(line, "lines"));
    return m;
}

} // namespace quarn
