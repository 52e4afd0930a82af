/*
 * Follows the controller's state from its status reports, banners, alarms and bracketed messages,
 * and works out which firmware and units it uses. While the gate is identifying, motion lines and
 * a job can be held back; identified releases them, and concludeUnknown drops them and makes the
 * console read-only. handleStatus is the heartbeat: it converts a report to millimeters, updates
 * the remembered state, then runs the checks for stops, pauses, tool changes and the job's end.
 * handleWelcome and handleAlarm clear what was bound to lines sent earlier. Queries that can't go
 * out at once are flagged and sent after a later report.
 */
#include <set>

#include "QuarnCore/Machine/GrblConnectionShared.h"

namespace quarn {

// ---- units and identification ----

Units GrblConnection::reportUnits() const { return units_.report(settings_); }

void GrblConnection::noteUnits(const GrblStatus& raw) {
    // A move can be judged when nothing is in flight, no command is queued and no jog is held;
    // otherwise the position may still be changing.
    const bool settled = streamer_.inFlight.empty() && streamer_.commands.empty() && !jogStream_.isHolding();
    if (auto evidence = units_.fromMove(raw, settled, settings_)) adoptUnits(evidence->units, evidence->words);
}

void GrblConnection::noteUnitsAtJobEnd() {
    // jobTroubled_ goes along because an extra reply leaves it unsure which of the job's lines
    // were accepted.
    if (auto evidence = units_.atJobEnd(streamer_.job, jobTroubled_, settings_))
        adoptUnits(evidence->units, evidence->words);
}

void GrblConnection::adoptUnits(std::optional<Units> units, const std::string& evidence) {
    const auto adoption = units_.adopt(units, evidence, settings_);
    if (adoption.log) logEvent(*adoption.log);
    if (adoption.reported) emit({GrblEvent::PositionUnits{*adoption.reported}});
}

void GrblConnection::identifyFromStatus(const std::string& line) {
    if (auto identity = identifier_.hearStatus(line)) {
        identified(*identity);
        return;
    }
    // Before "$I" has been answered a status report that names nothing proves nothing, since that
    // answer may still name the firmware.
    if (gate_ == Gate::identifying && identifyQueriesDone_)
        concludeUnknown(flavor_ == GrblFlavor::nextWave ? "its status reports aren't the Shark's GRBL 0.9 layout"
                                                        : "neither $I nor its status reports name it");
}

void GrblConnection::infoReplyEnded() {
    if (auto identity = identifier_.infoAnswered()) {
        identified(*identity);
        return;
    }
    if (!identifier_.identity()) {
        identifyQueriesDone_ = true;
        // With a firmware chosen beforehand the verdict is left to the next status report, which
        // identifyFromStatus weighs now that identifyQueriesDone_ is set.
        if (!identifier_.chosen()) concludeUnknown("$I didn't say which firmware it runs");
    }
}

void GrblConnection::identified(const ControllerIdentity& identity) {
    const Gate previous = gate_;
    // Opened before the held lines go back through command, which would otherwise meet the same
    // closed gate again.
    gate_ = Gate::open;
    logEvent("controller: " + identity.name() + " (from its " + ControllerIdentity::rawValue(identity.source) + ")");
    note("Controller: " + identity.name());
    if (identity.isLegacy() && !saysGrbl11_) noteLegacy();
    emit({GrblEvent::Identified{identity}});
    // A later identification still updates the log and listeners, but there is nothing left to
    // release.
    if (previous == Gate::open) return;
    // The list is moved out and cleared first, so the loop doesn't walk heldMotion_ while command
    // may change it.
    auto held = std::move(heldMotion_);
    heldMotion_.clear();
    for (const auto& line : held) command(line);
    if (streamer_.waitForIdentity) {
        streamer_.waitForIdentity = false;
        logEvent("stream: controller identified; the job starts");
    }
    pump();
}

void GrblConnection::noteLegacy() {
    // legacyGrbl_ makes this a one-time notice, although banner, settings and identity can each
    // lead here.
    if (legacyGrbl_ || flavor_ != GrblFlavor::grbl11) return;
    legacyGrbl_ = true;
    grblLog().log("GRBL 0.9 detected: jogging with G-code moves");
    emit({GrblEvent::Problem{"This controller runs GRBL 0.9, so Tavren jogs it with G-code moves; feed and spindle "
                             "overrides aren't available."}});
}

void GrblConnection::concludeUnknown(const std::string& reason) {
    // The gate leaves identifying here, so a second call does nothing; a controller already
    // identified can't be downgraded either.
    if (gate_ != Gate::identifying || !port_) return;
    gate_ = Gate::readOnly;
    const auto heard = identifier_.heardSummary();
    logEvent("controller: not identified (" + reason + "); heard " + (heard ? *heard : std::string("nothing")) +
             "; the console is read-only");
    auto held = std::move(heldMotion_);
    heldMotion_.clear();
    std::optional<std::string> refused;
    if (!held.empty()) refused = held.front();
    // With the cursor at 0 no job line has been sent, so the job can be dropped without stopping
    // the machine. The notice then names "Start" as refused, even if a console line was held
    // first.
    if (streamer_.hasJob() && streamer_.jobCursor == 0) {
        streamer_.job.clear();
        streamer_.jobAcknowledged = 0;
        streamer_.holdJob = false;
        streamer_.waitForIdentity = false;
        endJob("Tavren doesn't know this controller yet.");
        refused = "Start";
    }
    for (const auto& line : held)
        consoleListeners_.emit(ConsoleEntry{sessionQuoted(line) +
                                                " wasn't sent: Tavren doesn't know this controller yet, so the console "
                                                "is read-only.",
                                            ConsoleEntry::Kind::error, false});
    ControllerNotice notice(noun_, heard, refused);
    notice.headline = "Tavren doesn't know this controller yet";
    emit({GrblEvent::Unidentified{notice}});
}

// ---- status reports, messages and resets ----

void GrblConnection::handleStatus(const std::string& line, const GrblStatus& raw) {
    resetAwaited_ = false; // it answers
    if (!identifier_.identity()) identifyFromStatus(line);
    // The report is kept as received, before scaling, because the units are judged from the raw
    // numbers.
    units_.lastRaw = raw;
    // Runs before reportUnits is asked, so units adopted from this very report already apply to
    // it: a raw 2.0 in inches becomes 50.8 below.
    noteUnits(raw);
    GrblStatus status = reportUnits() == Units::inches ? raw.scaled(25.4) : raw;
    // A report without a work offset borrows the last known one. The offset is then renewed from
    // the report, or from the difference of its two positions: machine 100 and work 20 give 80.
    status = status.resolved(status.workOffset ? status.workOffset : units_.offset);
    if (status.workOffset) units_.offset = status.workOffset;
    else if (status.machinePosition && status.workPosition)
        units_.offset = Vec3{status.machinePosition->x - status.workPosition->x,
                       status.machinePosition->y - status.workPosition->y,
                       status.machinePosition->z - status.workPosition->z};
    const std::string base = status.baseState();
    // A plain "Hold" (Grbl 0.9, Next Wave) has no sub-state: the machine is
    // still only when two reports in a row find it at one place.
    if (status.state == "Hold" && status.machinePosition) {
        // The first Hold report has nothing to compare with, so both flags stay false. If X10 is
        // followed by X10.0005 the machine is still; if X10.2 follows, it is moving.
        holdStill_ = lastHoldAt_ && lastHoldAt_->distance(*status.machinePosition) <= 0.001;
        holdMoving_ = lastHoldAt_ && !holdStill_;
        lastHoldAt_ = status.machinePosition;
    } else {
        holdStill_ = holdMoving_ = false;
        lastHoldAt_.reset();
    }
    // idleSince_ marks the start of an unbroken run of Idle reports, so repeated ones leave it
    // alone.
    if (base != "Idle") idleSince_.reset();
    else if (!idleSince_) idleSince_ = now();
    lastState_ = base;
    lastFullState_ = status.state;
    lastStatusAt_ = now();
    lastWorkPosition_ = status.workPosition;
    // A report that was on its way before the controller read a jog line still
    // says Idle: only one after every jog line was answered shows the jog over.
    if (base == "Idle" && jogStream_.unanswered() == 0 && !jogStream_.isHolding() && !jogStream_.holdsBackLines())
        jogsSettled_ = jogsTaken_;
    emit({GrblEvent::Status{status, jogsSettled_}});
    perform(jogStream_.status(base, status.machinePosition, now()));
    // A stop is completed once the machine is known to stand still. If it still reports Run and no
    // hold has been written, the feed hold is sent from here.
    if (jobState_ == GrblJobState::stopping || quietStop_) {
        if (status.state == "Hold:0" || status.state == "Door:0" || status.state == "Door:1" || holdStill_) {
            finishStop();
        } else if (base == "Run" && !holdWritten_) {
            realtimeNow(Grbl::Realtime::feedHold);
        }
    }
    if (holdAwaited_ && base == "Hold") {
        // The awaited Hold has been seen, so a paused job's lines are released to the streamer
        // again although the job stays paused.
        holdAwaited_ = false;
        if (jobState_ == GrblJobState::paused) {
            streamer_.holdJob = false;
            pump();
        }
    }
    // A resume asked for while the machine was still slowing down waits until the hold is
    // complete.
    if (resumeAtHoldEnd_ && jobState_ == GrblJobState::paused && (status.state == "Hold:0" || holdStill_))
        resumeNow();
    noteProgramPause(status);
    noteToolChange(status);
    checkArc(status);
    checkSettling(status);
    // Comes after the pause and tool checks, which can take the job out of running and so keep it
    // from being ended here.
    checkFinished();
    checkUnconfirmed();
    sendWaitingQueries();
}

void GrblConnection::noteProgramPause(const GrblStatus& status) {
    const std::string base = status.baseState();
    // After a resume, reports may still show the old Hold. They are ignored until another state
    // appears, or the job would be paused again at once.
    if (resumedFromProgramPause_) {
        if (base != "Hold") resumedFromProgramPause_ = false;
        return;
    }
    // The oldest unanswered line must itself be the program pause; a Hold with any other line
    // there has a different cause.
    if (jobState_ == GrblJobState::running && base == "Hold" && !streamer_.inFlight.empty() &&
        streamer_.inFlight.front().jobIndex && Grbl::isProgramPause(streamer_.inFlight.front().line)) {
        jobState_ = GrblJobState::paused;
        emit({GrblEvent::ProgramPause{}});
        emitJob(GrblJobState::paused);
    }
}

void GrblConnection::noteToolChange(const GrblStatus& status) {
    const std::string base = status.baseState();
    if (resumedFromToolChange_) {
        if (base != "Tool") resumedFromToolChange_ = false;
        return;
    }
    if (base != "Tool") {
        atToolChange_ = false;
        return;
    }
    // One announcement per change: of Tool, Tool, Run the first report emits the event, the second
    // returns here and Run clears the flag.
    if (atToolChange_) return;
    atToolChange_ = true;
    logEvent(std::string("stream: Tool state (M6): waiting for the bit change") +
             (jobState_ != GrblJobState::none ? "; " + streamSummary() : std::string()));
    // Pausing applies to a running job, but the event below also goes out for a tool change sent
    // from the console.
    if (jobState_ == GrblJobState::running) {
        jobState_ = GrblJobState::paused;
        emitJob(GrblJobState::paused);
    }
    emit({GrblEvent::ToolChange{}});
}

void GrblConnection::handleAlarm(int code) {
    const std::string text = Grbl::alarmText(code, firmware());
    if (Grbl::alarmNeedsReset(code)) {
        // The alarm's own message tells the user; the log says why the silence that follows is kept.
        resetAwaited_ = resetAwaitedNoted_ = true;
        logEvent("controller: ALARM:" + std::to_string(code) + ": it answers nothing until it is reset");
    }
    // Logged before streamer_.clear(), as streamSummary describes the stream being emptied. The
    // jog test below likewise comes before jogStream_.stop.
    if (jobState_ != GrblJobState::none || wireless_)
        logEvent("stream: ALARM:" + std::to_string(code) + " (" + text + ")" +
                 (jobState_ != GrblJobState::none ? "; " + streamSummary() : std::string()));
    emit({GrblEvent::Alarm{code}});
    if (jogStream_.isHolding() || jogStream_.mayBeMoving(now()))
        logEvent("jog: ALARM:" + std::to_string(code) + " while jogging (" + text + ")");
    // Sent lines are forgotten, so whatever waits on their replies must go too; a window or burst
    // left over would claim the next reply.
    streamer_.clear();
    replyWindow_.reset();
    burstLeft_ = 0;
    atToolChange_ = false;
    perform(jogStream_.stop(JogStopReason::alarm, now()));
    quietInfo_ = quietSettings_ = 0;
    quietStop_ = false;
    stopDeadline_.reset();
    endJob("Alarm: " + text);
}

void GrblConnection::handleWelcome(const std::string& line) {
    // Bytes of lines sent before the reset may still reach it after the banner;
    // Grbl runs them and refuses "$I" meanwhile, so the queries wait for a report at rest.
    const bool linesAfterReset = !streamer_.inFlight.empty();
    sawWelcome_ = true;
    resetAwaited_ = resetAwaitedNoted_ = false;
    lastWasWelcome_ = true;
    if (resetAwaitedTold_) emit({GrblEvent::Problem{resetAwaitedMessage(noun_), true}});
    resetAwaitedTold_ = false;
    units_.detector.spoil();
    replyWindow_.reset();
    burstLeft_ = 0;
    atToolChange_ = false;
    resumedFromToolChange_ = false;
    // The banner of a board reset by the opening itself: a job that has sent
    // nothing yet keeps waiting for the identity instead of ending.
    const bool jobWaits = jobState_ == GrblJobState::running && streamer_.waitForIdentity &&
                          streamer_.jobCursor == 0;
    // Three cases: a job still waiting for the identity survives and loses just the lines in
    // flight and queued jogs; any other job is cleared whole; without a job, other queued commands
    // are kept.
    if (jobWaits) {
        streamer_.dropInFlight();
        streamer_.dropQueuedJogLines();
        logEvent("stream: the controller reset before the job's first line; the job waits for it to be identified");
    } else if (jobState_ != GrblJobState::none || streamer_.hasJob()) {
        streamer_.clear();
    } else {
        streamer_.dropInFlight();
        streamer_.dropQueuedJogLines();
    }
    perform(jogStream_.stop(JogStopReason::reset, now()));
    quietInfo_ = quietSettings_ = settingsRefusals_ = 0;
    quietStop_ = false;
    stopDeadline_.reset();
    if (!jobWaits) endJob(resetReason);
    lastState_.clear();
    emit({GrblEvent::Welcome{line}});
    // 0.9 and 1.0 count as legacy, 1.1 and later set saysGrbl11_. A banner without a version
    // settles neither.
    if (auto version = Grbl::bannerVersion(line)) {
        if (version->major < 1 || (version->major == 1 && version->minor <= 0))
            noteLegacy();
        else
            saysGrbl11_ = true;
    }
    settingsAsked_ = true;
    // linesAfterReset was read at the top because the branches above empty inFlight; testing it
    // here would find nothing.
    if (linesAfterReset || queriesWait())
        settingsWaiting_ = true;
    else
        sendSettingsQueries();
    // Comes last because identified can release held lines and start the waiting job, which must
    // not happen before the old lines are dropped.
    if (auto identity = identifier_.hear(line)) identified(*identity);
}

void GrblConnection::handleSetting(int number, const std::string& text) {
    const auto value = Grbl::settingValue(text);
    units_.setting(settings_, number, value.value);
    // GRBL 0.9 adds a description to each setting, as in "10 (step pulse, usec)", so a comment
    // hints at the old version unless 1.1 was already seen.
    if (value.hadComment && !saysGrbl11_) noteLegacy();
}

void GrblConnection::handleMessage(const std::string& m) {
    // The first match wins and returns; lines that fit none of the special forms fall through to
    // the offset reading.
    if (Grbl::saysResetToContinue(m)) {
        resetAwaited_ = true;
        return;
    }
    if (auto channel = Grbl::streamTakeover(m)) {
        takenOver(channel->empty() ? std::string("another connection") : *channel, m);
        return;
    }
    if (sessionStartsWith(m, "[OPT:")) {
        readOptions(m);
        return;
    }
    if (sessionStartsWith(m, "[VER:")) {
        // 1.1 passes and 1.0 doesn't. A lower version leaves the flag as it was instead of
        // clearing it.
        if (auto v = Grbl::infoVersion(m); v && (v->major > 1 || (v->major == 1 && v->minor > 0))) saysGrbl11_ = true;
        return;
    }
    units_.readOffset(m, settings_);
    // "$#": the stored offsets and positions, kept beside the settings for the travel check.
    const auto colon = m.find(':');
    if (colon != std::string::npos && m.back() == ']') {
        // For "[G54:1,2,0]" the colon is at 4, so the name is "G54" and the value "1,2,0", without
        // brackets. Names outside the list are not stored.
        const std::string name = m.substr(1, colon - 1);
        static const std::set<std::string> names = {"G54", "G55", "G56", "G57", "G58", "G59",
                                                    "G28", "G30", "G92", "TLO"};
        if (names.count(name)) settings_.parameters[name] = m.substr(colon + 1, m.size() - colon - 2);
    }
}

void GrblConnection::readOptions(const std::string& m) {
    if (flavor_ != GrblFlavor::grbl11) return;
    const auto rx = Grbl::receiveBuffer(m);
    if (!rx) return;
    std::string text = "Receive buffer " + std::to_string(*rx) + " bytes (from $I)";
    // This line arrives before the ok that ends "$I", so the identity may not be settled yet; what
    // the identifier has heard so far then decides.
    const bool fluid = firmware() == ControllerFirmware::fluidNC ||
                       (!identifier_.identity() && identifier_.info().firmware == ControllerFirmware::fluidNC);
    if (fluid) {
        text += "; FluidNC keeps 127";
    } else if (capacityOverride_) {
        text += "; streaming " + std::to_string(*capacityOverride_) + " bytes at a time (QUARN_STREAM_CAPACITY)";
    } else if (jobState_ != GrblJobState::none || streamer_.hasJob()) {
        text += "; not changed during a job";
    } else {
        const auto limit = port_ ? port_->receiveBufferLimit() : std::nullopt;
        if (limit && *limit < *rx) {
            // One byte is kept spare: a link limit of 256 under a reported 1024 gives a capacity
            // of 255. A limit outside the accepted range falls back to the default.
            streamer_.capacity = Grbl::receiveBufferRange.contains(*limit) ? *limit - 1 : Grbl::defaultStreamCapacity;
            text += "; using " + std::to_string(*limit) + " over Wi-Fi";
        } else {
            streamer_.capacity = Grbl::streamCapacity(*rx);
        }
    }
    note(text);
}

void GrblConnection::takenOver(const std::string& channel, const std::string& line) {
    // Read before endJob, so the log and the message shown on closing can still say that a job was
    // lost.
    const bool hadJob = jobState_ != GrblJobState::none;
    logEvent("stream: " + line + ": another program took the controller over " + channel + "; " +
             (hadJob ? "ending the job and disconnecting; " + streamSummary() : std::string("disconnecting")));
    endJob(takenOverReason);
    streamer_.clear();
    // Closing comes last; once port_ is gone, received stops reading the rest of its bytes.
    closePort(takenOverMessage(noun_, channel, hadJob), true);
}

// Lines sent before a reset can reach the controller after its banner and run
// there after a report at rest, so it refuses the session's "$$" as not idle;
// the queries go again at the next report at rest, a few times at most.
bool GrblConnection::askSettingsAgain(const std::string& reply) {
    constexpr int mostRefusals = 3;
    // Three refusals are put off; the fourth returns false, which leaves the reply to the caller.
    // A new banner sets the count back to zero.
    if (settingsRefusals_ >= mostRefusals) return false;
    ++settingsRefusals_;
    settingsWaiting_ = true;
    logEvent("settings: " + sessionQuoted(reply) + " to " + sessionQuoted("$$") + "; asked again once the controller is at rest");
    return true;
}

void GrblConnection::sendWaitingQueries() {
    if (settingsWaiting_) {
        // The flag stays set, so the next status report tries again.
        if (queriesWait()) return;
        settingsAsked_ = true;
        sendSettingsQueries();
    } else if (!offsetsWaiting_ || queriesWait()) {
        return;
    }
    // After the settings queries, "$#" follows in the same call, so that the offsets are read
    // behind the settings.
    if (offsetsWaiting_) {
        offsetsWaiting_ = false;
        streamer_.enqueue("$#", false, false);
        pump();
    }
}

} // namespace quarn
