#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Project/Units.h"

namespace quarn {

class ToolpathStrategy;

// The lines under a toolpath's depth settings: how deep, in how many passes,
// and the deepest bite. Depths in mm below the material top.
namespace PassSummary {

inline constexpr std::string_view biteLabel = "Deepest bite per pass";
inline constexpr std::string_view endMillBiteLabel = "End mill: deepest bite per pass";
inline constexpr std::string_view biteCaption =
    "The most this bit takes in one pass. Cut depth always wins: the cut is split into equal passes no deeper "
    "than this.";
inline constexpr std::string_view endMillPrefix = "End mill: ";
inline constexpr std::string_view thisBitPrefix = "This bit: ";

std::vector<double> steps(double start, const std::vector<double>& depths);
double deepest(double start, const std::vector<double>& depths);
std::string length(double value, Units units);
std::string line(double start, const std::vector<double>& depths, Units units);
std::string notUsedCaption(double start, const std::vector<double>& depths, Units units);
bool showsBite(const ToolpathStrategy& strategy);

} // namespace PassSummary

} // namespace quarn
