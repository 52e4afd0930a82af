#pragma once

#include <QWidget>

#include "QuarnCore/Project/Layer.h"

namespace quarn {

class Layers;
class ModelChanges;
class PluginHost;
class Toolpaths;

// The add-toolpath popover of a layer row: the strategies per machine in
// registration order; pressing one closes the popover and starts it on the layer.
class AddToolpathList : public QWidget {
public:
    AddToolpathList(const PluginHost& plugins, Toolpaths& toolpaths, Layers& layers, ModelChanges& changes,
                    const Layer& layer, QWidget* parent = nullptr);
};

} // namespace quarn
