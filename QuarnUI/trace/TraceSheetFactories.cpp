/*
 * Creates the two trace dialogs from parts of the application model, so each sheet is handed the
 * named parts instead of the whole model. Neither function shows its dialog; the caller gets a
 * pointer to a new, heap-allocated one.
 */
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/trace/ImageTraceSheet.h"
#include "QuarnUI/trace/TraceDetailSheet.h"

namespace quarn {

QDialog* makeImageTraceSheet(AppModel& model, QWidget* parent) {
    // Designated initializers must keep the order in which the members are declared, so reordering
    // either side alone does not compile.
    return new ImageTraceSheet({.plugins = model.plugins(),
                                .settings = model.settings(),
                                .clock = model.clock(),
                                .dialogs = model.dialogs(),
                                .assistance = model.assistance(),
                                .imports = model.imports(),
                                .document = model.document(),
                                .editing = model.editing(),
                                .view = model.view()},
                               model.imports().imageTraceSeed(), parent);
}

QDialog* makeTraceDetailSheet(AppModel& model, QWidget* parent) {
    return new TraceDetailSheet({.toolpaths = model.toolpaths(),
                                 .imports = model.imports(),
                                 .document = model.document(),
                                 .editing = model.editing(),
                                 .messages = model.messages()},
                                parent);
}

} // namespace quarn
