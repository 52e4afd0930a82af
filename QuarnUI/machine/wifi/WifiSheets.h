#pragma once

namespace quarn {

class TaskQueue;

// Puts the nearby-networks sheet behind the machine windows' network choice
// and the Wi-Fi machine finder behind the help card's "Find on Wi-Fi…".
void registerWifiSheets(TaskQueue& main);

} // namespace quarn
