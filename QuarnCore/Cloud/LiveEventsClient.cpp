/*
 * Keeps one live-event connection open and replaces it when it ends. attemptConnection asks a hook
 * for a token and opens a socket; receiveNext and received then take turns, one input at a time,
 * until ended chooses between stopping, waiting and renewing the token. launch and halt raise
 * generation_, and the asynchronous callbacks carry the number they started with, so answers meant
 * for an earlier run are dropped.
 */
#include "QuarnCore/Cloud/LiveEventsClient.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Cloud/CloudLog.h"
#include "QuarnCore/Foundation/WebUrl.h"

namespace quarn {

// The pending receive callback shares ownership with connection_, so these fields can still be
// read after connection_ is reset.
struct LiveEventsClient::Connection {
    std::shared_ptr<LiveSocket> socket;
    // Stays empty until the hello arrives. A connection that ends without one neither resets the
    // backoff nor clears the renewal count.
    std::optional<double> helloAt;
    // The code and reason from a closing message, which received prefers to those of the socket's
    // own close.
    std::optional<std::pair<int, std::optional<std::string>>> pendingClose;
};

namespace {

const LogChannel& liveLog() { return CloudLog::cloud(); }

} // namespace

LiveEventsClient::LiveEventsClient(TaskQueue& queue, Config config) : queue_(queue), config_(std::move(config)) {}

// Unlike stop, this releases the wait and the socket without reporting a state to the hooks.
LiveEventsClient::~LiveEventsClient() {
    cancelWait();
    closeSocket(1000);
}

std::string LiveEventsClient::eventsURL(std::string_view base) {
    auto url = WebUrl::parse(base);
    if (!url) {
        // A base that doesn't parse is extended as plain text and keeps its scheme, whereas a
        // parsed one is switched to the WebSocket scheme below.
        std::string text(base);
        if (text.empty() || text.back() != '/') text += '/';
        return text + "v1/me/events";
    }
    // Adding the slash only when it's missing makes "/api" and "/api/" both end up as
    // "/api/v1/me/events".
    if (url->path.empty() || url->path.back() != '/') url->path += '/';
    url->path += "v1/me/events";
    if (url->scheme == "https") url->scheme = "wss";
    else if (url->scheme == "http") url->scheme = "ws";
    return url->text();
}

HttpRequest LiveEventsClient::request(const std::string& token) const {
    HttpRequest r;
    r.url = config_.url;
    r.timeout = handshakeTimeout;
    r.headers.emplace_back("Authorization", "Bearer " + token);
    if (config_.installationID) r.headers.emplace_back("X-Tavren-Installation", *config_.installationID);
    r.headers.emplace_back("Quarn-Client", config_.clientHeader);
    return r;
}

void LiveEventsClient::start() {
    // A loop that is already running is left alone, so a second start doesn't drop a good
    // connection.
    if (loopRunning_ && !std::holds_alternative<LiveConnectionState::Stopped>(state_.value)) return;
    launch();
}

void LiveEventsClient::resume() {
    const auto* stopped = std::get_if<LiveConnectionState::Stopped>(&state_.value);
    // These two stops outlast a resume, and only start connects again after them. A paused or
    // replaced client may be resumed.
    if (stopped && (std::holds_alternative<LiveStop::SignedOut>(stopped->stop.why) ||
                    std::holds_alternative<LiveStop::Forbidden>(stopped->stop.why))) {
        return;
    }
    if (!loopRunning_ || stopped) launch();
}

void LiveEventsClient::pause() { halt(LiveStop::paused()); }

void LiveEventsClient::stop() { halt(LiveStop::signedOut()); }

// With a connection, this closes it and leaves the reconnecting to ended; during a wait, it cuts
// the wait short. While a token or a socket is still being fetched there is neither, and nothing
// happens.
void LiveEventsClient::networkChanged() {
    if (!loopRunning_ || std::holds_alternative<LiveConnectionState::Stopped>(state_.value)) return;
    if (connection_) {
        liveLog().info("Live events: network changed; reconnecting");
        // ended reads this flag, so it has to be set before the close can be reported. It skips
        // both the close policy and the backoff.
        reconnectAtOnce_ = true;
        connection_->socket->close(1001);
    } else if (wait_) {
        liveLog().info("Live events: network changed; connecting now");
        cancelWait();
        guarded([this, g = generation_] { attemptConnection(g); })();
    }
}

void LiveEventsClient::launch() {
    // Raised before the old socket is closed, so whatever that close reports belongs to an earlier
    // generation and can't start a second loop.
    ++generation_;
    closeSocket(1000);
    cancelWait();
    backoff_.reset();
    reconnectAtOnce_ = false;
    renewals_ = 0;
    loopRunning_ = true;
    guarded([this, g = generation_] { attemptConnection(g); })();
}

// Ends the client from outside, at whatever point it is. Raising the generation cancels the effect
// of callbacks still on their way, which finish doesn't need, as it runs inside the loop once the
// connection is gone.
void LiveEventsClient::halt(const LiveStop& stop) {
    ++generation_;
    loopRunning_ = false;
    cancelWait();
    closeSocket(1000);
    const LiveConnectionState stopped{LiveConnectionState::Stopped{stop}};
    if (state_ != stopped) liveLog().info("Live events: closed (" + stop.logText() + ")");
    setState(stopped);
}

void LiveEventsClient::finish(const LiveStop& stop, std::uint64_t generation) {
    if (generation != generation_) return;
    loopRunning_ = false;
    liveLog().log("Live events: stopped (" + stop.logText() + ")");
    setState(LiveConnectionState{LiveConnectionState::Stopped{stop}});
}

void LiveEventsClient::setState(LiveConnectionState state) {
    if (state == state_) return;
    // Stored before the hook runs, so a hook that calls back into the client finds the new state.
    state_ = std::move(state);
    if (config_.hooks.state) config_.hooks.state(state_);
}

void LiveEventsClient::closeSocket(int code) {
    if (!connection_) return;
    // The socket is moved out and connection_ cleared before the close, so a nested call finds
    // nothing left to close.
    const auto socket = std::move(connection_->socket);
    connection_.reset();
    if (socket) socket->close(code);
}

void LiveEventsClient::cancelWait() {
    if (!wait_) return;
    queue_.cancel(*wait_);
    wait_.reset();
}

void LiveEventsClient::attemptConnection(std::uint64_t g) {
    if (g != generation_) return;
    config_.hooks.accessToken(guarded([this, g](std::optional<std::string> token) {
        if (g != generation_) return;
        // No token means nobody is signed in, so the loop stops instead of retrying.
        if (!token) {
            finish(LiveStop::signedOut(), g);
            return;
        }
        token_ = *token;
        setState(LiveConnectionState{LiveConnectionState::Connecting{backoff_.attempt}});
        config_.open(request(token_), guarded([this, g](LiveOpenResult result) { opened(g, std::move(result)); }));
    }));
}

void LiveEventsClient::opened(std::uint64_t g, LiveOpenResult result) {
    if (const auto* failure = std::get_if<std::string>(&result)) {
        if (g != generation_) return;
        liveLog().info("Live events: couldn't connect (" + *failure + ")");
        // A failed opening has no close code to judge, so it goes straight to the backoff with no
        // minimum.
        waitThenRetry(g, backoff_.next(0, config_.random));
        return;
    }
    auto socket = std::get<std::shared_ptr<LiveSocket>>(std::move(result));
    // The client was halted or relaunched while this socket was opening. It was never stored in
    // connection_, so it has to be closed here.
    if (g != generation_) {
        if (socket) socket->close(1000);
        return;
    }
    auto connection = std::make_shared<Connection>();
    connection->socket = std::move(socket);
    connection_ = connection;
    receiveNext(g, std::move(connection));
}

void LiveEventsClient::receiveNext(std::uint64_t g, std::shared_ptr<Connection> connection) {
    const auto socket = connection->socket;
    // Each receive gets the full silence timeout, so any message, even one that can't be parsed,
    // starts the count again.
    socket->receive(silenceTimeout, guarded([this, g, connection](LiveSocketInput input) {
        received(g, connection, std::move(input));
    }));
}

void LiveEventsClient::received(std::uint64_t g, std::shared_ptr<Connection> connection, LiveSocketInput input) {
    if (g != generation_) return;
    if (const auto* text = std::get_if<LiveSocketInput::Text>(&input.value)) {
        handleText(connection, text->text);
        // A hook may have paused or restarted the client.
        if (g == generation_) receiveNext(g, std::move(connection));
        return;
    }
    if (const auto* closed = std::get_if<LiveSocketInput::Closed>(&input.value)) {
        if (connection->pendingClose) {
            ended(g, connection, connection->pendingClose->first, connection->pendingClose->second);
        } else {
            ended(g, connection, closed->code, closed->reason);
        }
        return;
    }
    liveLog().log(fmt::format("Live events: nothing heard for {} s; reconnecting", static_cast<long>(silenceTimeout)));
    // Neither text nor a close came in time. The 1006 passed on below isn't a code the policy
    // lists, so it leads to an ordinary backoff.
    connection->socket->close(1001);
    ended(g, connection, 1006, "silent");
}

void LiveEventsClient::handleText(std::shared_ptr<Connection> connection, const std::string& text) {
    const auto message = LiveMessage::parse(text);
    if (!message) return;
    if (std::holds_alternative<LiveMessage::Hello>(message->value)) {
        connection->helloAt = queue_.uptime();
        liveLog().info("Live events: connected");
        setState(LiveConnectionState{LiveConnectionState::Connected{*connection->helloAt}});
        if (config_.hooks.connected) config_.hooks.connected();
    } else if (const auto* closing = std::get_if<LiveMessage::Closing>(&message->value)) {
        // The code arrives as a 64-bit number. Clamping keeps the conversion to int in range:
        // 5000000000 becomes 2147483647, which the policy treats like any unlisted code.
        connection->pendingClose.emplace(static_cast<int>(std::clamp<std::int64_t>(closing->code, INT32_MIN, INT32_MAX)),
                                         closing->reason);
    } else if (const auto* event = std::get_if<LiveEvent>(&message->value)) {
        // A finished conversion is delivered whatever its origin: the installation
        // that started it is the one waiting for it.
        const bool own = config_.installationID && event->meta.origin == config_.installationID &&
                         !std::holds_alternative<LiveEvent::ConversionFinished>(event->change);
        // Changes this installation made itself are skipped. Without an installation ID nothing
        // counts as its own, and every event is delivered.
        if (own) {
            liveLog().debug(fmt::format("Live events: {} from this device, skipped", event->type()));
            return;
        }
        liveLog().debug(fmt::format("Live events: {}", event->type()));
        if (config_.hooks.event) config_.hooks.event(*event);
    }
}

void LiveEventsClient::ended(std::uint64_t g, const std::shared_ptr<Connection>& connection, int code,
                             std::optional<std::string> reason) {
    // Compared by identity, so the end of one connection can't clear another that has taken its
    // place.
    if (connection_ == connection) connection_.reset();
    if (g != generation_) return;
    if (connection->helloAt) {
        // This comes before the next delay is drawn. At attempt 4, a connection that lasted 90 s
        // brings the largest share down from 16 s to 1 s.
        backoff_.connectionEnded(queue_.uptime() - *connection->helloAt);
        renewals_ = 0;
    }
    if (reconnectAtOnce_) {
        reconnectAtOnce_ = false;
        attemptConnection(g);
        return;
    }
    const LiveCloseAction action = LiveClosePolicy::action(code, reason);
    liveLog().log(fmt::format("Live events: closed {} {}", code, reason.value_or("")));
    if (const auto* stop = std::get_if<LiveCloseAction::Stop>(&action.value)) {
        finish(stop->stop, g);
    } else if (const auto* backoff = std::get_if<LiveCloseAction::Backoff>(&action.value)) {
        waitThenRetry(g, backoff_.next(backoff->minimum, config_.random));
    } else if (std::holds_alternative<LiveCloseAction::RefreshOnce>(action.value) && renewals_ >= 1) {
        // A token was already renewed since the last hello and the server still refuses, so
        // another renewal isn't tried.
        finish(LiveStop::signedOut(), g);
    } else {
        config_.hooks.renew(token_, guarded([this, g](LiveTokenRenewal result) { renewed(g, result); }));
    }
}

void LiveEventsClient::renewed(std::uint64_t g, LiveTokenRenewal result) {
    switch (result) {
    case LiveTokenRenewal::signedOut:
        finish(LiveStop::signedOut(), g);
        return;
    case LiveTokenRenewal::failed:
        if (g != generation_) return;
        waitThenRetry(g, backoff_.next(0, config_.random));
        return;
    case LiveTokenRenewal::renewed:
        if (g != generation_) return;
        // The first renewal since a hello reconnects at once. From the second on, the backoff
        // applies, so a server that keeps reporting expired tokens isn't called in a tight loop.
        if (++renewals_ < 2) {
            attemptConnection(g);
        } else {
            waitThenRetry(g, backoff_.next(0, config_.random));
        }
        return;
    }
}

void LiveEventsClient::waitThenRetry(std::uint64_t g, double delay) {
    if (g != generation_) return;
    // Callers have already drawn the delay with next, so the attempt shown here includes the
    // failure that led to the wait.
    setState(LiveConnectionState{LiveConnectionState::Waiting{delay, backoff_.attempt}});
    liveLog().info(fmt::format("Live events: reconnecting in {} s", static_cast<long long>(std::llround(delay))));
    wait_ = queue_.after(delay, [this, g, weak = std::weak_ptr<bool>(alive_)] {
        // The timer may fire after the client is destroyed, so this test must come before any
        // member is touched.
        if (weak.expired()) return;
        // networkChanged takes a set wait_ to mean a retry is still pending, so it is cleared
        // before the attempt starts.
        wait_.reset();
        attemptConnection(g);
    });
}

} // namespace quarn
