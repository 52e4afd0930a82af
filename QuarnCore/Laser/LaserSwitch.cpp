/*
 * Treats one or more numeric laser parameters as a single on/off switch. The state isn't stored
 * separately: a switch is on when one of its values is above 0, so turning it off writes zeros and
 * turning it on has to write something positive. set takes that from remembered values first and
 * from recommended otherwise. The fixed list in switches also serves the two lookups by parameter
 * key.
 */
#include <algorithm>

#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Project/ToolpathSpec.h"

namespace quarn {

LaserSwitch::LaserSwitch(std::string id_, std::string label_, std::optional<std::string> help_,
                         std::vector<ParameterDescriptor> values_, std::optional<std::vector<double>> recommended_,
                         std::vector<ParameterDescriptor> alsoShown_)
    : id(std::move(id_)), label(std::move(label_)), help(std::move(help_)), values(std::move(values_)),
      alsoShown(std::move(alsoShown_)), recommendedValues(std::move(recommended_)) {
    // Without its own help the switch borrows that of its first value. This reads the members,
    // since the constructor's arguments have been moved from.
    if (!help && !values.empty()) help = values.front().help;
}

bool LaserSwitch::isOn(const ParameterValues& stored) const {
    return std::any_of(values.begin(), values.end(),
                       [&](const ParameterDescriptor& d) { return stored.doubleValue(d) > 0; });
}

std::map<std::string, double> LaserSwitch::recommended(const ToolpathSpec& spec) const {
    using Tag = ParameterDescriptor::Kind::Tag;
    std::vector<double> base;
    if (recommendedValues) {
        base = *recommendedValues;
    } else {
        // With no fixed recommendation, speeds and powers start from the tool's own, so the switch
        // begins with what the toolpath already uses. Other kinds start at the top of their range,
        // or at 1.
        for (const ParameterDescriptor& d : values) {
            if (d.kind.tag == Tag::feed) base.push_back(spec.tool.feedRate);
            else if (d.kind.tag == Tag::percent) base.push_back(spec.tool.laserPower);
            else base.push_back(d.range ? d.range->upper : 1.0);
        }
    }
    std::map<std::string, double> out;
    // Base numbers pair with values by position. A value without a partner gets no entry, and set
    // then writes 0 for it.
    for (std::size_t i = 0; i < std::min(values.size(), base.size()); ++i) {
        const ParameterDescriptor& d = values[i];
        const double b = base[i];
        if (!d.range) {
            out[d.key] = b > 0 ? b : 1.0;
        } else {
            const double c = std::clamp(b, d.range->lower, d.range->upper);
            // A result of 0 would leave the switch reading as off, so a small positive value
            // replaces it: a range of 0 to 20 with base 0 gives 0.2.
            out[d.key] = c > 0 ? c : std::max(0.01, d.range->upper / 100);
        }
    }
    return out;
}

void LaserSwitch::set(bool on, ToolpathSpec& spec, const std::optional<std::map<std::string, double>>& remembered) const {
    const auto rec = on ? recommended(spec) : std::map<std::string, double>{};
    for (const ParameterDescriptor& d : values) {
        double v = 0;
        if (remembered)
            if (const auto it = remembered->find(d.key); it != remembered->end()) v = it->second;
        // Turning on keeps a remembered value above 0. A missing, zero, negative or NaN one gives
        // way to the recommended value.
        if (!on) v = 0;
        else if (!(v > 0)) {
            const auto it = rec.find(d.key);
            v = it == rec.end() ? 0 : it->second;
        }
        spec.parameters.set(d.key, v);
    }
}

namespace LaserParameters {

const std::vector<LaserSwitch>& switches() {
    // Built on the first call and not changed afterwards, so the pointers the lookups below return
    // stay valid.
    static const std::vector<LaserSwitch> list{
        LaserSwitch("leadIn", "Lead-in", std::nullopt, {leadIn()}, std::vector<double>{1}),
        LaserSwitch("leadOut", "Lead-out", std::nullopt, {leadOut()}, std::vector<double>{1}),
        LaserSwitch("pierce", "Pierce delay", std::nullopt, {pierceTime()}, std::vector<double>{200}),
        LaserSwitch("overcut", "Overcut", std::nullopt, {overcut()}, std::vector<double>{1}),
        LaserSwitch("ramp", "Power ramp", std::nullopt, {rampLength()}, std::vector<double>{2}, {rampStart()}),
        LaserSwitch("outline", "Own power and speed for the outline",
                    "Burns the outline after the fill at its own power and speed, e.g. darker.",
                    {LaserEngraveStrategy::linePower(), LaserEngraveStrategy::lineSpeed()}),
    };
    return list;
}

// Matches the first value alone, so a switch with several values is found at one key: linePower
// finds the outline switch, lineSpeed gives null.
const LaserSwitch* laserSwitchStartingAt(std::string_view key) {
    for (const LaserSwitch& s : switches())
        if (!s.values.empty() && s.values.front().key == key) return &s;
    return nullptr;
}

const LaserSwitch* laserSwitchShowing(std::string_view key) {
    const auto has = [&](const std::vector<ParameterDescriptor>& list) {
        return std::any_of(list.begin(), list.end(), [&](const ParameterDescriptor& d) { return d.key == key; });
    };
    // The values of the whole list are searched before alsoShown, so a switch that sets a
    // parameter wins over one that just shows it. rampStart is found in the second round.
    for (const LaserSwitch& s : switches())
        if (has(s.values)) return &s;
    for (const LaserSwitch& s : switches())
        if (has(s.alsoShown)) return &s;
    return nullptr;
}

} // namespace LaserParameters

} // namespace quarn
