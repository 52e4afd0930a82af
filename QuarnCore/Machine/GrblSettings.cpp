/*
 * Reads numbers out of the stored text of controller settings. positive and smallerPositive build
 * on number and turn missing, unreadable, zero and negative values into nothing, which the laser
 * and router readers pass on. laserFingerprint joins the laser values into one text, with "-" for
 * an absent one.
 */
#include "QuarnCore/Machine/GrblSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Machine/LaserMachine.h"

namespace quarn {

std::optional<double> GrblSettings::number(int setting) const {
    auto it = values.find(setting);
    if (it == values.end()) return std::nullopt;
    const std::string& s = it->second;
    if (s.empty()) return std::nullopt;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // from_chars is locale-free but takes no leading "+", which the C library's reader does.
    if (*first == '+') {
        ++first;
        // Refuses "+" alone and "+-5", whose minus from_chars would accept.
        if (first == last || *first == '-') return std::nullopt;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last) return std::nullopt;
    return value;
}

std::optional<double> GrblSettings::positive(int setting) const {
    auto v = number(setting);
    // from_chars also reads "inf" and "nan", hence the finite test.
    if (!v || !std::isfinite(*v) || !(*v > 0)) return std::nullopt;
    return v;
}

std::optional<double> GrblSettings::smallerPositive(int a, int b) const {
    auto va = number(a), vb = number(b);
    // Both settings must be there: 5000 and 3000 give 3000, and a zero in either gives nothing.
    if (!va || !vb) return std::nullopt;
    const double smaller = std::min(*va, *vb);
    if (!std::isfinite(smaller) || !(smaller > 0)) return std::nullopt;
    return smaller;
}

std::optional<std::int64_t> GrblSettings::laserFullPower() const {
    auto v = positive(30);
    if (!v) return std::nullopt;
    auto rounded = numbers::roundedInteger(*v);
    // A small positive value such as 0.3 can round to 0, so the sign is tested again.
    if (!rounded || *rounded <= 0) return std::nullopt;
    return rounded;
}

std::string GrblSettings::laserFingerprint() const {
    auto n = [](std::optional<double> v) -> std::string {
        if (!v || !(*v > 0)) return "-";
        return LaserSettingDifference::number(*v);
    };
    auto power = laserFullPower();
    std::string s = "w=" + n(number(130)) + ";h=" + n(number(131)) + ";s=" +
                    (power ? std::to_string(*power) : std::string("-")) + ";r=" + n(laserTravelSpeed());
    // Added only when known; with no settings at all the text is "w=-;h=-;s=-;r=-".
    if (auto a = laserAcceleration()) s += ";a=" + n(a);
    return s;
}

} // namespace quarn
