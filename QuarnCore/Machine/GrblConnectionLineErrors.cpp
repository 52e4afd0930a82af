/*
 * Decides what happens when the controller refuses a line: send it again, check whether an arc
 * ran, hold the job, or stop it. handleError() pairs the reply with the line it answers, and for
 * lines of a running job decide() weighs the risk of repeating it. Arc checks and settling don't
 * finish there: they leave a record in arcCheck_ or settling_, which later status reports move
 * forward and a timer ends if the machine doesn't come to rest. When a held job allows it,
 * liftOrHold() raises the bit and notes the line to resume from. The retry counts are shared by
 * both ways of repeating a line, so a retry has to be counted exactly once.
 */
#include "QuarnCore/JobRun/JobLineCheck.h"
#include "QuarnCore/Machine/GrblConnectionShared.h"

namespace quarn {

// ---- line errors and recovery ----

void GrblConnection::handleError(const std::string& reply, int code, long long chunk) {
    units_.detector.spoil();
    if (jobState_ != GrblJobState::none) jobTroubled_ = true;
    // Without a sent line to match the reply to, there is nothing to retry or report.
    auto acked = acknowledge(reply, chunk);
    if (!acked) return;
    const auto sent = acked->sent;
    // An error that belongs to a burst already reported is only acknowledged, so one fault doesn't
    // fill the screen with messages.
    if (absorbBurst(sent, code, reply)) {
        afterAcknowledge();
        return;
    }
    const std::string text = Grbl::errorText(reply, firmware());
    const int n = sent.jobIndex.value_or(0) + 1;
    if (sent.jobIndex)
        logEvent("stream: " + reply + " (" + text + ") on job line " + std::to_string(n) + " " + sessionQuoted(sent.line));
    if (sent.line == "$I") {
        infoReplyEnded();
        // A refused query that was asked quietly is only logged. One that wasn't falls through and
        // is reported like other lines.
        if (quietInfo_ > 0) {
            --quietInfo_;
            grblLog().log(sessionFormat("$I refused (error %d): keeping %d bytes in flight", code, streamer_.capacity));
            afterAcknowledge();
            return;
        }
    }
    if (sent.line == "$$" && quietSettings_ > 0) {
        --quietSettings_;
        // A refusal caused by the controller's state says nothing about the query itself, so it is
        // asked again. If that isn't possible, the error is reported below.
        if (Grbl::isStateError(reply) && askSettingsAgain(reply)) {
            afterAcknowledge();
            return;
        }
    }
    // True while lines behind the refused one are in flight under character counting. holdNow()
    // reads it to tell the user that Resume will skip the refused line.
    laterLinesInController_ =
        !streamer_.inFlight.empty() && streamer_.capacity > 1 && firmware() != ControllerFirmware::grblHAL;
    // Clears the flag on every way out of this method. Holds that begin later, from a timer or a
    // status report, must not see it.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{laterLinesInController_};

    // The common ending for errors that get no special treatment. A job line holds a running job;
    // in other states the error is just shown, except for a job line refused while the job is
    // stopping, which stays silent.
    auto general = [&] {
        if (acked->unconfirmed && !sent.jog && streamer_.inFlight.empty()) openReplyWindow(sent, reply, false);
        if (sent.jobIndex && jobState_ == GrblJobState::running)
            holdRejected(sent, code, text);
        else if (jobState_ != GrblJobState::stopping || !sent.jobIndex)
            emit({lineError(sent, code, text)});
        // Held, a job line's error comes from a line that was in flight behind
        // the one already reported: the user sees it beside the first.
        beginBurst(code, sent);
        if (sent.jog) perform(jogStream_.acknowledged(code, reply, now()));
        afterAcknowledge();
    };

    if (!sent.jobIndex) {
        if (sessionStartsWith(sent.line, "$J=")) {
            // Only a controller that hasn't named itself as Grbl 1.1 is taken for 0.9 here.
            // Otherwise one garbled jog would switch a modern controller to the older way of
            // jogging.
            if (Grbl::isLegacyJogRefusal(reply) && !saysGrbl11_) {
                logEvent("jog: " + sessionQuoted(sent.line) + " refused with " + sessionQuoted(reply) +
                         " (GRBL 0.9): not re-sent; later jogs use G-code moves");
                noteLegacy();
                perform(jogStream_.rejectedAsLegacy(now()));
                afterAcknowledge();
                return;
            }
            // The user gets a plain message in place of a line error, and the jog stream still
            // learns that its line was answered.
            if (code == 15) {
                logEvent("jog: error:15 on " + sessionQuoted(sent.line) + ": That jog would go past the machine's travel");
                emit({GrblEvent::Problem{jogPastTravelMessage}});
                perform(jogStream_.acknowledged(15, reply, now()));
                afterAcknowledge();
                return;
            }
        }
        general();
        return;
    }
    // Only a running job may retry or start a check. Once it is paused, held or stopping, the
    // error is just passed on.
    if (jobState_ != GrblJobState::running) {
        general();
        return;
    }
    // Comes before decide(), so a line refused by grblHAL is never retried.
    if (firmware() == ControllerFirmware::grblHAL) {
        realtimeNow(Grbl::Realtime::feedHold);
        stopNow(lineLabel(*sent.jobIndex) + " was refused: " + text);
        // Has to come before the log line, which reads burstLeft_, and after stopNow(), which puts
        // the job in the stopping state.
        beginBurst(code, sent);
        logEvent("stream: grblHAL refused job line " + std::to_string(n) + " " + sessionQuoted(sent.line) + " (" + reply +
                 "): stopping the job; " + std::to_string(burstLeft_) + " lines in flight won't run; " + streamSummary());
        emit({GrblEvent::Problem{grblHALStoppedMessage(noun_, shownNumber(*sent.jobIndex), sent.line, text)}});
        afterAcknowledge();
        return;
    }
    const auto decision = decide(sent, reply);
    switch (decision.kind) {
    case RetryDecision::Kind::checkArc:
        // No retry is counted yet, because the arc may turn out to have run. decideArc() counts
        // one only if it sends the arc again.
        beginArcCheck(sent, reply, decision.start, decision.end);
        openReplyWindow(sent, reply, false);
        afterAcknowledge();
        return;
    case RetryDecision::Kind::retry:
        // Counted here because retry() doesn't count by itself.
        countRetry(*sent.jobIndex);
        openReplyWindow(sent, reply, true);
        afterAcknowledge();
        return;
    case RetryDecision::Kind::hold:
        logEvent("stream: not retried: job line " + std::to_string(n) + " " + sessionQuoted(sent.line) + " (" +
                 decision.reason + ")");
        // A hold would let Resume carry on without the modes this line sets, so the job is stopped
        // instead.
        if (auto settings = JobLineCheck::modalSettings(sent.line)) {
            stopOnLostSettings(sent, code, text, *settings);
            afterAcknowledge();
            return;
        }
        // Compared by its text, so the wording here and in decide() must change together.
        if (decision.reason == "the USB link keeps garbling lines") emit({GrblEvent::Problem{linkUnreliableMessage}});
        general();
        return;
    }
}

// Goes through the reasons against repeating a line and returns the first that applies. What
// passes them all is either sent again or, for an arc, checked against the machine's position
// first, since an arc repeated from its end would cut a different path.
GrblConnection::RetryDecision GrblConnection::decide(const GrblStreamer::Sent& sent, const std::string& reply) {
    auto hold = [](std::string reason) { return RetryDecision{RetryDecision::Kind::hold, std::move(reason), {}, {}}; };
    if (!sent.jobIndex) return hold("not a job line");
    const int index = *sent.jobIndex;
    if (Grbl::isStateError(reply)) return hold("the controller's state");
    const GrblModal modal = GrblModal::before(index, streamer_.job);
    bool arcPending = false;
    if (auto risk = Grbl::repeatSafety(sent.line, modal)) {
        // An arc is the one risk that can still be cleared, by looking at where the machine
        // stopped. The match is on the exact text that repeatSafety() returns.
        if (*risk == "an arc") {
            if (!jobArcCheckBefore_ || index >= *jobArcCheckBefore_) return hold("an arc in a laser job");
            if (Grbl::isArcGeometryError(reply)) return hold("the arc's geometry");
            arcPending = true;
        } else {
            return hold(*risk);
        }
    }
    // For the line at index 4 the cursor must be at 5 with nothing in flight. Otherwise the
    // repeated line would run after lines that were meant to follow it.
    if (!streamer_.inFlight.empty() || streamer_.jobCursor != index + 1) return hold("later lines were already sent");
    if (lineRetries_[index] >= maxRetriesPerLine) return hold(std::to_string(maxRetriesPerLine) + " retries used");
    if (jobRetries_ >= maxRetriesPerJob) return hold(std::to_string(maxRetriesPerJob) + " retries used in this job");
    const double t = now();
    // Drops the retries that have left the window; one exactly as old as the window is dropped
    // too. With a window of 60 s, retries 70 s and 60 s old go and one 59 s old stays.
    retryTimes_.erase(std::remove_if(retryTimes_.begin(), retryTimes_.end(),
                                     [&](double at) { return t - at >= timings_.linkUnreliableWindow; }),
                      retryTimes_.end());
    if (static_cast<int>(retryTimes_.size()) >= linkUnreliableRetries) return hold("the USB link keeps garbling lines");
    if (!arcPending) return RetryDecision{RetryDecision::Kind::retry, {}, {}, {}};
    // The arc's start comes from the modal state built up by the lines before it, so an arc whose
    // start the program doesn't fix can't be checked.
    const ModalState state = ModalState::scan(streamer_.job, index);
    const auto ends = Grbl::arcEnds(sent.line, state);
    if (!ends) return hold("the arc's start isn't known");
    const double d = ends->first.distance(ends->second);
    // The check tells start from end by position alone. On a full circle they are the same point,
    // and on a very short arc they are too close together to tell apart.
    if (d < arcCheckTolerance) return hold("a full circle");
    if (d < arcCheckMinSeparation) return hold("the arc is too short to tell");
    return RetryDecision{RetryDecision::Kind::checkArc, {}, ends->first, ends->second};
}

// Carrying on would run the rest of the job at another scale or in another
// mode than the program meant, so the job stops rather than holds.
void GrblConnection::stopOnLostSettings(const GrblStreamer::Sent& sent, int code, const std::string& text,
                                        const std::string& settings) {
    const int n = sent.jobIndex.value_or(0) + 1;
    // The feed hold goes first, because stopNow() only changes state.
    realtimeNow(Grbl::Realtime::feedHold);
    stopNow("Line " + std::to_string(n) + " was refused: " + text);
    beginBurst(code, sent);
    logEvent("stream: job line " + std::to_string(n) + " " + sessionQuoted(sent.line) + " refused with " + settings +
             " on it: stopping the job; " + streamSummary());
    emit({GrblEvent::Problem{"The " + noun_ + " refused line " + std::to_string(n) + " " + sessionQuoted(sent.line) +
                             ": " + text + " The line sets " + settings +
                             " that the rest of the job relies on, so Tavren stopped the job rather than run it "
                             "without them."}});
}

// Feeds three limits at once: retries of this line, retries in this job, and the times used to
// judge the link.
void GrblConnection::countRetry(int index) {
    ++lineRetries_[index];
    ++jobRetries_;
    retryTimes_.push_back(now());
}

// Puts a refused line back at the front of the job. The caller has already counted the retry, and
// has to pump afterwards for the line to go out. With logged set, the caller has also written its
// own log line.
void GrblConnection::retry(const GrblStreamer::Sent& sent, const std::string& after, bool logged) {
    if (!sent.jobIndex || !port_ ||
        (jobState_ != GrblJobState::running && jobState_ != GrblJobState::paused))
        return;
    const int index = *sent.jobIndex;
    const int n = index + 1;
    // The refused line must be the last one sent and answered: for index 4 both the cursor and the
    // acknowledged count are 5. retryJobLine() stands last so that the streamer is changed only
    // when the rest holds.
    if (streamer_.inFlight.empty() && streamer_.jobCursor == n && streamer_.jobAcknowledged == n &&
        streamer_.retryJobLine(index)) {
        if (!logged)
            logEvent("stream: retry " + std::to_string(lineRetries_[index]) + "/" + std::to_string(maxRetriesPerLine) +
                     " of job line " + std::to_string(n) + " " + sessionQuoted(sent.line) + " after " +
                     sessionQuoted(after));
        if (jobState_ == GrblJobState::running) emitJob(GrblJobState::running);
        return;
    }
    logEvent("stream: retry of job line " + std::to_string(n) + " " + sessionQuoted(sent.line) +
             " not possible; held; " + streamSummary());
    // Only a running job is moved to heldOnError. A paused one stays paused, with the failure in
    // the log.
    if (jobState_ == GrblJobState::running) {
        if (auto code = errorCodeOf(after)) emit({lineError(sent, *code, Grbl::errorText(after, firmware()))});
        realtimeNow(Grbl::Realtime::feedHold);
        streamer_.holdJob = true;
        jobState_ = GrblJobState::heldOnError;
        emitJob(GrblJobState::heldOnError);
    }
}

// If the bit can be raised, no feed hold is sent: the machine finishes the moves it already has
// and is lifted from rest. If not, the job is held at once where it is.
void GrblConnection::holdRejected(const GrblStreamer::Sent& sent, int code, const std::string& reason) {
    const auto blocker = liftBlocker(sent);
    if (!blocker) {
        beginSettling(sent, code, reason, false);
        return;
    }
    if (jobHoldLift_ && sent.jobIndex)
        logEvent("stream: held at job line " + std::to_string(*sent.jobIndex + 1) + " with a feed hold (" + *blocker + ")");
    holdNow(sent, code, reason);
}

void GrblConnection::holdNow(const GrblStreamer::Sent& sent, int code, const std::string& reason) {
    std::string text = reason;
    if (laterLinesInController_ && sent.jobIndex)
        text += " The lines after it had already reached the controller, so Resume carries on without this line.";
    // The error goes out before the change to heldOnError, so a listener knows the cause by the
    // time the job is shown as held.
    emit({lineError(sent, code, text)});
    realtimeNow(Grbl::Realtime::feedHold);
    streamer_.holdJob = true;
    jobState_ = GrblJobState::heldOnError;
    emitJob(GrblJobState::heldOnError);
}

GrblEvent::LineError GrblConnection::lineError(const GrblStreamer::Sent& sent, int code,
                                               const std::string& reason) const {
    GrblEvent::LineError error{sent.line, code, reason};
    if (!sent.jobIndex) return error;
    // Set-up lines have a number of zero or less, and their error then carries no line number.
    if (const int number = shownNumber(*sent.jobIndex); number > 0) error.lineNumber = number;
    error.reliedOn = movesRelyOn(*sent.jobIndex);
    return error;
}

// A refused move leaves the machine short of where the next moves start: they
// rely on it unless the next move is a rapid that names every axis it named;
// a cut or an arc runs from where the machine is, wherever it ends.
bool GrblConnection::movesRelyOn(int index) const {
    const auto& job = streamer_.job;
    if (index < 0 || static_cast<std::size_t>(index) >= job.size()) return false;
    // Collects each axis letter once, in the order they appear: "G1 X10 Y5" gives "XY". A line
    // with a dwell or an offset gives nothing, even if it names axes.
    auto axesOf = [](const std::string& line) {
        std::string axes;
        bool motionless = false;
        for (const auto& w : GrblModal::words(line)) {
            if (w.letter == 'G') {
                const double g = GcodeWords::number(w.value).value_or(-1);
                // Dwells and offsets carry axis words without moving.
                if (g == 4 || g == 10 || g == 43.1 || g == 92) motionless = true;
            }
            if (std::string("XYZABC").find(w.letter) != std::string::npos && axes.find(w.letter) == std::string::npos)
                axes += w.letter;
        }
        return motionless ? std::string() : axes;
    };
    std::string missed = axesOf(job[static_cast<std::size_t>(index)]);
    if (missed.empty()) return false;
    // Taken at index + 1, so the refused line's own modes count as set when the moves after it are
    // read.
    GrblModal modal = GrblModal::before(index + 1, job);
    for (std::size_t i = static_cast<std::size_t>(index) + 1; i < job.size(); ++i) {
        modal.apply(job[i]);
        const std::string axes = axesOf(job[i]);
        // Lines without motion are passed over, but their modes have already been applied above.
        if (axes.empty()) continue;
        // A relative move adds to a position that was never reached, and a cut starts from it, so
        // either one relies on the refused line.
        if (!modal.absolute || modal.motion != GrblModal::Motion::rapid) return true;
        // After a refused "G1 X10 Y5", the rapid "G0 X0 Y0" leaves nothing missed and gives false.
        // "G0 X0" leaves Y, which gives true.
        for (char a : axes) missed.erase(std::remove(missed.begin(), missed.end(), a), missed.end());
        return !missed.empty();
    }
    return false;
}

// Starts the wait that checkArc() finishes from status reports. The job stays in the running
// state, and the same state is emitted again so that listeners refresh.
void GrblConnection::beginArcCheck(const GrblStreamer::Sent& sent, const std::string& reply, const Vec3& start,
                                   const Vec3& end) {
    ++arcChecks_;
    const int id = arcChecks_;
    arcCheck_ = ArcCheck{id, sent, reply, start, end, now() + timings_.secondReplyWait, std::nullopt};
    logEvent("stream: checking the arc on job line " + std::to_string(sent.jobIndex.value_or(0) + 1) + " " +
             sessionQuoted(sent.line) + ": waiting for the machine to stop");
    emitJob(jobState_);
    std::weak_ptr<GrblConnection> weak = weak_from_this();
    // The number ties the timer to this one check. If it has been decided or replaced by a later
    // one, the timer does nothing.
    queue_.after(timings_.arcCheckTimeout, [weak, id] {
        auto s = weak.lock();
        if (!s || !s->arcCheck_ || s->arcCheck_->id != id || s->jobState_ != GrblJobState::running) return;
        auto check = *s->arcCheck_;
        s->holdArc(check, "the machine didn't stop", std::nullopt);
    });
}

// Gives the factors by which a reported position may have to be multiplied. While the report units
// are unsure there are two: with millimetres assumed, a reported 2 is tried as 2 and as 50.8, in
// case it was inches.
std::vector<double> GrblConnection::readings() const {
    if (settings_.number(13) || units_.confirmed) return {1.0};
    return {1.0, units_.assumed == Units::inches ? 1 / 25.4 : 25.4};
}

void GrblConnection::checkArc(const GrblStatus& status) {
    // Reports before waitFrom are ignored, since they may describe the machine before it acted on
    // the line.
    if (!arcCheck_ || jobState_ != GrblJobState::running || now() < arcCheck_->waitFrom) return;
    const std::string base = status.baseState();
    if (base == "Run" || base == "Jog") {
        // Moving again throws away the earlier resting point, so the two Idle reports that count
        // have no motion reported between them.
        arcCheck_->idleAt.reset();
        return;
    }
    auto check = *arcCheck_;
    if (base != "Idle") {
        holdArc(check, "the machine is " + status.state, std::nullopt);
        return;
    }
    if (!status.workPosition) {
        holdArc(check, "the position isn't known", std::nullopt);
        return;
    }
    const Vec3 p = *status.workPosition;
    // One Idle report isn't enough, as the machine may only be between two moves. A second one at
    // the same place, within the tolerance, settles it.
    if (check.idleAt && check.idleAt->distance(p) <= arcCheckTolerance) {
        decideArc(check, p);
        return;
    }
    // Written to arcCheck_ itself, because check is only a copy and is gone by the next report.
    arcCheck_->idleAt = p;
}

// At the start only, the arc didn't run and is sent again; at the end only, it ran and the job
// goes on. Neither or both means a hold. Both can happen while units are unsure: for an arc from
// X2 to X50.8, a reported X2 is tried as 2 and 50.8 and fits each end.
void GrblConnection::decideArc(const ArcCheck& check, const Vec3& p) {
    bool atStart = false, atEnd = false;
    for (double k : readings()) {
        const Vec3 s = scaledVec(p, k);
        if (s.distance(check.start) <= arcCheckTolerance) atStart = true;
        if (s.distance(check.end) <= arcCheckTolerance) atEnd = true;
    }
    const int n = check.sent.jobIndex.value_or(0) + 1;
    if (atStart && !atEnd) {
        arcCheck_.reset();
        // Counted before the log line, which prints the new count.
        countRetry(check.sent.jobIndex.value_or(0));
        logEvent("stream: the arc on job line " + std::to_string(n) + " didn't run (at its start): sending it again (retry " +
                 std::to_string(lineRetries_[check.sent.jobIndex.value_or(0)]) + "/" + std::to_string(maxRetriesPerLine) + ")");
        retry(check.sent, check.reply, true);
        pump();
        return;
    }
    if (atEnd && !atStart) {
        arcCheck_.reset();
        logEvent("stream: the arc on job line " + std::to_string(n) + " already ran (at its end): carrying on");
        emitJob(jobState_);
        pump();
        return;
    }
    // The position is handed on because the machine is known to be at rest there, which lets
    // holdArc() raise the bit.
    holdArc(check, sessionFormat("the position (X%.3f, Y%.3f, Z%.3f) is at neither end of the arc", p.x, p.y, p.z), p);
}

// Another reply shows that the controller was still busy with lines, so the quiet time starts over
// and the resting point is forgotten. The overall timeout from beginArcCheck() isn't extended.
void GrblConnection::restartArcWait(const std::string& reply) {
    if (!arcCheck_) return;
    arcCheck_->waitFrom = now() + timings_.secondReplyWait;
    arcCheck_->idleAt.reset();
    logEvent("stream: " + sessionQuoted(reply) + " came during the arc check: waiting again");
}

void GrblConnection::beginSettling(const GrblStreamer::Sent& sent, int code, const std::string& reason, bool spinNote) {
    ++settlings_;
    const int id = settlings_;
    settling_ = Settling{id, sent, code, reason, spinNote, now() + timings_.secondReplyWait, std::nullopt};
    // Keeps further job lines back while the machine works off its moves. jobState_ stays running
    // meanwhile, which checkSettling() and the timer depend on.
    streamer_.holdJob = true;
    logEvent("stream: holding at job line " + std::to_string(sent.jobIndex.value_or(0) + 1) +
             ": letting the machine finish its moves, then raising the bit");
    emitJob(jobState_);
    std::weak_ptr<GrblConnection> weak = weak_from_this();
    queue_.after(timings_.arcCheckTimeout, [weak, id] {
        auto s = weak.lock();
        if (!s || !s->settling_ || s->settling_->id != id || s->jobState_ != GrblJobState::running) return;
        auto settling = *s->settling_;
        s->settleFailed(settling, "the machine didn't stop");
    });
}

// Follows the same rule as checkArc(): two Idle reports at the same place with no motion reported
// between them. A state other than Idle, Run or Jog, or a report without a position, falls back to
// a feed hold with the bit left down.
void GrblConnection::checkSettling(const GrblStatus& status) {
    if (!settling_ || jobState_ != GrblJobState::running || now() < settling_->waitFrom) return;
    const std::string base = status.baseState();
    if (base == "Run" || base == "Jog") {
        settling_->idleAt.reset();
        return;
    }
    auto settling = *settling_;
    if (base != "Idle") {
        settleFailed(settling, "the machine is " + status.state);
        return;
    }
    if (!status.workPosition) {
        settleFailed(settling, "the position isn't known");
        return;
    }
    const Vec3 p = *status.workPosition;
    if (settling.idleAt && settling.idleAt->distance(p) <= arcCheckTolerance) {
        // Cleared before the lift, so the timer and later reports find no settling to act on. The
        // local copy still holds what liftOrHold() needs.
        settling_.reset();
        liftOrHold(settling.sent, settling.code, settling.reason, settling.spinNote, p);
        return;
    }
    settling_->idleAt = p;
}

// Raises the bit from a known resting point and leaves the job in heldOnError, ready for
// lowerBackIn(). If the lift isn't possible or the program uses words a resume can't replay, it
// falls back to holdNow(). The lift itself sends no feed hold, since Grbl wouldn't run the queued
// lines while holding.
void GrblConnection::liftOrHold(const GrblStreamer::Sent& sent, int code, const std::string& reason, bool spinNote,
                                const Vec3& p) {
    const std::string heldReason =
        reason + (spinNote ? " The bit is still spinning in place, which can mark the wood." : "");
    if (!jobHoldLift_ || !sent.jobIndex || !port_) {
        holdNow(sent, code, heldReason);
        return;
    }
    const int n = sent.jobIndex.value_or(0) + 1;
    std::optional<int> laserStart;
    if (jobArcCheckBefore_ && *jobArcCheckBefore_ < jobTotal()) laserStart = jobArcCheckBefore_;
    const StreamProgram program(streamer_.job, {}, laserStart);
    const ResumePlan plan(program, streamer_.jobCursor, jobHoldLift_->machine, p);
    const ModalState& state = plan.state;
    if (!state.unmodeled.empty()) {
        std::string words;
        for (const auto& w : state.unmodeled) words += (words.empty() ? "" : ", ") + w;
        logEvent("stream: held at job line " + std::to_string(n) + " with the bit where it is (the program uses " + words +
                 ", which a resume can't replay)");
        holdNow(sent, code, heldReason);
        return;
    }
    std::optional<double> clearance = jobHoldLift_->machine.safeZ;
    // The higher of the two heights wins: a safeZ of 5 and a highest rapid of 12 give 12, while a
    // highest rapid of 3 leaves 5.
    if (state.highestRapidZ && (!clearance || *state.highestRapidZ > *clearance)) clearance = state.highestRapidZ;
    if (!clearance) {
        logEvent("stream: held at job line " + std::to_string(n) + " with the bit where it is (the program's clearance isn't known)");
        holdNow(sent, code, heldReason);
        return;
    }
    // The bit is moved only if the clearance is above it under every reading of the units;
    // otherwise the move could lower it. With a clearance of 5 and a reported Z of 1 that might be
    // inches, 25.4 is also tried, so no move is sent.
    bool lift = true;
    for (double k : readings())
        if (!(*clearance - 0.000001 > p.z * k)) lift = false;
    // Writes a height in the program's own units: 5 mm becomes "5.000", or "0.1969" in an inch
    // program. A tiny negative value would print as "-0.000", so its sign is removed.
    auto number = [&](double mm) {
        std::string s = state.inches ? sessionFormat("%.4f", mm / 25.4) : sessionFormat("%.3f", mm);
        if (sessionStartsWith(s, "-") && std::strtod(s.c_str(), nullptr) == 0) s.erase(0, 1);
        return s;
    };
    // Distance mode and units go ahead of the Z move, so that its number is read as an absolute
    // height in the units it was written in.
    streamer_.enqueue("G90", false, false);
    streamer_.enqueue(state.inches ? "G20" : "G21", false, false);
    if (lift)
        streamer_.enqueue(std::string(jobHoldLift_->machine.flavor == GrblFlavor::nextWave ? "G00" : "G0") + "Z" +
                              number(*clearance),
                          false, false);
    const bool stopSpindle = jobHoldLift_->spindleControlled && state.spindle != ModalState::Spindle::off;
    if (stopSpindle) streamer_.enqueue("M5", false, false);
    units_.detector.spoil();
    streamer_.holdJob = true;
    // Marks where to carry on. resumeNow() lowers the bit back in only if this is set.
    liftedNext_ = streamer_.jobCursor;
    jobState_ = GrblJobState::heldOnError;
    const std::string what = lift ? sessionFormat("raised the bit to Z%.3f mm", *clearance)
                                  : "the bit was already above Z" + sessionFormat("%.3f", *clearance) + " mm";
    const std::string tail = stopSpindle                     ? " and stopped the spindle"
                             : jobHoldLift_->spindleControlled ? ""
                                                               : "; the router is switched by hand, so it's still on";
    logEvent("stream: held at job line " + std::to_string(n) + ": " + what + tail);
    const char* noteText = stopSpindle ? liftedNote : jobHoldLift_->spindleControlled ? liftedOnlyNote : liftedByHandNote;
    // Uses the plain reason, because the warning about a bit spinning in place no longer fits; the
    // note says instead what was done with the bit and the spindle.
    emit({lineError(sent, code, reason + " " + noteText)});
    emitJob(GrblJobState::heldOnError);
    // Sends the queued lift lines now. Job lines stay behind because holdJob is set.
    pump();
}

} // namespace quarn
