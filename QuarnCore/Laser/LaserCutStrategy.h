#pragma once

#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

// Cuts or scores along shapes with a laser: on, outside or inside the line,
// with the cut styles (dots, perforation, tabs, leads, pierce, overcut, ramps).
class LaserCutStrategy : public ToolpathStrategy {
public:
    static const ToolpathKind& kindID();

    ToolpathKind kind() const override { return kindID(); }
    std::string label() const override { return "Laser Cut"; }
    std::string symbol() const override { return "scissors"; }
    std::string summary() const override { return "Cut or score along shapes with a laser."; }
    std::optional<ToolType> preferredToolType() const override;
    MachineKind machine() const override { return MachineKind::laser; }
    SpecFeatures features() const override { return {SpecFeatures::side | SpecFeatures::tabs}; }
    std::vector<ParameterDescriptor> parameters() const override;
    double defaultCutDepth(const JobSetup&) const override { return 0; }
    ToolpathSpec defaultSpec(const std::string& name, const Tool& tool, const std::vector<Uuid>& pathIDs,
                             const JobSetup& job) const override;
    void sanitize(ToolpathSpec& spec) const override;
    std::set<std::string> hiddenParameters(const ToolpathSpec& spec) const override;
    void generate(const ToolpathInput& input, MoveBuilder& builder, std::vector<std::string>& warnings) const override;
};

} // namespace quarn
