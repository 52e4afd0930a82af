/*
 * Collects the topics a controller reports into one mask and emits them together from a zero-delay
 * timer.
 */
#include "QuarnUI/model/MachineControllerObject.h"

#include "QuarnCore/MachineControl/LaserController.h"

namespace quarn {

MachineControllerObject::MachineControllerObject(std::shared_ptr<LaserController> controller, QObject* parent)
    : QObject(parent), controller_(std::move(controller)) {
    // Named, so that the main thread's watchdog tells the machine windows' refreshes from others.
    turn_.setObjectName(QStringLiteral("machineController.changed"));
    turn_.setSingleShot(true);
    turn_.setInterval(0);
    connect(&turn_, &QTimer::timeout, this, [this] {
        // Cleared before the emit, so topics raised by a slot during it start a new round and
        // aren't wiped.
        const auto topics = pending_;
        pending_ = 0;
        Q_EMIT changed(topics);
    });
    controller_->setOnChange([this](LaserController::Topics topics) {
        pending_ |= topics;
        if (!turn_.isActive()) turn_.start();
    });
}

// The controller is shared and may live on, so the callback that captures this object goes first.
MachineControllerObject::~MachineControllerObject() { controller_->setOnChange({}); }

} // namespace quarn
