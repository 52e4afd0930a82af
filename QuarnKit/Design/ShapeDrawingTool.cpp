/*
 * Turns one mouse drag into one new path. The press stores a start and a current point, drag
 * events move the current one, and the release hands the finished path to the host. Subclasses
 * supply the geometry through shape and, for true curves, curve; the overlay calls shape with the
 * same stored points, so the preview follows the drag before anything is added.
 */
#include <cmath>

#include "QuarnCore/Project/Project.h"
#include "QuarnKit/Design/CanvasContext.h"
#include "QuarnKit/Design/DesignHost.h"
#include "QuarnKit/Design/DesignTool.h"
#include "QuarnKit/Design/GraphicsContext.h"

namespace quarn {

// Callers may pass signed differences: a drag to the left arrives as a negative width and shows as
// a positive one.
std::string ShapeDrawingTool::sizeLabel(double width, double height, Units units) {
    return units.format(std::abs(width)) + " \u00D7 " + units.format(std::abs(height)) + " " +
           std::string(units.abbreviation());
}

std::string ShapeDrawingTool::radiusLabel(Vec2 from, Vec2 to, Units units) {
    return "R " + units.format(from.distance(to)) + " " + std::string(units.abbreviation());
}

std::string ShapeDrawingTool::dimensionLabel(Vec2 from, Vec2 to, Units units) const {
    return sizeLabel(to.x - from.x, to.y - from.y, units);
}

void ShapeDrawingTool::deactivate(CanvasContext&) { shapeDrag.reset(); }

void ShapeDrawingTool::mouseDown(const ToolEvent& event, CanvasContext&) {
    shapeDrag = ShapeDrag{event.snapped, event.snapped};
}

void ShapeDrawingTool::mouseDragged(const ToolEvent& event, CanvasContext&) {
    if (shapeDrag) shapeDrag->current = event.snapped;
}

void ShapeDrawingTool::mouseUp(const ToolEvent&, CanvasContext& canvas) {
    // The last dragged point counts, not the release's own position.
    const std::optional<ShapeDrag> drag = shapeDrag;
    // Cleared before any early return, so a rejected drag leaves no preview behind.
    shapeDrag.reset();
    if (!drag) return;
    const std::optional<Shape> made = shape(drag->start, drag->current);
    if (!made) return;
    // Measured on screen rather than in world units: at scale 2 a drag of 3 units counts as 6
    // against minimumDrag.
    if (canvas.scale() * drag->start.distance(drag->current) <= minimumDrag) return;
    VectorPath path;
    // A curve wins over the outline points; closed comes from the shape either way.
    if (std::optional<PathCurve> k = curve(drag->start, drag->current))
        path = VectorPath(Uuid::random(), std::move(*k), made->closed);
    else
        path = VectorPath(Uuid::random(), made->points, made->closed);
    canvas.host().addPaths({std::move(path)}, true);
}

void ShapeDrawingTool::drawOverlay(GraphicsContext& gc, CanvasContext& canvas) {
    if (!shapeDrag) return;
    const std::optional<Shape> made = shape(shapeDrag->start, shapeDrag->current);
    if (!made) return;
    gc.setStrokeColor(OverlayColor::systemBlue());
    gc.setLineWidth(overlayLineWidth);
    canvas.addPolyline(made->points, made->closed, gc);
    gc.strokePath();
    const QPointF at = canvas.toView(shapeDrag->current) + QPointF(12, 8);
    canvas.drawLabel(dimensionLabel(shapeDrag->start, shapeDrag->current, canvas.host().units()), at);
}

} // namespace quarn
