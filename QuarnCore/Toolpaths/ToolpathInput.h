#pragma once

#include <optional>
#include <vector>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

class ToolpathRegistry;

// What a strategy works on: the toolpath spec, the document and the selected vectors,
// cleaned and split into closed loops, open polylines and closed curves.
struct ToolpathInput {
    using Loop = std::vector<Vec2>;

    ToolpathSpec spec;
    Project project;
    std::vector<Loop> closed; // closing segment implied
    std::vector<Loop> open;
    std::vector<PathCurve> closedCurves; // one per closed loop
    double fieldResolution = 0.05;
    // The registry the generation was asked with; absent, the shared one.
    const ToolpathRegistry* registry = nullptr;

    // Without curves every closed loop becomes its closed polyline curve.
    ToolpathInput(ToolpathSpec spec, Project project, std::vector<Loop> closed, std::vector<Loop> open,
                  double fieldResolution, std::optional<std::vector<PathCurve>> closedCurves = std::nullopt);

    const JobSetup& job() const { return project.job; }
    const Tool& tool() const { return spec.tool; }
    // Where strategies read other toolpaths' kinds and parameter defaults.
    const ToolpathRegistry& toolpathRegistry() const;

    // The closed shapes grown (positive) or shrunk (negative) by distance: the
    // exact offset, else the distance-field contours. Outer loops run
    // counter-clockwise, holes clockwise. Empty when the region vanishes. Exact
    // arcs are flattened within `flattenTolerance` on the side away from the
    // shapes, so a tool run along the loops keeps the distance.
    static constexpr double flattenTolerance = 0.01;
    std::vector<Loop> offsetLoops(double distance, std::optional<double> cellSize = std::nullopt) const;
    std::vector<PathCurve> offsetOutlines(double distance, std::optional<double> cellSize = std::nullopt) const;

private:
    std::optional<std::vector<PathCurve>> exactOffset(double distance) const;
    std::vector<Loop> fieldOffset(double distance, std::optional<double> cellSize) const;
};

} // namespace quarn
