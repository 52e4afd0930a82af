// The cloud files model's state, and how it follows the account.
#include "QuarnUI/model/CloudFilesModel.h"

#include <algorithm>

#include <QSysInfo>
#include <QThreadPool>
#include <fmt/format.h>

#include "QuarnCore/Cloud/CloudLog.h"
#include "QuarnCore/CloudFiles/CloudFiles.h"
#include "QuarnPlatform/Session/LinuxSessionSignals.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/RecentDesigns.h"

namespace quarn {

namespace {

const char* followStatusWord(const CloudFilesStatus& status) {
    switch (status.value) {
    case CloudFilesStatus::Case::synced: return "synced";
    case CloudFilesStatus::Case::syncing: return "syncing";
    case CloudFilesStatus::Case::offline: return "offline";
    case CloudFilesStatus::Case::overQuota: return "over quota";
    case CloudFilesStatus::Case::signedOut: return "signed out";
    case CloudFilesStatus::Case::problem: return "problem";
    }
    // The switch has no default, so this line covers a value outside the listed cases and gives it
    // the same word as a problem.
    return "problem";
}

} // namespace

CloudFilesModel::CloudFilesModel(SessionAccess session, std::optional<std::filesystem::path> support, TaskQueue& main,
                                 QObject* parent)
    : QObject(parent), main_(main), session_(std::move(session)), support_(std::move(support)) {
    recents_ = std::make_unique<RecentDesignList>(support_ ? std::optional<std::string>(support_->string())
                                                           : std::nullopt);
    recents_->onChange = [this] { emitChange(Field::recentLocal); };
    windowsAway = [] { return windowsAwayNow(); };
    // Captures the queue instead of the model, so a render that finishes after the model is gone
    // touches nothing of it here. `done` must check for itself whether its owner still exists.
    renderThumbnail = [queue = &main_](std::function<Rendered()> render, std::function<void(Rendered)> done) {
        backgroundPool().start([queue, render = std::move(render), done = std::move(done)] {
            Rendered png = render();
            queue->post([done, png = std::move(png)] { done(png); });
        });
    };
}

// The queue belongs to the caller, so a timer left in it could fire after the model is destroyed.
CloudFilesModel::~CloudFilesModel() { cancelTimers(); }

const std::vector<RecentDesign>& CloudFilesModel::recentLocal() const { return recents_->recentLocal(); }

void CloudFilesModel::setUnseenNotices(bool unseen) {
    unseenNotices_ = unseen;
    emitChange(Field::unseenNotices);
}

void CloudFilesModel::dismissNotice(const CloudFilesNotice& notice) {
    const auto gone = std::remove(notices_.begin(), notices_.end(), notice);
    // No match means nothing changed, so no signal is sent.
    if (gone == notices_.end()) return;
    notices_.erase(gone, notices_.end());
    emitChange(Field::notices);
}

void CloudFilesModel::setLiveMode(LiveSyncMode mode) {
    // Listeners hear only real changes, unlike setUnseenNotices(), which signals on every call.
    if (liveMode_ == mode) return;
    liveMode_ = mode;
    emitChange(Field::liveMode);
}

bool CloudFilesModel::windowsAwayNow() { return LinuxSessionSignals::windowsAwayNow(); }

// Takes the first name that isn't empty. If deviceName() gives "" and the host is "atlas", the
// result is "atlas"; if both are empty it is "computer".
std::string CloudFilesModel::device() const {
    if (deviceName) {
        std::string name = deviceName();
        if (!name.empty()) return name;
    }
    const std::string host = QSysInfo::machineHostName().toStdString();
    return host.empty() ? "computer" : host;
}

void CloudFilesModel::start(const AccountStream& account) {
    // Subscribes at most once, and not at all in the demonstration.
    if (demo_ || watching_) return;
    watching_ = true;
    const std::weak_ptr<int> life = life_;
    account([this, life](const CloudAccountState& state) {
        // The stream keeps this callback and may call it after the model is gone, so the life
        // token is checked before any member is read.
        if (life.expired() || !watching_) return;
        // Drops repeats before they are queued: states A, A, B lead to two calls of use(), for A
        // and B.
        if (lastState_ == state) return;
        lastState_ = state;
        main_.post([this, life, state] {
            // Checked again because the model can be destroyed between the post and this task.
            if (!life.expired()) use(state);
        });
    });
    // Coming to the front and the screen lock come from the owner (the desktop session's signals).
}

void CloudFilesModel::appBecameActive() { refreshSoon("app in front"); }

void CloudFilesModel::screenLockChanged(bool locked) {
    screenLocked_ = locked;
    if (!locked) refreshSoon("screen unlocked");
}

// States are applied strictly one after another: a later one waits for the
// earlier one's handling, engine opening and replay included.
void CloudFilesModel::use(const CloudAccountState& state) {
    states_.push_back(state);
    // While a state is being handled the new one just waits in the list; nextState() picks it up
    // when the current one calls its `done`.
    if (!applying_) nextState();
}

void CloudFilesModel::nextState() {
    if (states_.empty()) {
        applying_ = false;
        return;
    }
    applying_ = true;
    // Copied and removed before apply(), because apply() may call `done` at once. That re-enters
    // nextState(), which must already see the next state at the front.
    const CloudAccountState state = states_.front();
    states_.erase(states_.begin());
    const std::weak_ptr<int> life = life_;
    apply(state, [this, life] {
        if (!life.expired()) nextState();
    });
}

// Handles one state and calls `done` when it is finished, at once or on a later turn. A path that
// forgot `done` would leave `applying_` set and block every later state. The same account with an
// open engine just pauses or resumes; anything else tears down and starts afresh.
void CloudFilesModel::apply(const CloudAccountState& state, std::function<void()> done) {
    if (demo_ || state.kind == CloudAccountState::Kind::unknown) return done();
    // Live and lapsed both name an account; a lapsed one has no session user, so its engine stays
    // open but paused.
    const bool names = state.kind == CloudAccountState::Kind::live || state.kind == CloudAccountState::Kind::lapsed;
    const bool lapsed = state.kind == CloudAccountState::Kind::lapsed;
    const bool unverified = lapsed && state.emailUnverified;
    const std::string tag = CloudLog::tag(names ? std::optional<std::string>(state.id) : std::nullopt);

    // The engine is part of the test, so a known account whose engine failed to open goes through
    // the full opening again on its next state.
    if (names && accountResolved_ && accountID_ == state.id && engine_) {
        const bool wasPaused = paused_;
        paused_ = lapsed;
        pausedForEmail_ = unverified;
        emitChange(Field::paused);
        emitChange(Field::pausedForEmail);
        if (wasPaused && !lapsed) {
            CloudLog::cloud().log(fmt::format("Cloud files: account {} signed in again; replaying {} waiting upload(s)",
                                              tag, engine_->waiting()));
            const std::weak_ptr<int> life = life_;
            // `done` waits for the sync, so a state arriving during the replay is applied after
            // it. The engine may be gone by then, hence the fallbacks to 0 and to the last
            // published status.
            syncNow([this, life, done] {
                if (life.expired()) return;
                const std::int64_t left = engine_ ? engine_->waiting() : 0;
                CloudLog::cloud().log(fmt::format("Cloud files: replay done, {} still waiting, status {}", left,
                                                  followStatusWord(engine_ ? engine_->status() : status_)));
                done();
            });
            return;
        }
        if (!wasPaused && lapsed) {
            CloudLog::cloud().log(fmt::format(
                "Cloud files: paused, no session user for account {}{}; saves wait on this device", tag,
                unverified ? " (email not confirmed)" : ""));
            // Stops the scheduled drain and follow-up but keeps the engine, so the files waiting
            // in its queue stay there until the account signs in again.
            cancelTimers();
            publish();
        }
        return done();
    }
    // Signing out again when already signed out changes nothing. The first such state passes,
    // since `accountResolved_` is still false, and sets the status below.
    if (state.kind == CloudAccountState::Kind::signedOut && accountResolved_ && !accountID_) return done();

    const std::optional<std::string> before = accountID_;
    accountResolved_ = true;
    accountID_ = names ? std::optional<std::string>(state.id) : std::nullopt;
    paused_ = lapsed;
    pausedForEmail_ = unverified;
    // The old engine goes before anything is reset, so its callbacks can't write into the state of
    // the next account.
    engine_.reset();
    dropLoop();
    cancelTimers();
    schedule_ = CloudSyncSchedule();
    files_.clear();
    usage_.reset();
    links_.clear();
    notices_.clear();
    clearThumbnails();
    thumbnailsLoading_.clear();
    listed_ = false;
    waiting_ = 0;
    // Signals go out after every field is cleared, so a listener that reads several fields on the
    // first signal doesn't see a mix of old and new account.
    for (Field f : {Field::paused, Field::pausedForEmail, Field::files, Field::usage, Field::links, Field::notices,
                    Field::thumbnails, Field::listed, Field::waiting})
        emitChange(f);

    if (names && support_) {
        if (before && *before != state.id)
            CloudLog::cloud().log(fmt::format(
                "Cloud files: account changed ({} → {}); the earlier account's waiting files stay in its own queue",
                CloudLog::tag(before), tag));
        // The engine opens on a later turn of the queue; a state that came
        // meanwhile waits its turn, and the engine is kept only for the account still followed.
        const std::weak_ptr<int> life = life_;
        const std::string account = state.id;
        main_.post([this, life, account, lapsed, done] {
            if (life.expired()) return;
            openEngineFor(account, lapsed);
            done();
        });
        return;
    }
    // Reached with no account, or with one but no support folder; the status is signedOut in both
    // cases and the log tells them apart.
    CloudLog::cloud().log(fmt::format("Cloud files: stopped ({})", support_ ? "signed out" : "off"));
    status_ = CloudFilesStatus::signedOut();
    emitChange(Field::status);
    // Replays held back for an engine are dropped, as none will open for this state.
    early_.clear();
    done();
}

// A custom opener takes precedence; otherwise a session is needed. With neither, cloud files count
// as off and the status becomes signedOut.
void CloudFilesModel::openEngineFor(const std::string& account, bool lapsed) {
    EngineSpec spec{CloudFiles::root(*support_, account), account, device()};
    std::unique_ptr<CloudFilesEngine> opened;
    if (openEngine) {
        opened = openEngine(spec);
    } else if (CloudSession* session = session_ ? session_() : nullptr) {
        opened = std::make_unique<MainQueueCloudFiles>(
            MainQueueCloudFiles::Options{spec.root, spec.accountID, spec.device, session}, main_);
    }
    if (accountID_ != account) return; // another account came first: this engine goes unused
    const std::string tag = CloudLog::tag(account);
    if (!opened) {
        CloudLog::cloud().log("Cloud files: stopped (off)");
        status_ = CloudFilesStatus::signedOut();
        emitChange(Field::status);
        early_.clear();
        return;
    }
    engine_ = std::move(opened);
    CloudLog::cloud().log(fmt::format("Cloud files: {} for account {}, {} waiting", lapsed ? "paused" : "started", tag,
                                      engine_->waiting()));
    // The list is swapped out first, so a replay that adds to `early_` doesn't alter the vector
    // being walked. Replays need `engine_` set and run before the first publish and sync.
    for (auto& replay : std::exchange(early_, {})) replay();
    publish();
    // A lapsed account gets its engine but no sync; the sync follows when apply() sees the account
    // live again.
    if (!lapsed) {
        status_ = CloudFilesStatus::syncing();
        emitChange(Field::status);
        syncNow();
    }
}

// A dropped engine never answers its sync: whoever waits for it is let go.
void CloudFilesModel::dropLoop() {
    syncing_ = false;
    again_ = false;
    if (!loopWaiters_) return;
    // Waiters are posted, not called, so they run after the teardown in apply() has finished.
    // Emptying the shared vector also means that another holder of it finds nobody left to call a
    // second time.
    for (auto& waiter : std::exchange(*loopWaiters_, {})) main_.post(std::move(waiter));
    loopWaiters_.reset();
}

void CloudFilesModel::cancelTimers() {
    if (drainTask_) main_.cancel(*drainTask_);
    if (followUp_) main_.cancel(*followUp_);
    // The ids are forgotten once cancelled, so calling this again is harmless and no stale id is
    // cancelled later.
    drainTask_.reset();
    followUp_.reset();
}

} // namespace quarn
