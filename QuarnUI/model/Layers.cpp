// Layer actions and the Layers panel's menu.
#include <QString>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/JsonText.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Layers/LayersDragItem.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/LayersPanelState.h"
#include "QuarnUI/model/NameMatching.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {

using IDSet = std::set<Uuid>;

// Callers look the index up before a change and use it inside, which holds only while the layer
// order stays the same in between.
std::optional<std::size_t> layerIndex(const Project& p, const Uuid& id) {
    for (std::size_t i = 0; i < p.layers->size(); ++i)
        if ((*p.layers)[i].id == id) return i;
    return std::nullopt;
}

} // namespace

Layers::Layers(AppModel& model) : model_(model), changes_(model) {}

// The id isn't checked against the project; activeLayer() deals with one that has no layer. Like
// the other setters here, it publishes only on a real change, so views aren't told about nothing.
void Layers::setActiveLayerID(std::optional<Uuid> id) {
    if (activeLayerID_ == id) return;
    activeLayerID_ = id;
    changes_.publish(ModelChanges::Topic::Layers);
}

// Returns a copy. An active id whose layer no longer exists falls back to the first layer, so the
// result is none only when the project has no layers.
std::optional<Layer> Layers::activeLayer() const {
    if (activeLayerID_)
        if (const Layer* l = model_.document().project().layer(*activeLayerID_)) return *l;
    if (model_.document().project().layers->empty()) return std::nullopt;
    return model_.document().project().layers->front();
}

void Layers::setColorByLayerChoice(std::optional<bool> choice) {
    if (colorByLayerChoice_ == choice) return;
    colorByLayerChoice_ = choice;
    changes_.publish(ModelChanges::Topic::Layers);
}

// Until the user chooses, the layer count decides: one layer gives false, two give true. An
// explicit choice holds whatever the count becomes.
bool Layers::colorByLayer() const {
    if (colorByLayerChoice_) return *colorByLayerChoice_;
    return model_.document().project().layers->size() > 1;
}

// The new id is carried out of the change so that the layer becomes active only once the document
// holds it.
void Layers::addLayer() {
    std::optional<Uuid> added;
    model_.document().mutate("Add layer", [&](Project& p) { added = p.addLayer(); });
    if (added) setActiveLayerID(*added);
}

void Layers::deleteLayer(const Uuid& id) {
    // The last remaining layer can't be deleted.
    if (model_.document().project().layers->size() < 2) return;
    const Layer* layer = model_.document().project().layer(id);
    if (!layer) return;
    // `layer` points into the project, so its name is read for the label before the change and the
    // pointer isn't used afterwards.
    model_.document().mutate("Delete layer " + layer->name, [&](Project& p) { p.deleteLayer(id); });
    // With no active id, activeLayer() answers with the first remaining layer.
    if (activeLayerID_ == id) setActiveLayerID(std::nullopt);
}

void Layers::renameLayer(const Uuid& id, const std::string& name) {
    const std::string trimmed = text::trim(name, " \t");
    // A blank name is ignored, and so is an unchanged one below, so neither leaves an empty change
    // in the document.
    if (trimmed.empty()) return;
    const auto index = layerIndex(model_.document().project(), id);
    if (!index || (*model_.document().project().layers)[*index].name == trimmed) return;
    model_.document().mutate("Rename layer", [&](Project& p) {
        p.layers.mutate()[*index].name = trimmed;
        // A layer's name can state its cut depth, so the depth is applied again once the new name
        // is in place.
        p.applyLayerDepth(id);
    });
}

// A flag given as none stays as it is. Unlike the other layer edits here, these go through
// setProject rather than a named mutate.
void Layers::setLayerFlag(const Uuid& id, std::optional<bool> visible, std::optional<bool> locked) {
    const auto index = layerIndex(model_.document().project(), id);
    if (!index) return;
    if (visible) {
        Project next = model_.document().project();
        next.layers.mutate()[*index].visible = *visible;
        model_.document().setProject(std::move(next));
    }
    if (locked) {
        // Copied afresh after the visible flag was stored; reusing a copy from before that step
        // would undo it when both flags are given.
        Project next = model_.document().project();
        next.layers.mutate()[*index].locked = *locked;
        model_.document().setProject(std::move(next));
    }
    changes_.publish(ModelChanges::Topic::Layers);
    // Sets the selection to itself, after the flags are stored, so that setSelection runs against
    // the layer's new state.
    model_.editing().setSelection(model_.editing().selection());
}

void Layers::moveLayer(std::int64_t from, std::int64_t to) {
    // A move onto itself or from outside the list changes nothing: with three layers, `from` must
    // be 0 to 2.
    if (from == to || from < 0 || from >= static_cast<std::int64_t>(model_.document().project().layers->size())) return;
    model_.document().mutate("Reorder layers", [&](Project& p) { p.reorderLayer(from, to); });
}

void Layers::setLayerOutput(const Uuid& id, bool output) {
    const auto index = layerIndex(model_.document().project(), id);
    // Setting the value the layer already has makes no change entry.
    if (!index || (*model_.document().project().layers)[*index].output == output) return;
    model_.document().mutate(output ? "Layer output on" : "Layer output off",
           [&](Project& p) { p.layers.mutate()[*index].output = output; });
}

void Layers::moveSelectionToLayer(const Uuid& id) {
    const Layer* layer = model_.document().project().layer(id);
    if (model_.editing().selection().empty() || !layer) return;
    // A copy, so the set stays fixed while the document changes.
    const IDSet ids = model_.editing().selection();
    model_.document().mutate("Move to layer " + layer->name, [&](Project& p) { p.moveVectors(ids, id); });
}

// Replaces the selection rather than adding to it; a layer without paths leaves nothing selected.
void Layers::selectLayer(const Uuid& id) {
    setActiveLayerID(id);
    const std::vector<Uuid> onLayer = model_.document().project().pathIDsOnLayer(id);
    model_.editing().setSelection(IDSet(onLayer.begin(), onLayer.end()));
}

// Handles two kinds of drag: a toolpath goes to `onLayer`, placed by `before`, while a layer takes
// the position of `onLayer` and `before` is ignored. Only the first item counts. False means the
// drop was refused and nothing changed.
bool Layers::dropInLayers(const std::vector<std::string>& items, const Uuid& onLayer,
                            const std::optional<Uuid>& before) {
    if (items.empty()) return false;
    const auto item = LayersDragItem::parse(items.front());
    if (!item) return false;
    const Uuid* id = &item->id;
    if (item->kind == LayersDragItem::Kind::toolpath) {
        // A toolpath dropped right before itself is already in place.
        if (before == *id) return false;
        model_.toolpaths().moveToolpath(*id, onLayer, before);
        return true;
    }
    if (*id == onLayer) return false;
    const auto from = layerIndex(model_.document().project(), *id);
    const auto to = layerIndex(model_.document().project(), onLayer);
    if (!from || !to) return false;
    // Dragging the layer at index 0 onto the one at index 2 calls moveLayer(0, 2).
    moveLayer(static_cast<std::int64_t>(*from), static_cast<std::int64_t>(*to));
    return true;
}

std::string Layers::depthLabel(double mm, Units units) {
    return units.trimmed(mm) + " " + std::string(units.abbreviation());
}

std::optional<Layer> Layers::layerMatching(const std::string& query, const std::vector<Layer>& layers) {
    return matchingByName(query, layers);
}

void Layers::setFoldedLayerIDs(std::set<Uuid> ids) {
    if (foldedLayerIDs_ == ids) return;
    foldedLayerIDs_ = std::move(ids);
    changes_.publish(ModelChanges::Topic::Layers);
}

void Layers::setAddToolpathLayerID(std::optional<Uuid> id) {
    if (addToolpathLayerID_ == id) return;
    addToolpathLayerID_ = id;
    changes_.publish(ModelChanges::Topic::Layers);
}

// Titles, check marks and enabled states are fixed when the menu is built, while the actions read
// the state again when run. They hold a QPointer, so an item chosen after the model is gone does
// nothing.
std::vector<Layers::LayersPanelMenuItem> Layers::layersPanelMenu() {
    QPointer<AppModel> self(&model_);
    const bool folded = model_.layersPanelState().layersPanel().collapsed;
    std::vector<LayersPanelMenuItem> items;
    items.push_back({"newLayer", "New Layer", "Add a layer; new vectors go on it", true, std::nullopt, {}, false,
                     [self] { if (self) self->layers().addLayer(); }});
    items.push_back({"collapse", folded ? "Expand Panel" : "Collapse Panel",
                     folded ? "Open the Layers panel" : "Fold the Layers panel to a small pill", true, std::nullopt,
                     {}, false, [self] {
                         if (!self) return;
                         // Read again on the click, so a panel moved since the menu was built
                         // keeps its new place and only the fold is toggled.
                         FloatingPanelPlacement p = self->layersPanelState().layersPanel();
                         p.collapsed = !p.collapsed;
                         self->layersPanelState().setLayersPanel(p);
                     }});
    items.push_back({"dock",
                     "Dock in Sidebar",
                     "Put the Layers panel in the sidebar's Design tab",
                     true,
                     std::nullopt,
                     {},
                     false,
                     [self] {
                         if (self)
                             self->layersPanelState().setLayersPanelFloating(false);
                     }});
    items.push_back({"hide", "Hide Layers Panel", "View ▸ Show Layers brings it back", true, std::nullopt, {}, false,
                     [self] {
                         if (!self) return;
                         FloatingPanelPlacement p = self->layersPanelState().layersPanel();
                         // Only the shown flag changes, so the panel comes back where and how it
                         // was.
                         p.shown = false;
                         self->layersPanelState().setLayersPanel(p);
                     }});
    items.push_back({"d1", "", "", true, std::nullopt, {}, true, [] {}});
    // Toggles the color mode in effect and stores it as an explicit choice, so from then on the
    // layer count no longer decides.
    items.push_back({"colorByLayer", "Color by Layer", "Draw vectors in their layer's color", true, colorByLayer(), {},
                     false, [self] { if (self) self->layers().setColorByLayerChoice(!self->layers().colorByLayer()); }});
    // Disabled while nothing is selected; its own action is empty because the work is done by the
    // children, one for each layer.
    LayersPanelMenuItem move{"moveSelection", "Move Selection to Layer", "Put the selected vectors on another layer",
                             !model_.editing().selection().empty(), std::nullopt, {}, false, [] {}};
    for (const Layer& layer : *model_.document().project().layers) {
        std::string upper = layer.id.string();
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const Uuid id = layer.id;
        // Locked layers are listed but disabled. The action holds a copy of the id, since the
        // loop's `layer` reference may no longer be valid when it runs.
        move.children.push_back({"moveSelection:" + upper, layer.name, "", !layer.locked, std::nullopt, {}, false,
                                 [self, id] { if (self) self->layers().moveSelectionToLayer(id); }});
    }
    items.push_back(std::move(move));
    return items;
}

} // namespace quarn
