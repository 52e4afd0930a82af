/*
 * Supports a material test burned around a toolpath's power and speed. The ranges and
 * squareParameters supply what the squares are made with, applyBest copies a chosen square back,
 * and remove takes the test out of the project. Squares and labels are tied to the tested toolpath
 * by its id, stored in their parameters, so squares, belongs and remove work by reading that link.
 */
#include "QuarnCore/Laser/LaserTestAround.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Laser/LaserCutStrategy.h"
#include "QuarnCore/Laser/LaserImageStrategy.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/ParameterValues.h"

namespace quarn::LaserTestAround {

namespace {

namespace LP = LaserParameters;

// A missing value, one that isn't text and text that isn't a UUID all give nothing, which compares
// unequal to any id.
std::optional<Uuid> uuidUnder(const ToolpathSpec& spec, const char* key) {
    const auto stored = spec.parameters.get(key);
    const auto text = stored ? stored->stringValue() : std::nullopt;
    return text ? Uuid::parse(*text) : std::nullopt;
}

// The whole text as one finite number, or nothing.
std::optional<double> angleNumber(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // Checking that parsing reached the end rejects trailing text: "45" passes, "45 deg" doesn't.
    if (text.empty() || error != std::errc() || at != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The tolerance scales with references of 1 and above and is fixed below: 1500 mm/min allows
// 0.0015, a power of 0.8 allows 0.000001.
bool sameValue(double a, double reference) {
    const double tolerance = std::abs(reference) >= 1 ? 1e-6 * std::abs(reference) : 1e-6;
    return std::abs(a - reference) <= tolerance;
}

} // namespace

std::string sheetNote(const std::string& sourceName) {
    return "The squares use \u201c" + sourceName +
           "\u201d's settings. Burn them on a scrap of the material, then open \u201c" + sourceName +
           "\u201d and choose the best one under Best test square.";
}

// A power of 0.9 gives 0.63 to 1.0, as 1.17 is over full power. The floor of 0.05 keeps weak
// settings from testing at almost nothing.
Range powerRange(double power) {
    return {std::clamp(0.7 * power, 0.05, 1.0), std::clamp(1.3 * power, 0.05, 1.0)};
}

// 1500 mm/min gives 1050 to 1950. Both ends are capped, so the range can't turn over: a top speed
// of 1200 gives 1050 to 1200, and one of 1000 gives 1000 at both ends.
Range speedRange(double speed, std::optional<double> topSpeed) {
    Range r{0.7 * speed, 1.3 * speed};
    if (topSpeed && *topSpeed > 0) {
        r.low = std::min(r.low, *topSpeed);
        r.high = std::min(r.high, *topSpeed);
    }
    return r;
}

bool testsCut(const ToolpathSpec& spec) { return spec.kind == LaserCutStrategy::kindID(); }

ParameterValues squareParameters(const ToolpathSpec& source) {
    if (source.kind == LaserImageStrategy::kindID()) {
        // An image toolpath hands over just the settings listed here, and those it doesn't store
        // stay unset.
        ParameterValues values;
        for (const std::string& key : {LaserImageStrategy::interval().key, LaserImageStrategy::bidirectional().key,
                                       LP::overscan().key, LP::scanOffset().key, LP::passes().key,
                                       LP::powerMode().key})
            if (auto v = source.parameters.get(key)) values.set(key, std::move(v));
        // The image's scan angle is text but the squares get a number. A value not stored as text
        // falls back to the default, and text that isn't a number leaves the angle unset.
        const auto& angle = LaserImageStrategy::scanAngle();
        const auto stored = source.parameters.get(angle.key);
        const std::string text = stored && stored->isString() ? *stored->stringValue()
                                                              : angle.defaultValue.stringValue().value_or("0");
        if (const auto degrees = angleNumber(text)) values.set(angle.key, *degrees);
        return values;
    }
    ParameterValues values = source.parameters;
    // The links are cleared so that the copy doesn't carry over a tie to another test.
    for (const char* key : {testOfKey, labelsOfKey}) values.set(key, std::nullopt);
    // The pass table goes because its rows hold their own power and speed, which are what the
    // squares vary. Its length survives as the pass count, so three rows become three passes; it
    // is read from source because values no longer has it.
    values.set(LP::passTable().key, std::nullopt);
    values.set(std::string(LP::passListKey), std::nullopt);
    if (const auto rows = LP::passTable(source))
        values.set(LP::passes().key, static_cast<std::int64_t>(rows->size()));
    return values;
}

std::optional<Uuid> source(const ToolpathSpec& spec) { return uuidUnder(spec, testOfKey); }

bool belongs(const ToolpathSpec& spec, const Uuid& sourceID) {
    return uuidUnder(spec, testOfKey) == sourceID || uuidUnder(spec, labelsOfKey) == sourceID;
}

// Labels are left out, because source looks at the squares' key alone.
std::vector<ToolpathSpec> squares(const Uuid& sourceID, const std::vector<ToolpathSpec>& specs) {
    std::vector<ToolpathSpec> out;
    for (const ToolpathSpec& s : specs)
        if (source(s) == sourceID) out.push_back(s);
    return out;
}

std::string squareLabel(const ToolpathSpec& square, Units units) {
    const auto percent = numbers::roundedInteger(square.tool.laserPower * 100).value_or(0);
    return std::to_string(percent) + "% \u00b7 " + LP::feedText(square.tool.feedRate, units);
}

void applyBest(const ToolpathSpec& square, ToolpathSpec& source) {
    // Kept before the tool is overwritten, since the rows below are compared with the old
    // settings.
    const double oldPower = source.tool.laserPower;
    const double oldSpeed = source.tool.feedRate;
    const double power = square.tool.laserPower;
    const double speed = square.tool.feedRate;
    source.tool.laserPower = power;
    source.tool.feedRate = speed;
    auto rows = LP::passTable(source);
    if (!rows) return;
    // Power and speed are matched separately. Going from 0.8 to 0.9, rows at 0.8 and 0.5 become
    // 0.9 and 0.5.
    for (LP::Pass& row : *rows) {
        if (sameValue(row.power, oldPower)) row.power = power;
        // A speed of 0 or less follows the toolpath already.
        if (row.speed > 0 && sameValue(row.speed, oldSpeed)) row.speed = speed;
    }
    source.parameters.set(std::string(LP::passListKey), LP::passListText(*rows));
}

bool remove(const Uuid& sourceID, Project& project) {
    // The ids are gathered before anything is erased, because the path ids come from the toolpaths
    // about to go.
    std::set<Uuid> tests;
    std::set<Uuid> paths;
    for (const ToolpathSpec& s : *project.toolpaths)
        if (belongs(s, sourceID)) {
            tests.insert(s.id);
            paths.insert(s.pathIDs.begin(), s.pathIDs.end());
        }
    // Leaves before mutate, so a project without this test isn't touched.
    if (tests.empty()) return false;
    auto& toolpaths = project.toolpaths.mutate();
    std::erase_if(toolpaths, [&](const ToolpathSpec& s) { return tests.contains(s.id); });
    project.paths.eraseIf([&](const VectorPath& p) { return paths.contains(p.id); });
    // A remaining toolpath may use the test's paths as well; its ids are dropped so that it
    // doesn't name paths that are gone.
    for (ToolpathSpec& s : toolpaths)
        std::erase_if(s.pathIDs, [&](const Uuid& id) { return paths.contains(id); });
    return true;
}

} // namespace quarn::LaserTestAround
