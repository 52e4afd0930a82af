#pragma once

#include <optional>
#include <string_view>

#include "QuarnCore/Project/Units.h"

namespace quarn {

// The cut depth a layer name states ("Pocket 6mm", "z=-3", "3p5mm"), in mm
// below the material top. A name that also speaks of a bit, a size, a
// material and the like states no depth. Never fails: a rejection is none.
namespace LayerDepth {

inline constexpr double maxDepth = 100; // mm

std::optional<double> parse(std::string_view name, Units jobUnits);
// A typed depth entry: a bare number (or fraction) counts in `units`; a comma
// is a decimal mark here.
std::optional<double> parseEntry(std::string_view text, Units units);

// One number token: decimal, ".5" or a fraction "1/4"; none when it does not read.
std::optional<double> value(std::string_view text);
// The value in mm for a unit word of a layer name; none for other units.
std::optional<double> mm(double value, std::string_view unit);

} // namespace LayerDepth

} // namespace quarn
