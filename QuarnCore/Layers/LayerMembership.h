#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unordered_set>
#include <utility>

#include "QuarnCore/Foundation/ChunkMemo.h"
#include "QuarnCore/Foundation/CowList.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Layer.h"

namespace quarn {

class VectorPath;
struct ToolpathSpec;

// Which layer a path or toolpath is on, and the few layer-list edits the
// document's readers and importers rely on. Every path is on exactly one
// layer: its own when that layer exists, else the first layer. Lookups by id
// take the first match in list order. The document's members forward here.
namespace LayerMembership {

const Layer* layer(const std::vector<Layer>& layers, const Uuid& id);
// A fresh id, naming no layer, when the list is empty.
Uuid firstLayerID(const std::vector<Layer>& layers);
Uuid layerID(const std::vector<Layer>& layers, const VectorPath& path);
const Layer* layerOf(const std::vector<Layer>& layers, const VectorPath& path);
std::vector<Uuid> pathIDsOnLayer(const std::vector<Layer>& layers, const std::vector<VectorPath>& paths,
                                 const Uuid& layerID);
std::vector<Uuid> pathIDsOnLayer(const std::vector<Layer>& layers, const CowList<VectorPath>& paths,
                                 const Uuid& layerID);
// The one layer all listed existing paths are on; none for no such path or several layers.
const Layer* commonLayer(const std::vector<Layer>& layers, const std::vector<VectorPath>& paths,
                         const std::vector<Uuid>& pathIDs);
const Layer* commonLayer(const std::vector<Layer>& layers, const CowList<VectorPath>& paths,
                         const std::vector<Uuid>& pathIDs);

// True when the path's layer is not found.
bool isVisible(const std::vector<Layer>& layers, const VectorPath& path);
bool isSelectable(const std::vector<Layer>& layers, const VectorPath& path);
std::set<Uuid> unselectablePathIDs(const std::vector<Layer>& layers, const std::vector<VectorPath>& paths);
std::set<Uuid> unselectablePathIDs(const std::vector<Layer>& layers, const CowList<VectorPath>& paths);

// Stored layer when it exists, else the paths' common layer, else the first layer.
Uuid layerIDOfToolpath(const std::vector<Layer>& layers, const std::vector<VectorPath>& paths,
                       const ToolpathSpec& spec);
Uuid layerIDOfToolpath(const std::vector<Layer>& layers, const CowList<VectorPath>& paths,
                       const ToolpathSpec& spec);
const Layer* layerForToolpath(const std::vector<Layer>& layers, const std::vector<VectorPath>& paths,
                              const ToolpathSpec& spec);
const Layer* layerForToolpath(const std::vector<Layer>& layers, const CowList<VectorPath>& paths,
                              const ToolpathSpec& spec);
// What layerIDsOfToolpaths read of the paths last time, by chunk: the ids and
// layers of the paths it looked for. A caller that asks again and again of a
// document a few paths apart reads only the chunks that changed.
struct ToolpathLayerMemo {
    std::unordered_set<Uuid> wanted;
    std::vector<Layer> layers;
    ChunkMemo<VectorPath, std::vector<std::pair<Uuid, Uuid>>> chunks;
};
// layerIDOfToolpath of each toolpath, in order, with one pass over the paths
// for all of them (one lookup scans every path); with a memo, over the chunks
// of paths that changed since its last call.
std::vector<Uuid> layerIDsOfToolpaths(const std::vector<Layer>& layers, const CowList<VectorPath>& paths,
                                      const std::vector<ToolpathSpec>& specs, ToolpathLayerMemo* memo = nullptr);
// 0 when no layer has the toolpath's layer id.
std::size_t layerIndexOfToolpath(const std::vector<Layer>& layers, const std::vector<VectorPath>& paths,
                                 const ToolpathSpec& spec);
std::size_t layerIndexOfToolpath(const std::vector<Layer>& layers, const CowList<VectorPath>& paths,
                                 const ToolpathSpec& spec);

// "Layer " and the first number from count + 1 up that no layer name uses (ignoring case).
std::string nextLayerName(const std::vector<Layer>& layers);
// Appends a layer: the name as given (else the next free name), the colour when
// it normalises (else the first unused palette colour); returns its id.
Uuid addLayer(std::vector<Layer>& layers, const std::optional<std::string>& name = std::nullopt,
              const std::optional<std::string>& color = std::nullopt);
// An empty list gets the first layer of a new document; paths are not touched.
void ensureLayers(std::vector<Layer>& layers);

// Layer and toolpath names are matched ignoring case: this is the folded form.
std::string lowercased(std::string_view text);

} // namespace LayerMembership

} // namespace quarn
