/*
 * Renders a laser power the way one controller family expects it after "S", gives the full-scale
 * value as text and as a number, and hashes a whole layout. The three power methods switch over
 * the same scale kinds and have to change together, so that sWord at power 1 agrees with
 * fullPowerWord.
 */
#include "QuarnCore/Post/LaserLayout.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Machine/LaserMachine.h"

namespace quarn {

const LaserLayout& LaserLayout::grbl() {
    static const LaserLayout layout = [] {
        LaserLayout l;
        l.ext = "nc";
        l.laserOff = "M5";
        l.programEnd = "M2";
        return l;
    }();
    return layout;
}

std::string LaserLayout::sWord(double power, const LaserMachine& machine) const {
    // NaN is caught first because clamp would let it through: its comparisons are both false for
    // NaN.
    const double p = std::isnan(power) ? 0.0 : std::clamp(power, 0.0, 1.0);
    auto whole = [&](double n) { return fmt::format("{}", numbers::roundedInteger(p * n).value_or(0)); };
    switch (scale.kind) {
    case PowerScale::Kind::whole: return whole(static_cast<double>(scale.whole));
    case PowerScale::Kind::profile: return whole(static_cast<double>(machine.maxPower));
    case PowerScale::Kind::fraction: break;
    }
    // The fraction scale works in ten-thousandths: 0.05 gives 500, padded to "0500", stripped to
    // "05" and written "0.05". Without the padding it would read as 0.5.
    const auto r = numbers::roundedInteger(p * 10000).value_or(0);
    // Zero has to leave here, since stripping "0000" would leave no digits. A power of 0.99996
    // rounds to 10000 and leaves as "1" on the next line.
    if (r == 0) return "0";
    if (r > 9999) return "1";
    std::string digits = fmt::format("{:04d}", r);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return "0." + digits;
}

std::string LaserLayout::fullPowerWord(const LaserMachine& machine) const {
    switch (scale.kind) {
    case PowerScale::Kind::whole: return fmt::format("{}", scale.whole);
    case PowerScale::Kind::profile: return fmt::format("{}", machine.maxPower);
    case PowerScale::Kind::fraction: break;
    }
    return "1";
}

double LaserLayout::fullPower(const LaserMachine& machine) const {
    switch (scale.kind) {
    case PowerScale::Kind::whole: return static_cast<double>(scale.whole);
    case PowerScale::Kind::profile: return static_cast<double>(machine.maxPower);
    case PowerScale::Kind::fraction: break;
    }
    return 1.0;
}

} // namespace quarn

std::size_t std::hash<quarn::LaserLayout>::operator()(const quarn::LaserLayout& l) const noexcept {
    using quarn::LaserLayout;
    quarn::Hasher h;
    h.add(std::string_view(l.ext)).add(l.crlf);
    h.add(quarn::CustomPost::rawValue(l.commentStyle)).add(l.twoDigitG);
    h.add(l.start).add(l.focusBase).add(l.laserOn).add(std::string_view(l.laserOff)).add(l.end);
    h.add(std::string_view(l.programEnd)).add(LaserLayout::rawValue(l.power));
    h.add(static_cast<std::int64_t>(l.scale.kind));
    // PowerScale's equality ignores the number unless the kind is whole, so the hash does too;
    // otherwise two equal layouts could hash differently.
    if (l.scale.kind == LaserLayout::PowerScale::Kind::whole) h.add(l.scale.whole);
    h.add(LaserLayout::rawValue(l.travel)).add(LaserLayout::rawValue(l.dots)).add(l.travelFeed);
    h.add(l.powerText).add(l.firesWithoutOn).add(l.notes).add(l.maxLineLength).add(l.metricOnly);
    return h.value();
}
