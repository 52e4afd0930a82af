#include "QuarnUI/model/LiveEventRoutes.h"

#include <QPointer>

#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/SyncedPrefsModel.h"
#include "QuarnUI/toolsync/ToolSyncModel.h"

namespace quarn {

LiveEventRoutes LiveEventRoutes::app(AppModel& model) {
    const QPointer<AppModel> weak(&model);
    LiveEventRoutes routes;
    routes.syncFiles = [weak](Done done) {
        if (!weak) return done();
        // No cloud files model yet: nothing to sync.
        done();
    };
    routes.openDesignChanged = [weak](const std::string&, std::int64_t, const std::optional<std::string>&, double,
                                      Done done) {
        if (!weak) return done();
        done();
    };
    routes.syncTools = [weak](Done done) {
        if (!weak) return done();
        weak->toolSync().syncNow(std::move(done));
    };
    routes.syncPrefs = [weak](Done done) {
        if (!weak) return done();
        weak->syncedPrefs().syncNow(std::move(done));
    };
    routes.conversionFinished = [weak](const std::optional<std::string>& id) {
        if (!weak) return;
        CloudSession* session = weak->account().session();
        if (!session) return;
        if (id)
            session->conversionFinished(*id);
        else
            session->wakeConversionPolls();
    };
    routes.poll = [weak] {
        if (!weak) return;
        weak->toolSync().pollIfDue(weak->clock().wallClock());
        weak->syncedPrefs().pollIfDue();
    };
    routes.modeChanged = [weak](LiveSyncMode mode) {
        if (!weak) return;
        if (CloudSession* session = weak->account().session())
            session->setLiveEventsConnected(mode == LiveSyncMode::live);
    };
    return routes;
}

} // namespace quarn
