#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "QuarnCore/Machine/UsbSerialDevices.h"

class QSocketNotifier;
struct udev;
struct udev_device;
struct udev_monitor;

namespace quarn {

// Notices USB serial ports and USB devices through udev, logs a line for
// each to the machine event log, and tells the application about each
// serial port: those present at start, then each one plugged in. Main thread.
class UsbSerialWatcher : public QObject {
    Q_OBJECT
public:
    UsbSerialWatcher();
    ~UsbSerialWatcher() override;

    std::function<void(const UsbSerialPort&)> onAttach;
    std::function<void(const std::string& path)> onDetach;

    // Starts once; a failure leaves it stopped, so a later call tries again.
    void start();
    bool started() const { return monitor_ != nullptr; }

    // The USB devices attached now, by name.
    static std::vector<UsbDeviceInfo> attachedDevices();

private:
    void receive();
    void handle(udev_device* device);

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace quarn
