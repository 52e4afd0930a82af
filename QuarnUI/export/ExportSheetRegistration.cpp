#include "QuarnUI/export/ExportSheet.h"
#include "QuarnUI/export/RunSheetView.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/registry/SheetRegistry.h"

namespace quarn {

// The registry hands each sheet the whole model; the sheets take only their facets.
void registerExportSheets() {
    if (!SheetRegistry::hasSheet(ViewRequests::Sheet::runSheet))
        SheetRegistry::registerSheet(
            ViewRequests::Sheet::runSheet,
            [](AppModel& model, QWidget* parent) -> QDialog* { return new RunSheetView(model, parent); });
    if (!SheetRegistry::hasSheet(ViewRequests::Sheet::exportGcode))
        SheetRegistry::registerSheet(
            ViewRequests::Sheet::exportGcode,
            [](AppModel& model, QWidget* parent) -> QDialog* { return new ExportSheet(model, parent); });
}

} // namespace quarn
