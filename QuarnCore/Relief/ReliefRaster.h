#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Relief/ReliefSurface.h"

namespace quarn {

struct MoveBuilder;
struct ParameterDescriptor;

// The parallel passes every relief strategy cuts, and the rule that links the
// bit from one run to the next. Pure functions apart from `link`.
struct ReliefRaster {
    using Line = std::vector<Vec3>;
    using Lines = std::vector<Line>;
    using Loops = std::vector<std::vector<Vec2>>;
    using Covers = std::function<bool(Vec2)>;  // empty: everything is covered

    static constexpr double allowanceDefault = 0.5;  // mm
    static constexpr double shortHop = 10;           // mm
    // Sample points of one rectangle may number at most this many times the
    // budget's field cells, so a huge frame fails instead of exhausting memory.
    static constexpr std::int64_t sampleBudgetFactor = 4;

    struct Key {
        std::int64_t x = 0, y = 0;
        bool operator==(const Key&) const = default;
    };

    struct Samples {
        std::vector<Vec2> points;
        std::int64_t perLine = 0;
        std::int64_t count = 0;
    };

    // The grid of the passes without their points.
    struct Layout {
        std::int64_t count = 1;    // passes
        double spacing = 0;        // between passes
        std::int64_t perLine = 2;  // points of a pass
        double step = 0;           // between points of a pass

        std::int64_t points() const { return count * perLine; }
    };

    static const ParameterDescriptor& directionParameter();

    static Layout layout(const Rect2& rect, double stepover, double sample, bool alongX);
    // Throws ToolpathError::invalid when the passes would hold more points than
    // the current budget allows.
    static void checkBudget(const Layout& layout);

    static Samples samplePoints(const Rect2& rect, double stepover, double sample, bool alongX);
    static Lines lines(const Rect2& rect, double stepover, double sample, bool alongX, const ReliefSurface& surface,
                       const ReliefSurface::Footprint& footprint, double offset);
    static Lines lines(const Rect2& rect, double stepover, double sample, bool alongX, const Covers& covers,
                       const std::function<double(Vec2)>& zAt);

    static Lines keepCovered(Lines lines, const Covers& covers);
    static Lines clip(Lines lines, const Loops& loops);
    static bool crosses(Vec2 a, Vec2 b, const Loops& loops);
    static double distance(Vec2 p, const Loops& loops);
    static Line simplify(const Line& line, double tolerance);
    // Like `simplify`, but a dropped point is measured straight up or down from
    // the chord, so a steep chord cannot hide a point far below or above it.
    static Line simplifyVertically(const Line& line, double tolerance);

    static void link(MoveBuilder& builder, Vec3 target, double maxDistance, std::optional<double> step,
                     const std::function<std::optional<double>()>& airAbove, std::optional<double> hopWithin,
                     const Loops& boundary, const std::function<std::optional<double>(Vec2)>& clearZ);

    static Lines chained(Lines runs, Vec2 from);
};

} // namespace quarn
