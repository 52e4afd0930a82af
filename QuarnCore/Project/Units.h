#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// Units for showing and entering lengths. Every length is stored in millimetres;
// this only decides how lengths are shown to and read from the user.
struct Units {
    enum Value : std::uint8_t { inches, millimeters };
    Value value = millimeters;

    constexpr Units() = default;
    constexpr Units(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    static constexpr std::array<Value, 2> allCases{inches, millimeters};
    static std::optional<Units> fromRawValue(std::string_view text);

    std::string_view rawValue() const;
    std::string_view abbreviation() const;
    std::string_view feedAbbreviation() const;
    int displayDecimals() const { return value == inches ? 4 : 2; }
    double mmPerUnit() const { return value == inches ? 25.4 : 1.0; }

    double toMM(double v) const { return v * mmPerUnit(); }
    double fromMM(double mm) const { return mm / mmPerUnit(); }
    // Fixed-point with displayDecimals decimals; a length that would show as zero
    // never carries a minus sign. Non-finite lengths show as nan, inf or -inf.
    std::string format(double mm) const;
    // format() without trailing zeros and without a trailing point.
    std::string trimmed(double mm) const;
    // The length in these units, or 0 when it would show as zero at `decimals`
    // (displayDecimals when not given).
    double shown(double mm, std::optional<int> decimals = std::nullopt) const;
    // 0 when the value would show as zero at `decimals` decimals, else the value.
    static double noNegativeZero(double value, int decimals);
};

} // namespace quarn
