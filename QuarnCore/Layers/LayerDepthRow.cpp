/*
 * Works out which layers can be turned into toolpaths by their depth. rows combines each layer's
 * depth with its shape count and a check against the material, and unavailableReason judges a
 * finished row from those fields. Depths are resolved with the job's units throughout.
 */
#include "QuarnCore/Layers/LayerDepthRow.h"

#include <algorithm>
#include <unordered_map>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Layers/LayerMembership.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

std::optional<std::string> LayerDepthRow::unavailableReason() const {
    // The depth is tested first, so a locked layer without a depth reports the depth. A stored cut
    // depth of 0 is what tells a cleared depth from an absent one.
    if (!depth) return std::string(layer.cutDepth == 0.0 ? "depth cleared" : "no depth in the name");
    if (!layer.output) return std::string("output is off");
    if (layer.locked) return std::string("locked");
    if (shapeCount == 0) return std::string("no vectors");
    return std::nullopt;
}

std::vector<LayerDepthRow> LayerDepthRow::rows(const Project& project) {
    const auto& layers = *project.layers;
    std::unordered_map<Uuid, std::int64_t> counts;
    // Counting up front takes one pass over the paths instead of one per layer.
    for (const VectorPath& p : project.paths) ++counts[LayerMembership::layerID(layers, p)];

    std::vector<LayerDepthRow> out;
    out.reserve(layers.size());
    for (const Layer& l : layers) {
        LayerDepthRow row;
        row.layer = l;
        row.depth = l.effectiveDepth(project.job.units);
        const auto it = counts.find(l.id);
        row.shapeCount = it == counts.end() ? 0 : it->second;
        // In 18 mm material a depth of 18.5 is too deep and 18 isn't; a row without a depth stays
        // false.
        row.tooDeep = row.depth && *row.depth > project.job.thickness + thicknessTolerance;
        out.push_back(std::move(row));
    }
    return out;
}

bool LayerDepthRow::hasLayerDepths(const Project& project) {
    return std::any_of(project.layers->begin(), project.layers->end(), [&](const Layer& l) {
        // Locked and empty layers count too, so true doesn't promise that a row is available.
        return l.output && l.effectiveDepth(project.job.units).has_value();
    });
}

std::vector<LayerAtDepth> LayerDepthRow::layersByDepth(const Project& project, const std::vector<Layer>& layers) {
    std::vector<LayerAtDepth> out;
    for (const Layer& l : layers)
        if (const auto d = l.effectiveDepth(project.job.units)) out.push_back({l, *d});
    std::stable_sort(out.begin(), out.end(),
                     [](const LayerAtDepth& a, const LayerAtDepth& b) { return a.depth < b.depth; });
    return out;
}

} // namespace quarn

// Covers the same four fields that equality compares. A field added to the row belongs here as
// well.
std::size_t std::hash<quarn::LayerDepthRow>::operator()(const quarn::LayerDepthRow& r) const noexcept {
    return quarn::Hasher().addHashed(r.layer).add(r.depth).add(r.shapeCount).add(r.tooDeep).value();
}
