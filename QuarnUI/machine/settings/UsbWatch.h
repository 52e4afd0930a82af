#pragma once

namespace quarn {

class AppModel;
struct UsbSerialPort;

// Starts the process's USB watcher once; every serial port it reports, those
// present at start too, goes to `usbPortAttached`.
void startUsbWatcher(AppModel& model);

// A serial port found: the alert naming it, its chip's driver and the log,
// and the laser window's ports refreshed without a network browse.
void usbPortAttached(AppModel& model, const UsbSerialPort& port);

} // namespace quarn
