#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Project/Units.h"

namespace quarn {

struct JobSetup;
struct LaserMachine;
class MoveList;

// Focus advice for laser work burned over a surface the router has carved, and
// the zeroing note of laser files that follow router files.
namespace LaserFocus {

struct FocusPreset {
    std::string_view label;
    double mm = 0;
};
// Focus depths the laser editor offers.
inline constexpr std::array<FocusPreset, 2> presets{{{"Diode module", 3.0}, {"CO2, 2\u2033 lens", 5.0}}};
inline constexpr const char* prefix = "The surface varies ";
inline constexpr const char* carveFirstNoteTop =
    "Burn after the router files, same XY zero, Z zero at the material top";
inline constexpr const char* carveFirstNoteBed = "Burn after the router files, same XY zero, Z zero on the machine bed";
inline constexpr const char* bedZeroRunSheetLine =
    "Job Setup's Z zero is the machine bed: if the laser has a Z axis, set Z zero with it focused on the bed (the "
    "file lifts it by the material thickness).";

// Highest minus lowest Z of the feed moves without a dwell; 0 without any.
double reliefRange(const MoveList& moves);
bool outOfFocus(double range, const LaserMachine& machine);
std::string warning(double range, double focusDepth, Units units);
// Finds this warning among a toolpath's warnings.
bool isFocusWarning(std::string_view text);
std::string carveFirstNote(const JobSetup& job);
bool isCarveFirstNote(std::string_view text);
std::string zZero(const JobSetup& job);

} // namespace LaserFocus

} // namespace quarn
