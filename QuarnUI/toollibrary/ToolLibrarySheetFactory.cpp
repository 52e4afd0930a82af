/*
 * Builds the sheet from the parts of the application model.
 */
#include "QuarnUI/toollibrary/ToolLibrarySheet.h"
#include "QuarnUI/model/AppModel.h"

namespace quarn {

QDialog* makeToolLibrarySheet(AppModel& model, QWidget* parent) {
    // The facets are references, so the model must outlive the sheet. The model itself is also
    // passed as the source of change signals.
    return new ToolLibrarySheet({.plugins = model.plugins(),
                                 .clock = model.clock(),
                                 .dialogs = model.dialogs(),
                                 .stores = model.stores(),
                                 .document = model.document(),
                                 .messages = model.messages(),
                                 .view = model.view(),
                                 .changes = model},
                                std::nullopt, parent);
}

} // namespace quarn
