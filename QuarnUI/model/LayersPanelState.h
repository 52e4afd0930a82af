#pragma once

#include <optional>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Panels/PanelLayout.h"

namespace quarn {

class ModelChanges;
class SettingsStore;
class ViewRequests;

// Where the Layers panel stands (floating or docked, shown, folded), its size,
// and the launch hooks that draw it in a given state.
class LayersPanelState final {
  public:
    // Set by the launch hook that forces the Layers panel's placement; while
    // set, placements are never saved.
    static inline bool layersPanelHookActive = false;

    // The placement comes from the settings.
    LayersPanelState(ModelChanges& changes, SettingsStore& settings, ViewRequests& view);
    LayersPanelState(const LayersPanelState&) = delete;
    LayersPanelState& operator=(const LayersPanelState&) = delete;

    static FloatingPanelPlacement loadLayersPanel(const SettingsStore& settings);
    static void saveLayersPanel(const FloatingPanelPlacement& placement, SettingsStore& settings);
    const FloatingPanelPlacement& layersPanel() const { return layersPanel_; }
    // Saves a changed placement unless the launch hook forced it.
    void setLayersPanel(const FloatingPanelPlacement& placement);
    void setLayersPanelFloating(bool floating);
    PanelMargins layersPanelMargins(bool inspectorHidden, bool railShown) const;
    const std::optional<Vec2>& layersPanelSize() const { return layersPanelSize_; }
    void setLayersPanelSize(std::optional<Vec2> size);
    // Launch hooks: a row drawn hovered without a pointer, and the panel menu popped by itself.
    const std::optional<Uuid>& layersHoverHookID() const { return layersHoverHookID_; }
    void setLayersHoverHookID(std::optional<Uuid> id);
    bool layersMenuHook() const { return layersMenuHook_; }
    void setLayersMenuHook(bool on);

  private:
    ModelChanges& changes_;
    SettingsStore& settings_;
    ViewRequests& view_;
    FloatingPanelPlacement layersPanel_;
    std::optional<Vec2> layersPanelSize_;
    std::optional<Uuid> layersHoverHookID_;
    bool layersMenuHook_ = false;
};

} // namespace quarn
