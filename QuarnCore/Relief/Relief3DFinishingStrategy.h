#pragma once

#include <string>
#include <vector>

#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

// Carves the finished surface of placed 3D models with a ball nose in
// parallel passes, each point at the lowest tip height that does not gouge.
class Relief3DFinishingStrategy : public ToolpathStrategy {
public:
    static inline const std::string kindID = "3d-finish";
    static constexpr double maxFootprintPoints = 40000;

    struct Steps {
        double stepover = 0, footprintSpacing = 0, sample = 0;
    };

    static const ParameterDescriptor rasterDirection;
    static const ParameterDescriptor clearAround;

    static Steps steps(const Tool& tool, double cellSize);

    ToolpathKind kind() const override { return ToolpathKind(kindID); }
    std::string label() const override { return "3D Finishing"; }
    std::string symbol() const override { return "mountain.2.fill"; }
    std::string summary() const override {
        return "Carve a 3D model's finished surface. Select the model's frame first.";
    }
    std::optional<ToolType> preferredToolType() const override { return ToolType::ballNose; }
    SpecFeatures features() const override { return {}; }
    std::vector<ParameterDescriptor> parameters() const override;
    double defaultCutDepth(const JobSetup&) const override { return 0; }
    void generate(const ToolpathInput& input, MoveBuilder& builder,
                  std::vector<std::string>& warnings) const override;
};

} // namespace quarn
