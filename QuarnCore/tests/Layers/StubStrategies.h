/*
 * Supplies fake toolpath strategies so that layer and toolbar tests can run without real move
 * generation. A stub hands back the values given to its constructor, and its generate adds no
 * moves. The free functions build stubs and fill a registry with the kinds that the layer tests
 * look up.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn::stubs {

// A strategy that only answers what the layer code asks of it.
class StubStrategy : public ToolpathStrategy {
public:
    StubStrategy(std::string kind, std::string label, MachineKind machine = MachineKind::router,
                 std::vector<std::string> parameterKeys = {}, bool companion = false, std::string summary = {})
        : kind_(std::move(kind)), label_(std::move(label)), summary_(std::move(summary)), machine_(machine),
          companion_(companion) {
        // The keys arrive by value, so they can be moved out here. A descriptor gets its key and
        // keeps the defaults for everything else, which means a test can check which parameters
        // exist but not their labels or limits.
        for (auto& k : parameterKeys) {
            ParameterDescriptor d;
            d.key = std::move(k);
            parameters_.push_back(std::move(d));
        }
    }
    ToolpathKind kind() const override { return kind_; }
    std::string label() const override { return label_; }
    std::string symbol() const override { return kind_ + ".symbol"; }
    std::string summary() const override { return summary_; }
    MachineKind machine() const override { return machine_; }
    SpecFeatures features() const override { return {}; }
    std::vector<ParameterDescriptor> parameters() const override { return parameters_; }
    bool isCompanion() const override { return companion_; }
    void generate(const ToolpathInput&, MoveBuilder&, std::vector<std::string>&) const override {}
    ToolpathSpec defaultSpec(const std::string& name, const Tool& tool, const std::vector<Uuid>& pathIDs,
                             const JobSetup& job) const override {
        // The base class builds the spec first; the tabs switch is then the one difference between
        // a profile stub and the others.
        ToolpathSpec s = ToolpathStrategy::defaultSpec(name, tool, pathIDs, job);
        if (kind_ == "profile") s.tabs.enabled = true; // as the real profile strategy does
        return s;
    }

private:
    std::string kind_, label_, summary_;
    MachineKind machine_;
    bool companion_;
    std::vector<ParameterDescriptor> parameters_;
};

// Shortcut without companion or summary arguments: a stub made here is never a companion and has
// an empty summary. Tests that need either one construct StubStrategy directly.
inline std::shared_ptr<StubStrategy> stub(std::string kind, std::string label,
                                          MachineKind machine = MachineKind::router,
                                          std::vector<std::string> parameterKeys = {}) {
    return std::make_shared<StubStrategy>(std::move(kind), std::move(label), machine, std::move(parameterKeys));
}

// "pocket", "profile", "laser-cut", "laser-fill" and "laser-image", the laser
// ones declaring passes and Z step.
inline void registerLayerStubs(ToolpathRegistry& r) {
    r.registerStrategy(stub("pocket", "Pocket"));
    r.registerStrategy(stub("profile", "Profile"));
    r.registerStrategy(stub("laser-cut", "Laser Cut", MachineKind::laser, {"passes", "zStep"}));
    r.registerStrategy(stub("laser-fill", "Laser Engrave", MachineKind::laser, {"passes", "zStep"}));
    // Declares no zStep, unlike the other two laser kinds, so a caller that goes by the declared
    // parameters finds passes alone.
    r.registerStrategy(stub("laser-image", "Laser Picture", MachineKind::laser, {"passes"}));
}

} // namespace quarn::stubs
