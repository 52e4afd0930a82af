/*
 * Edits the layer list while keeping paths and toolpaths attached to the right layers. A path with
 * no valid layer id counts on the first layer, so a change of which layer is first would silently
 * move it. stampFirstLayer prevents that by writing the id out, and has to run before the list
 * changes. reorderLayer builds on moveLayer and then fits the priority to the new place.
 */
#include "QuarnCore/Layers/LayerEdits.h"

#include <algorithm>
#include <unordered_set>

#include "QuarnCore/Layers/LayerMembership.h"
#include "QuarnCore/Project/Project.h"

namespace quarn::LayerEdits {

namespace {

std::optional<std::size_t> indexOf(const std::vector<Layer>& layers, const Uuid& id) {
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i].id == id) return i;
    return std::nullopt;
}

} // namespace

void stampFirstLayer(Project& project) {
    if (project.layers->empty()) return; // a fresh id would name nothing
    const Uuid first = project.firstLayerID();
    std::unordered_set<Uuid> known;
    for (const Layer& l : *project.layers) known.insert(l.id);
    // An item dangles when it has no layer id or one that no current layer has.
    const auto dangling = [&](const std::optional<Uuid>& id) { return !id || !known.count(*id); };

    // Toolpaths come before the paths, so commonLayer still sees the paths' layers as they were.
    // One whose paths share a layer is left alone. Indices are collected first so that mutate is
    // called just when there is something to write.
    std::vector<std::size_t> stamped;
    for (std::size_t i = 0; i < project.toolpaths->size(); ++i) {
        const ToolpathSpec& s = (*project.toolpaths)[i];
        if (dangling(s.layerID) && !LayerMembership::commonLayer(*project.layers, project.paths, s.pathIDs))
            stamped.push_back(i);
    }
    if (!stamped.empty()) {
        auto& toolpaths = project.toolpaths.mutate();
        for (std::size_t i : stamped) toolpaths[i].layerID = first;
    }
    // The callback returns whether it changed the path.
    project.paths.modifyEach([&](VectorPath& p) {
        if (!dangling(p.layerID)) return false;
        p.layerID = first;
        return true;
    });
}

void deleteLayer(Project& project, const Uuid& layerID) {
    // The last remaining layer can't be deleted, which also guarantees a front layer after the
    // erase.
    if (project.layers->size() < 2) return;
    const auto at = indexOf(*project.layers, layerID);
    if (!at) return;
    // Skipped for the first layer: its id is about to go, and paths without one then count on the
    // new first layer.
    if (*at != 0) stampFirstLayer(project);

    auto& layers = project.layers.mutate();
    layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(*at));
    // Read after the erase: deleting A from A, B, C makes this B.
    const Uuid first = layers.front().id;

    project.paths.modifyEach([&](VectorPath& p) {
        if (p.layerID != layerID) return false;
        // Without an id the path counts on the first layer. The toolpaths below get that layer's
        // id written out instead and stop being marked as made from a layer.
        p.layerID.reset();
        return true;
    });
    const bool touchesToolpaths = std::any_of(project.toolpaths->begin(), project.toolpaths->end(),
                                              [&](const ToolpathSpec& s) { return s.layerID == layerID; });
    if (touchesToolpaths) {
        for (ToolpathSpec& s : project.toolpaths.mutate()) {
            if (s.layerID != layerID) continue;
            s.layerID = first;
            s.fromLayer = false;
        }
    }
}

void moveLayer(Project& project, std::int64_t from, std::int64_t to) {
    const auto count = static_cast<std::int64_t>(project.layers->size());
    if (from == to || from < 0 || from >= count) return;
    // A target past either end goes to that end: with four layers, 9 becomes 3.
    const std::int64_t t = std::clamp<std::int64_t>(to, 0, count - 1);
    if (from == t) return;
    // Moving from or to position 0 changes the first layer, so what relied on it is pinned down
    // beforehand.
    if (from == 0 || t == 0) stampFirstLayer(project);
    auto& layers = project.layers.mutate();
    Layer moved = std::move(layers[static_cast<std::size_t>(from)]);
    layers.erase(layers.begin() + from);
    // The target is the index after the move, so it needs no correction for the erase: A from 0 to
    // 2 in A, B, C, D gives B, C, A, D.
    layers.insert(layers.begin() + t, std::move(moved));
}

void reorderLayer(Project& project, std::int64_t from, std::int64_t to) {
    const auto count = static_cast<std::int64_t>(project.layers->size());
    if (from < 0 || from >= count) return;
    const std::int64_t t = std::clamp<std::int64_t>(to, 0, count - 1);
    if (from == t) return;
    moveLayer(project, from, t);

    auto& layers = project.layers.mutate();
    const auto at = static_cast<std::size_t>(t);
    // The moved layer's priority is pulled between its neighbours': 9 placed between 2 and 5
    // becomes 5, while 3 stays. At either end just one neighbour counts.
    std::int64_t p = layers[at].priority;
    if (at > 0) p = std::max(p, layers[at - 1].priority);
    if (at + 1 < layers.size()) p = std::min(p, layers[at + 1].priority);
    layers[at].priority = p;
}

void moveVectors(Project& project, const std::set<Uuid>& pathIDs, const Uuid& layerID) {
    // An unknown target layer leaves the paths as they are, rather than giving them an id that
    // names nothing.
    if (!LayerMembership::layer(*project.layers, layerID)) return;
    project.paths.modifyEach([&](VectorPath& p) {
        if (!pathIDs.count(p.id) || p.layerID == layerID) return false;
        p.layerID = layerID;
        return true;
    });
}

std::map<Uuid, Uuid> mergeLayers(Project& project, const std::vector<Layer>& incoming,
                                 std::vector<VectorPath>& into, const std::optional<Uuid>& defaultLayer) {
    std::map<Uuid, Uuid> mapped;
    for (const Layer& l : incoming) {
        const std::string name = LayerMembership::lowercased(l.name);
        // Looked up afresh for each incoming layer, because the list grows. Of two new layers
        // "Cut" and "CUT", the first is added and the second maps to it.
        const auto& current = *project.layers;
        const auto same = std::find_if(current.begin(), current.end(), [&](const Layer& existing) {
            return LayerMembership::lowercased(existing.name) == name;
        });
        if (same != current.end()) {
            mapped[l.id] = same->id;
            continue;
        }
        Layer copy = l;
        // A new id keeps the added layer from clashing with one in the project; mapped remembers
        // which replaced which.
        copy.id = Uuid::random();
        mapped[l.id] = copy.id;
        project.layers.mutate().push_back(std::move(copy));
    }
    // Used for paths with no layer id or one not among the incoming layers. If the default layer
    // isn't in the project, those paths end up with no id.
    std::optional<Uuid> fallback;
    if (defaultLayer && LayerMembership::layer(*project.layers, *defaultLayer)) fallback = defaultLayer;
    for (VectorPath& p : into) {
        const auto it = p.layerID ? mapped.find(*p.layerID) : mapped.end();
        p.layerID = it != mapped.end() ? std::optional<Uuid>(it->second) : fallback;
    }
    return mapped;
}

} // namespace quarn::LayerEdits
