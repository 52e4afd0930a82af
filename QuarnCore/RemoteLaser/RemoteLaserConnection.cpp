#include "QuarnCore/RemoteLaser/RemoteLaserConnection.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "QuarnCore/Buildbotics/BuildboticsConnection.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/JobRun/JobLineCheck.h"
#include "QuarnCore/Links/TCPLink.h"
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnCore/Machine/GrblTexts.h"
#include "QuarnCore/Machine/MachineEventLog.h"
#include "QuarnCore/RemoteLaser/RemoteLaser.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace {

using json::Json;

const Json* relayField(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> relayString(const Json& object, const char* key) {
    const Json* v = relayField(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

int relayInteger(const Json& object, const char* key) {
    const Json* v = relayField(object, key);
    if (!v || !v->is_number_integer()) return 0;
    const auto n = v->get<long long>();
    return static_cast<int>(std::clamp<long long>(n, INT32_MIN, INT32_MAX));
}

bool relayStartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

const char* const carriesOn = " The job carries on on the Pi; connect again to watch it.";

bool hasInteger(const Json& object, const char* key) {
    const Json* v = relayField(object, key);
    return v && v->is_number_integer();
}

} // namespace

RemoteLaserTimings RemoteLaserTimings::standard() {
    return {GrblTimings{}.pollInterval, BuildboticsTimings{}.silenceLimit};
}

struct RemoteLaserConnection::JobMessage {
    GrblJobState state = GrblJobState::none;
    std::string name = "Job";
    double elapsed = 0;
    int acknowledged = 0;
    int total = 0;

    static std::optional<JobMessage> read(const Json& o) {
        const auto state = RemoteLaser::jobState(relayField(o, "state"));
        if (!state) return std::nullopt;
        JobMessage m;
        m.state = *state;
        if (auto name = relayString(o, "name")) m.name = *name;
        if (const Json* e = relayField(o, "elapsed"); e && e->is_number()) m.elapsed = e->get<double>();
        m.acknowledged = relayInteger(o, "ack");
        m.total = relayInteger(o, "total");
        return m;
    }
};

std::shared_ptr<RemoteLaserConnection> RemoteLaserConnection::make(TaskQueue& queue,
                                                                   std::shared_ptr<NetworkConnector> network,
                                                                   Resolver resolver, RemoteLaserTimings timings) {
    return std::shared_ptr<RemoteLaserConnection>(
        new RemoteLaserConnection(queue, std::move(network), std::move(resolver), timings));
}

RemoteLaserConnection::RemoteLaserConnection(TaskQueue& queue, std::shared_ptr<NetworkConnector> network,
                                             Resolver resolver, RemoteLaserTimings timings)
    : queue_(queue), network_(std::move(network)), resolver_(std::move(resolver)), timings_(timings),
      eventLog_(&MachineEventLog::note) {}

RemoteLaserConnection::~RemoteLaserConnection() {
    for (auto* timer : {&jogTimer_, &pollTimer_, &stopTimer_})
        if (*timer) queue_.cancel(**timer);
    if (connection_) connection_->cancel();
}

void RemoteLaserConnection::cancelTimer(std::optional<TaskQueue::TimerId>& timer) {
    if (timer) queue_.cancel(*timer);
    timer.reset();
}

void RemoteLaserConnection::enqueue(std::function<void(RemoteLaserConnection&)> work) {
    std::weak_ptr<RemoteLaserConnection> weak = weak_from_this();
    queue_.post([weak, work = std::move(work)] {
        if (auto s = weak.lock()) work(*s);
    });
}

void RemoteLaserConnection::emit(GrblEvent event) {
    if (onEvent_) onEvent_(event);
}

void RemoteLaserConnection::logEvent(const std::string& line) {
    if (eventLog_) eventLog_(line);
}

void RemoteLaserConnection::setOnEvent(EventHandler handler) {
    enqueue([handler = std::move(handler)](RemoteLaserConnection& s) { s.onEvent_ = handler; });
}

void RemoteLaserConnection::logEvents(std::function<void(const std::string&)> log) {
    enqueue([log = std::move(log)](RemoteLaserConnection& s) { s.eventLog_ = log; });
}

void RemoteLaserConnection::setPositionUnits(std::optional<Units> units) {
    enqueue([units](RemoteLaserConnection& s) { s.learnedUnits_ = units; });
}

ConsoleListenerToken RemoteLaserConnection::addConsoleListener(ConsoleListeners::Callback listener) {
    return consoleListeners_.add(std::move(listener));
}

void RemoteLaserConnection::removeConsoleListener(const ConsoleListenerToken& token) {
    consoleListeners_.remove(token);
}

// ---- connecting, receiving, closing ----

void RemoteLaserConnection::connect(const RelayEndpoint& endpoint, const std::string& name, GrblFlavor flavor) {
    enqueue([endpoint, name, flavor](RemoteLaserConnection& s) {
        s.close(std::nullopt, false);
        s.name_ = name;
        s.flavor_ = flavor;
        const int attempt = s.attempt_;
        if (endpoint.kind == RelayEndpoint::Kind::address) {
            s.open(endpoint.host, endpoint.port, attempt);
            return;
        }
        if (!s.resolver_) {
            s.logEvent("connect: " + ConnectLog::line("relay", name, "failed", "no service discovery"));
            s.emit({GrblEvent::Disconnected{"Couldn't reach " + name +
                                            " (service discovery isn't available). Check that the Pi is on and on "
                                            "the same network."}});
            return;
        }
        std::weak_ptr<RemoteLaserConnection> weak = s.weak_from_this();
        s.resolver_(endpoint.host, [weak, attempt](std::optional<std::pair<std::string, std::uint16_t>> found) {
            auto strong = weak.lock();
            if (!strong) return;
            strong->enqueue([attempt, found](RemoteLaserConnection& s) {
                if (s.attempt_ != attempt) return;
                if (found) {
                    s.open(found->first, found->second, attempt);
                    return;
                }
                s.logEvent("connect: " + ConnectLog::line("relay", s.name_, "failed", "not resolved"));
                s.emit({GrblEvent::Disconnected{"Couldn't reach " + s.name_ +
                                                " (its name didn't resolve on the network). Check that the Pi is "
                                                "on and on the same network."}});
            });
        });
    });
}

void RemoteLaserConnection::open(const std::string& host, std::uint16_t port, int attempt) {
    NetworkParameters parameters;
    parameters.connectTimeout = connectTimeout;
    parameters.keepAlive = NetworkParameters::KeepAlive{};
    auto connection = network_->connection(host, port, parameters);
    connection_ = connection;
    logEvent("connect: " + ConnectLog::line("relay", name_ + " " + host + ":" + std::to_string(port), "connecting"));
    std::weak_ptr<RemoteLaserConnection> weak = weak_from_this();
    std::weak_ptr<NetworkConnection> weakConnection = connection;
    const std::string target = host + ":" + std::to_string(port);
    connection->setStateHandler([weak, weakConnection, target, attempt](NetworkConnection::State state,
                                                                        const std::optional<NetworkError>& error) {
        auto s = weak.lock();
        auto c = weakConnection.lock();
        if (!s || !c || s->connection_ != c || s->attempt_ != attempt) return;
        if (state == NetworkConnection::State::ready)
            s->logEvent("connect: " + ConnectLog::line("relay", s->name_ + " " + target, "connected"));
        else if ((state == NetworkConnection::State::waiting || state == NetworkConnection::State::failed) && error)
            s->logEvent("connect: " + ConnectLog::line("relay", s->name_ + " " + target, "failed", TCPLink::describe(*error)));
        s->stateChanged(state, error);
    });
    connection->start(queue_);
}

std::string RemoteLaserConnection::withJobSentence(std::string text) const {
    if (jobState_ != GrblJobState::none) text += carriesOn;
    return text;
}

void RemoteLaserConnection::stateChanged(NetworkConnection::State state, const std::optional<NetworkError>& error) {
    using State = NetworkConnection::State;
    if ((state == State::waiting || state == State::failed) && error) {
        close(withJobSentence("Couldn't reach " + name_ + " (" + TCPLink::describe(*error) +
                              "). Check that the Pi is on and on the same network."),
              true);
    } else if (state == State::ready) {
        receiveMore();
    }
}

void RemoteLaserConnection::receiveMore() {
    std::weak_ptr<RemoteLaserConnection> weak = weak_from_this();
    NetworkConnection* raw = connection_.get();
    connection_->receive(1, NetworkConnection::largestReceive,
                         [weak, raw](const std::string& bytes, bool ended, const std::optional<NetworkError>& error) {
                             auto s = weak.lock();
                             if (!s || s->connection_.get() != raw) return;
                             if (!bytes.empty()) {
                                 s->lastHeard_ = s->now();
                                 s->received(bytes);
                             }
                             if (s->connection_.get() != raw) return;
                             if (!ended && !error)
                                 s->receiveMore();
                             else
                                 s->close(s->withJobSentence("The connection to " + s->name_ + " was lost."), true);
                         });
}

void RemoteLaserConnection::received(const std::string& bytes) {
    NetworkConnection* current = connection_.get();
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lineFeed = bytes.find('\n', at);
        if (discarding_) {
            if (lineFeed == std::string::npos) return;
            discarding_ = false;
            at = lineFeed + 1;
            continue;
        }
        const std::size_t end = lineFeed == std::string::npos ? bytes.size() : lineFeed;
        if (rx_.size() + (end - at) > receiveBound) {
            // A relay that never ends its line must not grow this without bound.
            rx_.clear();
            logEvent("relay: more than 1 MiB from " + name_ + " without a line end; dropped up to the next one");
            if (lineFeed == std::string::npos) {
                discarding_ = true;
                return;
            }
            at = lineFeed + 1;
            continue;
        }
        rx_.append(bytes, at, end - at);
        if (lineFeed == std::string::npos) return;
        at = lineFeed + 1;
        std::string message;
        message.swap(rx_);
        handle(message);
        if (connection_.get() != current) return;
    }
}

void RemoteLaserConnection::handle(const std::string& text) {
    const Json message = quarn::json::tryParse(text);
    if (!message.is_object()) return;
    const auto ev = relayString(message, "ev");
    if (!ev) return;
    const std::string& kind = *ev;
    if (kind == "hello") {
        const Json* laser = relayField(message, "laser");
        if (!laser || !laser->is_boolean() || !laser->get<bool>()) {
            close(name_ + " is running, but: " +
                      relayString(message, "problem").value_or("No laser on the Pi's USB ports."),
                  true);
            return;
        }
        greeted_ = true;
        startPolling();
        settings_ = GrblSettings{};
        units_.begin(learnedUnits_, flavor_ == GrblFlavor::nextWave ? Units::inches : Units::millimeters);
        pendingLines_.clear();
        jobLinesSent_.clear();
        if (learnedUnits_)
            logEvent(std::string("units: positions are reported in ") + ReportedUnits::word(*learnedUnits_) +
                     " (learned on an earlier connection)");
        else if (flavor_ == GrblFlavor::nextWave)
            logEvent("units: assuming inches until a move confirms (Next Wave)");
        emit({GrblEvent::Connected{}});
        if (auto banner = relayString(message, "banner")) emit({GrblEvent::Welcome{*banner}});
        if (auto status = relayString(message, "status")) controller(*status);
        if (!greeted_) return;
        if (const Json* job = relayField(message, "job"); job && job->is_object()) {
            if (auto progress = JobMessage::read(*job); progress && progress->state != GrblJobState::none) {
                jobProgress(*progress);
                return;
            }
        }
        askForSettings();
    } else if (kind == "laser") {
        const Json* connected = relayField(message, "connected");
        if (connected && connected->is_boolean() && !connected->get<bool>())
            close(relayString(message, "reason").value_or("The laser was disconnected from " + name_ + "."), true);
    } else if (kind == "rx") {
        if (auto line = relayString(message, "line")) controller(*line);
    } else if (kind == "sent") {
        if (auto line = relayString(message, "line")) {
            emit({GrblEvent::Console{*line, true}});
            consoleListeners_.emit(ConsoleEntry{*line, ConsoleEntry::Kind::sent, false});
        }
    } else if (kind == "ack") {
        if (auto line = relayString(message, "line")) {
            if (*line == "$$") emit({GrblEvent::Settings{settings_}});
            if (auto it = std::find(pendingLines_.begin(), pendingLines_.end(), *line); it != pendingLines_.end())
                pendingLines_.erase(it);
            units_.detector.accepted(*line, false);
            jogAnswered(*line);
        }
    } else if (kind == "job") {
        if (auto progress = JobMessage::read(message)) jobProgress(*progress);
    } else if (kind == "jobFinished") {
        cancelTimer(stopTimer_);
        // A finish that carries counts of its own is taken when they say every line was done.
        const bool ownCounts = hasInteger(message, "ack") && hasInteger(message, "total");
        const int total = ownCounts ? relayInteger(message, "total") : total_;
        const int acknowledged = ownCounts ? relayInteger(message, "ack") : acknowledged_;
        const bool whole = ownCounts ? total >= 0 && acknowledged == total : total_ == 0 || acknowledged_ >= total_;
        if (!whole) {
            // The relay's word against its own counts: not a finished job.
            jobLinesSent_.clear();
            emit({GrblEvent::JobEnded{name_ + " said the job was done after " + std::to_string(std::max(acknowledged, 0)) +
                                      " of its " + std::to_string(total) + " lines, so it may not have run whole."}});
            return;
        }
        if (jobState_ != GrblJobState::none && total > 0 && (acknowledged_ != total || total_ != total)) {
            acknowledged_ = total_ = total;
            emit({GrblEvent::Job{jobState_, total, total}});
        }
        if (auto evidence = units_.atJobEnd(jobLinesSent_, jobTroubled_, settings_))
            adoptUnits(evidence->units, evidence->words);
        jobLinesSent_.clear();
        emit({GrblEvent::JobFinished{}});
    } else if (kind == "jobEnded") {
        cancelTimer(stopTimer_);
        jobLinesSent_.clear();
        emit({GrblEvent::JobEnded{relayString(message, "reason").value_or("Ended.")}});
    } else if (kind == "lineError") {
        units_.detector.spoil();
        if (jobState_ != GrblJobState::none) jobTroubled_ = true;
        const int code = relayInteger(message, "code");
        const auto reply = relayString(message, "reply");
        const std::string line = relayString(message, "line").value_or("");
        const std::string reason = Grbl::errorText(reply ? *reply : "error:" + std::to_string(code));
        emit({GrblEvent::LineError{line, code, reason}});
        if (relayStartsWith(line, "$J=") || relayStartsWith(line, "G21G91G1"))
            perform(jogStream_.failed(code, reply, now()));
    } else if (kind == "problem") {
        if (jobState_ == GrblJobState::none) jobLinesSent_.clear();
        if (auto text = relayString(message, "message")) emit({GrblEvent::Problem{*text}});
    } else if (kind == "note") {
        if (auto text = relayString(message, "text"))
            consoleListeners_.emit(ConsoleEntry{*text, ConsoleEntry::Kind::received, false});
    }
}

void RemoteLaserConnection::jobProgress(const JobMessage& job) {
    const bool fresh = jobState_ == GrblJobState::none && job.state != GrblJobState::none;
    if (fresh) {
        emit({GrblEvent::JobInfo{job.name, job.elapsed}});
        acknowledged_ = total_ = 0;
    }
    jobState_ = job.state;
    if (jobState_ == GrblJobState::none) cancelTimer(stopTimer_);
    else units_.detector.spoil();
    // The counts are the relay's own; a negative total says nothing, and no
    // more lines are done than the job has.
    if (job.total >= 0) total_ = job.total;
    acknowledged_ = std::clamp(job.acknowledged, 0, total_);
    emit({GrblEvent::Job{job.state, acknowledged_, total_}});
    if (job.state == GrblJobState::none) acknowledged_ = total_ = 0;
}

void RemoteLaserConnection::post(std::string bytes, const std::optional<std::string>& cleaned) {
    if (!connection_ || !greeted_) return;
    if (cleaned) pendingLines_.push_back(*cleaned);
    std::weak_ptr<RemoteLaserConnection> weak = weak_from_this();
    NetworkConnection* raw = connection_.get();
    connection_->send(bytes, [weak, raw](const std::optional<NetworkError>& error) {
        if (!error) return;
        auto s = weak.lock();
        if (!s || s->connection_.get() != raw) return;
        s->close(s->withJobSentence("The connection to " + s->name_ + " was lost."), true);
    });
}

void RemoteLaserConnection::postLine(const std::string& line) {
    if (auto message = RemoteLaser::send(line)) post(std::move(*message), Grbl::clean(line));
}

void RemoteLaserConnection::close(const std::optional<std::string>& reason, bool notify) {
    ++attempt_;
    if (!connection_) return;
    auto connection = std::move(connection_);
    connection_.reset();
    connection->cancel();
    jogLines_.clear();
    pendingLines_.clear();
    jobLinesSent_.clear();
    perform(jogStream_.stop(JogStopReason::disconnected, now()));
    rx_.clear();
    discarding_ = false;
    greeted_ = false;
    cancelTimer(pollTimer_);
    cancelTimer(stopTimer_);
    if (notify) {
        if (jobState_ != GrblJobState::none) emit({GrblEvent::Job{GrblJobState::none, 0, 0}});
        emit({GrblEvent::Disconnected{reason}});
    }
    jobState_ = GrblJobState::none;
}

void RemoteLaserConnection::disconnect() {
    enqueue([](RemoteLaserConnection& s) {
        std::optional<std::string> reason;
        if (s.jobState_ != GrblJobState::none)
            reason = "Disconnected. The job carries on on " + s.name_ + "; connect again to watch it.";
        s.close(reason, true);
    });
}

// ---- commands ----

void RemoteLaserConnection::send(const std::string& line) {
    enqueue([line](RemoteLaserConnection& s) {
        const auto cleaned = Grbl::clean(line);
        const bool nextWave = s.flavor_ == GrblFlavor::nextWave;
        if (nextWave && cleaned == "$$") {
            s.emit({GrblEvent::Problem{"This controller's settings are locked; it doesn't answer $$."}});
            return;
        }
        s.postLine(line);
        if (nextWave && cleaned && (relayStartsWith(*cleaned, "G10") || cleaned->find("G92") != std::string::npos))
            s.postLine("$#");
    });
}

void RemoteLaserConnection::realtime(Grbl::Realtime byte) {
    enqueue([byte](RemoteLaserConnection& s) {
        const auto value = RemoteLaser::realtimeByte(byte, s.flavor_);
        if (!value) return;
        s.post(RemoteLaser::realtime(*value));
        using R = Grbl::Realtime;
        if (byte == R::feedHold || byte == R::softReset || byte == R::jogCancel) s.units_.detector.spoil();
        if (s.greeted_)
            if (auto entry = ConsoleEntry::sent(byte)) s.consoleListeners_.emit(*entry);
    });
}

void RemoteLaserConnection::start(const std::vector<std::string>& job, const std::string& name) {
    enqueue([job, name](RemoteLaserConnection& s) {
        // The controller behind the relay is not identified here: held to what any Grbl takes.
        const auto dialect =
            s.flavor_ == GrblFlavor::nextWave ? JobLineCheck::Dialect::nextWave : JobLineCheck::Dialect::grbl;
        for (std::size_t i = 0; i < job.size(); ++i) {
            if (auto problem = JobLineCheck::unsendable(job[i], dialect, "Line " + std::to_string(i + 1),
                                                        "\u201C" + job[i] + "\u201D")) {
                s.logEvent("stream: not started: " + *problem);
                s.emit({GrblEvent::Problem{*problem}});
                return;
            }
        }
        s.perform(s.jogStream_.stop(JogStopReason::jobStart, s.now()));
        s.jobLinesSent_ = job;
        s.jobTroubled_ = false;
        if (auto message = RemoteLaser::job(name, job)) s.post(std::move(*message));
    });
}

void RemoteLaserConnection::pause() {
    enqueue([](RemoteLaserConnection& s) {
        s.units_.detector.spoil();
        s.post(RemoteLaser::command("pause"));
    });
}

void RemoteLaserConnection::stop() {
    enqueue([](RemoteLaserConnection& s) {
        s.units_.detector.spoil();
        s.post(RemoteLaser::command("stop"));
        if (s.jobState_ == GrblJobState::none || !s.greeted_ || s.stopTimer_) return;
        std::weak_ptr<RemoteLaserConnection> weak = s.weak_from_this();
        s.stopTimer_ = s.queue_.after(s.timings_.silenceLimit, [weak] {
            if (auto strong = weak.lock()) {
                strong->stopTimer_.reset();
                strong->stopUnanswered();
            }
        });
    });
}

std::string RemoteLaserConnection::stopUnansweredText() const {
    return name_ + " didn't confirm the stop, so the job ended here; the laser may still be running its job.";
}

void RemoteLaserConnection::stopUnanswered() {
    if (jobState_ == GrblJobState::none) return;
    logEvent("relay: no answer to stop from " + name_ + " in " + fmt::format("{:.0f} s", timings_.silenceLimit));
    jobState_ = GrblJobState::none;
    acknowledged_ = total_ = 0;
    jobLinesSent_.clear();
    emit({GrblEvent::Job{GrblJobState::none, 0, 0}});
    emit({GrblEvent::JobEnded{stopUnansweredText()}});
}

// ---- watching the relay ----

void RemoteLaserConnection::startPolling() {
    cancelTimer(pollTimer_);
    lastHeard_ = now();
    std::weak_ptr<RemoteLaserConnection> weak = weak_from_this();
    pollTimer_ = queue_.every(timings_.pollInterval, [weak] {
        if (auto s = weak.lock()) s->poll();
    });
}

void RemoteLaserConnection::poll() {
    if (!connection_ || !greeted_) return;
    const double silent = now() - lastHeard_;
    if (silent >= timings_.silenceLimit) {
        logEvent("relay: nothing from " + name_ + " for " + fmt::format("{:.1f} s", silent));
        std::string reason = "The connection to " + name_ + " was lost: it sent nothing for " +
                             fmt::format("{:.0f} s", silent) + ".";
        // A stop it never confirmed: the laser may be running on.
        reason += stopTimer_ ? " " + stopUnansweredText() : std::string(jobState_ != GrblJobState::none ? carriesOn : "");
        close(reason, true);
        return;
    }
    post(RemoteLaser::realtime(static_cast<int>(Grbl::Realtime::status)));
}

void RemoteLaserConnection::resume() {
    enqueue([](RemoteLaserConnection& s) { s.post(RemoteLaser::command("resume")); });
}

// ---- controller lines and units ----

void RemoteLaserConnection::controller(const std::string& line) {
    const GrblResponse reply = GrblResponse::parse(line);
    consoleListeners_.emit(ConsoleEntry::received(line));
    if (auto status = reply.as<GrblResponse::Status>()) {
        this->status(status->status);
        return;
    }
    emit({GrblEvent::Console{line, false}});
    if (auto a = reply.as<GrblResponse::Alarm>()) {
        alarm(a->code);
    } else if (auto w = reply.as<GrblResponse::Welcome>()) {
        restarted(w->line);
    } else if (auto setting = reply.as<GrblResponse::Setting>()) {
        units_.setting(settings_, setting->number, Grbl::settingValue(setting->value).value);
    } else if (auto m = reply.as<GrblResponse::Message>()) {
        units_.readOffset(m->line, settings_);
    }
}

void RemoteLaserConnection::status(const GrblStatus& raw) {
    units_.lastRaw = raw;
    const bool settled = pendingLines_.empty() && jogLines_.empty() && !jogStream_.isHolding();
    if (auto evidence = units_.fromMove(raw, settled, settings_)) adoptUnits(evidence->units, evidence->words);
    GrblStatus report = units_.report(settings_) == Units::inches ? raw.scaled(25.4) : raw;
    report = report.resolved(units_.offset);
    if (report.workOffset) units_.offset = report.workOffset;
    emit({GrblEvent::Status{report}});
    perform(jogStream_.status(report.baseState(), report.machinePosition, now()));
}

void RemoteLaserConnection::alarm(int code) {
    emit({GrblEvent::Alarm{code}});
    if (jogStream_.isHolding() || jogStream_.mayBeMoving(now()))
        logEvent("jog: ALARM:" + std::to_string(code) + " while jogging (" + Grbl::alarmText(code) + ")");
    jogLines_.clear();
    perform(jogStream_.stop(JogStopReason::alarm, now()));
}

void RemoteLaserConnection::restarted(const std::string& banner) {
    units_.detector.spoil();
    jogLines_.clear();
    perform(jogStream_.stop(JogStopReason::reset, now()));
    emit({GrblEvent::Welcome{banner}});
    askForSettings();
}

void RemoteLaserConnection::adoptUnits(const std::optional<Units>& units, const std::string& evidence) {
    const auto adoption = units_.adopt(units, evidence, settings_);
    if (adoption.log) logEvent(*adoption.log);
    if (adoption.reported) emit({GrblEvent::PositionUnits{*adoption.reported}});
}

void RemoteLaserConnection::askForSettings() { postLine(flavor_ == GrblFlavor::nextWave ? "$#" : "$$"); }

// ---- jogging ----

void RemoteLaserConnection::jog(double dx, double dy, double dz, double feed) {
    enqueue([dx, dy, dz, feed](RemoteLaserConnection& s) {
        if (s.flavor_ == GrblFlavor::grbl11) {
            s.units_.detector.spoil();
            s.post(RemoteLaser::jog(dx, dy, dz, feed));
            return;
        }
        if (s.jobState_ != GrblJobState::none) return;
        std::string words;
        char buffer[64];
        for (const auto& [letter, distance] : {std::pair{'X', dx}, std::pair{'Y', dy}, std::pair{'Z', dz}}) {
            if (distance == 0) continue;
            std::snprintf(buffer, sizeof buffer, "%c%.3f", letter, distance);
            words += buffer;
        }
        if (words.empty()) return;
        std::snprintf(buffer, sizeof buffer, "F%.0f", std::max(feed, 1.0));
        s.postLine("G21G91G1" + words + buffer);
        s.postLine("G90");
    });
}

void RemoteLaserConnection::jogPress(const JogDirection& direction, double step, double feed,
                                     const JogLimits& limits) {
    enqueue([direction, step, feed, limits](RemoteLaserConnection& s) {
        if (!s.connection_ || !s.greeted_ || s.jobState_ != GrblJobState::none) {
            s.logEvent("jog " + direction.description() + " refused: " +
                       (s.jobState_ != GrblJobState::none ? "a job is running" : "not connected"));
            return;
        }
        const JogLimits merged = limits.merged(JogLimits::fromSettings(s.settings_, false));
        const JogMode mode = s.flavor_ == GrblFlavor::grbl11 ? JogMode::jogCommand : JogMode::gcode;
        s.perform(s.jogStream_.press(direction, step, feed, merged, mode, s.now()));
    });
}

void RemoteLaserConnection::jogRelease(const std::optional<JogDirection>& direction, JogStopReason reason) {
    enqueue([direction, reason](RemoteLaserConnection& s) {
        s.perform(s.jogStream_.release(direction, reason, s.now()));
    });
}

void RemoteLaserConnection::jogAnswered(const std::string& line) {
    const auto it = std::find(jogLines_.begin(), jogLines_.end(), line);
    if (it == jogLines_.end()) return;
    jogLines_.erase(it);
    perform(jogStream_.acknowledged(std::nullopt, std::nullopt, now()));
}

void RemoteLaserConnection::perform(const JogStream::Actions& actions) {
    for (const auto& action : actions) {
        if (auto send = std::get_if<JogStream::Action::Send>(&action.value)) {
            for (const auto& line : send->lines) {
                jogLines_.push_back(line);
                postLine(line);
            }
        } else if (auto log = std::get_if<JogStream::Action::Log>(&action.value)) {
            logEvent(log->line);
        } else if (std::holds_alternative<JogStream::Action::Cancel>(action.value)) {
            units_.detector.spoil();
            post(RemoteLaser::realtime(static_cast<int>(Grbl::Realtime::jogCancel)));
        } else if (std::holds_alternative<JogStream::Action::AskStatus>(action.value)) {
            post(RemoteLaser::realtime(static_cast<int>(Grbl::Realtime::status)));
        }
    }
    if (jogTimer_) queue_.cancel(*jogTimer_);
    jogTimer_.reset();
    const auto wake = jogStream_.wakeAt();
    if (!wake || !connection_) return;
    std::weak_ptr<RemoteLaserConnection> weak = weak_from_this();
    jogTimer_ = queue_.after(std::max(0.0, *wake - now()), [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->jogTimer_.reset();
        s->perform(s->jogStream_.tick(s->now()));
    });
}

} // namespace quarn
