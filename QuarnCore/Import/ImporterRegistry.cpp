/*
 * Sets up the process-wide registries, each built on the first call of its shared().
 */
#include "QuarnCore/Import/ImporterRegistry.h"

#include "QuarnCore/Import/DXF/DXFVectorImporter.h"
#include "QuarnCore/Import/EPS/EPSVectorImporter.h"
#include "QuarnCore/Import/QuarnProjectImporter.h"
#include "QuarnCore/Import/SVG/SVGVectorImporter.h"

namespace quarn {

ImporterRegistry::ImporterRegistry(bool builtins) {
    if (!builtins) return;
    // The order counts: all() lists importers this way, and a later registration wins over an
    // earlier one for an extension that both list.
    registerImporter(std::make_shared<SVGVectorImporter>());
    registerImporter(std::make_shared<DXFVectorImporter>());
    registerImporter(std::make_shared<EPSVectorImporter>());
    registerImporter(std::make_shared<QuarnProjectImporter>());
}

ImporterRegistry& ImporterRegistry::shared() {
    static ImporterRegistry registry(true);
    return registry;
}

ToolImporterRegistry& ToolImporterRegistry::shared() {
    static ToolImporterRegistry registry;
    return registry;
}

} // namespace quarn
