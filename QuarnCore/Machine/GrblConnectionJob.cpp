/*
 * Carries a job from start through pause, resume and stop, with jobState_ deciding which of these
 * requests has an effect. The requests are put on the connection's queue, and doStart() checks the
 * whole program before it loads the streamer and pumps the first lines. From then on
 * streamer_.holdJob keeps job lines back while the machine holds, and pump() is called again once
 * it is cleared. A stop has two steps: stopNow() marks the job as stopping, and finishStop()
 * resets the controller and ends the job. Timers and later status reports rely on the shared flags
 * for holds, arc checks and lifts, so every change of state must clear those that no longer apply.
 */
#include "QuarnCore/JobRun/JobLineCheck.h"
#include "QuarnCore/Machine/GrblStopRule.h"
#include "QuarnCore/Machine/GrblConnectionShared.h"

namespace quarn {

// ---- running a job ----

void GrblConnection::start(const std::vector<std::string>& job, const std::string&) { start(job); }

void GrblConnection::start(const std::vector<std::string>& job) {
    // The job is copied into the closure, so the caller's vector may go away before the queue gets
    // to it.
    enqueue([job](GrblConnection& s) { s.doStart(job); });
}

// Turns a job index into the number the user sees. With jobLineNumbers_ {0, 12, 13}, index 1 gives
// 12 and index 0 gives 0, which marks a line without a number of its own. An index outside the
// table falls back to counting from one, so index 5 gives 6.
int GrblConnection::shownNumber(int index) const {
    if (index >= 0 && static_cast<std::size_t>(index) < jobLineNumbers_.size())
        return jobLineNumbers_[static_cast<std::size_t>(index)];
    return index + 1;
}

std::string GrblConnection::lineLabel(int index) const {
    const int number = shownNumber(index);
    return number > 0 ? "Line " + std::to_string(number) : std::string("A set-up line");
}

// Returns the first problem found, or nothing if the whole job can be sent. The labels come from
// jobLineNumbers_, so doStart() has to store the numbers before it calls this.
std::optional<std::string> GrblConnection::programCheck(const std::vector<std::string>& job) const {
    const auto dialect = JobLineCheck::dialectOf(ControllerFamily::grbl, flavor_, firmware());
    for (std::size_t i = 0; i < job.size(); ++i)
        if (auto problem = JobLineCheck::unsendable(job[i], dialect, lineLabel(static_cast<int>(i)),
                                                    sessionQuoted(shownLine(job[i]))))
            return problem;
    return std::nullopt;
}

void GrblConnection::doStart(const std::vector<std::string>& job) {
    // The pending values are taken and cleared before any check, so a start that is turned down
    // can't leave them behind for the next job.
    const auto arcBefore = pendingArcCheckBefore_;
    const auto lift = pendingHoldLift_;
    auto numbers = std::move(pendingLineNumbers_);
    pendingArcCheckBefore_.reset();
    pendingHoldLift_.reset();
    pendingLineNumbers_.clear();
    if (!port_ || jobState_ != GrblJobState::none || job.empty()) return;
    // Stored only after the test above: a start that arrives during a running job must not replace
    // the numbers that job reports its lines with.
    jobLineNumbers_ = std::move(numbers);
    if (gate_ == Gate::readOnly) {
        refuse("Start");
        return;
    }
    if (auto problem = programCheck(job)) {
        logEvent("stream: not started: " + *problem);
        emit({GrblEvent::Problem{*problem}});
        return;
    }
    jobArcCheckBefore_ = arcBefore;
    jobHoldLift_ = lift;
    settling_.reset();
    liftedNext_.reset();
    // Jogging ends before any job line is loaded, so that the two streams don't mix.
    perform(jogStream_.stop(JogStopReason::jobStart, now()));
    if (!settingsAsked_) {
        settingsAsked_ = true;
        sendSettingsQueries();
    }
    if (flavor_ == GrblFlavor::nextWave || legacyGrbl_) streamer_.enqueue("G90", false, true);
    streamer_.load(job);
    streamer_.waitForIdentity = gate_ == Gate::identifying;
    if (streamer_.waitForIdentity)
        logEvent("stream: waiting for the controller to be identified before the job's first line");
    // Retry counts start afresh with each job. The times in retryTimes_ are left alone, so retries
    // from the job before still count against the link while they are inside its window.
    lineRetries_.clear();
    jobRetries_ = 0;
    jobTroubled_ = false;
    jobState_ = GrblJobState::running;
    lastState_.clear();
    jobStartedAt_ = lastAck_ = lastProgressLog_ = now();
    stallReported_ = false;
    stallProblem_.reset();
    idleSince_.reset();
    long long bytes = 0;
    // One byte is added per line for its line end: two lines of 5 and 7 characters count as 14
    // bytes.
    for (const auto& line : job) bytes += static_cast<long long>(line.size()) + 1;
    const std::string mode = streamer_.capacity > 1
                                 ? "character counting, " + std::to_string(streamer_.capacity) + " bytes in flight"
                                 : std::string("one line at a time (send-response)");
    logEvent("stream: start " + std::to_string(job.size()) + " lines, " + std::to_string(bytes) + " bytes; " + mode +
             (wireless_ ? " (Wi-Fi)" : ""));
    emit({GrblEvent::Job{GrblJobState::running, 0, jobTotal()}});
    pump();
}

// The waits and checks are cleared even when no job runs, because finishStop() also comes here
// after a stop without a job. Only a real job gets the log line and the two events, with the
// reason sent ahead of the change to none.
void GrblConnection::endJob(const std::string& reason) {
    resumeAtHoldEnd_ = false;
    holdAwaited_ = false;
    resumedFromProgramPause_ = false;
    replyWindow_.reset();
    arcCheck_.reset();
    settling_.reset();
    liftedNext_.reset();
    if (jobState_ == GrblJobState::none) return;
    logEvent("stream: ended (" + reason + "): " + streamSummary());
    jobState_ = GrblJobState::none;
    emit({GrblEvent::JobEnded{reason}});
    emit({GrblEvent::Job{GrblJobState::none, 0, 0}});
}

void GrblConnection::pause() {
    enqueue([](GrblConnection& s) {
        // A pause withdraws a resume that is still waiting for the hold to come to rest.
        s.resumeAtHoldEnd_ = false;
        if (s.jobState_ != GrblJobState::running) return;
        if (s.arcCheck_) {
            // Copied because holdArc() clears arcCheck_ before it reads its argument. This path
            // ends in heldOnError rather than paused, since the refused line is still open; the
            // settling branch below works the same way.
            auto check = *s.arcCheck_;
            s.holdArc(check, "the job was paused", std::nullopt);
        } else if (s.settling_) {
            auto settling = *s.settling_;
            s.settleFailed(settling, "the job was paused");
        } else {
            s.realtimeNow(Grbl::Realtime::feedHold);
            s.jobState_ = GrblJobState::paused;
            s.awaitHold();
            s.emitJob(GrblJobState::paused);
        }
    });
}

// A lost "!" or a bridge that drops realtime bytes leaves the machine running:
// no job line goes until it reports the hold, and the hold is asked once more.
void GrblConnection::awaitHold() {
    streamer_.holdJob = true;
    holdAwaited_ = true;
    holdResent_ = false;
    // Each wait gets a new number, which makes timers from earlier waits stale: holdUnanswered()
    // ignores any number but the latest. The weak pointer keeps a timer from holding the
    // connection alive.
    const int id = ++holdWaits_;
    std::weak_ptr<GrblConnection> weak = weak_from_this();
    queue_.after(timings_.holdReportWait, [weak, id] {
        if (auto s = weak.lock()) s->holdUnanswered(id);
    });
}

// Runs at most twice for one pause. With a wait of 2 s, the feed hold goes again at 2 s and the
// user is told at 4 s, unless a Hold report, a resume or a stop has ended the wait by then.
void GrblConnection::holdUnanswered(int id) {
    if (id != holdWaits_ || !holdAwaited_ || jobState_ != GrblJobState::paused || !port_) return;
    if (!holdResent_) {
        holdResent_ = true;
        logEvent(sessionFormat("stream: no Hold report %.1f s after the feed hold; sending it again; ",
                               timings_.holdReportWait) +
                 streamSummary());
        realtimeNow(Grbl::Realtime::feedHold);
        const int next = ++holdWaits_;
        std::weak_ptr<GrblConnection> weak = weak_from_this();
        queue_.after(timings_.holdReportWait, [weak, next] {
            if (auto s = weak.lock()) s->holdUnanswered(next);
        });
        return;
    }
    // With the wait over, a "Run" report no longer counts as slowing down in resume(), so the
    // user's next Resume goes through at once. The job stays paused and the streamer goes on
    // holding its lines.
    holdAwaited_ = false;
    logEvent("stream: the controller didn't hold after two feed holds; no more job lines until Resume; " +
             streamSummary());
    emit({GrblEvent::Problem{holdNotTakenMessage(noun_)}});
    // A resume asked for in the meantime was waiting for the hold to end. No such report is
    // expected now, so it is carried out here.
    if (resumeAtHoldEnd_) resumeNow();
}

// Ends an arc check that couldn't be decided. A settled position is passed only when the machine
// rests at neither end of the arc; the bit can then be raised from there if nothing blocks it. In
// the other cases the job is held where it is, with a note about the spinning bit.
void GrblConnection::holdArc(const ArcCheck& check, const std::string& why, const std::optional<Vec3>& settledAt) {
    arcCheck_.reset();
    logEvent("stream: not retried: job line " + std::to_string(check.sent.jobIndex.value_or(0) + 1) + " " +
             sessionQuoted(check.sent.line) + " (" + why + ")");
    const int code = errorCodeOf(check.reply).value_or(0);
    const std::string reason = Grbl::errorText(check.reply, firmware());
    if (settledAt && !liftBlocker(check.sent))
        liftOrHold(check.sent, code, reason, true, *settledAt);
    else
        holdNow(check.sent, code, reason + " " + arcCheckSpinNote);
}

// Takes a copy of the settling record from its callers, because settling_ is cleared first.
void GrblConnection::settleFailed(const Settling& settling, const std::string& why) {
    settling_.reset();
    logEvent("stream: held at job line " + std::to_string(settling.sent.jobIndex.value_or(0) + 1) +
             " with a feed hold, the bit not raised (" + why + ")");
    holdNow(settling.sent, settling.code,
            settling.reason + (settling.spinNote ? " The bit is still spinning in place, which can mark the wood." : ""));
}

// Gives the reason the bit can't be raised, or nothing if it can. For a refused line at index 4
// the next index is 5: it must be below both the job total and jobArcCheckBefore_, the streamer's
// cursor must stand at 5 and nothing may be in flight. Otherwise lines past the refused one are
// already with the controller.
std::optional<std::string> GrblConnection::liftBlocker(const GrblStreamer::Sent& sent) const {
    if (!jobHoldLift_ || !sent.jobIndex || !port_) return std::string("not a router job");
    const int next = *sent.jobIndex + 1;
    if (next >= jobTotal()) return std::string("the job's last line");
    if (!jobArcCheckBefore_ || next >= *jobArcCheckBefore_) return std::string("the laser part");
    if (!streamer_.inFlight.empty() || streamer_.jobCursor != next) return std::string("later lines were already sent");
    return std::nullopt;
}

void GrblConnection::resume() {
    enqueue([](GrblConnection& s) {
        if (s.atToolChange_) {
            s.resumeFromToolChange();
            return;
        }
        // A hold or a closed door the controller was in before any job of ours.
        if (s.jobState_ == GrblJobState::none) {
            if (ControllerText::resumesFrom(s.lastFullState_)) {
                s.logEvent("controller: resuming the " + std::string(s.lastState_ == "Door" ? "door stop" : "hold") +
                           " it was in (" + s.lastFullState_ + ")");
                s.realtimeNow(Grbl::Realtime::cycleStart);
            }
            return;
        }
        if (s.jobState_ != GrblJobState::paused && s.jobState_ != GrblJobState::heldOnError) return;
        // Grbl ignores "~" until a feed hold has come to rest. A "Run" report
        // may predate the "!" only while its Hold report is still awaited.
        const bool decelerating =
            s.lastFullState_ == "Hold:1" || (s.holdWritten_ && s.holdAwaited_ && s.lastState_ == "Run");
        // The request is only remembered here, and a second one while it waits isn't logged again.
        // A job in heldOnError doesn't take this branch.
        if (s.jobState_ == GrblJobState::paused && decelerating) {
            if (!s.resumeAtHoldEnd_) s.logEvent("stream: resume waits for the hold to come to rest");
            s.resumeAtHoldEnd_ = true;
            return;
        }
        s.resumeNow();
    });
}

void GrblConnection::resumeNow() {
    resumeAtHoldEnd_ = false;
    holdAwaited_ = false;
    // The moves that lower the bit have to be queued while job lines are still held, so that they
    // go out ahead of the next job line.
    if (jobState_ == GrblJobState::heldOnError && liftedNext_) lowerBackIn(*liftedNext_);
    // The oldest unanswered line is the program's own pause, so the cycle start below is what lets
    // the controller finish it.
    if (jobState_ == GrblJobState::paused && !streamer_.inFlight.empty() && streamer_.inFlight.front().jobIndex &&
        Grbl::isProgramPause(streamer_.inFlight.front().line))
        resumedFromProgramPause_ = true;
    realtimeNow(Grbl::Realtime::cycleStart);
    streamer_.holdJob = false;
    jobState_ = GrblJobState::running;
    emitJob(GrblJobState::running);
    pump();
}

// The acknowledge goes out before the cycle start. Both are sent even if the job isn't paused, but
// only a paused job is set running and pumped.
void GrblConnection::resumeFromToolChange() {
    atToolChange_ = false;
    resumedFromToolChange_ = true;
    logEvent("stream: bit changed: tool-change acknowledge, then cycle start");
    realtimeNow(Grbl::Realtime::toolChangeAck);
    realtimeNow(Grbl::Realtime::cycleStart);
    if (jobState_ == GrblJobState::paused) {
        streamer_.holdJob = false;
        jobState_ = GrblJobState::running;
        emitJob(GrblJobState::running);
        pump();
    }
}

void GrblConnection::lowerBackIn(int index) {
    liftedNext_.reset();
    if (!jobHoldLift_) return;
    std::optional<int> laserStart;
    // A split at or past the job's end means there is no laser part, so laserStart stays empty.
    if (jobArcCheckBefore_ && *jobArcCheckBefore_ < jobTotal()) laserStart = jobArcCheckBefore_;
    const StreamProgram program(streamer_.job, {}, laserStart);
    const ResumePlan plan(program, index, jobHoldLift_->machine, lastWorkPosition_);
    streamer_.patchJob(plan.patched);
    // Only the plan's first preambleCount() lines are queued. The job itself carries on from the
    // streamer's cursor, which is where liftOrHold() took the index from.
    std::vector<std::string> preamble(plan.lines.begin(), plan.lines.begin() + plan.preambleCount());
    std::string joined;
    for (const auto& line : preamble) {
        streamer_.enqueue(line, false, false);
        joined += (joined.empty() ? "" : " ") + line;
    }
    units_.detector.spoil();
    logEvent("stream: resuming at job line " + std::to_string(index + 1) + ": lowering the bit back in (" + joined + ")");
}

// Picks the gentlest stop the state allows. A controller waiting for a reset gets it at once; a
// running job is held first and reset later; without a job, a resting machine is reset straight
// away, a jog on Grbl 1.1 is only cancelled, and other motion is held first.
void GrblConnection::stop() {
    enqueue([](GrblConnection& s) {
        s.resumeAtHoldEnd_ = false;
        if (!s.port_) return;
        // It stopped moving when it raised the alarm and hears nothing but the reset.
        if (s.resetAwaited_) {
            s.logEvent("stop: resetting the controller, which waits for a reset");
            s.finishStop();
            return;
        }
        if (s.jobState_ != GrblJobState::none) {
            s.realtimeNow(Grbl::Realtime::feedHold);
            s.stopNow(std::nullopt);
            return;
        }
        // Without a job: a machine at rest is reset at once; a moving one first holds.
        const std::string& state = s.lastState_;
        // At rest too: a door stop that has come to rest, and check mode.
        const std::string& full = s.lastFullState_;
        if (state.empty() || state == "Idle" || state == "Alarm" || state == "Home" || state == "Check" ||
            full == "Door:0" || full == "Door:1") {
            s.realtimeNow(Grbl::Realtime::feedHold);
            s.stopReason_.reset();
            s.finishStop();
            return;
        }
        if (state == "Jog" && s.flavor_ == GrblFlavor::grbl11 && !s.legacyGrbl_) {
            s.realtimeNow(Grbl::Realtime::jogCancel);
            return;
        }
        s.realtimeNow(Grbl::Realtime::feedHold);
        // There is no job to carry the stopping state, so this flag marks the stop in progress
        // while jobState_ stays none.
        s.quietStop_ = true;
        s.stopReason_.reset();
        s.stopBegan_ = s.now();
        s.stopDeadline_ = s.queue_.wallClock() + s.timings_.stopDeadline;
        s.lastHoldAt_.reset();
        s.holdStill_ = s.holdMoving_ = false;
    });
}

// Sends nothing to the controller, so callers send the feed hold first. Leaving the running state
// also disarms the timers of an arc check or a settling. An empty reason later becomes "Stopped."
// in finishStop().
void GrblConnection::stopNow(const std::optional<std::string>& reason) {
    streamer_.holdJob = true;
    holdAwaited_ = false;
    jobState_ = GrblJobState::stopping;
    arcCheck_.reset();
    settling_.reset();
    liftedNext_.reset();
    atToolChange_ = false;
    stopReason_ = reason;
    // stopBegan_ is on the clock of now() and stopDeadline_ on the queue's wall clock, so the two
    // must not be compared with each other.
    stopBegan_ = now();
    stopDeadline_ = queue_.wallClock() + timings_.stopDeadline;
    lastHoldAt_.reset();
    holdStill_ = holdMoving_ = false;
    emitJob(GrblJobState::stopping);
}

// Past the deadline a reset is forced unless a fresh report says the machine
// still moves; a reset then would raise an alarm and lose the position.
bool GrblConnection::stopMayFinish() const {
    return grblStopMayReset(now() - stopBegan_, now() - lastStatusAt_, timings_.recentReport, timings_.stopLimit,
                            lastFullState_, lastState_, holdMoving_);
}

void GrblConnection::finishStop() {
    stopDeadline_.reset();
    quietStop_ = false;
    realtimeNow(Grbl::Realtime::softReset);
    streamer_.clear();
    atToolChange_ = false;
    // Copied before stopReason_ is cleared, so that the next stop can't inherit this one's reason.
    const std::string reason = stopReason_ ? *stopReason_ : std::string("Stopped.");
    stopReason_.reset();
    endJob(reason);
}

} // namespace quarn
