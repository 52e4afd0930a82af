#pragma once

#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

// One hole at the bounding-box centre of each closed shape, straight down,
// in one plunge or in pecks that clear the chips.
class DrillStrategy : public ToolpathStrategy {
public:
    ToolpathKind kind() const override { return ToolpathKind("drill"); }
    std::string label() const override { return "Drill"; }
    std::string symbol() const override { return "circle.circle"; }
    std::string summary() const override { return "Drill a hole at the center of each selected shape."; }
    std::optional<ToolType> preferredToolType() const override { return ToolType::drill; }
    SpecFeatures features() const override {
        return {SpecFeatures::startDepth | SpecFeatures::cutDepth | SpecFeatures::peck};
    }
    bool usesBitStepover() const override { return false; }
    double defaultCutDepth(const JobSetup& job) const override;
    void generate(const ToolpathInput& input, MoveBuilder& builder,
                  std::vector<std::string>& warnings) const override;

    static constexpr double smallestPeck = 0.05; // mm
    static constexpr double maxPecks = 1000;
    // The depth of one peck: the whole depth without pecking, else the asked
    // peck raised so a hole takes neither pecks under `smallestPeck` nor more
    // than `maxPecks` of them.
    static double peckStep(double start, double cut, double peckDepth);

    // Centres in drilling order: nearest next from `from`, ties to the earlier.
    static std::vector<Vec2> holeOrder(const std::vector<Vec2>& centres, Vec2 from);
};

} // namespace quarn
