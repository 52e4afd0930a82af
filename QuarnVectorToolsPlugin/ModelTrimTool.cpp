/*
 * Turns a freehand loop into one undoable cut of the project's 3D models. Mouse events collect the
 * loop as world points, which the overlay shows closed while it grows, and releasing the button
 * passes it on to the cut if it encloses an area. The cut runs on a working copy inside a live
 * edit, and a note for the options panel says why nothing was cut.
 */
#include "QuarnVectorToolsPlugin/ModelTrimTool.h"

#include <cmath>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnKit/Design/CanvasContext.h"
#include "QuarnKit/Design/DesignHost.h"
#include "QuarnKit/Design/GraphicsContext.h"

namespace quarn {

namespace {

constexpr OverlayColor trimRed{0.85, 0.1, 0.1, 1};

bool finitePoint(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

} // namespace

std::string ModelTrimTool::hint() const {
    return "Drag around a bump on a 3D model's edge: the part of the model inside your loop is cut away. Undo puts "
           "it back.";
}

std::optional<ToolOptions> ModelTrimTool::optionsView() {
    if (!panelFactory) return std::nullopt;
    ToolOptions options;
    options.source = this;
    options.panel = [this](QWidget* parent) { return panelFactory(*this, parent); };
    return options;
}

void ModelTrimTool::setNote(std::optional<std::string> note) {
    if (note == note_) return;
    note_ = std::move(note);
    Q_EMIT optionsChanged();
}

void ModelTrimTool::deactivate(CanvasContext& canvas) {
    (void)canvas;
    stroke.clear();
    setNote(std::nullopt);
}

void ModelTrimTool::mouseDown(const ToolEvent& event, CanvasContext& canvas) {
    (void)canvas;
    stroke.clear();
    if (finitePoint(event.world)) stroke.push_back(event.world);
    setNote(std::nullopt);
}

void ModelTrimTool::mouseDragged(const ToolEvent& event, CanvasContext& canvas) {
    // The stroke is empty here when the press had no finite point, so the whole drag is then
    // ignored.
    if (stroke.empty() || stroke.size() >= maxLoopPoints || !finitePoint(event.world)) return;
    // World distance times scale is view distance: at scale 4 a move of 0.2 (0.8 in view) is
    // dropped, one of 0.25 is kept.
    if ((event.world - stroke.back()).length() * canvas.scale() < 1.0) return;
    stroke.push_back(event.world);
    canvas.requestRedraw();
}

void ModelTrimTool::mouseUp(const ToolEvent& event, CanvasContext& canvas) {
    (void)event;
    if (stroke.size() >= 3) {
        const double area = points::signedArea(stroke);
        // Points on one line, such as (0,0), (5,0), (10,0), have zero area and enclose nothing to
        // cut.
        if (area != 0 && !std::isnan(area)) trim(canvas);
    }
    stroke.clear();
    canvas.requestRedraw();
}

void ModelTrimTool::trim(CanvasContext& canvas) {
    DesignHost& host = canvas.host();
    if (host.project().models->empty()) {
        setNote(noModelNote);
        return;
    }
    // Copied before the live edit begins, because endLiveEdit takes the earlier state.
    const Project before = host.project();
    host.beginLiveEditWithLabel(stepLabel);
    Project working = host.project();
    if (working.trimModels(stroke).empty()) {
        // The cut was tried on a copy, so the host's project has not changed yet and the live edit
        // can simply be cancelled.
        host.cancelLiveEdit();
        setNote(nothingInsideNote);
        return;
    }
    DesignHost::IDSet selection = host.selection();
    // Ids that name no path in the trimmed project must leave the selection before it is set
    // again.
    std::erase_if(selection, [&](const Uuid& id) { return working.path(id) == nullptr; });
    host.setProject(std::move(working));
    host.setSelection(std::move(selection));
    host.endLiveEdit(before);
}

void ModelTrimTool::drawOverlay(GraphicsContext& gc, CanvasContext& canvas) {
    if (stroke.size() < 2) return;
    gc.saveState();
    canvas.addPolyline(stroke, true, gc);
    gc.setFillColor(trimRed.withAlpha(0.15));
    gc.fillPath();
    canvas.addPolyline(stroke, true, gc);
    gc.setStrokeColor(trimRed.withAlpha(0.9));
    gc.setLineWidth(lineWidth);
    gc.setLineDash({5, 3});
    gc.strokePath();
    gc.restoreState();
}

} // namespace quarn
