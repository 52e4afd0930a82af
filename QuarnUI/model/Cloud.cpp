// The cloud account, push, the live-event channel and silent sync pushes.
#include "QuarnUI/model/Cloud.h"

#include "QuarnCore/Cloud/AccountDeletionError.h"
#include "QuarnCore/Cloud/CloudLog.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Cloud/SyncPush.h"
#include "QuarnCore/Cloud/TavrenSite.h"
#include "QuarnCore/Foundation/BuildInfo.h"
#include "QuarnCore/Platform/SessionSignals.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnPlatform/Network/QtLiveSocket.h"
#include "QuarnPlatform/Network/QtWebSocketTransport.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/account/PushModel.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/LiveEventRoutes.h"
#include "QuarnUI/model/LiveEventsModel.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/SyncedPrefsModel.h"
#include "QuarnUI/toolsync/ToolSyncModel.h"

namespace quarn {

// Builds the account and push models over the borrowed services in s_ and ties their callbacks
// together. The account is made first, because the push model reads its installation ID and
// session through a raw pointer; the live-event channel waits for the first call to liveEvents().
// A silent push enters through onSyncPush, hops to the clock's queue, and goes through
// handleSyncPush into syncPushStep, which starts each area from the callback of the one before.
// Queued work holds life_ weakly and checks it before touching the Cloud, so a push that outlives
// it still finishes its completion.
Cloud::Cloud(Services services) : s_(std::move(services)) {
    AccountDeletionError::setPrivacyEmail(s_.settings.string("support.privacyEmail").value_or(""));
    TavrenSite::setHome(s_.settings.string(TavrenSite::settingKey));
    AccountModel::Services accountServices{s_.clock, s_.clock, s_.keyring ? *s_.keyring : s_.clock, s_.keys};
    accountServices.transport = s_.transport;
    accountServices.server =
        CloudServerChoice::from(s_.settings.string(CloudServerChoice::settingKey),
                                s_.serverOverride ? s_.serverOverride->c_str() : nullptr);
    accountServices.clientVersion = BuildInfo::current().display();
    accountServices.path = s_.networkPath;
    account_ = std::make_unique<AccountModel>(std::move(accountServices), &s_.owner);
    // The holders are told before done runs, so the account model goes on only after they have
    // been asked to forget.
    account_->onAccountDeleted = [this](const std::string& server, std::function<void()> done) {
        accountDeleted(server);
        done();
    };
    // The lambdas below keep this raw pointer. It holds because account_ is declared before push_
    // and liveEvents_ and is therefore destroyed after them.
    AccountModel* account = account_.get();
    push_ = std::make_unique<PushModel>(
        s_.settings, [account] { return account->installationID().value_or(""); },
        [account] { return account->session(); }, PushEnvironments::current(),
        PushDeviceRegistration::desktopBundleID, BuildInfo::current().display(), s_.clock, &s_.owner);
    // This device's registration goes before a session the application ends
    // itself, and is sent again when that session stays.
    PushModel* push = push_.get();
    account_->willEndSession = [push](std::function<void()> done) {
        push->registrar().unregister(std::move(done));
    };
    account_->sessionKept = [push](std::function<void()> done) { push->registrar().resend(std::move(done)); };
    // Nothing on Linux hands the push model a silent push yet; the route is ready for one.
    const std::weak_ptr<const bool> alive = life_;
    push_->onSyncPush = [this, alive](std::vector<SyncPushArea> areas,
                                      std::shared_ptr<SyncPushCompletion> done) {
        // A push can arrive after the Cloud has gone, so `this` stays untouched until the token is
        // checked, and the completion is finished either way.
        if (alive.expired())
            return done->finish(SyncPushResult::noData);
        // The Cloud can also go between the post and its turn on the queue, which is why the token
        // is checked a second time inside.
        s_.clock.post([this, alive, areas = std::move(areas), done] {
            if (!alive.expired())
                handleSyncPush(areas, done);
            else
                done->finish(SyncPushResult::noData);
        });
    };
    // Tool sync runs over the account's session and follows its state once made.
    s_.stores.toolSyncSession = [account] { return account->toolSyncService(); };
    // A null from madeToolSync drops the state, so an account change does not by itself bring tool
    // sync into being.
    account_->subscribeCloudAccount([this](const CloudAccountState& state) {
        if (ToolSyncModel* sync = s_.stores.madeToolSync())
            sync->follow(toolSyncState(state));
    });
}

// The watch is registered with sessionSignals, which the Cloud only points to, so it would stay
// registered there if it were not removed here.
Cloud::~Cloud() {
    unfollowDesktopSession();
}

// Can be called repeatedly: the reset leaves nothing to unwatch the second time. A set
// desktopWatch_ implies a non-null sessionSignals, since followDesktopSession returns early
// without one.
void Cloud::unfollowDesktopSession() {
    if (desktopWatch_)
        s_.sessionSignals->unwatch(*desktopWatch_);
    desktopWatch_.reset();
}

// The account, tool sync and cloud files are cleared only when the deletion happened on the server
// this account uses. The library row runs in both cases and gets the server to judge for itself,
// so a deletion elsewhere leaves this account signed in but can still end the library's session.
void Cloud::accountDeleted(const std::string& server) {
    if (TavrenAccountDeletion::sameServer(server, account_->server())) {
        account_->forgetDeletedAccount();
        if (accountDeletedRows_.toolSync)
            accountDeletedRows_.toolSync();
        if (accountDeletedRows_.cloudFiles)
            accountDeletedRows_.cloudFiles();
    }
    if (accountDeletedRows_.library)
        accountDeletedRows_.library(server);
}

LiveEventsModel& Cloud::liveEvents() {
    if (liveEvents_)
        return *liveEvents_;
    AccountModel* account = account_.get();
    LiveEventsModel::Services services{s_.clock};
    // Asked again whenever a session is needed, and nullopt while the account has none. The strong
    // pointer lives only for this call; the closures handed out hold weak ones, so the live
    // channel does not keep an ended session alive.
    services.session = [account]() -> std::optional<LiveEventsModel::Session> {
        const std::shared_ptr<CloudSession> session = account->sharedSession();
        if (!session)
            return std::nullopt;
        TaskQueue* queue = &account->sessionQueue();
        const std::weak_ptr<CloudSession> weak = session;
        LiveEventsModel::Session s{session->baseURL(), session->clientHeader(), {}, {}};
        // Tokens are read on the account's session queue, not on the caller's. By the time the
        // task runs the session may be gone or without tokens, and both give nullopt.
        s.accessToken = [queue, weak](std::function<void(std::optional<std::string>)> give) {
            queue->post([weak, give = std::move(give)] {
                const auto session = weak.lock();
                give(session && session->tokens() ? std::optional(session->tokens()->accessToken)
                                                  : std::nullopt);
            });
        };
        // An ended session answers failed at once, so the caller is not left waiting.
        s.renew = [weak](const std::string& token, std::function<void(LiveTokenRenewal)> done) {
            const auto session = weak.lock();
            if (!session)
                return done(LiveTokenRenewal::failed);
            session->renewAccessToken(token, std::move(done));
        };
        return s;
    };
    services.installationID = [account] { return account->installationID(); };
    services.opener =
        s_.liveOpener ? s_.liveOpener : QtLiveSocket::opener(s_.clock, QtWebSocketTransport::factory());
    services.path = s_.networkPath;
    services.signals = s_.sessionSignals;
    liveEvents_ = std::make_unique<LiveEventsModel>(std::move(services), s_.liveRoutes());
    return *liveEvents_;
}

// A second call does nothing while a watch is held, so the files model does not get each event
// twice. The watch keeps a reference to that model and has to be removed before the model goes.
void Cloud::followDesktopSession() {
    if (!s_.sessionSignals || desktopWatch_)
        return;
    SessionSignals* signals = s_.sessionSignals;
    CloudFilesModel& files = s_.cloudFiles();
    files.windowsAway = [signals] { return signals->windowsAway(); };
    desktopWatch_ = signals->watch([&files](SessionEvent event) {
        if (event == SessionEvent::becameActive)
            files.appBecameActive();
        if (event == SessionEvent::screenLocked)
            files.screenLockChanged(true);
        if (event == SessionEvent::screenUnlocked)
            files.screenLockChanged(false);
    });
}

namespace {

// State of one push, shared by the callbacks of its areas. The result starts as newData and can
// only change to failed: with files offline and tools fine, the push still ends as failed. An
// empty area list ends as newData.
struct SyncPushRun {
    std::vector<SyncPushArea> areas;
    std::shared_ptr<SyncPushCompletion> done;
    SyncPushResult result = SyncPushResult::newData;
};

// One area at a time; a failure does not stop the later ones.
// `self` is the cloud's services while `alive` holds.
void syncPushStep(std::weak_ptr<const bool> alive, Cloud::Services* self, std::shared_ptr<SyncPushRun> run,
                  std::size_t at) {
    // The single exit of the run: past the last area, or with the Cloud gone, done gets the result
    // gathered so far.
    if (alive.expired() || at >= run->areas.size())
        return run->done->finish(run->result);
    const auto next = [alive, self, run, at] { syncPushStep(alive, self, run, at + 1); };
    switch (run->areas[at]) {
    case SyncPushArea::files:
        return self->cloudFiles().syncNow([alive, self, run, next] {
            using C = CloudFilesStatus::Case;
            const C status = !alive.expired() ? self->cloudFiles().status().value : C::synced;
            if (status == C::problem || status == C::offline)
                run->result = SyncPushResult::failed;
            next();
        });
    case SyncPushArea::tools:
        return self->stores.toolSync().syncNow([alive, self, run, next] {
            // Being offline counts as a failure here even when no error is set.
            if (!alive.expired() && (self->stores.toolSync().error || self->stores.toolSync().offline))
                run->result = SyncPushResult::failed;
            next();
        });
    case SyncPushArea::prefs:
        return self->stores.syncedPrefs().syncNow([alive, self, run, next] {
            if (!alive.expired() && self->stores.syncedPrefs().lastError())
                run->result = SyncPushResult::failed;
            next();
        });
    }
    // An area value without a case above is passed over, so the run still reaches its finish.
    next();
}

} // namespace

void Cloud::handleSyncPush(const std::vector<SyncPushArea>& areas, std::shared_ptr<SyncPushCompletion> done) {
    // With the live channel connected nothing is synced and the push ends as noData. Asking for
    // the state makes the channel if this is its first use.
    if (liveEvents().state().isConnected())
        return done->finish(SyncPushResult::noData);
    std::string names;
    for (const SyncPushArea area : areas)
        names += (names.empty() ? "" : ", ") + std::string(rawValue(area));
    CloudLog::cloud().info("Sync push: " + names);
    // The steps get a pointer into this object, valid only while life_ holds; the shared run keeps
    // the areas and the completion alive between callbacks.
    syncPushStep(life_, &s_, std::make_shared<SyncPushRun>(SyncPushRun{areas, std::move(done)}), 0);
}

} // namespace quarn
