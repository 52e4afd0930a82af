// When the cloud files model syncs, drains its uploads and publishes.
#include "QuarnUI/model/CloudFilesModel.h"

#include <fmt/format.h>

#include "QuarnCore/Cloud/CloudLog.h"

namespace quarn {

// Keeps one sync loop running at a time: a call made during a pass only sets again_ and runs its
// done at once, and the pass's completion then starts another pass with the same waiters.
// Completions publish the engine's state into the model and then hand the resulting status to the
// schedule, which polling consults. Queued uploads take a separate, debounced drain, and a sync or
// drain that uploaded something arms a later follow-up sync. Callbacks test the life token before
// touching the model, and engine completions also check that the engine is still the same one.
void CloudFilesModel::syncNow(std::function<void()> done) {
    if (!engine_ || paused_) {
        if (done) done();
        return;
    }
    if (syncing_) {
        again_ = true;
        if (done) done();
        return;
    }
    syncing_ = true;
    auto waiters = std::make_shared<std::vector<std::function<void()>>>();
    if (done) waiters->push_back(std::move(done));
    loopWaiters_ = waiters;
    pass(waiters);
}

void CloudFilesModel::pass(std::shared_ptr<std::vector<std::function<void()>>> waiters) {
    // Cleared before the engine starts, so a request arriving during this pass survives to the
    // check at its end; clearing it later would lose that request.
    again_ = false;
    status_ = CloudFilesStatus::syncing();
    emitChange(Field::status);
    schedule_.started(main_.wallClock());
    CloudFilesEngine* engine = engine_.get();
    const std::int64_t before = engine->uploads();
    const std::weak_ptr<int> life = life_;
    engine->sync([this, life, engine, before, waiters] {
        if (life.expired()) return;
        const auto finish = [&] {
            for (auto& waiter : *waiters) waiter();
        };
        // The account changed meanwhile: that loop is over.
        if (engine_.get() != engine) return finish();
        // Eviction precedes publish so the listing and usage are read after it. Without a pinned
        // callback the set is empty.
        engine->evict(pinned ? pinned() : std::set<std::string>{});
        publish();
        noteOutcome(before, engine->uploads());
        if (again_ && !paused_ && engine_) return pass(waiters);
        syncing_ = false;
        loopWaiters_.reset();
        finish();
    });
}

void CloudFilesModel::refreshSoon(const std::string& reason) {
    if (!engine_ || paused_) return;
    // No earlier attempt lets the refresh through, and so does one exactly refreshSeconds old.
    if (schedule_.lastAttempt && main_.wallClock() - *schedule_.lastAttempt < refreshSeconds) return;
    CloudLog::cloud().debug(fmt::format("Cloud files: sync ({})", reason));
    const std::weak_ptr<int> life = life_;
    main_.post([this, life] {
        if (!life.expired()) syncNow();
    });
}

void CloudFilesModel::pollIfDue() { pollIfDue(main_.wallClock()); }

void CloudFilesModel::pollIfDue(double now) {
    // A poll during a running loop stops here; passed on to syncNow it would set again_ and force
    // an extra pass.
    if (!engine_ || paused_ || syncing_) return;
    if ((windowsAway && windowsAway()) || screenLocked_) return;
    if (!schedule_.pollDue(now)) return;
    const std::weak_ptr<int> life = life_;
    main_.post([this, life] {
        if (!life.expired()) syncNow();
    });
}

void CloudFilesModel::scheduleDrain() {
    // Restarts the wait, so a burst of calls ends in one drain, debounceSeconds after the last of
    // them.
    if (drainTask_) main_.cancel(*drainTask_);
    const std::weak_ptr<int> life = life_;
    drainTask_ = main_.after(debounceSeconds, [this, life] {
        if (life.expired()) return;
        // Forgets the fired timer first, so a later scheduleDrain doesn't try to cancel it.
        drainTask_.reset();
        drainNow();
    });
}

void CloudFilesModel::drainNow() {
    if (!engine_ || paused_) return;
    status_ = CloudFilesStatus::syncing();
    emitChange(Field::status);
    CloudFilesEngine* engine = engine_.get();
    const std::int64_t before = engine->uploads();
    const std::weak_ptr<int> life = life_;
    engine->drain([this, life, engine, before] {
        if (life.expired() || engine_.get() != engine) return;
        publish();
        noteOutcome(before, engine->uploads());
    });
}

void CloudFilesModel::publish() {
    if (!engine_) return;
    files_ = engine_->listing();
    emitChange(Field::files);
    status_ = paused_ ? CloudFilesStatus::signedOut() : engine_->status();
    emitChange(Field::status);
    usage_ = engine_->usage();
    waiting_ = engine_->waiting();
    links_ = engine_->links();
    listed_ = true;
    // These four fields are all assigned before the first of them is announced, so an observer of
    // one never reads an old value of another.
    for (Field f : {Field::usage, Field::waiting, Field::links, Field::listed}) emitChange(f);
    for (const CloudFilesNotice& notice : engine_->takeNotices()) addNotice(notice);
}

void CloudFilesModel::addNotice(const CloudFilesNotice& notice) {
    // A notice equal to one already held is dropped whole: it neither raises unseenNotices_ nor
    // reaches onNotice.
    if (std::find(notices_.begin(), notices_.end(), notice) != notices_.end()) return;
    notices_.push_back(notice);
    unseenNotices_ = true;
    emitChange(Field::notices);
    emitChange(Field::unseenNotices);
    if (onNotice) onNotice(notice);
}

// Relies on publish having just set status_, so it must be called after it.
void CloudFilesModel::noteOutcome(std::int64_t uploadsBefore, std::int64_t uploadsNow) {
    switch (status_.value) {
    case CloudFilesStatus::Case::synced:
        lastSynced_ = main_.wallClock();
        emitChange(Field::lastSynced);
        schedule_.recordSuccess();
        break;
    case CloudFilesStatus::Case::offline:
    case CloudFilesStatus::Case::problem:
        schedule_.recordFailure();
        CloudLog::cloud().info(fmt::format("Cloud files: sync didn't finish ({}); next poll in {} s",
                                           status_.value == CloudFilesStatus::Case::offline ? "offline" : "problem",
                                           static_cast<long>(schedule_.delay())));
        break;
    default: break;
    }
    // With 4 uploads before and 6 now a follow-up is armed; with 6 and 6 it isn't, so the chain
    // ends at the first sync that uploads nothing.
    if (uploadsNow > uploadsBefore && !paused_) startFollowUp();
}

void CloudFilesModel::startFollowUp() {
    if (followUp_) main_.cancel(*followUp_);
    const std::weak_ptr<int> life = life_;
    followUp_ = main_.after(afterUploadSeconds, [this, life] {
        if (life.expired()) return;
        followUp_.reset();
        syncNow();
    });
}

} // namespace quarn
