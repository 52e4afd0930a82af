#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/ParameterValues.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

class AppModel;
class ModelChanges;
struct Layer;

// The layers of the open design as the Layers panel and the canvas use them:
// the active layer, colour by layer, layer edits and drops, the Layer
// Settings sheet's working copy, the folded rows and the panel's menu.
class Layers final {
  public:
    // One entry of the Layers panel's menu; its action holds the model weakly.
    struct LayersPanelMenuItem {
        std::string id;
        std::string title;
        std::string help;
        bool enabled = true;
        std::optional<bool> checked;
        std::vector<LayersPanelMenuItem> children;
        bool isDivider = false;
        std::function<void()> action;
    };

    // The Layer Settings sheet's working copy of one layer.
    struct LayerSettingsEdit {
        Uuid layerID;
        std::string name;
        std::string color;
        bool hasLaser = false;
        ParameterValues values; // the laser settings as form values
        ParameterValues output; // "priority" (integer) and "output" (Bool)
        std::string depthText;
        bool depthEdited = false;
        std::optional<double> cutDepth; // as stored when the edit began, mm
        bool operator==(const LayerSettingsEdit&) const = default;
    };

    // The layers edit the model's document and selection and publish through its change signal.
    explicit Layers(AppModel& model);
    Layers(const Layers&) = delete;
    Layers& operator=(const Layers&) = delete;

    const std::optional<Uuid>& activeLayerID() const { return activeLayerID_; }
    void setActiveLayerID(std::optional<Uuid> id);
    // Forgets the active layer without publishing, for a document being replaced.
    void resetActiveLayerID() { activeLayerID_.reset(); }
    std::optional<Layer> activeLayer() const;
    const std::optional<bool>& colorByLayerChoice() const { return colorByLayerChoice_; }
    void setColorByLayerChoice(std::optional<bool> choice);
    // Forgets the choice without publishing, for a document being replaced.
    void resetColorByLayerChoice() { colorByLayerChoice_.reset(); }
    bool colorByLayer() const;
    void addLayer();
    void deleteLayer(const Uuid& id);
    void renameLayer(const Uuid& id, const std::string& name);
    // Written in place: no undo step; the selection rules run afterwards.
    void setLayerFlag(const Uuid& id, std::optional<bool> visible, std::optional<bool> locked);
    void moveLayer(std::int64_t from, std::int64_t to);
    void setLayerOutput(const Uuid& id, bool output);
    void moveSelectionToLayer(const Uuid& id);
    void selectLayer(const Uuid& id);
    // A drop of Layers panel payloads ("layer:<UUID>", "toolpath:<UUID>"); true
    // when the drop was taken, even if the move it asked for was refused.
    bool dropInLayers(const std::vector<std::string>& items, const Uuid& onLayer, const std::optional<Uuid>& before);
    static std::string depthLabel(double mm, Units units);
    // Opens the Layer Settings sheet on the layer.
    void editLayerSettings(const Uuid& id);
    const std::optional<LayerSettingsEdit>& layerSettingsEdit() const { return layerSettingsEdit_; }
    void setLayerSettingsEdit(std::optional<LayerSettingsEdit> edit);
    // Applies the sheet in one step and closes it.
    void commitLayerSettings(const LayerSettingsEdit& edit);
    // The cut depth to store: none while the name's depth governs, 0 for an
    // explicit "no depth".
    static std::optional<double> committedCutDepth(const LayerSettingsEdit& edit, Units units);
    // By name ignoring case, else by 1-based number, else by a name containing it.
    static std::optional<Layer> layerMatching(const std::string& query, const std::vector<Layer>& layers);
    const std::set<Uuid>& foldedLayerIDs() const { return foldedLayerIDs_; }
    void setFoldedLayerIDs(std::set<Uuid> ids);
    const std::optional<Uuid>& addToolpathLayerID() const { return addToolpathLayerID_; }
    void setAddToolpathLayerID(std::optional<Uuid> id);

    // The Layers panel's menu over the layers and the selection.
    std::vector<LayersPanelMenuItem> layersPanelMenu();

  private:
    AppModel& model_;
    ModelChanges& changes_;
    std::optional<Uuid> activeLayerID_;
    std::optional<bool> colorByLayerChoice_;
    std::optional<LayerSettingsEdit> layerSettingsEdit_;
    std::set<Uuid> foldedLayerIDs_;
    std::optional<Uuid> addToolpathLayerID_;
};

} // namespace quarn
