#pragma once

#include <memory>
#include <vector>

#include "QuarnKit/Plugins/QuarnPlugin.h"

namespace quarn {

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

// The vector-tool plug-ins in their order of activation. Freehand and node
// editing come before the booleans, dimensions after the arrays; those three
// arrive with the canvas tools.
struct VectorToolsPlugins {
    static std::vector<std::shared_ptr<QuarnPlugin>> all();
};

} // namespace quarn
