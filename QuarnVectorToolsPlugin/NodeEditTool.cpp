/*
 * Edits the points of the selected paths directly on the canvas. A press decides what is being
 * dragged (a handle, a set of nodes or a selection box) and keeps it in drag_; moves then rebuild
 * the geometry from a snapshot taken at the press, and the release closes the live edit. Edits
 * that are not drags go through replace or nudge, which open and close a live edit of their own.
 * Picked nodes and the picked line are ids with indexes into the host's project, so they are
 * checked again before use.
 */
#include "QuarnVectorToolsPlugin/NodeEditTool.h"

#include <algorithm>
#include <limits>

#include "QuarnKit/Design/CanvasContext.h"
#include "QuarnKit/Design/DesignHost.h"
#include "QuarnKit/Design/GraphicsContext.h"
#include "QuarnVectorToolsPlugin/NodeOps.h"

namespace quarn {

namespace {

// Gives the index that mutableAt needs. It holds only until paths are inserted or erased, so
// replace looks it up afresh for each entry.
std::optional<std::size_t> indexOfNodePath(const Project& project, const Uuid& id) {
    for (std::size_t i = 0; i < project.paths.size(); ++i)
        if (project.paths[i].id == id) return i;
    return std::nullopt;
}

// The edges count as inside, and lo must not exceed hi on either axis.
bool nodeInBox(Vec2 p, Vec2 lo, Vec2 hi) { return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y; }

} // namespace

std::string NodeEditTool::hint() const {
    return "Click a vector, then drag its points. Shift-click or drag a box to select several; Delete removes them; "
           "arrow keys nudge. Click a line to pick it and Delete removes just that line. Double-click a line to add "
           "a point.";
}

std::optional<ToolOptions> NodeEditTool::optionsView() {
    if (!panelFactory) return std::nullopt;
    ToolOptions options;
    options.source = this;
    options.panel = [this](QWidget* parent) { return panelFactory(*this, parent); };
    return options;
}

// State ---------------------------------------------------------------------

void NodeEditTool::setSelected(NodeSet nodes) {
    // A non-empty set drops the picked line and the note, so they must go even when the nodes
    // themselves are unchanged. An empty set leaves both alone.
    const bool clears = !nodes.empty() && (selectedSegment_ || note_);
    if (nodes == selected_ && !clears) return;
    if (!nodes.empty()) {
        selectedSegment_.reset();
        note_.reset();
    }
    selected_ = std::move(nodes);
    Q_EMIT optionsChanged();
}

// Does not touch the picked nodes. Code here that picks a line empties the node set first, so that
// the two are not shown together.
void NodeEditTool::setSelectedSegment(std::optional<NodeRef> segment) {
    if (segment == selectedSegment_) return;
    selectedSegment_ = segment;
    Q_EMIT optionsChanged();
}

void NodeEditTool::setNote(std::optional<std::string> note) {
    if (note == note_) return;
    note_ = std::move(note);
    Q_EMIT optionsChanged();
}

NodeEditTool::Gesture NodeEditTool::gesture() const {
    if (std::holds_alternative<NodesDrag>(drag_)) return Gesture::nodes;
    if (std::holds_alternative<HandleDrag>(drag_)) return Gesture::handle;
    if (std::holds_alternative<Marquee>(drag_)) return Gesture::marquee;
    return Gesture::none;
}

// May be null, so the commands test it before use.
CanvasContext* NodeEditTool::canvas() const { return canvas_.get(); }

void NodeEditTool::remember(CanvasContext& canvas) {
    canvas_.remember(canvas);
}

// The pick radius is in view points; dividing by the scale gives world units. A radius of 8 at
// scale 4 reaches 2 units.
double NodeEditTool::reach(const CanvasContext& canvas) const {
    return canvas.pickRadius(fingerReach, preciseReach) / canvas.scale();
}

// Reading the document -----------------------------------------------------------

std::vector<VectorPath> NodeEditTool::editedPaths(const DesignHost& host) const {
    // Returns copies in project order, not selection order. Callers can go on using a path after
    // the host's project is replaced, as insertNode does with its id.
    std::vector<VectorPath> out;
    const auto& selection = host.selection();
    if (selection.empty()) return out;
    for (const VectorPath& p : host.project().paths)
        if (selection.contains(p.id)) out.push_back(p);
    return out;
}

std::optional<Vec2> NodeEditTool::point(const NodeRef& node, const DesignHost& host) const {
    const VectorPath* path = host.project().path(node.path);
    if (!path) return std::nullopt;
    const std::vector<Vec2> nodes = path->knots();
    // The project may have changed since the node was picked, so an index past the last knot gives
    // no point.
    if (node.index < 0 || std::size_t(node.index) >= nodes.size()) return std::nullopt;
    return nodes[std::size_t(node.index)];
}

std::optional<NodeEditTool::NodeRef> NodeEditTool::nodeHit(Vec2 world, CanvasContext& canvas) const {
    const double tolerance = reach(canvas);
    std::optional<NodeRef> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const VectorPath& path : editedPaths(canvas.host())) {
        const std::vector<Vec2> nodes = path.knots();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const double d = (nodes[i] - world).length();
            // The closest node within reach wins, and the strict comparison keeps the earlier one
            // at equal distance.
            if (d <= tolerance && d < bestDistance) {
                bestDistance = d;
                best = NodeRef{path.id, int(i)};
            }
        }
    }
    return best;
}

std::vector<NodeEditTool::VisibleHandle> NodeEditTool::visibleHandles(const DesignHost& host) const {
    std::vector<VisibleHandle> out;
    if (selected_.empty()) return out;
    for (const VectorPath& path : editedPaths(host)) {
        const auto& curve = path.curve();
        // Paths without a stored curve have no handles to show.
        if (!curve) continue;
        const int segments = int(curve->segments.size());
        // An open path has one knot more than it has segments: four segments give knots 0 to 4
        // when open and 0 to 3 when closed.
        const int limit = segments + (path.closed() ? 0 : 1);
        // Nodes are ordered by path and then index, so the lowest possible index finds the first
        // picked node of this path and the loop ends at the next path.
        for (auto it = selected_.lower_bound(NodeRef{path.id, std::numeric_limits<int>::min()});
             it != selected_.end() && it->path == path.id; ++it) {
            const int k = it->index;
            if (k < 0 || k >= limit) continue;
            for (const HandleRef& ref : curve->handles(k, path.closed())) {
                if (ref.segment < 0 || ref.segment >= segments) continue;
                const PathSegment& s = curve->segments[std::size_t(ref.segment)];
                // Lines and arcs have no control points to drag.
                if (!s.isCubic()) continue;
                out.push_back({path.id, ref, ref.first ? s.c1 : s.c2, curve->handleKnot(ref)});
            }
        }
    }
    return out;
}

// Groups the picked nodes by path. The sets are in ascending order, which convertSegments relies
// on when it works from the last node back.
std::map<Uuid, std::set<int>> NodeEditTool::byPath() const {
    std::map<Uuid, std::set<int>> out;
    for (const NodeRef& n : selected_) out[n.path].insert(n.index);
    return out;
}

// Writing the document ------------------------------------------------------------

void NodeEditTool::replace(const Replacements& replacements, DesignHost& host) {
    // Without replacements no live edit is opened, so no empty step is made.
    if (replacements.empty()) return;
    const Project before = host.project();
    host.beginLiveEdit();
    Project working = host.project();
    DesignHost::IDSet added;
    for (const auto& [id, paths] : replacements) {
        const auto at = indexOfNodePath(working, id);
        if (!at) continue;
        // One path is written in place. No paths remove the old one, and several take over its
        // position, so the order of the other paths stays the same.
        if (paths.size() == 1) {
            working.paths.mutableAt(*at) = paths.front();
        } else {
            std::vector<VectorPath> all = working.paths.vector();
            const auto pos = all.erase(all.begin() + std::ptrdiff_t(*at));
            all.insert(pos, paths.begin(), paths.end());
            working.paths.assign(std::move(all));
        }
        std::vector<Uuid> extra;
        for (const VectorPath& p : paths)
            if (p.id != id) extra.push_back(p.id);
        if (extra.empty()) continue;
        // Toolpaths that use the split path must also use its new pieces. If A splits into A and
        // B, a list of A, C becomes A, C, B. The mutable access is taken just for toolpaths that
        // list the path.
        for (std::size_t k = 0; k < working.toolpaths->size(); ++k) {
            const auto& ids = (*working.toolpaths)[k].pathIDs;
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
            auto& w = working.toolpaths.mutate()[k].pathIDs;
            w.insert(w.end(), extra.begin(), extra.end());
        }
        added.insert(extra.begin(), extra.end());
    }
    host.setProject(std::move(working));
    // Done after setProject, so the new pieces exist in the host's project when they are selected.
    // Without this they would drop out of the edited paths.
    if (!added.empty()) {
        DesignHost::IDSet selection = host.selection();
        selection.insert(added.begin(), added.end());
        host.setSelection(std::move(selection));
    }
    host.endLiveEdit(before);
    if (CanvasContext* c = canvas()) c->requestRedraw();
}

// Moves knots to absolute positions on the geometry in before, not on the current one. Repeated
// calls in a drag therefore don't add up: an offset of 1 followed by one of 3 ends at 3, not 4.
// The caller must have opened the live edit.
void NodeEditTool::moveNodes(const std::map<NodeRef, Vec2>& positions, const Project& before, DesignHost& host) {
    std::map<Uuid, std::vector<std::pair<int, Vec2>>> groups;
    for (const auto& [node, at] : positions) groups[node.path].emplace_back(node.index, at);
    Project working = host.project();
    bool changed = false;
    for (const auto& [id, moves] : groups) {
        const VectorPath* snapshot = before.path(id);
        const auto at = indexOfNodePath(working, id);
        if (!snapshot || !at) continue;
        const bool closed = snapshot->closed();
        PathCurve curve = snapshot->outline();
        const int count = curve.knotCount(closed);
        for (const auto& [k, to] : moves)
            if (k >= 0 && k < count) curve.moveKnot(k, to, closed);
        working.paths.mutableAt(*at) = snapshot->withOutline(curve, closed);
        changed = true;
    }
    if (changed) host.setProject(std::move(working));
}

// Moves the picked nodes by a fixed step without snapping. Each call opens and closes its own live
// edit, so each is a separate step.
void NodeEditTool::nudge(Vec2 delta) {
    CanvasContext* c = canvas();
    if (!c) return;
    DesignHost& host = c->host();
    const Project before = host.project();
    host.beginLiveEdit();
    std::map<NodeRef, Vec2> positions;
    for (const NodeRef& n : selected_)
        if (auto p = point(n, host)) positions[n] = *p + delta;
    moveNodes(positions, before, host);
    host.endLiveEdit(before);
    c->requestRedraw();
}

// Runs body on the outline of each path with picked nodes, passing the valid indexes in ascending
// order, and writes the results in one step.
void NodeEditTool::editCurves(const CurveEdit& body) {
    CanvasContext* c = canvas();
    if (!c) return;
    DesignHost& host = c->host();
    Replacements replacements;
    bool changed = false;
    for (const auto& [id, indexes] : byPath()) {
        const VectorPath* path = host.project().path(id);
        if (!path) continue;
        const bool closed = path->closed();
        PathCurve curve = path->outline();
        const std::size_t segments = curve.segments.size();
        const int count = curve.knotCount(closed);
        std::vector<int> nodes;
        for (int k : indexes)
            if (k >= 0 && k < count) nodes.push_back(k);
        body(curve, nodes, closed);
        if (curve.segments.size() != segments) changed = true;
        replacements[id] = {path->withOutline(curve, closed)};
    }
    replace(replacements, host);
    // A new number of segments shifts the knot indexes, so the picks would point at other nodes.
    // While the number stays the same they are kept for the next command.
    if (changed) setSelected({});
}

// The nodes are worked through from the last, so that an arc turned into
// several cubics cannot shift the segments of the nodes still to come.
void NodeEditTool::convertSegments(void (*convert)(PathCurve&, int)) {
    editCurves([convert](PathCurve& curve, const std::vector<int>& nodes, bool closed) {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            const int k = *it;
            // A node's own segment is the one leaving it, and the one before arrives at it. The
            // last knot of an open path has none leaving.
            if (k < int(curve.segments.size())) convert(curve, k);
            if (k > 0)
                convert(curve, k - 1);
            else if (closed && !curve.segments.empty())
                convert(curve, int(curve.segments.size()) - 1);
        }
    });
}

// The lambda captures nothing, so it converts to the plain function pointer that convertSegments
// takes.
void NodeEditTool::makeCurves() {
    // makeCurve's count of pieces is not needed here.
    convertSegments([](PathCurve& k, int s) { k.makeCurve(s); });
}

void NodeEditTool::makeLines() {
    convertSegments([](PathCurve& k, int s) { k.makeLine(s); });
}

void NodeEditTool::smoothNodes() {
    editCurves([](PathCurve& curve, const std::vector<int>& nodes, bool closed) {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) curve.smooth(*it, closed);
    });
}

// Activation and gestures --------------------------------------------------------

void NodeEditTool::activate(CanvasContext& canvas) {
    remember(canvas);
    // With several paths selected no nodes stay picked.
    if (canvas.host().selection().size() >= 2) setSelected({});
}

// Ends the live edit opened at the press: with a step if something moved, otherwise by cancelling.
// The caller must clear drag_ afterwards, or the edit could be closed twice.
void NodeEditTool::closeLiveEdit(DesignHost& host, const Project& before, bool moved) {
    if (moved)
        host.endLiveEdit(before);
    else
        host.cancelLiveEdit();
}

// A gesture cut short still closes its live edit, so what it moved becomes a
// finished step (toolpaths go stale) and what it did not leaves none.
void NodeEditTool::deactivate(CanvasContext& canvas) {
    if (auto* d = std::get_if<NodesDrag>(&drag_))
        closeLiveEdit(canvas.host(), d->before, d->moved);
    else if (auto* h = std::get_if<HandleDrag>(&drag_))
        closeLiveEdit(canvas.host(), h->before, h->moved);
    // Reset after closing, because the pointers above refer into drag_.
    drag_ = std::monostate{};
    setSelected({});
    setSelectedSegment(std::nullopt);
}

std::optional<NodeEditTool::VisibleHandle> NodeEditTool::handleHit(Vec2 world, CanvasContext& canvas) const {
    std::optional<VisibleHandle> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const VisibleHandle& h : visibleHandles(canvas.host())) {
        // Finds the nearest handle first and tests it against the reach afterwards. Without
        // handles the distance stays infinite and nothing is found.
        const double d = (h.point - world).length();
        if (d < bestDistance) {
            bestDistance = d;
            best = h;
        }
    }
    if (!best || bestDistance > reach(canvas)) return std::nullopt;
    return best;
}

// Claims the press when a handle lies under it, as option has a meaning there: mouseDown then
// drags the handle without mirroring.
bool NodeEditTool::claimsAltPress(Vec2 world, CanvasContext& canvas) { return handleHit(world, canvas).has_value(); }

void NodeEditTool::mouseDown(const ToolEvent& event, CanvasContext& canvas) {
    remember(canvas);
    DesignHost& host = canvas.host();
    const Vec2 p = event.world;
    const bool shift = event.modifiers.contains(KeyModifiers::shift);

    // Handles first, so one lying on its node can still be grabbed.
    if (const auto h = handleHit(p, canvas)) {
        const VectorPath* path = host.project().path(h->path);
        if (path && path->curve()) {
            host.beginLiveEdit();
            // At a smooth node the opposite handle follows, so the curve stays smooth. Holding
            // option at the press moves this handle alone; the choice then holds for the whole
            // drag.
            const bool mirror =
                path->curve()->isSmooth(h->ref, path->closed()) && !event.modifiers.contains(KeyModifiers::option);
            drag_ = HandleDrag{h->path, h->ref, host.project(), mirror, false};
            return;
        }
    }

    if (const auto hit = nodeHit(p, canvas)) {
        if (!shift) {
            // Pressing a node that is already picked keeps the set, so that the whole group can be
            // dragged.
            if (!selected_.contains(*hit)) setSelected({*hit});
        } else {
            NodeSet next = selected_;
            // Shift toggles: erase returns 0 when the node was not in the set, and it is then
            // added.
            if (!next.erase(*hit)) next.insert(*hit);
            setSelected(std::move(next));
        }
        // A shift-click that has just removed the node starts no drag.
        if (selected_.contains(*hit)) {
            if (const auto anchor = point(*hit, host)) {
                // Start positions of the whole set; the drag adds one common offset to these.
                std::map<NodeRef, Vec2> original;
                for (const NodeRef& n : selected_)
                    if (auto at = point(n, host)) original[n] = *at;
                host.beginLiveEdit();
                drag_ = NodesDrag{p, *anchor, host.project(), std::move(original), false};
            }
        }
        return;
    }

    // A plain single click picks a line, so a double-click picks it first and then adds a point on
    // it. A shift-click goes on to pathOrEmptySpace, where it can add a path to the selection.
    if (event.clickCount < 2 && !shift && pickLine(p, canvas)) return;
    if (event.clickCount >= 2 && insertNode(p, canvas)) return;
    pathOrEmptySpace(event, canvas);
}

// Picks the segment nearest to the click among the edited paths, in place of any picked nodes. It
// returns false when none is in reach, and mouseDown then tries the next case.
bool NodeEditTool::pickLine(Vec2 p, CanvasContext& canvas) {
    const double tolerance = reach(canvas);
    std::optional<NodeRef> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const VectorPath& path : editedPaths(canvas.host())) {
        const auto n = path.outline().nearest(p);
        if (n && n->distance <= tolerance && n->distance < bestDistance) {
            bestDistance = n->distance;
            best = NodeRef{path.id, n->segment};
        }
    }
    if (!best) return false;
    setSelected({});
    setSelectedSegment(best);
    canvas.requestRedraw();
    return true;
}

bool NodeEditTool::insertNode(Vec2 p, CanvasContext& canvas) {
    const double tolerance = reach(canvas);
    // Takes the first path within reach in project order, even if a later one is nearer.
    for (const VectorPath& path : editedPaths(canvas.host())) {
        const auto n = path.outline().nearest(p);
        if (!n || n->distance > tolerance) continue;
        // Uses the nearest point on the path, not the click itself, so the new node lies on the
        // line.
        NodeOps::Insertion inserted = NodeOps::inserting(n->point, n->segment, path);
        replace({{path.id, {std::move(inserted.path)}}}, canvas.host());
        setSelected({NodeRef{path.id, inserted.index}});
        return true;
    }
    return false;
}

void NodeEditTool::pathOrEmptySpace(const ToolEvent& event, CanvasContext& canvas) {
    DesignHost& host = canvas.host();
    const bool shift = event.modifiers.contains(KeyModifiers::shift);
    setSelectedSegment(std::nullopt);
    if (const auto id = canvas.hitTest(event.world)) {
        const auto& selection = host.selection();
        // Clicking the sole selected path, or shift-clicking a selected one, changes neither the
        // path selection nor the picked nodes. With several selected, a plain click narrows the
        // selection to this path.
        if (selection.contains(*id) && (selection.size() < 2 || shift)) return;
        DesignHost::IDSet next = shift ? selection : DesignHost::IDSet{};
        next.insert(*id);
        host.setSelection(std::move(next));
        // The picked nodes belonged to the earlier path selection.
        setSelected({});
        return;
    }
    // With shift the picked nodes stay, and the box adds to them on release.
    if (!shift) setSelected({});
    drag_ = Marquee{event.world, event.world};
}

void NodeEditTool::mouseDragged(const ToolEvent& event, CanvasContext& canvas) {
    if (auto* d = std::get_if<NodesDrag>(&drag_)) {
        // Snaps the grabbed node, not the pointer, and gives the rest the same offset. A node at
        // (10, 10) grabbed at (10.3, 9.8) and dragged to (15.4, 9.9) aims for (15.1, 10.1); if
        // that snaps to (15, 10), the set moves by (5, 0).
        const Vec2 target = canvas.snap(d->anchor + (event.world - d->start));
        const Vec2 delta = target - d->anchor;
        std::map<NodeRef, Vec2> positions;
        for (const auto& [node, at] : d->original) positions.emplace(node, at + delta);
        moveNodes(positions, d->before, canvas.host());
        d->moved = true;
        canvas.requestRedraw();
    } else if (auto* h = std::get_if<HandleDrag>(&drag_)) {
        dragHandle(*h, event.world, canvas);
    } else if (auto* m = std::get_if<Marquee>(&drag_)) {
        m->current = event.world;
        canvas.requestRedraw();
    }
}

// Starts from the curve in the snapshot on each move, so small moves don't add up rounding. If the
// path is gone it returns without marking a move, and the release then cancels the edit unless an
// earlier move was made.
void NodeEditTool::dragHandle(HandleDrag& drag, Vec2 to, CanvasContext& canvas) {
    const VectorPath* snapshot = drag.before.path(drag.path);
    if (!snapshot || !snapshot->curve()) return;
    DesignHost& host = canvas.host();
    const auto at = indexOfNodePath(host.project(), drag.path);
    if (!at) return;
    PathCurve curve = *snapshot->curve();
    curve.moveHandle(drag.ref, canvas.snap(to), drag.mirror, snapshot->closed());
    Project working = host.project();
    working.paths.mutableAt(*at) = snapshot->withOutline(curve, snapshot->closed());
    host.setProject(std::move(working));
    drag.moved = true;
    canvas.requestRedraw();
}

void NodeEditTool::mouseUp(const ToolEvent& event, CanvasContext& canvas) {
    (void)event;
    DesignHost& host = canvas.host();
    if (auto* d = std::get_if<NodesDrag>(&drag_)) {
        closeLiveEdit(host, d->before, d->moved);
    } else if (auto* h = std::get_if<HandleDrag>(&drag_)) {
        closeLiveEdit(host, h->before, h->moved);
    } else if (auto* m = std::get_if<Marquee>(&drag_)) {
        // Sorts the corners, so the box works when dragged in any direction.
        const Vec2 lo{std::min(m->start.x, m->current.x), std::min(m->start.y, m->current.y)};
        const Vec2 hi{std::max(m->start.x, m->current.x), std::max(m->start.y, m->current.y)};
        NodeSet next = selected_;
        for (const VectorPath& path : editedPaths(host)) {
            const std::vector<Vec2> nodes = path.knots();
            for (std::size_t i = 0; i < nodes.size(); ++i)
                if (nodeInBox(nodes[i], lo, hi)) next.insert(NodeRef{path.id, int(i)});
        }
        // Nodes were only added, so an equal size means the same set.
        if (next.size() != selected_.size()) setSelected(std::move(next));
    }
    drag_ = std::monostate{};
    canvas.requestRedraw();
}

bool NodeEditTool::keyDown(const ToolKey& key, CanvasContext& canvas) {
    remember(canvas);
    using Special = ToolKey::Special;
    const bool deleting = key.special == Special::deleteBackward || key.special == Special::forwardDelete;
    // While a line is picked, delete and escape act on it, and other keys are passed on unhandled.
    if (selectedSegment_) {
        if (deleting) {
            deleteLine();
            return true;
        }
        if (key.special == Special::escape) {
            setSelectedSegment(std::nullopt);
            canvas.requestRedraw();
            return true;
        }
        return false;
    }
    // Plain characters carry no special key and are passed on, as is everything while no node is
    // picked.
    if (selected_.empty() || !key.special) return false;
    // The step is 0.1, or 0.254 for inches; shift makes it 1 or 2.54.
    const double step = (canvas.host().units() == Units::inches ? 0.254 : 0.1) *
                        (key.modifiers.contains(KeyModifiers::shift) ? 10 : 1);
    switch (*key.special) {
    case Special::escape:
        setSelected({});
        canvas.requestRedraw();
        return true;
    case Special::deleteBackward:
    case Special::forwardDelete: deleteNodes(); return true;
    case Special::left: nudge({-step, 0}); return true;
    case Special::right: nudge({step, 0}); return true;
    // World y grows upwards, so up is a positive step.
    case Special::up: nudge({0, step}); return true;
    case Special::down: nudge({0, -step}); return true;
    case Special::enter: return false;
    }
    return false;
}

// Overlay --------------------------------------------------------------------------

void NodeEditTool::drawOverlay(GraphicsContext& gc, CanvasContext& canvas) {
    const DesignHost& host = canvas.host();
    const OverlayColor blue = OverlayColor::systemBlue();

    // Handles are drawn before the nodes, so a node square stays visible on top of its handle
    // lines.
    const std::vector<VisibleHandle> handles = visibleHandles(host);
    if (!handles.empty()) {
        gc.setStrokeColor(blue.withAlpha(0.7));
        gc.setFillColor(OverlayColor::white);
        gc.setLineWidth(1);
        for (const VisibleHandle& h : handles) {
            const QPointF a = canvas.toView(h.knot);
            const QPointF b = canvas.toView(h.point);
            gc.moveTo(a);
            gc.lineTo(b);
            gc.strokePath();
            const QRectF circle(b - QPointF(3.5, 3.5), QSizeF(7, 7));
            gc.addEllipse(circle);
            gc.fillPath();
            gc.addEllipse(circle);
            gc.strokePath();
        }
    }

    gc.setStrokeColor(blue);
    gc.setLineWidth(1);
    for (const VectorPath& path : editedPaths(host)) {
        const std::vector<Vec2> nodes = path.knots();
        // Nodes and picked nodes are both in ascending order, so one iterator moves along with i
        // instead of searching the set for each node. With nodes 2 and 5 picked, it rests on 2
        // until i reaches 3.
        auto next = selected_.lower_bound(NodeRef{path.id, std::numeric_limits<int>::min()});
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            while (next != selected_.end() && next->path == path.id && next->index < int(i)) ++next;
            const bool isSelected = next != selected_.end() && next->path == path.id && next->index == int(i);
            gc.setFillColor(isSelected ? blue : OverlayColor::white);
            const QRectF box(canvas.toView(nodes[i]) - QPointF(3, 3), QSizeF(6, 6));
            // The first knot of an open path is drawn round, which shows where the path starts.
            const bool round = i == 0 && !path.closed();
            // The shape is added twice, once for the fill and once for the outline on top of it.
            for (int pass = 0; pass < 2; ++pass) {
                if (round)
                    gc.addEllipse(box);
                else
                    gc.addRect(box);
                if (pass == 0)
                    gc.fillPath();
                else
                    gc.strokePath();
            }
        }
    }

    if (selectedSegment_) {
        if (const VectorPath* path = host.project().path(selectedSegment_->path)) {
            const PathCurve curve = path->outline();
            const int s = selectedSegment_->index;
            // The picked segment may be out of date after the project changed, so its index is
            // checked before it is read.
            if (s >= 0 && s < int(curve.segments.size())) {
                // A curve of its own with just this segment, so the highlight covers one line and
                // follows its bends when flattened.
                const PathCurve piece(curve.segmentStart(s), {curve.segments[std::size_t(s)]});
                // Saved and restored so that the thick red stroke with round ends does not carry
                // over into what is drawn next.
                gc.saveState();
                canvas.addPolyline(piece.flattened(false, 0.01), false, gc);
                gc.setStrokeColor(OverlayColor::systemRed());
                gc.setLineWidth(4);
                gc.setLineCap(GraphicsContext::LineCap::round);
                gc.strokePath();
                gc.restoreState();
            }
        }
    }

    if (const auto* m = std::get_if<Marquee>(&drag_)) {
        const QPointF a = canvas.toView(m->start);
        const QPointF b = canvas.toView(m->current);
        // The corners are sorted again in view coordinates, where y may run the other way from the
        // world.
        const QRectF box(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                         QSizeF(std::abs(a.x() - b.x()), std::abs(a.y() - b.y())));
        gc.setStrokeColor(blue);
        gc.setFillColor(blue.withAlpha(0.08));
        gc.addRect(box);
        gc.fillPath();
        gc.addRect(box);
        gc.strokePath();
    }
}

} // namespace quarn
