#include "QuarnUI/machine/settings/UsbWatch.h"

#include <QDir>
#include <QPointer>

#include "QuarnCore/Machine/MachineEventLog.h"
#include "QuarnCore/Machine/UsbSerialDevices.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnPlatform/Usb/UsbSerialWatcher.h"
#include "QuarnUI/model/AppModel.h"

namespace quarn {

namespace {

// The log file with the home folder written as "~".
std::string shownLogFile() {
    const QString file = QString::fromStdString(MachineEventLog::logFile().string());
    const QString home = QDir::homePath();
    if (!home.isEmpty() && home != QStringLiteral("/") && file.startsWith(home + QLatin1Char('/')))
        return (QStringLiteral("~") + file.mid(home.size())).toStdString();
    return file.toStdString();
}

} // namespace

void usbPortAttached(AppModel& model, const UsbSerialPort& port) {
    const auto alert = UsbSerialDevices::attachAlert(port, shownLogFile());
    model.setAlert(AppModel::AlertMessage{Uuid::random(), alert.title, alert.message, std::nullopt});
    model.laserController().refreshPorts(false);
}

void startUsbWatcher(AppModel& model) {
    // One for the process, never stopped.
    static UsbSerialWatcher* watcher = new UsbSerialWatcher;
    QPointer<AppModel> app(&model);
    watcher->onAttach = [app](const UsbSerialPort& port) {
        if (app) usbPortAttached(*app, port);
    };
    watcher->start();
}

} // namespace quarn
