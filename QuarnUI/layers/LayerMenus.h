#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QString>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/model/Layers.h"

class QMenu;
class QWidget;

namespace quarn {

class Document;
class ModelChanges;
class PluginHost;
class Toolpaths;

// A layer's colour as drawn: black when its colour text does not read.
QColor layerColor(const Layer& layer);

// The user's text as a menu title: "&" is a letter, never a mnemonic.
QString menuTitle(const std::string& text);

// "Move to Layer": every layer in order, "✓ " before the toolpath's own; that
// one and locked layers are disabled, and the whole menu is while the
// toolpath's own layer is locked. Choosing moves the toolpath last on the layer.
void fillMoveToLayerMenu(QMenu& menu, const Document& document, Toolpaths& toolpaths, ModelChanges& changes,
                         const Uuid& toolpathID);
QMenu* makeMoveToLayerMenu(const Document& document, Toolpaths& toolpaths, ModelChanges& changes,
                           const Uuid& toolpathID, QWidget* parent);

// The strategies the user starts by hand for one machine, in registration order.
std::vector<ToolpathRegistry::StrategyPtr> addableStrategies(const PluginHost& plugins, MachineKind machine);
// "Add Toolpath": a section per machine, each sorted by label; disabled while the layer is locked.
void fillAddToolpathMenu(QMenu& menu, const PluginHost& plugins, Toolpaths& toolpaths, ModelChanges& changes,
                         const Layer& layer);

// The Layers panel menu's items as menu entries; each entry owns its action,
// so choosing an item of an older menu still runs its own.
void fillPanelMenu(QMenu& menu, const std::vector<Layers::LayersPanelMenuItem>& items);
// The named accessibility actions of the floating panel: enabled plain items,
// " (on)" after a checked one's title.
std::vector<std::pair<QString, std::function<void()>>> panelActions(Layers& layers);

} // namespace quarn
