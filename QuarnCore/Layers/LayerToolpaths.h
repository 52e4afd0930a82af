#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/LaserDepthOptions.h"
#include "QuarnCore/Project/Layer.h"
#include "QuarnCore/Project/ToolpathKind.h"

namespace quarn {

class Project;
class ToolpathRegistry;
struct Tool;

// "Toolpaths from layers": one toolpath per layer, cut at the layer's depth or
// with its laser settings, made on the first run and brought back in step with
// the layer on later runs. Nothing throws: a layer that cannot give a toolpath
// yields a note and the others are still processed. The document's members
// forward here.
namespace LayerToolpaths {

// Kinds whose layer toolpaths follow the layer's depth.
inline const std::array<ToolpathKind, 3> routerLayerKinds{ToolpathKind("pocket"), ToolpathKind("profile"),
                                                          ToolpathKind("vcarve")};

// The name, or the name followed by " 2", " 3"… that no toolpath has, ignoring case.
std::string uniqueToolpathName(const Project& project, const std::string& wanted);
// The layer's router toolpath of the kind: made from the layer, not a laser tool.
std::optional<std::size_t> routerLayerToolpathIndex(const Project& project, const Uuid& layerID,
                                                    const ToolpathKind& kind);
// The layer's laser toolpath of the kind: made from the layer, else one on the
// layer named like it (ignoring case), which is then adopted.
std::optional<std::size_t> layerPresetIndex(const Project& project, const Layer& layer, const ToolpathKind& kind);

// Router toolpaths of one kind for the chosen layers that state a depth,
// shallow first. Layers in `allowTooDeep` may cut past the material.
LayerToolpathsReport routerToolpathsFromLayers(Project& project, const ToolpathKind& kind, const Tool& tool,
                                               const std::set<Uuid>& layerIDs, const std::set<Uuid>& allowTooDeep,
                                               const ToolpathRegistry& registry);
// The layer's router toolpaths follow its changed depth; the ids changed.
std::vector<Uuid> applyLayerDepth(Project& project, const Uuid& layerID);

// Used when the tool has no power or speed of its own.
inline constexpr double defaultLaserPower = 0.6;  // share of full power
inline constexpr double defaultLaserSpeed = 1500; // mm/min

// One laser toolpath per layer with laser settings, of the kind its mode calls for.
LayerToolpathsReport toolpathsFromLayers(Project& project, const Tool& tool, const ToolpathRegistry& registry);
// With depth options the layers' depths first become laser settings, and the
// toolpaths are then ordered shallow to deep.
LayerToolpathsReport toolpathsFromLayers(Project& project, const Tool& tool,
                                         const std::optional<LaserDepthOptions>& depths,
                                         const ToolpathRegistry& registry);
// Laser settings from depths for the outputting, unlocked layers; their ids, shallow first.
std::vector<Uuid> applyLayerDepthsToLaser(Project& project, const Tool& tool, const LaserDepthOptions& options);

} // namespace LayerToolpaths

} // namespace quarn
