/*
 * Puts two dialog factories into the shared sheet registry, one for the run sheet and one for the
 * G-code export. Registering builds no dialog: each factory runs when it is called, and takes its
 * facets from the model it is given then.
 */
#include "QuarnUI/export/ExportSheet.h"
#include "QuarnUI/export/RunSheetView.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/registry/SheetRegistry.h"

namespace quarn {

// The registry hands each sheet the whole model; the sheets take only their facets.
void registerExportSheets() {
    // The check leaves a factory already registered for this sheet in place, so calling this
    // function again changes nothing.
    if (!SheetRegistry::hasSheet(ViewRequests::Sheet::runSheet))
        SheetRegistry::registerSheet(
            ViewRequests::Sheet::runSheet,
            [](AppModel& model, QWidget* parent) -> QDialog* {
                // The parent owns the new dialog; with a null parent, the caller has to delete it.
                return new RunSheetView({.toolpaths = model.toolpaths(),
                                         .exports = model.exports(),
                                         .document = model.document(),
                                         .machines = model.machines(),
                                         .changes = model},
                                        parent);
            });
    if (!SheetRegistry::hasSheet(ViewRequests::Sheet::exportGcode))
        SheetRegistry::registerSheet(
            ViewRequests::Sheet::exportGcode,
            [](AppModel& model, QWidget* parent) -> QDialog* {
                // The change notifier is the model itself, so it is passed without an accessor,
                // unlike the other facets.
                return new ExportSheet({.settings = model.settings(),
                                        .clock = model.clock(),
                                        .toolpaths = model.toolpaths(),
                                        .generation = model.generation(),
                                        .exports = model.exports(),
                                        .document = model.document(),
                                        .fields = model.fields(),
                                        .arrays = model.arrays(),
                                        .view = model.view(),
                                        .machines = model.machines(),
                                        .changes = model},
                                       parent);
            });
}

} // namespace quarn
