/*
 * Turns commands, realtime bytes and jog presses into traffic for the controller, or into a
 * refusal. Text lines pass the checks in command() and wait in streamer_ for pump(), while
 * realtime bytes skip that queue and go straight to the port. gate_ decides what may pass: motion
 * lines are kept back during identification and refused in a read-only session. Held jogs live in
 * jogStream_, whose actions perform() carries out, with one timer for its next wake and one that
 * ends an unrenewed hold. The private methods touch this state directly, so they must run on the
 * session queue.
 */
#include "QuarnCore/JobRun/JobExtents.h"
#include "QuarnCore/Machine/GrblConnectionShared.h"

namespace quarn {

// ---- commands, realtime bytes and refusals ----

void GrblConnection::command(const std::string& text) {
    if (!port_) return;
    auto cleaned = Grbl::clean(text);
    if (!cleaned || cleaned->empty()) return;
    const std::string& line = *cleaned;
    if (flavor_ != GrblFlavor::nextWave) {
        // Grbl picks bytes such as "!", "?" and "~" out of the stream even in the middle of a
        // line. A line holding one is therefore dropped whole, before it can reach the streamer.
        if (const auto at = Grbl::commandByteAt(line)) {
            const std::string problem = sessionQuoted(shownLine(line)) + " holds " +
                                        Grbl::commandByteName(static_cast<unsigned char>(line[*at])) +
                                        ", which the controller acts on the moment it arrives, so Tavren didn't send it.";
            logEvent("controller: " + sessionQuoted(shownLine(line)) + " not sent: it holds " +
                     Grbl::commandByteName(static_cast<unsigned char>(line[*at])));
            emit({GrblEvent::Problem{problem}});
            return;
        }
    }
    if (flavor_ == GrblFlavor::nextWave && line == "$$") {
        emit({GrblEvent::Problem{"This controller's settings are locked; it doesn't answer $$."}});
        return;
    }
    // Checked ahead of the gate, so a setting write known to be refused gets its own explanation
    // and never joins the lines held for identification.
    if (auto refusal = settingWriteRefusal(line)) {
        logEvent("controller: " + sessionQuoted(line) + " not sent: " + *refusal);
        emit({GrblEvent::Problem{*refusal}});
        return;
    }
    // Read-only queries pass whatever the gate says, since identification itself depends on them.
    // Other lines are refused once the session is read-only, but kept in order while the
    // controller is still being identified.
    if (gate_ != Gate::open && !ControllerGate::isReadOnly(line)) {
        if (gate_ == Gate::readOnly) {
            refuse(line);
            return;
        }
        heldMotion_.push_back(line);
        logEvent("controller: " + sessionQuoted(line) + " waits until the controller is identified");
        return;
    }
    streamer_.enqueue(line, false, false);
    if (flavor_ == GrblFlavor::nextWave) {
        const std::string upper = sessionUpper(line);
        // The "$#" is queued behind the line that changes the offsets, so its answer shows the new
        // values. While a job or motion is under way the query is only noted in offsetsWaiting_.
        if (sessionStartsWith(upper, "G10") || upper.find("G92") != std::string::npos) {
            if (queriesWait())
                offsetsWaiting_ = true;
            else
                streamer_.enqueue("$#", false, false);
        }
    }
    pump();
}

namespace {

// "$n=value" and "$RST=…" change what "$$" reports.
bool writesSettings(const std::string& upper) {
    if (sessionStartsWith(upper, "$RST=")) return true;
    // Skips the digits after the "$". For "$30=1000" i stops at 3, on the "=", so it counts as a
    // write; for "$$" or "$N0=G54" i stays 1 and it doesn't.
    std::size_t i = 1;
    while (i < upper.size() && upper[i] >= '0' && upper[i] <= '9') ++i;
    return upper.size() > 1 && upper[0] == '$' && i > 1 && i < upper.size() && upper[i] == '=';
}

} // namespace

// Lines that change what "$#" reports: stored offsets and positions, G92 and the tool length.
bool GrblConnection::writesOffsets(const std::string& upper) {
    if (upper.empty() || upper[0] == '$') return false;
    for (const auto& [letter, value] : JobExtents::words(upper)) {
        if (letter != 'G') continue;
        // Scaling by ten turns codes with one decimal into whole numbers that compare exactly:
        // G43.1 becomes 431 and G92 becomes 920, while G54 becomes 540 and matches nothing, as
        // selecting a coordinate system stores no offset.
        const long long g = std::llround(value * 10);
        if (g == 100 || g == 281 || g == 301 || g == 920 || g == 921 || g == 431 || g == 490) return true;
    }
    return false;
}

// Job lines, jog lines and the session's own quiet queries cause no new query. The nextWave flavor
// is left out because command() already queues its "$#" along with the line.
void GrblConnection::rereadAfter(const GrblStreamer::Sent& sent) {
    if (flavor_ == GrblFlavor::nextWave || sent.jobIndex || sent.quiet || sent.jog) return;
    const std::string upper = sessionUpper(sent.line);
    if (writesSettings(upper)) {
        // The travel check must judge by the settings now in force, not by the ones read at connect.
        ++quietSettings_;
        streamer_.enqueue("$$", false, true);
        // "$RST=" can clear stored offsets as well as settings, so both reports are asked for
        // again.
        if (sessionStartsWith(upper, "$RST=")) streamer_.enqueue("$#", false, true);
    } else if (writesOffsets(upper)) {
        if (queriesWait())
            offsetsWaiting_ = true;
        else
            streamer_.enqueue("$#", false, true);
    }
}

// Returns the message to show, or nothing when the line may go on. The "=" belongs to the prefix,
// so "$30=1" is caught while "$300=1" isn't. Until an identity is known nothing is refused here.
std::optional<std::string> GrblConnection::settingWriteRefusal(const std::string& line) const {
    const std::string upper = sessionUpper(line);
    if (!sessionStartsWith(upper, "$30=") && !sessionStartsWith(upper, "$32=")) return std::nullopt;
    const auto& identity = identifier_.identity();
    if (!identity) return std::nullopt;
    if (identity->firmware == ControllerFirmware::fluidNC) return std::string(fluidNCSettingMessage);
    if (identity->model == ControllerModel::shapeoko) return std::string(carbideSettingMessage);
    return std::nullopt;
}

bool GrblConnection::queriesWait() const {
    if (jobState_ != GrblJobState::none || streamer_.hasJob()) return true;
    // An empty state means no status report has been taken in yet, and that doesn't hold a query
    // back. Any state besides Idle and Alarm, such as Run, Hold or Jog, does.
    return !(lastState_.empty() || lastState_ == "Idle" || lastState_ == "Alarm");
}

bool GrblConnection::heldBeforeIdentity() const {
    return gate_ == Gate::identifying && jobState_ == GrblJobState::none && (lastState_ == "Hold" || lastState_ == "Door");
}

// Besides the bytes allowed at any time, "~" passes for a machine found in a hold during
// identification: without it the machine couldn't come to rest and answer "$I".
bool GrblConnection::gatePasses(Grbl::Realtime byte) const {
    return gate_ == Gate::open || ControllerGate::allowsRealtime(byte) ||
           (byte == Grbl::Realtime::cycleStart && heldBeforeIdentity());
}

void GrblConnection::sendSettingsQueries() {
    settingsWaiting_ = false;
    if (flavor_ == GrblFlavor::nextWave) {
        offsetsWaiting_ = false;
        // Only queued here; the pump() inside the following command() sends it, ahead of "$#".
        streamer_.enqueue("G90", false, true);
        command("$#");
        return;
    }
    // Both counts go up before the queries are handed over, because command() pumps at once and
    // the replies are matched against these counts as the session's own.
    ++quietInfo_;
    ++quietSettings_;
    command("$I");
    command("$$");
}

void GrblConnection::note(const std::string& text) {
    grblLog().log(text);
    consoleListeners_.emit(ConsoleEntry{text, ConsoleEntry::Kind::received, false});
}

std::string GrblConnection::realtimeName(Grbl::Realtime byte) {
    switch (byte) {
    case Grbl::Realtime::status: return "?";
    case Grbl::Realtime::feedHold: return "!";
    case Grbl::Realtime::cycleStart: return "~";
    case Grbl::Realtime::softReset: return "^X";
    case Grbl::Realtime::jogCancel: return "Jog cancel";
    case Grbl::Realtime::feedReset: return "Feed 100%";
    case Grbl::Realtime::feedPlus: return "Feed +10%";
    case Grbl::Realtime::feedMinus: return "Feed \u221210%";
    case Grbl::Realtime::spindleReset: return "Spindle 100%";
    case Grbl::Realtime::spindlePlus: return "Spindle +10%";
    case Grbl::Realtime::spindleMinus: return "Spindle \u221210%";
    case Grbl::Realtime::toolChangeAck: return "Bit changed";
    }
    return "?";
}

// Without a port the byte goes on to realtimeNow(), which drops it, so a press while disconnected
// raises no message about identification.
void GrblConnection::realtime(Grbl::Realtime byte) {
    enqueue([byte](GrblConnection& s) {
        if (!s.port_ || s.gatePasses(byte))
            s.realtimeNow(byte);
        else if (s.gate_ == Gate::readOnly)
            s.refuse(realtimeName(byte));
        else
            s.emit({GrblEvent::Problem{ControllerGate::identifyingMessage}});
    });
}

void GrblConnection::realtimeNow(Grbl::Realtime byte) {
    if (!port_) return;
    // Checked again although realtime() did so already, because wake() and perform() call this
    // method directly.
    if (!gatePasses(byte)) return;
    // Jog cancel and the feed and spindle overrides exist only from Grbl 1.1 on. For other
    // controllers they are dropped, while hold, resume and soft reset go to all flavors.
    const bool extended = flavor_ == GrblFlavor::grbl11 && !legacyGrbl_;
    switch (byte) {
    case Grbl::Realtime::feedHold:
    case Grbl::Realtime::cycleStart:
    case Grbl::Realtime::softReset:
        break;
    case Grbl::Realtime::toolChangeAck:
        if (!extended || firmware() != ControllerFirmware::grblHAL) return;
        break;
    case Grbl::Realtime::status: {
        const double t = now();
        // Keeps status queries apart while a jog may be moving on these controllers. With the
        // default gap of 0.23 s, an extra "?" 0.1 s after the last one is dropped, but the regular
        // poll every 0.25 s still passes.
        if ((flavor_ == GrblFlavor::nextWave || legacyGrbl_) &&
            (jogStream_.mayBeMoving(t) || jogStream_.unanswered() > 0 || jogStream_.holdsBackLines()) &&
            t - lastStatusPoll_ < timings_.legacyPollGap)
            return;
        // A status query is dropped rather than made to wait on a busy link, since a later poll
        // can replace it. Holds, resumes and resets are written even then.
        if (port_->isBusy()) return;
        break;
    }
    default:
        if (!extended) return;
    }
    try {
        port_->write(std::string(1, static_cast<char>(byte)));
    } catch (const std::exception&) {
    }
    ++bytesOut_;
    switch (byte) {
    case Grbl::Realtime::status:
        lastStatusPoll_ = now();
        consoleListeners_.emit(ConsoleEntry{"?", ConsoleEntry::Kind::sent, true});
        break;
    case Grbl::Realtime::feedHold:
        // A stop relies on this flag to avoid a second "!", so it must be set and cleared together
        // with the bytes written here.
        holdWritten_ = true;
        units_.detector.spoil();
        consoleListeners_.emit(ConsoleEntry{"!", ConsoleEntry::Kind::sent, false});
        break;
    case Grbl::Realtime::cycleStart:
        holdWritten_ = false;
        consoleListeners_.emit(ConsoleEntry{"~", ConsoleEntry::Kind::sent, false});
        break;
    case Grbl::Realtime::softReset:
        holdWritten_ = false;
        units_.detector.spoil();
        consoleListeners_.emit(ConsoleEntry{"^X", ConsoleEntry::Kind::sent, false});
        break;
    case Grbl::Realtime::jogCancel:
        units_.detector.spoil();
        break;
    default:
        break;
    }
}

void GrblConnection::refuse(const std::string& what) {
    logEvent("controller: " + sessionQuoted(what) + " refused: the controller isn't identified");
    consoleListeners_.emit(ConsoleEntry{ControllerGate::refusedLine(what), ConsoleEntry::Kind::error, false});
    const auto heard = identifier_.heardSummary();
    emit({GrblEvent::Unidentified{ControllerNotice(noun_, heard, what)}});
}

void GrblConnection::wake(double away) {
    enqueue([away](GrblConnection& s) {
        if (!s.port_) return;
        const double limit = s.wireless_ ? s.wifiSilence_ : s.silence_;
        const double since = s.now() - s.lastHeard_;
        // Time spent in the background mustn't count as silence from the controller. With a limit
        // of 3 s, a last reply 20 s ago restarts the clock, while one 1 s ago leaves it alone; the
        // status query follows in both cases.
        if (since > limit) {
            s.logEvent(sessionFormat("%s: back in the foreground after %.0f s away (%.1f s since the last reply); "
                                     "asking for status now",
                                     s.wireless_ ? "wifi" : "watchdog", away, since));
            s.lastHeard_ = s.now();
        }
        s.realtimeNow(Grbl::Realtime::status);
    });
}

void GrblConnection::allowLongSilence(bool allow) {
    enqueue([allow](GrblConnection& s) {
        if (allow == s.longSilence_) return;
        s.longSilence_ = allow;
        if (s.port_) {
            if (allow)
                s.logEvent(std::string("wifi: card upload: watchdog paused") + (s.wireless_ ? ", status polls held" : ""));
            else
                s.logEvent(sessionFormat("wifi: card upload over: watchdog back (%.0f s), status polls resume; last "
                                         "reply %.1f s ago",
                                         s.wireless_ ? s.wifiSilence_ : s.silence_, s.now() - s.lastHeard_));
        }
        if (!allow) {
            // Silence during the upload was expected, so the watchdog's clock starts afresh
            // instead of running out at once. Clearing the last poll time lets the next "?" past
            // the spacing check in realtimeNow().
            s.lastHeard_ = std::max(s.lastHeard_, s.now());
            s.lastStatusPoll_ = -std::numeric_limits<double>::infinity();
        }
    });
}

// ---- jogging ----

void GrblConnection::jog(double dx, double dy, double dz, double feed) {
    enqueue([dx, dy, dz, feed](GrblConnection& s) {
        if (s.jobState_ != GrblJobState::none) return;
        // Refused once here for the whole jog; otherwise command() would raise a notice for each
        // of its lines. During identification the lines go on to command(), which holds them back.
        if (s.gate_ == Gate::readOnly) {
            s.refuse("Jog");
            return;
        }
        const bool jogCommand = s.flavor_ == GrblFlavor::grbl11 && !s.legacyGrbl_;
        for (const auto& line : Grbl::jogLines(dx, dy, dz, feed, jogCommand)) s.command(line);
    });
}

void GrblConnection::jogPress(const JogDirection& direction, double step, double feed, const JogLimits& limits) {
    enqueue([direction, step, feed, limits](GrblConnection& s) {
        // Counted refused or not: each press the controller made ends at an Idle report.
        ++s.jogsTaken_;
        // The first reason that applies is the one logged. A press during a job or an alarm, or
        // without a port, ends with that log line; the gate cases also tell the user.
        std::optional<std::string> reason;
        if (!s.port_) reason = "not connected";
        else if (s.gate_ == Gate::readOnly) reason = "the controller isn't identified";
        else if (s.gate_ == Gate::identifying) reason = "the controller isn't identified yet";
        else if (s.jobState_ != GrblJobState::none) reason = "a job is running";
        else if (s.lastState_ == "Alarm") reason = "the controller is in alarm";
        if (reason) {
            s.logEvent("jog " + direction.description() + " refused: " + *reason);
            if (s.port_ && s.gate_ == Gate::readOnly) s.refuse("Jog");
            if (s.port_ && s.gate_ == Gate::identifying)
                s.emit({GrblEvent::Problem{ControllerGate::identifyingMessage}});
            return;
        }
        const bool modern = s.flavor_ == GrblFlavor::grbl11 && !s.legacyGrbl_;
        // The travel limits from the controller's settings are merged with the caller's at each
        // press, so a re-read of "$$" takes effect on the next jog.
        const JogLimits machine = JogLimits::fromSettings(s.settings_, modern);
        const JogLimits merged = limits.merged(machine);
        const JogMode mode = modern ? JogMode::jogCommand : JogMode::gcode;
        s.perform(s.jogStream_.press(direction, step, feed, merged, mode, s.now()));
        s.jogRenewed_ = s.now();
        s.armDeadMan();
    });
}

void GrblConnection::jogRenew(const JogDirection& direction) {
    enqueue([direction](GrblConnection& s) {
        // Only moves the timestamp; the running timer stays as it is and finds the newer time when
        // it fires. A renewal for another direction doesn't prolong the hold.
        if (s.jogStream_.isHolding() && s.jogStream_.direction() == direction) s.jogRenewed_ = s.now();
    });
}

// A held jog whose view stopped renewing it (a hung window, a lost release) ends by itself.
void GrblConnection::armDeadMan() {
    if (deadMan_) queue_.cancel(*deadMan_);
    deadMan_.reset();
    if (!jogStream_.isHolding() || !port_) return;
    // The weak pointer keeps a pending timer from prolonging the session's life; if the session is
    // gone, the callback does nothing.
    std::weak_ptr<GrblConnection> weak = weak_from_this();
    deadMan_ = queue_.after(std::max(jogRenewed_ + jogRenewLimit - now(), 0.0), [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->deadMan_.reset();
        if (!s->jogStream_.isHolding()) return;
        // Pressed at 0 s and renewed at 0.4 s, the timer fires at 0.6 s, finds 0.2 s elapsed and
        // arms itself for 1.0 s, where the jog ends if no renewal came. The tiny margin keeps
        // rounding from arming it once more for almost no time.
        if (s->now() - s->jogRenewed_ < jogRenewLimit - 1e-9) return s->armDeadMan();
        const auto held = s->jogStream_.direction();
        s->logEvent("jog " + (held ? held->description() : std::string("none")) + " stopped (no renewal)");
        s->perform(s->jogStream_.release(std::nullopt, JogStopReason::release, s->now()));
    });
}

void GrblConnection::jogRelease(const std::optional<JogDirection>& direction, JogStopReason reason) {
    enqueue([direction, reason](GrblConnection& s) { s.perform(s.jogStream_.release(direction, reason, s.now())); });
}

// Carries out the actions in the order given. Lines are only queued in the loop and pumped after
// it, so a cancel later in the same list can still take back lines queued before it.
void GrblConnection::perform(const JogStream::Actions& actions) {
    for (const auto& action : actions) {
        if (auto send = std::get_if<JogStream::Action::Send>(&action.value)) {
            if (!port_) continue;
            for (const auto& line : send->lines) streamer_.enqueue(line, true, send->quiet);
        } else if (auto log = std::get_if<JogStream::Action::Log>(&action.value)) {
            logEvent(log->line);
        } else if (std::holds_alternative<JogStream::Action::AskStatus>(action.value)) {
            realtimeNow(Grbl::Realtime::status);
        } else if (std::holds_alternative<JogStream::Action::Cancel>(action.value)) {
            // Controllers without the jog cancel byte get nothing written here, and for them the
            // cancel consists of dropping the queued lines. jogStream_ is told how many went, so
            // it doesn't count on replies to lines that were never sent.
            realtimeNow(Grbl::Realtime::jogCancel);
            const int dropped = streamer_.dropQueuedJogLines();
            jogStream_.forget(dropped);
        }
    }
    pump();
    scheduleJogWake();
}

// Keeps at most one timer, set for the time jogStream_ next wants to act. An unchanged time leaves
// the timer alone, a new one replaces it, and a time already past fires without delay.
void GrblConnection::scheduleJogWake() {
    const auto wake = jogStream_.wakeAt();
    if (wake && port_) {
        if (jogWake_ && *jogWake_ == *wake && jogTimer_) return;
        if (jogTimer_) queue_.cancel(*jogTimer_);
        jogWake_ = wake;
        std::weak_ptr<GrblConnection> weak = weak_from_this();
        jogTimer_ = queue_.after(std::max(*wake - now(), 0.0), [weak] {
            auto s = weak.lock();
            if (!s) return;
            // Cleared before perform(), which comes back to scheduleJogWake(). If the spent timer
            // were still recorded and the wake time unchanged, no new timer would be set and the
            // jog would stall.
            s->jogTimer_.reset();
            s->jogWake_.reset();
            s->perform(s->jogStream_.tick(s->now()));
        });
        return;
    }
    // With nothing to wake for, or no port, a leftover timer is cancelled so that no tick comes
    // from an earlier jog.
    if (jogTimer_) queue_.cancel(*jogTimer_);
    jogTimer_.reset();
    jogWake_.reset();
}

} // namespace quarn
