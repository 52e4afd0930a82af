/*
 * Joins the USB serial watcher to the model: each port it reports raises an alert and renews the
 * laser controller's port list.
 */
#include "QuarnUI/machine/settings/UsbWatch.h"

#include <QDir>
#include <QPointer>

#include "QuarnCore/Machine/MachineEventLog.h"
#include "QuarnCore/Machine/UsbSerialDevices.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnPlatform/Usb/UsbSerialWatcher.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ModelChanges.h"

namespace quarn {

namespace {

// The log file with the home folder written as "~".
std::string shownLogFile() {
    const QString file = QString::fromStdString(MachineEventLog::logFile().string());
    const QString home = QDir::homePath();
    // With the home folder "/", the prefix tested below would be "//", so such a path is left in
    // full. Otherwise "/home/u/a.log" becomes "~/a.log".
    if (!home.isEmpty() && home != QStringLiteral("/") && file.startsWith(home + QLatin1Char('/')))
        return (QStringLiteral("~") + file.mid(home.size())).toStdString();
    return file.toStdString();
}

} // namespace

void usbPortAttached(Messages& messages, Machines& machines, const UsbSerialPort& port) {
    const auto alert = UsbSerialDevices::attachAlert(port, shownLogFile());
    messages.setAlert(Messages::AlertMessage{Uuid::random(), alert.title, alert.message, std::nullopt});
    machines.laserController().refreshPorts(false);
}

void startUsbWatcher(Messages& messages, Machines& machines) {
    // One for the process, never stopped.
    static UsbSerialWatcher* watcher = new UsbSerialWatcher;
    // Both belong to the model, so while it lives they do.
    QPointer<ModelChanges> app(&messages.changes());
    // Set before start(), because ports already present are reported too. The watcher lives as
    // long as the process and can report after the model is gone; app is then null, and the two
    // references are not used.
    watcher->onAttach = [app, &messages, &machines](const UsbSerialPort& port) {
        if (app)
            usbPortAttached(messages, machines, port);
    };
    watcher->start();
}

} // namespace quarn
