#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "QuarnCore/Cloud/LiveConnection.h"

namespace quarn {

class AppModel;

// What live events, fresh connections, polling ticks and mode changes drive.
// The asynchronous routes call `done` once their work has ended; all run on
// the main thread. The routes hold no state.
struct LiveEventRoutes {
    using Done = std::function<void()>;

    std::function<void(Done)> syncFiles;
    // File id, revision, the device that saved it (if named) and when (seconds since 2001).
    std::function<void(const std::string&, std::int64_t, const std::optional<std::string>&, double, Done)>
        openDesignChanged;
    std::function<void(Done)> syncTools;
    std::function<void(Done)> syncPrefs;
    // None: every waiting conversion.
    std::function<void(const std::optional<std::string>&)> conversionFinished;
    std::function<void()> poll;
    std::function<void(LiveSyncMode)> modeChanged;

    // The running application's routes; each finds the model gone and does nothing.
    static LiveEventRoutes app(AppModel& model);
};

} // namespace quarn
