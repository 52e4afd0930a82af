/*
 * Turns a profile toolpath's settings into pass depths, defaults and text for the user. Settings
 * sit in the spec's parameters, and small readers such as bottomSkin, lastLayerSlice and
 * finalCutSkin fold a switch and its amount into one optional value. Depth planning runs through
 * workingSpec, which takes a skin off the cut depth, and then passDepths, which splits off a thin
 * last slice. passSummary follows the same route, so its wording matches the planned depths.
 * sanitize and setBottom keep the two bottom switches from both being on.
 */
#include "QuarnCore/Toolpaths/ProfileStrategy.h"

#include "QuarnCore/Project/detail/EnumTable.h"
#include "QuarnCore/Toolpaths/CornerRelief.h"
#include "QuarnCore/Toolpaths/CutOrder.h"
#include "QuarnCore/Toolpaths/PassSummary.h"

namespace quarn {

const ParameterDescriptor ProfileStrategy::leaveSkin = ParameterDescriptor::boolean(
    "leaveSkin", "Leave a skin", false,
    "Stops every pass short of the cut depth, so a thin skin holds the parts in place.",
    "Every pass stops this far above the cut depth, so a thin skin of material holds the parts in place. Trim or "
    "sand it off afterward.",
    "Bottom");

const ParameterDescriptor ProfileStrategy::skinThickness =
    ParameterDescriptor::length("skinThickness", "Thickness", 0.5, ParameterDescriptor::Range{0.05, 5.0},
                                "How thick the skin left under the cut is.", std::nullopt, "Bottom");

// A leaveSkin value on any other kind of toolpath has no effect here. A returned thickness is
// above 1e-9, so callers can subtract it without testing for zero.
std::optional<double> ProfileStrategy::bottomSkin(const ToolpathSpec& spec) {
    if (spec.kind.rawValue != "profile" || !spec.parameters.boolValue(leaveSkin)) return std::nullopt;
    const double t = spec.parameters.doubleValue(skinThickness);
    // The negated test refuses NaN along with zero and negative values; t <= 1e-9 would let NaN
    // through.
    if (!(t > 1e-9)) return std::nullopt;
    return t;
}

// A cut depth of 6 with a 0.5 skin gives 5.5. A thick skin can bring the result up to the start
// depth or above it, which skinLeavesNothing tests for.
double ProfileStrategy::effectiveCutDepth(const ToolpathSpec& spec) {
    const auto skin = bottomSkin(spec);
    return skin ? spec.cutDepth - *skin : spec.cutDepth;
}

// Start depth 2, cut depth 2.5 and skin 0.5 give 2.0, which is not below the start, so the answer
// is true. Without a skin it is false, whatever the depths are.
bool ProfileStrategy::skinLeavesNothing(const ToolpathSpec& spec) {
    return bottomSkin(spec) && effectiveCutDepth(spec) <= spec.startDepth + 1e-9;
}

} // namespace quarn

namespace quarn {

const ParameterDescriptor ProfileStrategy::allowance = ParameterDescriptor::length(
    "allowance", "Leave on wall", 0.0, ParameterDescriptor::Range{-25, 25},
    "Stays on after this toolpath. Negative cuts past the line.",
    "Material left on the wall, for a finishing pass later. A negative value cuts past the line instead, for "
    "example to open a hole up for a snug fit.",
    "Wall");

const ParameterDescriptor ProfileStrategy::finalCut = ParameterDescriptor::boolean(
    "finalCut", "Cleanup pass", false, "One last full-depth pass along the wall, for a clean finish.",
    "Every pass stays the cleanup amount away from the wall. Then one pass at the full depth takes that last bit "
    "off, so the wall comes out clean. Each shape gets its cleanup pass straight after its own passes.",
    "Wall");

const ParameterDescriptor ProfileStrategy::finalCutAmount = ParameterDescriptor::length(
    "finalCutAmount", "Cleanup amount", 0.25, ParameterDescriptor::Range{0.05, 3.0},
    "How much the earlier passes leave on the wall for the cleanup pass.", std::nullopt, "Wall");

// lastLayer and leaveSkin are stored as separate switches but stand for one three-way choice,
// Bottom. Change them through setBottom so that at most one is on.
const ParameterDescriptor ProfileStrategy::lastLayer = ParameterDescriptor::boolean(
    "lastLayer", "Thin last pass", false,
    "Cuts the bottom slice on its own so parts don't shift or splinter as they break free.", std::nullopt, "Bottom");

const ParameterDescriptor ProfileStrategy::lastLayerThickness =
    ParameterDescriptor::length("lastLayerThickness", "Thickness", 0.5, ParameterDescriptor::Range{0.05, 10.0},
                                "How thick the last pass is.", std::nullopt, "Bottom");

namespace {
using ProfileBottom = ProfileStrategy::Bottom;
// The raw text for thinLast is "thinLastPass", not the enumerator's name. rawValue and
// bottomFromRawValue share this table, so an edit changes both directions together.
constexpr detail::EnumTable bottomRawValues(ProfileStrategy::allBottoms,
                                            {{ProfileBottom::through, "through"}, {ProfileBottom::thinLast, "thinLastPass"}, {ProfileBottom::skin, "skin"}});
constexpr detail::EnumTable bottomLabels(ProfileStrategy::allBottoms, {{ProfileBottom::through, "Cut through"},
                                                                       {ProfileBottom::thinLast, "Thin last pass"},
                                                                       {ProfileBottom::skin, "Leave a skin"}});
} // namespace

std::optional<ProfileStrategy::Bottom> ProfileStrategy::bottomFromRawValue(std::string_view raw) {
    return bottomRawValues.find(raw);
}
std::string_view ProfileStrategy::rawValue(Bottom b) { return bottomRawValues[b]; }
std::string_view ProfileStrategy::label(Bottom b) { return bottomLabels[b]; }

std::optional<ParameterDescriptor> ProfileStrategy::thickness(Bottom b) {
    switch (b) {
    case Bottom::through: return std::nullopt;
    case Bottom::thinLast: return lastLayerThickness;
    case Bottom::skin: return skinThickness;
    }
    // Reached just for a value outside the enumerators, such as one made by a cast.
    return std::nullopt;
}

// Lists the settings whatever the spec holds; hiddenParameters names, by key, the ones that don't
// apply to a given spec.
std::vector<ParameterDescriptor> ProfileStrategy::parameters() const {
    std::vector<ParameterDescriptor> out{allowance, finalCut, finalCutAmount, lastLayer, lastLayerThickness,
                                         leaveSkin, skinThickness};
    for (const auto& d : CornerRelief::parameters()) out.push_back(d);
    out.push_back(ToolpathGenerator::rampParameter());
    out.push_back(ToolpathGenerator::rampAngleParameter());
    out.push_back(CutOrder::insideFirstProfile());
    out.push_back(CutOrder::optimiseTravel());
    return out;
}

ToolpathSpec ProfileStrategy::defaultSpec(const std::string& name, const Tool& tool, const std::vector<Uuid>& pathIDs,
                                          const JobSetup& job) const {
    // The base class fills the spec first and the lines below overwrite fields for a profile, so
    // this call has to come before them.
    ToolpathSpec s = ToolpathStrategy::defaultSpec(name, tool, pathIDs, job);
    s.kind = ToolpathKind::profile;
    s.cutDepth = job.thickness;
    s.side = ProfileSide::outside;
    s.direction = CutDirection::climb;
    s.tabs = TabSettings{true, 4, 6.35, 3.175};
    s.exportEnabled = true;
    s.visible = true;
    // A new profile cuts inside shapes first; an old spec without the key does not.
    s.parameters = ParameterValues{};
    // Has to follow the reset above, which drops any parameter values the base class stored.
    s.parameters.set(CutOrder::insideFirstProfile().key, true);
    s.layerID = std::nullopt;
    s.fromLayer = false;
    s.priority = std::nullopt;
    return s;
}

// With both bottom switches on, the skin wins and setBottom turns lastLayer off. bottom uses the
// same precedence, so it gives the same answer before and after this call.
void ProfileStrategy::sanitize(ToolpathSpec& spec) const {
    if (spec.parameters.boolValue(leaveSkin)) setBottom(Bottom::skin, spec);
}

std::set<std::string> ProfileStrategy::hiddenParameters(const ToolpathSpec& spec) const {
    const bool on = spec.side == ProfileSide::on;
    std::set<std::string> out = CornerRelief::hiddenParameters(spec, !on);
    // On the line there is no wall side to clean up, so both cleanup settings are hidden even if
    // the switch is still on. finalCutSkin ignores the switch in the same case.
    if (on) {
        out.insert(finalCut.key);
        out.insert(finalCutAmount.key);
    } else if (!spec.parameters.boolValue(finalCut)) {
        out.insert(finalCutAmount.key);
    }
    if (!spec.parameters.boolValue(lastLayer)) out.insert(lastLayerThickness.key);
    if (!spec.parameters.boolValue(leaveSkin)) out.insert(skinThickness.key);
    return out;
}

std::optional<double> ProfileStrategy::finalCutSkin(const ToolpathSpec& spec) {
    if (spec.side == ProfileSide::on || !spec.parameters.boolValue(finalCut)) return std::nullopt;
    const double amount = spec.parameters.doubleValue(finalCutAmount);
    return amount > 1e-9 ? std::optional<double>(amount) : std::nullopt;
}

// Reports the setting alone. Whether the slice fits between start and cut depth is for the caller
// to check, as passDepths does.
std::optional<double> ProfileStrategy::lastLayerSlice(const ToolpathSpec& spec) {
    if (!spec.parameters.boolValue(lastLayer)) return std::nullopt;
    const double t = spec.parameters.doubleValue(lastLayerThickness);
    return t > 1e-9 ? std::optional<double>(t) : std::nullopt;
}

ProfileStrategy::Bottom ProfileStrategy::bottom(const ToolpathSpec& spec) {
    if (spec.parameters.boolValue(leaveSkin)) return Bottom::skin;
    if (spec.parameters.boolValue(lastLayer)) return Bottom::thinLast;
    return Bottom::through;
}

// Writes both switches each time, so choosing one clears the other and through clears both. The
// thickness values are left alone, so going back to a choice finds its earlier amount.
void ProfileStrategy::setBottom(Bottom b, ToolpathSpec& spec) {
    spec.parameters.set(lastLayer.key, b == Bottom::thinLast);
    spec.parameters.set(leaveSkin.key, b == Bottom::skin);
}

ToolpathSpec ProfileStrategy::workingSpec(const ToolpathSpec& spec) {
    if (!bottomSkin(spec)) return spec;
    ToolpathSpec w = spec;
    w.cutDepth = effectiveCutDepth(spec);
    // Clearing the switch makes a second call harmless. passSummary hands its working spec to
    // passDepths, which calls workingSpec again; with the switch still on, a cut of 6 with a 0.5
    // skin would shrink to 5.5 and then to 5.0.
    w.parameters.set(leaveSkin.key, false);
    return w;
}

// If both switches are on, the slice sits on top of the skin: cut depth 6 with 0.5 for each gives
// ordinary passes to 5.0 and a last one to 5.5.
std::vector<double> ProfileStrategy::passDepths(const ToolpathSpec& spec) {
    const ToolpathSpec w = workingSpec(spec);
    const double start = w.startDepth, end = w.cutDepth, stepdown = w.tool.stepdown;
    // Ordinary passes stop at the top of the slice, and one more takes it whole, whatever the
    // stepdown. From 0 to 6 with a 0.5 slice, they run to 5.5 and then 6 is added. A slice as
    // thick as the cut leaves no room above it, so the plain passes are used.
    if (const auto t = lastLayerSlice(w); t && end - *t > start + 1e-9) {
        auto depths = ToolpathGenerator::passDepths(start, end - *t, stepdown);
        depths.push_back(end);
        return depths;
    }
    return ToolpathGenerator::passDepths(start, end, stepdown);
}

std::string ProfileStrategy::passSummary(const ToolpathSpec& spec, Units units) {
    const std::string unit = units == Units::inches ? "in" : "mm";
    // Read from the original spec, because workingSpec clears the switch and the closing sentence
    // still needs the thickness.
    const auto skin = bottomSkin(spec);
    if (skin && effectiveCutDepth(spec) <= spec.startDepth + 1e-9)
        return "No passes: the " + units.format(*skin) + " " + unit + " skin is as thick as the whole cut";
    const ToolpathSpec w = workingSpec(spec);
    const auto depths = passDepths(w);
    std::string text = PassSummary::line(w.startDepth, depths, units);
    // Repeats the condition in passDepths, so the thin pass is mentioned just when one was
    // planned. Change the two together.
    if (const auto t = lastLayerSlice(w); t && w.cutDepth - *t > w.startDepth + 1e-9)
        text += ", the last one " + units.format(*t) + " " + unit + " on its own";
    if (finalCutSkin(w) && !depths.empty()) text += ", then a full-depth cleanup pass";
    if (skin)
        text += ". Stops " + units.format(*skin) + " " + unit + " short of the " + units.format(spec.cutDepth) + " " +
                unit + " cut depth, to leave a skin";
    return text;
}

// Tests nothing itself: the text fits a spec for which skinLeavesNothing is true.
std::string ProfileStrategy::skinTooThickWarning(const ToolpathSpec& spec, Units units) {
    const std::string unit = units == Units::inches ? "in" : "mm";
    return "The " + units.format(bottomSkin(spec).value_or(0)) + " " + unit +
           " skin is as thick as the whole cut, so nothing is cut. Make the skin thinner or the cut deeper.";
}

} // namespace quarn
