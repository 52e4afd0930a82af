// The account's live-event channel and silent sync pushes on the application model.
#include "QuarnUI/model/AppModel.h"

#include <QPointer>

#include "QuarnCore/Cloud/CloudLog.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Cloud/SyncPush.h"
#include "QuarnCore/Platform/SessionSignals.h"
#include "QuarnPlatform/Network/QtLiveSocket.h"
#include "QuarnPlatform/Network/QtWebSocketTransport.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/LiveEventsModel.h"
#include "QuarnUI/model/SyncedPrefsModel.h"
#include "QuarnUI/toolsync/ToolSyncModel.h"

namespace quarn {

// Made on first use from the account, the clock and the seams given to the model. The session is
// looked up through a callback, which yields nothing while the account has none.
LiveEventsModel& AppModel::liveEvents() {
    if (liveEvents_) return *liveEvents_;
    AccountModel* account = account_.get();
    LiveEventsModel::Services services{clock_};
    services.session = [account]() -> std::optional<LiveEventsModel::Session> {
        const std::shared_ptr<CloudSession> session = account->sharedSession();
        if (!session) return std::nullopt;
        TaskQueue* queue = &account->sessionQueue();
        // Held weakly, so the callbacks below do not keep alive a session that the account has let
        // go.
        const std::weak_ptr<CloudSession> weak = session;
        LiveEventsModel::Session s{session->baseURL(), session->clientHeader(), {}, {}};
        // The tokens are read on the account's session queue, and give is called there too, not on
        // the caller's stack. It receives nothing when the session has gone or holds no tokens.
        s.accessToken = [queue, weak](std::function<void(std::optional<std::string>)> give) {
            queue->post([weak, give = std::move(give)] {
                const auto session = weak.lock();
                give(session && session->tokens() ? std::optional(session->tokens()->accessToken) : std::nullopt);
            });
        };
        s.renew = [weak](const std::string& token, std::function<void(LiveTokenRenewal)> done) {
            const auto session = weak.lock();
            // A vanished session is reported as a failed renewal, so done is called on this path
            // as well.
            if (!session) return done(LiveTokenRenewal::failed);
            session->renewAccessToken(token, std::move(done));
        };
        return s;
    };
    services.installationID = [account] { return account->installationID(); };
    // An opener passed in with the services takes precedence over the Qt WebSockets one.
    services.opener = liveOpener_ ? liveOpener_ : QtLiveSocket::opener(clock_, QtWebSocketTransport::factory());
    services.path = networkPath_;
    services.signals = sessionSignals_;
    liveEvents_ = std::make_unique<LiveEventsModel>(std::move(services), LiveEventRoutes::app(*this));
    return *liveEvents_;
}

// Does nothing without session signals or once a watch exists, so repeated calls add no second
// watch.
void AppModel::followDesktopSession() {
    if (!sessionSignals_ || desktopWatch_) return;
    SessionSignals* signals = sessionSignals_;
    CloudFilesModel& files = cloudFiles();
    files.windowsAway = [signals] { return signals->windowsAway(); };
    desktopWatch_ = signals->watch([&files](SessionEvent event) {
        if (event == SessionEvent::becameActive) files.appBecameActive();
        if (event == SessionEvent::screenLocked) files.screenLockChanged(true);
        if (event == SessionEvent::screenUnlocked) files.screenLockChanged(false);
    });
}

namespace {

// State shared by the steps of one push. The result starts as new data and can only turn to
// failed, so one bad area decides the whole: files synced, tools offline and preferences synced
// ends as failed.
struct SyncPushRun {
    std::vector<SyncPushArea> areas;
    std::shared_ptr<SyncPushCompletion> done;
    SyncPushResult result = SyncPushResult::newData;
};

// One area at a time; a failure does not stop the later ones.
void syncPushStep(QPointer<AppModel> self, std::shared_ptr<SyncPushRun> run, std::size_t at) {
    // Ends the run after the last area, or early when the model is gone, so the completion gets
    // its answer either way. An empty area list finishes here at once with new data.
    if (!self || at >= run->areas.size()) return run->done->finish(run->result);
    const auto next = [self, run, at] { syncPushStep(self, run, at + 1); };
    switch (run->areas[at]) {
    case SyncPushArea::files:
        return self->cloudFiles().syncNow([self, run, next] {
            using C = CloudFilesStatus::Case;
            // If the model went away during the sync, the status is taken as synced and the result
            // stays as it was. The next step then ends the run.
            const C status = self ? self->cloudFiles().status().value : C::synced;
            if (status == C::problem || status == C::offline) run->result = SyncPushResult::failed;
            next();
        });
    case SyncPushArea::tools:
        return self->toolSync().syncNow([self, run, next] {
            if (self && (self->toolSync().error || self->toolSync().offline)) run->result = SyncPushResult::failed;
            next();
        });
    case SyncPushArea::prefs:
        return self->syncedPrefs().syncNow([self, run, next] {
            if (self && self->syncedPrefs().lastError()) run->result = SyncPushResult::failed;
            next();
        });
    }
    // A value that matches no case is passed over, so the run still reaches its end.
    next();
}

} // namespace

// While the live channel is connected the push is answered with no data and nothing is synced.
// Asking for the channel's state makes the live events model if it does not exist yet.
void AppModel::handleSyncPush(const std::vector<SyncPushArea>& areas, std::shared_ptr<SyncPushCompletion> done) {
    if (liveEvents().state().isConnected()) return done->finish(SyncPushResult::noData);
    std::string names;
    for (const SyncPushArea area : areas) names += (names.empty() ? "" : ", ") + std::string(rawValue(area));
    CloudLog::cloud().info("Sync push: " + names);
    syncPushStep(QPointer<AppModel>(this), std::make_shared<SyncPushRun>(SyncPushRun{areas, std::move(done)}), 0);
}

} // namespace quarn
