#pragma once

#include <optional>

#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Toolpaths/ParameterDescriptor.h"

namespace quarn {

// The profile toolpath. So far it holds the bottom skin, which the generator
// and the cut order ask about for every spec.
class ProfileStrategy {
public:
    static const ParameterDescriptor leaveSkin;
    static const ParameterDescriptor skinThickness;

    // The skin left under a profile's passes, or none.
    static std::optional<double> bottomSkin(const ToolpathSpec& spec);
    // The cut depth less the skin.
    static double effectiveCutDepth(const ToolpathSpec& spec);
    // The skin is so thick that no pass cuts anything.
    static bool skinLeavesNothing(const ToolpathSpec& spec);
};

} // namespace quarn
