#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Locale-free number rules shared by texts and G-code.
namespace quarn::numbers {

// Rounded half away from zero; none when not finite or outside 64-bit range.
std::optional<std::int64_t> roundedInteger(double value);
// A whole value as an integer ("400", "-3"), any other with `decimals` places and
// its trailing zeros and point removed ("12.50" -> "12.5", "3.999" at 2 -> "4").
std::string compactDecimal(double value, int decimals);
// Fixed decimals with a point, never the locale's separator ("%.3f").
std::string fixed(double value, int decimals);

// Two's-complement wrap-around instead of undefined overflow, for counters and
// positions that may come from a file.
constexpr std::int64_t wrappingAdd(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrappingSub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrappingMul(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

} // namespace quarn::numbers
