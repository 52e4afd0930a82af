/*
 * Hands the host one shared instance of each contribution; a registry keeps the order in which
 * plug-ins are activated, so loading order decides where these appear.
 */
#include "QuarnSamplePlugin/SamplePlugin.h"

#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnSamplePlugin/BorderCommand.h"
#include "QuarnSamplePlugin/HelicalBoreStrategy.h"
#include "QuarnSamplePlugin/StarTool.h"

namespace quarn {

void SamplePlugin::activate(PluginHost& host) {
    host.toolpaths().registerStrategy(std::make_shared<HelicalBoreStrategy>());
    host.designTools().registerTool(std::make_shared<StarTool>());
    host.vectorCommands().registerCommand(std::make_shared<BorderCommand>());
}

} // namespace quarn
