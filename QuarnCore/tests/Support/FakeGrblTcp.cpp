#include "FakeGrblTcp.h"

#include "LoopbackSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quarn::fake {

FakeGrblTcp::FakeGrblTcp(Options options)
    : options_(options), grbl_(options.grbl,
                               [this](const std::string& bytes) {
                                   // Called with the lock held, from the loop or from `with`.
                                   outgoing_.emplace_back(grbl_.now() + options_.replyDelay, bytes);
                               }),
      port_(options.port), epoch_(steadySeconds()) {
    listener_ = loopbackListener(port_);
    if (listener_ < 0) return;
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { loop(); });
}

FakeGrblTcp::~FakeGrblTcp() {
    stop_ = true;
    const std::uint64_t one = 1;
    if (wake_ >= 0) [[maybe_unused]] auto ignored = ::write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    if (wake_ >= 0) ::close(wake_);
}

double FakeGrblTcp::now() const { return steadySeconds() - epoch_; }

void FakeGrblTcp::with(const std::function<void(FakeGrbl&)>& work) {
    std::lock_guard guard(lock_);
    work(grbl_);
    grbl_.advance(now());
    const std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wake_, &one, sizeof one);
}

void FakeGrblTcp::flush(int client, double t) {
    while (!outgoing_.empty() && outgoing_.front().first <= t) {
        const std::string& bytes = outgoing_.front().second;
        sendAll(client, bytes);
        outgoing_.pop_front();
    }
}

void FakeGrblTcp::loop() {
    int client = -1;
    char buffer[4096];
    while (!stop_) {
        int timeout = 50;
        {
            std::lock_guard guard(lock_);
            std::optional<double> next = grbl_.nextEventAt();
            if (!outgoing_.empty() && (!next || outgoing_.front().first < *next)) next = outgoing_.front().first;
            if (next) {
                const double wait = *next - now();
                timeout = wait <= 0 ? 0 : std::min(50, static_cast<int>(std::ceil(wait * 1000)));
            }
        }
        pollfd fds[2] = {{client >= 0 ? client : listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && fds[1].revents) {
            std::uint64_t value;
            [[maybe_unused]] auto ignored = ::read(wake_, &value, sizeof value);
        }
        std::lock_guard guard(lock_);
        const double t = now();
        if (ready > 0 && fds[0].revents) {
            if (client < 0) {
                client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (client >= 0) {
                    const int on = 1;
                    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    ++connections_;
                    outgoing_.clear();
                    if (options_.boots) grbl_.boot(t + options_.bootDelay);
                }
            } else {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n > 0) {
                    grbl_.receive(std::string(buffer, static_cast<std::size_t>(n)), t);
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    ::close(client);
                    client = -1;
                }
            }
        }
        grbl_.advance(t);
        if (client >= 0) flush(client, t);
        else outgoing_.clear();
    }
    if (client >= 0) ::close(client);
}

} // namespace quarn::fake
