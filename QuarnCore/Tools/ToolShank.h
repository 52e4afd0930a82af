#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Project/Units.h"

namespace quarn {

struct Tool;

// Shank sizes beside the folder tree: labels and the shank filter.
namespace ToolShank {

// Within 0.01 mm, two shanks are the same size.
inline constexpr double sameSizeSlack = 0.01;
// Sizes are typed as decimals: 6.36 - 6.35 is 0.01 to the user, not a hair less.
inline constexpr double decimalSlack = 1e-9;

// An inch fraction with the inch mark ("1/4\"") when inches are asked for and the
// size is a whole number of 64ths; else millimetres ("6 mm").
std::string label(double sizeMM, Units units);
// The label followed by " shank", or none without a shank size.
std::optional<std::string> rowText(const Tool& tool, Units units);
// Distinct shank sizes, ascending.
std::vector<double> sizes(const std::vector<Tool>& tools);
bool matches(const Tool& tool, std::optional<double> filterMM);

} // namespace ToolShank

} // namespace quarn
