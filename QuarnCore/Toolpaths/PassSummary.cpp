/*
 * Works out each pass's bite from the cumulative pass depths and puts the result into words. The
 * captions and the bite figures rest on the same differences, so the start and the depths must
 * share one scale, with the depths in cutting order.
 */
#include "QuarnCore/Toolpaths/PassSummary.h"

#include <algorithm>

#include <fmt/format.h>

#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn::PassSummary {

// Depths are cumulative, so a bite is the gap to the depth before it: start 1 with depths 3, 5, 6
// gives 2, 2, 1.
std::vector<double> steps(double start, const std::vector<double>& depths) {
    std::vector<double> out;
    out.reserve(depths.size());
    double previous = start;
    for (const double d : depths) {
        out.push_back(d - previous);
        previous = d;
    }
    return out;
}

double deepest(double start, const std::vector<double>& depths) {
    const auto s = steps(start, depths);
    return s.empty() ? 0 : *std::max_element(s.begin(), s.end());
}

std::string length(double value, Units units) {
    return units.format(value) + " " + std::string(units.abbreviation());
}

std::string line(double start, const std::vector<double>& depths, Units units) {
    if (depths.empty() || !(depths.back() > start + 1e-9))
        return "Nothing to cut: the cut depth isn't below the start depth";
    const double last = depths.back();
    std::string out = length(last - start, units) + " deep";
    if (start > 1e-9) out += " (from " + units.format(start) + " to " + length(last, units) + ")";
    if (depths.size() == 1) return out + " in 1 pass";
    const auto s = steps(start, depths);
    const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
    out += fmt::format(" in {} passes of ", depths.size());
    // Bites within 1e-6 count as equal: 2, 2, 2 reads "passes of 2", while 2, 2, 1 reads "passes
    // of up to 2".
    if (!(*lo > *hi - 1e-6)) out += "up to ";
    return out + length(*hi, units);
}

std::string notUsedCaption(double start, const std::vector<double>& depths, Units units) {
    return fmt::format("Not used: {} equal pass{} of {}.", depths.size(), depths.size() == 1 ? "" : "es",
                       length(deepest(start, depths), units));
}

// Either the feature flag or the shared pass count parameter, matched by key, is enough.
bool showsBite(const ToolpathStrategy& strategy) {
    if (strategy.features().contains(SpecFeatures::passes)) return true;
    const std::string& key = ToolpathGenerator::passCountParameter().key;
    for (const auto& d : strategy.parameters())
        if (d.key == key) return true;
    return false;
}

} // namespace quarn::PassSummary
