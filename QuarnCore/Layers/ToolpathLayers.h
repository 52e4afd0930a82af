#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"

namespace quarn {

class Project;
class ToolpathRegistry;
struct ParameterDescriptor;
struct ToolpathSpec;

// What a toolpath's layer decides for it (locking, output, visibility), which
// layer and paths a new toolpath gets, and the layer settings that laser
// toolpaths take. The document's members forward here.
namespace ToolpathLayers {

// Its layer is locked; false when no layer is found.
bool isLocked(const Project& project, const ToolpathSpec& spec);
// Ticked for export and its layer's output on (on when no layer is found).
bool isOutput(const Project& project, const ToolpathSpec& spec);
// Visible and its layer visible (visible when no layer is found).
bool isShown(const Project& project, const ToolpathSpec& spec);
// False for an id that names no toolpath.
bool canEdit(const Project& project, const Uuid& toolpathID);

// The paths' common layer, else the active layer, else the first layer, each
// when unlocked; the first layer when all are locked.
Uuid layerForNewToolpath(const Project& project, const std::vector<Uuid>& pathIDs, const std::optional<Uuid>& active);
// The selected paths of the layer, or all its paths when the selection holds none of them.
std::vector<Uuid> pathIDsForNewToolpath(const Project& project, const Uuid& layerID, const std::set<Uuid>& selection);

// The layer's toolpaths in cut order.
std::vector<ToolpathSpec> toolpathsOnLayer(const Project& project, const Uuid& layerID);
// Onto the layer, dropped above `before` (none, or a toolpath not on the
// layer: its end); the priority is fitted between the new neighbours so the
// cut order shows it there. False, changing nothing, when a layer involved is
// locked or missing, or when the drop changes nothing.
bool moveToolpath(Project& project, const Uuid& toolpathID, const Uuid& layerID, const std::optional<Uuid>& before);

// Tells the toolpath editor that a toolpath made from its layer is overwritten
// by the next run of "Toolpaths from layers"; none for other toolpaths.
std::optional<std::string> layerNote(const Project& project, const ToolpathSpec& spec);
// A new laser toolpath starts with its layer's laser settings; the note for
// the editor, or none when nothing was applied.
std::optional<std::string> applyLayerDefaults(const Project& project, ToolpathSpec& spec, bool isLaser,
                                              const std::vector<ParameterDescriptor>& declared);
// Writes a layer's committed laser settings into the laser toolpath made from
// it; its id when that toolpath changed.
std::optional<Uuid> applyLayerLaserSettings(Project& project, const Uuid& layerID, const ToolpathRegistry& registry);

} // namespace ToolpathLayers

} // namespace quarn
