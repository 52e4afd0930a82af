/*
 * Measures between two points, and creates, moves, changes and deletes the dimensions stored in
 * the project's plugin data. A press either grabs an existing dimension or starts a measurement;
 * `drag_` records which until release or deactivation. The dimension set is loaded from the
 * project whenever it is needed, and the tool itself holds just the selected id and a count.
 * Changes are made on a copy of the project that is handed back inside a live edit. The overlay
 * draws the current measurement and the selection highlight, while the decoration draws the stored
 * dimensions.
 */
#include "QuarnVectorToolsPlugin/MeasureTool.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnKit/Design/CanvasContext.h"
#include "QuarnKit/Design/DesignHost.h"
#include "QuarnKit/Design/GraphicsContext.h"

namespace quarn {

namespace {

// The clamp makes a point past an end measure to that end: for p (5,3), a (0,0), b (4,0), t is
// 20/16, cut to 1, and the result is 1 + 9 = 10. A segment of no length counts as the point a.
double squaredDistanceToSegment(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 ab = b - a;
    const double length2 = ab.lengthSquared();
    const double t = length2 > 0 ? std::clamp((p - a).dot(ab) / length2, 0.0, 1.0) : 0.0;
    return (a + ab * t - p).lengthSquared();
}

double measureReach(const CanvasContext& canvas) {
    // Divided by the scale to give a world length, as the callers compare it with world distances.
    return canvas.pickRadius(MeasureTool::fingerReach, MeasureTool::preciseReach) / canvas.scale();
}

} // namespace

std::string MeasureTool::hint() const {
    return "Drag between two points to measure; the ends snap to vector points. Turn on Keep to leave a dimension on "
           "the drawing. Drag a dimension to move it; Delete removes the selected one.";
}

std::optional<ToolOptions> MeasureTool::optionsView() {
    if (!panelFactory) return std::nullopt;
    ToolOptions options;
    options.source = this;
    // The function holds `this`, so the tool must outlive any use of the returned options.
    options.panel = [this](QWidget* parent) { return panelFactory(*this, parent); };
    return options;
}

CanvasContext* MeasureTool::canvas() const { return canvas_.get(); }

// Run on activation and on presses and deletes, so that commands without a canvas argument, such
// as deleteSelected, can reach one later.
void MeasureTool::remember(CanvasContext& canvas) {
    canvas_.remember(canvas);
    readSettings(canvas.host());
}

void MeasureTool::readSettings(DesignHost& host) {
    SettingsStore* settings = host.userSettings();
    // Each store is read once: with the same pointer as before this returns, and later presses do
    // not overwrite the values in use. The pointer is kept for the setters to write through.
    if (!settings || settings == settings_) return;
    settings_ = settings;
    keep_ = settings->boolean(keepKey).value_or(false);
    const auto raw = settings->string(kindKey);
    // A missing or unknown stored name falls back to aligned.
    kind_ = raw ? Dimension::kindFromRaw(*raw).value_or(Dimension::Kind::aligned) : Dimension::Kind::aligned;
    Q_EMIT optionsChanged();
}

void MeasureTool::setKeep(bool keep) {
    if (keep == keep_) return;
    keep_ = keep;
    // Without a store the choice still holds, but just in this object.
    if (settings_) settings_->setValue(keepKey, SettingValue(keep));
    Q_EMIT optionsChanged();
}

void MeasureTool::setKind(Dimension::Kind kind) {
    if (kind != kind_) {
        kind_ = kind;
        if (settings_) settings_->setValue(kindKey, SettingValue(std::string(Dimension::rawValue(kind))));
        Q_EMIT optionsChanged();
    }
    // Outside the test above on purpose: the selected dimension can have another kind even when
    // the tool's own kind is already the one asked for.
    setKindOfSelected(kind);
}

void MeasureTool::setReadout(std::optional<std::string> text) {
    // Equal text returns before the signal, so a drag that leaves the readout the same does not
    // refresh the options.
    if (text == readout_) return;
    readout_ = std::move(text);
    Q_EMIT optionsChanged();
}

void MeasureTool::setSelectedDimension(std::optional<Uuid> id) {
    if (id == selectedDimension_) return;
    selectedDimension_ = id;
    Q_EMIT optionsChanged();
}

void MeasureTool::refreshCount(const Project& project) {
    const int count = int(DimensionSet::load(project).items.size());
    if (count == dimensionCount_) return;
    dimensionCount_ = count;
    Q_EMIT optionsChanged();
}

void MeasureTool::activate(CanvasContext& canvas) {
    remember(canvas);
    refreshCount(canvas.host().project());
}

// A dimension drag cut short still closes its edit: moved is one step, unmoved none.
void MeasureTool::deactivate(CanvasContext& canvas) {
    if (auto* m = std::get_if<MovingDimension>(&drag_)) {
        if (m->moved)
            canvas.host().endLiveEdit(m->before);
        else
            canvas.host().cancelLiveEdit();
    }
    // Comes after the edit is closed, since `m` points into `drag_`.
    drag_ = std::monostate{};
    last_.reset();
    setReadout(std::nullopt);
    setSelectedDimension(std::nullopt);
}

// Finds the nearest node within reach over all paths. The anchor then carries the path and node
// index, so the end can follow the path later.
Dimension::Anchor MeasureTool::anchor(const ToolEvent& event, CanvasContext& canvas) const {
    const double r = measureReach(canvas);
    const Vec2 p = event.world;
    std::optional<Dimension::Anchor> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const VectorPath& path : canvas.host().project().paths) {
        const Rect2 box = path.bounds();
        // The box is widened by the reach, so a path is skipped without building its node list
        // when the pointer is too far from it.
        if (p.x < box.minX - r || p.x > box.maxX + r || p.y < box.minY - r || p.y > box.maxY + r) continue;
        const std::vector<Vec2> nodes = path.knots();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const double d = (nodes[i] - p).length();
            // Strictly nearer, so of two nodes at the same distance the earlier one found stays.
            if (d <= r && d < bestDistance) {
                bestDistance = d;
                best = Dimension::Anchor{nodes[i], path.id, int(i)};
            }
        }
    }
    // With no node in reach the end takes the snapped position and has no path to follow.
    return best.value_or(Dimension::Anchor{event.snapped, std::nullopt, std::nullopt});
}

std::optional<Uuid> MeasureTool::dimensionHit(Vec2 world, CanvasContext& canvas) const {
    const Project& project = canvas.host().project();
    const DimensionSet set = DimensionSet::load(project);
    if (set.items.empty()) return std::nullopt;
    const double r = measureReach(canvas);
    // Indexes the paths once for the whole loop and borrows the project, which must not be
    // replaced while this is in use.
    const DimensionAnchors anchors(project);
    // Goes backwards because later dimensions are drawn over earlier ones, so the one on top is
    // hit first. Only the dimension line counts, not the extension lines or the label.
    for (auto it = set.items.rbegin(); it != set.items.rend(); ++it) {
        const Dimension::Layout l = anchors.layout(*it);
        if (squaredDistanceToSegment(world, l.start, l.end) <= r * r) return it->id;
    }
    return std::nullopt;
}

void MeasureTool::mouseDown(const ToolEvent& event, CanvasContext& canvas) {
    remember(canvas);
    last_.reset();
    DesignHost& host = canvas.host();
    // Tested before anchoring, so a press on a dimension line grabs it even if a path node lies
    // there too.
    if (const auto hit = dimensionHit(event.world, canvas)) {
        setSelectedDimension(hit);
        // The edit opens at the press, before anything has moved, so both mouseUp and deactivate
        // have to end or cancel it.
        host.beginLiveEdit();
        drag_ = MovingDimension{*hit, host.project(), false};
        setReadout(std::nullopt);
        return;
    }
    setSelectedDimension(std::nullopt);
    const Dimension::Anchor start = anchor(event, canvas);
    drag_ = Measuring{start, start.point};
    setReadout(measurementText(start.point, start.point, host.units()));
}

void MeasureTool::mouseDragged(const ToolEvent& event, CanvasContext& canvas) {
    DesignHost& host = canvas.host();
    if (auto* m = std::get_if<Measuring>(&drag_)) {
        // Just the position is kept while dragging; mouseUp looks up the full anchor, with path
        // and node, again.
        m->end = anchor(event, canvas).point;
        setReadout(measurementText(m->start.point, m->end, host.units()));
    } else if (auto* d = std::get_if<MovingDimension>(&drag_)) {
        Project working = host.project();
        DimensionSet set = DimensionSet::load(working);
        for (Dimension& dim : set.items)
            if (dim.id == d->id) {
                // Worked out from the pointer's position each time and not added to the last
                // offset, so errors do not build up over a long drag.
                dim.offset = dim.offsetThrough(event.world, working);
                set.save(working);
                host.setProject(std::move(working));
                // The loop must stop here, as `working` has been moved from.
                break;
            }
        d->moved = true;
    }
    canvas.requestRedraw();
}

void MeasureTool::mouseUp(const ToolEvent& event, CanvasContext& canvas) {
    DesignHost& host = canvas.host();
    if (auto* d = std::get_if<MovingDimension>(&drag_)) {
        if (d->moved)
            host.endLiveEdit(d->before);
        else
            host.cancelLiveEdit();
    } else if (auto* m = std::get_if<Measuring>(&drag_)) {
        const Dimension::Anchor start = m->start;
        const Dimension::Anchor end = anchor(event, canvas);
        // Compared in view points; a shorter drag counts as a click and leaves neither a
        // measurement nor a dimension.
        if ((end.point - start.point).length() * canvas.scale() > shortestMeasure) {
            last_ = std::pair{start.point, end.point};
            setReadout(measurementText(start.point, end.point, host.units()));
            if (keep_) {
                // The offset is divided by the scale, so a new dimension line starts at the same
                // distance on screen at any zoom; from then on it is a fixed length on the
                // drawing.
                const Dimension kept{Uuid::random(), start, end, kind_, keptOffset / canvas.scale()};
                editDimensions(host, [&](DimensionSet& set) { set.items.push_back(kept); });
                setSelectedDimension(kept.id);
            }
        } else {
            setReadout(std::nullopt);
        }
    }
    // Last, because `d` and `m` point into `drag_`.
    drag_ = std::monostate{};
    canvas.requestRedraw();
}

// The one way to add, delete or change the kind of a dimension: `change` edits a freshly loaded
// set, which is written back whole as one live edit. The count is refreshed afterwards from the
// project the host then holds.
void MeasureTool::editDimensions(DesignHost& host, const std::function<void(DimensionSet&)>& change) {
    const Project before = host.project();
    host.beginLiveEdit();
    Project working = host.project();
    DimensionSet set = DimensionSet::load(working);
    change(set);
    set.save(working);
    host.setProject(std::move(working));
    host.endLiveEdit(before);
    refreshCount(host.project());
    if (CanvasContext* c = canvas()) c->requestRedraw();
}

void MeasureTool::deleteSelected() {
    CanvasContext* c = canvas();
    if (!c || !selectedDimension_) return;
    const Uuid id = *selectedDimension_;
    editDimensions(c->host(), [&](DimensionSet& set) {
        std::erase_if(set.items, [&](const Dimension& d) { return d.id == id; });
    });
    // Cleared after the edit, which finds the dimension by the copied id.
    setSelectedDimension(std::nullopt);
}

void MeasureTool::setKindOfSelected(Dimension::Kind kind) {
    CanvasContext* c = canvas();
    if (!c || !selectedDimension_) return;
    const DimensionSet current = DimensionSet::load(c->host().project());
    const auto it = std::find_if(current.items.begin(), current.items.end(),
                                 [&](const Dimension& d) { return d.id == *selectedDimension_; });
    // Checked before any edit opens, so a dimension that is gone or already of this kind adds no
    // step.
    if (it == current.items.end() || it->kind == kind) return;
    const Uuid id = *selectedDimension_;
    editDimensions(c->host(), [&](DimensionSet& set) {
        for (Dimension& d : set.items)
            if (d.id == id) {
                d.kind = kind;
                break;
            }
    });
}

void MeasureTool::removeAll() {
    CanvasContext* c = canvas();
    if (!c) return;
    DesignHost& host = c->host();
    const Project before = host.project();
    host.beginLiveEdit();
    Project working = host.project();
    // Erases the entry without decoding it, so a blob that reads as an empty set is removed too.
    if (working.pluginData->contains(DimensionSet::key)) working.pluginData.mutate().erase(DimensionSet::key);
    host.setProject(std::move(working));
    host.endLiveEdit(before);
    refreshCount(host.project());
    c->requestRedraw();
    setSelectedDimension(std::nullopt);
}

bool MeasureTool::keyDown(const ToolKey& key, CanvasContext& canvas) {
    using Special = ToolKey::Special;
    if (key.special == Special::deleteBackward || key.special == Special::forwardDelete) {
        if (!selectedDimension_) return false;
        // Makes deleteSelected work on the canvas that received the key.
        remember(canvas);
        deleteSelected();
        return true;
    }
    if (key.special == Special::escape) {
        // Escape is claimed only when there is a measurement or selection to dismiss; otherwise
        // the key is reported as unhandled.
        if (!last_ && !selectedDimension_) return false;
        last_.reset();
        setReadout(std::nullopt);
        setSelectedDimension(std::nullopt);
        canvas.requestRedraw();
        return true;
    }
    return false;
}

void MeasureTool::drawOverlay(GraphicsContext& gc, CanvasContext& canvas) {
    std::optional<std::pair<Vec2, Vec2>> line = last_;
    // A measurement in progress takes the place of the last finished one.
    if (const auto* m = std::get_if<Measuring>(&drag_)) line = std::pair{m->start.point, m->end};
    const OverlayColor orange = OverlayColor::systemOrange();
    if (line) {
        canvas.addPolyline({line->first, line->second}, false, gc);
        gc.setStrokeColor(orange);
        gc.setLineWidth(1.5);
        gc.setLineDash({4, 3});
        gc.strokePath();
        // The dash is reset so that later strokes come out solid.
        gc.setLineDash({});
        gc.setFillColor(orange);
        for (Vec2 end : {line->first, line->second}) {
            gc.addEllipse(QRectF(canvas.toView(end) - QPointF(3, 3), QSizeF(6, 6)));
            gc.fillPath();
        }
        if (readout_) canvas.drawLabel(*readout_, canvas.toView((line->first + line->second) * 0.5) + QPointF(8, -18));
    }
    if (selectedDimension_) {
        const Project& project = canvas.host().project();
        for (const Dimension& d : DimensionSet::load(project).items)
            if (d.id == *selectedDimension_) {
                // Resolved directly, since indexing all paths would not pay for a single
                // dimension. If the selected id is no longer in the project, nothing is
                // highlighted.
                const Dimension::Layout l = d.layout(project);
                canvas.addPolyline({l.start, l.end}, false, gc);
                gc.setStrokeColor(OverlayColor::systemBlue().withAlpha(0.35));
                gc.setLineWidth(6);
                gc.strokePath();
                break;
            }
    }
}

// The decoration --------------------------------------------------------------------------

void DimensionDecoration::draw(GraphicsContext& gc, CanvasContext& canvas) {
    const Project& project = canvas.host().project();
    const DimensionSet set = DimensionSet::load(project);
    if (set.items.empty()) return;
    const OverlayColor teal = OverlayColor::systemTeal();
    gc.setStrokeColor(teal);
    gc.setFillColor(teal);
    gc.setLineWidth(1);
    const Units units = project.job.units;
    const std::string suffix = units.value == Units::millimeters ? "mm" : "in";
    const double scale = canvas.scale();
    const DimensionAnchors anchors(project);
    for (const Dimension& d : set.items) {
        const Dimension::Layout l = anchors.layout(d);
        for (const auto& [a, b] : l.extensions) {
            const double length = (b - a).length();
            // Skips extensions of one view point or less, as when the dimension line runs through
            // the measured points themselves.
            if (length * scale <= 1) continue;
            const Vec2 u = length > 0 ? (b - a) / length : Vec2{0, 0};
            // Starts a little away from the measured point and runs a little past the dimension
            // line; dividing by the scale keeps both distances constant on screen.
            canvas.addPolyline({a + u * (extensionGap / scale), b + u * (extensionOvershoot / scale)}, false, gc);
            gc.strokePath();
        }
        canvas.addPolyline({l.start, l.end}, false, gc);
        gc.strokePath();
        const QPointF s = canvas.toView(l.start), e = canvas.toView(l.end);
        const double viewLength = std::hypot(e.x() - s.x(), e.y() - s.y());
        // Short lines get no arrowheads, and the first test keeps the division below away from
        // zero whatever the other limit is.
        if (viewLength >= 1e-6 && viewLength > shortestArrowedLine) {
            for (const auto& [tip, other] : {std::pair{s, e}, std::pair{e, s}}) {
                // Unit vector from the tip into the line. The base corners lie arrowLength along
                // it and arrowHalfWidth to either side: for u = (1,0) they are (arrowLength,
                // ±arrowHalfWidth) from the tip.
                const QPointF u = (other - tip) / viewLength;
                gc.moveTo(tip);
                gc.lineTo({tip.x() + arrowLength * u.x() - arrowHalfWidth * u.y(),
                           tip.y() + arrowLength * u.y() + arrowHalfWidth * u.x()});
                gc.lineTo({tip.x() + arrowLength * u.x() + arrowHalfWidth * u.y(),
                           tip.y() + arrowLength * u.y() - arrowHalfWidth * u.x()});
                gc.closeSubpath();
                gc.fillPath();
            }
        }
        const std::string text = units.format(l.value) + " " + suffix;
        const QPointF m = canvas.toView((l.start + l.end) * 0.5);
        // Roughly centres the label by moving it left 2 view units for each byte of text, so 8
        // bytes shift it by 16.
        canvas.drawLabel(text, {m.x() - 2.0 * double(text.size()), m.y() - 16});
    }
}

} // namespace quarn
