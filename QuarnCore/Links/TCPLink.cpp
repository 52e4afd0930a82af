/*
 * Runs one TCP connection to a controller and turns the network layer's asynchronous events into a
 * blocking open and queued callbacks. During open, the state handler records the result in an
 * Attempt and wakes the waiting caller. On success the connection and handlers move into Shared,
 * and a receive loop posts incoming bytes to the caller's queue. A receive error, a failed send, a
 * lost connection and close all end in tcpLost, which lets one report through per opening.
 * Completions carry the address of their connection, so events from an earlier one can be told
 * apart.
 */
#include "QuarnCore/Links/TCPLink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Links/LocalNetworkAccess.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

// The base class is initialised first, so describe reads the strings before the members move them
// away.
TCPLinkError::TCPLinkError(Kind kind, std::string host, std::uint16_t port, std::optional<std::string> detail,
                           std::string hint, std::optional<std::string> code)
    : Error(describe(kind, host, port, detail, hint)), kind_(kind), host_(std::move(host)), port_(port),
      detail_(std::move(detail)), hint_(std::move(hint)), code_(std::move(code)) {}

TCPLinkError TCPLinkError::unreachable(std::string host, std::uint16_t port, std::optional<std::string> detail,
                                       std::string hint, std::optional<std::string> code) {
    return TCPLinkError(Kind::unreachable, std::move(host), port, std::move(detail), std::move(hint),
                        std::move(code));
}

TCPLinkError TCPLinkError::localNetworkDenied(std::string host, std::uint16_t port, std::string code) {
    return TCPLinkError(Kind::localNetworkDenied, std::move(host), port, std::nullopt, {}, std::move(code));
}

TCPLinkError TCPLinkError::closed() { return TCPLinkError(Kind::closed, {}, 0, std::nullopt, {}, std::nullopt); }

std::string TCPLinkError::describe(Kind kind, const std::string& host, std::uint16_t port,
                                   const std::optional<std::string>& detail, const std::string& hint) {
    switch (kind) {
    case Kind::unreachable:
        // The detail is appended only when it has text, as in "No answer from laser:23. … (timed
        // out)". The log code never enters the message.
        return "No answer from " + host + ":" + std::to_string(port) + ". " + hint +
               (detail && !detail->empty() ? " (" + *detail + ")" : "");
    case Kind::localNetworkDenied:
        return "Tavren can't reach " + host +
               " because it isn't allowed on the local network. Turn on Local Network for Tavren in " +
               localNetworkSettings + ".";
    case Kind::closed:
        return "The connection is closed.";
    }
    return {};
}

// What the link shares with the network layer's completions, which hold it
// weakly so that a released link stops its receive loop.
struct TCPLink::Shared {
    // Guards the connection, the handlers, the queue pointer and closeReported. The host is set
    // once in the constructor and read without it.
    std::mutex lock;
    std::string host;
    std::shared_ptr<NetworkConnection> connection;
    CloseHandler onClose;
    // Shared so that a task already posted keeps the handler alive after the link lets go of it.
    std::shared_ptr<DataHandler> onData;
    // Borrowed from the caller of open, so it must outlive its use by the link. It carries data as
    // well as the close report.
    TaskQueue* closeQueue = nullptr;
    // Set by the first report or by the destructor, and cleared again by a successful open.
    bool closeReported = false;
};

// One open attempt: its phase, the denial note and the wake-up of open.
struct TCPLink::Attempt {
    // An attempt leaves connecting once. The state handler sets open or failed; open sets
    // abandoned when it gives up, after which later events are ignored.
    enum class Phase { connecting, open, failed, abandoned };
    std::mutex lock;
    std::condition_variable woken;
    Phase phase = Phase::connecting;
    std::string words;
    std::string code;
    // May be set while the phase is still connecting, because a waiting connection can be denied
    // and yet become ready.
    std::optional<std::string> denial;
};

namespace {

using TCPShared = std::shared_ptr<TCPLink::Shared>;

// Reports the end once. A report from a connection that is no longer the
// link's own (a late event of an earlier attempt) is ignored.
void tcpLost(const TCPShared& s, const std::optional<std::string>& reason, const NetworkConnection* origin) {
    std::shared_ptr<NetworkConnection> taken;
    MachineLink::CloseHandler handler;
    TaskQueue* queue = nullptr;
    {
        std::lock_guard guard(s->lock);
        if (s->closeReported) return;
        // A null origin comes from close and is accepted whatever connection is held.
        if (origin && origin != s->connection.get()) return;
        s->closeReported = true;
        taken = std::move(s->connection);
        s->connection.reset();
        handler = std::move(s->onClose);
        s->onClose = nullptr;
        queue = s->closeQueue;
    }
    // Cancelled outside the lock, because a cancelled event handled on this thread would come back
    // here and lock the same non-recursive mutex.
    if (taken) taken->cancel();
    if (!handler || !queue) return;
    // The handler runs on the caller's queue, not on the network thread, and was moved out of
    // Shared, so it cannot be posted twice.
    queue->post([handler = std::move(handler), reason] { handler(reason); });
}

std::string tcpLostReason(const std::string& host, const NetworkError& error) {
    return "The connection to " + host + " was lost (" + TCPLink::describe(error) + ").";
}

// Each call asks for one chunk of at least one byte, and its completion asks for the next. The
// completion holds the link state and connection weakly, so the loop keeps neither alive. origin
// is only compared, never dereferenced.
void tcpReceiveNext(const std::weak_ptr<TCPLink::Shared>& weak, const std::shared_ptr<NetworkConnection>& connection) {
    std::weak_ptr<NetworkConnection> weakConnection = connection;
    const NetworkConnection* origin = connection.get();
    connection->receive(1, NetworkConnection::largestReceive,
                        [weak, weakConnection, origin](const std::string& bytes, bool ended,
                                                       const std::optional<NetworkError>& error) {
                            auto s = weak.lock();
                            if (!s) return;
                            // Bytes are handled before the error and end flags, so data that
                            // arrives with the end is posted ahead of the close report.
                            if (!bytes.empty()) {
                                std::shared_ptr<MachineLink::DataHandler> onData;
                                TaskQueue* queue = nullptr;
                                {
                                    std::lock_guard guard(s->lock);
                                    // Drops bytes of a connection the link has already given up or
                                    // replaced.
                                    if (s->connection.get() == origin) {
                                        onData = s->onData;
                                        queue = s->closeQueue;
                                    }
                                }
                                if (onData && *onData && queue) queue->post([onData, bytes] { (*onData)(bytes); });
                            }
                            if (error) {
                                tcpLost(s, tcpLostReason(s->host, *error), origin);
                            } else if (ended) {
                                tcpLost(s, std::string("The machine closed the connection."), origin);
                            } else if (auto c = weakConnection.lock()) {
                                tcpReceiveNext(weak, c);
                            }
                        });
}

} // namespace

TCPLink::TCPLink(std::shared_ptr<NetworkConnector> network, std::string host, std::uint16_t port, std::string hint,
                 double timeout)
    : network_(std::move(network)), host_(std::move(host)), port_(port), hint_(std::move(hint)), timeout_(timeout),
      netQueue_(network_->queue("com.quarn.tcp-link")), shared_(std::make_shared<Shared>()) {
    // Copied from the member, since the constructor parameter has already been moved from.
    shared_->host = host_;
}

TCPLink::~TCPLink() {
    std::shared_ptr<NetworkConnection> held;
    {
        std::lock_guard guard(shared_->lock);
        held = std::move(shared_->connection);
        shared_->connection.reset();
        // Clearing the handler and marking the end as reported before the cancel keeps the
        // cancel's own event from reaching the owner.
        shared_->onClose = nullptr;
        shared_->closeReported = true;
    }
    if (held) held->cancel();
    shared_.reset();
    netQueue_.reset();
}

// "laser" gets the default port, "laser:8080" gets 8080, and "laser:" is refused. An entry with
// several colons, such as an IPv6 address, or with "]" is taken whole as the host with the default
// port.
std::optional<TCPTarget> TCPLink::parse(const std::string& entry, std::uint16_t defaultPort) {
    const std::string trimmed = text::trim(entry, " \t\r\n\v\f");
    std::string host = trimmed;
    std::uint16_t port = defaultPort;
    const auto colons = std::count(trimmed.begin(), trimmed.end(), ':');
    if (colons == 1 && trimmed.find(']') == std::string::npos) {
        const auto colon = trimmed.find(':');
        const std::string portText = trimmed.substr(colon + 1);
        // Digits only, so signs and inner spaces are refused before parsing.
        if (portText.empty() || portText.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        const auto value = text::parseInt64(portText);
        // The range must be checked before the narrowing cast: 65559 would otherwise wrap to port
        // 23.
        if (!value || *value < 1 || *value > 65535) return std::nullopt;
        host = trimmed.substr(0, colon);
        port = static_cast<std::uint16_t>(*value);
    }
    // Checked after the split, so ":23" is refused for its empty host.
    if (host.empty() || host.find_first_of(" \t") != std::string::npos) return std::nullopt;
    return TCPTarget{host, port};
}

bool TCPLink::answers(NetworkConnector& network, const std::string& host, std::uint16_t port, double timeout) {
    return network.answers(host, port, timeout);
}

std::string TCPLink::describe(const NetworkError& error) {
    switch (error.kind) {
    case NetworkError::Kind::posix:
        if (error.code == ENETUNREACH || error.code == EHOSTUNREACH) return "no route to the address";
        if (error.code == ETIMEDOUT) return "timed out";
        if (error.code == ECONNREFUSED) return "connection refused";
        return std::strerror(error.code);
    case NetworkError::Kind::dns:
        return "the name wasn't found";
    case NetworkError::Kind::tls:
    case NetworkError::Kind::other:
        // TLS and other errors without a description fall back to the log code, so the user's
        // message is not blank.
        return error.description.empty() ? LocalNetworkAccess::code(error) : error.description;
    }
    return {};
}

// False while open is still waiting, because the connection is stored only after it became ready.
bool TCPLink::isOpen() const {
    std::lock_guard guard(shared_->lock);
    return shared_->connection != nullptr;
}

// Blocks the calling thread until the state handler settles the attempt or the time runs out. That
// handler is served by the network queue, so waiting on that queue would block the event being
// waited for. The baud rate has no meaning over TCP and is ignored.
void TCPLink::open(int, TaskQueue& queue, DataHandler onData, CloseHandler onClose) {
    if (port_ == 0) throw TCPLinkError::unreachable(host_, port_, "bad port", hint_, std::nullopt);
    NetworkParameters parameters;
    parameters.noDelay = true;
    parameters.connectTimeout = timeout_;
    auto connection = network_->connection(host_, port_, parameters);
    auto attempt = std::make_shared<Attempt>();
    // The connection keeps its state handler, so a strong reference back to it would form a cycle.
    // The attempt is held strongly, as events may arrive after open has returned.
    std::weak_ptr<Shared> weak = shared_;
    std::weak_ptr<NetworkConnection> weakConnection = connection;
    const NetworkConnection* origin = connection.get();
    const std::string host = host_;

    connection->setStateHandler([weak, weakConnection, attempt, origin, host](
                                    NetworkConnection::State state, const std::optional<NetworkError>& error) {
        using State = NetworkConnection::State;
        using Phase = Attempt::Phase;
        std::unique_lock guard(attempt->lock);
        switch (attempt->phase) {
        case Phase::connecting:
            // Waiting with an error ends the attempt just like failed, so a refused port is
            // reported at once instead of after the full time-out. Only a denial may go on
            // waiting.
            if ((state == State::waiting || state == State::failed) && error) {
                std::optional<NetworkPath> path;
                if (auto c = weakConnection.lock()) path = c->currentPath();
                const bool denied = LocalNetworkAccess::isDenied(error, path);
                if (denied) {
                    attempt->denial = LocalNetworkAccess::code(*error);
                    if (state == State::waiting && path && !path->satisfied && path->localNetworkDenied)
                        *attempt->denial += ", path localNetworkDenied";
                    // A denial may still turn into ready; open waits out its time.
                    if (state == State::waiting) return;
                }
                attempt->phase = Phase::failed;
                attempt->words = describe(*error);
                attempt->code = LocalNetworkAccess::code(*error);
                // Unlocked before waking, so that open does not wake only to block on this mutex.
                guard.unlock();
                attempt->woken.notify_all();
            } else if (state == State::ready) {
                attempt->phase = Phase::open;
                guard.unlock();
                attempt->woken.notify_all();
            }
            return;
        case Phase::open: {
            guard.unlock();
            auto s = weak.lock();
            if (!s) return;
            // After opening, a waiting state with an error already counts as a lost connection. A
            // plain cancel is reported without a reason.
            if ((state == State::waiting || state == State::failed) && error)
                tcpLost(s, tcpLostReason(host, *error), origin);
            else if (state == State::cancelled)
                tcpLost(s, std::nullopt, origin);
            return;
        }
        case Phase::failed:
        case Phase::abandoned:
            return;
        }
    });
    // Started only after the handler is set, so no early state change is missed.
    connection->start(*netQueue_);

    bool opened = false;
    bool ranOut = false;
    std::optional<std::string> denial;
    std::string words, code;
    {
        std::unique_lock guard(attempt->lock);
        // The predicate covers a result that arrived before the wait began, as well as spurious
        // wake-ups.
        attempt->woken.wait_for(guard, std::chrono::duration<double>(timeout_),
                                [&] { return attempt->phase != Attempt::Phase::connecting; });
        if (attempt->phase == Attempt::Phase::open) {
            opened = true;
        } else {
            // Read before the phase is overwritten below; a phase still at connecting means the
            // time ran out, not that the network reported a failure.
            ranOut = attempt->phase == Attempt::Phase::connecting;
            words = attempt->words;
            code = attempt->code;
            denial = attempt->denial;
            // A ready event that comes too late now finds a settled attempt and cannot open it.
            attempt->phase = Attempt::Phase::abandoned;
        }
    }
    if (!opened) {
        connection->cancel();
        // Checked before the time-out, because a denied connection that stayed waiting also runs
        // out of time, and the denial is the more useful cause.
        if (denial) throw TCPLinkError::localNetworkDenied(host_, port_, *denial);
        if (ranOut)
            throw TCPLinkError::unreachable(host_, port_, std::nullopt, hint_,
                                            "timed out after " + std::to_string(std::lround(timeout_)) + " s");
        throw TCPLinkError::unreachable(host_, port_, words, hint_, code);
    }
    {
        // Shared is filled only on success, so a failed attempt leaves the link's state untouched.
        // Resetting closeReported gives a reopened link its own close report.
        std::lock_guard guard(shared_->lock);
        shared_->connection = connection;
        shared_->onClose = std::move(onClose);
        shared_->onData = std::make_shared<DataHandler>(std::move(onData));
        shared_->closeQueue = &queue;
        shared_->closeReported = false;
    }
    // Must follow the block above, since the completion discards bytes whose connection is not the
    // stored one.
    tcpReceiveNext(shared_, connection);
}

// Returns without waiting for the send to finish. A closed link throws here, while a later send
// failure ends the link through the close handler.
void TCPLink::write(const std::string& bytes) {
    std::shared_ptr<NetworkConnection> connection;
    {
        std::lock_guard guard(shared_->lock);
        connection = shared_->connection;
    }
    if (!connection) throw TCPLinkError::closed();
    std::weak_ptr<Shared> weak = shared_;
    const NetworkConnection* origin = connection.get();
    const std::string host = host_;
    // Holds the link weakly, so a pending send does not keep a released link's state alive.
    connection->send(bytes, [weak, origin, host](const std::optional<NetworkError>& error) {
        if (!error) return;
        if (auto s = weak.lock()) tcpLost(s, "Couldn't send to " + host + " (" + describe(*error) + ").", origin);
    });
}

void TCPLink::close() {
    std::shared_ptr<NetworkConnection> taken;
    {
        std::lock_guard guard(shared_->lock);
        // Taken out first, so the cancelled event finds no matching connection and is ignored; the
        // report comes from the tcpLost call below.
        taken = std::move(shared_->connection);
        shared_->connection.reset();
    }
    if (taken) taken->cancel();
    // Reports without a reason, which marks an intended close. A second close finds closeReported
    // set and does nothing.
    tcpLost(shared_, std::nullopt, nullptr);
}

} // namespace quarn
