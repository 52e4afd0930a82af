#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

class Project;

// A clearance toolpath clears the bulk of one parent's material with a larger
// flat bit. The link lives in the clearance's parameters; these operations
// find, make and keep clearances in step with their parents.
class AreaClearanceStrategy : public ToolpathStrategy {
public:
    // mm the clearance bit's edge keeps from the V-bit's wall.
    static constexpr double wallClearance = 0.1;

    ToolpathKind kind() const override { return kindID; }
    std::string label() const override { return "Clearance"; }
    std::string symbol() const override { return "square.dashed.inset.filled"; }
    std::string summary() const override {
        return "Clears the bulk of a V-carve, inlay or pocket with a larger flat bit.";
    }
    std::optional<ToolType> preferredToolType() const override { return ToolType::endMill; }
    SpecFeatures features() const override { return {}; }
    // The parent's board file, kept in the clearance by sync.
    std::optional<std::string> exportFile(const ToolpathSpec& spec) const override;
    bool isCompanion() const override { return true; }
    StepoverRange bitStepover() const override { return clearingStepover; }
    double defaultCutDepth(const JobSetup&) const override { return 0; }
    void generate(const ToolpathInput& input, MoveBuilder& builder, std::vector<std::string>& warnings) const override;

    // mm below the top, the clearance bit's pass bottoms for the parent.
    static std::vector<double> passDepths(const ToolpathSpec& parent, const Tool& tool);

    static inline const std::string kindID = "area-clearance";
    static inline const std::string parentKey = "clearFor";
    static inline const std::string boardKey = "board";
    static inline const std::set<std::string> supportedKinds{"vcarve", "pocket", "vcarve-inlay"};

    using ExportFile = std::function<std::optional<std::string>(const ToolpathSpec&)>;

    // The parent id of a clearance; none for other kinds or an unreadable link.
    static std::optional<Uuid> parentID(const ToolpathSpec& spec);
    static std::optional<ToolpathSpec> parent(const ToolpathSpec& spec, const Project& project);
    // The first clearance in project order that names the parent.
    static std::optional<ToolpathSpec> companion(const Uuid& parentID, const Project& project);
    // mm: half the companion's bit diameter, 0 without a companion.
    static double clearanceRadius(const Uuid& parentID, const Project& project);
    // The toolpaths generated together with this one.
    static std::vector<Uuid> links(const ToolpathSpec& spec, const Project& project);
    static ToolpathSpec make(const ToolpathSpec& parent, const Tool& tool, std::optional<std::string> board);
    // Drops clearances without a supported parent, copies the parent's paths and
    // export file, and moves a clearance standing after its parent to just before it.
    static void sync(Project& project, const ExportFile& exportFile);
    static bool followsPassCount(const ToolpathSpec& parent);
    // mm below the material top.
    static double passStart(const ToolpathSpec& parent);
};

} // namespace quarn
