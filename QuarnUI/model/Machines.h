#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

class LaserController;
class ModelChanges;
class SecretStore;
class SettingsStore;
class TaskQueue;
struct ControllerKit;
struct LaserMachine;
class Project;
struct RouterMachine;
template <class P> class MachineLibrary;

// The saved routers and lasers, and the laser and CNC windows' controllers.
class Machines final {
  public:
    struct Services {
        ModelChanges& changes;
        SettingsStore& settings;
        TaskQueue& clock;
        const Project& project; // the open document, for the units controllers show
        std::string appData;
        // Where machine passwords live; none: nowhere new.
        std::shared_ptr<SecretStore> secrets;
        // A controller's finished run-sheet steps.
        std::function<void(const std::vector<std::string>& ids)> stepsFinished;
    };

    explicit Machines(Services services);
    Machines(const Machines&) = delete;
    Machines& operator=(const Machines&) = delete;
    ~Machines();

    // The machine libraries, routers.json and lasers.json in the data folder,
    // made on first use; QUARN_LASER_LIBRARY names another laser file. A
    // change raises Machines.
    MachineLibrary<RouterMachine>& routers() const;
    MachineLibrary<LaserMachine>& lasers() const;

    struct ControllerStates {
        bool cncConnected = false;
        bool laserConnected = false;
    };
    // The machine controllers' state; until the controller model is installed, none is connected.
    std::function<ControllerStates()>& controllers() { return controllers_; }
    const std::function<ControllerStates()>& controllers() const { return controllers_; }
    // The laser and CNC windows' controllers, made once on first use with the
    // model's hooks and kept while the model lives (MachineControllers.cpp).
    // `controllerKit` makes their sessions and services; absent: the real ones.
    LaserController& laserController();
    LaserController& cncController();
    // The controllers once made; none before, so looking never makes one.
    LaserController* madeLaserController() const { return laserController_.get(); }
    LaserController* madeCNCController() const { return cncController_.get(); }
    std::function<ControllerKit(const std::string& noun)>& controllerKit() { return controllerKit_; }

  private:
    std::shared_ptr<LaserController> makeController(const std::string& noun);

    Services s_;
    // Without a key chain, a store that takes nothing keeps an older file's
    // passwords in that file: held only in memory they were dropped from the
    // file and lost at quit.
    std::unique_ptr<SecretStore> noKeyChain_;
    mutable std::unique_ptr<MachineLibrary<RouterMachine>> routers_;
    mutable std::unique_ptr<MachineLibrary<LaserMachine>> lasers_;
    std::function<ControllerStates()> controllers_;
    std::function<ControllerKit(const std::string& noun)> controllerKit_;
    std::shared_ptr<LaserController> laserController_, cncController_;
    // Held weakly by the controllers' hooks: a controller kept elsewhere outlives these machines harmlessly.
    std::shared_ptr<const bool> life_ = std::make_shared<const bool>(true);
};

} // namespace quarn
