#pragma once

// A host window over a real controller whose sessions record what they are
// asked, on a manual main queue, for the machine widgets.

#include <memory>

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include "QuarnCore/tests/MachineControl/ControllerTestSupport.h"
#include "QuarnUI/model/MachineControllerObject.h"
#include "QuarnUI/tests/Inspector/WidgetSupport.h"

namespace quarn::machinetest {

using controllertest::connectIdentified;
using controllertest::ControllerRig;
using controllertest::RecordingSession;

struct MachineHost {
    explicit MachineHost(const std::string& noun = "laser",
                         const std::function<std::shared_ptr<WifiNetworkJoiner>(TaskQueue&)>& makeJoiner = {})
        : rig(noun, {}, nullptr, true, makeJoiner) {
        object = std::make_unique<MachineControllerObject>(rig.controller);
        window = std::make_unique<QWidget>();
        window->resize(480, 360);
        layout = new QVBoxLayout(window.get());
    }
    ~MachineHost() {
        window.reset();
        object.reset();
    }
    LaserController& controller() { return *rig.controller; }
    const std::vector<std::string>& jogs() const { return rig.local->jogs; }
    void connectIdentified() { controllertest::connectIdentified(rig); }
    // Shows the window and makes it the active one, so keys reach it.
    void showActive() {
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        testing::settle();
    }
    // Lets the controller's changes reach the views.
    void settle() {
        rig.main.runPending();
        testing::settle();
    }

    ControllerRig rig;
    std::unique_ptr<MachineControllerObject> object;
    std::unique_ptr<QWidget> window;
    QVBoxLayout* layout = nullptr;
};

} // namespace quarn::machinetest
