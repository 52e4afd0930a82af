/*
 * Hands the host one shared project importer and one shared tool-database importer, each through
 * its own registry, so neither depends on the other being registered.
 */
#include "QuarnCRVPlugin/CRVPlugin.h"

#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCRVPlugin/Core/CRVProjectImporter.h"
#include "QuarnCRVPlugin/Core/VTDBToolDatabaseImporter.h"
#include "QuarnKit/Plugins/PluginHost.h"

namespace quarn {

void CRVPlugin::activate(PluginHost& host) {
    host.importers().registerImporter(std::make_shared<crv::CRVProjectImporter>());
    host.toolImporters().registerImporter(std::make_shared<crv::VTDBToolDatabaseImporter>());
}

} // namespace quarn
