/*
 * Activating the plug-in adds a single shared STEP importer, set to the top view, to the host's
 * importer registry.
 */
#include "QuarnSTEPPlugin/STEPPlugin.h"

#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/STEP/STEPVectorImporter.h"
#include "QuarnKit/Plugins/PluginHost.h"

namespace quarn {

void STEPPlugin::activate(PluginHost& host) {
    host.importers().registerImporter(std::make_shared<STEPVectorImporter>(STEPOutlines::View::top, true));
}

} // namespace quarn
