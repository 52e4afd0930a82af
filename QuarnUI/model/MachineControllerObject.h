#pragma once

#include <cstdint>
#include <memory>

#include <QObject>
#include <QTimer>

namespace quarn {

class LaserController;

// Publishes one controller to the windows: however many fields change in one
// event-loop turn, views hear `changed` once, in the next turn, with every
// topic (LaserController::Topic) the turn touched.
class MachineControllerObject : public QObject {
    Q_OBJECT
public:
    explicit MachineControllerObject(std::shared_ptr<LaserController> controller, QObject* parent = nullptr);
    ~MachineControllerObject() override;

    LaserController& controller() const { return *controller_; }

Q_SIGNALS:
    void changed(std::uint32_t topics);

private:
    std::shared_ptr<LaserController> controller_;
    QTimer turn_;
    std::uint32_t pending_ = 0;
};

} // namespace quarn
