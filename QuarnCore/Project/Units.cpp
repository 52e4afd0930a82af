/*
 * Turns stored millimetres into the text or number shown in the chosen unit, with noNegativeZero
 * applied before any rounding for display.
 */
#include "QuarnCore/Project/Units.h"

#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Project/detail/EnumJson.h"

namespace quarn {

std::optional<Units> Units::fromRawValue(std::string_view text) { return detail::findRawValue<Units>(text); }

std::string_view Units::rawValue() const { return value == inches ? "inches" : "millimeters"; }
std::string_view Units::abbreviation() const { return value == inches ? "in" : "mm"; }
std::string_view Units::feedAbbreviation() const { return value == inches ? "in/min" : "mm/min"; }

double Units::noNegativeZero(double value, int decimals) {
    if (std::abs(std::pow(10.0, decimals) * value) < 0.5) return 0;
    return value;
}

std::string Units::format(double mm) const {
    const int d = displayDecimals();
    const double v = noNegativeZero(fromMM(mm), d);
    return fmt::format("{:.{}f}", v, d);
}

std::string Units::trimmed(double mm) const {
    std::string s = format(mm);
    // Text without a point, such as "inf", has no decimals to strip.
    if (s.find('.') == std::string::npos) return s;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

double Units::shown(double mm, std::optional<int> decimals) const {
    return noNegativeZero(fromMM(mm), decimals.value_or(displayDecimals()));
}

} // namespace quarn
