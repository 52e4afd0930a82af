/*
 * Runs one connection to a Grbl-family controller: opening and closing the link, polling for
 * status, sending lines and noticing when replies stop. Most public methods pass a closure to
 * enqueue, which gets the connection as its argument and changes its state there. doConnect resets
 * that state, installs the link's callbacks and starts a repeating timer; each poll runs the
 * watchdog, then the stream log, the unconfirmed-write check and the status request. pump moves
 * lines from streamer_ to the port, and streamer_.inFlight holds the lines still unanswered, which
 * the watchdog and stall checks read. Failed writes, a dead link and a user's disconnect all end
 * in closePort.
 */
#include "QuarnCore/Machine/GrblConnectionShared.h"

namespace quarn {

const char* const GrblConnection::stoppedAnsweringReason = "The controller stopped answering.";
const char* const GrblConnection::takenOverReason = "Another program took over the controller.";
const char* const GrblConnection::fluidNCSettingMessage =
    "FluidNC takes $30 and $32 from its config file, so Tavren doesn't change them (FluidNC would refuse with "
    "error 162). Change them in the config file.";
const char* const GrblConnection::carbideSettingMessage =
    "Carbide Motion sets $30 and $32 on a Shapeoko, so Tavren doesn't change them.";
const char* const GrblConnection::linkUnreliableMessage =
    "The USB link keeps garbling lines, so the job is paused. Check the USB cable, then press Resume.";
const char* const GrblConnection::arcCheckSpinNote = "The bit is still spinning in place, which can mark the wood.";
// saysLifted recognises this note and the next two by the end of a text, so a message that carries
// one must put it last; words added after it would hide the lift.
const char* const GrblConnection::liftedNote =
    "Tavren raised the bit and stopped the spindle; Resume lowers it back in and carries on.";
const char* const GrblConnection::liftedOnlyNote = "Tavren raised the bit; Resume lowers it back in and carries on.";
const char* const GrblConnection::liftedByHandNote =
    "Tavren raised the bit. Switch the router off if you'll be a while, and back on before you press Resume.";
const char* const GrblConnection::jogPastTravelMessage = "That jog would go past the machine's travel.";
const char* const GrblConnection::resetReason = "The controller reset. Start the job again when ready.";

std::string GrblConnection::resetAwaitedMessage(const std::string& noun) {
    return "The " + noun + " answers nothing: Grbl does so after a limit alarm until it is reset. Use Stop to "
           "reset it, then Unlock ($X) or Home ($H) to clear the alarm.";
}

// Only the exact noun "laser" gets the wording about the beam; every other noun is told about a
// running spindle. hadJob must be read before the job is ended, as stoppedAnswering does.
std::string GrblConnection::stoppedAnsweringMessage(const std::string& noun, bool hadJob) {
    return "The " + noun + " stopped answering, so Tavren " +
           (hadJob ? "stopped the job and disconnected" : "disconnected") + ". If it's still moving or " +
           (noun == "laser" ? "the beam is on" : "the spindle is running") + ", use the " + noun +
           "'s own stop button or power switch. Then connect again.";
}

std::string GrblConnection::takenOverMessage(const std::string& noun, const std::string& channel, bool hadJob) {
    return "Another program took over the " + noun + "'s connection (" + channel + "), so Tavren " +
           (hadJob ? "stopped the job and disconnected" : "disconnected") + ". If the " + noun +
           " is still moving, use its own stop button. Close the other program, then connect again.";
}

std::string GrblConnection::grblHALStoppedMessage(const std::string& noun, int line, const std::string& text,
                                                  const std::string& reason) {
    return "The " + noun + " refused " + (line > 0 ? "line " + std::to_string(line) : std::string("a set-up line")) +
           " " + sessionQuoted(text) + ": " + reason +
           " grblHAL doesn't run the lines after an error, so Tavren stopped the job.";
}

std::string GrblConnection::holdNotTakenMessage(const std::string& noun) {
    return "The " + noun + " didn't pause: it never reported a hold after Tavren sent the feed hold twice. Tavren "
           "sends it no more lines, so it stops once it has run the ones it has. Press Stop to stop it sooner, or "
           "Resume to carry on.";
}

// Matches the end only, so a reason may stand in front of the note and still count.
bool GrblConnection::saysLifted(const std::string& text) {
    return sessionEndsWith(text, liftedNote) || sessionEndsWith(text, liftedOnlyNote) ||
           sessionEndsWith(text, liftedByHandNote);
}

// The object has to be owned by a shared_ptr, because doConnect and startPolling call
// weak_from_this for their callbacks; without an owner those weak pointers would be empty and no
// callback would run.
std::shared_ptr<GrblConnection> GrblConnection::make(TaskQueue& queue, SerialPortFactory serialPorts,
                                                     Timings timings) {
    return std::shared_ptr<GrblConnection>(new GrblConnection(queue, std::move(serialPorts), timings));
}

// The Wi-Fi limit is the explicit one when given. Otherwise a silenceLimit of exactly 3.0 becomes
// 10 s for Wi-Fi, and any other value is used unchanged, so a limit of 0.5 s gives 0.5 s on both
// kinds of link.
GrblConnection::GrblConnection(TaskQueue& queue, SerialPortFactory serialPorts, Timings timings)
    : queue_(queue), serialPorts_(std::move(serialPorts)), timings_(timings),
      eventLog_(&MachineEventLog::note), pollInterval_(timings.pollInterval), silence_(timings.silenceLimit),
      homingSilence_(timings.homingSilenceLimit),
      wifiSilence_(timings.wifiSilenceLimit ? *timings.wifiSilenceLimit
                                            : (timings.silenceLimit == 3.0 ? 10.0 : timings.silenceLimit)) {}

// Closes the port directly and not through closePort, so destruction emits no job or Disconnected
// event. The unconfirmed-write handler is cleared before the close so the link can't call it
// during the close.
GrblConnection::~GrblConnection() {
    if (timer_) queue_.cancel(*timer_);
    if (jogTimer_) queue_.cancel(*jogTimer_);
    if (port_) {
        port_->setOnUnconfirmedWrite({});
        port_->close();
    }
}

void GrblConnection::emit(GrblEvent event) {
    if (onEvent_) onEvent_(event);
}

void GrblConnection::logEvent(const std::string& text) {
    if (eventLog_) eventLog_(text);
}

// Progress is the number of acknowledged job lines, not of sent ones, so it trails the send cursor
// while lines are in flight.
void GrblConnection::emitJob(GrblJobState state) {
    emit({GrblEvent::Job{state, streamer_.jobAcknowledged, jobTotal()}});
}

// ---- public operations ----

void GrblConnection::connect(std::shared_ptr<MachineLink> link, int baudRate, GrblFlavor flavor,
                             std::optional<ControllerModel> model) {
    enqueue([link, baudRate, flavor, model](GrblConnection& s) { s.doConnect(link, baudRate, flavor, model); });
}

void GrblConnection::connect(const std::string& path, int baudRate, GrblFlavor flavor,
                             std::optional<ControllerModel> model) {
    enqueue([path, baudRate, flavor, model](GrblConnection& s) {
        // Checked before doConnect, so without a port factory a connection that is already open
        // stays as it is, although a Disconnected event is sent.
        if (!s.serialPorts_) {
            s.emit({GrblEvent::Disconnected{"Serial ports aren't available here."}});
            return;
        }
        s.doConnect(s.serialPorts_(path), baudRate, flavor, model);
    });
}

void GrblConnection::logEvents(std::function<void(const std::string&)> log) {
    enqueue([log = std::move(log)](GrblConnection& s) { s.eventLog_ = log; });
}

void GrblConnection::forceStreamCapacity(std::optional<int> capacity) {
    enqueue([capacity](GrblConnection& s) {
        // Raises 0 and negative capacities to 1. doConnect copies the value into the streamer, so
        // a change made here counts from the next connection; none gives the choice back to the
        // flavor.
        s.capacityOverride_ = capacity ? std::optional<int>(std::max(*capacity, 1)) : std::nullopt;
    });
}

void GrblConnection::setOnEvent(EventHandler handler) {
    enqueue([handler = std::move(handler)](GrblConnection& s) { s.onEvent_ = handler; });
}

MachineSession::EventHandler GrblConnection::onEvent() const { return onEvent_; }

void GrblConnection::disconnect() {
    enqueue([](GrblConnection& s) { s.closePort(std::nullopt, true); });
}

void GrblConnection::send(const std::string& line) {
    enqueue([line](GrblConnection& s) { s.command(line); });
}

void GrblConnection::use(const std::string& noun) {
    enqueue([noun](GrblConnection& s) { s.noun_ = noun; });
}

ConsoleListenerToken GrblConnection::addConsoleListener(ConsoleListeners::Callback listener) {
    // Added directly and not through enqueue, because the caller needs the token as the return
    // value to remove the listener later.
    return consoleListeners_.add(std::move(listener));
}

void GrblConnection::removeConsoleListener(const ConsoleListenerToken& token) { consoleListeners_.remove(token); }

void GrblConnection::setArcPositionCheck(std::optional<int> before) {
    enqueue([before](GrblConnection& s) { s.pendingArcCheckBefore_ = before; });
}

void GrblConnection::setHoldLift(const std::optional<HoldLift>& lift) {
    enqueue([lift](GrblConnection& s) { s.pendingHoldLift_ = lift; });
}

void GrblConnection::setLineNumbers(std::vector<int> numbers) {
    enqueue([numbers = std::move(numbers)](GrblConnection& s) mutable { s.pendingLineNumbers_ = std::move(numbers); });
}

// Only remembered here: doConnect turns it into the assumed and confirmed units, so set it before
// connecting. None makes the next connection start from the flavor's assumption.
void GrblConnection::setPositionUnits(std::optional<Units> units) {
    enqueue([units](GrblConnection& s) { s.learnedUnits_ = units; });
}

// ---- connection and polling ----

void GrblConnection::doConnect(std::shared_ptr<MachineLink> link, int baudRate, GrblFlavor flavor,
                               std::optional<ControllerModel> model) {
    flavor_ = flavor;
    legacyGrbl_ = false;
    saysGrbl11_ = false;
    identifier_ = ControllerIdentifier(flavor, model);
    gate_ = Gate::identifying;
    heldMotion_.clear();
    // The controller counts its presses from the connection on, as this does.
    jogsTaken_ = jogsSettled_ = 0;
    identifyQueriesDone_ = flavor == GrblFlavor::nextWave;
    atToolChange_ = false;
    resumedFromToolChange_ = false;
    burstLeft_ = 0;
    stopReason_.reset();
    // An override wins over the flavor. Otherwise Grbl 1.1 starts at 127 bytes and Next Wave at 1,
    // the value unconfirmedWrite takes to mean one line at a time.
    streamer_.capacity = capacityOverride_ ? *capacityOverride_ : (flavor == GrblFlavor::grbl11 ? 127 : 1);
    quietInfo_ = quietSettings_ = settingsRefusals_ = 0;
    units_.g54.reset();
    units_.g92.reset();
    // Ends an earlier connection before the new link is opened, without a Disconnected event,
    // since a Connected or a failure event follows. port_ is empty from here until the open has
    // succeeded.
    closePort(std::nullopt, false);

    std::weak_ptr<GrblConnection> weak = weak_from_this();
    // Used only to compare with port_ and never dereferenced by the callbacks. A late call from a
    // replaced link fails the comparison and is dropped, and so is a call made while open is still
    // running, because port_ isn't set yet.
    MachineLink* raw = link.get();
    try {
        link->open(
            baudRate, queue_,
            [weak, raw](const std::string& bytes) {
                if (auto s = weak.lock(); s && s->port_.get() == raw) s->received(bytes);
            },
            [weak, raw](const std::optional<std::string>& reason) {
                if (auto s = weak.lock(); s && s->port_.get() == raw) s->closePort(reason, true);
            });
    } catch (const std::exception& e) {
        // Nothing has been started at this point: no port is stored and no timer runs, so there is
        // nothing to undo.
        emit({GrblEvent::Disconnected{std::string(e.what())}});
        return;
    }
    link->setOnUnconfirmedWrite([weak, raw](const std::string& bytes) {
        if (auto s = weak.lock()) s->unconfirmedWrite(bytes, raw);
    });
    port_ = link;
    unconfirmed_.reset();
    resentLine_.reset();
    extraReplyUntil_.reset();
    replyWindow_.reset();
    lastReply_.reset();
    retryTimes_.clear();
    lastStatusAt_ = 0;
    rxChunk_ = 0;
    rxLineChunk_ = 0;

    // The watchdog measures from lastHeard_, so it starts at the opening; a value left from an
    // earlier connection could exceed the limit on the first poll.
    lastHeard_ = now();
    longSilence_ = false;
    wireless_ = link->isWireless();
    openedAt_ = lastHeard_;
    bytesIn_ = 0;
    bytesOut_ = 0;
    // Earlier than any reply time, so the gap rule in poll can't hold back the first status
    // request.
    lastStatusPoll_ = -std::numeric_limits<double>::infinity();
    stallReported_ = false;
    stallProblem_.reset();
    idleSince_.reset();
    if (wireless_)
        logEvent(sessionFormat("wifi: stream open; watchdog %.0f s, status poll every %.2f s", wifiSilence_,
                               pollInterval_));

    rx_.clear();
    rxDropping_ = 0;
    streamer_.clear();
    units_.offset.reset();
    lastState_.clear();
    lastFullState_.clear();
    sawWelcome_ = false;
    lastWasWelcome_ = false;
    resetAwaitedNoted_ = false;
    settingsAsked_ = false;
    settingsWaiting_ = false;
    offsetsWaiting_ = false;
    settings_ = GrblSettings{};
    quietStop_ = false;
    holdWritten_ = false;
    holdAwaited_ = false;
    stopDeadline_.reset();
    lastHoldAt_.reset();

    // Units learned on an earlier connection count as confirmed at once. Without them the flavor
    // only gives an assumption, inches for Next Wave and millimeters for Grbl, which stays
    // unconfirmed.
    if (learnedUnits_) {
        units_.assumed = *learnedUnits_;
        units_.confirmed = true;
    } else {
        units_.assumed = flavor == GrblFlavor::nextWave ? Units::inches : Units::millimeters;
        units_.confirmed = false;
    }
    units_.detector = ReportUnitsDetector{};
    units_.lastRaw.reset();
    if (learnedUnits_)
        logEvent(std::string("units: positions are reported in ") + unitsName(*learnedUnits_) +
                 " (learned on an earlier connection)");
    else if (flavor == GrblFlavor::nextWave)
        logEvent("units: assuming inches until a move confirms (Next Wave)");

    // Sent after the whole state has been reset, so a handler that reacts to it doesn't meet
    // values of the previous connection.
    emit({GrblEvent::Connected{}});
    if (capacityOverride_)
        note("Streaming " + std::to_string(streamer_.capacity) + " bytes at a time (QUARN_STREAM_CAPACITY)");
    startPolling();
    // A wireless link gets its silence limit on top of the time to name itself: with 10 s for
    // Wi-Fi, an identify limit of 5 s becomes 15 s.
    armIdentifyLimit(raw, timings_.identifyLimit + (wireless_ ? wifiSilence_ : 0));
    // Covers a controller that didn't restart on opening and so sent no banner. settingsAsked_ is
    // set before asking so the queries go out once; if they have to wait, settingsWaiting_
    // remembers them.
    queue_.after(timings_.settingsFallback, [weak, raw] {
        auto s = weak.lock();
        if (!s || s->port_.get() != raw || s->sawWelcome_ || s->settingsAsked_) return;
        s->settingsAsked_ = true;
        if (s->queriesWait())
            s->settingsWaiting_ = true;
        else
            s->sendSettingsQueries();
    });
    // Opening a network link resets no board: a Grbl that raised a limit alarm
    // before it answers nothing, not even "?", until it is reset.
    if (wireless_)
        queue_.after(timings_.settingsFallback + timings_.silentResetAfter, [weak, raw] {
            auto s = weak.lock();
            // A single received byte is enough to rule out the reset, since it shows that the
            // controller talks. A finished identification or a card upload, where silence is
            // expected, rules it out too.
            if (s && s->port_.get() == raw && s->bytesIn_ == 0 && s->gate_ == Gate::identifying && !s->longSilence_)
                s->resetSilentController();
        });
}

void GrblConnection::resetSilentController() {
    logEvent(sessionFormat("connect: not a byte in %.1f s, not even to \"?\": a Grbl waits so for a reset after an "
                           "alarm; sent one soft reset (0x18)",
                           now() - openedAt_));
    try {
        // Written straight to the port, past the streamer: a command byte acts on arrival and
        // needs no room in the line buffer and no "ok".
        port_->write(std::string(1, static_cast<char>(Grbl::Realtime::softReset)));
    } catch (const std::exception& e) {
        closePort(std::string(e.what()), true);
        return;
    }
    ++bytesOut_;
    // What it held is gone with the reset; the banner it sends brings the queries again.
    streamer_.dropInFlight();
    settingsAsked_ = false;
    note("The " + noun_ + " answered nothing, as Grbl does after an alarm until it is reset, so Tavren reset it.");
}

// May be called again without harm: with no port left it only clears the pending resume and the
// timer. The job ends before the Disconnected event, and with no reason given it ends as
// "Disconnected." while the event carries none.
void GrblConnection::closePort(const std::optional<std::string>& reason, bool notify) {
    resumeAtHoldEnd_ = false;
    if (timer_) {
        queue_.cancel(*timer_);
        timer_.reset();
    }
    if (!port_) return;
    if (wireless_)
        logEvent(sessionFormat("wifi: disconnected (%s) after %.0f s; %lld bytes in, %lld out; last reply %.1f s ago",
                               reason ? reason->c_str() : "closed by Tavren", now() - openedAt_, bytesIn_,
                               bytesOut_, now() - lastHeard_));
    // port_ is emptied before link->close(), so callbacks the close triggers no longer match it
    // and can't enter this method's work a second time. The local pointer keeps the link alive
    // until the method is done.
    auto link = std::move(port_);
    port_.reset();
    link->setOnUnconfirmedWrite({});
    unconfirmed_.reset();
    resentLine_.reset();
    extraReplyUntil_.reset();
    replyWindow_.reset();
    arcCheck_.reset();
    lastReply_.reset();
    link->close();
    perform(jogStream_.stop(JogStopReason::disconnected, now()));
    endJob(reason ? *reason : std::string("Disconnected."));
    streamer_.clear();
    quietStop_ = false;
    stopDeadline_.reset();
    if (notify) emit({GrblEvent::Disconnected{reason}});
}

void GrblConnection::startPolling() {
    std::weak_ptr<GrblConnection> weak = weak_from_this();
    // The timer holds only a weak pointer, so the repeating task doesn't keep the connection
    // alive; closePort cancels it.
    timer_ = queue_.every(pollInterval_, [weak] {
        if (auto s = weak.lock()) s->poll();
    });
}

void GrblConnection::poll() {
    // Comes first because the watchdog may close the port, after which nothing else here applies.
    if (stoppedAnswering()) return;
    logStreamProgress();
    checkUnconfirmed();
    // checkUnconfirmed closes the port when its resend fails, so the port has to be tested again
    // before the status byte is written.
    if (!port_) return;
    // Over Wi-Fi an unanswered request isn't repeated until unansweredPollGap has passed. With a
    // gap of 1 s, a last reply at 9.5 and a request at 10.0, the poll at 10.5 is skipped and the
    // one at 11.0 asks again. During a card upload no request is sent; USB asks on every poll.
    const bool skip = wireless_ && (longSilence_ || (lastStatusPoll_ > lastHeard_ &&
                                                     now() - lastStatusPoll_ < timings_.unansweredPollGap));
    if (!skip) realtimeNow(Grbl::Realtime::status);
    // The stop deadline is a wall-clock time, unlike the now() times used elsewhere here, so the
    // two must not be mixed. Passing it isn't enough: stopMayFinish has to agree, and otherwise
    // the next poll tries again.
    if ((jobState_ == GrblJobState::stopping || quietStop_) && stopDeadline_ && queue_.wallClock() >= *stopDeadline_ &&
        stopMayFinish())
        finishStop();
}

// Gives up on identification once the time is over, unless the queries are still held back with no
// job loaded, or a reset is awaited. Then it looks again every second, because the controller had
// no fair chance to answer.
void GrblConnection::armIdentifyLimit(MachineLink* link, double after) {
    std::weak_ptr<GrblConnection> weak = weak_from_this();
    queue_.after(after, [weak, link, after] {
        auto s = weak.lock();
        if (!s || s->port_.get() != link || s->gate_ != Gate::identifying) return;
        // Silent until reset: it names itself with the banner the reset brings.
        if ((!s->streamer_.hasJob() && s->queriesWait()) || s->resetAwaited_) {
            s->armIdentifyLimit(link, 1);
            return;
        }
        s->concludeUnknown(sessionFormat("nothing named it within %.0f s", after));
    });
}

std::string GrblConnection::streamSummary() const {
    return sessionFormat("line %d/%d sent %d, %d bytes unanswered (%d lines), last ok %.1f s ago, %s",
                         streamer_.jobAcknowledged, jobTotal(), streamer_.jobCursor, streamer_.inFlightBytes,
                         static_cast<int>(streamer_.inFlight.size()), now() - lastAck_,
                         lastState_.empty() ? "no status yet" : lastState_.c_str());
}

// Sends what the streamer releases as a single write. While a jog, an awaited extra reply, a reply
// window or an arc check holds lines back it returns with the queue untouched and schedules no
// retry, so it has to be called again once the hold is over.
void GrblConnection::pump() {
    if (!port_) return;
    if (jogStream_.holdsBackLines()) return;
    if (extraReplyUntil_ && *extraReplyUntil_ > now()) return;
    if (replyWindow_ || arcCheck_) return;
    auto lines = streamer_.take(rxChunk_);
    if (lines.empty()) return;
    const auto fw = firmware();
    // Until the firmware is identified, firmware() is empty and equals neither value, so lines go
    // out unchanged.
    const bool strip = fw == ControllerFirmware::grblHAL || fw == ControllerFirmware::fluidNC;
    std::string bytes;
    for (const auto& sent : lines) {
        bytes += strip ? Grbl::asciiOnly(sent.line) : sent.line;
        bytes += '\n';
        if (grblLog().enabled(LogChannel::Level::info)) grblLog().info("> " + sent.line);
    }
    try {
        port_->write(bytes);
    } catch (const std::exception& e) {
        closePort(std::string(e.what()), true);
        return;
    }
    bytesOut_ += static_cast<long long>(bytes.size());
    for (const auto& sent : lines) {
        if (sent.jobIndex || sent.quiet) continue;
        emit({GrblEvent::Console{sent.line, true}});
        consoleListeners_.emit(ConsoleEntry{sent.line, ConsoleEntry::Kind::sent, false});
    }
    if (jobState_ == GrblJobState::running) emitJob(GrblJobState::running);
}

std::optional<ControllerFirmware> GrblConnection::firmware() const {
    if (identifier_.identity()) return identifier_.identity()->firmware;
    return std::nullopt;
}

// ---- watchdog, stream log and unconfirmed writes ----

bool GrblConnection::stoppedAnswering() {
    if (!port_) return false;
    // A homing cycle can be silent for long, so any unanswered line starting with "$H", in either
    // case, selects the longer limit.
    bool homing = std::any_of(streamer_.inFlight.begin(), streamer_.inFlight.end(),
                              [](const auto& sent) { return sessionStartsWith(sessionUpper(sent.line), "$H"); });
    const auto fw = firmware();
    if (lastState_ == "Home" && (fw == ControllerFirmware::grblHAL || fw == ControllerFirmware::fluidNC)) homing = true;
    // The first match wins: card upload, then homing, then Wi-Fi, then USB. A homing cycle over
    // Wi-Fi therefore gets the homing limit.
    const double limit = longSilence_ ? std::max(timings_.cardUploadSilenceLimit, homingSilence_)
                         : homing     ? homingSilence_
                         : wireless_  ? wifiSilence_
                                      : silence_;
    // A link may know that the other end lives without data from it. Last heard at 100, alive at
    // 104 and now 112 gives 8 s of silence, which a 10 s limit still allows.
    const double elapsed = now() - std::max(lastHeard_, port_->aliveAt().value_or(0));
    if (!(elapsed > limit)) return false;
    // A banner and then nothing: the controller went into a limit alarm as it started.
    if (lastWasWelcome_) resetAwaited_ = true;
    if (resetAwaited_) {
        if (!resetAwaitedNoted_) {
            resetAwaitedNoted_ = true;
            logEvent(sessionFormat("watchdog: no reply for %.1f s (limit %.0f s): the controller waits for a reset "
                                   "and answers nothing until then; not disconnecting",
                                   elapsed, limit));
            resetAwaitedTold_ = true;
            emit({GrblEvent::Problem{resetAwaitedMessage(noun_), false, true}});
        }
        // The connection stays open, since a reset sent over it is what ends this silence. The
        // problem is told once, not on each poll.
        return false;
    }
    // Read before endJob, because the log line and the closing message both need to know whether a
    // job was active.
    const bool hadJob = jobState_ != GrblJobState::none;
    const char* suffix = homing ? " (homing)" : longSilence_ ? " (card upload)" : "";
    grblLog().log(sessionFormat("Nothing from the controller for %.1f s%s: stopping the job and disconnecting", elapsed,
                                suffix));
    logEvent(sessionFormat("%s: no reply for %.1f s (limit %.0f s)%s: stopping and disconnecting",
                           wireless_ ? "wifi" : "watchdog", elapsed, limit, suffix) +
             (hadJob ? "; " + streamSummary() : std::string()));
    // Ended ahead of closePort so the job gets the short reason; the longer advice goes into the
    // Disconnected event.
    endJob(stoppedAnsweringReason);
    streamer_.clear();
    closePort(stoppedAnsweringMessage(noun_, hadJob), true);
    return true;
}

void GrblConnection::logStreamProgress() {
    if (jobState_ == GrblJobState::none || !port_) return;
    const double period = wireless_ ? timings_.wifiProgressLogInterval : timings_.usbProgressLogInterval;
    if (now() - lastProgressLog_ >= period) {
        lastProgressLog_ = now();
        logEvent(std::string("stream: ") + jobStateName(jobState_) + " " + streamSummary());
    }
    // A line or its "ok" lost on the way: the controller talks, is idle, and never answers. Grbl empties its
    // planner before a dwell and reports Idle while it dwells, so the silence counts from the first Idle report
    // and every dwell still in the controller gets its time on top.
    double lostAfter = timings_.lostLineAfter;
    // With an allowance of 5 s and a 10 s dwell in flight, more than 15 s of Idle must pass before
    // the line counts as lost.
    for (const auto& sent : streamer_.inFlight)
        if (auto dwell = dwellSeconds(sent.line)) lostAfter += *dwell;
    // A recent reply is required so that only a controller that still talks is called stalled;
    // full silence is left to the watchdog. This reports once and neither ends the job nor resends
    // anything.
    if (jobState_ == GrblJobState::running && !stallReported_ && streamer_.inFlightBytes > 0 && idleSince_ &&
        now() - *idleSince_ > lostAfter && now() - lastHeard_ < timings_.recentReply) {
        stallReported_ = true;
        logEvent("stream: stalled: the controller is Idle but " + std::to_string(streamer_.inFlightBytes) +
                 " bytes were never answered; a line or its ok was lost on the way. Nothing is resent; " +
                 streamSummary());
        if (wireless_)
            stallProblem_ = "The " + noun_ +
                            " is idle, but it never answered the last lines Tavren sent over Wi-Fi, so the job can't "
                            "go on. Stop the job, then run it from the " +
                            noun_ + "'s memory card or over USB.";
        else
            stallProblem_ = "The " + noun_ +
                            " is idle, but it never answered the last lines Tavren sent, so the job can't go on. Stop "
                            "the job, then resume it from the line it reached.";
        emit({GrblEvent::Problem{*stallProblem_}});
    }
}

void GrblConnection::unconfirmedWrite(const std::string& bytes, MachineLink* link) {
    if (!port_ || port_.get() != link) return;
    // With one line at a time the unconfirmed bytes can belong only to that line, so it may be
    // resent later. In the branch below, bytes are counted against the controller's buffer, and a
    // second copy would bring an extra "ok" and upset the count.
    if (streamer_.capacity <= 1 && streamer_.inFlight.size() == 1) {
        const auto& sent = streamer_.inFlight.front();
        unconfirmed_ = Unconfirmed{bytes, now(), sent.line, sent.jobIndex, true};
        // "G0 X1" is 5 characters and 6 bytes with its newline, so 4 unconfirmed bytes add "(4 of
        // its bytes)" and 6 add nothing.
        const std::string suffix = bytes.size() < sent.line.size() + 1
                                       ? " (" + std::to_string(bytes.size()) + " of its bytes)"
                                       : std::string();
        logEvent("USB write unconfirmed (not responding): waiting for the reply to " + sessionQuoted(sent.line) + suffix);
        return;
    }
    std::string head = bytes.substr(0, 60);
    std::string repaired;
    // The cut at 60 bytes can fall inside a multi-byte character, so every byte from 0x80 on is
    // logged as "?".
    for (unsigned char c : head) repaired += c < 0x80 ? static_cast<char>(c) : '?';
    logEvent("USB write unconfirmed (not responding): counted as delivered, never resent (character counting); "
             "waiting for its ok: " +
             sessionQuoted(sessionTrim(repaired)));
    if (streamer_.inFlight.size() == 1) {
        const auto& sent = streamer_.inFlight.front();
        unconfirmed_ = Unconfirmed{bytes, now(), sent.line, sent.jobIndex, false};
    }
}

void GrblConnection::checkUnconfirmed() {
    if (!unconfirmed_ || !port_ || now() - unconfirmed_->at < timings_.unconfirmedReplyWait) return;
    // The line was answered or others have joined it, so the record no longer describes what is in
    // flight and is dropped.
    if (streamer_.inFlight.size() != 1 || streamer_.inFlight.front().line != unconfirmed_->line ||
        streamer_.inFlight.front().jobIndex != unconfirmed_->jobIndex) {
        unconfirmed_.reset();
        return;
    }
    // The Idle report must be clearly newer than the write: with a wait of 3 s it has to arrive at
    // least 1 s after it. An older one may describe the time before the line arrived. The record
    // stays, so a later poll can decide.
    if (!unconfirmed_->mayResend || lastState_ != "Idle" ||
        lastStatusAt_ - unconfirmed_->at < timings_.unconfirmedReplyWait / 3)
        return;
    // Sent twice only when running it twice does the same as once.
    const GrblModal modal = unconfirmed_->jobIndex ? GrblModal::before(*unconfirmed_->jobIndex, streamer_.job) : GrblModal{};
    // A result here means that repeating could change the outcome. A job line is judged with the
    // modal state the lines before it have set up, a console line with the default state.
    if (Grbl::repeatSafety(unconfirmed_->line, modal)) return;
    auto record = *unconfirmed_;
    unconfirmed_.reset();
    // Noted before the write, and the streamer isn't told: the line is already in flight there and
    // must be counted only once.
    resentLine_ = Resent{record.line, record.jobIndex};
    logEvent(sessionFormat("USB write unconfirmed (not responding): no reply in %.1f s and the controller is Idle, "
                           "resent once: ",
                           timings_.unconfirmedReplyWait) +
             sessionQuoted(record.line));
    try {
        port_->write(record.bytes);
    } catch (const std::exception& e) {
        closePort(std::string(e.what()), true);
        return;
    }
    bytesOut_ += static_cast<long long>(record.bytes.size());
}

} // namespace quarn
