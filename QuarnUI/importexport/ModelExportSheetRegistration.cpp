#include "QuarnUI/importexport/ModelExportSheet.h"
#include "QuarnUI/model/AppModel.h"

namespace quarn {

// The sheet registry hands the sheet the whole model; the sheet takes only its facets.
QDialog* makeModelExportSheet(AppModel& model, QWidget* parent) {
    return new ModelExportSheet({.settings = model.settings(),
                                 .toolpaths = model.toolpaths(),
                                 .generation = model.generation(),
                                 .imports = model.imports(),
                                 .document = model.document(),
                                 .editing = model.editing(),
                                 .changes = model},
                                parent);
}

} // namespace quarn
