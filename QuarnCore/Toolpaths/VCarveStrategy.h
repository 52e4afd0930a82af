#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

class Project;

// Carves closed shapes with a V-bit along their centre lines, each point as deep
// as the cone needs to touch the nearest edge, capped at a flat depth whose
// wider areas are cleared by contour rings.
class VCarveStrategy : public ToolpathStrategy {
public:
    static const ParameterDescriptor clearStepover;
    static const ParameterDescriptor finalPassFeed;
    // mm: the longest straight feed between two carving runs.
    static constexpr double maxLinkLength = 4.0;
    static constexpr double minStep = 0.02;  // mm, floor ring spacing
    static constexpr int maxFloorLevels = 20000;
    // Runs or rings linked between two looks at the cancel flag.
    static constexpr std::size_t cancelStrideRuns = 64;
    static constexpr double axisMinAngle = 25;  // degrees

    ToolpathKind kind() const override { return ToolpathKind::vcarve; }
    std::string label() const override { return "V-Carve"; }
    std::string symbol() const override { return "chevron.down"; }
    std::string summary() const override { return "Carve lettering and shapes with a V-bit, following the edges."; }
    std::optional<ToolType> preferredToolType() const override { return ToolType::vBit; }
    SpecFeatures features() const override { return {300}; }
    std::vector<ParameterDescriptor> parameters() const override;
    bool usesBitStepover() const override { return false; }
    double defaultCutDepth(const JobSetup&) const override { return 0; }
    ToolpathSpec defaultSpec(const std::string& name, const Tool& tool, const std::vector<Uuid>& pathIDs,
                             const JobSetup& job) const override;
    void generate(const ToolpathInput& input, MoveBuilder& builder, std::vector<std::string>& warnings) const override;

    // mm: where a V-bit's cone reaches its diameter; the material thickness for other bits.
    static double fullDepth(const Tool& tool, const JobSetup& job);
    // mm: the cut depth when above 0, never beyond the bit's full depth.
    static double flatDepth(const ToolpathSpec& spec);
    // The bottom of each pass for shapes whose largest inside distance is D (mm).
    static std::vector<double> passReach(const ToolpathSpec& spec, double D);
    // The same with the last pass going down to the flat depth.
    static std::vector<double> passLimits(const ToolpathSpec& spec, double D);
    // The field of closed loops with a 1 mm margin from the generation's field
    // cache, within the budget's cell limit.
    static std::shared_ptr<const DistanceField> cachedField(const std::vector<std::vector<Vec2>>& loops,
                                                            double cellSize);
    // Half the widest width of the toolpath's closed shapes; none without one.
    static std::optional<double> maxDistance(const ToolpathSpec& spec, const Project& project);

    using Run = std::vector<Vec3>;
    // The carving runs of one pass: the stretches of the centre lines whose
    // distance lies in (from, to], at the depth the cone needs, never below limit.
    static std::vector<Run> axisPaths(const std::vector<std::vector<Vec2>>& axis,
                                      const std::vector<std::vector<double>>& distances, double tanHalf, double from,
                                      double to, double limit);
    // Whether a straight feed from a to b keeps the cone inside the shapes.
    static bool linkSafe(Vec3 a, Vec3 b, const DistanceField& field, double tanHalf, double maxLength);
    // Cuts the runs nearest first from the builder's position, staying down
    // between runs where the straight link is safe.
    static void carveRuns(MoveBuilder& builder, std::vector<Run> runs, const DistanceField& field, double tanHalf);
    // Rings of the distance field from `level` inward (below dMax), `step` apart,
    // cut at `depth`, region by region. The wall ring keeps the builder's feed
    // scale, inner rings run at full feed; the scale is restored on return.
    static void clearFloor(MoveBuilder& builder, DistanceField::ContourCache& contours, double level, double depth,
                           double step, double dMax, bool conventional);
};

} // namespace quarn
