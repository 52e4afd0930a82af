/*
 * Answers what a toolpath may do given its layer, and carries out the edits that tie the two
 * together. The questions resolve the layer through the document and combine its flags with the
 * toolpath's own. New toolpaths get a layer first and then paths from that layer, while
 * moveToolpath changes layer, priority and list position together so that the cut order matches
 * the drop. The laser functions copy layer settings either into a caller's spec or into the stored
 * toolpath.
 */
#include "QuarnCore/Layers/ToolpathLayers.h"

#include <algorithm>

#include "QuarnCore/Layers/LayerMembership.h"
#include "QuarnCore/Layers/LayerToolpaths.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn::ToolpathLayers {

bool isLocked(const Project& project, const ToolpathSpec& spec) {
    const Layer* l = project.layer(spec);
    return l && l->locked;
}

bool isOutput(const Project& project, const ToolpathSpec& spec) {
    if (!spec.exportEnabled) return false;
    const Layer* l = project.layer(spec);
    return !l || l->output;
}

bool isShown(const Project& project, const ToolpathSpec& spec) {
    if (!spec.visible) return false;
    const Layer* l = project.layer(spec);
    return !l || l->visible;
}

bool canEdit(const Project& project, const Uuid& toolpathID) {
    const auto& list = *project.toolpaths;
    const auto it = std::find_if(list.begin(), list.end(), [&](const ToolpathSpec& s) { return s.id == toolpathID; });
    return it != list.end() && !isLocked(project, *it);
}

Uuid layerForNewToolpath(const Project& project, const std::vector<Uuid>& pathIDs, const std::optional<Uuid>& active) {
    // A locked common layer does not end the search; it goes on to the active layer and then to
    // the first unlocked one in list order.
    if (const Layer* common = project.commonLayer(pathIDs); common && !common->locked) return common->id;
    if (active)
        if (const Layer* l = project.layer(*active); l && !l->locked) return l->id;
    for (const Layer& l : *project.layers)
        if (!l.locked) return l.id;
    return project.firstLayerID();
}

std::vector<Uuid> pathIDsForNewToolpath(const Project& project, const Uuid& layerID, const std::set<Uuid>& selection) {
    std::vector<Uuid> all = project.pathIDsOnLayer(layerID);
    std::vector<Uuid> picked;
    // Walking the layer's paths, not the selection, keeps the layer's order and drops selected ids
    // from other layers. With a, b, c on the layer and c, a, x selected, the result is a, c.
    for (const Uuid& id : all)
        if (selection.count(id)) picked.push_back(id);
    return picked.empty() ? all : picked;
}

std::vector<ToolpathSpec> toolpathsOnLayer(const Project& project, const Uuid& layerID) {
    std::vector<ToolpathSpec> on;
    for (const ToolpathSpec& s : *project.toolpaths)
        if (project.layerID(s) == layerID) on.push_back(s);
    return project.cutOrder(on);
}

bool moveToolpath(Project& project, const Uuid& toolpathID, const Uuid& layerID, const std::optional<Uuid>& before) {
    const auto& list = *project.toolpaths;
    const auto found = std::find_if(list.begin(), list.end(), [&](const ToolpathSpec& s) { return s.id == toolpathID; });
    if (found == list.end()) return false;
    // The index and the copy below carry the toolpath through the rest, because the iterator does
    // not survive the erase further down.
    const auto i = static_cast<std::size_t>(found - list.begin());
    const Layer* target = project.layer(layerID);
    if (!target || target->locked) return false;
    if (isLocked(project, *found)) return false;
    // Kept for the comparison at the end, which is what tells a real move from a drop that leaves
    // everything as it was.
    const Project original = project;

    ToolpathSpec moved = *found;
    if (project.layerID(moved) != layerID) {
        moved.layerID = layerID;
        // Once moved by hand it no longer counts as made from a layer, so layerNote gives no note
        // for it.
        moved.fromLayer = false;
        // Stored before the neighbours are gathered, so that toolpathsOnLayer already sees it on
        // the new layer. It is then taken out of that list, leaving only the others to be placed
        // against.
        project.toolpaths.mutate()[i] = moved;
    }
    std::vector<ToolpathSpec> others = toolpathsOnLayer(project, layerID);
    std::erase_if(others, [&](const ToolpathSpec& s) { return s.id == toolpathID; });

    std::size_t pos = others.size();
    if (before)
        for (std::size_t k = 0; k < others.size(); ++k)
            if (others[k].id == *before) pos = k;
    const ToolpathSpec* prev = pos > 0 ? &others[pos - 1] : nullptr;
    const ToolpathSpec* next = pos < others.size() ? &others[pos] : nullptr;

    // Fitted into the neighbours' range, so the cut order puts it between them.
    std::int64_t fitted = project.priority(moved);
    // With neighbours at 2 and 5, a priority of 9 becomes 5, 0 becomes 2, and 3 stays. A priority
    // is written only if the value has to change, so otherwise the toolpath goes on following its
    // layer's.
    if (prev) fitted = std::max(fitted, project.priority(*prev));
    if (next) fitted = std::min(fitted, project.priority(*next));
    if (project.priority(moved) != fitted) moved.priority = fitted;

    // Where it ties with a neighbour, the list position decides the side of the stable sort.
    auto& toolpaths = project.toolpaths.mutate();
    // Erased before any index is looked up, so the indexes below already fit the list it is
    // inserted into.
    toolpaths.erase(toolpaths.begin() + static_cast<std::ptrdiff_t>(i));
    const auto indexOf = [&](const Uuid& id) {
        return static_cast<std::size_t>(std::find_if(toolpaths.begin(), toolpaths.end(),
                                                     [&](const ToolpathSpec& s) { return s.id == id; }) -
                                        toolpaths.begin());
    };
    // Strictly between both neighbours, the priority alone gives the order and the old position is
    // kept. If it ties with both, going directly before the next one also puts it after the
    // previous one, which comes earlier in the list.
    std::size_t at = std::min(i, toolpaths.size());
    if (next && project.priority(*next) == fitted) at = indexOf(next->id);
    else if (prev && project.priority(*prev) == fitted) at = indexOf(prev->id) + 1;
    toolpaths.insert(toolpaths.begin() + static_cast<std::ptrdiff_t>(at), moved);
    return project != original;
}

std::optional<std::string> layerNote(const Project& project, const ToolpathSpec& spec) {
    if (!spec.fromLayer || !spec.layerID) return std::nullopt;
    const Layer* l = project.layer(*spec.layerID); // the stored layer only, not one found through the paths
    if (!l) return std::nullopt;
    if (spec.tool.isLaser()) {
        if (!l->laser) return std::nullopt;
        return "Made by Toolpaths from layers for “" + l->name +
               "”: running it again updates its vectors, power, speed, passes and Z step from the layer.";
    }
    return "Made by Toolpaths from layers for “" + l->name +
           "”: running it again updates its vectors and depth from the layer.";
}

std::optional<std::string> applyLayerDefaults(const Project& project, ToolpathSpec& spec, bool isLaser,
                                              const std::vector<ParameterDescriptor>& declared) {
    if (!isLaser || !spec.tool.isLaser()) return std::nullopt;
    const Layer* l = project.layer(project.layerID(spec));
    if (!l || !l->laser) return std::nullopt;
    // Changes the caller's spec only; both the flag and the spec's own tool must be laser to get
    // this far.
    l->laser->apply(spec, declared);
    return "Power, speed and passes from layer “" + l->name + "”.";
}

std::optional<Uuid> applyLayerLaserSettings(Project& project, const Uuid& layerID, const ToolpathRegistry& registry) {
    const Layer* found = project.layer(layerID);
    if (!found || !found->laser || !found->output || found->locked) return std::nullopt;
    // A copy, so the settings do not hang on a pointer into the document while it is edited.
    const Layer layer = *found;
    const auto strategy = registry.strategy(ToolpathKind(std::string(LayerLaserSettings::kind(layer.laser->mode))));
    if (!strategy) return std::nullopt;
    const auto index = LayerToolpaths::layerPresetIndex(project, layer, strategy->kind());
    if (!index) return std::nullopt;
    ToolpathSpec copy = (*project.toolpaths)[*index];
    layer.laser->apply(copy, strategy->parameters());
    // Compared before mutable access is taken, so a run that changes nothing leaves the stored
    // list alone and reports no id.
    if (copy == (*project.toolpaths)[*index]) return std::nullopt;
    project.toolpaths.mutate()[*index] = copy;
    return copy.id;
}

} // namespace quarn::ToolpathLayers
