#include "QuarnCore/Toolpaths/ToolpathInput.h"

#include <cmath>

#include "QuarnCore/Geometry/ArcOffset.h"
#include "QuarnCore/Geometry/DistanceField.h"

namespace quarn {

ToolpathInput::ToolpathInput(ToolpathSpec spec_, Project project_, std::vector<Loop> closed_,
                             std::vector<Loop> open_, double fieldResolution_,
                             std::optional<std::vector<PathCurve>> closedCurves_)
    : spec(std::move(spec_)), project(std::move(project_)), closed(std::move(closed_)), open(std::move(open_)),
      fieldResolution(fieldResolution_) {
    if (closedCurves_) {
        closedCurves = std::move(*closedCurves_);
    } else {
        closedCurves.reserve(closed.size());
        for (const Loop& l : closed) closedCurves.push_back(PathCurve::polyline(l, true));
    }
}

std::optional<std::vector<PathCurve>> ToolpathInput::exactOffset(double distance) const {
    ArcOffset::RegionResult r = ArcOffset::offsetRegionOrFailure(closedCurves, distance, 0.002);
    if (r.failure) return std::nullopt;
    return std::move(r.outlines);
}

std::vector<ToolpathInput::Loop> ToolpathInput::fieldOffset(double distance, std::optional<double> cellSize) const {
    if (closed.empty()) return {};
    // The generation's cell limit stands in for "no limit": an unbounded raster
    // of a large job could exhaust memory.
    const DistanceField field(closed, std::abs(distance) + 1.0, cellSize.value_or(fieldResolution));
    return field.contours(-distance, 0.0);
}

std::vector<ToolpathInput::Loop> ToolpathInput::offsetLoops(double distance, std::optional<double> cellSize) const {
    if (auto curves = exactOffset(distance)) {
        std::vector<Loop> out;
        out.reserve(curves->size());
        for (const PathCurve& c : *curves) out.push_back(c.flattened(true, 0.01));
        return out;
    }
    return fieldOffset(distance, cellSize);
}

std::vector<PathCurve> ToolpathInput::offsetOutlines(double distance, std::optional<double> cellSize) const {
    if (auto curves = exactOffset(distance)) return std::move(*curves);
    std::vector<PathCurve> out;
    for (const Loop& l : fieldOffset(distance, cellSize)) out.push_back(PathCurve::polyline(l, true));
    return out;
}

} // namespace quarn
