/*
 * Runs a serial session with a Marlin board as a state machine whose operations are posted to one
 * task queue. A connection starts in the identifying gate, tries the baud rates in turn with M115,
 * and ends either open or readOnly; lines and a job that arrive earlier wait for that verdict.
 * After that, one line at a time is in flight: pump writes the next command, position query or job
 * line, received and handle read the answers, and acknowledged frees the slot and pumps again. A
 * timer keeps this going and drops a board that has gone silent. Results leave as events and
 * console entries.
 */
#include "QuarnCore/Marlin/MarlinConnection.h"

#include <algorithm>
#include <cstdio>

#include "QuarnCore/Machine/MachineEventLog.h"
#include "QuarnCore/Marlin/MarlinConnectionShared.h"
#include "QuarnCore/Platform/LogChannel.h"

namespace quarn {

namespace {

const LogChannel& marlinLog() {
    static const LogChannel channel("com.quarn.app", "marlin");
    return channel;
}

// Starts with the closing quote because callers put the opening quote and the refused line in
// front of it.
const char* const notIdentifiedConsole =
    "\u201D wasn't sent: Tavren doesn't know this controller yet, so the console is read-only.";

} // namespace

// The object must be owned by a shared_ptr, since callbacks and posted work reach it through
// weak_from_this.
std::shared_ptr<MarlinConnection> MarlinConnection::make(TaskQueue& queue, SerialPortFactory serialPorts,
                                                         Timings timings) {
    return std::shared_ptr<MarlinConnection>(new MarlinConnection(queue, std::move(serialPorts), timings));
}

MarlinConnection::MarlinConnection(TaskQueue& queue, SerialPortFactory serialPorts, Timings timings)
    : queue_(queue), serialPorts_(std::move(serialPorts)), timings_(timings), bauds_(Marlin::bauds(std::nullopt)),
      eventLog_(&MachineEventLog::note) {}

// Work still queued holds only weak pointers and does nothing after this, so the repeating timer
// and the port are what has to be released.
MarlinConnection::~MarlinConnection() {
    if (timer_) queue_.cancel(*timer_);
    if (link_) link_->close();
}

// Moves the work onto the queue, where the session state is used, so callers get no result back
// and learn the outcome from events. The weak pointer keeps queued work from prolonging the
// connection's life.
void MarlinConnection::post(std::function<void(MarlinConnection&)> work) {
    std::weak_ptr<MarlinConnection> weak = weak_from_this();
    queue_.post([weak, work = std::move(work)] {
        if (auto s = weak.lock()) work(*s);
    });
}

void MarlinConnection::emit(GrblEvent event) {
    if (onEvent_) onEvent_(event);
}

void MarlinConnection::logEvent(const std::string& text) {
    if (eventLog_) eventLog_(text);
}

void MarlinConnection::console(const std::string& text, ConsoleEntry::Kind kind, bool poll) {
    consoleListeners_.emit(ConsoleEntry{text, kind, poll});
}

// ---- public operations ----

void MarlinConnection::connect(const std::string& path, std::optional<int> baud) {
    SerialPortFactory ports = serialPorts_;
    connect([ports, path]() { return ports(path); }, Marlin::bauds(baud));
}

void MarlinConnection::connect(LinkFactory factory, std::vector<int> bauds) {
    post([factory = std::move(factory), bauds = std::move(bauds)](MarlinConnection& s) { s.doConnect(factory, bauds); });
}

void MarlinConnection::logEvents(std::function<void(const std::string&)> log) {
    post([log = std::move(log)](MarlinConnection& s) { s.eventLog_ = log; });
}

void MarlinConnection::setOnEvent(EventHandler handler) {
    post([handler = std::move(handler)](MarlinConnection& s) { s.onEvent_ = handler; });
}

void MarlinConnection::disconnect() {
    post([](MarlinConnection& s) { s.closeLink(std::nullopt, true); });
}

void MarlinConnection::send(const std::string& line) {
    post([line](MarlinConnection& s) { s.command(line); });
}

void MarlinConnection::realtime(Grbl::Realtime byte) {
    post([byte](MarlinConnection& s) {
        using R = Grbl::Realtime;
        switch (byte) {
        case R::status:
            // Identification has its own exchange under way, and a position query must not mix
            // with it.
            if (s.gate_ == Gate::identifying) return;
            // Minus infinity makes the next query due at once, whatever the interval, so the pump
            // below sends M114 as soon as the line is free.
            s.lastPoll_ = -std::numeric_limits<double>::infinity();
            // In read-only mode without an M115 record, pump sends no queries of its own, so a
            // requested one is written here. It needs an empty slot, because write replaces the
            // record of the line in flight.
            if (s.link_ && s.gate_ == Gate::readOnly && !s.info_ && !s.inFlight_) {
                s.lastPoll_ = s.queue_.uptime();
                s.write("M114", kindOf(KindTag::poll));
            }
            s.pump();
            return;
        case R::feedHold: s.pauseNow(); return;
        case R::cycleStart: s.resumeNow(); return;
        case R::softReset: s.stopNow(); return;
        case R::jogCancel: return;
        default:
            if (s.link_)
                s.emit({GrblEvent::Problem{*MachineCapabilities::marlin().reason(MachineFeature::overrides)}});
            return;
        }
    });
}

void MarlinConnection::jog(double dx, double dy, double dz, double feed) {
    post([=](MarlinConnection& s) { s.jogNow(dx, dy, dz, feed); });
}

// Lowers the feed to the limit of each axis group that moves, so the slowest one governs. With
// feed 1000, a Z limit of 300 and an XY limit of 800, a diagonal that includes Z runs at 300,
// while a plain X jog runs at 800.
void MarlinConnection::jogPress(const JogDirection& d, double step, double feed, const JogLimits& limits) {
    double f = feed;
    if (d.z != 0 && limits.zFeed && *limits.zFeed < f) f = *limits.zFeed;
    if ((d.x != 0 || d.y != 0) && limits.xyFeed && *limits.xyFeed < f) f = *limits.xyFeed;
    jog(d.x * step, d.y * step, d.z * step, f);
}

void MarlinConnection::start(const std::vector<std::string>& job, const std::string&) {
    post([job](MarlinConnection& s) {
        // A start is dropped silently when there is no link, another job is active, a stop is
        // still under way or the job is empty.
        if (!s.link_ || s.jobActive() || s.stopping_ || job.empty()) return;
        switch (s.gate_) {
        case Gate::identifying:
            // The job is kept until the board is known; infoAnswered starts it and concludeUnknown
            // discards it. A second start in the meantime replaces the first.
            s.pendingJob_ = job;
            s.logEvent("stream: waiting for the controller to be identified before the job's first line");
            return;
        case Gate::readOnly: s.refuse("Start"); return;
        case Gate::open: s.startJob(job); return;
        }
    });
}

void MarlinConnection::pause() {
    post([](MarlinConnection& s) { s.pauseNow(); });
}
void MarlinConnection::resume() {
    post([](MarlinConnection& s) { s.resumeNow(); });
}
void MarlinConnection::stop() {
    post([](MarlinConnection& s) { s.stopNow(); });
}

// Passing no axis at all does nothing. Otherwise the G92 line joins the command queue and goes out
// ahead of further job lines.
void MarlinConnection::setWorkPosition(std::optional<double> x, std::optional<double> y, std::optional<double> z) {
    post([=](MarlinConnection& s) {
        const auto line = Marlin::workPositionLine(x, y, z);
        if (!s.link_ || !line) return;
        switch (s.gate_) {
        case Gate::identifying: s.emit({GrblEvent::Problem{MarlinText::identifying}}); return;
        case Gate::readOnly: s.refuse(*line); return;
        case Gate::open:
            s.commands_.push_back({*line, kindOf(KindTag::command)});
            s.pump();
            return;
        }
    });
}

void MarlinConnection::home() {
    post([](MarlinConnection& s) {
        // Homing isn't sent; the user gets the reason instead. The optional is dereferenced
        // unchecked, so the Marlin capabilities must hold a reason for this feature.
        if (s.link_) s.emit({GrblEvent::Problem{*MachineCapabilities::marlin().reason(MachineFeature::home)}});
    });
}

void MarlinConnection::unlock() {
    post([](MarlinConnection& s) {
        if (!s.link_) return;
        switch (s.gate_) {
        case Gate::identifying: s.emit({GrblEvent::Problem{MarlinText::identifying}}); return;
        case Gate::readOnly: s.refuse("M999"); return;
        case Gate::open:
            // The alarm is cleared when M999 is queued, not when Marlin answers it, so the next
            // status already shows the new state.
            s.alarm_ = false;
            s.commands_.push_back({"M999", kindOf(KindTag::command)});
            s.pump();
            return;
        }
    });
}

void MarlinConnection::use(const std::string& noun) {
    post([noun](MarlinConnection& s) { s.noun_ = noun; });
}

ConsoleListenerToken MarlinConnection::addConsoleListener(ConsoleListeners::Callback listener) {
    return consoleListeners_.add(std::move(listener));
}

void MarlinConnection::removeConsoleListener(const ConsoleListenerToken& token) { consoleListeners_.remove(token); }

// ---- connection and identification ----

void MarlinConnection::doConnect(LinkFactory factory, std::vector<int> bauds) {
    // Ends an earlier session without a Disconnected event, because a new one follows immediately.
    // This comes before the resets below so that an active job is still reported as ended.
    closeLink("Disconnected.", false);
    makeLink_ = std::move(factory);
    bauds_ = bauds.empty() ? Marlin::bauds(std::nullopt) : std::move(bauds);
    baudIndex_ = 0;
    gate_ = Gate::identifying;
    connectedOnce_ = false;
    info_.reset();
    capabilitiesHeard_.clear();
    heard_.clear();
    heldLines_.clear();
    pendingJob_.reset();
    position_.reset();
    alarm_ = false;
    stopping_ = false;
    stopNote_.reset();
    busyHeard_ = false;
    open();
}

// Opens the port at the current baud rate. It runs once for a connection and again for each
// further rate noAnswer tries, so it resets what belongs to one attempt and leaves alone what
// belongs to the whole session.
void MarlinConnection::open() {
    if (!makeLink_) return;
    std::shared_ptr<MachineLink> link = makeLink_();
    std::weak_ptr<MarlinConnection> weak = weak_from_this();
    MachineLink* raw = link.get();
    const int baud = bauds_[baudIndex_];
    try {
        // A factory that returns nothing takes the same path as a port that fails to open.
        if (!link) throw std::runtime_error("No serial port.");
        link->open(
            baud, queue_,
            [weak, raw](const std::string& bytes) {
                // The raw pointer is only compared, never followed: bytes from a link that has
                // since been replaced are ignored.
                if (auto s = weak.lock(); s && s->link_.get() == raw) s->received(bytes);
            },
            [weak, raw](const std::optional<std::string>& reason) {
                if (auto s = weak.lock(); s && s->link_.get() == raw) s->closeLink(reason, true);
            });
    } catch (const std::exception& e) {
        // link_ isn't set yet, so closeLink would return before reporting anything; the cleanup is
        // done by hand. The timer can be running already if an earlier rate did open.
        if (timer_) queue_.cancel(*timer_);
        timer_.reset();
        endJob(e.what());
        emit({GrblEvent::Disconnected{std::string(e.what())}});
        return;
    }
    link_ = link;
    rx_.clear();
    rxOverflow_ = false;
    inFlight_.reset();
    commands_.clear();
    askedInfo_ = false;
    // Delayed callbacks remember this number and do nothing once a later attempt has begun.
    ++attempt_;
    lastHeard_ = queue_.uptime();
    logEvent("marlin: port open at " + std::to_string(baud) + " baud; waiting for the board to start");
    // Trying another rate must not look like a new connection, so the event and the timer happen
    // once for each doConnect. The timer runs at least four times a second: a poll interval of 1 s
    // still gives ticks every 0.25 s.
    if (!connectedOnce_) {
        connectedOnce_ = true;
        emit({GrblEvent::Connected{}});
        timer_ = queue_.every(std::min(0.25, timings_.pollInterval), [weak] {
            if (auto s = weak.lock()) s->tick();
        });
    }
    const int made = attempt_;
    // Many boards reset when the port opens and lose what is sent while they boot. The question
    // goes out after this wait, or sooner if the board says "start".
    queue_.after(timings_.bootWait, [weak, made, raw] {
        if (auto s = weak.lock(); s && s->attempt_ == made && s->link_.get() == raw) s->askInfo();
    });
}

void MarlinConnection::askInfo() {
    // Both the boot wait and the board's "start" lead here, and askedInfo_ lets only the first of
    // them send M115 in an attempt.
    if (!link_ || gate_ != Gate::identifying || askedInfo_) return;
    askedInfo_ = true;
    // Forgets a firmware line heard during boot, so that the verdict rests on the answer to this
    // question.
    info_.reset();
    write("M115", kindOf(KindTag::info));
    std::weak_ptr<MarlinConnection> weak = weak_from_this();
    const int made = attempt_;
    queue_.after(timings_.identifyWait, [weak, made] {
        if (auto s = weak.lock(); s && s->attempt_ == made && s->gate_ == Gate::identifying) s->noAnswer();
    });
}

// A "start" while identifying means the board is ready, and M115 follows after a short settling
// time. Later on it means the board has reset and lost its queue.
void MarlinConnection::booted() {
    if (gate_ == Gate::identifying) {
        std::weak_ptr<MarlinConnection> weak = weak_from_this();
        const int made = attempt_;
        queue_.after(timings_.startSettle, [weak, made] {
            if (auto s = weak.lock(); s && s->attempt_ == made) s->askInfo();
        });
        return;
    }
    // The line in flight will get no "ok" from a board that has restarted; left in place, it would
    // block pump.
    inFlight_.reset();
    commands_.clear();
    stopping_ = false;
    alarm_ = false;
    endJob("The controller reset. Start the job again when ready.");
    emit({GrblEvent::Welcome{"start"}});
}

void MarlinConnection::noAnswer() {
    // With three rates the indexes are 0 to 2, so at index 2 the test is 3 >= 3 and the search is
    // over.
    if (baudIndex_ + 1 >= bauds_.size()) {
        std::string rates;
        for (std::size_t i = 0; i < bauds_.size(); ++i) rates += (i ? " or " : "") + std::to_string(bauds_[i]);
        concludeUnknown("no answer to M115 at " + rates + " baud");
        return;
    }
    logEvent("marlin: no answer to M115 at " + std::to_string(bauds_[baudIndex_]) + " baud; trying " +
             std::to_string(bauds_[baudIndex_ + 1]));
    ++baudIndex_;
    // Swaps the port without closeLink, which would cancel the timer and announce a disconnect.
    // Clearing link_ before the close makes the old link's callbacks fail their pointer check.
    auto old = std::move(link_);
    link_.reset();
    if (old) old->close();
    open();
}

void MarlinConnection::infoAnswered() {
    // Called on the "ok" that ends the M115 answer, when the firmware and capability lines have
    // already been stored.
    if (info_ && info_->isMarlin()) {
        gate_ = Gate::open;
        const ControllerIdentity identity = info_->identity();
        logEvent("controller: " + identity.name() + " (from its M115), " + std::to_string(bauds_[baudIndex_]) +
                 " baud");
        marlinLog().log("Controller: " + identity.name());
        console("Controller: " + identity.name(), ConsoleEntry::Kind::received);
        emit({GrblEvent::Identified{identity}});
        // A jog cut off between its G91 and G90 must not leave this session's lines relative.
        commands_.push_back({"G90", kindOf(KindTag::command, true)});
        // The gate is open by now, and the G90 is queued before the held lines and the waiting
        // job, so both begin in absolute mode. Moving the list out first keeps the loop valid if
        // the member changes while commands run.
        auto held = std::move(heldLines_);
        heldLines_.clear();
        for (const auto& line : held) command(line);
        if (pendingJob_) {
            auto lines = std::move(*pendingJob_);
            pendingJob_.reset();
            startJob(lines);
        }
        lastPoll_ = -std::numeric_limits<double>::infinity();
        pump();
        return;
    }
    if (info_) concludeUnknown("M115 says " + marlinQuoted(info_->firmwareName));
    else concludeUnknown("M115 didn't name the firmware");
}

std::optional<std::string> MarlinConnection::heardText() const {
    if (heard_.empty()) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < heard_.size(); ++i) text += (i ? ", " : "") + marlinQuoted(heard_[i]);
    return text;
}

ControllerNotice MarlinConnection::notice(std::optional<std::string> refused) const {
    return ControllerNotice(ControllerFamily::marlin, noun_, heardText(), std::move(refused));
}

void MarlinConnection::concludeUnknown(const std::string& reason) {
    // The verdict is given once: a later call finds the gate changed, or no link, and does
    // nothing.
    if (gate_ != Gate::identifying || !link_) return;
    gate_ = Gate::readOnly;
    logEvent("controller: not identified (" + reason + "); heard " + heardText().value_or("nothing") +
             "; the console is read-only");
    auto held = std::move(heldLines_);
    heldLines_.clear();
    // Picks what the notice will name: the first held line that isn't read-only, or "Start" if a
    // job was waiting, which takes precedence. It stays empty when nothing was refused.
    std::optional<std::string> refused;
    for (const auto& line : held)
        if (!refused && !MarlinGate::isReadOnly(line)) refused = line;
    if (pendingJob_) {
        pendingJob_.reset();
        refused = "Start";
    }
    // Read-only queries still go ahead, and other held lines are reported as not sent. The gate
    // was set above so that command already sees the read-only state.
    for (const auto& line : held) {
        if (MarlinGate::isReadOnly(line)) command(line);
        else console("\u201C" + line + notIdentifiedConsole, ConsoleEntry::Kind::error);
    }
    emit({GrblEvent::Unidentified{notice(refused)}});
}

void MarlinConnection::refuse(const std::string& line) {
    logEvent("controller: " + marlinQuoted(line) + " refused: the controller isn't identified");
    console("\u201C" + line + notIdentifiedConsole, ConsoleEntry::Kind::error);
    emit({GrblEvent::Unidentified{notice(line)}});
}

// Shared end of a session. Without a link it only cancels the timer, so repeated calls are
// harmless and send no second Disconnected event.
void MarlinConnection::closeLink(const std::optional<std::string>& reason, bool notify) {
    if (timer_) queue_.cancel(*timer_);
    timer_.reset();
    if (!link_) return;
    // link_ is emptied before the close, so a close callback fired from inside it no longer
    // matches and can't enter this method again.
    auto link = std::move(link_);
    link_.reset();
    link->close();
    inFlight_.reset();
    commands_.clear();
    endJob(reason.value_or("Disconnected."));
    // A stop cut short by the lost link ends with it.
    stopping_ = false;
    stopNote_.reset();
    if (notify) emit({GrblEvent::Disconnected{reason}});
}

void MarlinConnection::endJob(const std::string& reason) {
    if (!jobActive()) return;
    // Logs the progress before job_ is cleared, since the total comes from its size.
    logEvent("stream: ended (" + reason + "); line " + std::to_string(jobAcknowledged_) + "/" +
             std::to_string(job_.size()));
    // The state is already none when the events go out, so a listener never sees an ended job as
    // running.
    jobState_ = GrblJobState::none;
    job_.clear();
    emit({GrblEvent::JobEnded{reason}});
    emit({GrblEvent::Job{GrblJobState::none, 0, 0}});
}

// ---- line engine ----

void MarlinConnection::tick() {
    if (!link_) return;
    if (!watchdog()) pump();
}

// Returns true when it has closed the link, which tells tick not to pump. While identifying, the
// M115 timeout does this work instead.
bool MarlinConnection::watchdog() {
    if (!inFlight_ || gate_ == Gate::identifying) return false;
    bool longLine = inFlight_->kind.tag == KindTag::jobEnd || mayTakeLong(inFlight_->text);
    // Without host keep-alive a long move is silent: a job line waits long until the board shows it reports busy.
    if (inFlight_->kind.tag == KindTag::job && !busyHeard_) longLine = true;
    const double limit = longLine ? timings_.longSilenceLimit : timings_.silenceLimit;
    // Silence counts from the later of the last byte and the write. If the board was last heard at
    // 10 s and the line went out at 50 s, then at 55 s it has been silent for 5 s, not 45.
    const double elapsed = queue_.uptime() - std::max(lastHeard_, inFlight_->at);
    if (elapsed <= limit) return false;
    char buf[128];
    std::snprintf(buf, sizeof buf, "watchdog: no reply for %.1f s (limit %.0f s) to ", elapsed, limit);
    logEvent(buf + marlinQuoted(inFlight_->text) + ": stopping and disconnecting");
    // Read before endJob clears the job state, because the message depends on whether a job was
    // lost.
    const bool hadJob = jobActive();
    endJob("The controller stopped answering.");
    closeLink(MarlinText::stoppedAnswering(noun_, hadJob), true);
    return true;
}

// Collects bytes until a line end, since a chunk can hold part of a line or several. Both CR and
// LF end a line; the empty line between them in a CR LF pair is skipped further down.
void MarlinConnection::received(const std::string& bytes) {
    lastHeard_ = queue_.uptime();
    rx_ += bytes;
    std::size_t from = 0;
    while (true) {
        const std::size_t end = rx_.find_first_of("\r\n", from);
        if (end == std::string::npos) break;
        std::string line = rx_.substr(from, end - from);
        from = end + 1;
        if (rxOverflow_) {
            rxOverflow_ = false; // the tail of a dropped line
            continue;
        }
        // A wrong baud rate or a noisy link often shows up as bytes above 0x7F. Dropping such
        // lines keeps them out of the list of what the board said.
        if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            logEvent("marlin: dropped a line that isn't ASCII (" + std::to_string(line.size()) + " bytes)");
            continue;
        }
        const auto b = line.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        line = line.substr(b, line.find_last_not_of(" \t") - b + 1);
        handle(line);
        // A halt message makes handle close the link, and the rest of the buffer then belongs to a
        // dead session.
        if (!link_) return;
    }
    // Keeps an unfinished line for the next chunk.
    rx_.erase(0, from);
    if (rx_.size() > receiveLimit) {
        // One log line for each overlong line, however long it runs.
        if (!rxOverflow_) logEvent("marlin: dropped " + std::to_string(rx_.size()) + " bytes without a line end");
        rx_.clear();
        // The flag outlives the cleared buffer, so the remainder of the overlong line, up to its
        // line end, isn't mistaken for a line of its own.
        rxOverflow_ = true;
    }
}

// Works in two passes: the first decides what the console shows, the second changes the state. An
// "ok" for a job line or a quiet command isn't shown, as a job would flood the console with them.
void MarlinConnection::handle(const std::string& line) {
    const Marlin::Reply reply = Marlin::parse(line);
    using K = Marlin::Reply::Kind;
    if (marlinLog().enabled(LogChannel::Level::info)) marlinLog().info("< " + line);
    switch (reply.kind) {
    case K::error: console(line, ConsoleEntry::Kind::error); break;
    case K::busy:
    case K::position: console(line, ConsoleEntry::Kind::received, true); break;
    case K::ok:
        if (!inFlight_) console(line, ConsoleEntry::Kind::received);
        else if (inFlight_->kind.tag == KindTag::jog ||
                 (inFlight_->kind.tag == KindTag::command && !inFlight_->kind.quiet))
            console(line, ConsoleEntry::Kind::received);
        else if (inFlight_->kind.tag == KindTag::poll) console(line, ConsoleEntry::Kind::received, true);
        break;
    default: console(line, ConsoleEntry::Kind::received); break;
    }
    // Keeps up to three different lines as evidence for the notice and the log if identification
    // fails; a bare "ok" says nothing about the controller. Texts longer than 80 bytes are cut.
    if (gate_ == Gate::identifying && heard_.size() <= 2 && line != "ok") {
        std::string cut = line.size() > 80 ? line.substr(0, 80) + "\u2026" : line;
        if (std::find(heard_.begin(), heard_.end(), cut) == heard_.end()) heard_.push_back(cut);
    }
    switch (reply.kind) {
    case K::error: {
        std::string lower = reply.text;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A halted or killed Marlin accepts nothing until it is reset, so the link is closed. The
        // status goes out first, while the session still exists, to show the alarm.
        if (lower.find("halted") != std::string::npos || lower.find("kill") != std::string::npos) {
            alarm_ = true;
            emitStatus();
            std::string t = reply.text;
            const auto b = t.find_first_not_of(" \t");
            t = b == std::string::npos ? std::string() : t.substr(b, t.find_last_not_of(" \t") - b + 1);
            closeLink(MarlinText::halted(t), true);
        } else if (lower.find("stopped") != std::string::npos) {
            // "Stopped" leaves the link open so that unlock can send M999; only the job ends.
            alarm_ = true;
            emit({GrblEvent::Alarm{0}});
            endJob("Marlin stopped: " + reply.text);
            emitStatus();
        }
        return;
    }
    // Once the board has shown that it reports being busy, silence during a job line means more,
    // and the watchdog applies its shorter limit to ordinary job lines.
    case K::busy: busyHeard_ = true; return;
    case K::unknownCommand:
        if (!jobActive()) return;
        logEvent("stream: Marlin skipped " + marlinQuoted(reply.text) + " (unknown command)");
        // A skipped move would cut straight across the work.
        if (jobState_ == GrblJobState::running && isMotionWord(reply.text)) {
            // pump writes job lines only in the running state, so this holds the stream. Unknown
            // commands that don't move the machine are logged and the job goes on.
            jobState_ = GrblJobState::heldOnError;
            emit({GrblEvent::LineError{reply.text, 0, "Marlin doesn't know " + marlinQuoted(reply.text) +
                                                          ", so the job is paused."}});
            emitJob(GrblJobState::heldOnError);
            emitStatus();
        }
        return;
    case K::position:
        position_ = reply.at;
        emitStatus();
        return;
    case K::firmware: info_ = Marlin::Info::fromFirmwareLine(reply.text); return;
    case K::capability:
        // Every capability is remembered here, but it enters the M115 record only if the firmware
        // line came before it.
        capabilitiesHeard_[reply.text] = reply.on;
        if (info_) info_->capabilities[reply.text] = reply.on;
        return;
    case K::ok: acknowledged(); return;
    case K::start: booted(); return;
    // Marlin sends its "ok" after the resend request, so the number is kept until acknowledged
    // uses it.
    case K::resend: resendFrom_ = reply.number; return;
    case K::other: return;
    }
}

// Sends one line and makes it the line in flight. Callers make sure the slot is free, because the
// old record is overwritten.
void MarlinConnection::write(const std::string& text, Kind kind) {
    if (!link_) return;
    try {
        link_->write(text + "\n");
    } catch (const std::exception& e) {
        // A failed write ends the session and leaves no line in flight.
        closeLink(std::string(e.what()), true);
        return;
    }
    // The time is stored for the watchdog, the kind for acknowledged.
    inFlight_ = Sent{text, kind, queue_.uptime()};
    if (marlinLog().enabled(LogChannel::Level::info)) marlinLog().info("> " + text);
    if ((kind.tag == KindTag::command && !kind.quiet) || kind.tag == KindTag::jog)
        console(text, ConsoleEntry::Kind::sent);
    else if (kind.tag == KindTag::poll)
        console(text, ConsoleEntry::Kind::sent, true);
}

// Chooses the next line when none is in flight: queued commands first, then a position query that
// is due, then the job. A steady flow of commands therefore holds back the job.
void MarlinConnection::pump() {
    if (!link_ || inFlight_ || gate_ == Gate::identifying) return;
    if (!commands_.empty()) {
        Queued next = std::move(commands_.front());
        commands_.pop_front();
        write(next.text, next.kind);
        return;
    }
    // Queries are half as frequent during a job, to leave the line to it: an interval of 0.5 s
    // becomes 1 s.
    const double interval = timings_.pollInterval * (jobActive() ? 2 : 1);
    const double now = queue_.uptime();
    if (now - lastPoll_ >= interval && !stopping_ && (gate_ == Gate::open || info_)) {
        lastPoll_ = now;
        write("M114", kindOf(KindTag::poll));
        return;
    }
    if (jobState_ == GrblJobState::running && jobCursor_ < static_cast<int>(job_.size())) writeJobLine();
}

// Matches an "ok" to the line in flight; one that arrives with nothing in flight is ignored.
void MarlinConnection::acknowledged() {
    if (!inFlight_) return;
    // The copy is needed because the slot must be empty before the steps below, which can write
    // the next line.
    const Sent sent = *inFlight_;
    inFlight_.reset();
    if (resendFrom_) {
        const long long n = *resendFrom_;
        resendFrom_.reset();
        // When the resend is accepted, this "ok" belongs to the damaged line, so that line isn't
        // counted as done.
        if (resend(n)) {
            pump();
            return;
        }
    }
    switch (sent.kind.tag) {
    case KindTag::jog: emitStatus(); break;
    // Returns without the pump below, since infoAnswered pumps by itself once the board is
    // accepted.
    case KindTag::info: infoAnswered(); return;
    case KindTag::job: acknowledgeJob(sent.kind.index); break;
    case KindTag::jobEnd: finished(); break;
    case KindTag::quickStop: quickStopped(); break;
    default: break;
    }
    pump();
}

// Puts Marlin's situation into GRBL's state words, as Marlin reports none itself. An alarm
// outranks everything, and a stop still under way counts as "Run" even when no job is left.
std::string MarlinConnection::stateText() const {
    if (alarm_) return "Alarm";
    if (jobState_ == GrblJobState::none && !stopping_) {
        // A jog counts from the moment it is queued until its last line is answered, so the state
        // doesn't flicker to "Idle" between its lines.
        const bool jogging = (inFlight_ && inFlight_->kind.tag == KindTag::jog) ||
                             std::any_of(commands_.begin(), commands_.end(),
                                         [](const Queued& q) { return q.kind.tag == KindTag::jog; });
        return jogging ? "Jog" : "Idle";
    }
    if (jobState_ == GrblJobState::paused || jobState_ == GrblJobState::heldOnError) return "Hold:0";
    return "Run";
}

void MarlinConnection::emitStatus() {
    // Before identification a status is sent only if the board has already reported a position.
    if (gate_ == Gate::identifying && !position_) return;
    GrblStatus status;
    status.state = stateText();
    status.workPosition = position_;
    emit({GrblEvent::Status{status}});
}

} // namespace quarn
