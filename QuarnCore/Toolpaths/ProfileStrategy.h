#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"

#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/ParameterDescriptor.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

// The profile toolpath: cuts outside or inside closed shapes, or on the line,
// with tabs, a thin last pass or a skin, and an optional cleanup pass.
class ProfileStrategy : public ToolpathStrategy {
public:
    enum class Bottom { through, thinLast, skin };
    static constexpr std::array<Bottom, 3> allBottoms{Bottom::through, Bottom::thinLast, Bottom::skin};
    static std::optional<Bottom> bottomFromRawValue(std::string_view raw);
    static std::string_view rawValue(Bottom b);
    static std::string_view label(Bottom b);
    static std::optional<ParameterDescriptor> thickness(Bottom b);

    static const ParameterDescriptor allowance;
    static const ParameterDescriptor finalCut;
    static const ParameterDescriptor finalCutAmount;
    static const ParameterDescriptor lastLayer;
    static const ParameterDescriptor lastLayerThickness;
    static constexpr std::string_view finishingSection = "Wall";
    static constexpr std::string_view keyholeMessage =
        "A keyhole bit can't be used on a Profile toolpath: it would be pulled up through the slot. A Keyhole "
        "toolpath is coming.";

    ToolpathKind kind() const override { return ToolpathKind::profile; }
    std::string label() const override { return "Profile"; }
    std::string symbol() const override { return "square.dashed"; }
    std::string summary() const override { return "Cut around the outside or inside of shapes, or along open lines."; }
    std::optional<ToolType> preferredToolType() const override { return ToolType::endMill; }
    SpecFeatures features() const override { return {123}; }
    std::vector<ParameterDescriptor> parameters() const override;
    bool usesBitStepover() const override { return false; }
    double defaultCutDepth(const JobSetup& job) const override { return job.thickness; }
    ToolpathSpec defaultSpec(const std::string& name, const Tool& tool, const std::vector<Uuid>& pathIDs,
                             const JobSetup& job) const override;
    void sanitize(ToolpathSpec& spec) const override;
    std::set<std::string> hiddenParameters(const ToolpathSpec& spec) const override;
    void generate(const ToolpathInput& input, MoveBuilder& builder, std::vector<std::string>& warnings) const override;

    // mm, or none.
    static std::optional<double> finalCutSkin(const ToolpathSpec& spec);
    static std::optional<double> lastLayerSlice(const ToolpathSpec& spec);
    static Bottom bottom(const ToolpathSpec& spec);
    static void setBottom(Bottom b, ToolpathSpec& spec);
    static std::vector<double> passDepths(const ToolpathSpec& spec);
    static std::string passSummary(const ToolpathSpec& spec, Units units);
    static std::string skinTooThickWarning(const ToolpathSpec& spec, Units units);
    // The toolpath spec planned on: with a skin, cut depth less the skin and no skin.
    static ToolpathSpec workingSpec(const ToolpathSpec& spec);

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
