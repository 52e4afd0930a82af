/*
 * Turns shank sizes in millimetres into display text and decides when two count as one size; the
 * size list and the filter share a tolerance, so a listed size also finds the bits merged into it.
 */
#include "QuarnCore/Tools/ToolShank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolNaming.h"

namespace quarn::ToolShank {

std::string label(double sizeMM, Units units) {
    if (units == Units::inches) {
        const double s = sizeMM / 25.4 * 64;
        const double n = std::round(s);
        // 31.75 mm is 80/64, halved down to 5/4 and shown as 1-1/4". The upper bound keeps the
        // cast in range; zero, negative and NaN sizes fall through to millimetres.
        if (n > 0 && std::abs(s - n) < 0.02 && n < 9.2e18) {
            std::int64_t num = static_cast<std::int64_t>(n), den = 64;
            while (den > 1 && num % 2 == 0) {
                num /= 2;
                den /= 2;
            }
            const std::int64_t whole = num / den, rest = num % den;
            if (den == 1) return fmt::format("{}\"", whole);
            if (whole == 0) return fmt::format("{}/{}\"", rest, den);
            return fmt::format("{}-{}/{}\"", whole, rest, den);
        }
    }
    return ToolNaming::number(sizeMM) + " mm";
}

std::optional<std::string> rowText(const Tool& tool, Units units) {
    if (!tool.shank) return std::nullopt;
    return label(*tool.shank, units) + " shank";
}

std::vector<double> sizes(const std::vector<Tool>& tools) {
    std::vector<double> all;
    for (const Tool& t : tools)
        if (t.shank) all.push_back(*t.shank);
    std::sort(all.begin(), all.end());
    std::vector<double> kept;
    // Measured from the last size kept, not the last one seen: 6.000, 6.006 and 6.012 give 6.000
    // and 6.012.
    for (double v : all)
        if (kept.empty() || std::abs(v - kept.back()) >= sameSizeSlack - decimalSlack) kept.push_back(v);
    return kept;
}

bool matches(const Tool& tool, std::optional<double> filterMM) {
    if (!filterMM) return true;
    return tool.shank && std::abs(*tool.shank - *filterMM) < sameSizeSlack - decimalSlack;
}

} // namespace quarn::ToolShank
