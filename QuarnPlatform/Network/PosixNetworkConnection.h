#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "QuarnCore/Platform/NetworkConnection.h"

namespace quarn {

// A TCP client connection over POSIX sockets, with a thread of its own that
// resolves, connects, receives and sends, and posts every event on the queue
// given to start. A refused or unreachable connect, and a name that does not
// resolve, are "waiting" with the error; a lost established connection is "failed".
// With `tls` the connection speaks TLS through OpenSSL, checking the peer's chain
// and name against the system's trusted certificates, plus `extraCA` (PEM) when
// given (tests).
class PosixNetworkConnection : public NetworkConnection {
  public:
    // The link's own wait decides a connect time-out; the socket is given this much longer.
    static constexpr double connectGrace = 0.5;

    PosixNetworkConnection(std::string host, std::uint16_t port, NetworkParameters parameters,
                           std::optional<std::string> extraCA = std::nullopt);
    ~PosixNetworkConnection() override;
    // The socket options the parameters ask for (no delay, keep-alive), set on a new socket.
    static void configure(int fd, const NetworkParameters& parameters);
    PosixNetworkConnection(const PosixNetworkConnection&) = delete;
    PosixNetworkConnection& operator=(const PosixNetworkConnection&) = delete;

    void setStateHandler(StateHandler handler) override;
    void start(TaskQueue& queue) override;
    void send(const std::string& bytes, SendCompletion completion) override;
    void receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion) override;
    void cancel() override;
    std::optional<NetworkPath> currentPath() const override;

  private:
    struct Outgoing {
        std::string bytes;
        std::size_t done = 0;
        SendCompletion completion;
    };

    struct Tls;

    void run();
    int connectSocket(); // -1 when the thread should stop
    bool handshake(int fd, Tls& tls); // false when the thread should stop
    void serve(int fd, Tls* tls);
    void postState(State state, std::optional<NetworkError> error);
    void wakeUp();
    void stop(bool report);

    std::string host_;
    std::uint16_t port_;
    NetworkParameters parameters_;
    std::optional<std::string> extraCA_;
    mutable std::mutex lock_;
    StateHandler stateHandler_;
    TaskQueue* queue_ = nullptr;
    int wake_ = -1;
    bool cancelled_ = false;
    bool dead_ = false;  // failed or ended for good
    bool ended_ = false; // the peer closed its side
    std::optional<NetworkError> failure_;
    std::optional<ReceiveCompletion> receiving_;
    std::size_t receiveMaximum_ = largestReceive;
    std::deque<Outgoing> outbox_;
    // Held while the worker is started or joined: a stop on the queue's
    // thread may come before start() has finished storing it.
    std::mutex joining_;
    std::thread thread_;
};

// Makes POSIX connections and Qt task queues for them.
class PosixNetworkConnector : public NetworkConnector {
  public:
    // `extraCA` (PEM) is trusted besides the system's certificates: tests only.
    explicit PosixNetworkConnector(std::optional<std::string> extraCA = std::nullopt) : extraCA_(std::move(extraCA)) {}
    std::shared_ptr<NetworkConnection> connection(const std::string& host, std::uint16_t port,
                                                  const NetworkParameters& parameters) override;
    std::unique_ptr<TaskQueue> queue(const std::string& label) override;
    bool answers(const std::string& host, std::uint16_t port, double timeout) override;

    static std::shared_ptr<NetworkConnector> shared();

  private:
    std::optional<std::string> extraCA_;
};

} // namespace quarn
