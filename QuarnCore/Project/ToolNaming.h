#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarn {

struct Tool;

// The words people read for a bit: short names, sizes and angles.
namespace ToolNaming {

inline constexpr std::size_t maxPlainName = 40;
inline constexpr std::size_t maxBrandedName = 48;

// The bit's name when it is usable, with its size when the name has no
// number and its brand when the name lacks it; else brand and geometry.
std::string shortName(const Tool& tool);
std::optional<std::string> brand(const Tool& tool);
// The top folder's words without stop words and bare numbers.
std::optional<std::string> brand(std::string_view folder);
// Size, type and angle, e.g. "1/2 in 60° V-bit".
std::string geometry(const Tool& tool);
// Whole 64ths of an inch as a fraction, else millimetres.
std::string size(double mm);
std::string degrees(double angle);
// At most two decimals, no trailing zeros.
std::string number(double v);
std::optional<std::string> cutStyle(std::string_view name);
bool isTapered(const Tool& tool);
std::optional<double> taperFromName(std::string_view name);
bool looksGarbled(std::string_view name);
// A part number after "PN" or a catalogue-style code among the first three words.
std::optional<std::string> partNumber(const Tool& tool);
// A cutting length written in a name ("1/2 in Cutting Length", "22mm CEL"), mm;
// none unless above 0 and below 200 mm.
std::optional<double> cuttingLength(std::string_view name);
// The recorded flute length, else the cutting length in the name.
std::optional<double> knownFluteLength(const Tool& tool);
// "1.5", "3/8" or "1-1/2"; none for anything else.
std::optional<double> parseNumber(std::string_view text);

} // namespace ToolNaming

} // namespace quarn
