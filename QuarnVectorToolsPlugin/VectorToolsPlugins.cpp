/*
 * Connects the vector tools and commands to the host, grouped into plug-ins.
 * VectorToolsPlugins::all builds the plug-ins, and nothing is registered until activate is called
 * on one of them. Each activate creates its objects and hands them to the host's registries for
 * design tools, vector commands or canvas decorations, keeping no reference of its own.
 */
#include "QuarnVectorToolsPlugin/VectorToolsPlugins.h"

#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnVectorToolsPlugin/ArrayCommands.h"
#include "QuarnVectorToolsPlugin/BooleanCommand.h"
#include "QuarnVectorToolsPlugin/FreehandTools.h"
#include "QuarnVectorToolsPlugin/MeasureTool.h"
#include "QuarnVectorToolsPlugin/ModelTrimTool.h"
#include "QuarnVectorToolsPlugin/NestCommand.h"
#include "QuarnVectorToolsPlugin/NodeEditTool.h"
#include "QuarnVectorToolsPlugin/OffsetCommand.h"
#include "QuarnVectorToolsPlugin/SmoothCommands.h"

namespace quarn {

void FreehandAndSmoothingPlugin::activate(PluginHost& host) {
    host.designTools().registerTool(std::make_shared<FreehandTool>());
    host.designTools().registerTool(std::make_shared<CurveTool>());
    host.vectorCommands().registerCommand(std::make_shared<SmoothCommand>());
    host.vectorCommands().registerCommand(std::make_shared<RemoveSmoothingCommand>());
}

void NodeEditingPlugin::activate(PluginHost& host) {
    host.designTools().registerTool(std::make_shared<NodeEditTool>());
    host.designTools().registerTool(std::make_shared<ModelTrimTool>());
}

void ShapeBooleansPlugin::activate(PluginHost& host) {
    // One command object is made per kind, so a kind added to allKinds is registered without a
    // change here.
    for (BooleanCommand::Kind kind : BooleanCommand::allKinds)
        host.vectorCommands().registerCommand(std::make_shared<BooleanCommand>(kind));
}

void OffsetPlugin::activate(PluginHost& host) { host.vectorCommands().registerCommand(std::make_shared<OffsetCommand>()); }

void ArraysAndNestingPlugin::activate(PluginHost& host) {
    host.vectorCommands().registerCommand(std::make_shared<GridArrayCommand>());
    host.vectorCommands().registerCommand(std::make_shared<CircularArrayCommand>());
    host.vectorCommands().registerCommand(std::make_shared<NestCommand>());
}

// The decoration goes into a registry of its own, apart from the tool that is registered beside
// it.
void DimensionsPlugin::activate(PluginHost& host) {
    host.designTools().registerTool(std::make_shared<MeasureTool>());
    host.canvasDecorations().registerDecoration(std::make_shared<DimensionDecoration>());
}

// Each call makes new plug-in objects, so two calls share none. The order of the list is the order
// of activation and has to be kept when adding one.
std::vector<std::shared_ptr<QuarnPlugin>> VectorToolsPlugins::all() {
    return {std::make_shared<FreehandAndSmoothingPlugin>(), std::make_shared<NodeEditingPlugin>(),
            std::make_shared<ShapeBooleansPlugin>(), std::make_shared<OffsetPlugin>(),
            std::make_shared<ArraysAndNestingPlugin>(), std::make_shared<DimensionsPlugin>()};
}

} // namespace quarn
