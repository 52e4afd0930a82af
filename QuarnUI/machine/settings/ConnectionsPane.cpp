/*
 * Shows a settings pane that switches the Raspberry Pi search for two controllers, lists the
 * attached USB devices and probes a chosen serial port. The device list and the probe both come in
 * as functions, with defaults put in when the caller gives none. refresh() takes a new list and
 * rebuilds the rows; identify() marks a port, starts its probe and gets the report back through
 * the log and a call queued to the main thread. Rows are thrown away on each rebuild, so running
 * probes and finished reports are kept by port path in probing_ and results_.
 */
#include "QuarnUI/machine/settings/ConnectionsPane.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "QuarnCore/Machine/ControllerProbe.h"
#include "QuarnCore/Machine/MachineEventLog.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnPlatform/Serial/ControllerProbeRunner.h"
#include "QuarnPlatform/Usb/UsbSerialWatcher.h"
#include "QuarnUI/sheets/SheetParts.h"

namespace quarn {

namespace {

constexpr double probeListen = 1.5; // s per speed

QString plain(const std::string& text) { return QString::fromStdString(text); }

// The log's path with the home folder written as "~".
QString shownLogPath() {
    QString path = plain(MachineEventLog::logFile().string());
    const QString home = QDir::homePath();
    // The added slash makes only whole folder names match: with home "/home/u", "/home/u/logs/a"
    // becomes "~/logs/a", while "/home/u2/a" stays as it is.
    if (!home.isEmpty() && path.startsWith(home + "/")) path = "~" + path.mid(home.size());
    return path;
}

// A QLabel guesses its text format by default and would render a string that looks like markup.
// Text that comes from a device goes through here, so it is shown literally.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

std::string ConnectionsPane::infoLine(const UsbDeviceInfo& device) {
    std::string line = "USB ID " + UsbSerialDevices::usbID(device.vendor, device.product) +
                       fmt::format(" \u00b7 class {}", device.deviceClass);
    if (device.serialPorts.empty()) return line + " \u00b7 no serial port";
    line += " \u00b7 ";
    for (std::size_t i = 0; i < device.serialPorts.size(); ++i) {
        std::string port = device.serialPorts[i];
        // Works on a copy, because the full path in device.serialPorts is still the key for
        // probes, results and buttons. Each search starts again at the front until nothing is left
        // to remove: "/dev/ttyUSB0" becomes "ttyUSB0".
        for (std::size_t at; (at = port.find("/dev/")) != std::string::npos;) port.erase(at, 5);
        line += (i ? ", " : "") + port;
    }
    return line;
}

// Keeps the port's full path, unlike infoLine(), and starts the report on a line of its own, so a
// report of several lines stays together below its heading.
std::string ConnectionsPane::identifyEntry(const std::string& port, const UsbDeviceInfo& device,
                                           const std::string& report) {
    return "Identify " + port + " (" + device.name + ", USB ID " + UsbSerialDevices::usbID(device.vendor, device.product) +
           "):\n" + report;
}

ConnectionsPane::ConnectionsPane(LaserController& laser, LaserController& cnc, ListDevices list, Probe probe,
                                 QWidget* parent)
    : QWidget(parent), laser_(laser), cnc_(cnc), list_(std::move(list)), probe_(std::move(probe)) {
    setObjectName("connectionsPane");
    // Both defaults must be in place before the refresh() at the end of this constructor, which
    // already calls list_.
    if (!list_) list_ = [] { return UsbSerialWatcher::attachedDevices(); };
    if (!probe_)
        probe_ = [](const std::string& port, std::function<void(std::string)> done) {
            // The inner callback holds its own copy of done, since the run may finish after this
            // function has returned. The attempts are turned into one text here, so the pane deals
            // only with a finished report.
            ControllerProbeRunner::run(port, ControllerProbe::speeds, probeListen,
                                       [done](const std::vector<ControllerProbe::Attempt>& attempts) {
                                           done(ControllerProbe::report(attempts));
                                       });
        };

    auto* column = new QVBoxLayout(this);
    auto* connections = new QGroupBox("Connections", this);
    auto* connectionsColumn = new QVBoxLayout(connections);
    pi_ = new QCheckBox("Raspberry Pi over Wi-Fi", connections);
    pi_->setObjectName("usePi");
    // Set before the signal is connected, so showing the current setting doesn't write it back to
    // the controllers.
    pi_->setChecked(laser_.fields().usePi);
    // One box drives both controllers, while its state is read from laser_ alone. Both must
    // therefore be set together, or cnc_ could differ from what the box shows.
    connect(pi_, &QCheckBox::toggled, this, [this](bool on) {
        laser_.setUsePi(on);
        cnc_.setUsePi(on);
    });
    connectionsColumn->addWidget(pi_);
    connectionsColumn->addWidget(SheetParts::caption(
        "Off: Zided Evureru and DAD Odediri list only machines on a USB cable. On: they also find Raspberry Pis "
        "running Tavren Laser Server on your network, and have an Address\u2026 button for typing one in.",
        connections));
    column->addWidget(connections);

    auto* usb = new QGroupBox("USB devices on this computer", this);
    auto* usbColumn = new QVBoxLayout(usb);
    // The rows have a layout of their own, so a rebuild can clear them without touching the
    // Refresh button and the captions below.
    deviceRows_ = new QVBoxLayout;
    deviceRows_->setSpacing(10);
    usbColumn->addLayout(deviceRows_);
    auto* refreshRow = new QHBoxLayout;
    auto* refreshButton = new QPushButton("Refresh", usb);
    refreshButton->setObjectName("refreshDevices");
    connect(refreshButton, &QPushButton::clicked, this, &ConnectionsPane::refresh);
    refreshRow->addWidget(refreshButton);
    refreshRow->addStretch(1);
    QLabel* logged = SheetParts::caption("Plugged-in devices are also logged to " + shownLogPath(), usb);
    logged->setWordWrap(false);
    refreshRow->addWidget(logged);
    usbColumn->addLayout(refreshRow);
    usbColumn->addWidget(SheetParts::caption(
        "To identify a machine's controller (for example a Next Wave Shark), plug its USB cable into this computer, "
        "switch the machine on and press Refresh. A device with no serial port needs its maker's software. For one "
        "with a serial port, Identify Controller listens and sends only GRBL's status request (?), which never moves "
        "anything; disconnect Zided Evureru and DAD Odediri first.",
        usb));
    column->addWidget(usb);
    column->addStretch(1);

    for (LaserController* controller : {&laser_, &cnc_})
        listening_.push_back(controller->addChangeListener([this](LaserController::Topics topics) {
            if (topics & LaserController::Topic::connection) {
                refreshButtons();
                // toggled fires only when the state really changes, so a notice caused by the box
                // itself ends here instead of looping. When laser_ was changed elsewhere, the box
                // follows, and its toggled handler passes the value on to cnc_.
                pi_->setChecked(laser_.fields().usePi);
            }
        }));
    refresh();
}

// Probes still running share this flag. A report that arrives later finds it false and leaves the
// pane alone.
ConnectionsPane::~ConnectionsPane() { *alive_ = false; }

void ConnectionsPane::refresh() {
    // The whole list is replaced, but results_ is kept: a port that was unplugged and comes back
    // under the same path shows its earlier report again.
    devices_ = list_();
    rebuildDevices();
}

// Null for a port without a row. The pointer is good only until the next rebuild, which replaces
// the buttons.
QPushButton* ConnectionsPane::identifyButton(const std::string& port) const {
    const auto it = buttons_.find(port);
    return it == buttons_.end() ? nullptr : it->second;
}

void ConnectionsPane::rebuildDevices() {
    SheetParts::clear(deviceRows_);
    // These pointers belong to the rows just cleared, so they go before anything can look one up.
    buttons_.clear();
    // deviceRows_ is nested in the group box's layout, so this yields the group box, which becomes
    // the parent of each entry.
    QWidget* box = deviceRows_->parentWidget();
    for (const UsbDeviceInfo& device : devices_) {
        auto* entry = new QWidget(box);
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        std::string title = device.name;
        if (device.vendorName) title += " \u2014 " + *device.vendorName;
        // Names come from the device itself: shown as text, cut short when long.
        QLabel* heading = plainLabel(plain(title), entry);
        // Cut to 460 pixels as measured in the label's own font, vendor name included, so a long
        // name can't stretch the pane.
        heading->setText(heading->fontMetrics().elidedText(plain(title), Qt::ElideRight, 460));
        heading->setToolTip(plain(title));
        lines->addWidget(heading);
        QLabel* info = plainLabel(plain(infoLine(device)), entry);
        QFont mono("monospace");
        mono.setStyleHint(QFont::Monospace);
        // Scaled from the pane's own font, so it follows the user's text size: 10 points give 8.5.
        mono.setPointSizeF(font().pointSizeF() * 0.85);
        info->setFont(mono);
        info->setForegroundRole(QPalette::PlaceholderText);
        info->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(info);
        for (const std::string& port : device.serialPorts) {
            auto* row = new QHBoxLayout;
            auto* button = new QPushButton(entry);
            button->setObjectName(plain("identify:" + port));
            button->setToolTip(plain("Listen on " + port +
                                     ", and send only GRBL's status request (?), which never moves a machine"));
            // Port and device are captured by value, because a refresh replaces devices_ and
            // references into it would dangle.
            connect(button, &QPushButton::clicked, this, [this, port, device] { identify(port, device); });
            // Keyed by port path: if two devices named the same port, the later button would take
            // the entry.
            buttons_[port] = button;
            row->addWidget(button, 0, Qt::AlignTop);
            // A report sits beside its button once identify() has stored one. Without it the
            // stretch fills the space and keeps the button at the left.
            if (const auto result = results_.find(port); result != results_.end()) {
                QLabel* report = SheetParts::caption(plain(result->second), entry);
                report->setTextFormat(Qt::PlainText);
                report->setObjectName(plain("report:" + port));
                report->setTextInteractionFlags(Qt::TextSelectableByMouse);
                row->addWidget(report, 1);
            } else {
                row->addStretch(1);
            }
            lines->addLayout(row);
        }
        deviceRows_->addWidget(entry);
    }
    // The new buttons have no text yet; this call gives them their label and enabled state.
    refreshButtons();
}

void ConnectionsPane::refreshButtons() {
    // A connection on either controller blocks identifying on all ports, whereas a running probe
    // blocks only its own port, so several ports can be checked at once.
    const bool connected = laser_.fields().connected || cnc_.fields().connected;
    for (auto& [port, button] : buttons_) {
        const bool checking = probing_.count(port) != 0;
        button->setText(checking ? "Checking\u2026" : "Identify Controller");
        button->setEnabled(!checking && !connected);
    }
}

// Marks the port and drops its old report before the rebuild, so the row shows "Checking…" with
// nothing stale beside it. The disabled button is what keeps a port from being probed twice or
// while connected; this method makes no check of its own.
void ConnectionsPane::identify(const std::string& port, const UsbDeviceInfo& device) {
    probing_.insert(port);
    results_.erase(port);
    rebuildDevices();
    QPointer<ConnectionsPane> self(this);
    // A copy of the shared pointer, so the flag can still be read after the pane is gone.
    auto alive = alive_;
    probe_(port, [self, alive, port, device](std::string report) {
        // The probe's thread: the log first, then the pane on the main thread.
        MachineEventLog::note(identifyEntry(port, device, report));
        // The application object is the target because the pane may be destroyed while this thread
        // is still working. The queued call then runs on the application's thread, where widgets
        // may be touched.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, alive, port, report] {
                // Checked inside the queued call and not before it, since the pane can close while
                // the call waits in the queue. Pane and check share one thread, so it can't vanish
                // between the test and the lines below.
                if (!*alive || !self) return;
                self->probing_.erase(port);
                // Stored by port even if a refresh has dropped the device; the report then stays
                // unseen until that port is listed again.
                self->results_[port] = report;
                self->rebuildDevices();
            },
            Qt::QueuedConnection);
    });
}

} // namespace quarn
