/*
 * Tracks the path under the pointer, draws a highlight over it, and turns a click into a text
 * placement for Texts. Moves only update the highlight; the click tests for itself.
 */
#include "QuarnUI/text/TextTool.h"

#include "QuarnKit/Design/CanvasContext.h"
#include "QuarnKit/Design/GraphicsContext.h"
#include "QuarnUI/model/Texts.h"
#include "QuarnUI/model/Editing.h"

namespace quarn {

void TextTool::mouseMoved(const ToolEvent& event, CanvasContext& canvas) {
    const std::optional<Uuid> hit = canvas.hitTest(event.world);
    // Redraws only when the hovered path changes, not on each move.
    if (hit == hoverCurve_) return;
    hoverCurve_ = hit;
    canvas.requestRedraw();
}

void TextTool::drawOverlay(GraphicsContext& gc, CanvasContext& canvas) {
    if (!hoverCurve_) return;
    const VectorPath* path = canvas.host().project().path(*hoverCurve_);
    // The hovered path may have been deleted since the last move.
    if (!path) return;
    gc.saveState();
    gc.setStrokeColor(OverlayColor::systemBlue().withAlpha(highlightAlpha));
    gc.setLineWidth(highlightWidth);
    canvas.addPolyline(path->points(), path->closed(), gc);
    gc.strokePath();
    gc.restoreState();
}

void TextTool::mouseDown(const ToolEvent& event, CanvasContext& canvas) {
    if (!dynamic_cast<Editing*>(&canvas.host())) return;
    // Its own hit test: the hover may be stale after an edit under the pointer.
    const std::optional<Uuid> hit = canvas.hitTest(event.world);
    // On a path the raw point is passed, on empty space the snapped one.
    if (hit)
        texts_.setTextPlacement(Texts::TextPlacement{event.world, hit, std::nullopt});
    else
        texts_.setTextPlacement(Texts::TextPlacement{event.snapped, std::nullopt, std::nullopt});
}

} // namespace quarn
