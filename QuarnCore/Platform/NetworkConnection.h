#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

class TaskQueue;

// A failure reported by the network layer, by kind: a POSIX error number, a
// name-service code, a TLS status, or anything else with its own words.
struct NetworkError {
    enum class Kind { posix, dns, tls, other };
    Kind kind = Kind::other;
    int code = 0;
    std::string description; // the words of an `other` error

    static NetworkError posix(int number) { return {Kind::posix, number, {}}; }
    static NetworkError dns(int code) { return {Kind::dns, code, {}}; }
    // A peer whose certificate no trusted authority vouches for, named by its SHA-256
    // fingerprint (upper-case hex pairs joined by ":") so the user can compare it.
    static NetworkError untrusted(const std::string& fingerprint) {
        return {Kind::tls, 0, "The controller's certificate isn't one this computer trusts (SHA-256 " + fingerprint + ")."};
    }
    // A certificate refused for its dates or its name, however it is trusted.
    static NetworkError expired(const std::string& fingerprint) {
        return {Kind::tls, 0, "The controller's certificate has expired (SHA-256 " + fingerprint + ")."};
    }
    static NetworkError notYetValid(const std::string& fingerprint) {
        return {Kind::tls, 0, "The controller's certificate isn't valid yet (SHA-256 " + fingerprint + ")."};
    }
    static NetworkError otherHost(const std::string& host, const std::string& fingerprint) {
        return {Kind::tls, 0,
                "The controller's certificate is for another host, not " + host + " (SHA-256 " + fingerprint + ")."};
    }
    bool operator==(const NetworkError&) const = default;
};

// The route a connection would take; unsatisfied when no route is usable.
struct NetworkPath {
    bool satisfied = true;
    bool localNetworkDenied = false; // unsatisfied because local-network access was refused
};

// One client connection of the network layer. Its state changes and every
// completion are delivered on the queue given to start.
class NetworkConnection {
  public:
    enum class State { setup, preparing, waiting, ready, failed, cancelled };
    using StateHandler = std::function<void(State state, const std::optional<NetworkError>& error)>;
    using SendCompletion = std::function<void(const std::optional<NetworkError>& error)>;
    // `ended` is true once the peer has closed its side and every byte was given.
    using ReceiveCompletion =
        std::function<void(const std::string& bytes, bool ended, const std::optional<NetworkError>& error)>;

    static constexpr std::size_t largestReceive = 65536;

    virtual ~NetworkConnection() = default;

    // Set before start.
    virtual void setStateHandler(StateHandler handler) = 0;
    virtual void start(TaskQueue& queue) = 0;
    // Queues the bytes as one message; the completion says whether they went out.
    virtual void send(const std::string& bytes, SendCompletion completion) = 0;
    // One request of `minimum` to `maximum` bytes.
    virtual void receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion) = 0;
    // Stops the connection; once it returns nothing more is posted but the cancelled state.
    virtual void cancel() = 0;
    virtual std::optional<NetworkPath> currentPath() const = 0;
};

struct NetworkParameters {
    // TCP keep-alive probes, so a peer that lost power ends the connection.
    struct KeepAlive {
        int idle = 10;    // seconds of silence before the first probe
        int interval = 5; // seconds between probes
        int probes = 3;   // unanswered probes before the connection fails
        bool operator==(const KeepAlive&) const = default;
    };
    bool noDelay = false;
    std::optional<double> connectTimeout; // seconds
    bool tls = false;                     // verified against the system's trusted certificates
    std::optional<KeepAlive> keepAlive;
};

// Makes connections and the serial queues their events arrive on.
class NetworkConnector {
  public:
    virtual ~NetworkConnector() = default;
    virtual std::shared_ptr<NetworkConnection> connection(const std::string& host, std::uint16_t port,
                                                          const NetworkParameters& parameters) = 0;
    virtual std::unique_ptr<TaskQueue> queue(const std::string& label) = 0;
    // Whether a plain TCP connection to host and port succeeds within `timeout` seconds.
    virtual bool answers(const std::string& host, std::uint16_t port, double timeout) = 0;
};

} // namespace quarn
