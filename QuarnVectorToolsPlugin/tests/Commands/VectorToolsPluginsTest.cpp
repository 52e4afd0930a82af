/*
 * Loads the complete set of vector tool plugins into a host and checks what ends up registered:
 * commands, design tools, one canvas decoration and the list of loaded plugins. Order matters
 * throughout, since the lists are compared position by position. Each test then loads one plugin a
 * second time and expects its entries to be replaced where they stand, neither appended nor moved.
 */
#include <gtest/gtest.h>

#include "QuarnCore/AI/ChatProviderRegistry.h"
#include "QuarnCore/AI/ImageGeneratorRegistry.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnVectorToolsPlugin/VectorToolsPlugins.h"

namespace quarn {
namespace {

// Pins ids, titles and symbols together with their positions. Adding, removing or reordering a
// command means changing the table, and also the fixed indexes used after the loop.
TEST(VectorToolsPlugins, RegisterTheCommandsInOrderWithTheirIdentities) {
    ToolpathRegistry toolpaths(true);
    PostProcessorRegistry posts(true);
    ImporterRegistry importers(true);
    ToolImporterRegistry toolImporters;
    ImageGeneratorRegistry generators;
    ChatProviderRegistry providers;
    // Locals are destroyed in reverse order, so the registries declared above outlive the host
    // built on them.
    PluginHost host(toolpaths, posts, importers, toolImporters, generators, providers);
    host.load(VectorToolsPlugins::all());

    struct Row {
        const char *id, *title, *symbol;
        bool hasParameters;
    };
    const Row rows[] = {
        {"com.quarn.vector.smooth", "Smooth", "wand.and.rays", true},
        {"com.quarn.vector.unsmooth", "Remove Smoothing", "scribble", false},
        {"com.quarn.vector.weld", "Weld", "square.on.square.squareshape.controlhandles", false},
        {"com.quarn.vector.subtract", "Subtract", "square.on.square.dashed", false},
        {"com.quarn.vector.intersect", "Intersect", "square.on.square.intersection.dashed", false},
        {"com.quarn.vector.offset", "Offset", "square.dashed.inset.filled", true},
        {"com.quarn.vector.grid-array", "Grid Array", "square.grid.3x2", true},
        {"com.quarn.vector.circular-array", "Circular Array", "circle.dotted", true},
        {"com.quarn.vector.nest", "Nest Parts", "square.grid.3x3.square", true},
    };
    const auto& list = host.vectorCommandList();
    // Must stop the test on a mismatch, because the loop below indexes the table by the length of
    // the list.
    ASSERT_EQ(list.size(), std::size(rows));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]->id(), rows[i].id);
        EXPECT_EQ(list[i]->title(), rows[i].title);
        EXPECT_EQ(list[i]->symbol(), rows[i].symbol);
        EXPECT_FALSE(list[i]->summary().empty());
        // Both sides are negated: a command without parameters has an empty list, and its row says
        // false.
        EXPECT_EQ(list[i]->parameters().empty(), !rows[i].hasParameters);
    }
    // Positions 6 and 8 are the grid array and the nesting command in the table above.
    EXPECT_EQ(list[6]->summary(), "Copy the selection in rows and columns, starting from where it is.");
    EXPECT_EQ(list[8]->summary(),
              "Pack the selected parts onto the material, largest first. Each group is one part; parts are packed by "
              "their bounding boxes.");

    // Plugins are listed in load order and have ids of their own. A plugin and a command may share
    // one, as com.quarn.vector.offset does, and one plugin can supply several commands, so the two
    // lists differ in length.
    const std::vector<PluginHost::LoadedPlugin> loaded = {
        {"com.quarn.vector.freehand", "Freehand, Curves and Smoothing", "1.0"},
        {"com.quarn.vector.node-editing", "Node Editing", "1.0"},
        {"com.quarn.vector.booleans", "Weld, Subtract, Intersect", "1.0"},
        {"com.quarn.vector.offset", "Offset Vectors", "1.0"},
        {"com.quarn.vector.arrays-nesting", "Arrays and Nesting", "1.0"},
        {"com.quarn.vector.dimensions", "Dimensions and Measuring", "1.0"},
    };
    EXPECT_EQ(host.loaded(), loaded);

    // A second activation leaves the commands in place, once each.
    host.load({std::make_shared<ShapeBooleansPlugin>()});
    // An unchanged count rules out duplicates, and weld still at index 2 rules out removal
    // followed by appending at the end.
    ASSERT_EQ(host.vectorCommandList().size(), std::size(rows));
    EXPECT_EQ(host.vectorCommandList()[2]->id(), "com.quarn.vector.weld");
}

// Flattens the host's tools to their ids in host order, so that one vector comparison covers
// content, order and duplicates.
std::vector<std::string> toolIDs(const PluginHost& host) {
    std::vector<std::string> out;
    for (const auto& tool : host.designTools().tools()) out.push_back(tool->id());
    return out;
}

TEST(VectorToolsPlugins, RegisterTheToolsInOrderAndASecondActivationReplacesThemInPlace) {
    ToolpathRegistry toolpaths(true);
    PostProcessorRegistry posts(true);
    ImporterRegistry importers(true);
    ToolImporterRegistry toolImporters;
    ImageGeneratorRegistry generators;
    ChatProviderRegistry providers;
    PluginHost host(toolpaths, posts, importers, toolImporters, generators, providers);
    host.load(VectorToolsPlugins::all());
    const std::vector<std::string> tools = {"com.quarn.vector.freehand", "com.quarn.vector.curve",
                                            "com.quarn.vector.nodes", "com.quarn.vector.trim-model",
                                            "com.quarn.vector.measure"};
    EXPECT_EQ(toolIDs(host), tools);
    // Fetched before the second load, so that the later inequality has the earlier tool to compare
    // with.
    const auto first = host.designTools().tool("com.quarn.vector.nodes");
    EXPECT_EQ(first->label(), "Nodes");
    EXPECT_EQ(first->symbol(), "point.3.connected.trianglepath.dotted");

    ASSERT_EQ(host.canvasDecorations().all().size(), 1u);
    EXPECT_EQ(host.canvasDecorations().all()[0]->id(), "com.quarn.vector.dimensions");

    host.load({std::make_shared<NodeEditingPlugin>()});
    EXPECT_EQ(toolIDs(host), tools);
    // The id list alone cannot tell a replaced tool from one left untouched. Comparing with the
    // earlier tool shows that activation installed a new object under the same id.
    EXPECT_NE(host.designTools().tool("com.quarn.vector.nodes"), first) << "a fresh tool";
    // Runs after the second load, so it covers the reloaded plugin's entry as well.
    for (const auto& plugin : host.loaded()) EXPECT_EQ(plugin.version, "1.0") << plugin.id;
}

} // namespace
} // namespace quarn
