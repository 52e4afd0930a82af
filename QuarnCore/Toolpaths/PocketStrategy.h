#pragma once

#include <array>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

// The pocket: clears the inside of closed shapes, islands left standing.
class PocketStrategy : public ToolpathStrategy {
public:
    static const ParameterDescriptor clearing;
    static const ParameterDescriptor rasterAngle;
    static const ParameterDescriptor finalStepover;
    // Ring levels collected at most per ring set.
    static constexpr int maxLevels = 5000;
    // mm a wall ring may stray towards the walls when simplified
    static constexpr double wallTolerance = 0.001;
    // Moves reserved per ring or raster segment beyond its points: the link
    // and entry, and the closing feed.
    static constexpr std::size_t movesPerRingEntry = 6;

    ToolpathKind kind() const override { return ToolpathKind::pocket; }
    std::string label() const override { return "Pocket"; }
    std::string symbol() const override { return "square.fill"; }
    std::string summary() const override { return "Clear out the area inside closed shapes."; }
    std::optional<ToolType> preferredToolType() const override { return ToolType::endMill; }
    SpecFeatures features() const override { return {43}; }
    StepoverRange bitStepover() const override { return clearingStepover; }
    std::vector<ParameterDescriptor> parameters() const override;
    std::set<std::string> hiddenParameters(const ToolpathSpec& spec) const override;
    void generate(const ToolpathInput& input, MoveBuilder& builder, std::vector<std::string>& warnings) const override;

    // mm below the top; a pass count above 0 splits the cut evenly.
    static std::vector<double> passDepths(const ToolpathSpec& spec);

    // A raster line: start and end, in mm.
    using Segment = std::array<Vec2, 2>;
    // An implicitly closed list of points.
    using Ring = std::vector<Vec2>;

    // Parallel lines at `angleDegrees` (0 along X, 90 along Y) across the inside
    // of the rings of one region, at most `spacing` mm apart, cut where they meet
    // the rings. Rows from one side to the other; within a row, left to right in
    // the rotated frame. Islands are left out by the pairing of crossings.
    static std::vector<Segment> rasterSegments(const std::vector<Ring>& wall, double angleDegrees, double spacing);

    // The same segments in the order the bit sweeps them back and forth,
    // starting at the end of the first or last row nearer to `from`.
    static std::vector<Segment> zigzag(const std::vector<Segment>& segments, Vec2 from);
};

} // namespace quarn
