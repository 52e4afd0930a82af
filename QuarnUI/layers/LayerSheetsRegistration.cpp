// The sheet registry hands its factories the whole model; here each sheet is
// given only the facets it takes.
#include "QuarnUI/layers/LayerToolpathsSheets.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/registry/SheetRegistry.h"

namespace quarn {

// Without replacing, a sheet that already has a factory keeps it, so the earlier registration
// wins; with replacing, this one takes over.
void registerLayerSheets(bool replacing) {
    auto offer = [replacing](ViewRequests::Sheet sheet, SheetRegistry::Factory factory) {
        if (replacing || !SheetRegistry::hasSheet(sheet))
            SheetRegistry::registerSheet(sheet, std::move(factory));
    };
    // The factory captures nothing and takes its facets from the model passed in when it runs, so
    // registering needs no model. The model itself is handed over as the source of change signals,
    // here and for the laser sheet.
    offer(ViewRequests::Sheet::routerLayerToolpaths, [](AppModel& model, QWidget* parent) -> QDialog* {
        return new RouterLayerToolpathsSheet({.plugins = model.plugins(),
                                              .stores = model.stores(),
                                              .toolpaths = model.toolpaths(),
                                              .document = model.document(),
                                              .changes = model},
                                             parent);
    });
    offer(ViewRequests::Sheet::laserLayerToolpaths, [](AppModel& model, QWidget* parent) -> QDialog* {
        return new LaserLayerToolpathsSheet(model.toolpaths(), model.document(), model, parent);
    });
}

} // namespace quarn
