#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Layer.h"

namespace quarn {

class Project;
class VectorPath;

// Edits of a document's layer list that keep every path and toolpath on the
// layer it was on. None fails: ids that name nothing and indices out of range
// leave the document unchanged. The document's members forward here.
namespace LayerEdits {

// Writes the first layer's id into its implicit members (paths without a valid
// layer id, and toolpaths whose paths share no layer) so that they stay with
// it when another layer becomes first.
void stampFirstLayer(Project& project);
// Never deletes the last layer. Its paths go to the first remaining layer, its
// toolpaths with a stored layer id too (no longer made from a layer).
void deleteLayer(Project& project, const Uuid& layerID);
// The target index is clamped into the list.
void moveLayer(Project& project, std::int64_t from, std::int64_t to);
// moveLayer, then the moved layer's priority is fitted between its neighbours'.
void reorderLayer(Project& project, std::int64_t from, std::int64_t to);
// Locked and hidden layers are accepted.
void moveVectors(Project& project, const std::set<Uuid>& pathIDs, const Uuid& layerID);
// Incoming layers join the project layer of the same name (ignoring case) or
// are appended with a fresh id; incoming paths are re-pointed in place, those
// without a known layer to `defaultLayer` when it exists. Answers incoming
// layer id -> project layer id.
std::map<Uuid, Uuid> mergeLayers(Project& project, const std::vector<Layer>& incoming,
                                 std::vector<VectorPath>& into, const std::optional<Uuid>& defaultLayer);

} // namespace LayerEdits

} // namespace quarn
