/*
 * Connects the live-event routes to the models of the running application. Each route is a small
 * closure that looks up its target through the application model at the moment of the call, so
 * nothing is cached between calls. The closures share one guarded pointer, which turns null when
 * the model is destroyed, and they test it before any use.
 */
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/LiveEventRoutes.h"

#include <QPointer>

#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Cloud.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/OpenDesignUpdates.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/SyncedPrefsModel.h"
#include "QuarnUI/toolsync/ToolSyncModel.h"

namespace quarn {

LiveEventRoutes LiveEventRoutes::app(AppModel& model) {
    const QPointer<AppModel> weak(&model);
    LiveEventRoutes routes;
    routes.syncFiles = [weak](Done done) {
        // `done` is called even with the model gone, because a caller that runs routes in sequence
        // waits for it before starting the next.
        if (!weak) return done();
        weak->imports().cloudFiles().syncNow(std::move(done));
    };
    // The time of the change is not used by the watcher.
    routes.openDesignChanged = [weak](const std::string& fileID, std::int64_t rev,
                                      const std::optional<std::string>& deviceName, double, Done done) {
        if (!weak) return done();
        weak->imports().designUpdates().remoteRevisionAvailable(fileID, rev, deviceName, std::move(done));
    };
    routes.syncTools = [weak](Done done) {
        if (!weak) return done();
        weak->stores().toolSync().syncNow(std::move(done));
    };
    routes.syncPrefs = [weak](Done done) {
        if (!weak) return done();
        weak->stores().syncedPrefs().syncNow(std::move(done));
    };
    routes.conversionFinished = [weak](const std::optional<std::string>& id) {
        if (!weak) return;
        CloudSession* session = weak->cloud().account().session();
        if (!session) return;
        // An id settles that one conversion; without one, the session wakes the polls of those
        // still waiting.
        if (id)
            session->conversionFinished(*id);
        else
            session->wakeConversionPolls();
    };
    routes.poll = [weak] {
        if (!weak) return;
        weak->imports().cloudFiles().pollIfDue(weak->clock().wallClock());
        weak->stores().toolSync().pollIfDue(weak->clock().wallClock());
        weak->stores().syncedPrefs().pollIfDue();
    };
    routes.modeChanged = [weak](LiveSyncMode mode) {
        if (!weak) return;
        CloudFilesModel& files = weak->imports().cloudFiles();
        // The files model is told only of a real change, whereas the session is told each time,
        // with true for `live` and false for the other modes.
        if (files.liveMode() != mode) files.setLiveMode(mode);
        if (CloudSession* session = weak->cloud().account().session())
            session->setLiveEventsConnected(mode == LiveSyncMode::live);
    };
    return routes;
}

} // namespace quarn
