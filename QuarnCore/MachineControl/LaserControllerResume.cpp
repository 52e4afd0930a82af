/*
 * Keeps a record of how far a job got, so that a stopped one can be offered again, even after a
 * restart. While a job runs, f_.resumeJob holds its record, and progress is saved from it now and
 * then. A stop moves that record into f_.resumeRecord with its program and stop point, while a
 * normal finish clears both memory and store. Loading, saving and clearing run on resumeQueue;
 * controller state is changed only back on the main queue or by the caller.
 */
#include <algorithm>

#include "QuarnCore/MachineControl/LaserController.h"

namespace quarn {

void LaserController::loadResumeRecord() {
    if (!resumeStore_ || !services_.resumeQueue) return;
    std::weak_ptr<LaserController> weak = weak_from_this();
    TaskQueue* main = services_.main;
    // The store and key are copied into the task, so it touches nothing of the controller away
    // from the main queue.
    services_.resumeQueue->post([weak, main, store = *resumeStore_, key = noun_] {
        auto loaded = store.load(key);
        if (!loaded) return;
        auto stop = loaded->first.stop(loaded->second);
        main->post([weak, loaded = std::move(*loaded), stop] {
            auto controller = weak.lock();
            // A job started meanwhile has its own record.
            if (!controller || controller->f_.resumeJob) return;
            controller->f_.resumeRecord = loaded.first;
            controller->f_.resumeProgram = loaded.second;
            controller->f_.resumeStop = stop;
            controller->changed(Topic::resume);
        });
    });
}

void LaserController::saveResumeRecord(const JobResumeRecord& record) {
    if (!resumeStore_ || !services_.resumeQueue) return;
    services_.resumeQueue->post([store = *resumeStore_, record, log = services_.jobLog] {
        try {
            store.save(record);
        } catch (const std::exception& error) {
            log(std::string("Resume record not saved: ") + error.what());
        }
    });
}

// The program line the controller last answered; set-up lines sent first count for none.
long long LaserController::acknowledgedLine(const ResumeJob& job) const {
    const long long line = job.record.startedAt + std::max(0, f_.acknowledged - job.preamble);
    return std::min(line, job.record.lineCount);
}

void LaserController::noteResumeProgress() {
    if (!f_.resumeJob) return;
    auto& job = *f_.resumeJob;
    job.record.acknowledged = acknowledgedLine(job);
    if (f_.progress) job.record.fraction = f_.progress->fraction;
    const double at = now();
    // The record in memory is brought up to date on every call, but it's written at most once a
    // second.
    if (at - job.lastSave >= 1.0) {
        job.lastSave = at;
        job.record.updated = at;
        saveResumeRecord(job.record);
    }
}

void LaserController::resumeJobEnded(const std::string& reason) {
    if (!f_.resumeJob) return;
    ResumeJob job = std::move(*f_.resumeJob);
    f_.resumeJob.reset();
    job.record.acknowledged = acknowledgedLine(job);
    refreshProgress();
    if (f_.progress) job.record.fraction = f_.progress->fraction;
    // Without a reported position the one already in the record is kept, not erased.
    if (f_.status && f_.status->workPosition) job.record.position = f_.status->workPosition;
    job.record.ended = reason;
    job.record.updated = now();
    f_.resumeRecord = job.record;
    f_.resumeProgram = job.program;
    f_.resumeStop = job.record.stop(job.program);
    saveResumeRecord(job.record);
    jobLog("Resume record: \u201C" + job.record.job + "\u201D stopped after line " +
           std::to_string(job.record.acknowledged) + " of " + std::to_string(job.record.lineCount) + ": " + reason);
}

void LaserController::resumeJobFinished() {
    if (!f_.resumeJob) return;
    f_.resumeJob.reset();
    f_.resumeRecord.reset();
    f_.resumeProgram.reset();
    f_.resumeStop.reset();
    if (resumeStore_ && services_.resumeQueue)
        services_.resumeQueue->post([store = *resumeStore_, key = noun_] { store.clear(key); });
}

// The dismissal is saved, so the offer doesn't return after a restart. Record and program stay in
// memory, which still lets startOver() use them.
void LaserController::dismissResume() {
    if (!f_.resumeRecord) return;
    f_.resumeRecord->dismissed = true;
    saveResumeRecord(*f_.resumeRecord);
    changed(Topic::resume);
}

// Nothing is offered if no program line was answered. The machines are compared only when both are
// known, so a record without a machine is offered on any of them.
std::optional<JobResumeRecord> LaserController::resumeOffer() const {
    const auto& record = f_.resumeRecord;
    if (!record || record->dismissed) return std::nullopt;
    if (busy()) return std::nullopt;
    if (record->acknowledged == 0) return std::nullopt;
    if (record->machineID && f_.machineID && *record->machineID != *f_.machineID) return std::nullopt;
    return record;
}

void LaserController::acceptReplacingResume() {
    // The time is part of the key: if the same program stops again its record has a new time, and
    // the question has to be answered afresh.
    if (const auto offer = resumeOffer()) f_.replaceAccepted = std::make_pair(offer->fingerprint, offer->updated);
}

bool LaserController::replacesResume(const std::vector<std::string>& program,
                                     const std::vector<std::string>& steps) const {
    const auto offer = resumeOffer();
    if (!offer || f_.remote) return false;
    if (f_.replaceAccepted == std::make_pair(offer->fingerprint, offer->updated)) return false;
    // The line counts are compared first, so a program of another length is told apart without
    // working out its fingerprint.
    if (static_cast<long long>(program.size()) == offer->lineCount && fingerprint(program) == offer->fingerprint)
        return false;
    // Another run of a step of the stopped job keeps to its record.
    for (const auto& step : steps)
        if (std::find(offer->steps.begin(), offer->steps.end(), step) != offer->steps.end()) return false;
    return true;
}

bool LaserController::startOver(bool fromCard, std::function<void()> onStarted) {
    if (!f_.resumeRecord || !f_.resumeProgram) return false;
    const JobResumeRecord record = *f_.resumeRecord;
    const StreamProgram program = *f_.resumeProgram;
    // Starts only the very program that the record describes; a stored program that doesn't match
    // it is refused.
    if (static_cast<long long>(program.lines.size()) != record.lineCount ||
        fingerprint(program.lines) != record.fingerprint)
        return false;
    if (fromCard && cardChoice() == CardChoice::useCard) {
        const bool ran = runFromCard(program.lines, record.job, record.steps, true, std::move(onStarted));
        // Only a run that really began uses up the offer; if the card run fails to start, the
        // record stays available.
        if (ran) dismissResume();
        return ran;
    }
    StreamJob job;
    job.lines = program.lines;
    job.program = program;
    job.name = record.job;
    job.steps = record.steps;
    job.learn = true;
    job.resumable = true;
    job.onStarted = std::move(onStarted);
    return stream(job);
}

} // namespace quarn
