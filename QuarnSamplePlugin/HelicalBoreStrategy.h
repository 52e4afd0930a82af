#pragma once

#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

// Bores round holes larger than the bit by spiralling an end mill down.
class HelicalBoreStrategy : public ToolpathStrategy {
public:
    static inline const std::string kindID = "com.quarn.sample.helical-bore";
    static const ParameterDescriptor& pitch();
    static const ParameterDescriptor& finishPass();

    // A bit within this of the hole's size drills straight down (mm).
    static constexpr double drillOrbit = 0.001;
    // Outlines whose sides differ by more than this share are bored round anyway.
    static constexpr double roundness = 0.1;

    ToolpathKind kind() const override { return ToolpathKind(kindID); }
    std::string label() const override { return "Helical Bore"; }
    std::string symbol() const override { return "circle.dashed"; }
    std::string summary() const override { return "Spiral an end mill down to bore a round hole larger than the bit."; }
    std::optional<ToolType> preferredToolType() const override { return ToolType::endMill; }
    SpecFeatures features() const override {
        return {SpecFeatures::startDepth | SpecFeatures::cutDepth | SpecFeatures::direction};
    }
    std::vector<ParameterDescriptor> parameters() const override { return {pitch(), finishPass()}; }
    bool usesBitStepover() const override { return false; }
    // A bore goes through.
    double defaultCutDepth(const JobSetup& job) const override { return job.thickness; }
    void generate(const ToolpathInput& input, MoveBuilder& builder,
                  std::vector<std::string>& warnings) const override;
};

} // namespace quarn
