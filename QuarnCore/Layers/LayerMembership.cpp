/*
 * Resolves which layer a path or toolpath belongs to, against a layer list passed in by the
 * caller, and adds layers to that list. Path lookups go through layerID, which accepts a stored id
 * only while a layer with it exists and otherwise answers the first layer. Toolpath lookups put
 * one step in between, the layer their paths share. The templates in the unnamed namespace hold
 * this logic once for both path containers, and the public overloads forward to them.
 * layerIDsOfToolpaths restates the toolpath rule in batch form, so a change to the rule has to be
 * made in both places.
 */
#include "QuarnCore/Layers/LayerMembership.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn::LayerMembership {

std::string lowercased(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

// The pointer leads into the caller's vector, so it must not be kept across an insertion or
// removal there. Null means that no layer has the id.
const Layer* layer(const std::vector<Layer>& layers, const Uuid& id) {
    const auto it = std::find_if(layers.begin(), layers.end(), [&](const Layer& l) { return l.id == id; });
    return it == layers.end() ? nullptr : &*it;
}

// With no layers two calls give two different ids, so results can be compared with each other only
// when the list has a layer.
Uuid firstLayerID(const std::vector<Layer>& layers) { return layers.empty() ? Uuid::random() : layers.front().id; }

// An id whose layer is gone counts the same as no id: with layers A and B, a path that stores C is
// on A.
Uuid layerID(const std::vector<Layer>& layers, const VectorPath& path) {
    if (path.layerID && layer(layers, *path.layerID)) return *path.layerID;
    return firstLayerID(layers);
}

// Null only for an empty list, because layerID otherwise answers the id of a listed layer.
const Layer* layerOf(const std::vector<Layer>& layers, const VectorPath& path) {
    return layer(layers, layerID(layers, path));
}

bool isVisible(const std::vector<Layer>& layers, const VectorPath& path) {
    const Layer* l = layerOf(layers, path);
    return !l || l->visible;
}

bool isSelectable(const std::vector<Layer>& layers, const VectorPath& path) {
    const Layer* l = layerOf(layers, path);
    return !l || (l->visible && !l->locked);
}

namespace {

// Ids come out in path order. Asked for the first layer, it also lists the paths that are there
// only by fallback.
template <class Paths>
std::vector<Uuid> pathIDsOnLayerT(const std::vector<Layer>& layers, const Paths& paths,
                                 const Uuid& id) {
    std::vector<Uuid> out;
    if (layers.empty()) return out; // the first layer's id is fresh: nothing is on it
    for (const auto& p : paths)
        if (layerID(layers, p) == id) out.push_back(p.id);
    return out;
}

// Ids that match no path are ignored, and the scan stops at the first path on a second layer. With
// paths 1 and 2 on A and 3 on B, {1, 2} gives A and {1, 3} gives null.
template <class Paths>
const Layer* commonLayerT(const std::vector<Layer>& layers, const Paths& paths,
                         const std::vector<Uuid>& pathIDs) {
    const std::unordered_set<Uuid> wanted(pathIDs.begin(), pathIDs.end());
    std::optional<Uuid> candidate;
    for (const auto& p : paths) {
        if (!wanted.count(p.id)) continue;
        const Uuid id = layerID(layers, p);
        if (!candidate) candidate = id;
        else if (*candidate != id) return nullptr;
    }
    return candidate ? layer(layers, *candidate) : nullptr;
}

template <class Paths>
std::set<Uuid> unselectablePathIDsT(const std::vector<Layer>& layers, const Paths& paths) {
    std::unordered_set<Uuid> closed;
    for (const auto& l : layers)
        if (l.locked || !l.visible) closed.insert(l.id);
    std::set<Uuid> out;
    // Without a locked or hidden layer the paths need not be read. An empty layer list ends here
    // too, in agreement with isSelectable, which then answers true.
    if (closed.empty()) return out;
    for (const auto& p : paths)
        if (closed.count(layerID(layers, p))) out.insert(p.id);
    return out;
}

// The common layer costs a scan of the paths, so it is sought only when the stored id is absent or
// names no layer. Paths on B and C give the first layer, A, though none of them is on it.
template <class Paths>
Uuid layerIDOfToolpathT(const std::vector<Layer>& layers, const Paths& paths,
                       const ToolpathSpec& spec) {
    if (spec.layerID && layer(layers, *spec.layerID)) return *spec.layerID;
    if (const Layer* common = commonLayerT(layers, paths, spec.pathIDs)) return common->id;
    return firstLayerID(layers);
}

template <class Paths>
const Layer* layerForToolpathT(const std::vector<Layer>& layers, const Paths& paths,
                              const ToolpathSpec& spec) {
    return layer(layers, layerIDOfToolpathT(layers, paths, spec));
}

template <class Paths>
std::size_t layerIndexOfToolpathT(const std::vector<Layer>& layers, const Paths& paths,
                                 const ToolpathSpec& spec) {
    const Uuid id = layerIDOfToolpathT(layers, paths, spec);
    const auto it = std::find_if(layers.begin(), layers.end(), [&](const Layer& l) { return l.id == id; });
    // Zero is also the answer for an empty list, so a caller has to know that there are layers
    // before it indexes with the result.
    return it == layers.end() ? 0 : static_cast<std::size_t>(it - layers.begin());
}


} // namespace

// Works in two stages: it gathers the layers of the paths that toolpaths without a usable stored
// layer refer to, then answers each toolpath from that map. The answers must agree with
// layerIDOfToolpathT.
std::vector<Uuid> layerIDsOfToolpaths(const std::vector<Layer>& layers, const CowList<VectorPath>& paths,
                                      const std::vector<ToolpathSpec>& specs, ToolpathLayerMemo* memo) {
    const auto ownLayer = [&layers](const ToolpathSpec& s) { return s.layerID && layer(layers, *s.layerID); };
    std::unordered_set<Uuid> wanted;
    for (const ToolpathSpec& s : specs)
        if (!ownLayer(s)) wanted.insert(s.pathIDs.begin(), s.pathIDs.end());
    // Every path's layer, each id once, as commonLayer meets them.
    std::unordered_map<Uuid, std::vector<Uuid>> pathLayers;
    // Without layers a path's layer is a fresh id each time: nothing to keep.
    const bool keep = memo && !wanted.empty() && !layers.empty();
    if (memo && !keep) memo->chunks.clear(); // holds no chunks it would not compare
    if (keep) {
        // The kept chunks were computed for one wanted set and one layer list, so a change in
        // either discards them all. After that only changes in the paths matter.
        if (memo->wanted != wanted || memo->layers != layers) {
            memo->chunks.clear();
            memo->wanted = wanted;
            memo->layers = layers;
        }
        // The result for a range is kept for later calls, so the callback may depend on nothing
        // but the paths in that range, wanted and layers.
        memo->chunks.update(paths, [&](std::size_t first, std::size_t end) {
            std::vector<std::pair<Uuid, Uuid>> found;
            for (std::size_t i = first; i < end; ++i)
                if (const VectorPath& p = paths[i]; wanted.contains(p.id)) found.emplace_back(p.id, layerID(layers, p));
            return found;
        });
        // The map is rebuilt from all chunks on each call. It holds a list per id because paths
        // that share an id may be on different layers, and each of them counts.
        for (std::size_t c = 0; c < memo->chunks.size(); ++c)
            for (const auto& [path, layer] : memo->chunks[c]) pathLayers[path].push_back(layer);
    } else if (!wanted.empty()) {
        for (const VectorPath& p : paths)
            if (wanted.contains(p.id)) pathLayers[p.id].push_back(layerID(layers, p));
    }

    std::vector<Uuid> out;
    out.reserve(specs.size());
    for (const ToolpathSpec& s : specs) {
        if (ownLayer(s)) {
            out.push_back(*s.layerID);
            continue;
        }
        std::optional<Uuid> common;
        bool mixed = false;
        for (const Uuid& pid : s.pathIDs) {
            const auto it = pathLayers.find(pid);
            if (it == pathLayers.end()) continue;
            for (const Uuid& id : it->second) {
                if (!common)
                    common = id;
                else if (*common != id)
                    mixed = true;
            }
            if (mixed) break;
        }
        out.push_back(!mixed && common && layer(layers, *common) ? *common : firstLayerID(layers));
    }
    return out;
}

std::vector<Uuid> pathIDsOnLayer(const std::vector<Layer>& layers, const std::vector<VectorPath>& paths, const Uuid& id) {
    return pathIDsOnLayerT(layers, paths, id);
}
std::vector<Uuid> pathIDsOnLayer(const std::vector<Layer>& layers, const CowList<VectorPath>& paths, const Uuid& id) {
    return pathIDsOnLayerT(layers, paths, id);
}
const Layer* commonLayer(const std::vector<Layer>& layers, const std::vector<VectorPath>& paths, const std::vector<Uuid>& pathIDs) {
    return commonLayerT(layers, paths, pathIDs);
}
const Layer* commonLayer(const std::vector<Layer>& layers, const CowList<VectorPath>& paths, const std::vector<Uuid>& pathIDs) {
    return commonLayerT(layers, paths, pathIDs);
}
std::set<Uuid> unselectablePathIDs(const std::vector<Layer>& layers, const std::vector<VectorPath>& paths) {
    return unselectablePathIDsT(layers, paths);
}
std::set<Uuid> unselectablePathIDs(const std::vector<Layer>& layers, const CowList<VectorPath>& paths) {
    return unselectablePathIDsT(layers, paths);
}
Uuid layerIDOfToolpath(const std::vector<Layer>& layers, const std::vector<VectorPath>& paths, const ToolpathSpec& spec) {
    return layerIDOfToolpathT(layers, paths, spec);
}
Uuid layerIDOfToolpath(const std::vector<Layer>& layers, const CowList<VectorPath>& paths, const ToolpathSpec& spec) {
    return layerIDOfToolpathT(layers, paths, spec);
}
const Layer* layerForToolpath(const std::vector<Layer>& layers, const std::vector<VectorPath>& paths, const ToolpathSpec& spec) {
    return layerForToolpathT(layers, paths, spec);
}
const Layer* layerForToolpath(const std::vector<Layer>& layers, const CowList<VectorPath>& paths, const ToolpathSpec& spec) {
    return layerForToolpathT(layers, paths, spec);
}
std::size_t layerIndexOfToolpath(const std::vector<Layer>& layers, const std::vector<VectorPath>& paths, const ToolpathSpec& spec) {
    return layerIndexOfToolpathT(layers, paths, spec);
}
std::size_t layerIndexOfToolpath(const std::vector<Layer>& layers, const CowList<VectorPath>& paths, const ToolpathSpec& spec) {
    return layerIndexOfToolpathT(layers, paths, spec);
}

// Starting past the count means gaps are not filled: with "Layer 1" and "LAYER 3" the search
// begins at 3, finds it taken and gives "Layer 4".
std::string nextLayerName(const std::vector<Layer>& layers) {
    std::unordered_set<std::string> taken;
    for (const auto& l : layers) taken.insert(lowercased(l.name));
    std::size_t n = layers.size() + 1;
    while (taken.count(fmt::format("layer {}", n))) ++n;
    return fmt::format("Layer {}", n);
}

Uuid addLayer(std::vector<Layer>& layers, const std::optional<std::string>& name,
              const std::optional<std::string>& color) {
    std::optional<std::string> chosen = color ? Layer::normalizedColor(*color) : std::nullopt;
    if (!chosen) {
        std::unordered_set<std::string> used;
        for (const auto& l : layers) used.insert(l.color);
        for (std::string_view c : Layer::palette) {
            if (!used.count(std::string(c))) {
                chosen = std::string(c);
                break;
            }
        }
        // With the whole palette in use the layer count picks the colour, so further layers step
        // through it again: with a palette of 8 and 9 layers present, the index is 1.
        if (!chosen) chosen = std::string(Layer::palette[layers.size() % Layer::palette.size()]);
    }
    Layer added(Uuid::random(), name ? *name : nextLayerName(layers), *chosen);
    // This may reallocate the vector, which invalidates Layer pointers obtained from it earlier.
    layers.push_back(added);
    return added.id;
}

// Paths can stay as they are because an id that names no layer resolves to the new first layer.
void ensureLayers(std::vector<Layer>& layers) {
    if (!layers.empty()) return;
    layers.emplace_back(Uuid::random(), std::string(Layer::defaultName), "#000000");
}

} // namespace quarn::LayerMembership
