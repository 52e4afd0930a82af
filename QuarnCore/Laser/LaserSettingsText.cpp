/*
 * Formats a laser toolpath's power, speed, mode, time and preset folder as short texts, clamping
 * or rounding odd input first.
 */
#include "QuarnCore/Laser/LaserSettingsText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Laser/LaserParameters.h"

namespace quarn::LaserSettingsText {

std::string powerCaption(double power, const LaserMachine& machine) {
    // NaN passes through std::clamp unchanged, so it is turned into 0 first.
    const double f = std::isnan(power) ? 0.0 : std::clamp(power, 0.0, 1.0);
    std::string text = fmt::format("S{} of S{}", machine.sValue(f), machine.maxPower);
    if (machine.ratedWatts && *machine.ratedWatts > 0)
        text += fmt::format(" \u00b7 \u2248 {:.1f} W", f * *machine.ratedWatts);
    return text;
}

std::string speedCaption(double mmPerMin) {
    // 1000 mm/min is 166.67 tenths of a mm/s, rounded to 167 and shown as 16.7.
    const double tenths = std::round(mmPerMin / 60 * 10); // std::round takes halves away from zero
    return "= " + LaserSettingDifference::number(tenths / 10) + " mm/s";
}

std::string powerModeLabel(LaserParameters::PowerMode mode, const LaserMachine& machine) {
    switch (mode) {
    case LaserParameters::PowerMode::constant: return "Constant (M3)";
    case LaserParameters::PowerMode::dynamic: return "Dynamic (M4)";
    // Leaves the switch to name the machine's own mode below.
    case LaserParameters::PowerMode::laser: break;
    }
    return std::string("Laser's setting (") + (machine.dynamicPower ? "Dynamic M4" : "Constant M3") + ")";
}

std::string time(double seconds) {
    // The 0.5 limit matches the rounding below, so "0 s" never appears.
    if (!std::isfinite(seconds) || seconds < 0.5) return "Under 1 s for this toolpath";
    // Far beyond any real job; keeps the whole-number arithmetic in range.
    seconds = std::min(seconds, 1e15);
    // Rounded before the unit is chosen: 59.6 becomes 60 and reads "1 min", not "60 s".
    const auto s = static_cast<std::int64_t>(std::round(seconds));
    std::string middle;
    if (s <= 59) {
        middle = fmt::format("{} s", s);
    } else if (s <= 3599) {
        middle = fmt::format("{} min", s / 60);
        if (s % 60 != 0) middle += fmt::format(" {} s", s % 60);
    } else {
        // Whole minutes are rounded before they are split, so 7190 s is 120 minutes and reads "2 h
        // 00 min", never "1 h 60 min".
        const auto minutes = static_cast<std::int64_t>(std::round(seconds / 60));
        middle = fmt::format("{} h {:02d} min", minutes / 60, minutes % 60);
    }
    return "About " + middle + " for this toolpath";
}

std::string saved(std::string_view material) {
    const std::string folder = text::trim(material, " \t");
    return "Saved in Laser / " + (folder.empty() ? std::string("My Materials") : folder);
}

} // namespace quarn::LaserSettingsText
