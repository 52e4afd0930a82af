#include "QuarnUI/machine/editors/MachineEditors.h"

#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnUI/machine/editors/LaserMaterialSettingsSheet.h"
#include "QuarnUI/machine/editors/MachineEditorSheet.h"
#include "QuarnUI/machine/widgets/WindowGrowth.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/Stores.h"

#include <QTimer>

namespace quarn {

namespace {

EditorInputs inputsFrom(AppModel& model, LaserController& controller) {
    EditorInputs inputs;
    inputs.settings = controller.fields().settings;
    inputs.identity = controller.fields().identity;
    inputs.units = model.editing().units();
    inputs.joiner = &controller.joiner();
    inputs.defaults = &model.settings();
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

QDialog* openRouterEditor(QWidget* parent, AppModel& model, const RouterMachine& machine) {
    const Uuid id = machine.id;
    auto* routers = &model.machines().routers();
    return opened(new RouterMachineEditor(
        machine, inputsFrom(model, model.machines().cncController()),
        [routers](const RouterMachine& m) { routers->update(m); }, [routers, id] { routers->remove(id); },
        parent));
}

QDialog* openLaserEditor(QWidget* parent, AppModel& model, const LaserMachine& machine) {
    const Uuid id = machine.id;
    auto* lasers = &model.machines().lasers();
    AppModel* m = &model;
    return opened(new LaserMachineEditor(
        machine, inputsFrom(model, model.machines().laserController()),
        [m](QWidget* over) { return openLaserMaterialSettings(over, *m); },
        [lasers](const LaserMachine& laser) { lasers->update(laser); }, [lasers, id] { lasers->remove(id); },
        parent));
}

QDialog* openLaserMaterialSettings(QWidget* parent, AppModel& model, std::optional<Uuid> selected) {
    auto* sheet = new LaserMaterialSettingsSheet(model.stores().toolLibrary(), model.editing().units(),
                                                 model.document().project().job.species, selected, parent);
    // A change made elsewhere (a sync, the Tool Library) shows at once.
    QObject::connect(&model, &AppModel::changed, sheet, [sheet](AppModel::Change change) {
        if (change.testFlag(AppModel::Topic::Stores)) sheet->refresh();
    });
    return opened(sheet);
}

} // namespace quarn
