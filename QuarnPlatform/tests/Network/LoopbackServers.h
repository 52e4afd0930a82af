/*
 * Small blocking socket helpers for loopback tests: a listener, read and send loops, and a
 * one-request HTTP server built from them. Waits go through poll with a limit, so a silent peer
 * ends a read with what has come so far and does not hang the test. The HTTP server runs on its
 * own thread and is stopped and joined by its destructor.
 */
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quarn::loopback {

// A listening socket on 127.0.0.1 with an ephemeral port.
class Listener {
  public:
    // The port in the address is left at 0, so the kernel picks a free one. getsockname reads it
    // back, which has to come after bind.
    explicit Listener(int backlog = 4) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, backlog);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t port() const { return port_; }
    int fd() const { return fd_; }
    // Waits up to `ms` for a connection; -1 when none came.
    int accept(int ms = 10000) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    // True once a connection waits in the accept queue.
    bool hasWaiting(int ms) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    // Setting fd_ to -1 makes a second call do nothing, so the destructor may follow an explicit
    // close().
    void close() {
        if (fd_ >= 0) {
            ::shutdown(fd_, SHUT_RDWR);
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 that nobody listens on.
inline std::uint16_t closedPort() {
    // Binding first finds a port that was free. Once the listener is closed, a connection to it is
    // refused.
    Listener l;
    const std::uint16_t port = l.port();
    l.close();
    return port;
}

// Reads in blocks, so the result may also hold the first body bytes after the blank line. The
// limit applies to each wait, not to the whole head, and a timeout or a close returns the part
// received.
inline std::string readRequestHead(int fd, int ms = 10000) {
    std::string got;
    char buffer[4096];
    while (got.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// Reads until `count` bytes came, the peer closed, or `ms` passed without a byte.
inline std::string readBytes(int fd, std::size_t count, int ms = 10000) {
    std::string got;
    char buffer[4096];
    while (got.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) break;
        // Asking for no more than is still missing leaves later bytes in the socket for the next
        // read. With 5000 wanted and 4096 read, at most 904 are requested.
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - got.size()), 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a closed peer into an error return where SIGPIPE would end the process; the function then
// gives up without telling the caller.
inline void sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Serves one HTTP request on a thread: records the request head, then sends
// the reply and closes, sends it and stalls, or never answers.
class OneShotHttpServer {
  public:
    enum class Mode { replyAndClose, replyAndStall, silent };

    // The thread starts in the constructor's body, after the listener and the other members have
    // been built.
    OneShotHttpServer(std::string reply, Mode mode) : reply_(std::move(reply)), mode_(mode) {
        thread_ = std::thread([this] { serve(); });
    }
    ~OneShotHttpServer() {
        // Must be set before the join: the accept and stall loops look at it about every 20 ms and
        // end on it.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return listener_.port(); }
    std::string request() {
        std::lock_guard g(lock_);
        return request_;
    }

  private:
    void serve() {
        int client = -1;
        while (!stop_ && client < 0) client = listener_.accept(20);
        if (client < 0) return;
        const std::string head = readRequestHead(client);
        {
            std::lock_guard g(lock_);
            request_ = head;
        }
        if (mode_ != Mode::silent) sendAll(client, reply_);
        // In the stalling and silent modes the socket stays open until destruction, so the client
        // sees neither more data nor a close.
        if (mode_ != Mode::replyAndClose)
            while (!stop_) {
                pollfd p{client, POLLIN, 0};
                ::poll(&p, 1, 20);
            }
        ::close(client);
    }

    Listener listener_;
    std::string reply_;
    Mode mode_;
    std::mutex lock_;
    std::string request_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace quarn::loopback
