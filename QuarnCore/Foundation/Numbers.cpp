/*
 * Rounds doubles to integers and writes them as decimal text.
 */
#include "QuarnCore/Foundation/Numbers.h"

#include <cmath>

#include <fmt/format.h>

namespace quarn::numbers {

std::optional<std::int64_t> roundedInteger(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double r = std::round(value);
    // The upper bound is exclusive because 2^63 does not fit in int64, while -2^63 does.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

std::string compactDecimal(double value, int decimals) {
    if (std::isfinite(value) && value == std::round(value) && std::abs(value) < 9.2e18)
        return fmt::format("{}", static_cast<std::int64_t>(std::round(value)));
    std::string s = fixed(value, decimals);
    // Only zeros after a point may go: 1.50 becomes 1.5, but 99.6 with no decimals is "100" and
    // must stay so.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

std::string fixed(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

} // namespace quarn::numbers
