#pragma once

namespace quarn {

class Machines;
class Messages;
struct UsbSerialPort;

// Starts the process's USB watcher once; every serial port it reports, those
// present at start too, goes to `usbPortAttached`.
void startUsbWatcher(Messages& messages, Machines& machines);

// A serial port found: the alert naming it, its chip's driver and the log,
// and the laser window's ports refreshed without a network browse.
void usbPortAttached(Messages& messages, Machines& machines, const UsbSerialPort& port);

} // namespace quarn
