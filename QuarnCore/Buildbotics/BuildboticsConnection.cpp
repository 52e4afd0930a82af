#include "QuarnCore/Buildbotics/BuildboticsConnection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Machine/ControllerGate.h"
#include "QuarnCore/Machine/MachineEventLog.h"
#include "QuarnCore/Marlin/Marlin.h"
#include "QuarnCore/Platform/LogChannel.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace {

const LogChannel& sessionLog() {
    static const LogChannel channel("com.quarn.app", "buildbotics");
    return channel;
}

std::string trimmedBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

std::string firstCharacters(const std::string& text, std::size_t count) {
    std::size_t cut = 0, n = 0;
    while (cut < text.size() && n < count) {
        ++cut;
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
        ++n;
    }
    return text.substr(0, cut);
}

std::string formatted(const char* format, double value) {
    char buf[96];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

std::string upperState(const nlohmann::json& state) {
    auto it = state.find("xx");
    return it != state.end() && it->is_string() ? text::asciiUpper(it->get<std::string>()) : std::string();
}

std::string lowerCycle(const nlohmann::json& state) {
    auto it = state.find("cycle");
    return it != state.end() && it->is_string() ? text::asciiLower(it->get<std::string>()) : std::string();
}

// Whether a refused login says the password may go only over a secure connection.
bool asksForSecureLogin(const std::string& body) {
    const std::string lower = text::asciiLower(body);
    return lower.find("plain text") != std::string::npos || lower.find("plaintext") != std::string::npos ||
           lower.find("https") != std::string::npos;
}

} // namespace

std::shared_ptr<BuildboticsConnection> BuildboticsConnection::make(TaskQueue& queue,
                                                                   std::shared_ptr<NetworkConnector> network,
                                                                   WebSocketFactory sockets, Timings timings) {
    return std::shared_ptr<BuildboticsConnection>(
        new BuildboticsConnection(queue, std::move(network), std::move(sockets), timings));
}

BuildboticsConnection::BuildboticsConnection(TaskQueue& queue, std::shared_ptr<NetworkConnector> network,
                                             WebSocketFactory sockets, Timings timings)
    : queue_(queue), network_(std::move(network)), sockets_(std::move(sockets)), timings_(timings),
      eventLog_([](const std::string& text) { MachineEventLog::note(text); }) {}

BuildboticsConnection::~BuildboticsConnection() {
    if (pingTimer_) queue_.cancel(*pingTimer_);
    if (socket_) socket_->close();
    // Their replies would be handed to the session's queue, which need not outlive the session.
    for (auto& request : requests_) request.second();
}

void BuildboticsConnection::post(std::function<void(BuildboticsConnection&)> work) {
    std::weak_ptr<BuildboticsConnection> weak = weak_from_this();
    queue_.post([weak, work = std::move(work)] {
        if (auto s = weak.lock()) work(*s);
    });
}

void BuildboticsConnection::emit(GrblEvent event) {
    if (onEvent_) onEvent_(event);
}

void BuildboticsConnection::console(const std::string& text, ConsoleEntry::Kind kind, bool poll) {
    ConsoleEntry e;
    e.text = text;
    e.kind = kind;
    e.isStatusPoll = poll;
    consoleListeners_.emit(e);
}

void BuildboticsConnection::logEvent(const std::string& text) {
    if (eventLog_) eventLog_(text);
}

ConsoleListenerToken BuildboticsConnection::addConsoleListener(ConsoleListeners::Callback listener) {
    return consoleListeners_.add(std::move(listener));
}

void BuildboticsConnection::removeConsoleListener(const ConsoleListenerToken& token) { consoleListeners_.remove(token); }

void BuildboticsConnection::logEvents(std::function<void(const std::string&)> log) {
    post([log = std::move(log)](BuildboticsConnection& s) { s.eventLog_ = log; });
}

void BuildboticsConnection::use(const std::string& noun) {
    post([noun](BuildboticsConnection& s) { s.noun_ = noun; });
}

// ---- connecting and identification

void BuildboticsConnection::connect(const std::string& address, const std::string& user, const std::string& password) {
    post([address, user, password](BuildboticsConnection& s) { s.doConnect(address, user, password); });
}

void BuildboticsConnection::disconnect() {
    post([](BuildboticsConnection& s) { s.close(std::nullopt, true, std::nullopt); });
}

void BuildboticsConnection::doConnect(const std::string& address, const std::string& user,
                                      const std::string& password) {
    close(std::nullopt, false, std::nullopt);
    ++generation_;
    auto endpoint = BuildboticsEndpoint::parse(address);
    if (!endpoint) {
        emit({GrblEvent::Disconnected{BuildboticsText::badAddress()}});
        return;
    }
    endpoint_ = endpoint;
    user_ = trimmedBlanks(user);
    password_ = password;
    authHeaders_.clear();
    gate_ = Gate::identifying;
    identity_.reset();
    api_ = BuildboticsAPI::onefinity;
    dialectKnown_ = false;
    heard_.reset();
    pendingJob_.reset();
    lastStatus_.reset();
    heldLines_.clear();
    state_ = nlohmann::json::object();
    sawState_ = false;
    shownMessages_.clear();
    logEvent("buildbotics: connecting to " + endpoint_->display() + (endpoint_->tls ? " (HTTPS)" : ""));
    requestConfig(false);
}

void BuildboticsConnection::http(const std::string& method, const std::string& path,
                                 std::optional<std::string> contentType, std::optional<std::string> body,
                                 std::optional<double> timeout, Completion completion, bool idleTimeout) {
    if (!endpoint_) return;
    const double startedAt = queue_.uptime();
    BuildboticsHTTP::Request request{method, path, authHeaders_, std::move(contentType), std::move(body),
                                     timeout.value_or(timings_.requestTimeout), idleTimeout};
    std::weak_ptr<BuildboticsConnection> weak = weak_from_this();
    const long long generation = generation_;
    const long long id = ++lastRequest_;
    auto cancel = BuildboticsHTTP::request(*network_, queue_, *endpoint_, std::move(request),
                             [weak, id, generation, method, path, startedAt, completion](Result result) {
                                 auto s = weak.lock();
                                 if (!s) return;
                                 s->requests_.erase(id);
                                 if (generation != s->generation_) return;
                                 if (auto* f = std::get_if<BuildboticsHTTP::Failure>(&result)) {
                                     s->logEvent("buildbotics: " + method + " " + path + " failed: " + f->reason());
                                 } else {
                                     char buf[64];
                                     std::snprintf(buf, sizeof buf, " → HTTP %d in %.2f s",
                                                   std::get<BuildboticsHTTP::Reply>(result).status,
                                                   s->queue_.uptime() - startedAt);
                                     s->logEvent("buildbotics: " + method + " " + path + buf);
                                 }
                                 completion(result);
                             });
    if (cancel) requests_.emplace(id, std::move(cancel));
}

void BuildboticsConnection::requestConfig(bool afterLogin) {
    http("GET", Buildbotics::configPath, std::nullopt, std::nullopt, std::nullopt,
         [this, afterLogin](const Result& r) { loadConfig(r, afterLogin); });
}

void BuildboticsConnection::loadConfig(const Result& result, bool afterLogin) {
    if (auto* f = std::get_if<BuildboticsHTTP::Failure>(&result)) {
        if (!endpoint_) return;
        if (connected_)
            concludeUnknown("its config didn't come (" + f->reason() + ")");
        else if (f->kind == BuildboticsHTTP::Failure::Kind::tooLarge)
            emit({GrblEvent::Disconnected{BuildboticsText::replyTooLarge(endpoint_->display())}});
        else
            emit({GrblEvent::Disconnected{BuildboticsText::unreachable(endpoint_->display(), f->reason())}});
        return;
    }
    const auto& reply = std::get<BuildboticsHTTP::Reply>(result);
    if (!connected_) {
        connected_ = true;
        emit({GrblEvent::Connected{}});
    }
    if (reply.status == 401 || reply.status == 403) {
        if (afterLogin) {
            needsLogin(true);
        } else if (!user_.empty()) {
            http("PUT", Buildbotics::loginPath, "application/json", Buildbotics::loginBody(user_, password_),
                 std::nullopt, [this](const Result& r) { login(r); });
        } else {
            needsLogin(false);
        }
        return;
    }
    if (reply.ok()) {
        if (auto identity = Buildbotics::identify(reply.body)) {
            identified(*identity);
            return;
        }
    }
    std::string text = reply.text();
    std::replace(text.begin(), text.end(), '\n', ' ');
    text = trimmedBlanks(text);
    if (!reply.ok())
        heard_ = "HTTP " + std::to_string(reply.status);
    else if (!text.empty())
        heard_ = "\u201C" + firstCharacters(text, 80) + "\u201D";
    else
        heard_ = "an empty page";
    concludeUnknown("its config isn't a Buildbotics one");
}

void BuildboticsConnection::login(const Result& result) {
    const auto* reply = std::get_if<BuildboticsHTTP::Reply>(&result);
    if (!reply || !reply->ok()) {
        // A controller that takes passwords only over TLS says so; the wrong-password text would mislead.
        if (reply && endpoint_ && !endpoint_->tls && asksForSecureLogin(reply->text()))
            needsLogin(true, std::string(BuildboticsText::secureLoginOnly));
        else
            needsLogin(true);
        return;
    }
    authHeaders_ = BuildboticsHTTP::loginHeaders(*reply);
    logEvent("buildbotics: logged in as " + user_);
    requestConfig(true);
}

void BuildboticsConnection::needsLogin(bool refused, const std::optional<std::string>& message) {
    if (gate_ != Gate::identifying) return;
    gate_ = Gate::readOnly;
    logEvent(std::string("controller: ") + (refused ? "the login was refused" : "it asks for a login") +
             "; nothing is sent to it");
    ControllerNotice notice(ControllerFamily::buildbotics, noun_, std::nullopt,
                            pendingJob_ ? std::optional<std::string>("Start") : std::nullopt);
    notice.headline = BuildboticsText::noticeHeadline;
    notice.message = message ? *message : refused ? BuildboticsText::loginRefused : BuildboticsText::loginNeeded;
    notice.heard.reset();
    pendingJob_.reset();
    heldLines_.clear();
    emit({GrblEvent::Unidentified{notice}});
}

void BuildboticsConnection::concludeUnknown(const std::string& reason) {
    if (gate_ != Gate::identifying || !connected_) return;
    gate_ = Gate::readOnly;
    logEvent("controller: not identified (" + reason + "); heard " + heard_.value_or("nothing") +
             "; nothing is sent to it");
    std::optional<std::string> refused;
    if (pendingJob_)
        refused = "Start";
    else if (!heldLines_.empty())
        refused = heldLines_.front();
    for (const auto& line : heldLines_)
        console("\u201C" + line + "\u201D wasn't sent: Tavren doesn't know this controller yet, so the console is "
                                  "read-only.",
                ConsoleEntry::Kind::error);
    heldLines_.clear();
    pendingJob_.reset();
    ControllerNotice notice(ControllerFamily::buildbotics, noun_, heard_, refused);
    notice.headline = BuildboticsText::noticeHeadline;
    emit({GrblEvent::Unidentified{notice}});
}

void BuildboticsConnection::identified(const ControllerIdentity& identity) {
    gate_ = Gate::open;
    identity_ = identity;
    api_ = Buildbotics::api(identity.firmware);
    logEvent("controller: " + identity.name() + " (from its config); API: " +
             (api_ == BuildboticsAPI::upstream ? "Buildbotics v2" : "Onefinity"));
    note("Controller: " + identity.name());
    emit({GrblEvent::Identified{identity}});
    openSocket();
    // The file calls differ by firmware more than the version says; the file system answers only where it exists.
    http("GET", Buildbotics::fileSystemPath, std::nullopt, std::nullopt, std::nullopt,
         [this](const Result& r) { probeDialect(r); });
    auto held = std::move(heldLines_);
    heldLines_.clear();
    for (const auto& line : held) command(line);
}

void BuildboticsConnection::probeDialect(const Result& result) {
    if (const auto* reply = std::get_if<BuildboticsHTTP::Reply>(&result); reply && BuildboticsHTTP::isListing(*reply))
        api_ = BuildboticsAPI::upstream;
    dialectKnown_ = true;
    logEvent(std::string("buildbotics: file calls: ") +
             (api_ == BuildboticsAPI::upstream ? "the file system under Home" : "one raw file"));
    if (pendingJob_) {
        auto job = std::move(*pendingJob_);
        pendingJob_.reset();
        startJob(job);
    }
}

void BuildboticsConnection::note(const std::string& text) {
    sessionLog().log(text);
    console(text, ConsoleEntry::Kind::received);
}

void BuildboticsConnection::openSocket() {
    if (!endpoint_ || !sockets_) return;
    const auto url = endpoint_->webSocketURL();
    if (!url) return;
    socket_ = sockets_();
    if (!socket_) return;
    std::weak_ptr<BuildboticsConnection> weak = weak_from_this();
    const long long generation = generation_;
    auto current = [weak, generation]() -> std::shared_ptr<BuildboticsConnection> {
        auto s = weak.lock();
        return s && s->generation_ == generation ? s : nullptr;
    };
    WebSocketTransport::Callbacks callbacks;
    callbacks.message = [current](const std::string& payload) {
        if (auto s = current()) s->received(payload);
    };
    callbacks.pong = [current](const std::string&) {
        if (auto s = current()) s->lastPong_ = s->queue_.uptime();
    };
    callbacks.opened = [current] {
        auto s = current();
        if (!s) return;
        s->logEvent("buildbotics: WebSocket open");
        s->lastPong_ = s->queue_.uptime();
        s->startPings();
    };
    callbacks.closed = [current](std::optional<int>, bool closeFrame, const std::string& error) {
        auto s = current();
        if (!s) return;
        const std::string reason = closeFrame ? "closed by the controller" : error;
        s->lost("the WebSocket closed" + (reason.empty() ? std::string() : " (" + reason + ")"));
    };
    socket_->open(*url, authHeaders_, messageLimit, queue_, std::move(callbacks));
}

void BuildboticsConnection::startPings() {
    if (pingTimer_) queue_.cancel(*pingTimer_);
    std::weak_ptr<BuildboticsConnection> weak = weak_from_this();
    const long long generation = generation_;
    pingTimer_ = queue_.every(timings_.pingInterval, [weak, generation] {
        auto s = weak.lock();
        if (!s || s->generation_ != generation || !s->socket_) return;
        const double silent = s->queue_.uptime() - s->lastPong_;
        if (silent > s->timings_.silenceLimit) {
            s->lost(formatted("no answer for %.0f s", silent));
            return;
        }
        s->socket_->ping("tavren");
    });
}

void BuildboticsConnection::received(const std::string& message) {
    lastPong_ = queue_.uptime();
    std::string why;
    const nlohmann::json update = quarn::json::tryParse(message, &why);
    if (update.is_discarded()) {
        logEvent("buildbotics: a state message was ignored: " + why);
        return;
    }
    if (!update.is_object()) return;
    const bool first = !sawState_;
    sawState_ = true;
    Buildbotics::merge(update, state_);
    console(text::utf8(text::scalars(std::string_view(message).substr(0, 300))), ConsoleEntry::Kind::received, true);
    const GrblStatus status = Buildbotics::status(state_);
    if (!lastStatus_ || !(*lastStatus_ == status)) {
        lastStatus_ = status;
        emit({GrblEvent::Status{status}});
    }
    for (const auto& m : Buildbotics::messages(state_)) {
        const std::string key = m.id ? std::to_string(*m.id) : m.text;
        if (!shownMessages_.insert(key).second) continue;
        console(m.text, ConsoleEntry::Kind::received);
        emit({GrblEvent::Problem{m.text}});
    }
    if (first && !jobActive()) {
        // A job already running on the controller is followed to its end like one of ours.
        const std::string s = upperState(state_), c = lowerCycle(state_);
        if (c == "running" || s == "RUNNING" || s == "HOLDING") {
            auto selected = state_.find("selected");
            const std::string name = selected != state_.end() && selected->is_string() ? selected->get<std::string>() : "";
            jobFile_ = name;
            jobFound_ = true;
            jobTotal_ = 0;
            jobAcknowledged_ = 0;
            sawRunning_ = true;
            stopRequested_ = pauseRequested_ = false;
            jobStartedAt_ = queue_.uptime();
            jobState_ = GrblJobState::running;
            logEvent("stream: found a job running on the controller" + (name.empty() ? "" : " (" + name + ")"));
            emit({GrblEvent::JobInfo{name, 0}});
            emitJob();
        }
    }
    trackJob();
}

void BuildboticsConnection::lost(const std::string& reason) {
    if (!connected_) return;
    logEvent("buildbotics: connection lost (" + reason + ")" +
             (jobActive() ? "; the job may still be running on the controller" : ""));
    close(std::string(BuildboticsText::lost), true, std::string(BuildboticsText::lostJob));
}

void BuildboticsConnection::close(const std::optional<std::string>& reason, bool notify,
                                  const std::optional<std::string>& jobReason) {
    ++generation_;
    if (pingTimer_) queue_.cancel(*pingTimer_);
    pingTimer_.reset();
    if (socket_) {
        socket_->close();
        socket_.reset();
    }
    const bool was = connected_;
    connected_ = false;
    endJob(jobReason ? *jobReason : reason ? *reason : "Disconnected.");
    if (notify && was) emit({GrblEvent::Disconnected{reason}});
}

} // namespace quarn
