#include "QuarnCore/Toolpaths/ProfileStrategy.h"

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

std::optional<double> ProfileStrategy::bottomSkin(const ToolpathSpec& spec) {
    if (spec.kind.rawValue != "profile" || !spec.parameters.boolValue(leaveSkin)) return std::nullopt;
    const double t = spec.parameters.doubleValue(skinThickness);
    if (!(t > 1e-9)) return std::nullopt;
    return t;
}

double ProfileStrategy::effectiveCutDepth(const ToolpathSpec& spec) {
    const auto skin = bottomSkin(spec);
    return skin ? spec.cutDepth - *skin : spec.cutDepth;
}

bool ProfileStrategy::skinLeavesNothing(const ToolpathSpec& spec) {
    return bottomSkin(spec) && effectiveCutDepth(spec) <= spec.startDepth + 1e-9;
}

} // namespace quarn
