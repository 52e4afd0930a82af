#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"

#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Toolpaths/ParameterDescriptor.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"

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

    // Tabs ----------------------------------------------------------------------
    // A tab is an arc range on a closed loop from its first point along its
    // direction; it covers the tab and the bit's radius either side.
    using Tab = ToolpathGenerator::Tab;
    using Loop = std::vector<Vec2>;

    struct TabbedLoop {
        Loop loop;
        std::vector<Tab> tabs;
        bool operator==(const TabbedLoop&) const = default;
    };

    // How many of the asked tabs fit on `total` mm of loop (diameter in mm).
    static std::int64_t tabsThatFit(double total, const TabSettings& settings, double toolDiameter);
    // Evenly spaced; the first never covers the loop's start.
    static std::vector<Tab> tabIntervals(const Loop& loop, const TabSettings& settings, double toolDiameter);
    // Evenly spaced, then each tab that overlaps a relief notch (`reliefRanges`,
    // arc ranges of the loop) moved to just past the nearest notch end.
    static std::vector<Tab> tabIntervals(const Loop& loop, const TabSettings& settings, double toolDiameter,
                                         const std::vector<Tab>& reliefRanges);
    // Tabs of half width `half` centred at the centres' projections onto the
    // loop; a tab across the start is split in two.
    static std::vector<Tab> tabIntervals(const Loop& loop, const std::vector<Vec2>& centers, double half,
                                         const std::vector<Tab>& reliefRanges);
    // The loop restarted past the chain of tabs covering its start, since the
    // tool plunges at the first point.
    static TabbedLoop startClearOfTabs(const Loop& loop, const std::vector<Vec2>& centers, double half,
                                       const std::vector<Tab>& reliefRanges);
    // The forms the strategy uses: `relieved` takes the notches from the loop's
    // own relief moves.
    static std::vector<Tab> tabIntervals(const Loop& loop, const TabSettings& settings, double toolDiameter,
                                         bool relieved);
    static std::vector<Tab> tabIntervals(const Loop& loop, const std::vector<Vec2>& centers, double half,
                                         bool relieved);
    static TabbedLoop startClearOfTabs(const Loop& loop, const std::vector<Vec2>& centers, double half,
                                       bool relieved);
    // The loop starting at an arc position; an existing vertex adds no point.
    static Loop rotated(const Loop& loop, double arc);
    // The loop at z, raised to tabZ over the tabs.
    static std::vector<Vec3> applyTabs(const Loop& loop, const std::vector<Tab>& tabs, double z, double tabZ);
    static std::vector<std::string> tabFitWarnings(bool fewer, bool none, std::int64_t asked);
};

} // namespace quarn
