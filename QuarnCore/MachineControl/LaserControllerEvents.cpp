/*
 * Turns each event from the controller connection into changes of the shared state f_, then
 * announces which topics changed. The order in handle matters: the log line is written against the
 * old state, one case of the visit then changes the state, and cardObserve and changed run last,
 * on the new state. Longer cases are passed on to handleJob, handleLineError and handleJobInfo.
 * Several problem texts are kept a second time beside f_.problem, so that a later event replaces
 * or clears a message only while that same message is still showing.
 */
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnCore/Machine/GrblTexts.h"
#include "QuarnCore/Machine/MachineEventLog.h"
#include "QuarnCore/Machine/GcodeWords.h"
#include "QuarnCore/MachineControl/LaserController.h"

namespace quarn {

namespace {


// Joins several lambdas into one overload set, so std::visit picks the case by the event's type.
// An exact case wins over a generic const auto& one, which then takes whatever is left.
template <class... Ts> struct EventCases : Ts... {
    using Ts::operator()...;
};
// Lets EventCases{...} take the lambdas' unnamed types from its initializers; C++17 doesn't deduce
// them for an aggregate without this guide.
template <class... Ts> EventCases(Ts...) -> EventCases<Ts...>;

// G2 or G3 as Grbl reads them: "N5G2X1" is an arc, "G2.5" and a G2 in a comment are not.
bool hasArcMove(const std::string& line) { return hasGWord(line, {2, 3}); }

// After a limit alarm the controller reads nothing but a reset; Grbl itself
// answers nothing at all meanwhile, not even a status report.
std::string resetAlarmAdvice(const std::string& noun, std::optional<ControllerFirmware> firmware) {
    // Firmware that isn't identified yet is treated like Grbl, so the text warns of silence when
    // in doubt.
    const bool silent = !firmware || *firmware == ControllerFirmware::grbl;
    // Starts with a space because it is appended to the alarm text. With "laser" and no firmware
    // it begins " This alarm needs a reset: the laser answers nothing until then."
    return std::string(" This alarm needs a reset") +
           (silent ? ": the " + noun + " answers nothing until then." : ".") +
           " Use Stop to reset it, then Unlock ($X) or Home ($H) to clear it.";
}

} // namespace

// The visit has no catch-all case, so a new kind of event must be given one here before this
// compiles. A return inside a case leaves only that lambda: cardObserve and changed still run.
void LaserController::handle(const GrblEvent& event) {
    if (!f_.remote) logEvent(event);
    std::visit(
        EventCases{
            [&](const GrblEvent::Disconnected& e) {
                f_.heldJog.reset();
                f_.jogSettling = false;
                jogsSent_ = 0;
                // Must come before the reset below, since noteAttempt reads the transport and
                // target out of f_.connectAttempt.
                if (f_.connectAttempt) noteAttempt(e.reason ? "failed: " + *e.reason : "failed: closed");
                f_.connectAttempt.reset();
                setConnected(false);
                f_.onLaserNetwork = false;
                // Dropped with the connection; otherwise handleJob would run this callback at the
                // first event of some later job.
                pendingStart_ = nullptr;
                f_.identity.reset();
                f_.controllerNotice.reset();
                f_.atToolChange = false;
                if (macroRunner_) macroRunner_->cancel();
                f_.status.reset();
                f_.awaitsReset = false;
                f_.settingsMismatch.reset();
                // A card's own explanation of the lost contact is preferred to the raw reason.
                // Without a reason, the problem already shown stays.
                if (e.reason) f_.problem = cardLostContact(*e.reason).value_or(*e.reason);
            },
            [&](const GrblEvent::Welcome& e) {
                f_.banner = e.line;
                f_.awaitsReset = false;
                // Reset, the controller is locked by the alarm: what clears it now is the unlock or homing.
                if (resetAlarmProblem_ && f_.problem == resetAlarmProblem_->first) f_.problem = resetAlarmProblem_->second;
                resetAlarmProblem_.reset();
                // The same exchange for the stop alert: its text changes only if it is still the
                // one that asked for a reset.
                if (resetStopAlert_ && f_.stopAlert && f_.stopAlert->message == resetStopAlert_->first)
                    f_.stopAlert->message = resetStopAlert_->second;
                resetStopAlert_.reset();
            },
            [&](const GrblEvent::Status& e) {
                f_.status = e.status;
                // Sessions that count presses say when the last one ended;
                // for the others an Idle report has to do.
                if (e.jogsSettled ? *e.jogsSettled >= jogsSent_ : e.status.baseState() == "Idle")
                    f_.jogSettling = false;
                if (f_.jobState == GrblJobState::none) return;
                // The resume record follows the last known work position; a report without one
                // leaves the earlier position in place.
                if (f_.resumeJob && e.status.workPosition) f_.resumeJob->record.position = e.status.workPosition;
                const bool wasRunning = f_.clock.isRunning();
                updateClock();
                // Reports arrive throughout a job, so progress is refreshed here only when the
                // clock has just started or stopped.
                if (f_.clock.isRunning() != wasRunning) refreshProgress();
            },
            [&](const GrblEvent::Settings& e) {
                setSettings(e.settings);
                compareSettings(e.settings);
                if (hooks_.routerSettingsFillIn) hooks_.routerSettingsFillIn(e.settings);
            },
            [&](const GrblEvent::Console&) {},
            [&](const GrblEvent::Job& e) { handleJob(e); },
            [&](const GrblEvent::JobEnded& e) {
                // The held line's message speaks of a paused job and of Resume, which no longer
                // applies once the job has ended.
                clearHeldProblem();
                // A job ended by a reset counts as stopped, with no alarm code to give.
                if (e.reason == GrblConnection::resetReason) jobStopped(std::nullopt);
                f_.lastResult = f_.jobName.value_or("Job") + " ended: " + e.reason;
                f_.jobStarted.reset();
                resumeJobEnded(e.reason);
            },
            [&](const GrblEvent::LineError& e) { handleLineError(e); },
            [&](const GrblEvent::Alarm& e) {
                f_.heldJog.reset();
                std::optional<ControllerFirmware> firmware;
                if (f_.identity) firmware = f_.identity->firmware;
                const std::string alarm = "Alarm " + std::to_string(e.code) + ": " + Grbl::alarmText(e.code, firmware);
                // Built for both kinds of alarm: it is shown at once when no reset is needed, and
                // otherwise kept as the text that follows the reset.
                const std::string unlock = alarm + " Use Unlock ($X) or Home ($H) to clear it.";
                // A pair left from an earlier alarm goes first, so the next Welcome can't swap in
                // the wrong alarm's text.
                resetAlarmProblem_.reset();
                if (Grbl::alarmNeedsReset(e.code)) {
                    f_.awaitsReset = true;
                    f_.problem = alarm + resetAlarmAdvice(noun_, firmware);
                    // First the text shown now, second the one that Welcome puts in its place
                    // after the reset.
                    resetAlarmProblem_ = std::make_pair(*f_.problem, unlock);
                } else {
                    f_.problem = unlock;
                }
                // Only an alarm during a job counts as a stop, and not while cardRunShown() holds.
                if (f_.jobState != GrblJobState::none && !cardRunShown()) jobStopped(e.code);
            },
            [&](const GrblEvent::JobInfo& e) { handleJobInfo(e); },
            [&](const GrblEvent::Problem& e) {
                if (e.cleared) {
                    // A newer problem may have taken its place; that one must stay, so the texts
                    // are compared first.
                    if (f_.problem == e.message) f_.problem.reset();
                    return;
                }
                f_.problem = e.message;
                // Only ever set here: a later problem without the flag leaves it on, and a Welcome
                // or a disconnect turns it off.
                if (e.awaitsReset) f_.awaitsReset = true;
                // With no job under way, the start that the callback was waiting for isn't coming.
                // During a job the callback is left alone.
                if (f_.jobState == GrblJobState::none) pendingStart_ = nullptr;
            },
            [&](const GrblEvent::PositionUnits& e) {
                if (hooks_.routerUnitsLearned) hooks_.routerUnitsLearned(e.units, f_.machineID);
            },
            [&](const GrblEvent::Identified& e) {
                f_.identity = e.identity;
                f_.controllerNotice.reset();
            },
            [&](const GrblEvent::Unidentified& e) {
                f_.controllerNotice = e.notice;
                // As with a problem: a start still waiting for its job is given up.
                if (f_.jobState == GrblJobState::none) pendingStart_ = nullptr;
            },
            [&](const GrblEvent::Connected&) {
                f_.jogSettling = false;
                // Counting begins again with each connection, because Status compares the
                // session's settled count with this one.
                jogsSent_ = 0;
                setConnected(true);
                f_.usbHelp.reset();
                f_.identity.reset();
                f_.controllerNotice.reset();
                f_.atToolChange = false;
                if (f_.connectAttempt) noteAttempt("connected");
                f_.connectAttempt.reset();
            },
            [&](const GrblEvent::JobFinished&) {
                clearHeldProblem();
                finishTiming();
                ++f_.finishedCount;
                f_.jobStarted.reset();
                resumeJobFinished();
            },
            [&](const GrblEvent::ProgramPause&) { f_.atProgramPause = true; },
            [&](const GrblEvent::ToolChange&) { f_.atToolChange = true; },
        },
        event.value);
    cardObserve(event);
    changed(topicsOf(event));
}

// Depends on the kind of event alone, not on the state. A kind without a case of its own reports
// six topics, which costs extra refreshing but leaves nothing stale; console text and position
// units report none here.
LaserController::Topics LaserController::topicsOf(const GrblEvent& event) {
    Topics topics = 0;
    std::visit(EventCases{
                   [&](const GrblEvent::Status&) { topics = Topic::status | Topic::job | Topic::resume; },
                   [&](const GrblEvent::Settings&) { topics = Topic::settings | Topic::connection; },
                   [&](const GrblEvent::Console&) {},
                   [&](const GrblEvent::PositionUnits&) {},
                   [&](const GrblEvent::Job&) { topics = Topic::job | Topic::resume; },
                   [&](const GrblEvent::JobInfo&) { topics = Topic::job; },
                   [&](const GrblEvent::ProgramPause&) { topics = Topic::job; },
                   [&](const GrblEvent::ToolChange&) { topics = Topic::job; },
                   [&](const GrblEvent::JobFinished&) { topics = Topic::job | Topic::resume; },
                   // A stop or a lost connection can touch everything the window shows.
                   [&](const auto&) {
                       topics = Topic::connection | Topic::status | Topic::console | Topic::job | Topic::resume |
                                Topic::settings;
                   },
               },
               event.value);
    return topics;
}

// Written before the event changes anything, so "first status" sees the old state.
void LaserController::logEvent(const GrblEvent& event) {
    // Stays empty for kinds not worth a line, and then nothing is noted.
    std::optional<std::string> line;
    std::visit(EventCases{
                   [&](const GrblEvent::Disconnected& e) { line = "event: disconnected " + e.reason.value_or(""); },
                   [&](const GrblEvent::Welcome& e) { line = "event: controller says " + e.line; },
                   [&](const GrblEvent::Status& e) {
                       // Later reports are skipped, as f_.status is filled from the first one
                       // until a disconnect clears it.
                       if (!f_.status) line = "event: first status " + e.status.state;
                   },
                   [&](const GrblEvent::Settings& e) {
                       line = "event: " + std::to_string(e.settings.values.size()) + " settings";
                   },
                   [&](const GrblEvent::Problem& e) {
                       line = (e.cleared ? "event: problem cleared " : "event: problem ") + e.message;
                   },
                   [&](const GrblEvent::Identified& e) { line = "event: controller " + e.identity.name(); },
                   [&](const GrblEvent::Unidentified& e) {
                       line = "event: controller not identified";
                       if (e.notice.refused) *line += "; refused " + *e.notice.refused;
                   },
                   [&](const GrblEvent::Connected&) { line = "event: connected"; },
                   [&](const auto&) {},
               },
               event.value);
    if (line) note(*line);
}

// Follows the job's state and runs the start callback once the job is really under way. State none
// ends the timing and returns early, so the counts and progress keep their last values.
void LaserController::handleJob(const GrblEvent::Job& job) {
    const auto old = f_.jobState;
    // Going from held to running means the user resumed, so the message about the refused line is
    // out of date. The old state has to be read before setJobState replaces it.
    if (old == GrblJobState::heldOnError && job.state == GrblJobState::running) clearHeldProblem();
    setJobState(job.state);
    // Both flags explain a pause, so they last only as long as the state is paused.
    if (job.state != GrblJobState::paused) {
        f_.atProgramPause = false;
        f_.atToolChange = false;
    }
    if (job.state == GrblJobState::none) {
        endTiming();
        return;
    }
    f_.acknowledged = job.acknowledged;
    f_.total = job.total;
    updateClock();
    startTicking();
    // Counts arrive often; progress is rebuilt here only on a change of state or when there is
    // none yet.
    if (job.state != old || !f_.progress) refreshProgress();
    noteResumeProgress();
    if (pendingStart_) {
        // Moved out and cleared before the call, so it runs once and may itself set a new
        // pendingStart_.
        auto start = std::move(pendingStart_);
        pendingStart_ = nullptr;
        start();
    }
}

// Ends in one of three ways: a curve the hook deals with, a plain rejection, or a rejection that
// holds the job. Only the last adds to heldRefusals_.
void LaserController::handleLineError(const GrblEvent::LineError& error) {
    // Running counts as well as held, since the error can be handled before the job's state has
    // changed. A reason that saysLifted recognises doesn't count as a pause.
    const bool pausedByError =
        (f_.jobState == GrblJobState::running || f_.jobState == GrblJobState::heldOnError) &&
        !GrblConnection::saysLifted(error.reason);
    const bool curveCode = error.code >= 33 && error.code <= 35;
    // The hook comes last because calling it has an effect: it runs only for a laser with a known
    // machine and an arc on the line. If it returns false, the error is reported like any other.
    if (noun_ == "laser" && curveCode && hasArcMove(error.line) && f_.machineID && hooks_.onCurvesRejected &&
        hooks_.onCurvesRejected(*f_.machineID)) {
        f_.problem = "The laser rejected a curve (error:" + std::to_string(error.code) + ") on \u201C" + error.line +
                     "\u201D. Tavren now sends this laser's curves as short straight lines (Laser settings \u203A "
                     "Send curves as arcs). Stop this job and start it again.";
        return;
    }
    // Grbl locks G-code out while a jog finishes as it does in an alarm, but
    // unlocking or homing is no advice then.
    const bool jogging = jogUnderWay();
    auto rejected = [jogging](const GrblEvent::LineError& e) {
        const std::string reason = e.code == 9 && jogging ? std::string(jogFinishingText) : e.reason;
        return (e.lineNumber ? "line " + std::to_string(*e.lineNumber) + " " : std::string()) + "\u201C" + e.line +
               "\u201D: " + reason;
    };
    if (!pausedByError) {
        f_.problem = "The " + noun_ + " rejected " + rejected(error);
        return;
    }
    // Lines already in the controller behind the first are refused while the job is held.
    const bool behind = f_.jobState == GrblJobState::heldOnError && heldProblem_ && f_.problem == heldProblem_;
    // If another message has replaced the held one, or the job isn't held yet, this error begins a
    // new list. Otherwise a second refusal joins the first and both appear in one message.
    if (!behind) heldRefusals_.clear();
    heldRefusals_.push_back(error);
    std::string text = "The " + noun_ + " rejected " + rejected(heldRefusals_.front());
    for (std::size_t i = 1; i < heldRefusals_.size(); ++i) text += " It also rejected " + rejected(heldRefusals_[i]);
    for (const auto& e : heldRefusals_)
        if (e.reliedOn)
            text += " \u201C" + e.line + "\u201D moved nothing, so the moves after it start from where the " + noun_ +
                    " is, not from where that line would have left it.";
    text += " The job is paused; Resume to carry on or Stop.";
    f_.problem = text;
    // Kept equal to f_.problem; that equality is how later errors and clearHeldProblem know the
    // message is still showing.
    heldProblem_ = text;
}

// Takes the message away only if it is still the one on show, but forgets the list of refused
// lines in either case.
void LaserController::clearHeldProblem() {
    if (heldProblem_ && f_.problem == heldProblem_) f_.problem.reset();
    heldProblem_.reset();
    heldRefusals_.clear();
}

void LaserController::handleJobInfo(const GrblEvent::JobInfo& info) {
    f_.jobName = info.name;
    // The start is worked back from the time already run: 90 seconds elapsed puts it 90 seconds
    // before now.
    f_.jobStarted = services_.main->wallClock() - info.elapsed;
    f_.lastResult.reset();
    // For a job started here, stream has already set up the timing; what follows would wipe it.
    if (f_.startedHere) return;
    ++f_.jobToken;
    f_.tracker = JobProgressTracker(std::nullopt, timeFactor(f_.machineID), 0, 0);
    // A negative elapsed time is taken as zero.
    f_.clock = JobRunClock(std::max(info.elapsed, 0.0));
    f_.stepIDs.clear();
    f_.learnsTime = false;
}

void LaserController::setSettings(std::optional<GrblSettings> settings) {
    // The parameter is moved from here, so the lines below must test f_.settings and not settings.
    f_.settings = std::move(settings);
    // Settings outlive the connection, so they keep the machine they came from.
    f_.settingsMachineID = f_.settings ? f_.machineID : std::nullopt;
    if (!f_.settings) f_.settingsMismatch.reset();
}

// Needs f_.connectAttempt to be set: callers check it first and reset it only afterwards.
void LaserController::noteAttempt(const std::string& result) {
    note("connect: " + ConnectLog::line(f_.connectAttempt->transport, f_.connectAttempt->target, result));
}

} // namespace quarn
