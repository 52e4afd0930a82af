/*
 * Keeps the Layers panel's placement, size and launch hook state, and announces changes under the
 * Layers topic. Its setters compare first, so an equal value neither publishes nor saves. The
 * placement is read from the settings on construction and written back when it changes, unless the
 * launch hook is active; the size and the hook values live in memory alone.
 */
#include "QuarnUI/model/LayersPanelState.h"

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/JsonText.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

using Topic = ModelChanges::Topic;

LayersPanelState::LayersPanelState(ModelChanges& changes, SettingsStore& settings, ViewRequests& view)
    : changes_(changes), settings_(settings), view_(view), layersPanel_(loadLayersPanel(settings)) {}

void LayersPanelState::setLayersPanelSize(std::optional<Vec2> size) {
    if (layersPanelSize_ == size)
        return;
    layersPanelSize_ = size;
    changes_.publish(Topic::Layers);
}

void LayersPanelState::setLayersHoverHookID(std::optional<Uuid> id) {
    if (layersHoverHookID_ == id)
        return;
    layersHoverHookID_ = id;
    changes_.publish(Topic::Layers);
}

void LayersPanelState::setLayersMenuHook(bool on) {
    if (layersMenuHook_ == on)
        return;
    layersMenuHook_ = on;
    changes_.publish(Topic::Layers);
}

// The placement as JSON text under "layersPanel"; its folded flag also on its own.
FloatingPanelPlacement LayersPanelState::loadLayersPanel(const SettingsStore& settings) {
    FloatingPanelPlacement placement;
    if (const auto text = settings.string("layersPanel")) {
        try {
            placement = FloatingPanelPlacement::fromJson(quarn::json::parse(*text));
        } catch (const std::exception&) {
            placement = FloatingPanelPlacement{};
        }
    }
    // The flag's own key is read last, so it overrides the folded state in the JSON text and still
    // counts when that text won't parse.
    if (const auto collapsed = settings.boolean(std::string(FloatingPanelCollapse::layersKey)))
        placement.collapsed = *collapsed;
    return placement;
}

void LayersPanelState::saveLayersPanel(const FloatingPanelPlacement& placement, SettingsStore& settings) {
    std::string text;
    try {
        // Serialising comes before either write, so a failure here leaves both stored values as
        // they were.
        text = placement.toJson().dump();
    } catch (const std::exception&) {
        return;
    }
    settings.setValue("layersPanel", text);
    settings.setValue(std::string(FloatingPanelCollapse::layersKey), placement.collapsed);
}

void LayersPanelState::setLayersPanel(const FloatingPanelPlacement& placement) {
    if (layersPanel_ == placement)
        return;
    layersPanel_ = placement;
    if (!layersPanelHookActive)
        saveLayersPanel(placement, settings_);
    changes_.publish(Topic::Layers);
}

void LayersPanelState::setLayersPanelFloating(bool floating) {
    FloatingPanelPlacement p = layersPanel_;
    p.docked = !floating;
    // Docking and showing go in as two changes. The setter drops a step that changes nothing, but
    // docking reveals the sidebar either way.
    setLayersPanel(p);
    p.shown = true;
    setLayersPanel(p);
    if (!floating)
        view_.revealSidebar(SidebarTab::design);
}

PanelMargins LayersPanelState::layersPanelMargins(bool inspectorHidden, bool railShown) const {
    // With a ruler margin of 20, a collapsed sidebar, the rail shown, the inspector hidden and
    // preview mode on, the margins are 92, 92, 56 and 44.
    const double r = view_.rulerMargin();
    // The top gains room while the floating toolpath bar shows, which it does
    // exactly while the sidebar is collapsed (the tool rail is shown).
    return {r + (view_.panels().sidebarCollapsed ? 72.0 : 0.0), r + (railShown ? 72.0 : 0.0),
            inspectorHidden ? 56.0 : 0.0, view_.viewMode() == ViewMode::preview ? 44.0 : 0.0};
}

} // namespace quarn
