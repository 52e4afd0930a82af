/*
 * Decides when the tool library is synced with the account, runs one sync at a time and keeps the
 * outcome for the interface to read. Edits, polling, returning to the foreground, account changes
 * and direct requests all end in syncNow(), which drives runLoop(), runOnce() and finished().
 * Requests that arrive during a run are folded into one more run. Answers come back through the
 * main queue, and callbacks hold a weak_ptr that expires with the model, so late ones do nothing.
 * State is changed first and changed() called afterwards, so listeners see the new values.
 */
#include "QuarnUI/toolsync/ToolSyncModel.h"

#include <utility>

#include "QuarnCore/Cloud/CloudLog.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnCore/ToolSync/ToolSyncEngine.h"
#include "QuarnCore/Tools/ToolLibrary.h"

namespace quarn {

namespace {

void logLine(const std::string& text) { CloudLog::cloud().log("Tool sync: " + text); }

// A connection that could not be made or was cut; a TLS failure is not "offline".
bool isOffline(TransportError::Kind kind) {
    using K = TransportError::Kind;
    return kind == K::cannotConnect || kind == K::hostNotFound || kind == K::timedOut || kind == K::connectionLost;
}

} // namespace

ToolSyncModel::ToolSyncModel(ToolLibrary& library, SessionProvider session, TaskQueue& main,
                             std::function<std::string()> deviceName, std::string timeZone)
    : library_(library), session_(std::move(session)), main_(main), deviceName_(std::move(deviceName)),
      runner_(ToolSyncFiles{library.fileURL(), std::move(timeZone)}, main) {
    // Taken from the runner's state, so a time from an earlier session can be shown before the
    // first sync here.
    lastSynced = runner_.state().lastSynced;
    std::weak_ptr<int> alive = alive_;
    // This replaces the library's edit handler, and the destructor clears it again, so the library
    // must outlive the model.
    library_.onEdit = [this, alive](const std::set<Uuid>& removed) {
        if (!alive.expired()) libraryEdited(removed);
    };
}

ToolSyncModel::~ToolSyncModel() {
    cancelDebounce();
    library_.onEdit = nullptr;
}

void ToolSyncModel::changed() {
    if (didChange) didChange();
}

void ToolSyncModel::start() {
    std::weak_ptr<int> alive = alive_;
    main_.post([this, alive] {
        if (!alive.expired()) syncNow();
    });
}

void ToolSyncModel::follow(const ToolSyncAccountState& state) {
    using K = ToolSyncAccountState::Kind;
    switch (state.kind) {
    case K::live:
        // Logged before the flags are cleared, because the wording depends on the old state.
        // account itself is not set here; the sync started below asks the service who is signed
        // in.
        if (paused)
            logLine("resumed for account " + CloudLog::tag(state.accountID));
        else if (!account)
            logLine("started for account " + CloudLog::tag(state.accountID));
        else if (account->id != state.accountID)
            logLine("account changed to " + CloudLog::tag(state.accountID));
        paused = false;
        pausedForEmail = false;
        changed();
        syncNow();
        return;
    case K::lapsed:
        // A lapsed session keeps heldDeletes, so the user can still decide about them, whereas
        // signing out clears them. The waiting edit sync is dropped, and runOnce() does no work
        // while paused is set.
        cancelDebounce();
        paused = true;
        pausedForEmail = state.emailUnverified;
        account.reset();
        error.reset();
        offline = false;
        logLine(std::string("paused (") + (state.emailUnverified ? "email not confirmed" : "no session user") +
                ") for account " + CloudLog::tag(state.accountID) + "; tools stay on this device");
        changed();
        return;
    case K::signedOut:
        if (account || paused) logLine("stopped (signed out)");
        paused = false;
        pausedForEmail = false;
        account.reset();
        heldDeletes.clear();
        error.reset();
        offline = false;
        changed();
        return;
    case K::unknown:
        return;
    }
}

void ToolSyncModel::cancelDebounce() {
    if (debounce_) main_.cancel(*debounce_);
    debounce_.reset();
}

void ToolSyncModel::libraryEdited(const std::set<Uuid>& removed) {
    // Remembers which tools were removed through the library, so the next sync is told that these
    // deletions were meant. They stay in the set until a sync that carried them succeeds.
    confirmedDeletes_.insert(removed.begin(), removed.end());
    cancelDebounce();
    std::weak_ptr<int> alive = alive_;
    // Each edit restarts the wait, so a burst of edits leads to one sync, debounceSeconds after
    // the last of them.
    debounce_ = main_.after(debounceSeconds, [this, alive] {
        if (alive.expired()) return;
        // The timer has fired, so its id is dropped before syncing; a later cancelDebounce() then
        // has nothing stale to cancel.
        debounce_.reset();
        syncNow();
    });
}

void ToolSyncModel::pollIfDue(double now) {
    if (inBackground_ || paused || syncing) return;
    // lastAttempt_ is set when a run starts, whatever its outcome, so a failing sync is retried at
    // the polling pace and not on each call.
    if (now - lastAttempt_ >= pollSeconds) syncNow();
}

void ToolSyncModel::cameToForeground() {
    inBackground_ = false;
    const double now = main_.wallClock();
    // Measured from the last sync started by coming to the foreground, not from the last attempt,
    // so quick switching between windows doesn't start a sync each time.
    if (now - lastForegroundSync_ > pollSeconds) {
        lastForegroundSync_ = now;
        syncNow();
    }
}

void ToolSyncModel::resignedActive() { inBackground_ = true; }

void ToolSyncModel::syncNow(std::function<void()> done) {
    // Three calls during one run lead to one further run, not three. Their done callbacks are
    // called at once, without waiting for it.
    if (syncing) {
        again_ = true;
        if (done) done();
        return;
    }
    if (done) afterRun_.push_back(std::move(done));
    syncing = true;
    changed();
    runLoop();
}

void ToolSyncModel::runLoop() {
    // Cleared before the run, so that a request arriving while it is under way is noticed at the
    // end and starts another round.
    again_ = false;
    lastAttempt_ = main_.wallClock();
    std::weak_ptr<int> alive = alive_;
    runOnce([this, alive] {
        if (alive.expired()) return;
        if (again_) return runLoop();
        // Cleared before listeners and callbacks run, so one of them may call syncNow() and start
        // a fresh run. The exchange empties the list first, so callbacks added meanwhile wait for
        // that run and don't disturb this loop.
        syncing = false;
        changed();
        for (auto& done : std::exchange(afterRun_, {})) done();
    });
}

// Each path must end in exactly one call of then, or syncing would stay set and later requests
// would merely mark again_. The exception is a model that no longer exists.
void ToolSyncModel::runOnce(std::function<void()> then) {
    if (library_.loadFailed()) {
        error = ToolSyncError(ToolSyncError::Kind::libraryUnreadable).what();
        return then();
    }
    if (paused) return then();
    ToolSyncService* service = session_ ? session_() : nullptr;
    // No service counts as signed out, not as a failure, so old errors are cleared. When there is
    // one, its raw pointer is used until the run ends, so it must live that long.
    if (!service) {
        account.reset();
        error.reset();
        offline = false;
        return then();
    }
    std::weak_ptr<int> alive = alive_;
    service->currentUser(
        [this, alive, service, then = std::move(then)](CloudResult<std::optional<CloudUser>> user) mutable {
            if (alive.expired()) return;
            account = user.value ? *user.value : std::nullopt;
            if (!account) {
                error.reset();
                offline = false;
                return then();
            }
            std::string device = deviceName_ ? deviceName_() : std::string();
            if (device.empty()) device = "computer";
            // A copy of what this run is told about. If A is handed over and B is deleted during
            // the run, success erases A and leaves B for the next run.
            const std::set<Uuid> handed = confirmedDeletes_;
            runner_.syncIfSignedIn(library_, *service, device, handed,
                                   [this, alive, handed, service, then = std::move(then)](auto result) mutable {
                                       if (alive.expired()) return;
                                       finished(std::move(result), handed, *service, std::move(then));
                                   });
        },
        CloudCallOptions{&main_, {}});
}

void ToolSyncModel::finished(CloudResult<std::optional<ToolSyncReport>> result, const std::set<Uuid>& handed,
                             ToolSyncService& service, std::function<void()> then) {
    if (!result.error) {
        // An empty value means there was no report, so the previous results and the pending
        // deletions stay as they were.
        if (*result.value) {
            const ToolSyncReport& report = **result.value;
            for (const Uuid& id : handed) confirmedDeletes_.erase(id);
            heldDeletes = report.heldDeletes;
            lastSynced = runner_.state().lastSynced;
            lastResult = describe(report);
            error.reset();
            offline = false;
        }
        return then();
    }
    // Rethrown to sort the failure by type. The std::exception handler must come last, since it
    // would also catch types derived from it. The confirmed deletions are kept on failure and
    // handed over again next time.
    try {
        std::rethrow_exception(result.error);
    } catch (const CloudError& e) {
        offline = e.status == 0 && e.code == "offline";
        // Worked out now because e is gone by the time the answer about the user arrives.
        const std::string sentence = message(e);
        std::weak_ptr<int> alive = alive_;
        // The session may have ended with this call: ask again who is signed in.
        service.currentUser(
            [this, alive, sentence, then = std::move(then)](CloudResult<std::optional<CloudUser>> user) {
                if (alive.expired()) return;
                account = user.value ? *user.value : std::nullopt;
                if (account)
                    error = sentence;
                else
                    error.reset();
                then();
            },
            CloudCallOptions{&main_, {}});
        // then has been moved into the callback above, so going on to the call at the end would
        // use an emptied function.
        return;
    } catch (const TransportError& e) {
        if (isOffline(e.kind())) {
            offline = true;
            error = offlineSentence;
        } else {
            offline = false;
            error = std::string("Tool sync stopped: ") + e.what() + " Your tools on this computer weren't changed.";
        }
    } catch (const std::exception& e) {
        offline = false;
        error = std::string("Tool sync stopped: ") + e.what() + " Your tools on this computer weren't changed.";
    }
    then();
}

void ToolSyncModel::putBack() {
    try {
        // The held tools are cleared only after the library has taken them back; if that throws,
        // they stay held and the user can try again.
        library_.replaceSyncedTools(ToolSyncEngine::restore(heldDeletes, library_.syncTools()));
        heldDeletes.clear();
    } catch (const std::exception& e) {
        error = std::string("Couldn't put the tools back: ") + e.what();
    }
    changed();
}

void ToolSyncModel::deleteEverywhere() {
    // The backup covers the library and the held tools together: 40 in the library and 3 held make
    // 43. It must succeed before anything is marked for deletion.
    std::vector<Tool> all = library_.syncTools();
    all.insert(all.end(), heldDeletes.begin(), heldDeletes.end());
    try {
        runner_.files().backupTools(all, runner_.now());
    } catch (const std::exception& e) {
        error = std::string("Couldn't back up the tools before deleting them, so nothing was deleted: ") + e.what();
        changed();
        return;
    }
    // Nothing is deleted here; the ids are only marked as confirmed and the next run carries them.
    // If a run is already under way it has its own copy, so syncNow() makes another round follow.
    for (const Tool& t : heldDeletes) confirmedDeletes_.insert(t.id);
    heldDeletes.clear();
    changed();
    syncNow();
}

void ToolSyncModel::forgetDeletedAccount() {
    cancelDebounce();
    // A failure to forget the account in the runner doesn't stop the model from clearing its own
    // fields below.
    try {
        runner_.forgetAccount();
    } catch (const std::exception&) {
    }
    account.reset();
    lastSynced.reset();
    lastResult.reset();
    error.reset();
    offline = false;
    heldDeletes.clear();
    confirmedDeletes_.clear();
    changed();
}

std::optional<std::string> ToolSyncModel::describe(const ToolSyncReport& report) {
    const ToolSyncSummary& s = report.summary;
    std::vector<std::string> parts;
    // Counts below 1 are left out. With 2 added, 1 restored and 4 sent, the line reads "3 added
    // here, 4 sent"; with no counts and no backup there is no line at all.
    auto add = [&](std::int64_t n, const char* text) {
        if (n >= 1) parts.push_back(std::to_string(n) + text);
    };
    add(s.added + s.restored, " added here");
    add(s.updated, " updated here");
    add(s.removed, " removed here");
    add(s.sent, " sent");
    add(s.deleted, " deleted from your account");
    add(s.linked, " matched");
    add(s.held, " kept for a newer Tavren");
    if (report.backup) parts.push_back("backup saved as " + report.backup->filename().string());
    if (parts.empty()) return std::nullopt;
    std::string line = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) line += ", " + parts[i];
    return line;
}

std::string ToolSyncModel::message(const CloudError& error) {
    // Sign-in problems are told by code before the status is looked at, so they get their own
    // sentence whatever the status. After that, 503 gives the general server sentence, while 409
    // passes on the error's own message.
    if (error.code == CloudError::notSignedIn().code || error.code == "unauthorized" ||
        error.code == CloudError::emailUnverifiedCode)
        return "Sign in to your Tavren account to keep your tools on all your devices.";
    if (error.code == "library_changed") return error.message;
    if (error.status == 0 || error.status >= 500)
        return "The Tavren server couldn't sync your tools just now. Your tools are safe on this computer; sync "
               "will try again.";
    return error.message;
}

} // namespace quarn
