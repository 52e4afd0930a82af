// A Marlin session's jobs and commands: streaming a program line by line with
// resends, pausing, stopping and jogging.
#include "QuarnCore/Marlin/MarlinConnection.h"

#include <algorithm>
#include <cstdio>

#include "QuarnCore/JobRun/JobLineCheck.h"
#include "QuarnCore/Machine/MachineEventLog.h"
#include "QuarnCore/Platform/LogChannel.h"
#include "QuarnCore/Marlin/MarlinConnectionShared.h"

namespace quarn {

// ---- jobs and commands ----

bool MarlinConnection::capability(const std::string& name) const {
    const auto it = capabilitiesHeard_.find(name);
    return it != capabilitiesHeard_.end() && it->second;
}

void MarlinConnection::emitJob(GrblJobState state) {
    emit({GrblEvent::Job{state, jobAcknowledged_, jobTotal_}});
}

void MarlinConnection::command(const std::string& raw) {
    if (!link_) return;
    const auto cleaned = Marlin::clean(raw);
    if (!cleaned) return;
    const std::string& line = *cleaned;
    if (gate_ == Gate::identifying) {
        // Stored after cleaning but before the checks below, which therefore haven't been applied
        // to held lines.
        heldLines_.push_back(line);
        logEvent("controller: " + marlinQuoted(line) + " waits until the controller is identified");
        return;
    }
    if (gate_ == Gate::readOnly && !MarlinGate::isReadOnly(line)) {
        refuse(line);
        return;
    }
    if (Marlin::isGrblCommand(line)) {
        console("\u201C" + line + "\u201D wasn't sent: " + MarlinText::grblCommand, ConsoleEntry::Kind::error);
        emit({GrblEvent::Problem{MarlinText::grblCommand}});
        return;
    }
    // Case and spaces are ignored, so "m 112" counts too. It skips commands_, where it would have
    // to wait for the line in flight to be acknowledged.
    if (upperCase(withoutSpaces(line)) == "M112") {
        emergencyStop();
        return;
    }
    commands_.push_back({line, kindOf(KindTag::command)});
    pump();
}

void MarlinConnection::startJob(const std::vector<std::string>& lines) {
    std::vector<std::string> program;
    for (const auto& l : lines)
        if (auto c = Marlin::clean(l)) program.push_back(std::move(*c));
    if (program.empty()) return;
    std::optional<std::string> problem;
    for (std::size_t i = 0; i < program.size() && !problem; ++i)
        problem = JobLineCheck::unsendable(program[i], JobLineCheck::Dialect::marlin, "Line " + std::to_string(i + 1),
                                           marlinQuoted(program[i]));
    if (!problem) problem = Marlin::jobProblem(program);
    // Arcs are refused only if the board reported ARCS as off; a board that said nothing about
    // them gets the job.
    const auto arcs = capabilitiesHeard_.find("ARCS");
    if (!problem && arcs != capabilitiesHeard_.end() && !arcs->second && programHasArcs(program))
        problem = MarlinText::noArcs;
    if (problem) {
        logEvent("stream: not started: " + *problem);
        emit({GrblEvent::Problem{*problem}});
        return;
    }
    // Every check comes before this point, so a refused program leaves the previous job state
    // untouched. The counters and maps below must be reset together, since they all describe the
    // same numbering.
    job_ = std::move(program);
    jobTotal_ = static_cast<int>(job_.size());
    jobCursor_ = 0;
    jobAcknowledged_ = 0;
    jobState_ = GrblJobState::running;
    nextNumber_ = 1;
    numbered_.clear();
    resendFrom_.reset();
    resends_.clear();
    jobStartedAt_ = queue_.uptime();
    // Pushed to the front in reverse: M110 N0 leaves first, then G90, both ahead of waiting
    // commands. M110 N0 sets the board's line counter to 0 so that N1 is the number it expects
    // next, and G90 selects absolute positioning for the job.
    commands_.push_front({"G90", kindOf(KindTag::command, true)});
    commands_.push_front({"M110 N0", kindOf(KindTag::command, true)});
    logEvent("stream: start " + std::to_string(job_.size()) +
             " lines; one line at a time with line numbers and checksums (Marlin)");
    emitJob(GrblJobState::running);
    emitStatus();
    pump();
}

// Needs jobCursor_ to be below the size of job_.
void MarlinConnection::writeJobLine() {
    const int index = jobCursor_++;
    const std::string& line = job_[index];
    const long long n = nextNumber_;
    // The number and checksum lengthen the line, so one that fits alone may exceed the limit in
    // this form.
    std::string form = Marlin::numbered(n, line);
    // Marlin drops "\" before checking the sum, so such a line could never pass numbered.
    if (form.size() > Marlin::lineLimit || line.find('\\') != std::string::npos) {
        // nextNumber_ stays as it is, because the board would see a skipped number as a lost line.
        write(line, Kind{KindTag::job, false, index, std::nullopt});
        return;
    }
    // resend finds the job line through this entry when the board asks for n.
    numbered_[n] = index;
    ++nextNumber_;
    write(form, Kind{KindTag::job, false, index, n});
}

void MarlinConnection::acknowledgeJob(int index) {
    if (!jobActive()) return;
    // A line sent again after a resend must not turn progress back: with 6 acknowledged, index 4
    // gives max(6, 5) = 6.
    jobAcknowledged_ = std::max(jobAcknowledged_, index + 1);
    // M400 is answered once the planned moves are done, so the job ends with the motion and not
    // with the last accepted line. The state check matters because a stop cuts job_ to the lines
    // sent, which would otherwise look like a completed job. Paused counts, as the last line may
    // be acknowledged during a pause.
    if (jobAcknowledged_ >= static_cast<int>(job_.size()) &&
        (jobState_ == GrblJobState::running || jobState_ == GrblJobState::paused))
        commands_.push_front({"M400", kindOf(KindTag::jobEnd)});
    if (jobState_ == GrblJobState::running) emitJob(GrblJobState::running);
}

// Moves the stream back to the requested line and returns false, changing nothing, if the number
// is unknown or no job is active. If N7 belongs to index 6, the cursor returns to 6 and numbering
// to 7.
bool MarlinConnection::resend(long long n) {
    const auto it = numbered_.find(n);
    if (it == numbered_.end() || !jobActive()) return false;
    const int index = it->second;
    const int count = ++resends_[index];
    logEvent("stream: Marlin asked for line N" + std::to_string(n) + " again (job line " + std::to_string(index + 1) +
             "), resend " + std::to_string(count));
    jobCursor_ = index;
    nextNumber_ = n;
    // The entries from n on are made anew as those lines are written again.
    numbered_.erase(numbered_.lower_bound(n), numbered_.end());
    // The cursor has already moved back, so resuming starts with the failed line. Its count stays,
    // so one more request for it holds the job again.
    if (count > maxResendsPerLine && jobState_ == GrblJobState::running) {
        jobState_ = GrblJobState::heldOnError;
        emit({GrblEvent::LineError{job_[index], 0, MarlinText::resendFailed}});
        emitJob(GrblJobState::heldOnError);
        emitStatus();
    }
    return true;
}

void MarlinConnection::finished() {
    // During a stop the job is ended by quickStopped instead, so a late end of job must not be
    // reported as finished.
    if (!jobActive() || stopping_) return;
    char buf[96];
    std::snprintf(buf, sizeof buf, "stream: finished %d lines in %.0f s", static_cast<int>(job_.size()),
                  queue_.uptime() - jobStartedAt_);
    logEvent(buf);
    jobState_ = GrblJobState::none;
    job_.clear();
    emit({GrblEvent::JobFinished{}});
    emit({GrblEvent::Job{GrblJobState::none, 0, 0}});
    lastPoll_ = -std::numeric_limits<double>::infinity();
    emitStatus();
}

void MarlinConnection::pauseNow() {
    if (jobState_ != GrblJobState::running) return;
    jobState_ = GrblJobState::paused;
    logEvent("stream: paused at line " + std::to_string(jobAcknowledged_) + "/" + std::to_string(job_.size()) +
             " (no more lines sent; Marlin finishes its planned moves)");
    emitJob(GrblJobState::paused);
    emitStatus();
}

void MarlinConnection::resumeNow() {
    if (jobState_ != GrblJobState::paused && jobState_ != GrblJobState::heldOnError) return;
    // A board waiting at M0/M1 goes on only by its own button, or by M108 through its emergency parser.
    if (inFlight_ && inFlight_->kind.tag == KindTag::job) {
        // commandWord drops leading zeros, so "M00" is recognised as well.
        const std::string w = commandWord(job_[inFlight_->kind.index]);
        if (w == "M0" || w == "M1") {
            if (capability("EMERGENCY_PARSER")) {
                try {
                    // Written straight to the link: the M0 or M1 is still unacknowledged, and a
                    // queued line would wait behind it.
                    if (link_) link_->write("M108\n");
                } catch (const std::exception&) {
                }
            } else {
                emit({GrblEvent::Problem{MarlinText::waitsForButton}});
            }
        }
    }
    // Set even if the board still waits for its button; the stream goes on once the pause line is
    // acknowledged.
    jobState_ = GrblJobState::running;
    emitJob(GrblJobState::running);
    emitStatus();
    pump();
}

void MarlinConnection::stopNow() {
    if (!link_ || gate_ != Gate::open || stopping_) return;
    stopping_ = true;
    const bool hadJob = jobActive();
    if (hadJob) {
        jobState_ = GrblJobState::stopping;
        // Cuts off the lines not yet sent, so nothing is left to stream. With 100 lines and the
        // cursor at 40, job_ keeps 40 while jobTotal_ still reports 100.
        job_.resize(jobCursor_);
        emitJob(GrblJobState::stopping);
    }
    std::erase_if(commands_, [](const Queued& q) {
        return (q.kind.tag == KindTag::command && !q.kind.quiet) || q.kind.tag == KindTag::jog;
    });
    // Queued after the clearing above and at the front, so it precedes the quiet lines that were
    // kept.
    commands_.push_front({"M410", kindOf(KindTag::quickStop)});
    stopNote_ = hadJob ? std::optional<std::string>(MarlinText::stopped) : std::nullopt;
    logEvent("stream: stop: M410, then M5 and M107");
    pump();
}

void MarlinConnection::quickStopped() {
    std::weak_ptr<MarlinConnection> weak = weak_from_this();
    const int made = attempt_;
    // The weak pointer keeps the timer from prolonging the session's life, and the attempt check
    // discards the work if the connection has changed during the wait.
    queue_.after(timings_.stopSettle, [weak, made] {
        auto s = weak.lock();
        if (!s || !s->link_ || s->attempt_ != made) return;
        // Spindle off, fan off and absolute positioning. They are queued before stopping_ is
        // cleared, so they stand ahead of any jog accepted afterwards.
        for (const char* line : {"M5", "M107", "G90"}) s->commands_.push_back({line, kindOf(KindTag::command, true)});
        s->stopping_ = false;
        s->endJob(s->stopNote_.value_or("Stopped."));
        s->stopNote_.reset();
        s->lastPoll_ = -std::numeric_limits<double>::infinity();
        s->emitStatus();
        s->pump();
    });
}

void MarlinConnection::emergencyStop() {
    if (!link_) return;
    try {
        // A failed write is swallowed so that the alarm and the steps below still follow.
        link_->write("M112\n");
    } catch (const std::exception&) {
    }
    console("M112", ConsoleEntry::Kind::sent);
    alarm_ = true;
    if (!capability("EMERGENCY_PARSER")) {
        // Without the emergency parser M112 waits behind the planned moves: keep the link for the user to watch.
        logEvent("stream: M112 (emergency stop) sent; the board acts on it after its planned moves");
        emitStatus();
        emit({GrblEvent::Problem{MarlinText::emergencyStopQueued}});
        return;
    }
    logEvent("stream: M112 (emergency stop) sent; disconnecting");
    emitStatus();
    closeLink(std::string(MarlinText::emergencyStop), true);
}

void MarlinConnection::jogNow(double dx, double dy, double dz, double feed) {
    if (!link_ || jobActive() || stopping_) return;
    if (gate_ == Gate::identifying) {
        emit({GrblEvent::Problem{MarlinText::identifying}});
        return;
    }
    if (gate_ == Gate::readOnly) {
        refuse("Jog");
        return;
    }
    // At most one jog waits at a time. Otherwise repeated presses would pile up moves that the
    // machine goes on making after the user has let go.
    if (std::any_of(commands_.begin(), commands_.end(), [](const Queued& q) { return q.kind.tag == KindTag::jog; })) {
        logEvent("jog: dropped (the last jog hasn't gone yet)");
        return;
    }
    const auto lines = Marlin::jogLines(dx, dy, dz, feed);
    if (!lines) return;
    for (const auto& l : *lines) commands_.push_back({l, kindOf(KindTag::jog)});
    pump();
}

} // namespace quarn
