/*
 * Declares 3D roughing as a toolpath strategy that describes itself, lists its settings and
 * produces its moves. The class holds no data per object, just shared constants, so its methods
 * work from the spec and input handed to them.
 */
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

// Clears most of the material above placed 3D models in flat levels with an
// end mill, leaving an allowance on the surface for the finishing pass.
class Relief3DRoughingStrategy : public ToolpathStrategy {
public:
    static inline const std::string kindID = "3d-rough";

    static const ParameterDescriptor allowance;
    static const ParameterDescriptor clearAround;
    static const ParameterDescriptor clearEdges;
    static const ParameterDescriptor backgroundDepth;

    ToolpathKind kind() const override { return ToolpathKind(kindID); }
    std::string label() const override { return "3D Roughing"; }
    std::string symbol() const override { return "mountain.2"; }
    std::string summary() const override {
        return "Clear most of the material above a 3D model in layers. Select the model's frame first.";
    }
    std::optional<ToolType> preferredToolType() const override { return ToolType::endMill; }
    // generate uses the direction to choose between climb and conventional cutting in the
    // silhouette clean-up.
    SpecFeatures features() const override { return {SpecFeatures::direction}; }
    std::vector<ParameterDescriptor> parameters() const override;
    // The job setup plays no part here, as generate takes its depth from the model's surface.
    double defaultCutDepth(const JobSetup&) const override { return 0; }
    std::set<std::string> hiddenParameters(const ToolpathSpec& spec) const override;
    void generate(const ToolpathInput& input, MoveBuilder& builder,
                  std::vector<std::string>& warnings) const override;
};

} // namespace quarn
