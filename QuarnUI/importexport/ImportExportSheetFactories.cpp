/*
 * Creates the import and export dialogs from the app model, each with the given parent. The two
 * import makers return null when no import is pending, so their callers have to check the result.
 */
#include "QuarnUI/importexport/ModelExportSheet.h"
#include "QuarnUI/importexport/ModelImportSheet.h"
#include "QuarnUI/importexport/STEPImportSheet.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Imports.h"

namespace quarn {

// The shell hands each sheet the whole model; the sheets take only their facets.
QDialog* makeModelImportSheet(AppModel& model, QWidget* parent) {
    // The optional is dereferenced in the constructor call below, so this test must come first.
    if (!model.imports().modelImport()) return nullptr;
    return new ModelImportSheet(model.imports(), model.document(), model.messages(), *model.imports().modelImport(),
                                parent);
}

QDialog* makeSTEPImportSheet(AppModel& model, QWidget* parent) {
    if (!model.imports().stepImport()) return nullptr;
    return new STEPImportSheet(model.settings(), model.imports(), model.document(), model.messages(),
                               *model.imports().stepImport(), parent);
}

QDialog* makeModelExportSheet(AppModel& model, QWidget* parent) {
    // Designated initializers must keep the order in which Facets declares its fields. AppModel
    // itself serves as the ModelChanges whose signal the sheet watches.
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
