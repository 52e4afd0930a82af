#pragma once

#include <memory>
#include <vector>

#include "QuarnKit/Plugins/QuarnPlugin.h"

namespace quarn {

// Registers the smoothing commands; the freehand and curve tools join them.
class FreehandAndSmoothingPlugin : public QuarnPlugin {
public:
    std::string id() const override { return "com.quarn.vector.freehand"; }
    std::string name() const override { return "Freehand, Curves and Smoothing"; }
    void activate(PluginHost& host) override;
};

// Registers the node tool and the model trim tool.
class NodeEditingPlugin : public QuarnPlugin {
public:
    std::string id() const override { return "com.quarn.vector.node-editing"; }
    std::string name() const override { return "Node Editing"; }
    void activate(PluginHost& host) override;
};

// Registers weld, subtract and intersect.
class ShapeBooleansPlugin : public QuarnPlugin {
public:
    std::string id() const override { return "com.quarn.vector.booleans"; }
    std::string name() const override { return "Weld, Subtract, Intersect"; }
    void activate(PluginHost& host) override;
};

// Registers the offset command.
class OffsetPlugin : public QuarnPlugin {
public:
    std::string id() const override { return "com.quarn.vector.offset"; }
    std::string name() const override { return "Offset Vectors"; }
    void activate(PluginHost& host) override;
};

// Registers the grid and circular arrays and nesting.
class ArraysAndNestingPlugin : public QuarnPlugin {
public:
    std::string id() const override { return "com.quarn.vector.arrays-nesting"; }
    std::string name() const override { return "Arrays and Nesting"; }
    void activate(PluginHost& host) override;
};

// Registers the measure tool and the drawing of kept dimensions.
class DimensionsPlugin : public QuarnPlugin {
public:
    std::string id() const override { return "com.quarn.vector.dimensions"; }
    std::string name() const override { return "Dimensions and Measuring"; }
    void activate(PluginHost& host) override;
};

// The vector-tool plug-ins in their order of activation.
struct VectorToolsPlugins {
    static std::vector<std::shared_ptr<QuarnPlugin>> all();
};

} // namespace quarn
