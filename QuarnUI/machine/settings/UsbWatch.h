#pragma once

namespace quarn {

class AppModel;

// Starts the process's USB watcher once: every serial port it reports, those
// present at start too, refreshes the laser window's ports without a network browse.
void startUsbWatcher(AppModel& model);

} // namespace quarn
