/*
 * Runs a sync as a chain of asynchronous replies: ask for the user, pull, merge, then push one
 * chunk after another until none is left. One shared Run carries the caller's callback and the
 * progress along the chain, and a step that fails ends the run through that callback. The state is
 * saved after the merge and after each applied chunk, so a run that fails midway keeps what was
 * agreed so far.
 */
#include "QuarnCore/ToolSync/ToolSyncRunner.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/ToolSync/ToolSyncEngine.h"

namespace quarn {

namespace {
constexpr double unixToReference = 978307200; // seconds from 1970 to 2001
} // namespace

// Kept alive by the callbacks that capture it. The library and the service are plain references,
// so the caller must keep both alive until the run has ended.
struct ToolSyncRunner::Run {
    ToolSyncLibrary& library;
    ToolSyncService& service;
    std::string device;
    std::set<Uuid> confirmed;
    CloudDone<ToolSyncReport> done;
    std::string account;
    ToolSyncReport report;
    std::vector<ToolSyncChange> push;
    std::size_t next = 0; // first change not sent yet

    void fail(std::exception_ptr error) { done({std::nullopt, std::move(error)}); }
};

ToolSyncRunner::ToolSyncRunner(ToolSyncFiles files, TaskQueue& main) : files_(std::move(files)), main_(main) {
    state_ = files_.loadState(now());
}

ToolSyncRunner::~ToolSyncRunner() = default;

// The queue's clock counts from 2001, so the offset turns its reading into seconds from 1970: a
// reading of 0 becomes 978307200.
ToolSyncFiles::TimePoint ToolSyncRunner::now() const {
    return ToolSyncFiles::TimePoint(std::chrono::duration_cast<ToolSyncFiles::TimePoint::duration>(
        std::chrono::duration<double>(main_.wallClock() + unixToReference)));
}

CloudCallOptions ToolSyncRunner::options() const { return CloudCallOptions{&main_, {}}; }

void ToolSyncRunner::save(ToolSyncState state) {
    // The file comes first: if writing throws, state_ still holds the state from before the call.
    files_.saveState(state);
    state_ = std::move(state);
}

void ToolSyncRunner::setEnabled(bool enabled, std::optional<std::string> accountID, bool startOver) {
    // Both ids must be known and different to force a fresh start. With no stored id and no
    // startOver, the id passed in is not stored here; afterPull records it once the merge has gone
    // through.
    if (enabled && (startOver || (state_.accountID && accountID && *state_.accountID != *accountID))) {
        state_.startOver();
        state_.accountID = std::move(accountID);
    }
    state_.enabled = enabled;
    files_.saveState(state_);
}

void ToolSyncRunner::forgetAccount() {
    state_.startOver();
    state_.enabled = false;
    state_.accountID.reset();
    state_.lastSynced.reset();
    files_.saveState(state_);
}

void ToolSyncRunner::syncIfSignedIn(ToolSyncLibrary& library, ToolSyncService& service, std::string device,
                                    std::set<Uuid> confirmedDeletes, CloudDone<std::optional<ToolSyncReport>> done) {
    std::weak_ptr<int> alive = alive_;
    service.currentUser(
        [this, alive, &library, &service, device = std::move(device), confirmed = std::move(confirmedDeletes),
         done = std::move(done)](CloudResult<std::optional<CloudUser>> user) mutable {
            if (alive.expired()) return;
            if (user.error) return done({std::nullopt, user.error});
            // Signed out is a result, not an error: the outer optional is set and the inner one,
            // the report, is empty.
            if (!user.value || !*user.value) return done({std::optional<std::optional<ToolSyncReport>>(std::in_place), nullptr});
            const std::string account = (*user.value)->id;
            // A state with no account id compares unequal to any account, so the first sync also
            // goes through setEnabled.
            if (!(state_.enabled && state_.accountID == account)) {
                try {
                    setEnabled(true, account, false);
                } catch (...) {
                    return done({std::nullopt, std::current_exception()});
                }
            }
            // sync asks for the user again, so it applies its own account check to whoever is
            // signed in by then.
            sync(library, service, std::move(device), std::move(confirmed),
                 [done = std::move(done)](CloudResult<ToolSyncReport> r) {
                     if (r.error) return done({std::nullopt, r.error});
                     done({std::optional<std::optional<ToolSyncReport>>(std::in_place, std::move(*r.value)), nullptr});
                 });
        },
        options());
}

void ToolSyncRunner::sync(ToolSyncLibrary& library, ToolSyncService& service, std::string device,
                          std::set<Uuid> confirmedDeletes, CloudDone<ToolSyncReport> done) {
    auto run = std::make_shared<Run>(Run{library, service, std::move(device), std::move(confirmedDeletes),
                                         std::move(done), {}, {}, {}, 0});
    std::weak_ptr<int> alive = alive_;
    service.currentUser(
        [this, alive, run](CloudResult<std::optional<CloudUser>> user) {
            // Must come before any use of state_ or another member: once the runner is gone, the
            // captured this dangles. The run then ends without a call to done.
            if (alive.expired()) return;
            if (user.error) return run->fail(user.error);
            if (!user.value || !*user.value) return run->fail(std::make_exception_ptr(CloudError::notSignedIn()));
            run->account = (*user.value)->id;
            // Checked before the pull, so another account's records are never merged against these
            // bases. A state without an id passes.
            if (state_.accountID && *state_.accountID != run->account)
                return run->fail(std::make_exception_ptr(ToolSyncError(ToolSyncError::Kind::otherAccount)));
            run->report.first = !state_.libraryID;
            // The stored cursor counts only together with a library id; without one the pull
            // starts from 0.
            const std::int64_t since = state_.libraryID ? state_.cursor : 0;
            run->service.pull(
                since, state_.libraryID,
                [this, alive, run](CloudResult<ToolSyncPull> pulled) {
                    if (alive.expired()) return;
                    if (pulled.error) return run->fail(pulled.error);
                    afterPull(run, std::move(*pulled.value));
                },
                options());
        },
        options());
}

void ToolSyncRunner::afterPull(std::shared_ptr<Run> run, ToolSyncPull pull) {
    try {
        // Read only now, after the pull has come back, so edits made during the wait take part in
        // the merge.
        const std::vector<Tool> local = run->library.syncTools();
        ToolSyncPolicy used = policy;
        used.confirmedDeletes = run->confirmed;
        ToolSyncPlan plan = ToolSyncEngine::merge(local, state_, pull, used);
        // The backup holds the tools from before the merge and must come before the replacement;
        // if it throws, the library is still untouched.
        if (plan.backup) run->report.backup = files_.backup(local, now());
        if (plan.toolsChanged) run->library.replaceSyncedTools(plan.tools);
        plan.state.accountID = run->account;
        // Saved after the library was replaced: if the replacement throws, the old bases stay and
        // the next run merges from them again.
        save(std::move(plan.state));
        run->report.summary = plan.summary;
        run->report.heldDeletes = std::move(plan.heldDeletes);
        run->push = std::move(plan.push);
    } catch (...) {
        return run->fail(std::current_exception());
    }
    pushNext(std::move(run));
}

void ToolSyncRunner::pushNext(std::shared_ptr<Run> run) {
    if (run->next >= run->push.size()) return finish(std::move(run));
    // A chunkSize of 0 counts as 1, since an empty chunk would never move next forward. With 1000,
    // a push of 2500 changes goes out as 1000, 1000 and 500.
    const std::size_t end = std::min(run->push.size(), run->next + std::max<std::size_t>(chunkSize, 1));
    std::vector<ToolSyncChange> chunk(run->push.begin() + std::ptrdiff_t(run->next),
                                      run->push.begin() + std::ptrdiff_t(end));
    run->next = end;
    std::weak_ptr<int> alive = alive_;
    run->service.push(
        state_.libraryID, run->device, chunk,
        [this, alive, run, chunk](CloudResult<ToolSyncPushResult> reply) {
            if (alive.expired()) return;
            if (reply.error) {
                // Rethrown only to learn the error's type. For library_changed the state starts
                // over and is saved, so the next run does not build on the old bases; this run
                // still fails with the reply's error, or with the save's if that throws.
                try {
                    std::rethrow_exception(reply.error);
                } catch (const CloudError& e) {
                    if (e.code == "library_changed") {
                        ToolSyncState over = state_;
                        over.startOver();
                        try {
                            save(std::move(over));
                        } catch (...) {
                            return run->fail(std::current_exception());
                        }
                    }
                } catch (...) {
                }
                return run->fail(reply.error);
            }
            try {
                // The library is read again because it may have changed while the push was under
                // way; the captured chunk tells apply which changes the reply answers.
                auto applied = ToolSyncEngine::apply(*reply.value, chunk, run->library.syncTools(), state_);
                if (applied.tools != run->library.syncTools()) run->library.replaceSyncedTools(applied.tools);
                save(std::move(applied.state));
                // Only these three counters come from a push; the others were set by the merge and
                // stay as they are.
                run->report.summary.sent += applied.summary.sent;
                run->report.summary.deleted += applied.summary.deleted;
                run->report.summary.restored += applied.summary.restored;
            } catch (...) {
                return run->fail(std::current_exception());
            }
            pushNext(run);
        },
        options());
}

void ToolSyncRunner::finish(std::shared_ptr<Run> run) {
    try {
        ToolSyncState done = state_;
        done.lastSynced = std::floor(main_.wallClock()); // the file keeps whole seconds
        save(std::move(done));
    } catch (...) {
        return run->fail(std::current_exception());
    }
    run->report.tools = static_cast<std::int64_t>(run->library.syncTools().size());
    run->done({std::move(run->report), nullptr});
}

} // namespace quarn
