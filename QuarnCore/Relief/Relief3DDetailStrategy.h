#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

struct ReliefSurface;

// Where a detail finishing cuts: per model, a grid of flags over its frame,
// row 0 along the frame's top edge.
struct UnreachedRegion {
    struct Part {
        Rect2 rect;
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::vector<bool> mask;
    };
    std::vector<Part> parts;

    bool isEmpty() const;
    std::int64_t cellCount() const;
    bool covers(Vec2 p) const;
};

// Re-cuts a model's emboss and engrave detail and the spots its 3D finishing
// bit could not reach, with a small ball nose.
class Relief3DDetailStrategy : public ToolpathStrategy {
public:
    static inline const std::string kindID = "3d-detail";
    static inline const std::string detailSection = "Detail";
    static constexpr std::int64_t unreachedMaxSide = 800;

    enum class Region { detail, unreached, both };
    static std::optional<Region> region(const std::string& rawValue);

    static const ParameterDescriptor regionParameter;
    static const ParameterDescriptor margin;

    static std::optional<ToolpathSpec> mainFinishing(const ToolpathInput& input);
    static UnreachedRegion unreachedMask(const ReliefSurface& surface, const Tool& mainTool, double grow,
                                         std::optional<double> tolerance);
    static std::optional<double> narrowestLine(const ReliefSurface& surface);

    ToolpathKind kind() const override { return ToolpathKind(kindID); }
    std::string label() const override { return "Detail Finishing"; }
    std::string symbol() const override { return "scribble.variable"; }
    std::string summary() const override {
        return "Re-cut a model's emboss and engrave detail, and whatever the 3D Finishing bit couldn't reach, with a "
               "small ball nose. Select the model's frame first.";
    }
    std::optional<ToolType> preferredToolType() const override { return ToolType::ballNose; }
    SpecFeatures features() const override { return {}; }
    std::vector<ParameterDescriptor> parameters() const override;
    double defaultCutDepth(const JobSetup&) const override { return 0; }
    void generate(const ToolpathInput& input, MoveBuilder& builder,
                  std::vector<std::string>& warnings) const override;
};

} // namespace quarn
