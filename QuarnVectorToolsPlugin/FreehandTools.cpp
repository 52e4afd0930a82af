/*
 * Turns pointer input into vector paths with two tools. The freehand tool gathers world points
 * during a drag, then on release fits the track and adds it to the project as one live edit, with
 * the unsmoothed version stored beside it when smoothing ran. The curve tool collects clicks and
 * gives them to the same bezier routine for the preview and for the final path. Both hold their
 * unfinished points in a member that is emptied on finishing or deactivating.
 */
#include "QuarnVectorToolsPlugin/FreehandTools.h"

#include <algorithm>

#include "QuarnCore/Geometry/SimplifyPolyline.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Vectors/CurveFitterPaths.h"
#include "QuarnKit/Design/CanvasContext.h"
#include "QuarnKit/Design/DesignHost.h"
#include "QuarnKit/Design/GraphicsContext.h"
#include "QuarnVectorToolsPlugin/Smoothing.h"
#include "QuarnVectorToolsPlugin/SmoothingOriginals.h"
#include "QuarnVectorToolsPlugin/SmoothingSettings.h"

namespace quarn {

namespace {

double strokeLength(const std::vector<Vec2>& points) {
    double length = 0;
    for (std::size_t i = 1; i < points.size(); ++i) length += (points[i] - points[i - 1]).length();
    return length;
}

} // namespace

// Freehand ---------------------------------------------------------------------------

std::string FreehandTool::hint() const {
    return "Drag to draw; finish near the start to close the shape. Automatic smoothing is set below and in Settings.";
}

std::optional<ToolOptions> FreehandTool::optionsView() {
    if (!panelFactory) return std::nullopt;
    ToolOptions options;
    options.panel = panelFactory;
    return options;
}

double FreehandTool::smoothingAmount(int strength) {
    if (strength <= 1) return 2;
    if (strength == 2) return 5;
    return 10;
}

// `pointSize` is the world length of one view point, so the tolerances look alike at any zoom: at
// scale 4 it is 0.25 and the closing gap is 3 world units.
std::optional<VectorPath> FreehandTool::finish(std::vector<Vec2> stroke, double pointSize, int smoothing) {
    const double ps = pointSize;
    // Eight points, ends within 12 view points and a track over 48 are all needed; without the
    // length test a small scribble, whose ends are near anyway, would close.
    const bool closed = stroke.size() >= closingPoints && !stroke.empty() &&
                        (stroke.back() - stroke.front()).length() <= closingGap * ps &&
                        strokeLength(stroke) > closingLength * ps;
    // The closed flag joins the last point to the first, so keeping the end that came back near
    // the start would leave a tiny extra side.
    if (closed) stroke.pop_back();
    VectorPath path(Uuid::random(), std::move(stroke), closed);
    if (smoothing < 1)
        path.setPoints(simplifyPolyline(path.points(), simplifyTolerance * ps, closed));
    else
        path = Smoothing::smooth(path, smoothingAmount(smoothing) * ps, std::nullopt);
    path = path.cleaned(cleanTolerance);
    // Half a view point, but never finer than 0.005: at scale 200 half a point is 0.0025, and the
    // floor is used.
    path = CurveFitter::fitted(path, std::max(0.5 * ps, 0.005), fitCornerAngle);
    path = path.cleaned(cleanTolerance);
    if (path.points().size() < (path.closed() ? 3u : 2u)) return std::nullopt;
    return path;
}

void FreehandTool::deactivate(CanvasContext& canvas) {
    (void)canvas;
    stroke.clear();
}

void FreehandTool::mouseDown(const ToolEvent& event, CanvasContext& canvas) {
    (void)canvas;
    stroke = {event.world};
}

void FreehandTool::mouseDragged(const ToolEvent& event, CanvasContext& canvas) {
    if (stroke.empty()) return;
    // Measured from the last kept point, so slow movement still adds up to a step.
    if ((event.world - stroke.back()).length() * canvas.scale() < minimumStep) return;
    stroke.push_back(event.world);
    canvas.requestRedraw();
}

void FreehandTool::mouseUp(const ToolEvent& event, CanvasContext& canvas) {
    (void)event;
    const double ps = 1 / canvas.scale();
    if (stroke.size() > 2 && strokeLength(stroke) > shortestStroke * ps) commit(canvas);
    stroke.clear();
    canvas.requestRedraw();
}

void FreehandTool::commit(CanvasContext& canvas) {
    const double ps = 1 / canvas.scale();
    // Fitted without smoothing first: this is the path to add when smoothing is off or gives none,
    // and the original to remember otherwise.
    const auto plain = finish(stroke, ps, 0);
    if (!plain) return;
    DesignHost& host = canvas.host();
    const Project before = host.project();
    host.beginLiveEditWithLabel("Draw");
    Project working = host.project();
    VectorPath added = *plain;
    const SettingsStore* settings = host.userSettings();
    const bool automatic = settings ? SmoothingSettings::automatic(*settings) : true;
    if (automatic) {
        const int strength = settings ? SmoothingSettings::strength(*settings) : 2;
        if (auto smoothed = finish(stroke, ps, strength)) {
            added = std::move(*smoothed);
            // Each call of finish makes a random id; taking over the plain path's id ties the
            // remembered original to the path that is added.
            added.id = plain->id;
            SmoothingOriginals originals = SmoothingOriginals::load(working);
            originals.remember({*plain}, working);
            // With nothing to store the key is removed, and the plugin data is opened for change
            // only if the key is there.
            if (auto data = originals.data())
                working.pluginData.mutate()[SmoothingOriginals::key] = Cow<Project::Bytes>(std::move(*data));
            else if (working.pluginData->contains(SmoothingOriginals::key))
                working.pluginData.mutate().erase(SmoothingOriginals::key);
        }
    }
    const Uuid id = added.id;
    working.paths.push_back(std::move(added));
    host.setProject(std::move(working));
    host.setSelection({id});
    host.endLiveEdit(before);
}

void FreehandTool::drawOverlay(GraphicsContext& gc, CanvasContext& canvas) {
    if (stroke.size() < 2) return;
    canvas.addPolyline(stroke, false, gc);
    gc.setStrokeColor(OverlayColor::systemBlue());
    gc.setLineWidth(lineWidth);
    gc.strokePath();
}

// Curve --------------------------------------------------------------------------------

std::string CurveTool::hint() const {
    return "Click points; the line curves smoothly through them. Click the first point to close the shape; "
           "double-click or Return to finish. Delete removes the last point.";
}

bool CurveTool::closes(Vec2 at, const CanvasContext& canvas) const {
    // The count test comes first and keeps front() off an empty list; the distance is compared in
    // view points, so the reach does not depend on zoom.
    return points.size() >= 3 &&
           canvas.pickRadius(fingerReach, preciseReach) > canvas.scale() * (at - points.front()).length();
}

void CurveTool::deactivate(CanvasContext& canvas) {
    (void)canvas;
    points.clear();
}

void CurveTool::mouseDown(const ToolEvent& event, CanvasContext& canvas) {
    // The first click of the pair has already added its point, or closed the shape and left no
    // points, in which case finishCurve only redraws.
    if (event.clickCount > 1) {
        finishCurve(false, canvas);
        return;
    }
    const Vec2 p = event.snapped;
    if (closes(p, canvas)) {
        finishCurve(true, canvas);
        return;
    }
    points.push_back(p);
    canvas.requestRedraw();
}

void CurveTool::finishCurve(bool closed, CanvasContext& canvas) {
    std::vector<Vec2> taken = std::move(points);
    // A moved-from vector has no promised content, so it is cleared; a curve too short to keep is
    // dropped this way as well.
    points.clear();
    canvas.requestRedraw();
    if (taken.size() <= (closed ? 2u : 1u)) return;
    const PathCurve curve = Smoothing::bezier(taken, closed);
    VectorPath path = VectorPath(Uuid::random(), std::vector<Vec2>{}, closed).withOutline(curve, closed);
    canvas.host().addPaths({path.cleaned(FreehandTool::cleanTolerance)}, true);
}

bool CurveTool::keyDown(const ToolKey& key, CanvasContext& canvas) {
    using Special = ToolKey::Special;
    if (points.empty() || !key.special) return false;
    switch (*key.special) {
    case Special::deleteBackward:
    case Special::forwardDelete: points.pop_back(); break;
    case Special::escape: points.clear(); break;
    // Returns directly because finishCurve asks for the redraw; a single point is discarded there,
    // yet the key counts as handled.
    case Special::enter: finishCurve(false, canvas); return true;
    default: return false;
    }
    canvas.requestRedraw();
    return true;
}

void CurveTool::drawOverlay(GraphicsContext& gc, CanvasContext& canvas) {
    if (points.empty()) return;
    const auto hover = canvas.hoverWorld();
    const bool closed = hover && closes(*hover, canvas);
    std::vector<Vec2> preview = points;
    // Over the first point the preview closes instead of gaining the pointer as one more point.
    if (hover && !closed) preview.push_back(*hover);
    const OverlayColor blue = OverlayColor::systemBlue();
    canvas.addPolyline(Smoothing::bezier(preview, closed).flattened(closed, previewTolerance), closed, gc);
    gc.setStrokeColor(blue);
    gc.setLineWidth(lineWidth);
    gc.strokePath();
    gc.setFillColor(OverlayColor::white);
    const double half = markerSize / 2;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const QRectF box(canvas.toView(points[i]) - QPointF(half, half), QSizeF(markerSize, markerSize));
        gc.addEllipse(box);
        gc.fillPath();
        gc.addEllipse(box);
        gc.setLineWidth(i == 0 && closed ? closingOutline : 1);
        gc.strokePath();
    }
}

} // namespace quarn
