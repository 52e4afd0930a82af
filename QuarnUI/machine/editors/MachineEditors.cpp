#include "QuarnUI/machine/editors/MachineEditors.h"

#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnUI/machine/editors/LaserMaterialSettingsSheet.h"
#include "QuarnUI/machine/editors/MachineEditorSheet.h"
#include "QuarnUI/machine/widgets/WindowGrowth.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Stores.h"

#include <QTimer>

namespace quarn {

namespace {

// Only what was read from the machine being edited: the controller may still
// hold another machine's settings from an earlier session.
EditorInputs inputsFrom(SettingsStore& settings, const Editing& editing, LaserController& controller,
                        const Uuid& machine) {
    EditorInputs inputs;
    const auto& f = controller.fields();
    if (f.settingsMachineID == machine) inputs.settings = f.settings;
    if (f.machineID == machine) inputs.identity = f.identity;
    inputs.units = editing.units();
    inputs.joiner = &controller.joiner();
    inputs.defaults = &settings;
    return inputs;
}

QDialog* opened(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    // Placed over its window, it may reach past the screen's bottom once the
    // window manager adds a title bar: the form scrolls inside instead.
    fitWindowToScreenWhenFramed(*dialog);
    // A window opened at its editor raises itself after showing it; the
    // editor comes up again once that is done, or it sits behind its window.
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->raise();
        dialog->activateWindow();
    });
    return dialog;
}

} // namespace

QDialog* openRouterEditor(QWidget* parent, SettingsStore& settings, const Editing& editing, Machines& machines,
                          const RouterMachine& machine) {
    const Uuid id = machine.id;
    auto* routers = &machines.routers();
    return opened(new RouterMachineEditor(
        machine, inputsFrom(settings, editing, machines.cncController(), id),
        [routers](const RouterMachine& m) { routers->update(m); }, [routers, id] { routers->remove(id); },
        parent));
}

QDialog* openLaserEditor(QWidget* parent, const LaserEditorFacets& model, const LaserMachine& machine) {
    const Uuid id = machine.id;
    auto* lasers = &model.machines.lasers();
    return opened(new LaserMachineEditor(
        machine, inputsFrom(model.settings, model.editing, model.machines.laserController(), id),
        [m = model](QWidget* over) { return openLaserMaterialSettings(over, m.stores, m.document, m.editing, m.changes); },
        [lasers](const LaserMachine& laser) { lasers->update(laser); }, [lasers, id] { lasers->remove(id); },
        parent));
}

QDialog* openLaserMaterialSettings(QWidget* parent, Stores& stores, const Document& document, const Editing& editing,
                                   ModelChanges& changes, std::optional<Uuid> selected) {
    auto* sheet = new LaserMaterialSettingsSheet(stores.toolLibrary(), editing.units(), document.project().job.species,
                                                 selected, parent);
    // A change made elsewhere (a sync, the Tool Library) shows at once.
    QObject::connect(&changes, &ModelChanges::changed, sheet, [sheet](ModelChanges::Change change) {
        if (change.testFlag(ModelChanges::Topic::Stores)) sheet->refresh();
    });
    return opened(sheet);
}

} // namespace quarn
