/*
 * Computes the geometry of the drag-drawn shapes, collects the clicked points of a polyline, and
 * creates the built-in tool set. The shape functions work from the two drag points, plus the side
 * count for polygons, and return nothing for a degenerate drag, which the shared drag code takes
 * as no preview and no path. The polyline instead keeps its points between clicks until finishing,
 * Escape or deactivation empties them.
 */
#include "QuarnKit/Design/ShapeTools.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "QuarnCore/Project/Project.h"
#include "QuarnKit/Design/CanvasContext.h"
#include "QuarnKit/Design/DesignHost.h"
#include "QuarnKit/Design/DesignToolRegistry.h"
#include "QuarnKit/Design/GraphicsContext.h"
#include "QuarnKit/Design/SelectTool.h"

namespace quarn {

namespace {
constexpr double shapeToolDegenerate = 1e-6;
}

std::optional<ShapeDrawingTool::Shape> RectangleTool::shape(Vec2 from, Vec2 to) const {
    const Rect2 r(from, to);
    if (r.width() <= shapeToolDegenerate || r.height() <= shapeToolDegenerate) return std::nullopt;
    // Corners run round the box: a drag from (0,0) to (4,2) gives (0,0), (4,0), (4,2), (0,2).
    return Shape{{{r.minX, r.minY}, {r.maxX, r.minY}, {r.maxX, r.maxY}, {r.minX, r.maxY}}, true};
}

std::optional<PathCurve> CircleTool::curve(Vec2 from, Vec2 to) const {
    const double r = from.distance(to);
    if (r <= shapeToolDegenerate) return std::nullopt;
    // The path starts and ends on the east point, so the two arcs close the circle: a drag from
    // (0,0) to (3,4) has radius 5 and runs (5,0), (-5,0), (5,0).
    const Vec2 east(from.x + r, from.y), west(from.x - r, from.y);
    return PathCurve(east, {PathSegment::arc(west, 1), PathSegment::arc(east, 1)});
}

std::optional<ShapeDrawingTool::Shape> CircleTool::shape(Vec2 from, Vec2 to) const {
    const std::optional<PathCurve> k = curve(from, to);
    if (!k) return std::nullopt;
    // Flattening the same curve that gets stored keeps preview and result on one geometry and one
    // degenerate test.
    return Shape{k->flattened(true, curveTolerance), true};
}

std::optional<PathCurve> EllipseTool::curve(Vec2 from, Vec2 to) const {
    const Rect2 r(from, to);
    if (r.width() <= shapeToolDegenerate || r.height() <= shapeToolDegenerate) return std::nullopt;
    return PathCurve::ellipse(r.center(), r.width() / 2, r.height() / 2);
}

std::optional<ShapeDrawingTool::Shape> EllipseTool::shape(Vec2 from, Vec2 to) const {
    const std::optional<PathCurve> k = curve(from, to);
    if (!k) return std::nullopt;
    return Shape{k->flattened(true, curveTolerance), true};
}

std::optional<ShapeDrawingTool::Shape> PolygonTool::shape(Vec2 from, Vec2 to) const {
    const double r = from.distance(to);
    if (r <= shapeToolDegenerate) return std::nullopt;
    // Fewer than three sides would enclose nothing, and zero would divide by zero below.
    const int n = sides_ < 4 ? 3 : sides_;
    const double a0 = std::atan2(to.y - from.y, to.x - from.x);
    Shape s;
    for (int i = 0; i < n; ++i) {
        // Starting at the drag's own angle puts corner 0 on the pointer; with 4 sides and a drag
        // along +x the corners sit at 0, 90, 180 and 270 degrees.
        const double a = a0 + 2 * std::numbers::pi * i / n;
        s.points.push_back(from + Vec2(std::cos(a), std::sin(a)) * r);
    }
    return s;
}

void PolygonTool::setSides(int sides) {
    // An unchanged count emits nothing, so a panel that writes back the value it just read sets
    // off no further update.
    if (sides == sides_) return;
    sides_ = sides;
    Q_EMIT optionsChanged();
}

std::optional<ToolOptions> PolygonTool::optionsView() {
    ToolOptions options;
    options.source = this;
    // The callbacks hold a plain this, so the options must not be used after the tool is gone.
    options.rows.push_back(ToolOptions::stepper(
        "Sides", minimumSides, maximumSides, [this] { return sides_; }, [this](int v) { setSides(v); }));
    return options;
}

void PolylineTool::finish(bool closed, CanvasContext& canvas) {
    std::vector<Vec2> placed;
    // Emptied before the host is called, and even when there are too few points: closing needs
    // three, an open line two.
    placed.swap(points_);
    if ((closed && placed.size() > 2) || (!closed && placed.size() > 1)) {
        VectorPath path(Uuid::random(), std::move(placed), closed);
        canvas.host().addPaths({path.cleaned(cleanTolerance)}, true);
    }
    canvas.requestRedraw();
}

void PolylineTool::mouseDown(const ToolEvent& event, CanvasContext& canvas) {
    // The second click of a double-click only finishes: its first click placed the point.
    if (event.clickCount > 1) {
        finish(false, canvas);
        return;
    }
    const Vec2 p = event.snapped;
    // World distance times scale gives view points: at scale 4 a click 1.5 mm from the first point
    // measures 6 and closes, while one 2 mm away measures 8 and adds a point.
    if (points_.size() >= 3 && p.distance(points_.front()) * canvas.scale() < closeDistance) {
        finish(true, canvas);
        return;
    }
    points_.push_back(p);
}

bool PolylineTool::keyDown(const ToolKey& key, CanvasContext& canvas) {
    if (key.special == ToolKey::Special::escape) {
        // With nothing placed there is nothing to cancel, so the key is reported as unused.
        if (points_.empty()) return false;
        points_.clear();
        return true;
    }
    if (key.special == ToolKey::Special::enter) {
        finish(false, canvas);
        return true;
    }
    return false;
}

void PolylineTool::deactivate(CanvasContext&) { points_.clear(); }

void PolylineTool::drawOverlay(GraphicsContext& gc, CanvasContext& canvas) {
    if (points_.empty()) return;
    // The hover point goes into a copy, as it must not become a placed one.
    std::vector<Vec2> line = points_;
    if (const std::optional<Vec2> hover = canvas.hoverWorld()) line.push_back(*hover);
    gc.setStrokeColor(OverlayColor::systemBlue());
    gc.setLineWidth(ShapeDrawingTool::overlayLineWidth);
    canvas.addPolyline(line, false, gc);
    gc.strokePath();
}

std::vector<std::shared_ptr<DesignTool>> BuiltinDesignTools::make() {
    return {std::make_shared<SelectTool>(),  std::make_shared<RectangleTool>(), std::make_shared<CircleTool>(),
            std::make_shared<EllipseTool>(), std::make_shared<PolygonTool>(),   std::make_shared<PolylineTool>()};
}

void BuiltinDesignTools::registerIn(DesignToolRegistry& registry) {
    for (auto& tool : make()) registry.registerTool(std::move(tool));
}

} // namespace quarn
