// The saved machines and the two machine controllers of the application
// model, with the hooks that tie them to the open project and the libraries.
#include "QuarnUI/model/Machines.h"

#include <cstdlib>

#include <QFileSystemWatcher>

#include "QuarnCore/JobRun/JobResumeStore.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnUI/model/MachinePlatform.h"
#include "QuarnUI/model/ModelChanges.h"

namespace quarn {

namespace {

// Returns a copy, so changes to it reach the library only through update. An ID that is no longer
// in the library gives nullopt, which the hooks treat as nothing to do.
template <class P> std::optional<P> machineWithID(const MachineLibrary<P>& library, const Uuid& id) {
    for (const auto& machine : library.machines())
        if (machine.id == id)
            return machine;
    return std::nullopt;
}

} // namespace

// Prepares the fallback store while its concrete type is still at hand, since refuseWrites is set
// on MemorySecretStore and the member only knows the base class.
Machines::Machines(Services services) : s_(std::move(services)) {
    auto none = std::make_unique<MemorySecretStore>();
    none->refuseWrites = true;
    noKeyChain_ = std::move(none);
}

Machines::~Machines() = default;

// Const, yet it creates the library on first use, which is why the member is mutable. A caller
// that only reads may therefore be the one that makes it.
MachineLibrary<RouterMachine>& Machines::routers() const {
    if (!routers_) {
        // The library is handed a store by reference. The header declares noKeyChain_ and s_ ahead
        // of both libraries, so they are destroyed after them; keep that order.
        routers_ = std::make_unique<MachineLibrary<RouterMachine>>(s_.appData + "/routers.json", s_.settings,
                                                                   s_.secrets ? *s_.secrets : *noKeyChain_);
        routers_->saveLater();
        // The callback captures the change hub and not this object, so the hub must outlive the
        // library.
        ModelChanges* changes = &s_.changes;
        routers_->onChange = [changes] { changes->publish(ModelChanges::Topic::Machines); };
    }
    return *routers_;
}

MachineLibrary<LaserMachine>& Machines::lasers() const {
    if (!lasers_) {
        // Automation points the laser library at a file of its own.
        const char* file = std::getenv("QUARN_LASER_LIBRARY");
        // An unset and an empty variable both lead to the data folder: with appData "/data" the
        // path is "/data/lasers.json". It is read once, when the library is made, so a later
        // change has no effect.
        const std::string path = file && *file ? std::string(file) : s_.appData + "/lasers.json";
        lasers_ = std::make_unique<MachineLibrary<LaserMachine>>(path, s_.settings,
                                                                 s_.secrets ? *s_.secrets : *noKeyChain_);
        lasers_->saveLater();
        ModelChanges* changes = &s_.changes;
        lasers_->onChange = [changes] { changes->publish(ModelChanges::Topic::Machines); };
    }
    return *lasers_;
}

// The first call builds the controller, and with it the sessions of its kit. Code that only wants
// to look uses madeLaserController, which may return null.
LaserController& Machines::laserController() {
    if (!laserController_)
        laserController_ = makeController("laser");
    return *laserController_;
}

LaserController& Machines::cncController() {
    if (!cncController_)
        cncController_ = makeController("machine");
    return *cncController_;
}

std::shared_ptr<LaserController> Machines::makeController(const std::string& noun) {
    // The replacement kit has to be installed before the first call for a controller, as one
    // already made keeps the kit it was given.
    ControllerKit kit =
        controllerKit_ ? controllerKit_(noun) : MachinePlatform::shared().kit(noun, s_.clock, s_.settings);
    // Read before the move below empties the kit.
    const auto deviceFolder = kit.deviceFolder;
    auto controller = LaserController::make(noun, std::move(kit));
    // The hooks hold the model weakly: a controller kept elsewhere outlives it harmlessly.
    const std::weak_ptr<const bool> alive = life_;
    Machines* model = this;
    auto& hooks = controller->hooks();
    // The stepsFinished callback is optional, so an empty one is skipped as well.
    hooks.onStepsFinished = [alive, model](const std::vector<std::string>& ids) {
        if (!alive.expired() && model->s_.stepsFinished)
            model->s_.stepsFinished(ids);
    };
    // Millimeters are the answer once the machines are gone, as there is no project left to ask.
    hooks.displayUnits = [alive, model] {
        return !alive.expired() ? model->s_.project.job.units : Units(Units::millimeters);
    };
    // Captured weakly because the hook is stored in the controller itself, and a strong reference
    // would be a cycle that never frees it.
    std::weak_ptr<LaserController> weak = controller;
    if (noun == "laser") {
        // True means that the laser's setting was changed by this call. The first rejection turns
        // curvesAsArcs off and stores it; a further one, or an unknown ID, returns false and
        // writes nothing.
        hooks.onCurvesRejected = [alive, model](const Uuid& id) {
            if (alive.expired())
                return false;
            auto laser = machineWithID(model->lasers(), id);
            if (!laser || !laser->curvesAsArcs)
                return false;
            laser->curvesAsArcs = false;
            model->lasers().update(*laser);
            return true;
        };
        hooks.settingsProfile = [alive, model]() -> std::optional<LaserMachine> {
            if (alive.expired())
                return std::nullopt;
            return model->lasers().selected();
        };
        hooks.settingsFillIn = [alive, model](const LaserMachine& laser) {
            if (!alive.expired())
                model->lasers().update(laser);
        };
    } else {
        // Only the router the controller was set up with learns from it, never one picked meanwhile.
        hooks.routerSettingsFillIn = [alive, model, weak](const GrblSettings& settings) {
            // The lock keeps the controller alive to the end of the hook, and machineID may be
            // unset when no saved machine was used.
            auto controller = weak.lock();
            if (alive.expired() || !controller || !controller->fields().machineID)
                return;
            auto router = machineWithID(model->routers(), *controller->fields().machineID);
            if (!router)
                return;
            if (auto adopted = router->adoptingSpeeds(settings))
                model->routers().update(*adopted);
        };
        hooks.routerUnitsLearned = [alive, model](Units units, const std::optional<Uuid>& id) {
            if (alive.expired() || !id)
                return;
            auto router = machineWithID(model->routers(), *id);
            // Equal units stop here, which spares the library an update each time the same units
            // are learned.
            if (!router || router->positionUnits == units)
                return;
            router->positionUnits = units;
            model->routers().update(*router);
        };
    }
    // The laser window offers USB devices as they are plugged in or out, without a relay browse.
    if (noun == "laser" && deviceFolder) {
        // The change hub serves as parent and context here, so the watcher can outlive these
        // machines. Its callback therefore touches nothing but the weakly held controller.
        auto* watcher = new QFileSystemWatcher({QString::fromStdString(*deviceFolder)}, &s_.changes);
        QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, &s_.changes, [weak] {
            if (auto c = weak.lock())
                c->refreshPorts(false);
        });
    }
    // The store goes in first, as the record loaded next comes from it.
    controller->setResumeStore(JobResumeStore::standard(s_.appData));
    controller->loadResumeRecord();
    // Replaced whenever a controller is made, with the same behavior each time: both members are
    // looked up at the call, so a controller made later is seen too. A copy called after the
    // machines are gone reports neither as connected.
    controllers_ = [alive, model] {
        ControllerStates states;
        if (alive.expired())
            return states;
        // The member is read directly, because cncController() would create a controller just to
        // report its state.
        if (model->cncController_)
            states.cncConnected = model->cncController_->fields().connected;
        if (model->laserController_)
            states.laserConnected = model->laserController_->fields().connected;
        return states;
    };
    return controller;
}

} // namespace quarn
