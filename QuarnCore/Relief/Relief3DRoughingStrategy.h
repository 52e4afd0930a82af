#pragma once

#include <cstdint>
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
    SpecFeatures features() const override { return {SpecFeatures::direction}; }
    std::vector<ParameterDescriptor> parameters() const override;
    double defaultCutDepth(const JobSetup&) const override { return 0; }
    std::set<std::string> hiddenParameters(const ToolpathSpec& spec) const override;
    void generate(const ToolpathInput& input, MoveBuilder& builder,
                  std::vector<std::string>& warnings) const override;

    struct Steps {
        double sample = 0, footprintSpacing = 0, stepover = 0, linkReach = 0;
        std::int64_t bridge = 2;
    };
    static Steps steps(const Tool& tool, double cellSize);
    // Level depths from the top to maxDepth, mm, shallow first.
    static std::vector<double> levels(double maxDepth, double stepdown);
    // The cutting runs of one pass at level height `level` below the previous
    // level `prev` (a depth); a run is carried on across gaps of up to `bridge` points.
    static std::vector<std::vector<Vec3>> levelRuns(const std::vector<Vec3>& pass, double level, double prev,
                                                    std::int64_t bridge);

    // The contour pass round the models' foot on a cleared floor.
    static void cleanUpSilhouette(MoveBuilder& builder, const ReliefSurface& surface,
                                  const ReliefSurface::Background& background, const Tool& tool,
                                  const ReliefSurface::Footprint& footprint, double allowance, double stepover,
                                  double sample, double done, const std::vector<std::vector<Vec2>>& boundary,
                                  bool climb);
    static bool leadClear(Vec2 p, const std::vector<std::vector<Vec2>>& boundary, double margin);
};

} // namespace quarn
