#include "QuarnUI/machine/settings/UsbWatch.h"

#include <QPointer>

#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnPlatform/Usb/UsbSerialWatcher.h"
#include "QuarnUI/model/AppModel.h"

namespace quarn {

void startUsbWatcher(AppModel& model) {
    // One for the process, never stopped.
    static UsbSerialWatcher* watcher = new UsbSerialWatcher;
    QPointer<AppModel> app(&model);
    watcher->onAttach = [app](const UsbSerialPort&) {
        if (app) app->laserController().refreshPorts(false);
    };
    watcher->start();
}

} // namespace quarn
