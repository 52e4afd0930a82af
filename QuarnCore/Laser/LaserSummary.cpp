/*
 * Builds the text that describes a laser toolpath in one line: power, speed, passes and the style
 * settings that are in effect. rowSummary collects the parts, takes the style part from
 * styleSummary, and both join theirs through joinedSummary, so the same separator runs through the
 * whole line. Values come in as fractions, mm and mm/min and are converted just as they become
 * text; the spec is read, not changed.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Project/ToolpathSpec.h"

namespace quarn::LaserParameters {

namespace {

constexpr std::string_view summaryJoin = " \u00b7 ";

std::string joinedSummary(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += summaryJoin;
        out += parts[i];
    }
    return out;
}

// Rounds to a whole percent with halves going up: 0.125 gives 12.5 and reads 13%.
std::string percentText(double fraction) { return fmt::format("{}%", std::llround(fraction * 100)); }

std::string unitWord(Units units) { return units == Units::inches ? "in" : "mm"; }

std::string shortLength(double mm, Units units) { return units.trimmed(mm) + " " + unitWord(units); }

} // namespace

// 1500 mm/min reads as "1500 mm/min" or "59.1 in/min". rowSummary cuts this text at its first
// space to get the bare number, so the number must come first and hold no space.
std::string feedText(double v, Units units) {
    if (units == Units::inches) return fmt::format("{:.1f} in/min", v / 25.4);
    return fmt::format("{:.0f} mm/min", v);
}

std::string rowSummary(const ToolpathSpec& spec, Units units) {
    std::vector<std::string> parts;
    if (const auto rows = passTable(spec)) {
        std::vector<double> speeds;
        std::string powers;
        for (const Pass& r : *rows) {
            // A row without its own speed counts at the tool's feed rate, so the range below shows
            // the speeds the passes run at.
            speeds.push_back(r.speed > 0 ? r.speed : spec.tool.feedRate);
            if (!powers.empty()) powers += " / ";
            powers += percentText(r.power);
        }
        // Dereferencing these iterators requires at least one row in the table.
        const double lo = *std::min_element(speeds.begin(), speeds.end());
        const double hi = *std::max_element(speeds.begin(), speeds.end());
        std::string speed = feedText(hi, units);
        // Rows at 600 and 1500 mm/min read "600–1500 mm/min": the unit is cut from the lower text
        // and kept on the higher. Equal speeds show once.
        if (lo != hi) {
            const std::string low = feedText(lo, units);
            speed = low.substr(0, low.find(' ')) + "\u2013" + speed;
        }
        parts.push_back(speed);
        parts.push_back(fmt::format("{} pass{} ({})", rows->size(), rows->size() == 1 ? "" : "es", powers));
    } else {
        // A stored count below 1 is shown as 1 pass.
        const std::int64_t n = std::max<std::int64_t>(spec.parameters.integer(passes()), 1);
        parts.push_back(percentText(spec.tool.laserPower));
        parts.push_back(feedText(spec.tool.feedRate, units));
        parts.push_back(fmt::format("{} pass{}", n, n >= 2 ? "es" : ""));
    }
    // The style text can be empty, as for a plain fill, and is then left out so that the line
    // doesn't end in a separator.
    if (std::string s = styleSummary(spec, units); !s.empty()) parts.push_back(std::move(s));
    return joinedSummary(parts);
}

std::string styleSummary(const ToolpathSpec& spec, Units units) {
    std::vector<std::string> parts;
    const ParameterValues& p = spec.parameters;
    // A stored mode that modeFrom can't read counts as fill, which adds no text.
    if (spec.kind == LaserEngraveStrategy::kindID()) {
        switch (LaserEngraveStrategy::modeFrom(p.stringValue(LaserEngraveStrategy::mode()))
                    .value_or(LaserEngraveStrategy::Mode::fill)) {
        case LaserEngraveStrategy::Mode::line: parts.emplace_back("outline"); break;
        case LaserEngraveStrategy::Mode::fillLine: parts.emplace_back("fill + outline"); break;
        case LaserEngraveStrategy::Mode::offsetFill: parts.emplace_back("offset fill"); break;
        case LaserEngraveStrategy::Mode::fill: break;
        }
    } else if (spec.kind.rawValue == "laser-cut") {
        // Dots take precedence: with both switches on, the perforation isn't mentioned.
        const bool dots = p.boolValue(dotMode());
        const bool perforated = p.boolValue(perforate());
        if (dots) parts.push_back("dots every " + shortLength(p.doubleValue(dotSpacing()), units));
        else if (perforated)
            parts.push_back("perforated " + units.trimmed(p.doubleValue(perforationCut())) + "/" +
                            shortLength(p.doubleValue(perforationSkip()), units));
        if (spec.tabs.enabled) {
            const std::int64_t count = std::max<std::int64_t>(spec.tabs.countPerShape, 1);
            parts.push_back(fmt::format("{} tab{}", count, count >= 2 ? "s" : ""));
        }
        const double in = p.doubleValue(leadIn());
        const double out = p.doubleValue(leadOut());
        // Both leads share one entry showing the longer: 2 mm in and 3 mm out reads as a 3 mm
        // lead.
        if (in > 0 || out > 0) parts.push_back("lead " + shortLength(std::max(in, out), units));
        // Stored values that don't go with the chosen style are left out: pierce, overcut and ramp
        // with dots, overcut and ramp with perforation.
        if (!dots) {
            if (const double t = p.doubleValue(pierceTime()); t > 0)
                parts.push_back(fmt::format("pierce {} ms", std::llround(t)));
            if (!perforated) {
                if (const double o = p.doubleValue(overcut()); o > 0) parts.push_back("overcut " + shortLength(o, units));
                if (const double r = p.doubleValue(rampLength()); r > 0) parts.push_back("ramp " + shortLength(r, units));
            }
        }
    }
    return joinedSummary(parts);
}

} // namespace quarn::LaserParameters
