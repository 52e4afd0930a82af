// The Layer Settings sheet's edit and commit.
#include <cmath>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Project/LayerDepth.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Layers.h"

namespace quarn {

namespace {

// A typed depth closer than this to the one in the layer's name counts as the same depth.
constexpr double sameDepthTolerance = 0.000001; // mm

} // namespace

// None closes the edit. An equal edit publishes nothing.
void Layers::setLayerSettingsEdit(std::optional<LayerSettingsEdit> edit) {
    if (layerSettingsEdit_ == edit) return;
    layerSettingsEdit_ = std::move(edit);
    changes_.publish(ModelChanges::Topic::Sheets);
}

void Layers::editLayerSettings(const Uuid& id) {
    const Layer* layer = model_.document().project().layer(id);
    if (!layer) return;
    const Units units = model_.document().project().job.units;
    ParameterValues output;
    output.set("priority", layer->priority);
    output.set("output", layer->output);
    const LayerLaserSettings laser = layer->laser.value_or(LayerLaserSettings{});
    std::string depthText;
    // A stored cut depth wins over one stated in the name. A stored 0 shows as an empty field, the
    // same form committedCutDepth turns back into 0 when the name states a depth.
    if (layer->cutDepth) {
        if (*layer->cutDepth > 0) depthText = units.trimmed(*layer->cutDepth);
    } else if (const auto named = LayerDepth::parse(layer->name, units)) {
        depthText = units.trimmed(*named);
    }
    setLayerSettingsEdit(LayerSettingsEdit{layer->id, layer->name, layer->color, layer->laser.has_value(),
                                           laser.parameterValues(), output, depthText, false, layer->cutDepth});
}

// The result has three meanings: none leaves the depth to the layer's name, 0 overrides a depth
// the name states, and a positive value is the layer's own depth.
std::optional<double> Layers::committedCutDepth(const LayerSettingsEdit& edit, Units units) {
    if (!edit.depthEdited) return edit.cutDepth;
    const auto named = LayerDepth::parse(text::trim(edit.name, " \t"), units);
    const std::string text = text::trim(edit.depthText, " \t");
    if (text.empty()) return named ? std::optional<double>(0) : std::nullopt;
    const auto parsed = LayerDepth::parseEntry(text, units);
    // Text that can't be read as a depth keeps the value the edit was opened with.
    if (!parsed) return edit.cutDepth;
    if (!named) return parsed;
    // With a name stating 3 mm, typing 3 stores none, so a later rename still changes the depth;
    // typing 5 stores 5. The text comparison catches a named depth whose shown digits are rounded
    // by more than the tolerance.
    if (std::abs(*parsed - *named) < sameDepthTolerance || text == units.trimmed(*named)) return std::nullopt;
    return parsed;
}

void Layers::commitLayerSettings(const LayerSettingsEdit& edit) {
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < model_.document().project().layers->size(); ++i)
        if ((*model_.document().project().layers)[i].id == edit.layerID) index = i;
    if (!index) return;
    const std::optional<LayerLaserSettings> laser =
        edit.hasLaser ? std::optional<LayerLaserSettings>(LayerLaserSettings(edit.values)) : std::nullopt;
    const std::string name = text::trim(edit.name, " \t");
    ParameterValues output = edit.output;
    output.sanitize(Layer::outputParameters());
    const std::optional<double> depth = committedCutDepth(edit, model_.document().project().job.units);
    // None for a color that can't be normalized; the layer then keeps its old one, as it keeps its
    // name when the new one is blank.
    const std::optional<std::string> color = Layer::normalizedColor(edit.color);
    const ToolpathRegistry& registry = model_.plugins().toolpaths();
    model_.document().mutate("Layer settings", [&](Project& p) {
        Layer& layer = p.layers.mutate()[*index];
        layer.laser = laser;
        layer.cutDepth = depth;
        layer.priority = output.integer("priority", 0);
        layer.output = output.boolValue("output", true);
        if (!name.empty()) layer.name = name;
        if (color) layer.color = *color;
        // Both calls get only the layer's id, so the new settings must already be in the project.
        p.applyLayerLaserSettings(edit.layerID, registry);
        p.applyLayerDepth(edit.layerID);
    });
    // Cleared last, since `edit` may refer to layerSettingsEdit_ itself.
    setLayerSettingsEdit(std::nullopt);
}

} // namespace quarn
