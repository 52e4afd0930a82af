#include "QuarnPlatform/Network/PosixNetworkConnection.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "QuarnPlatform/Network/CardHTTP.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

namespace quarn {

namespace {

int socketPendingError(int fd) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

void drainWake(int wake) {
    std::uint64_t value;
    [[maybe_unused]] auto ignored = ::read(wake, &value, sizeof value);
}

} // namespace

PosixNetworkConnection::PosixNetworkConnection(std::string host, std::uint16_t port, NetworkParameters parameters)
    : host_(std::move(host)), port_(port), parameters_(parameters), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PosixNetworkConnection::~PosixNetworkConnection() {
    stop(false);
    if (wake_ >= 0) ::close(wake_);
}

void PosixNetworkConnection::configure(int fd, const NetworkParameters& parameters) {
    const int on = 1;
    if (parameters.noDelay) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (const auto& k = parameters.keepAlive) {
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &k->idle, sizeof k->idle);
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &k->interval, sizeof k->interval);
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &k->probes, sizeof k->probes);
    }
}

void PosixNetworkConnection::setStateHandler(StateHandler handler) {
    std::lock_guard guard(lock_);
    stateHandler_ = std::move(handler);
}

void PosixNetworkConnection::start(TaskQueue& queue) {
    {
        std::lock_guard guard(lock_);
        if (queue_ || cancelled_) return;
        queue_ = &queue;
    }
    postState(State::preparing, std::nullopt);
    thread_ = std::thread([this] { run(); });
}

void PosixNetworkConnection::postState(State state, std::optional<NetworkError> error) {
    StateHandler handler;
    TaskQueue* queue;
    {
        std::lock_guard guard(lock_);
        handler = stateHandler_;
        queue = queue_;
    }
    if (handler && queue) queue->post([handler, state, error] { handler(state, error); });
}

void PosixNetworkConnection::wakeUp() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wake_, &one, sizeof one);
}

void PosixNetworkConnection::send(const std::string& bytes, SendCompletion completion) {
    std::unique_lock guard(lock_);
    if (cancelled_ || !queue_) return;
    if (dead_ || bytes.empty()) {
        auto error = dead_ ? failure_ : std::nullopt;
        if (!error && dead_) error = NetworkError::posix(EPIPE);
        queue_->post([completion = std::move(completion), error] {
            if (completion) completion(error);
        });
        return;
    }
    outbox_.push_back(Outgoing{bytes, 0, std::move(completion)});
    guard.unlock();
    wakeUp();
}

void PosixNetworkConnection::receive(std::size_t, std::size_t maximum, ReceiveCompletion completion) {
    std::unique_lock guard(lock_);
    if (cancelled_ || !queue_) return;
    if (dead_ || ended_) {
        const auto error = dead_ ? failure_ : std::nullopt;
        const bool ended = !dead_;
        queue_->post([completion = std::move(completion), ended, error] {
            if (completion) completion({}, ended, error);
        });
        return;
    }
    receiving_ = std::move(completion);
    receiveMaximum_ = std::max<std::size_t>(1, std::min(maximum, largestReceive));
    guard.unlock();
    wakeUp();
}

void PosixNetworkConnection::stop(bool report) {
    bool already;
    {
        std::lock_guard guard(lock_);
        already = cancelled_;
        cancelled_ = true;
        receiving_.reset();
        outbox_.clear();
    }
    wakeUp();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    if (report && !already) postState(State::cancelled, std::nullopt);
}

void PosixNetworkConnection::cancel() { stop(true); }

std::optional<NetworkPath> PosixNetworkConnection::currentPath() const {
    std::lock_guard guard(lock_);
    return NetworkPath{!dead_, false};
}

void PosixNetworkConnection::run() {
    const int fd = connectSocket();
    if (fd < 0) return;
    serve(fd);
    ::close(fd);
}

int PosixNetworkConnection::connectSocket() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int resolved = getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &list);
    auto giveUp = [this](const NetworkError& error) {
        {
            std::lock_guard guard(lock_);
            if (cancelled_) return -1;
            dead_ = true;
            failure_ = error;
        }
        postState(State::waiting, error);
        return -1;
    };
    if (resolved != 0) return giveUp(resolved == EAI_SYSTEM ? NetworkError::posix(errno) : NetworkError::dns(resolved));
    if (parameters_.tls) {
        // Never fall back to plain text where a secure connection was asked for.
        freeaddrinfo(list);
        return giveUp(NetworkError{NetworkError::Kind::tls, 0, "secure connections aren't available in this build"});
    }

    const int waitMs = parameters_.connectTimeout
                           ? static_cast<int>(std::lround((*parameters_.connectTimeout + connectGrace) * 1000))
                           : -1;
    std::optional<NetworkError> last;
    int connected = -1;
    for (addrinfo* ai = list; ai && connected < 0; ai = ai->ai_next) {
        {
            std::lock_guard guard(lock_);
            if (cancelled_) break;
        }
        const int fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            last = NetworkError::posix(errno);
            continue;
        }
        configure(fd, parameters_);
        int error = ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
            error = ETIMEDOUT;
            while (true) {
                int timeout = -1;
                if (waitMs >= 0) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now());
                    if (left.count() <= 0) break;
                    timeout = static_cast<int>(left.count());
                }
                pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_, POLLIN, 0}};
                const int ready = ::poll(fds, 2, timeout);
                if (ready < 0 && errno == EINTR) continue;
                if (ready < 0) {
                    error = errno;
                    break;
                }
                if (fds[1].revents) {
                    drainWake(wake_);
                    std::lock_guard guard(lock_);
                    if (cancelled_) break;
                }
                if (fds[0].revents) {
                    error = socketPendingError(fd);
                    break;
                }
            }
        }
        if (error == 0) connected = fd;
        else {
            last = NetworkError::posix(error);
            ::close(fd);
        }
    }
    freeaddrinfo(list);
    if (connected < 0) return giveUp(last.value_or(NetworkError::posix(EHOSTUNREACH)));
    {
        std::lock_guard guard(lock_);
        if (cancelled_) {
            ::close(connected);
            return -1;
        }
    }
    postState(State::ready, std::nullopt);
    return connected;
}

void PosixNetworkConnection::serve(int fd) {
    std::vector<char> buffer;
    bool hungUp = false;
    auto fail = [&](int number) {
        const NetworkError error = NetworkError::posix(number);
        std::optional<ReceiveCompletion> receiving;
        std::deque<Outgoing> outbox;
        TaskQueue* queue;
        {
            std::lock_guard guard(lock_);
            if (cancelled_) return;
            dead_ = true;
            failure_ = error;
            receiving = std::move(receiving_);
            receiving_.reset();
            outbox.swap(outbox_);
            queue = queue_;
        }
        if (receiving && *receiving)
            queue->post([completion = std::move(*receiving), error] { completion({}, false, error); });
        for (auto& out : outbox)
            if (out.completion) queue->post([completion = std::move(out.completion), error] { completion(error); });
        postState(State::failed, error);
    };
    while (true) {
        bool wantRead, wantWrite;
        std::size_t maximum;
        {
            std::lock_guard guard(lock_);
            if (cancelled_) return;
            wantRead = receiving_.has_value();
            wantWrite = !outbox_.empty();
            maximum = receiveMaximum_;
        }
        pollfd fds[2] = {{fd, static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0},
                         {wake_, POLLIN, 0}};
        // A hang-up is reported on every poll; wait for a read to take it.
        if (hungUp && !wantRead && !wantWrite) fds[0].fd = -1;
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (fds[1].revents) drainWake(wake_);
        {
            std::lock_guard guard(lock_);
            if (cancelled_) return;
        }
        const short events = fds[0].revents;
        if (events & POLLERR) {
            if (const int error = socketPendingError(fd); error != 0) return fail(error);
        }
        if (events & POLLHUP) hungUp = true;
        if (wantRead && (events & (POLLIN | POLLHUP | POLLERR))) {
            buffer.resize(maximum);
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n < 0) return fail(errno);
            ReceiveCompletion completion;
            TaskQueue* queue;
            {
                std::lock_guard guard(lock_);
                if (cancelled_ || !receiving_) return;
                completion = std::move(*receiving_);
                receiving_.reset();
                if (n == 0) ended_ = true;
                queue = queue_;
            }
            std::string bytes(buffer.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            const bool ended = n == 0;
            queue->post([completion = std::move(completion), bytes = std::move(bytes), ended] {
                if (completion) completion(bytes, ended, std::nullopt);
            });
            if (ended) wantWrite = false;
        }
        if (wantWrite && (events & (POLLOUT | POLLERR | POLLHUP))) {
            std::string pending;
            {
                std::lock_guard guard(lock_);
                if (outbox_.empty()) continue;
                pending.assign(outbox_.front().bytes, outbox_.front().done);
            }
            const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n < 0) return fail(errno);
            SendCompletion completion;
            TaskQueue* queue;
            {
                std::lock_guard guard(lock_);
                if (outbox_.empty()) continue;
                auto& front = outbox_.front();
                front.done += static_cast<std::size_t>(n);
                if (front.done < front.bytes.size()) continue;
                completion = std::move(front.completion);
                outbox_.pop_front();
                queue = queue_;
            }
            if (completion) queue->post([completion = std::move(completion)] { completion(std::nullopt); });
        }
    }
}

std::shared_ptr<NetworkConnection> PosixNetworkConnector::connection(const std::string& host, std::uint16_t port,
                                                                     const NetworkParameters& parameters) {
    return std::make_shared<PosixNetworkConnection>(host, port, parameters);
}

std::unique_ptr<TaskQueue> PosixNetworkConnector::queue(const std::string& label) {
    return std::make_unique<QtTaskQueue>(label);
}

bool PosixNetworkConnector::answers(const std::string& host, std::uint16_t port, double timeout) {
    try {
        ::close(CardHTTP::openSocket(host, port, timeout));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::shared_ptr<NetworkConnector> PosixNetworkConnector::shared() {
    static const auto connector = std::make_shared<PosixNetworkConnector>();
    return connector;
}

} // namespace quarn
