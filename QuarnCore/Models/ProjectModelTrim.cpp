/*
 * Gives Project its model trimming calls by forwarding them to ModelTrim and ModelFrames. The
 * editing calls run through onLists, which hands copies of the project's lists to the edit and
 * stores back the ones that differ; the two frame queries read the lists directly.
 */
#include <algorithm>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Models/ModelFrames.h"
#include "QuarnCore/Models/ModelTrim.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

namespace {

// Runs an edit on copies of the three lists and keeps only what it changed,
// so an edit that does nothing leaves the lists shared with other copies.
template <class Edit> auto onLists(Project& project, Edit edit) {
    std::vector<VectorPath> paths = project.paths.vector();
    std::vector<PlacedModel> models = *project.models;
    std::vector<ToolpathSpec> toolpaths = *project.toolpaths;
    // Design holds references to these three locals, so the edit works on them in place and must
    // not keep it.
    auto result = edit(ModelTrim::Design{paths, models, toolpaths});
    // Given both ends, std::equal also finds lists of different lengths unequal, so an added or
    // removed path is noticed.
    if (!std::equal(paths.begin(), paths.end(), project.paths.begin(), project.paths.end()))
        project.paths.assign(std::move(paths));
    if (models != *project.models) project.models.set(std::move(models));
    if (toolpaths != *project.toolpaths) project.toolpaths.set(std::move(toolpaths));
    return result;
}

} // namespace

bool Project::refitModel(const Uuid& modelID, const HeightMap& map, const Rect2& rect) {
    return onLists(*this, [&](ModelTrim::Design d) { return ModelTrim::refitModel(d, modelID, map, rect); });
}

std::vector<Uuid> Project::trimModels(const Project& before) {
    // Results are stored after the edit returns, so the older paths hold still while they are
    // compared.
    return onLists(*this, [&](ModelTrim::Design d) { return ModelTrim::trimModelsReshaped(d, before.paths.vector()); });
}

std::vector<Uuid> Project::trimModels(const std::vector<Vec2>& insideLoop) {
    return onLists(*this, [&](ModelTrim::Design d) { return ModelTrim::trimModelsInsideLoop(d, insideLoop); });
}

std::optional<double> Project::cleanModelEdges(const Uuid& modelID, double width) {
    return onLists(*this, [&](ModelTrim::Design d) { return ModelTrim::cleanModelEdges(d, modelID, width); });
}

std::unordered_set<Uuid> Project::modelFramePathIDs() const { return ModelFrames::modelFramePathIDs(paths.vector(), *models); }

std::vector<Uuid> Project::modelFrameIDs(const std::vector<Uuid>& under) const {
    return ModelFrames::modelFrameIDs(paths.vector(), *models, under);
}

} // namespace quarn
