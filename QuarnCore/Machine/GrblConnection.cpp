#include "QuarnCore/Machine/GrblConnection.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/JobRun/ModalState.h"
#include "QuarnCore/JobRun/ResumePlan.h"
#include "QuarnCore/JobRun/StreamProgram.h"
#include "QuarnCore/Machine/ControllerGate.h"
#include "QuarnCore/Machine/GrblTexts.h"
#include "QuarnCore/Machine/MachineEventLog.h"

namespace quarn {

namespace {

std::string sessionFormat(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string sessionUpper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool sessionStartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

bool sessionEndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string sessionQuoted(const std::string& s) { return "\u201C" + s + "\u201D"; }

// A line as a message shows it: control bytes spelled "^X", so none of them
// reaches a label or the log raw.
std::string shownLine(const std::string& line) {
    std::string out;
    for (char c : line) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += '^';
            out += static_cast<char>(b ^ 0x40);
        } else {
            out += c;
        }
    }
    return out;
}

std::string sessionTrim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(b, e - b + 1);
}

const char* jobStateName(GrblJobState s) {
    switch (s) {
    case GrblJobState::none: return "none";
    case GrblJobState::running: return "running";
    case GrblJobState::paused: return "paused";
    case GrblJobState::heldOnError: return "heldOnError";
    case GrblJobState::stopping: return "stopping";
    }
    return "none";
}

const char* unitsName(Units u) { return u == Units::inches ? "inches" : "millimeters"; }

std::optional<int> errorCodeOf(const std::string& reply) {
    auto parsed = GrblResponse::parse(reply);
    if (auto e = parsed.as<GrblResponse::Error>()) return e->code;
    return std::nullopt;
}

Vec3 scaledVec(const Vec3& v, double k) { return {v.x * k, v.y * k, v.z * k}; }

// G4's P seconds when the line is a dwell.
std::optional<double> dwellSeconds(const std::string& line) {
    bool dwell = false;
    std::optional<double> p;
    for (const auto& w : GrblModal::words(line)) {
        if (w.letter == 'G' && (w.value == "4" || w.value == "04")) dwell = true;
        if (w.letter == 'P') p = std::strtod(w.value.c_str(), nullptr);
    }
    if (!dwell) return std::nullopt;
    return std::max(p.value_or(0), 0.0);
}

} // namespace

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
const char* const GrblConnection::liftedNote =
    "Tavren raised the bit and stopped the spindle; Resume lowers it back in and carries on.";
const char* const GrblConnection::liftedOnlyNote = "Tavren raised the bit; Resume lowers it back in and carries on.";
const char* const GrblConnection::liftedByHandNote =
    "Tavren raised the bit. Switch the router off if you'll be a while, and back on before you press Resume.";
const char* const GrblConnection::jogPastTravelMessage = "That jog would go past the machine's travel.";
const char* const GrblConnection::resetReason = "The controller reset. Start the job again when ready.";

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
    return "The " + noun + " refused line " + std::to_string(line) + " " + sessionQuoted(text) + ": " + reason +
           " grblHAL doesn't run the lines after an error, so Tavren stopped the job.";
}

bool GrblConnection::saysLifted(const std::string& text) {
    return sessionEndsWith(text, liftedNote) || sessionEndsWith(text, liftedOnlyNote) ||
           sessionEndsWith(text, liftedByHandNote);
}

std::shared_ptr<GrblConnection> GrblConnection::make(TaskQueue& queue, SerialPortFactory serialPorts,
                                                     Timings timings) {
    return std::shared_ptr<GrblConnection>(new GrblConnection(queue, std::move(serialPorts), timings));
}

GrblConnection::GrblConnection(TaskQueue& queue, SerialPortFactory serialPorts, Timings timings)
    : queue_(queue), serialPorts_(std::move(serialPorts)), timings_(timings),
      eventLog_(&MachineEventLog::note), pollInterval_(timings.pollInterval), silence_(timings.silenceLimit),
      homingSilence_(timings.homingSilenceLimit),
      wifiSilence_(timings.wifiSilenceLimit ? *timings.wifiSilenceLimit
                                            : (timings.silenceLimit == 3.0 ? 10.0 : timings.silenceLimit)) {}

GrblConnection::~GrblConnection() {
    if (timer_) queue_.cancel(*timer_);
    if (jogTimer_) queue_.cancel(*jogTimer_);
    if (port_) {
        port_->setOnUnconfirmedWrite({});
        port_->close();
    }
}

template <class F> void GrblConnection::enqueue(F work) {
    queue_.post([self = shared_from_this(), work = std::move(work)]() mutable { work(*self); });
}

void GrblConnection::emit(GrblEvent event) {
    if (onEvent_) onEvent_(event);
}

void GrblConnection::logEvent(const std::string& text) {
    if (eventLog_) eventLog_(text);
}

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
    return consoleListeners_.add(std::move(listener));
}

void GrblConnection::removeConsoleListener(const ConsoleListenerToken& token) { consoleListeners_.remove(token); }

void GrblConnection::setArcPositionCheck(std::optional<int> before) {
    enqueue([before](GrblConnection& s) { s.pendingArcCheckBefore_ = before; });
}

void GrblConnection::setHoldLift(const std::optional<HoldLift>& lift) {
    enqueue([lift](GrblConnection& s) { s.pendingHoldLift_ = lift; });
}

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
    identifyQueriesDone_ = flavor == GrblFlavor::nextWave;
    atToolChange_ = false;
    resumedFromToolChange_ = false;
    burstLeft_ = 0;
    stopReason_.reset();
    streamer_.capacity = capacityOverride_ ? *capacityOverride_ : (flavor == GrblFlavor::grbl11 ? 127 : 1);
    quietInfo_ = 0;
    g54_.reset();
    g92_.reset();
    closePort(std::nullopt, false);

    std::weak_ptr<GrblConnection> weak = weak_from_this();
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

    lastHeard_ = now();
    longSilence_ = false;
    wireless_ = link->isWireless();
    openedAt_ = lastHeard_;
    bytesIn_ = 0;
    bytesOut_ = 0;
    lastStatusPoll_ = -std::numeric_limits<double>::infinity();
    stallReported_ = false;
    if (wireless_)
        logEvent(sessionFormat("wifi: stream open; watchdog %.0f s, status poll every %.2f s", wifiSilence_,
                               pollInterval_));

    rx_.clear();
    streamer_.clear();
    offset_.reset();
    lastState_.clear();
    lastFullState_.clear();
    sawWelcome_ = false;
    settingsAsked_ = false;
    settingsWaiting_ = false;
    offsetsWaiting_ = false;
    settings_ = GrblSettings{};
    quietStop_ = false;
    holdWritten_ = false;
    stopDeadline_.reset();
    lastHoldAt_.reset();

    if (learnedUnits_) {
        assumedUnits_ = *learnedUnits_;
        unitsConfirmed_ = true;
    } else {
        assumedUnits_ = flavor == GrblFlavor::nextWave ? Units::inches : Units::millimeters;
        unitsConfirmed_ = false;
    }
    unitsDetector_ = ReportUnitsDetector{};
    lastRawStatus_.reset();
    if (learnedUnits_)
        logEvent(std::string("units: positions are reported in ") + unitsName(*learnedUnits_) +
                 " (learned on an earlier connection)");
    else if (flavor == GrblFlavor::nextWave)
        logEvent("units: assuming inches until a move confirms (Next Wave)");

    emit({GrblEvent::Connected{}});
    if (capacityOverride_)
        note("Streaming " + std::to_string(streamer_.capacity) + " bytes at a time (QUARN_STREAM_CAPACITY)");
    startPolling();
    armIdentifyLimit(raw, timings_.identifyLimit + (wireless_ ? wifiSilence_ : 0));
    queue_.after(timings_.settingsFallback, [weak, raw] {
        auto s = weak.lock();
        if (!s || s->port_.get() != raw || s->sawWelcome_ || s->settingsAsked_) return;
        s->settingsAsked_ = true;
        if (s->queriesWait())
            s->settingsWaiting_ = true;
        else
            s->sendSettingsQueries();
    });
}

void GrblConnection::closePort(const std::optional<std::string>& reason, bool notify) {
    if (timer_) {
        queue_.cancel(*timer_);
        timer_.reset();
    }
    if (!port_) return;
    if (wireless_)
        logEvent(sessionFormat("wifi: disconnected (%s) after %.0f s; %lld bytes in, %lld out; last reply %.1f s ago",
                               reason ? reason->c_str() : "closed by Tavren", now() - openedAt_, bytesIn_,
                               bytesOut_, now() - lastHeard_));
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
    timer_ = queue_.every(pollInterval_, [weak] {
        if (auto s = weak.lock()) s->poll();
    });
}

void GrblConnection::poll() {
    if (stoppedAnswering()) return;
    logStreamProgress();
    checkUnconfirmed();
    if (!port_) return;
    const bool skip = wireless_ && (longSilence_ || (lastStatusPoll_ > lastHeard_ &&
                                                     now() - lastStatusPoll_ < timings_.unansweredPollGap));
    if (!skip) realtimeNow(Grbl::Realtime::status);
    if ((jobState_ == GrblJobState::stopping || quietStop_) && stopDeadline_ && queue_.wallClock() >= *stopDeadline_ &&
        stopMayFinish())
        finishStop();
}

void GrblConnection::armIdentifyLimit(MachineLink* link, double after) {
    std::weak_ptr<GrblConnection> weak = weak_from_this();
    queue_.after(after, [weak, link, after] {
        auto s = weak.lock();
        if (!s || s->port_.get() != link || s->gate_ != Gate::identifying) return;
        if (!s->streamer_.hasJob() && s->queriesWait()) {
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

void GrblConnection::pump() {
    if (!port_) return;
    if (jogStream_.holdsBackLines()) return;
    if (extraReplyUntil_ && *extraReplyUntil_ > now()) return;
    if (replyWindow_ || arcCheck_) return;
    auto lines = streamer_.take(rxChunk_);
    if (lines.empty()) return;
    const auto fw = firmware();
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

// ---- commands, realtime bytes and refusals ----

void GrblConnection::command(const std::string& text) {
    if (!port_) return;
    auto cleaned = Grbl::clean(text);
    if (!cleaned || cleaned->empty()) return;
    const std::string& line = *cleaned;
    if (flavor_ != GrblFlavor::nextWave) {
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
    if (auto refusal = settingWriteRefusal(line)) {
        logEvent("controller: " + sessionQuoted(line) + " not sent: " + *refusal);
        emit({GrblEvent::Problem{*refusal}});
        return;
    }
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
        if (sessionStartsWith(upper, "G10") || upper.find("G92") != std::string::npos) {
            if (queriesWait())
                offsetsWaiting_ = true;
            else
                streamer_.enqueue("$#", false, false);
        }
    }
    pump();
}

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
    return !(lastState_.empty() || lastState_ == "Idle" || lastState_ == "Alarm");
}

void GrblConnection::sendSettingsQueries() {
    settingsWaiting_ = false;
    if (flavor_ == GrblFlavor::nextWave) {
        offsetsWaiting_ = false;
        streamer_.enqueue("G90", false, true);
        command("$#");
        return;
    }
    ++quietInfo_;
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

void GrblConnection::realtime(Grbl::Realtime byte) {
    enqueue([byte](GrblConnection& s) {
        if (s.gate_ == Gate::open || !s.port_ || ControllerGate::allowsRealtime(byte))
            s.realtimeNow(byte);
        else if (s.gate_ == Gate::readOnly)
            s.refuse(realtimeName(byte));
        else
            s.emit({GrblEvent::Problem{ControllerGate::identifyingMessage}});
    });
}

void GrblConnection::realtimeNow(Grbl::Realtime byte) {
    if (!port_) return;
    if (gate_ != Gate::open && !ControllerGate::allowsRealtime(byte)) return;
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
        if ((flavor_ == GrblFlavor::nextWave || legacyGrbl_) &&
            (jogStream_.mayBeMoving(t) || jogStream_.unanswered() > 0 || jogStream_.holdsBackLines()) &&
            t - lastStatusPoll_ < timings_.legacyPollGap)
            return;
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
        holdWritten_ = true;
        unitsDetector_.spoil();
        consoleListeners_.emit(ConsoleEntry{"!", ConsoleEntry::Kind::sent, false});
        break;
    case Grbl::Realtime::cycleStart:
        holdWritten_ = false;
        consoleListeners_.emit(ConsoleEntry{"~", ConsoleEntry::Kind::sent, false});
        break;
    case Grbl::Realtime::softReset:
        holdWritten_ = false;
        unitsDetector_.spoil();
        consoleListeners_.emit(ConsoleEntry{"^X", ConsoleEntry::Kind::sent, false});
        break;
    case Grbl::Realtime::jogCancel:
        unitsDetector_.spoil();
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
            s.lastHeard_ = std::max(s.lastHeard_, s.now());
            s.lastStatusPoll_ = -std::numeric_limits<double>::infinity();
        }
    });
}

// ---- jogging ----

void GrblConnection::jog(double dx, double dy, double dz, double feed) {
    enqueue([dx, dy, dz, feed](GrblConnection& s) {
        if (s.jobState_ != GrblJobState::none) return;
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
        const JogLimits machine = JogLimits::fromSettings(s.settings_, modern);
        const JogLimits merged = limits.merged(machine);
        const JogMode mode = modern ? JogMode::jogCommand : JogMode::gcode;
        s.perform(s.jogStream_.press(direction, step, feed, merged, mode, s.now()));
    });
}

void GrblConnection::jogRelease(const std::optional<JogDirection>& direction, JogStopReason reason) {
    enqueue([direction, reason](GrblConnection& s) { s.perform(s.jogStream_.release(direction, reason, s.now())); });
}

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
            realtimeNow(Grbl::Realtime::jogCancel);
            const int dropped = streamer_.dropQueuedJogLines();
            jogStream_.forget(dropped);
        }
    }
    pump();
    scheduleJogWake();
}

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
            s->jogTimer_.reset();
            s->jogWake_.reset();
            s->perform(s->jogStream_.tick(s->now()));
        });
        return;
    }
    if (jogTimer_) queue_.cancel(*jogTimer_);
    jogTimer_.reset();
    jogWake_.reset();
}

// ---- running a job ----

void GrblConnection::start(const std::vector<std::string>& job, const std::string&) { start(job); }

void GrblConnection::start(const std::vector<std::string>& job) {
    enqueue([job](GrblConnection& s) { s.doStart(job); });
}

std::optional<std::string> GrblConnection::programCheck(const std::vector<std::string>& job) const {
    if (flavor_ == GrblFlavor::nextWave) return std::nullopt;
    for (std::size_t i = 0; i < job.size(); ++i) {
        const auto at = Grbl::commandByteAt(job[i]);
        if (!at) continue;
        const auto c = static_cast<unsigned char>(job[i][*at]);
        std::string problem = "Line " + std::to_string(i + 1) + " " + sessionQuoted(shownLine(job[i])) + " holds " +
                              Grbl::commandByteName(c) +
                              ", which the controller acts on the moment it arrives, so Tavren didn't start the job.";
        if (c == '!' || c == '?' || c == '~')
            problem += " The file may be meant for another controller, such as a Next Wave laser.";
        return problem;
    }
    return std::nullopt;
}

void GrblConnection::doStart(const std::vector<std::string>& job) {
    const auto arcBefore = pendingArcCheckBefore_;
    const auto lift = pendingHoldLift_;
    pendingArcCheckBefore_.reset();
    pendingHoldLift_.reset();
    if (!port_ || jobState_ != GrblJobState::none || job.empty()) return;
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
    lineRetries_.clear();
    jobRetries_ = 0;
    jobTroubled_ = false;
    jobState_ = GrblJobState::running;
    lastState_.clear();
    jobStartedAt_ = lastAck_ = lastProgressLog_ = now();
    stallReported_ = false;
    long long bytes = 0;
    for (const auto& line : job) bytes += static_cast<long long>(line.size()) + 1;
    const std::string mode = streamer_.capacity > 1
                                 ? "character counting, " + std::to_string(streamer_.capacity) + " bytes in flight"
                                 : std::string("one line at a time (send-response)");
    logEvent("stream: start " + std::to_string(job.size()) + " lines, " + std::to_string(bytes) + " bytes; " + mode +
             (wireless_ ? " (Wi-Fi)" : ""));
    emit({GrblEvent::Job{GrblJobState::running, 0, jobTotal()}});
    pump();
}

void GrblConnection::endJob(const std::string& reason) {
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
        if (s.jobState_ != GrblJobState::running) return;
        if (s.arcCheck_) {
            auto check = *s.arcCheck_;
            s.holdArc(check, "the job was paused", std::nullopt);
        } else if (s.settling_) {
            auto settling = *s.settling_;
            s.settleFailed(settling, "the job was paused");
        } else {
            s.realtimeNow(Grbl::Realtime::feedHold);
            s.jobState_ = GrblJobState::paused;
            s.emitJob(GrblJobState::paused);
        }
    });
}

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

void GrblConnection::settleFailed(const Settling& settling, const std::string& why) {
    settling_.reset();
    logEvent("stream: held at job line " + std::to_string(settling.sent.jobIndex.value_or(0) + 1) +
             " with a feed hold, the bit not raised (" + why + ")");
    holdNow(settling.sent, settling.code,
            settling.reason + (settling.spinNote ? " The bit is still spinning in place, which can mark the wood." : ""));
}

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
        if (s.jobState_ != GrblJobState::paused && s.jobState_ != GrblJobState::heldOnError) return;
        if (s.jobState_ == GrblJobState::heldOnError && s.liftedNext_) s.lowerBackIn(*s.liftedNext_);
        if (s.jobState_ == GrblJobState::paused && !s.streamer_.inFlight.empty() &&
            s.streamer_.inFlight.front().jobIndex && Grbl::isProgramPause(s.streamer_.inFlight.front().line))
            s.resumedFromProgramPause_ = true;
        s.realtimeNow(Grbl::Realtime::cycleStart);
        s.streamer_.holdJob = false;
        s.jobState_ = GrblJobState::running;
        s.emitJob(GrblJobState::running);
        s.pump();
    });
}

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
    if (jobArcCheckBefore_ && *jobArcCheckBefore_ < jobTotal()) laserStart = jobArcCheckBefore_;
    const StreamProgram program(streamer_.job, {}, laserStart);
    const ResumePlan plan(program, index, jobHoldLift_->machine, lastWorkPosition_);
    streamer_.patchJob(plan.patched);
    std::vector<std::string> preamble(plan.lines.begin(), plan.lines.begin() + plan.preambleCount());
    std::string joined;
    for (const auto& line : preamble) {
        streamer_.enqueue(line, false, false);
        joined += (joined.empty() ? "" : " ") + line;
    }
    unitsDetector_.spoil();
    logEvent("stream: resuming at job line " + std::to_string(index + 1) + ": lowering the bit back in (" + joined + ")");
}

void GrblConnection::stop() {
    enqueue([](GrblConnection& s) {
        if (!s.port_) return;
        if (s.jobState_ != GrblJobState::none) {
            s.realtimeNow(Grbl::Realtime::feedHold);
            s.stopNow(std::nullopt);
            return;
        }
        // Without a job: a machine at rest is reset at once; a moving one first holds.
        const std::string& state = s.lastState_;
        if (state.empty() || state == "Idle" || state == "Alarm" || state == "Home") {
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
        s.quietStop_ = true;
        s.stopReason_.reset();
        s.stopBegan_ = s.now();
        s.stopDeadline_ = s.queue_.wallClock() + s.timings_.stopDeadline;
        s.lastHoldAt_.reset();
        s.holdStill_ = s.holdMoving_ = false;
    });
}

void GrblConnection::stopNow(const std::optional<std::string>& reason) {
    streamer_.holdJob = true;
    jobState_ = GrblJobState::stopping;
    arcCheck_.reset();
    settling_.reset();
    liftedNext_.reset();
    atToolChange_ = false;
    stopReason_ = reason;
    stopBegan_ = now();
    stopDeadline_ = queue_.wallClock() + timings_.stopDeadline;
    lastHoldAt_.reset();
    holdStill_ = holdMoving_ = false;
    emitJob(GrblJobState::stopping);
}

// Past the deadline a reset is forced unless a fresh report says the machine
// still moves; a reset then would raise an alarm and lose the position.
bool GrblConnection::stopMayFinish() const {
    if (now() - stopBegan_ >= timings_.stopLimit) return true;
    if (now() - lastStatusAt_ > timings_.recentReport) return true;
    const bool moving = lastFullState_ == "Hold:1" || lastState_ == "Run" || lastState_ == "Jog" ||
                        (lastFullState_ == "Hold" && holdMoving_);
    return !moving;
}

void GrblConnection::finishStop() {
    stopDeadline_.reset();
    quietStop_ = false;
    realtimeNow(Grbl::Realtime::softReset);
    streamer_.clear();
    atToolChange_ = false;
    const std::string reason = stopReason_ ? *stopReason_ : std::string("Stopped.");
    stopReason_.reset();
    endJob(reason);
}

// ---- watchdog, stream log and unconfirmed writes ----

bool GrblConnection::stoppedAnswering() {
    if (!port_) return false;
    bool homing = std::any_of(streamer_.inFlight.begin(), streamer_.inFlight.end(),
                              [](const auto& sent) { return sessionStartsWith(sessionUpper(sent.line), "$H"); });
    const auto fw = firmware();
    if (lastState_ == "Home" && (fw == ControllerFirmware::grblHAL || fw == ControllerFirmware::fluidNC)) homing = true;
    const double limit = longSilence_ ? std::max(timings_.cardUploadSilenceLimit, homingSilence_)
                         : homing     ? homingSilence_
                         : wireless_  ? wifiSilence_
                                      : silence_;
    const double elapsed = now() - std::max(lastHeard_, port_->aliveAt().value_or(0));
    if (!(elapsed > limit)) return false;
    const bool hadJob = jobState_ != GrblJobState::none;
    const char* suffix = homing ? " (homing)" : longSilence_ ? " (card upload)" : "";
    grblLog().log(sessionFormat("Nothing from the controller for %.1f s%s: stopping the job and disconnecting", elapsed,
                                suffix));
    logEvent(sessionFormat("%s: no reply for %.1f s (limit %.0f s)%s: stopping and disconnecting",
                           wireless_ ? "wifi" : "watchdog", elapsed, limit, suffix) +
             (hadJob ? "; " + streamSummary() : std::string()));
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
    // A line or its "ok" lost on the way: the controller talks, is idle, and never answers.
    double lostAfter = timings_.lostLineAfter;
    if (!streamer_.inFlight.empty())
        if (auto dwell = dwellSeconds(streamer_.inFlight.front().line)) lostAfter += *dwell;
    if (jobState_ == GrblJobState::running && !stallReported_ && streamer_.inFlightBytes > 0 && lastState_ == "Idle" &&
        now() - lastAck_ > lostAfter && now() - lastHeard_ < timings_.recentReply) {
        stallReported_ = true;
        logEvent("stream: stalled: the controller is Idle but " + std::to_string(streamer_.inFlightBytes) +
                 " bytes were never answered; a line or its ok was lost on the way. Nothing is resent; " +
                 streamSummary());
        if (wireless_)
            emit({GrblEvent::Problem{"The " + noun_ +
                                     " is idle, but it never answered the last lines Tavren sent over Wi-Fi, so the "
                                     "job can't go on. Stop the job, then run it from the " +
                                     noun_ + "'s memory card or over USB."}});
        else
            emit({GrblEvent::Problem{"The " + noun_ +
                                     " is idle, but it never answered the last lines Tavren sent, so the job can't go "
                                     "on. Stop the job, then resume it from the line it reached."}});
    }
}

void GrblConnection::unconfirmedWrite(const std::string& bytes, MachineLink* link) {
    if (!port_ || port_.get() != link) return;
    if (streamer_.capacity <= 1 && streamer_.inFlight.size() == 1) {
        const auto& sent = streamer_.inFlight.front();
        unconfirmed_ = Unconfirmed{bytes, now(), sent.line, sent.jobIndex, true};
        const std::string suffix = bytes.size() < sent.line.size() + 1
                                       ? " (" + std::to_string(bytes.size()) + " of its bytes)"
                                       : std::string();
        logEvent("USB write unconfirmed (not responding): waiting for the reply to " + sessionQuoted(sent.line) + suffix);
        return;
    }
    std::string head = bytes.substr(0, 60);
    std::string repaired;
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
    if (streamer_.inFlight.size() != 1 || streamer_.inFlight.front().line != unconfirmed_->line ||
        streamer_.inFlight.front().jobIndex != unconfirmed_->jobIndex) {
        unconfirmed_.reset();
        return;
    }
    if (!unconfirmed_->mayResend || lastState_ != "Idle" ||
        lastStatusAt_ - unconfirmed_->at < timings_.unconfirmedReplyWait / 3)
        return;
    // Sent twice only when running it twice does the same as once.
    const GrblModal modal = unconfirmed_->jobIndex ? GrblModal::before(*unconfirmed_->jobIndex, streamer_.job) : GrblModal{};
    if (Grbl::repeatSafety(unconfirmed_->line, modal)) return;
    auto record = *unconfirmed_;
    unconfirmed_.reset();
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

// ---- reply intake ----

void GrblConnection::received(const std::string& bytes) {
    const double t = now();
    bytesIn_ += static_cast<long long>(bytes.size());
    if (wireless_ && port_ && t - lastHeard_ > replyGapToLog)
        logEvent(sessionFormat("wifi: reply after %.1f s of silence", t - lastHeard_) +
                 (longSilence_ ? " (card upload)" : "") +
                 (jobState_ != GrblJobState::none ? "; " + streamSummary() : std::string()));
    lastHeard_ = t;
    ++rxChunk_;
    if (rx_.empty()) rxLineChunk_ = rxChunk_;
    for (char c : bytes)
        if (c != '\0') rx_ += c;
    while (port_) {
        const auto end = rx_.find_first_of("\r\n");
        if (end == std::string::npos) break;
        std::string line = rx_.substr(0, end);
        rx_.erase(0, end + 1);
        const long long chunk = rxLineChunk_;
        rxLineChunk_ = rxChunk_;
        if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            continue;
        line = sessionTrim(line);
        if (line.empty()) continue;
        handle(line, chunk);
    }
    if (rx_.size() > receiveLimit) {
        logEvent("stream: dropped " + std::to_string(rx_.size()) + " bytes without a line end");
        rx_.clear();
    }
}

void GrblConnection::handle(const std::string& line, long long chunk) {
    const GrblResponse response = GrblResponse::parse(line);
    const bool ok = response.is<GrblResponse::Ok>();
    bool hideFromConsole = false;
    if (ok && !streamer_.inFlight.empty()) {
        const auto& oldest = streamer_.inFlight.front();
        hideFromConsole = oldest.jobIndex.has_value() || oldest.quiet;
    }
    if (!hideFromConsole) {
        const bool isError = sessionStartsWith(line, "error") || sessionStartsWith(line, "ALARM");
        const bool isPoll = sessionStartsWith(line, "<") && sessionEndsWith(line, ">");
        consoleListeners_.emit(
            ConsoleEntry{line, isError ? ConsoleEntry::Kind::error : ConsoleEntry::Kind::received, isPoll});
    }
    if (auto status = response.as<GrblResponse::Status>()) {
        handleStatus(line, status->status);
        return;
    }
    emit({GrblEvent::Console{line, false}});
    if (grblLog().enabled(LogChannel::Level::info)) grblLog().info("< " + line);
    if (response.is<GrblResponse::Welcome>()) {
        handleWelcome(line);
        return;
    }
    identifier_.hear(line);
    if (ok) handleOk(line, chunk);
    else if (auto e = response.as<GrblResponse::Error>()) handleError(line, e->code, chunk);
    else if (auto a = response.as<GrblResponse::Alarm>()) handleAlarm(a->code);
    else if (auto st = response.as<GrblResponse::Setting>()) handleSetting(st->number, st->value);
    else if (response.is<GrblResponse::Message>()) handleMessage(line);
}

std::optional<GrblConnection::Acknowledged> GrblConnection::acknowledge(const std::string& reply, long long chunk) {
    auto freed = streamer_.acknowledge(chunk);
    if (freed) {
        lastAck_ = now();
        stallReported_ = false;
        lastReply_ = LastReply{*freed, reply, now()};
        bool wasUnconfirmed = false;
        if (unconfirmed_ && unconfirmed_->line == freed->line && unconfirmed_->jobIndex == freed->jobIndex) {
            logEvent("USB write unconfirmed (not responding): reply arrived, not resent: " + sessionQuoted(freed->line));
            unconfirmed_.reset();
            wasUnconfirmed = true;
        }
        if (resentLine_) {
            const bool same = resentLine_->line == freed->line && resentLine_->jobIndex == freed->jobIndex;
            resentLine_.reset();
            if (same) {
                const double deadline = now() + timings_.unconfirmedReplyWait;
                extraReplyUntil_ = deadline;
                std::weak_ptr<GrblConnection> weak = weak_from_this();
                queue_.after(timings_.unconfirmedReplyWait, [weak, deadline] {
                    auto s = weak.lock();
                    if (!s || !s->extraReplyUntil_ || *s->extraReplyUntil_ > deadline) return;
                    s->extraReplyUntil_.reset();
                    s->pump();
                });
            }
        }
        return Acknowledged{*freed, wasUnconfirmed};
    }
    unitsDetector_.spoil();
    if (jobState_ != GrblJobState::none) jobTroubled_ = true;
    if (replyWindow_) {
        auto window = *replyWindow_;
        secondReply(reply, window);
        return std::nullopt;
    }
    restartArcWait(reply);
    const std::string reason = !streamer_.inFlight.empty()
                                   ? "it began arriving before " + sessionQuoted(streamer_.inFlight.front().line) +
                                         " was sent"
                                   : std::string("no line was waiting for it");
    logEvent("extra reply ignored: " + sessionQuoted(reply) + " (" + reason + ")" +
             (extraReplyUntil_ ? "; the resent line arrived twice" : "") +
             (jobState_ != GrblJobState::none ? "; " + streamSummary() : std::string()));
    if (lastReply_ && now() - lastReply_->at < timings_.unconfirmedReplyWait)
        logTwoReplies(lastReply_->sent, lastReply_->reply, reply);
    if (extraReplyUntil_) {
        extraReplyUntil_.reset();
        pump();
    }
    return std::nullopt;
}

void GrblConnection::handleOk(const std::string& reply, long long chunk) {
    auto acked = acknowledge(reply, chunk);
    if (!acked) return;
    const auto& sent = acked->sent;
    if (burstLeft_ > 0) endBurst();
    if (sent.line == "$I") infoReplyEnded();
    unitsDetector_.accepted(sent.line, sent.jobIndex.has_value());
    if (acked->unconfirmed && !sent.jog && streamer_.inFlight.empty()) openReplyWindow(sent, reply, false);
    if (sent.line == "$I" && quietInfo_ > 0) --quietInfo_;
    if (sent.line == "$$") emit({GrblEvent::Settings{settings_}});
    if (sent.jog) perform(jogStream_.acknowledged(std::nullopt, reply, now()));
    afterAcknowledge();
}

void GrblConnection::afterAcknowledge() {
    if (jobState_ == GrblJobState::running) emitJob(GrblJobState::running);
    if (streamer_.jobFinished()) lastState_.clear();
    pump();
}

void GrblConnection::openReplyWindow(const GrblStreamer::Sent& sent, const std::string& first, bool retry) {
    ++replyWindows_;
    const int id = replyWindows_;
    replyWindow_ = ReplyWindow{id, sent, first, retry};
    std::weak_ptr<GrblConnection> weak = weak_from_this();
    queue_.after(timings_.secondReplyWait, [weak, id] {
        auto s = weak.lock();
        if (!s || !s->replyWindow_ || s->replyWindow_->id != id) return;
        auto window = *s->replyWindow_;
        s->replyWindow_.reset();
        if (window.retry) s->retry(window.sent, window.first, false);
        s->pump();
    });
}

void GrblConnection::secondReply(const std::string& reply, const ReplyWindow& window) {
    logTwoReplies(window.sent, window.first, reply);
    replyWindow_.reset();
    extraReplyUntil_.reset();
    restartArcWait(reply);
    if (window.retry) {
        retry(window.sent, reply, false);
    } else if (!sessionStartsWith(window.first, "error:") && window.sent.jobIndex &&
               jobState_ == GrblJobState::running) {
        if (auto code = errorCodeOf(reply)) {
            const auto decision = decide(window.sent, reply);
            switch (decision.kind) {
            case RetryDecision::Kind::checkArc:
                beginArcCheck(window.sent, reply, decision.start, decision.end);
                break;
            case RetryDecision::Kind::retry:
                countRetry(*window.sent.jobIndex);
                retry(window.sent, reply, false);
                break;
            case RetryDecision::Kind::hold:
                logEvent("stream: not retried: job line " + std::to_string(*window.sent.jobIndex + 1) + " " +
                         sessionQuoted(window.sent.line) + " (" + decision.reason + ")");
                if (decision.reason == "the USB link keeps garbling lines")
                    emit({GrblEvent::Problem{linkUnreliableMessage}});
                holdRejected(window.sent, *code, Grbl::errorText(reply, firmware()));
                break;
            }
        }
    }
    pump();
}

void GrblConnection::logTwoReplies(const GrblStreamer::Sent& sent, const std::string& first, const std::string& second) {
    const std::string target = sent.jobIndex ? "job line " + std::to_string(*sent.jobIndex + 1) + " " + sessionQuoted(sent.line)
                                             : sessionQuoted(sent.line);
    logEvent("stream: two replies to " + target + ": " + sessionQuoted(first) + ", then " + sessionQuoted(second));
}

void GrblConnection::beginBurst(int code, const GrblStreamer::Sent& after) {
    if (firmware() != ControllerFirmware::grblHAL || sessionStartsWith(after.line, "$") || burstLeft_ > 0) return;
    burstCode_ = code;
    burstAbsorbed_ = 0;
    burstLeft_ = static_cast<int>(streamer_.inFlight.size());
    if (jobState_ != GrblJobState::stopping) {
        streamer_.enqueueFirst("", true);
        logEvent("stream: grblHAL error:" + std::to_string(code) + ": an empty line clears it before the next line");
    }
}

bool GrblConnection::absorbBurst(const GrblStreamer::Sent& sent, int code, const std::string& reply) {
    if (burstLeft_ <= 0) return false;
    --burstLeft_;
    if (code == burstCode_ && !sessionStartsWith(sent.line, "$")) {
        ++burstAbsorbed_;
        if (sent.jog) perform(jogStream_.acknowledged(code, reply, now()));
        if (burstLeft_ == 0) endBurst();
        return true;
    }
    if (burstLeft_ == 0) endBurst();
    return false;
}

void GrblConnection::endBurst() {
    if (burstAbsorbed_ > 0)
        logEvent("stream: grblHAL repeated error:" + std::to_string(burstCode_) + " for " +
                 std::to_string(burstAbsorbed_) + " more line" + (burstAbsorbed_ == 1 ? "" : "s") +
                 " after the first (not run)");
    burstLeft_ = 0;
    burstAbsorbed_ = 0;
}

void GrblConnection::checkFinished() {
    if (jobState_ != GrblJobState::running || replyWindow_ || arcCheck_ || settling_ || !streamer_.jobFinished() ||
        lastState_ != "Idle")
        return;
    logEvent(sessionFormat("stream: finished %d lines in %.0f s", jobTotal(), now() - jobStartedAt_));
    noteUnitsAtJobEnd();
    jobState_ = GrblJobState::none;
    streamer_.clear();
    emit({GrblEvent::JobFinished{}});
    emit({GrblEvent::Job{GrblJobState::none, 0, 0}});
}

// ---- line errors and recovery ----

void GrblConnection::handleError(const std::string& reply, int code, long long chunk) {
    unitsDetector_.spoil();
    if (jobState_ != GrblJobState::none) jobTroubled_ = true;
    auto acked = acknowledge(reply, chunk);
    if (!acked) return;
    const auto sent = acked->sent;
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
        if (quietInfo_ > 0) {
            --quietInfo_;
            grblLog().log(sessionFormat("$I refused (error %d): keeping %d bytes in flight", code, streamer_.capacity));
            afterAcknowledge();
            return;
        }
    }
    laterLinesInController_ =
        !streamer_.inFlight.empty() && streamer_.capacity > 1 && firmware() != ControllerFirmware::grblHAL;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{laterLinesInController_};

    auto general = [&] {
        if (acked->unconfirmed && !sent.jog && streamer_.inFlight.empty()) openReplyWindow(sent, reply, false);
        if (sent.jobIndex && jobState_ == GrblJobState::running)
            holdRejected(sent, code, text);
        else if (!sent.jobIndex || (jobState_ != GrblJobState::heldOnError && jobState_ != GrblJobState::stopping))
            emit({GrblEvent::LineError{sent.line, code, text}});
        // Held or stopping, a job line's error comes from a line that was in
        // flight behind the one already reported; the log above keeps it.
        beginBurst(code, sent);
        if (sent.jog) perform(jogStream_.acknowledged(code, reply, now()));
        afterAcknowledge();
    };

    if (!sent.jobIndex) {
        if (sessionStartsWith(sent.line, "$J=")) {
            if (Grbl::isLegacyJogRefusal(reply) && !saysGrbl11_) {
                logEvent("jog: " + sessionQuoted(sent.line) + " refused with " + sessionQuoted(reply) +
                         " (GRBL 0.9): not re-sent; later jogs use G-code moves");
                noteLegacy();
                perform(jogStream_.rejectedAsLegacy(now()));
                afterAcknowledge();
                return;
            }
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
    if (jobState_ != GrblJobState::running) {
        general();
        return;
    }
    if (firmware() == ControllerFirmware::grblHAL) {
        realtimeNow(Grbl::Realtime::feedHold);
        stopNow("Line " + std::to_string(n) + " was refused: " + text);
        beginBurst(code, sent);
        logEvent("stream: grblHAL refused job line " + std::to_string(n) + " " + sessionQuoted(sent.line) + " (" + reply +
                 "): stopping the job; " + std::to_string(burstLeft_) + " lines in flight won't run; " + streamSummary());
        emit({GrblEvent::Problem{grblHALStoppedMessage(noun_, n, sent.line, text)}});
        afterAcknowledge();
        return;
    }
    const auto decision = decide(sent, reply);
    switch (decision.kind) {
    case RetryDecision::Kind::checkArc:
        beginArcCheck(sent, reply, decision.start, decision.end);
        openReplyWindow(sent, reply, false);
        afterAcknowledge();
        return;
    case RetryDecision::Kind::retry:
        countRetry(*sent.jobIndex);
        openReplyWindow(sent, reply, true);
        afterAcknowledge();
        return;
    case RetryDecision::Kind::hold:
        logEvent("stream: not retried: job line " + std::to_string(n) + " " + sessionQuoted(sent.line) + " (" +
                 decision.reason + ")");
        if (decision.reason == "the USB link keeps garbling lines") emit({GrblEvent::Problem{linkUnreliableMessage}});
        general();
        return;
    }
}

GrblConnection::RetryDecision GrblConnection::decide(const GrblStreamer::Sent& sent, const std::string& reply) {
    auto hold = [](std::string reason) { return RetryDecision{RetryDecision::Kind::hold, std::move(reason), {}, {}}; };
    if (!sent.jobIndex) return hold("not a job line");
    const int index = *sent.jobIndex;
    if (Grbl::isStateError(reply)) return hold("the controller's state");
    const GrblModal modal = GrblModal::before(index, streamer_.job);
    bool arcPending = false;
    if (auto risk = Grbl::repeatSafety(sent.line, modal)) {
        if (*risk == "an arc") {
            if (!jobArcCheckBefore_ || index >= *jobArcCheckBefore_) return hold("an arc in a laser job");
            if (Grbl::isArcGeometryError(reply)) return hold("the arc's geometry");
            arcPending = true;
        } else {
            return hold(*risk);
        }
    }
    if (!streamer_.inFlight.empty() || streamer_.jobCursor != index + 1) return hold("later lines were already sent");
    if (lineRetries_[index] >= maxRetriesPerLine) return hold(std::to_string(maxRetriesPerLine) + " retries used");
    if (jobRetries_ >= maxRetriesPerJob) return hold(std::to_string(maxRetriesPerJob) + " retries used in this job");
    const double t = now();
    retryTimes_.erase(std::remove_if(retryTimes_.begin(), retryTimes_.end(),
                                     [&](double at) { return t - at >= timings_.linkUnreliableWindow; }),
                      retryTimes_.end());
    if (static_cast<int>(retryTimes_.size()) >= linkUnreliableRetries) return hold("the USB link keeps garbling lines");
    if (!arcPending) return RetryDecision{RetryDecision::Kind::retry, {}, {}, {}};
    const ModalState state = ModalState::scan(streamer_.job, index);
    const auto ends = Grbl::arcEnds(sent.line, state);
    if (!ends) return hold("the arc's start isn't known");
    const double d = ends->first.distance(ends->second);
    if (d < arcCheckTolerance) return hold("a full circle");
    if (d < arcCheckMinSeparation) return hold("the arc is too short to tell");
    return RetryDecision{RetryDecision::Kind::checkArc, {}, ends->first, ends->second};
}

void GrblConnection::countRetry(int index) {
    ++lineRetries_[index];
    ++jobRetries_;
    retryTimes_.push_back(now());
}

void GrblConnection::retry(const GrblStreamer::Sent& sent, const std::string& after, bool logged) {
    if (!sent.jobIndex || !port_ ||
        (jobState_ != GrblJobState::running && jobState_ != GrblJobState::paused))
        return;
    const int index = *sent.jobIndex;
    const int n = index + 1;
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
    if (jobState_ == GrblJobState::running) {
        if (auto code = errorCodeOf(after)) emit({GrblEvent::LineError{sent.line, *code, Grbl::errorText(after, firmware())}});
        realtimeNow(Grbl::Realtime::feedHold);
        streamer_.holdJob = true;
        jobState_ = GrblJobState::heldOnError;
        emitJob(GrblJobState::heldOnError);
    }
}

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
    emit({GrblEvent::LineError{sent.line, code, text}});
    realtimeNow(Grbl::Realtime::feedHold);
    streamer_.holdJob = true;
    jobState_ = GrblJobState::heldOnError;
    emitJob(GrblJobState::heldOnError);
}

void GrblConnection::beginArcCheck(const GrblStreamer::Sent& sent, const std::string& reply, const Vec3& start,
                                   const Vec3& end) {
    ++arcChecks_;
    const int id = arcChecks_;
    arcCheck_ = ArcCheck{id, sent, reply, start, end, now() + timings_.secondReplyWait, std::nullopt};
    logEvent("stream: checking the arc on job line " + std::to_string(sent.jobIndex.value_or(0) + 1) + " " +
             sessionQuoted(sent.line) + ": waiting for the machine to stop");
    emitJob(jobState_);
    std::weak_ptr<GrblConnection> weak = weak_from_this();
    queue_.after(timings_.arcCheckTimeout, [weak, id] {
        auto s = weak.lock();
        if (!s || !s->arcCheck_ || s->arcCheck_->id != id || s->jobState_ != GrblJobState::running) return;
        auto check = *s->arcCheck_;
        s->holdArc(check, "the machine didn't stop", std::nullopt);
    });
}

std::vector<double> GrblConnection::readings() const {
    if (settings_.number(13) || unitsConfirmed_) return {1.0};
    return {1.0, assumedUnits_ == Units::inches ? 1 / 25.4 : 25.4};
}

void GrblConnection::checkArc(const GrblStatus& status) {
    if (!arcCheck_ || jobState_ != GrblJobState::running || now() < arcCheck_->waitFrom) return;
    const std::string base = status.baseState();
    if (base == "Run" || base == "Jog") {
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
    if (check.idleAt && check.idleAt->distance(p) <= arcCheckTolerance) {
        decideArc(check, p);
        return;
    }
    arcCheck_->idleAt = p;
}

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
    holdArc(check, sessionFormat("the position (X%.3f, Y%.3f, Z%.3f) is at neither end of the arc", p.x, p.y, p.z), p);
}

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
        settling_.reset();
        liftOrHold(settling.sent, settling.code, settling.reason, settling.spinNote, p);
        return;
    }
    settling_->idleAt = p;
}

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
    if (state.highestRapidZ && (!clearance || *state.highestRapidZ > *clearance)) clearance = state.highestRapidZ;
    if (!clearance) {
        logEvent("stream: held at job line " + std::to_string(n) + " with the bit where it is (the program's clearance isn't known)");
        holdNow(sent, code, heldReason);
        return;
    }
    bool lift = true;
    for (double k : readings())
        if (!(*clearance - 0.000001 > p.z * k)) lift = false;
    auto number = [&](double mm) {
        std::string s = state.inches ? sessionFormat("%.4f", mm / 25.4) : sessionFormat("%.3f", mm);
        if (sessionStartsWith(s, "-") && std::strtod(s.c_str(), nullptr) == 0) s.erase(0, 1);
        return s;
    };
    streamer_.enqueue("G90", false, false);
    streamer_.enqueue(state.inches ? "G20" : "G21", false, false);
    if (lift)
        streamer_.enqueue(std::string(jobHoldLift_->machine.flavor == GrblFlavor::nextWave ? "G00" : "G0") + "Z" +
                              number(*clearance),
                          false, false);
    const bool stopSpindle = jobHoldLift_->spindleControlled && state.spindle != ModalState::Spindle::off;
    if (stopSpindle) streamer_.enqueue("M5", false, false);
    unitsDetector_.spoil();
    streamer_.holdJob = true;
    liftedNext_ = streamer_.jobCursor;
    jobState_ = GrblJobState::heldOnError;
    const std::string what = lift ? sessionFormat("raised the bit to Z%.3f mm", *clearance)
                                  : "the bit was already above Z" + sessionFormat("%.3f", *clearance) + " mm";
    const std::string tail = stopSpindle                     ? " and stopped the spindle"
                             : jobHoldLift_->spindleControlled ? ""
                                                               : "; the router is switched by hand, so it's still on";
    logEvent("stream: held at job line " + std::to_string(n) + ": " + what + tail);
    const char* noteText = stopSpindle ? liftedNote : jobHoldLift_->spindleControlled ? liftedOnlyNote : liftedByHandNote;
    emit({GrblEvent::LineError{sent.line, code, reason + " " + noteText}});
    emitJob(GrblJobState::heldOnError);
    pump();
}

// ---- units and identification ----

Units GrblConnection::reportUnits() const {
    if (auto v = settings_.number(13)) return *v == 1 ? Units::inches : Units::millimeters;
    return assumedUnits_;
}

void GrblConnection::noteUnits(const GrblStatus& raw) {
    if (settings_.number(13)) return;
    const bool settled = streamer_.inFlight.empty() && streamer_.commands.empty() && !jogStream_.isHolding();
    const auto position = raw.machinePosition ? raw.machinePosition : raw.workPosition;
    auto finding = unitsDetector_.status(raw.baseState(), position, settled);
    if (!finding) return;
    const double commanded = std::sqrt(finding->commanded.x * finding->commanded.x +
                                       finding->commanded.y * finding->commanded.y +
                                       finding->commanded.z * finding->commanded.z);
    const double reported = std::sqrt(finding->reported.x * finding->reported.x + finding->reported.y * finding->reported.y +
                                      finding->reported.z * finding->reported.z);
    adoptUnits(finding->units, sessionFormat("a %.3f mm move went %.4f", commanded, reported));
}

void GrblConnection::noteUnitsAtJobEnd() {
    if (settings_.number(13) || jobTroubled_ || !lastRawStatus_) return;
    const ModalState state = ModalState::scan(streamer_.job, static_cast<long long>(streamer_.job.size()));
    if (!state.unmodeled.empty() || !state.knownX || !state.knownY || !state.knownZ) return;
    const Vec3 commanded = state.position;
    const double factor = assumedUnits_ == Units::inches ? 25.4 : 1;
    std::optional<Vec3> reported = lastRawStatus_->workPosition;
    if (!reported) {
        if (!lastRawStatus_->machinePosition || !offset_) return;
        const Vec3 m = *lastRawStatus_->machinePosition;
        reported = Vec3{m.x - offset_->x / factor, m.y - offset_->y / factor, m.z - offset_->z / factor};
    }
    if (std::max({std::abs(commanded.x), std::abs(commanded.y), std::abs(commanded.z)}) < 1) return;
    const std::string evidence =
        sessionFormat("the job ended at X%.3f Y%.3f Z%.3f mm, reported %.4f, %.4f, %.4f", commanded.x, commanded.y,
                      commanded.z, reported->x, reported->y, reported->z);
    adoptUnits(ReportUnitsDetector::decide(commanded, *reported), evidence);
}

void GrblConnection::adoptUnits(std::optional<Units> units, const std::string& evidence) {
    if (!units) {
        const bool assumed = !settings_.number(13) && !unitsConfirmed_;
        logEvent("units: can't tell from this (" + evidence + "); still " + unitsName(reportUnits()) +
                 (assumed ? " (assumed)" : ""));
        return;
    }
    const Units old = reportUnits();
    const bool wasConfirmed = unitsConfirmed_;
    unitsConfirmed_ = true;
    assumedUnits_ = *units;
    if (*units != old) rescaleOffsets(old, *units);
    if (*units == old && wasConfirmed) return;
    logEvent(std::string("units: positions are reported in ") + unitsName(*units) + " (" + evidence + ")" +
             (*units != old ? std::string("; was reading them as ") + unitsName(old) : std::string()));
    emit({GrblEvent::PositionUnits{*units}});
}

void GrblConnection::rescaleOffsets(Units from, Units to) {
    const double k = (to == Units::inches ? 25.4 : 1.0) / (from == Units::inches ? 25.4 : 1.0);
    if (offset_) offset_ = scaledVec(*offset_, k);
    if (g54_) g54_ = scaledVec(*g54_, k);
    if (g92_) g92_ = scaledVec(*g92_, k);
}

void GrblConnection::identifyFromStatus(const std::string& line) {
    if (auto identity = identifier_.hearStatus(line)) {
        identified(*identity);
        return;
    }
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
        if (!identifier_.chosen()) concludeUnknown("$I didn't say which firmware it runs");
    }
}

void GrblConnection::identified(const ControllerIdentity& identity) {
    const Gate previous = gate_;
    gate_ = Gate::open;
    logEvent("controller: " + identity.name() + " (from its " + ControllerIdentity::rawValue(identity.source) + ")");
    note("Controller: " + identity.name());
    if (identity.isLegacy() && !saysGrbl11_) noteLegacy();
    emit({GrblEvent::Identified{identity}});
    if (previous == Gate::open) return;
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
    if (legacyGrbl_ || flavor_ != GrblFlavor::grbl11) return;
    legacyGrbl_ = true;
    grblLog().log("GRBL 0.9 detected: jogging with G-code moves");
    emit({GrblEvent::Problem{"This controller runs GRBL 0.9, so Tavren jogs it with G-code moves; feed and spindle "
                             "overrides aren't available."}});
}

void GrblConnection::concludeUnknown(const std::string& reason) {
    if (gate_ != Gate::identifying || !port_) return;
    gate_ = Gate::readOnly;
    const auto heard = identifier_.heardSummary();
    logEvent("controller: not identified (" + reason + "); heard " + (heard ? *heard : std::string("nothing")) +
             "; the console is read-only");
    auto held = std::move(heldMotion_);
    heldMotion_.clear();
    std::optional<std::string> refused;
    if (!held.empty()) refused = held.front();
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
    if (!identifier_.identity()) identifyFromStatus(line);
    lastRawStatus_ = raw;
    noteUnits(raw);
    GrblStatus status = reportUnits() == Units::inches ? raw.scaled(25.4) : raw;
    status = status.resolved(status.workOffset ? status.workOffset : offset_);
    if (status.workOffset) offset_ = status.workOffset;
    else if (status.machinePosition && status.workPosition)
        offset_ = Vec3{status.machinePosition->x - status.workPosition->x,
                       status.machinePosition->y - status.workPosition->y,
                       status.machinePosition->z - status.workPosition->z};
    const std::string base = status.baseState();
    // A plain "Hold" (Grbl 0.9, Next Wave) has no sub-state: the machine is
    // still only when two reports in a row find it at one place.
    if (status.state == "Hold" && status.machinePosition) {
        holdStill_ = lastHoldAt_ && lastHoldAt_->distance(*status.machinePosition) <= 0.001;
        holdMoving_ = lastHoldAt_ && !holdStill_;
        lastHoldAt_ = status.machinePosition;
    } else {
        holdStill_ = holdMoving_ = false;
        lastHoldAt_.reset();
    }
    lastState_ = base;
    lastFullState_ = status.state;
    lastStatusAt_ = now();
    lastWorkPosition_ = status.workPosition;
    emit({GrblEvent::Status{status}});
    perform(jogStream_.status(base, status.machinePosition, now()));
    if (jobState_ == GrblJobState::stopping || quietStop_) {
        if (status.state == "Hold:0" || holdStill_) {
            finishStop();
        } else if (base == "Run" && !holdWritten_) {
            realtimeNow(Grbl::Realtime::feedHold);
        }
    }
    noteProgramPause(status);
    noteToolChange(status);
    checkArc(status);
    checkSettling(status);
    checkFinished();
    checkUnconfirmed();
    sendWaitingQueries();
}

void GrblConnection::noteProgramPause(const GrblStatus& status) {
    const std::string base = status.baseState();
    if (resumedFromProgramPause_) {
        if (base != "Hold") resumedFromProgramPause_ = false;
        return;
    }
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
    if (atToolChange_) return;
    atToolChange_ = true;
    logEvent(std::string("stream: Tool state (M6): waiting for the bit change") +
             (jobState_ != GrblJobState::none ? "; " + streamSummary() : std::string()));
    if (jobState_ == GrblJobState::running) {
        jobState_ = GrblJobState::paused;
        emitJob(GrblJobState::paused);
    }
    emit({GrblEvent::ToolChange{}});
}

void GrblConnection::handleAlarm(int code) {
    const std::string text = Grbl::alarmText(code, firmware());
    if (jobState_ != GrblJobState::none || wireless_)
        logEvent("stream: ALARM:" + std::to_string(code) + " (" + text + ")" +
                 (jobState_ != GrblJobState::none ? "; " + streamSummary() : std::string()));
    emit({GrblEvent::Alarm{code}});
    if (jogStream_.isHolding() || jogStream_.mayBeMoving(now()))
        logEvent("jog: ALARM:" + std::to_string(code) + " while jogging (" + text + ")");
    streamer_.clear();
    replyWindow_.reset();
    burstLeft_ = 0;
    atToolChange_ = false;
    perform(jogStream_.stop(JogStopReason::alarm, now()));
    quietInfo_ = 0;
    quietStop_ = false;
    stopDeadline_.reset();
    endJob("Alarm: " + text);
}

void GrblConnection::handleWelcome(const std::string& line) {
    sawWelcome_ = true;
    unitsDetector_.spoil();
    replyWindow_.reset();
    burstLeft_ = 0;
    atToolChange_ = false;
    resumedFromToolChange_ = false;
    if (jobState_ != GrblJobState::none || streamer_.hasJob()) {
        streamer_.clear();
    } else {
        streamer_.dropInFlight();
        streamer_.dropQueuedJogLines();
    }
    perform(jogStream_.stop(JogStopReason::reset, now()));
    quietInfo_ = 0;
    quietStop_ = false;
    stopDeadline_.reset();
    endJob(resetReason);
    lastState_.clear();
    emit({GrblEvent::Welcome{line}});
    if (auto version = Grbl::bannerVersion(line)) {
        if (version->major < 1 || (version->major == 1 && version->minor <= 0))
            noteLegacy();
        else
            saysGrbl11_ = true;
    }
    settingsAsked_ = true;
    if (queriesWait())
        settingsWaiting_ = true;
    else
        sendSettingsQueries();
    if (auto identity = identifier_.hear(line)) identified(*identity);
}

void GrblConnection::handleSetting(int number, const std::string& text) {
    const auto value = Grbl::settingValue(text);
    const Units before = reportUnits();
    settings_.values[number] = value.value;
    const Units after = reportUnits();
    if (before != after) rescaleOffsets(before, after);
    if (value.hadComment && !saysGrbl11_) noteLegacy();
}

void GrblConnection::handleMessage(const std::string& m) {
    if (auto channel = Grbl::streamTakeover(m)) {
        takenOver(channel->empty() ? std::string("another connection") : *channel, m);
        return;
    }
    if (sessionStartsWith(m, "[OPT:")) {
        readOptions(m);
        return;
    }
    if (sessionStartsWith(m, "[VER:")) {
        if (auto v = Grbl::infoVersion(m); v && (v->major > 1 || (v->major == 1 && v->minor > 0))) saysGrbl11_ = true;
        return;
    }
    const bool isG54 = sessionStartsWith(m, "[G54:");
    if (isG54 || sessionStartsWith(m, "[G92:")) {
        const double factor = reportUnits() == Units::inches ? 25.4 : 1;
        const std::string inner = m.size() >= 6 ? m.substr(5, m.size() - 6) : std::string();
        std::vector<double> values;
        std::size_t start = 0;
        while (true) {
            const auto comma = inner.find(',', start);
            const std::string piece = inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            char* end = nullptr;
            const double v = std::strtod(piece.c_str(), &end);
            if (!piece.empty() && end && *end == '\0') values.push_back(v * factor);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (values.size() < 3) return;
        const Vec3 v{values[0], values[1], values[2]};
        if (isG54) g54_ = v;
        else g92_ = v;
        if (g54_) {
            const Vec3 g92 = g92_.value_or(Vec3{});
            offset_ = Vec3{g54_->x + g92.x, g54_->y + g92.y, g54_->z + g92.z};
        }
    }
}

void GrblConnection::readOptions(const std::string& m) {
    if (flavor_ != GrblFlavor::grbl11) return;
    const auto rx = Grbl::receiveBuffer(m);
    if (!rx) return;
    std::string text = "Receive buffer " + std::to_string(*rx) + " bytes (from $I)";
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
            streamer_.capacity = Grbl::receiveBufferRange.contains(*limit) ? *limit - 1 : Grbl::defaultStreamCapacity;
            text += "; using " + std::to_string(*limit) + " over Wi-Fi";
        } else {
            streamer_.capacity = Grbl::streamCapacity(*rx);
        }
    }
    note(text);
}

void GrblConnection::takenOver(const std::string& channel, const std::string& line) {
    const bool hadJob = jobState_ != GrblJobState::none;
    logEvent("stream: " + line + ": another program took the controller over " + channel + "; " +
             (hadJob ? "ending the job and disconnecting; " + streamSummary() : std::string("disconnecting")));
    endJob(takenOverReason);
    streamer_.clear();
    closePort(takenOverMessage(noun_, channel, hadJob), true);
}

void GrblConnection::sendWaitingQueries() {
    if (settingsWaiting_) {
        if (queriesWait()) return;
        settingsAsked_ = true;
        sendSettingsQueries();
    } else if (!offsetsWaiting_ || queriesWait()) {
        return;
    }
    if (offsetsWaiting_) {
        offsetsWaiting_ = false;
        streamer_.enqueue("$#", false, false);
        pump();
    }
}

} // namespace quarn
