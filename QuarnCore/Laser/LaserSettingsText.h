#pragma once

#include <string>
#include <string_view>

namespace quarn {

struct LaserMachine;
namespace LaserParameters {
enum class PowerMode;
}

// Words the laser section of the toolpath editor shows beside a toolpath's
// power, speed, power mode, time and preset, so every screen says them alike.
namespace LaserSettingsText {

inline constexpr const char* custom = "Custom";
inline constexpr const char* savePreset = "Save as preset\u2026";
inline constexpr const char* editPresets = "Edit presets\u2026";
inline constexpr const char* editPresetsHelp =
    "Change, add or delete the laser's material settings (power, speed and beam width by material)";
inline constexpr const char* staleTime = "Calculate to see the time";
inline constexpr const char* beamHelp =
    "Width of the burned line (kerf). Inside and outside laser cuts are offset by half of it.";
inline constexpr const char* resetHelp =
    "Put this toolpath's settings back to the preset's power, speed and beam width";

// "S500 of S1000", with " · ≈ 5.0 W" when the laser's wattage is known.
std::string powerCaption(double power, const LaserMachine& machine);
// "= 16.7 mm/s" for 1000 mm/min.
std::string speedCaption(double mmPerMin);
std::string powerModeLabel(LaserParameters::PowerMode mode, const LaserMachine& machine);
// "About 2 min 30 s for this toolpath".
std::string time(double seconds);
// "Saved in Laser / <folder>", "My Materials" for a blank folder.
std::string saved(std::string_view material);

} // namespace LaserSettingsText

} // namespace quarn
