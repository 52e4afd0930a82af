#pragma once

#include <cstdint>

#include "QuarnCore/Project/ParameterDescriptor.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnTexturePlugin/TexturePattern.h"

namespace quarn {

// Carves a seeded decorative relief inside closed shapes with a ball nose:
// a height field of the pattern, bit-tip heights along raster lines that
// never gouge it, cut in depth passes.
class TextureStrategy : public ToolpathStrategy {
public:
    static constexpr std::string_view kindID = "com.quarn.texture";
    static constexpr std::int64_t maxFieldCells = 8'000'000;
    static constexpr double coarsestResolution = 0.3; // mm
    static constexpr double finestResolution = 0.05;  // mm
    static constexpr double runTolerance = 0.01;      // mm, simplification of a cutting run
    static constexpr double cutEpsilon = 0.0001;      // mm below the last floor that counts as cutting
    static constexpr double hopFactor = 2.5;          // line spacings a run may be linked without retracting
    static constexpr double edgeStep = 0.05;          // mm, longest feed near an outline
    static constexpr double edgeTolerance = 0.005;    // mm a feed near an outline may dip below the tip heights
    static constexpr double edgeRise = 0.02;          // mm a feed near an outline may rise or fall unsplit
    static constexpr int maxEdgeBisections = 10;
    static constexpr int linkChecks = 8;              // points a linking hop is checked at, less one

    static const ParameterDescriptor pattern;
    static const ParameterDescriptor tileSize;
    static const ParameterDescriptor depth;
    static const ParameterDescriptor angle;
    static const ParameterDescriptor seed;

    // The parameters as generation uses them: every number held to its
    // declared range, a value that is not a number read as the default.
    struct Settings {
        TexturePattern pattern = TexturePattern::basketWeave;
        double tile = 25;  // mm
        double depth = 2;  // mm
        double angle = 0;  // degrees
        std::int64_t seed = 1;
        bool alongX = true;
    };
    static Settings settings(const ToolpathSpec& spec);

    ToolpathKind kind() const override;
    std::string label() const override { return "Texture"; }
    std::string symbol() const override { return "checkerboard.rectangle"; }
    std::string summary() const override;
    std::optional<ToolType> preferredToolType() const override { return ToolType::ballNose; }
    SpecFeatures features() const override { return {}; }
    std::vector<ParameterDescriptor> parameters() const override;
    bool usesBitStepover() const override { return true; }
    double defaultCutDepth(const JobSetup&) const override { return 0; }
    ToolpathSpec defaultSpec(const std::string& name, const Tool& tool, const std::vector<Uuid>& pathIDs,
                             const JobSetup& job) const override;
    void generate(const ToolpathInput& input, MoveBuilder& builder, std::vector<std::string>& warnings) const override;
};

} // namespace quarn
