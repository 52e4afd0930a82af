/*
 * Runs selecting, moving, scaling and rotating as a state machine held in drag_: the press chooses
 * Idle, Marquee, Moving or Transforming, drag events update that state, and the release settles it
 * and returns to Idle. Moving and Transforming open a live edit on the host at the press, which
 * endLiveEdit or cancelLiveEdit closes again. Both keep the project from the press and rebuild the
 * document from it at each step. Picking and drawing take their handle positions from the same
 * function, so a handle is grabbed where it is seen.
 */
#include "QuarnKit/Design/SelectTool.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "QuarnKit/Design/CanvasContext.h"
#include "QuarnKit/Design/DesignHost.h"
#include "QuarnKit/Design/GraphicsContext.h"

namespace quarn {

namespace {

double selectToolViewDistance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// A factor along one axis: the dragged side E moves to p while A stays put.
double selectToolAxisFactor(int side, double fixed, double dragged, double p) {
    // The handle does not steer this axis, so its size stays.
    if (side == 0) return 1;
    const double d = dragged - fixed;
    // A box without extent on this axis, such as the height of a horizontal line, would divide by
    // almost zero.
    if (std::abs(d) <= 1e-9) return 1;
    // With the fixed side at 10 and the dragged side at 30, a pointer at 50 gives 40 / 20 = 2. A
    // pointer at 5 gives -0.25, which the floor raises to 0.01, so dragging past the fixed side
    // neither mirrors nor collapses the shape.
    return std::max((p - fixed) / d, 0.01);
}

} // namespace

std::string SelectTool::hint() const {
    return "Click to select, Shift-click to add, drag to move or box-select. Drag the square handles to resize "
           "(Shift: free, Alt: from the center; sides keep a 3D model's proportions) and the round one to rotate "
           "(Shift: 15\u00B0 steps). Arrow keys nudge; double-click text to edit it; right-click for a menu. "
           "Alt-drag or right-drag pans; scroll or pinch to zoom.";
}

// None covers both an empty selection and one whose bounds are empty, so callers need a single
// check before they place handles.
std::optional<Rect2> SelectTool::selectionBox(const DesignHost& host) {
    if (host.selection().empty()) return std::nullopt;
    const Rect2 box = host.selectionBounds();
    if (box.isEmpty()) return std::nullopt;
    return box;
}

// Handle centres lie half a handle outside the box, so the squares touch its edge instead of
// covering it. If the box's minimum y maps to view y 300 and its maximum to 100, o is -1: minRow
// is 300 + half, maxRow is 100 - half, and the rotate handle sits rotateOffset further up.
std::vector<SelectTool::PlacedHandle> SelectTool::handlePoints(const Rect2& box, const CanvasContext& canvas) {
    const double half = handleSize / 2;
    const QPointF lo = canvas.toView(box.minPoint());
    const QPointF hi = canvas.toView(box.maxPoint());
    const double left = std::min(lo.x(), hi.x()) - half;
    const double right = std::max(lo.x(), hi.x()) + half;
    const double midX = (left + right) / 2;
    // The view's y axis may run opposite to the design's.
    const double o = lo.y() > hi.y() ? -1 : 1;
    const double minRow = lo.y() - half * o;
    const double maxRow = hi.y() + half * o;
    const double midRow = (minRow + maxRow) / 2;
    const auto column = [&](int x) { return x < 0 ? left : (x > 0 ? right : midX); };
    const auto row = [&](int y) { return y < 0 ? minRow : (y > 0 ? maxRow : midRow); };
    std::vector<PlacedHandle> out;
    for (const auto& [x, y] : {std::pair{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}})
        out.push_back({Handle::scaleHandle(x, y), QPointF(column(x), row(y))});
    out.push_back({Handle::rotateHandle(), QPointF(midX, maxRow + rotateOffset * o)});
    return out;
}

std::optional<SelectTool::Handle> SelectTool::handleAt(QPointF view, CanvasContext& canvas) const {
    const std::optional<Rect2> box = selectionBox(canvas.host());
    if (!box) return std::nullopt;
    const double radius = canvas.pickRadius(fingerPickRadius, precisePickRadius);
    std::optional<Handle> best;
    double bestDistance = 0;
    for (const PlacedHandle& h : handlePoints(*box, canvas)) {
        const double d = selectToolViewDistance(h.position, view);
        if (d > radius) continue;
        // On a very small box neighbouring handles are little more than half a handle apart and
        // their pick areas overlap, so the nearest wins; on a tie the earlier one in handlePoints
        // order stays.
        if (!best || d < bestDistance) {
            best = h.handle;
            bestDistance = d;
        }
    }
    return best;
}

void SelectTool::mouseMoved(const ToolEvent& event, CanvasContext& canvas) {
    const std::optional<Handle> h = handleAt(event.view, canvas);
    // Redraws only when the hovered handle changes, not on every pointer move.
    if (h != hovered_) {
        hovered_ = h;
        canvas.requestRedraw();
    }
}

// A press is tried as a handle, then as a double-click on something the host can open, then as a
// hit on a path, and otherwise starts a marquee. Shift skips the first two, so a shifted press on
// a handle works on the selection; to affect a resize or rotation, Shift has to go down after the
// press.
void SelectTool::mouseDown(const ToolEvent& event, CanvasContext& canvas) {
    DesignHost& host = canvas.host();
    const bool shift = event.modifiers.contains(KeyModifiers::shift);
    if (!shift) {
        const std::optional<Rect2> box = selectionBox(host);
        if (const std::optional<Handle> h = handleAt(event.view, canvas); h && box) {
            host.beginLiveEditWithLabel(h->isRotate() ? "Rotate" : "Scale");
            // The box is frozen here too: factors and angles are measured against it, not against
            // the box that changes during the drag.
            drag_ = Transforming{*h, event.world, *box, host.project(), false, {}};
            return;
        }
        if (event.clickCount == 2) {
            if (const std::optional<Uuid> hit = canvas.hitTest(event.world); hit && host.openForEditing(*hit)) {
                // The release after this press then finds no edit to close.
                drag_ = Idle{};
                return;
            }
        }
    }
    const std::optional<Uuid> hit = canvas.hitTest(event.world);
    if (!hit) {
        // Clearing at the press means the marquee later adds to an empty selection, or to the kept
        // one with Shift.
        if (!shift) host.setSelection({});
        drag_ = Marquee{event.world, event.world};
        return;
    }
    const DesignHost::IDSet group = host.expandGroups({*hit});
    DesignHost::IDSet selection = host.selection();
    if (shift) {
        // Shift toggles the group as a unit: it is removed only when all its members are selected,
        // and a partly selected group is completed first.
        const bool whole = std::ranges::all_of(group, [&](const Uuid& id) { return selection.contains(id); });
        if (whole)
            for (const Uuid& id : group) selection.erase(id);
        else
            selection.insert(group.begin(), group.end());
        host.setSelection(selection);
    } else if (!selection.contains(*hit)) {
        // Reached only for an unselected path. A press on a selected one keeps the selection, so
        // the drag moves everything in it.
        selection = group;
        host.setSelection(selection);
    }
    // A Shift-click that has just deselected the path must not start moving what remains selected.
    if (selection.contains(*hit)) {
        drag_ = Moving{event.world, host.project(), event.world};
        // Even a plain click opens this edit; mouseUp cancels it when nothing has moved.
        host.beginLiveEdit();
    } else {
        drag_ = Idle{};
    }
}

void SelectTool::dragMoving(Moving& m, const ToolEvent& event, CanvasContext& canvas) {
    DesignHost& host = canvas.host();
    Vec2 t = event.world;
    if (host.snapToGrid()) {
        // Snap the selection's lowest corner, not the pointer, so that corner lands on the grid.
        const Rect2 bounds = boundsOfPaths(m.before, host.selection());
        if (!bounds.isEmpty()) {
            const Vec2 corner = bounds.minPoint();
            // With the corner at 12, the press at 50 and the pointer at 57, the corner would go to
            // 19. If that snaps to 20, t becomes 20 - 12 + 50 = 58, a move of 8 instead of 7.
            t = canvas.snap(corner + (event.world - m.start)) - corner + m.start;
        }
    }
    // With snapping, many pointer events give the same target, and the project is not rebuilt for
    // those.
    if ((t - m.last).lengthSquared() > 0) {
        // Always from the document at the press, so steps never accumulate error.
        Project moved = m.before;
        const Vec2 delta = t - m.start;
        moved.transformVectors(host.selection(), Transform2D::translation(delta.x, delta.y), false);
        host.setProject(std::move(moved));
    }
    // Holds the snapped target rather than the pointer; mouseUp compares it with the start to
    // decide whether anything moved.
    m.last = t;
}

void SelectTool::dragTransforming(Transforming& tr, const ToolEvent& event, CanvasContext& canvas) {
    DesignHost& host = canvas.host();
    const Handle h = tr.handle;
    // Rotation follows the raw pointer, since jumping between grid points would make the angle
    // jump as well.
    const Vec2 p = h.isRotate() ? event.world : canvas.snap(event.world);
    const DesignHost::IDSet& selection = host.selection();
    bool modelFrameSelected = false;
    for (const PlacedModel& model : *tr.before.models)
        if (selection.contains(model.frameID)) modelFrameSelected = true;

    const bool shift = event.modifiers.contains(KeyModifiers::shift);
    Transform2D transform;
    std::string readout;
    if (h.isRotate()) {
        const Vec2 c = tr.box.center();
        const Vec2 u = p - c, v = tr.start - c;
        double angle = std::atan2(u.y, u.x) - std::atan2(v.y, v.x);
        // From a press at 170° to a pointer at -170° the difference is -340°, which the loops
        // below turn into 20°. The angle thus takes the short way round, within -180° to 180°.
        const double pi = std::numbers::pi;
        while (angle <= -pi) angle += 2 * pi;
        while (angle > pi) angle -= 2 * pi;
        if (shift) {
            // Steps of 15°: an angle of 37° is 2.47 steps, rounds to 2 and becomes 30°.
            const double step = pi / 12;
            angle = std::round(angle / step) * step;
        }
        transform = Transform2D::rotationAbout(angle, c);
        readout = fmt::format("{:.1f}\u00B0", angle * 180 / pi);
    } else {
        const Rect2& box = tr.box;
        const Vec2 mid = box.center();
        const bool option = event.modifiers.contains(KeyModifiers::option);
        // The anchor is the side opposite the handle, or the centre with Alt. On an axis the
        // handle does not steer it is the middle, which matters when that axis takes over the
        // other's factor below: it then grows evenly both ways.
        const double ax = option ? mid.x : (h.x < 0 ? box.maxX : (h.x > 0 ? box.minX : mid.x));
        const double ay = option ? mid.y : (h.y < 0 ? box.maxY : (h.y > 0 ? box.minY : mid.y));
        // For a handle with x 0 this value has no effect, as the factor function returns 1 before
        // using it.
        const double ex = h.x < 0 ? box.minX : box.maxX;
        const double ey = h.y < 0 ? box.minY : box.maxY;
        // With Alt, a box from 0 to 20 and the right side dragged to 25 give (25 - 10) / (20 - 10)
        // = 1.5, so the box becomes -5 to 25.
        double sx = selectToolAxisFactor(h.x, ax, ex, p.x);
        double sy = selectToolAxisFactor(h.y, ay, ey, p.y);
        if (!shift) {
            if (h.x != 0 && h.y != 0) {
                // A corner keeps proportions by using the factor further from 1 on both axes: 1.5
                // and 1.2 give 1.5, while 0.9 and 0.5 give 0.5.
                const double f = std::abs(sy - 1) > std::abs(sx - 1) ? sy : sx;
                sx = sy = f;
            } else if (modelFrameSelected) {
                // A side handle has factor 1 on its other axis; copying the dragged axis's factor
                // keeps the model's proportions.
                const double f = h.x != 0 ? sx : sy;
                sx = sy = f;
            }
        }
        // The offsets hold the anchor still: with ax 10 and sx 2 the offset is -10, so 10 stays at
        // 10 and 30 goes to 50.
        transform = Transform2D(sx, 0, 0, sy, ax - ax * sx, ay - ay * sy);
    }
    Project changed = tr.before;
    changed.transformVectors(selection, transform, false);
    host.setProject(std::move(changed));
    if (!h.isRotate()) {
        // Has to come after setProject, because the label shows the size the host's document now
        // has.
        const Rect2 now = host.selectionBounds();
        readout = ShapeDrawingTool::sizeLabel(now.width(), now.height(), host.units());
    }
    // Set by any drag event, even one that leaves the shape as it was; mouseUp then ends the edit
    // instead of cancelling it.
    tr.moved = true;
    tr.readout = std::move(readout);
}

void SelectTool::mouseDragged(const ToolEvent& event, CanvasContext& canvas) {
    if (auto* m = std::get_if<Marquee>(&drag_)) {
        m->current = event.world;
    } else if (auto* mv = std::get_if<Moving>(&drag_)) {
        dragMoving(*mv, event, canvas);
    } else if (auto* tr = std::get_if<Transforming>(&drag_)) {
        dragTransforming(*tr, event, canvas);
        canvas.requestRedraw();
    }
}

void SelectTool::mouseUp(const ToolEvent&, CanvasContext& canvas) {
    DesignHost& host = canvas.host();
    if (const auto* m = std::get_if<Marquee>(&drag_)) {
        const Rect2 box(m->start, m->current);
        // The threshold applies on screen, so it covers fewer millimetres when zoomed in. One side
        // above it is enough, which lets a long flat marquee count while a click does not.
        if (canvas.scale() * box.width() > minimumMarquee || canvas.scale() * box.height() > minimumMarquee) {
            const std::vector<Uuid> inside = host.project().pathIDsEnclosedBy(box);
            const DesignHost::IDSet expanded = host.expandGroups(DesignHost::IDSet(inside.begin(), inside.end()));
            DesignHost::IDSet selection = host.selection();
            selection.insert(expanded.begin(), expanded.end());
            host.setSelection(std::move(selection));
        }
    } else if (const auto* mv = std::get_if<Moving>(&drag_)) {
        // A drag that comes back to its start counts as no move, because the last step has already
        // put the paths back there.
        if (mv->start.distance(mv->last) < 1e-9)
            host.cancelLiveEdit();
        else
            host.endLiveEdit(mv->before);
    } else if (const auto* tr = std::get_if<Transforming>(&drag_)) {
        if (tr->moved)
            host.endLiveEdit(tr->before);
        else
            host.cancelLiveEdit();
    }
    drag_ = Idle{};
    canvas.requestRedraw();
}

void SelectTool::deactivate(CanvasContext& canvas) {
    if (std::holds_alternative<Moving>(drag_) || std::holds_alternative<Transforming>(drag_))
        canvas.host().cancelLiveEdit();
    drag_ = Idle{};
    // Otherwise the handle would still look hovered when the tool is used again, until the pointer
    // moves.
    hovered_.reset();
}

void SelectTool::drawOverlay(GraphicsContext& gc, CanvasContext& canvas) {
    const OverlayColor blue = OverlayColor::systemBlue();
    if (const auto* m = std::get_if<Marquee>(&drag_)) {
        // Dragging left or up gives a negative width or height, which normalized() turns round.
        const QRectF rect = QRectF(canvas.toView(m->start), canvas.toView(m->current)).normalized();
        gc.setFillColor(blue.withAlpha(0.08));
        gc.addRect(rect);
        gc.fillPath();
        gc.setStrokeColor(blue);
        gc.setLineWidth(1.2);
        // Filling consumed the path, so the rectangle is added again for the stroke.
        gc.addRect(rect);
        gc.strokePath();
        return;
    }
    // The handles are hidden while the selection moves.
    if (std::holds_alternative<Moving>(drag_)) return;
    const std::optional<Rect2> box = selectionBox(canvas.host());
    if (!box) return;
    const auto* tr = std::get_if<Transforming>(&drag_);
    // During a transform the grabbed handle stays highlighted even when the pointer has left it.
    const std::optional<Handle> active = tr ? std::optional<Handle>(tr->handle) : hovered_;
    const std::vector<PlacedHandle> handles = handlePoints(*box, canvas);
    const auto positionOf = [&](Handle h) {
        for (const PlacedHandle& p : handles)
            if (p.handle == h) return p.position;
        return QPointF();
    };
    gc.setStrokeColor(blue.withAlpha(0.6));
    gc.setLineWidth(1);
    // The connecting line goes first so that the handles are painted over its ends.
    gc.moveTo(positionOf(Handle::scaleHandle(0, 1)));
    gc.lineTo(positionOf(Handle::rotateHandle()));
    gc.strokePath();
    for (const PlacedHandle& p : handles) {
        const bool isActive = active && *active == p.handle;
        const double size = isActive ? activeHandleSize : handleSize;
        const QRectF rect(p.position.x() - size / 2, p.position.y() - size / 2, size, size);
        const auto addShape = [&] {
            if (p.handle.isRotate())
                gc.addEllipse(rect);
            else
                gc.addRect(rect);
        };
        gc.setFillColor(isActive ? blue : OverlayColor::white);
        addShape();
        gc.fillPath();
        gc.setStrokeColor(blue);
        gc.setLineWidth(1.2);
        addShape();
        gc.strokePath();
    }
    // The readout is empty until the first drag step, so a mere press on a handle shows no label.
    if (tr && !tr->readout.empty())
        if (const std::optional<Vec2> hover = canvas.hoverWorld())
            canvas.drawLabel(tr->readout, canvas.toView(*hover) + QPointF(readoutOffset, readoutOffset));
}

} // namespace quarn
