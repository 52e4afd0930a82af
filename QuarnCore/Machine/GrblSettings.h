#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace quarn {

// A controller's numbered settings as it reported them.
struct GrblSettings {
    GrblSettings() = default;
    // Most settings are read before the "$#" replies, or without them.
    GrblSettings(std::map<int, std::string> values, std::map<std::string, std::string> parameters = {})
        : values(std::move(values)), parameters(std::move(parameters)) {}

    std::map<int, std::string> values;
    // The "$#" replies by name ("G54", "G28", "G92", "TLO", …): the text after the colon.
    std::map<std::string, std::string> parameters;

    // The value as a whole decimal number in the C locale ("10.000" reads; " 1" and "1 (on)" do not).
    std::optional<double> number(int setting) const;
    std::optional<double> maxTravelX() const { return number(130); }
    std::optional<double> maxTravelY() const { return number(131); }
    std::optional<double> maxSpindle() const { return number(30); }
    bool homingEnabled() const { return number(22) == 1.0; }
    bool reportsInches() const { return number(13) == 1.0; }
    std::optional<bool> laserMode() const {
        auto v = number(32);
        if (!v) return std::nullopt;
        return *v == 1.0;
    }

    // Readers the laser and router machine setup take over from the controller.
    // Values that are not finite count as absent.
    std::optional<std::int64_t> laserFullPower() const;
    std::optional<double> laserWorkWidth() const { return positive(130); }
    std::optional<double> laserWorkHeight() const { return positive(131); }
    std::optional<double> laserTravelSpeed() const { return smallerPositive(110, 111); }
    std::optional<double> laserAcceleration() const { return smallerPositive(120, 121); }
    std::optional<double> routerMaxFeed() const { return smallerPositive(110, 111); }
    std::optional<double> routerMaxPlunge() const { return positive(112); }
    // Identifies a set of settings the user declined to adopt; numbers as the laser setup shows them.
    std::string laserFingerprint() const;

    bool operator==(const GrblSettings&) const = default;

private:
    std::optional<double> positive(int setting) const;
    std::optional<double> smallerPositive(int a, int b) const;
};

} // namespace quarn
