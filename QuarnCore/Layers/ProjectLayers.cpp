// The document's layer questions and edits, answered by the layer rules.
#include "QuarnCore/Project/Project.h"

#include "QuarnCore/Layers/HitTesting.h"
#include "QuarnCore/Layers/LayerDepthRow.h"
#include "QuarnCore/Layers/LayerEdits.h"
#include "QuarnCore/Layers/LayerMembership.h"
#include "QuarnCore/Layers/LayerToolpaths.h"
#include "QuarnCore/Layers/ToolpathLayers.h"
#include "QuarnCore/Project/LaserDepthOptions.h"

namespace quarn {

// Layers --------------------------------------------------------------------

Layer Project::firstLayer() {
    // The local list shadows the document's own, so no stored layer is read or changed. The result
    // is whatever ensureLayers puts first into an empty list, and front() relies on at least one
    // layer being added there.
    std::vector<Layer> layers;
    LayerMembership::ensureLayers(layers);
    return layers.front();
}

// Mutable access is taken only for an empty list, so on a document that already has layers the
// call does nothing and can be repeated.
void Project::ensureLayers() {
    if (layers->empty()) LayerMembership::ensureLayers(layers.mutate());
}
Uuid Project::firstLayerID() const { return LayerMembership::firstLayerID(*layers); }
// Null is a possible answer, so test the pointer before reading the layer, as priority() does
// below.
const Layer* Project::layer(const Uuid& id) const { return LayerMembership::layer(*layers, id); }
Uuid Project::layerID(const VectorPath& path) const { return LayerMembership::layerID(*layers, path); }
const Layer* Project::layer(const VectorPath& path) const { return LayerMembership::layerOf(*layers, path); }
std::vector<Uuid> Project::pathIDsOnLayer(const Uuid& layerID) const {
    return LayerMembership::pathIDsOnLayer(*layers, paths, layerID);
}
const Layer* Project::commonLayer(const std::vector<Uuid>& pathIDs) const {
    return LayerMembership::commonLayer(*layers, paths, pathIDs);
}
bool Project::isVisible(const VectorPath& path) const { return LayerMembership::isVisible(*layers, path); }
bool Project::isSelectable(const VectorPath& path) const { return LayerMembership::isSelectable(*layers, path); }
Project::IDSet Project::unselectablePathIDs() const { return LayerMembership::unselectablePathIDs(*layers, paths); }
// Adding gets only the layer list, so it cannot touch paths or toolpaths. Deleting, moving and
// merging below get the whole document. Do not keep a Layer pointer from layer() across any of
// these edits, since growing or reordering the list can leave it pointing at the wrong place.
Uuid Project::addLayer(const std::optional<std::string>& name, const std::optional<std::string>& color) {
    return LayerMembership::addLayer(layers.mutate(), name, color);
}
std::string Project::nextLayerName() const { return LayerMembership::nextLayerName(*layers); }
void Project::deleteLayer(const Uuid& layerID) { LayerEdits::deleteLayer(*this, layerID); }
void Project::stampFirstLayer() { LayerEdits::stampFirstLayer(*this); }
void Project::moveLayer(std::int64_t from, std::int64_t to) { LayerEdits::moveLayer(*this, from, to); }
void Project::reorderLayer(std::int64_t from, std::int64_t to) { LayerEdits::reorderLayer(*this, from, to); }
void Project::moveVectors(const IDSet& pathIDs, const Uuid& layerID) {
    LayerEdits::moveVectors(*this, pathIDs, layerID);
}
// The vectors in `into` go by non-const reference and can be changed in place, so the caller has
// to go on with that same list after the call.
std::map<Uuid, Uuid> Project::mergeLayers(const std::vector<Layer>& incoming, std::vector<VectorPath>& into,
                                          const std::optional<Uuid>& defaultLayer) {
    return LayerEdits::mergeLayers(*this, incoming, into, defaultLayer);
}

std::optional<Uuid> Project::hitTestPath(Vec2 point, double tolerance) const {
    return HitTesting::hitTestPath(*this, point, tolerance);
}
std::vector<Uuid> Project::pathIDsEnclosedBy(const Rect2& rect) const {
    return HitTesting::pathIDsEnclosedBy(*this, rect);
}

std::vector<LayerDepthRow> Project::layerDepthRows() const { return LayerDepthRow::rows(*this); }
bool Project::hasLayerDepths() const { return LayerDepthRow::hasLayerDepths(*this); }
std::vector<LayerAtDepth> Project::layersByDepth(const std::vector<Layer>& list) const {
    return LayerDepthRow::layersByDepth(*this, list);
}

// Toolpaths and their layers --------------------------------------------------

Uuid Project::layerID(const ToolpathSpec& spec) const {
    // The paths are passed along with the layers because a toolpath's layer can be found through
    // its paths as well as through its stored layer id. An edit to the paths can therefore change
    // whether a toolpath is locked, output or shown, and where it falls in the cut order.
    return LayerMembership::layerIDOfToolpath(*layers, paths, spec);
}
const Layer* Project::layer(const ToolpathSpec& spec) const {
    return LayerMembership::layerForToolpath(*layers, paths, spec);
}
std::size_t Project::layerIndex(const ToolpathSpec& spec) const {
    return LayerMembership::layerIndexOfToolpath(*layers, paths, spec);
}
bool Project::isToolpathLocked(const ToolpathSpec& spec) const { return ToolpathLayers::isLocked(*this, spec); }
bool Project::isToolpathOutput(const ToolpathSpec& spec) const { return ToolpathLayers::isOutput(*this, spec); }
bool Project::isToolpathShown(const ToolpathSpec& spec) const { return ToolpathLayers::isShown(*this, spec); }
bool Project::canEditToolpath(const Uuid& toolpathID) const { return ToolpathLayers::canEdit(*this, toolpathID); }
// An id comes back even when all layers are locked, so getting one does not mean that the layer
// can be edited.
Uuid Project::layerForNewToolpath(const std::vector<Uuid>& pathIDs, const std::optional<Uuid>& active) const {
    return ToolpathLayers::layerForNewToolpath(*this, pathIDs, active);
}
std::vector<Uuid> Project::pathIDsForNewToolpath(const Uuid& layerID, const IDSet& selection) const {
    return ToolpathLayers::pathIDsForNewToolpath(*this, layerID, selection);
}
std::vector<ToolpathSpec> Project::toolpathsOnLayer(const Uuid& layerID) const {
    return ToolpathLayers::toolpathsOnLayer(*this, layerID);
}
bool Project::moveToolpath(const Uuid& toolpathID, const Uuid& layerID, const std::optional<Uuid>& before) {
    return ToolpathLayers::moveToolpath(*this, toolpathID, layerID, before);
}
std::optional<std::string> Project::layerNote(const ToolpathSpec& editing) const {
    return ToolpathLayers::layerNote(*this, editing);
}
// The document is const here: the settings go into the caller's spec, and storing that spec is
// left to the caller. applyLayerLaserSettings below differs in that it writes into the stored
// toolpath itself.
std::optional<std::string> Project::applyLayerDefaults(ToolpathSpec& spec, bool isLaser,
                                                       const std::vector<ParameterDescriptor>& declared) const {
    return ToolpathLayers::applyLayerDefaults(*this, spec, isLaser, declared);
}
std::optional<Uuid> Project::applyLayerLaserSettings(const Uuid& layerID, const ToolpathRegistry& registry) {
    return ToolpathLayers::applyLayerLaserSettings(*this, layerID, registry);
}

// The reference is to a constant that lives as long as the program, so it does not depend on this
// document and can be kept.
const std::array<ToolpathKind, 3>& Project::routerLayerKinds() { return LayerToolpaths::routerLayerKinds; }
std::string Project::uniqueToolpathName(const std::string& wanted) const {
    return LayerToolpaths::uniqueToolpathName(*this, wanted);
}
// An index holds only until the toolpath list changes. moveToolpath, for one, erases an entry and
// inserts it again, so look the index up afresh after an edit.
std::optional<std::size_t> Project::routerLayerToolpathIndex(const Uuid& layerID, const ToolpathKind& kind) const {
    return LayerToolpaths::routerLayerToolpathIndex(*this, layerID, kind);
}
std::optional<std::size_t> Project::layerPresetIndex(const Layer& layer, const ToolpathKind& kind) const {
    return LayerToolpaths::layerPresetIndex(*this, layer, kind);
}
LayerToolpathsReport Project::routerToolpathsFromLayers(const ToolpathKind& kind, const Tool& tool,
                                                        const IDSet& layerIDs, const IDSet& allowTooDeep,
                                                        const ToolpathRegistry& registry) {
    return LayerToolpaths::routerToolpathsFromLayers(*this, kind, tool, layerIDs, allowTooDeep, registry);
}
std::vector<Uuid> Project::applyLayerDepth(const Uuid& layerID) { return LayerToolpaths::applyLayerDepth(*this, layerID); }
LayerToolpathsReport Project::toolpathsFromLayers(const Tool& tool, const ToolpathRegistry& registry) {
    return LayerToolpaths::toolpathsFromLayers(*this, tool, registry);
}
LayerToolpathsReport Project::toolpathsFromLayers(const Tool& tool, const std::optional<LaserDepthOptions>& depths,
                                                  const ToolpathRegistry& registry) {
    return LayerToolpaths::toolpathsFromLayers(*this, tool, depths, registry);
}
std::vector<Uuid> Project::applyLayerDepthsToLaser(const Tool& tool, const LaserDepthOptions& options) {
    return LayerToolpaths::applyLayerDepthsToLaser(*this, tool, options);
}

// Cut order -----------------------------------------------------------------

std::int64_t Project::priority(const ToolpathSpec& spec) const {
    // The test is for presence, not for a value other than zero: a toolpath with its own priority
    // 0 on a layer with priority 5 gives 0, not 5.
    if (spec.priority) return *spec.priority;
    // Without a priority of its own the toolpath follows its layer, so changing the layer's
    // priority moves all such toolpaths at once. Once moveToolpath has stored a priority in a
    // toolpath, later changes to the layer's no longer reach it.
    if (const Layer* l = LayerMembership::layer(*layers, layerID(spec))) return l->priority;
    return 0;
}

CutKey Project::cutKey(const ToolpathSpec& spec) const {
    // A toolpath without its own priority, on a layer with priority 2 at index 1, gets {2, 1}. Two
    // toolpaths on one layer with equal priority get equal keys, so the key cannot tell them
    // apart; moveToolpath settles that case by their position in the toolpath list.
    return {priority(spec), static_cast<std::int64_t>(layerIndex(spec))};
}

} // namespace quarn
