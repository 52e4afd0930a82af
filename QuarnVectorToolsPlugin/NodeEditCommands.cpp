/*
 * Carries out the point and line commands of the panel, the keys and the context menu. Each reads
 * the picked nodes or line, lets NodeOps work out new paths and passes them to replace, which
 * writes them as one edit. Node indexes lose their meaning once a path is rebuilt, so the commands
 * then clear the node selection, or set it to the new point. The context menu picks what lies
 * under the pointer first, so that its items act on that.
 */
#include <limits>

#include <QPointer>

#include "QuarnKit/Design/CanvasContext.h"
#include "QuarnKit/Design/DesignHost.h"
#include "QuarnVectorToolsPlugin/NodeEditTool.h"
#include "QuarnVectorToolsPlugin/NodeOps.h"

namespace quarn {

void NodeEditTool::deleteNodes() {
    CanvasContext* c = canvas();
    if (!c) return;
    DesignHost& host = c->host();
    Replacements replacements;
    bool refused = false;
    for (const auto& [id, indexes] : byPath()) {
        const VectorPath* path = host.project().path(id);
        // The node selection stores ids and indexes, so a path may have gone since it was picked.
        if (!path) continue;
        if (auto kept = NodeOps::deleting(indexes, *path))
            replacements[id] = {std::move(*kept)};
        else
            refused = true;
    }
    replace(replacements, host);
    setSelected({});
    // Emptying the node selection does not touch the note, but picking nodes again clears it.
    if (refused) setNote(refusalNote);
}

// A picked line comes first. Otherwise exactly two nodes on one path will do, if NodeOps finds a
// segment joining them.
std::optional<NodeEditTool::NodeRef> NodeEditTool::lineToDelete() const {
    if (selectedSegment_) return selectedSegment_;
    if (selected_.size() != 2) return std::nullopt;
    const NodeRef& a = *selected_.begin();
    const NodeRef& b = *std::next(selected_.begin());
    if (a.path != b.path) return std::nullopt;
    CanvasContext* c = canvas();
    if (!c) return std::nullopt;
    const VectorPath* path = c->host().project().path(a.path);
    if (!path) return std::nullopt;
    if (const auto s = NodeOps::segment(a.index, b.index, *path)) return NodeRef{a.path, *s};
    return std::nullopt;
}

void NodeEditTool::deleteLine() {
    const auto line = lineToDelete();
    CanvasContext* c = canvas();
    if (!line || !c) return;
    DesignHost& host = c->host();
    const VectorPath* path = host.project().path(line->path);
    if (!path) return;
    // Worked out before replace, which gives the host a new project.
    std::vector<VectorPath> pieces = NodeOps::deletingSegment(line->index, *path);
    const bool gone = pieces.empty();
    replace({{line->path, std::move(pieces)}}, host);
    // An empty list of pieces makes replace remove the path. Since replace only adds to the
    // selection, the removed id has to be taken out here.
    if (gone) {
        DesignHost::IDSet selection = host.selection();
        if (selection.erase(line->path)) host.setSelection(std::move(selection));
    }
    setSelected({});
    // Cleared separately, because setSelected with an empty set leaves the picked line in place.
    setSelectedSegment(std::nullopt);
}

void NodeEditTool::breakAtNode() {
    CanvasContext* c = canvas();
    if (!c || selected_.size() != 1) return;
    DesignHost& host = c->host();
    const NodeRef node = *selected_.begin();
    const VectorPath* path = host.project().path(node.path);
    if (!path) return;
    replace({{node.path, NodeOps::breaking(node.index, *path)}}, host);
    setSelected({});
}

// Runs the edit on each path that has picked nodes and gathers the results, so that several paths
// change in one step of the history.
void NodeEditTool::editSelectedPaths(const std::function<VectorPath(const std::set<int>&, const VectorPath&)>& edit) {
    CanvasContext* c = canvas();
    if (!c) return;
    DesignHost& host = c->host();
    Replacements replacements;
    for (const auto& [id, indexes] : byPath())
        if (const VectorPath* path = host.project().path(id)) replacements[id] = {edit(indexes, *path)};
    replace(replacements, host);
    setSelected({});
}

void NodeEditTool::addNodes() { editSelectedPaths(NodeOps::subdividing); }

void NodeEditTool::roundCorners() {
    editSelectedPaths([](const std::set<int>& nodes, const VectorPath& path) {
        return NodeOps::rounding(nodes, path, roundFraction);
    });
}

// Works on the selected paths rather than on picked nodes. A path for which togglingClosed gives
// nothing is left out.
void NodeEditTool::toggleClosed() {
    CanvasContext* c = canvas();
    if (!c) return;
    DesignHost& host = c->host();
    Replacements replacements;
    for (const VectorPath& path : editedPaths(host))
        if (auto toggled = NodeOps::togglingClosed(path)) replacements[path.id] = {std::move(*toggled)};
    replace(replacements, host);
    setSelected({});
}

// Runs from a menu item with values captured when the menu was built, so the path is looked up
// again and may be missing.
void NodeEditTool::addPoint(const Uuid& pathID, int segment, Vec2 near) {
    CanvasContext* c = canvas();
    if (!c) return;
    DesignHost& host = c->host();
    const VectorPath* path = host.project().path(pathID);
    if (!path) return;
    NodeOps::Insertion inserted = NodeOps::inserting(near, segment, *path);
    replace({{pathID, {std::move(inserted.path)}}}, host);
    setSelected({NodeRef{pathID, inserted.index}});
}

std::vector<ToolMenuItem> NodeEditTool::contextMenuItems(Vec2 world, CanvasContext& canvas) {
    remember(canvas);
    // Menu items can outlive the tool. QPointer turns null when the tool is destroyed, and the
    // item then does nothing.
    QPointer<NodeEditTool> self(this);
    auto run = [self](void (NodeEditTool::*command)()) {
        return [self, command] {
            if (self) ((*self).*command)();
        };
    };

    if (const auto hit = nodeHit(world, canvas)) {
        // A click on a node that is already picked keeps the whole set, so Delete covers all of
        // it; another node replaces the set.
        if (!selected_.contains(*hit)) setSelected({*hit});
        canvas.requestRedraw();
        const std::size_t n = selected_.size();
        // With three nodes picked the first item reads "Delete 3 Points" and Break Here is
        // disabled, as breakAtNode needs exactly one.
        return {
            {n < 2 ? std::string("Delete Point") : "Delete " + std::to_string(n) + " Points", true,
             run(&NodeEditTool::deleteNodes)},
            {"Break Here", n < 2, run(&NodeEditTool::breakAtNode)},
        };
    }

    const double tolerance = reach(canvas);
    std::optional<PathCurve::Nearest> best;
    Uuid bestPath;
    for (const VectorPath& path : editedPaths(canvas.host())) {
        const auto n = path.outline().nearest(world);
        // The nearest path within reach wins; at equal distance the earlier one in the project
        // stays.
        if (n && n->distance <= tolerance && (!best || n->distance < best->distance)) {
            best = n;
            bestPath = path.id;
        }
    }
    if (best) {
        // The node set is emptied and the line picked, so that deleteLine finds this segment
        // through lineToDelete.
        setSelected({});
        setSelectedSegment(NodeRef{bestPath, best->segment});
        canvas.requestRedraw();
        const int segment = best->segment;
        const Vec2 at = best->point;
        return {
            {"Delete Line", true, run(&NodeEditTool::deleteLine)},
            {"Add Point Here", true,
             [self, bestPath, segment, at] {
                 if (self) self->addPoint(bestPath, segment, at);
             }},
        };
    }
    // Away from nodes and lines, the item is still offered for a line picked earlier or for two
    // picked nodes that share a segment.
    if (lineToDelete()) return {{"Delete Line", true, run(&NodeEditTool::deleteLine)}};
    return {};
}

} // namespace quarn
