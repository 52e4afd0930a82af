#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

// Fills shapes with scan lines or rings, or burns their outlines, with a laser.
class LaserEngraveStrategy : public ToolpathStrategy {
public:
    enum class Mode { fill, line, fillLine, offsetFill };
    static constexpr Mode allModes[] = {Mode::fill, Mode::line, Mode::fillLine, Mode::offsetFill};
    static std::optional<Mode> modeFrom(std::string_view raw);
    static std::string_view rawValue(Mode mode);

    // A fill run longer than this many rows in one direction is refused.
    static constexpr double maxRows = 10'000'000;
    static constexpr int maxRingSets = 5000;
    static constexpr int ringCancelStride = 16;

    static const ToolpathKind& kindID();
    static const ParameterDescriptor& mode();
    static const ParameterDescriptor& interval();
    static const ParameterDescriptor& angle();
    static const ParameterDescriptor& bidirectional();
    static const ParameterDescriptor& crossHatch();
    static const ParameterDescriptor& linePower();
    static const ParameterDescriptor& lineSpeed();
    static const ParameterDescriptor& airOff();

    using Loop = std::vector<Vec2>;
    using Segment = std::pair<Vec2, Vec2>;

    ToolpathKind kind() const override { return kindID(); }
    std::string label() const override { return "Laser Engrave"; }
    std::string symbol() const override { return "line.3.horizontal"; }
    std::string summary() const override { return "Fill shapes with laser lines, for solid lettering and artwork."; }
    std::optional<ToolType> preferredToolType() const override;
    MachineKind machine() const override { return MachineKind::laser; }
    SpecFeatures features() const override { return {}; }
    std::vector<ParameterDescriptor> parameters() const override;
    double defaultCutDepth(const JobSetup&) const override { return 0; }
    std::set<std::string> hiddenParameters(const ToolpathSpec& spec) const override;
    void generate(const ToolpathInput& input, MoveBuilder& builder, std::vector<std::string>& warnings) const override;

    // Rows of even-odd scan segments across all loops, each segment running
    // towards larger x in the turned frame.
    static std::vector<std::vector<Segment>> scanlines(const std::vector<Loop>& loops, double interval,
                                                       double angleDegrees);
    // Rings inward at interval/2, 3·interval/2, …; the deepest set first.
    static std::vector<Loop> offsetRings(const std::vector<Loop>& loops, double interval, double cellSize);
    static void outline(MoveBuilder& builder, const std::vector<Loop>& loops, double z, std::optional<float> power,
                        std::optional<float> feedScale);
    static void openLines(MoveBuilder& builder, const std::vector<Loop>& polylines, double z,
                          std::optional<float> power, std::optional<float> feedScale);
    // The loop restarted at its point nearest `to`, on a vertex or an edge.
    static Loop startedNearest(const Loop& loop, Vec2 to);
};

} // namespace quarn
