#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QWidget>

#include "QuarnCore/Machine/UsbSerialDevices.h"

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace quarn {

class LaserController;

// The Connections pane of the settings: the Raspberry Pi search for both
// machine windows, the USB devices attached, and identifying the controller
// behind a serial port by listening and sending only "?".
class ConnectionsPane : public QWidget {
    Q_OBJECT
public:
    using ListDevices = std::function<std::vector<UsbDeviceInfo>()>;
    // Identifies the controller on a port; calls back on any thread with the report.
    using Probe = std::function<void(const std::string& port, std::function<void(std::string report)> done)>;

    // Absent: the attached devices through udev and the controller probe at its speeds, 1.5 s each.
    ConnectionsPane(LaserController& laser, LaserController& cnc, ListDevices list = {}, Probe probe = {},
                    QWidget* parent = nullptr);
    ~ConnectionsPane() override;

    // "Refresh".
    void refresh();
    // "Identify Controller" for one port of a listed device.
    void identify(const std::string& port, const UsbDeviceInfo& device);

    const std::vector<UsbDeviceInfo>& devices() const { return devices_; }
    const std::set<std::string>& probing() const { return probing_; }
    const std::map<std::string, std::string>& probeResults() const { return results_; }
    QCheckBox* piToggle() const { return pi_; }
    QPushButton* identifyButton(const std::string& port) const;

    // The information line of a device: "USB ID 1a86:7523 · class 255 · ttyUSB0".
    static std::string infoLine(const UsbDeviceInfo& device);
    // The log entry of an identification.
    static std::string identifyEntry(const std::string& port, const UsbDeviceInfo& device, const std::string& report);

private:
    void rebuildDevices();
    void refreshButtons();

    LaserController& laser_;
    LaserController& cnc_;
    ListDevices list_;
    Probe probe_;
    std::vector<UsbDeviceInfo> devices_;
    std::set<std::string> probing_;
    std::map<std::string, std::string> results_;
    QCheckBox* pi_ = nullptr;
    QVBoxLayout* deviceRows_ = nullptr;
    std::map<std::string, QPushButton*> buttons_;
    std::vector<std::shared_ptr<void>> listening_;
    // Outlives the pane for the probes still running.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quarn
