// The sheet registry and the Settings panes hand their factories the whole
// model; here each sheet is given only the facets it takes.
#include <optional>

#include <QMessageBox>

#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/registry/SettingsPanes.h"
#include "QuarnUI/registry/SheetRegistry.h"
#include "QuarnUI/sheets/BarcodeForm.h"
#include "QuarnUI/sheets/BarcodeSheet.h"
#include "QuarnUI/sheets/JobFieldsSheet.h"
#include "QuarnUI/sheets/JobSetupSheet.h"
#include "QuarnUI/sheets/PostProcessorsSheet.h"

namespace quarn {

// Gives the registries a way to build each sheet from the model. Nothing is built here: each
// factory runs when its sheet is wanted and reads the model as it is then.
void registerJobSheets(bool replacing) {
    // Unless replacing, a sheet registered already (a test's stand-in) keeps its place.
    auto offer = [replacing](ViewRequests::Sheet sheet, SheetRegistry::Factory factory) {
        // When the sheet is already registered and replacing is false, the factory passed in is
        // simply dropped.
        if (replacing || !SheetRegistry::hasSheet(sheet))
            SheetRegistry::registerSheet(sheet, std::move(factory));
    };
    offer(ViewRequests::Sheet::jobSetup, [](AppModel& model, QWidget* parent) -> QDialog* {
        // The sheet starts from the job stored at the moment it opens. The model itself is passed
        // as changes, since it also serves as the ModelChanges interface.
        return new JobSetupSheet({.plugins = model.plugins(),
                                  .settings = model.settings(),
                                  .dialogs = model.dialogs(),
                                  .stores = model.stores(),
                                  .exports = model.exports(),
                                  .document = model.document(),
                                  .fields = model.fields(),
                                  .view = model.view(),
                                  .machines = model.machines(),
                                  .changes = model},
                                 model.document().project().job, parent);
    });
    offer(ViewRequests::Sheet::jobFields,
          [](AppModel& model, QWidget* parent) -> QDialog* { return new JobFieldsSheet(model.fields(), model.document(), model, parent); });
    // A hook through which the setup sheet can open the fields sheet with facets alone, without
    // knowing AppModel. It follows the same rule as offer: one set earlier stays unless replacing.
    if (replacing || !JobSetupSheet::fieldsSheet)
        JobSetupSheet::fieldsSheet = [](Fields& fields, const Document& document, ModelChanges& changes, QWidget* parent) -> QDialog* {
            return new JobFieldsSheet(fields, document, changes, parent);
        };
    offer(ViewRequests::Sheet::postProcessors, [](AppModel& model, QWidget* parent) -> QDialog* {
        // Opens on the post the job writes with.
        const auto post = model.exports().jobRouterPost();
        // A job with no router post passes nullopt, so the sheet opens without a post named for
        // it.
        return new PostProcessorsSheet(model.plugins(), model.dialogs(), model.stores(), model,
                                       post ? std::optional<std::string>(post->id) : std::nullopt, parent);
    });
    offer(ViewRequests::Sheet::barcode, [](AppModel& model, QWidget* parent) -> QDialog* {
        // The form's starting values are loaded from the settings each time the sheet opens.
        return new BarcodeSheet({.settings = model.settings(),
                                 .document = model.document(),
                                 .fields = model.fields(),
                                 .texts = model.texts(),
                                 .editing = model.editing(),
                                 .changes = model},
                                BarcodeForm::load(model.settings()), std::nullopt, parent);
    });
    // The pane doesn't go through offer, so it is registered on every call, whatever replacing
    // says.
    SettingsPanes::registerPane(ViewRequests::SettingsPane::posts, [](AppModel& model) -> QWidget* {
        return new PostProcessorSettingsView(model.plugins(), model.dialogs(), model.stores(), model);
    });
}

} // namespace quarn
