#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

struct Units;

// A V-carved pocket and its mirrored plug, cut with the same V-bit; the plug
// starts deeper so that its walls wedge into the pocket's before its floor
// meets the pocket's, leaving a glue gap.
class VCarveInlayStrategy : public ToolpathStrategy {
public:
    enum class Part { pocket, plug };
    using Loops = std::vector<std::vector<Vec2>>;

    static inline const std::string kindID = "vcarve-inlay";
    static const ParameterDescriptor part;
    static const ParameterDescriptor depth;
    static const ParameterDescriptor glueGap;
    static const ParameterDescriptor margin;
    static const ParameterDescriptor finalFeed;
    static const ParameterDescriptor testSize;
    static const ParameterDescriptor makePlug;
    static const std::vector<std::string>& afterCutNotes();
    // The plug is carved in one pass and then replayed at each pass depth.
    static constexpr double singlePassStepdown = 1e6;
    // Plug moves replayed between two looks at the cancel flag.
    static constexpr std::size_t cancelStrideMoves = 16384;

    static std::string_view rawValue(Part p);
    static std::string_view label(Part p);

    ToolpathKind kind() const override { return kindID; }
    std::string label() const override { return "V-Carve Inlay"; }
    std::string symbol() const override { return "square.on.square.intersection.dashed"; }
    std::string summary() const override { return "Matching V-carved pocket and plug for wood inlays."; }
    std::optional<ToolType> preferredToolType() const override { return ToolType::vBit; }
    SpecFeatures features() const override { return {288}; }
    std::optional<std::string> exportFile(const ToolpathSpec& spec) const override;
    std::vector<ParameterDescriptor> parameters() const override;
    bool usesBitStepover() const override { return false; }
    double defaultCutDepth(const JobSetup&) const override { return 0; }
    void generate(const ToolpathInput& input, MoveBuilder& builder, std::vector<std::string>& warnings) const override;

    static Part partOf(const ToolpathSpec& spec);
    // mm: max(0, inlay depth - glue gap), where the plug's carve begins.
    static double startDepth(const ToolpathSpec& spec);
    static bool isTest(const ToolpathSpec& spec);
    // The loops shrunk about their box centre to the test size, when one is set and smaller.
    static Loops designLoops(const ToolpathSpec& spec, const Loops& loops);
    // The plug board's outline followed by the mirrored design.
    static Loops plugLoops(const ToolpathSpec& spec, const Loops& loops);
    // Warns when the plug's start depth removes the design or the pocket cannot reach the inlay depth.
    static void checkShapeWidths(const Loops& loops, const ToolpathSpec& spec, Units units, double cellSize,
                                 std::vector<std::string>& warnings);
};

} // namespace quarn
