#include "QuarnCore/Toolpaths/ToolpathInput.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Geometry/ArcOffset.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

namespace {

// The points of an offset outline with every arc flattened on the side away from
// the shapes, so no chord comes nearer them than the offset distance. Arcs that
// turn towards the shapes (counter-clockwise when growing, clockwise when
// shrinking) get tangent segments outside the arc, the others chords inside it.
std::vector<Vec2> flattenedAwayFromShapes(const PathCurve& curve, double distance, double tolerance) {
    std::vector<Vec2> out{curve.start};
    Vec2 current = curve.start;
    for (const PathSegment& s : curve.segments) {
        const auto arc = s.isArc() ? Arc::fromBulge(current, s.to, s.bulge) : std::nullopt;
        if (s.isCubic() || (arc && (arc->sweep > 0) != (distance > 0))) {
            PathCurve piece;
            piece.start = current;
            piece.segments = {s};
            const auto pts = piece.flattened(false, tolerance);
            out.insert(out.end(), pts.begin() + 1, pts.end());
        } else if (arc) {
            // Tangents at n evenly spaced touch points meet at R / cos(step / 2).
            const double r = arc->radius;
            const double halfStep = std::acos(r / (r + tolerance));
            const int n = std::max(1, static_cast<int>(std::ceil(std::abs(arc->sweep) / (2 * halfStep) - 1e-9)));
            const double step = arc->sweep / n;
            const double reach = r / std::cos(step / 2);
            for (int k = 0; k < n; ++k) {
                const double a = arc->startAngle + step * (k + 0.5);
                out.push_back(arc->center + Vec2(std::cos(a), std::sin(a)) * reach);
            }
            out.push_back(s.to);
        } else {
            out.push_back(s.to);
        }
        current = s.to;
    }
    if (out.size() > 1 && out.back().distance(out.front()) <= 1e-9) out.pop_back();
    return out;
}

} // namespace

const ToolpathRegistry& ToolpathInput::toolpathRegistry() const {
    return registry ? *registry : ToolpathRegistry::shared();
}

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
        for (const PathCurve& c : *curves) out.push_back(flattenedAwayFromShapes(c, distance, flattenTolerance));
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
