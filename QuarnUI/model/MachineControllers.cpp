// The two machine controllers of the application model and the hooks that tie
// them to the open project and the machine libraries.
#include <QFileSystemWatcher>
#include <QPointer>

#include "QuarnCore/JobRun/JobResumeStore.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/MachinePlatform.h"

namespace quarn {

namespace {

// Looks up by linear search and returns a copy, so a caller that edits the result must hand it to
// the library's update for the change to count. An unknown ID gives nullopt.
template <class P> std::optional<P> machineWithID(const MachineLibrary<P>& library, const Uuid& id) {
    for (const auto& machine : library.machines())
        if (machine.id == id) return machine;
    return std::nullopt;
}

} // namespace

// Made on the first call and kept in the member, so later calls return the same controller.
LaserController& AppModel::laserController() {
    if (!laserController_) laserController_ = makeController("laser");
    return *laserController_;
}

LaserController& AppModel::cncController() {
    if (!cncController_) cncController_ = makeController("machine");
    return *cncController_;
}

std::shared_ptr<LaserController> AppModel::makeController(const std::string& noun) {
    // An installed controllerKit_ replaces the real devices and network entirely. It is consulted
    // only here, so it has to be set before the controller is first asked for.
    ControllerKit kit = controllerKit_ ? controllerKit_(noun) : MachinePlatform::shared().kit(noun, clock_, settings_);
    // Copied out now, because the kit is moved into the controller on the next line.
    const auto deviceFolder = kit.deviceFolder;
    auto controller = LaserController::make(noun, std::move(kit));
    // The hooks hold the model weakly: a controller kept elsewhere outlives it harmlessly.
    QPointer<AppModel> model(this);
    auto& hooks = controller->hooks();
    hooks.onStepsFinished = [model](const std::vector<std::string>& ids) {
        if (model) model->tickRunSheetSteps(ids);
    };
    hooks.displayUnits = [model] { return model ? model->project().job.units : Units(Units::millimeters); };
    // The hooks live inside the controller, so a shared pointer captured in one of them would keep
    // the controller alive for good.
    std::weak_ptr<LaserController> weak = controller;
    if (noun == "laser") {
        // Returns true only when this call switched the setting off. A second rejection for the
        // same laser finds curvesAsArcs already false and returns false.
        hooks.onCurvesRejected = [model](const Uuid& id) {
            if (!model) return false;
            auto laser = machineWithID(model->lasers(), id);
            if (!laser || !laser->curvesAsArcs) return false;
            laser->curvesAsArcs = false;
            model->lasers().update(*laser);
            return true;
        };
        hooks.settingsProfile = [model]() -> std::optional<LaserMachine> {
            if (!model) return std::nullopt;
            return model->lasers().selected();
        };
        hooks.settingsFillIn = [model](const LaserMachine& laser) {
            if (model) model->lasers().update(laser);
        };
    } else {
        // Only the router the controller was set up with learns from it, never one picked meanwhile.
        hooks.routerSettingsFillIn = [model, weak](const GrblSettings& settings) {
            auto controller = weak.lock();
            if (!model || !controller || !controller->fields().machineID) return;
            auto router = machineWithID(model->routers(), *controller->fields().machineID);
            if (!router) return;
            // An empty result from adoptingSpeeds means there is nothing to store, and the library
            // is left alone.
            if (auto adopted = router->adoptingSpeeds(settings)) model->routers().update(*adopted);
        };
        hooks.routerUnitsLearned = [model](Units units, const std::optional<Uuid>& id) {
            if (!model || !id) return;
            auto router = machineWithID(model->routers(), *id);
            // Units that already match end here, so the library is not updated for nothing.
            if (!router || router->positionUnits == units) return;
            router->positionUnits = units;
            model->routers().update(*router);
        };
    }
    // The laser window offers USB devices as they are plugged in or out, without a relay browse.
    if (noun == "laser" && deviceFolder) {
        // The model owns the watcher, while the callback holds the controller weakly and does
        // nothing once it is gone.
        auto* watcher = new QFileSystemWatcher({QString::fromStdString(*deviceFolder)}, this);
        connect(watcher, &QFileSystemWatcher::directoryChanged, this, [weak] {
            if (auto c = weak.lock()) c->refreshPorts(false);
        });
    }
    controller->setResumeStore(JobResumeStore::standard(paths_.appData));
    controller->loadResumeRecord();
    // Installed anew by each controller made. The function reads both members when called, so it
    // doesn't matter which controller came last.
    controllers_ = [model] {
        ControllerStates states;
        if (!model) return states;
        // Reads the member and not cncController(), since asking for the state must not create a
        // controller.
        if (model->cncController_) states.cncConnected = model->cncController_->fields().connected;
        if (model->laserController_) states.laserConnected = model->laserController_->fields().connected;
        return states;
    };
    return controller;
}

} // namespace quarn
