#include "FakeMarlinPty.h"
#include "PtyMaster.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <time.h>
#include <termios.h>
#include <unistd.h>

namespace quarn::fake {

FakeMarlinPty::FakeMarlinPty(FakeMarlin::Options options, double bootDelay, double byteTime)
    : marlin_(std::move(options)), bootDelay_(bootDelay), byteTime_(byteTime), epoch_(ptySteadySeconds()) {
    master_ = openPtyMaster(path_);
    if (master_ < 0) return;
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { loop(); });
}

FakeMarlinPty::~FakeMarlinPty() {
    stop_ = true;
    wakePty(wake_);
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) ::close(master_);
    if (wake_ >= 0) ::close(wake_);
}

double FakeMarlinPty::now() const { return ptySteadySeconds() - epoch_; }

void FakeMarlinPty::with(const std::function<void(FakeMarlin&)>& work) {
    std::lock_guard guard(lock_);
    work(marlin_);
}

std::vector<double> FakeMarlinPty::turnarounds() {
    std::lock_guard guard(lock_);
    return turnarounds_;
}

void FakeMarlinPty::unplug() {
    std::lock_guard guard(lock_);
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    wakePty(wake_);
}

void FakeMarlinPty::send(const std::string& bytes) {
    if (bytes.empty()) return;
    if (byteTime_ > 0) {
        pace(bytes, now());
        return;
    }
    writeAllToPty(master_, bytes);
    if (bytes.size() >= 3 && bytes.compare(bytes.size() - 3, 3, "ok\n") == 0) okSentAt_ = now();
}

// Queues the board's answer behind what is still on the wire.
void FakeMarlinPty::pace(const std::string& bytes, double at) {
    double t = std::max(at, outboundFree_);
    for (char c : bytes) outbound_.emplace_back(t += byteTime_, c);
    outboundFree_ = t;
}

std::optional<double> FakeMarlinPty::nextDue() const {
    std::optional<double> due;
    if (!inbound_.empty()) due = inbound_.front().first;
    if (!outbound_.empty()) due = due ? std::min(*due, outbound_.front().first) : outbound_.front().first;
    return due;
}

void FakeMarlinPty::flushDue(double at) {
    // The board answers when the last byte came off the wire, however late
    // this thread woke, so its own scheduling does not slow the wire.
    std::string arrived;
    double last = at;
    while (!inbound_.empty() && inbound_.front().first <= at) {
        last = inbound_.front().first;
        arrived += inbound_.front().second;
        inbound_.pop_front();
    }
    if (!arrived.empty()) pace(marlin_.receive(arrived, last), last);
    std::string leaving;
    while (!outbound_.empty() && outbound_.front().first <= at) {
        leaving += outbound_.front().second;
        outbound_.pop_front();
    }
    if (!leaving.empty()) {
        writeAllToPty(master_, leaving);
        if (leaving.size() >= 3 && leaving.compare(leaving.size() - 3, 3, "ok\n") == 0 && outbound_.empty())
            okSentAt_ = now();
    }
}

void FakeMarlinPty::loop() {
    std::optional<double> bootAt;
    bool booted = false;
    char buffer[4096];
    while (!stop_) {
        double timeout = 0.02;
        int fd;
        {
            std::lock_guard guard(lock_);
            fd = master_;
            std::optional<double> next = marlin_.nextEvent();
            if (bootAt && !booted) next = next ? std::min(*next, *bootAt) : *bootAt;
            if (auto due = nextDue()) next = next ? std::min(*next, *due) : *due;
            if (next) timeout = std::clamp(*next - now(), 0.0, 0.02);
        }
        if (fd < 0) return;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
        timespec wait{0, static_cast<long>(timeout * 1e9)};
        const int ready = ::ppoll(fds, 2, &wait, nullptr);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents) {
            std::uint64_t value;
            [[maybe_unused]] auto ignored = ::read(wake_, &value, sizeof value);
        }
        // Without a slave open the master reports a hang-up.
        const bool hangUp = ready > 0 && (fds[0].revents & POLLHUP) && !(fds[0].revents & POLLIN);
        {
            std::lock_guard guard(lock_);
            if (master_ < 0) return;
            const double t = now();
            if (!bootAt && !hangUp && ready >= 0) bootAt = t + bootDelay_;
            if (bootAt && !booted && t >= *bootAt) {
                booted = true;
                send(marlin_.boot());
            }
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n > 0) {
                    if (okSentAt_) {
                        turnarounds_.push_back(t - *okSentAt_);
                        okSentAt_.reset();
                    }
                    const std::string bytes(buffer, static_cast<std::size_t>(n));
                    if (byteTime_ > 0) {
                        double arrival = std::max(t, inboundFree_);
                        for (char c : bytes) inbound_.emplace_back(arrival += byteTime_, c);
                        inboundFree_ = arrival;
                    } else {
                        send(marlin_.receive(bytes, t));
                    }
                }
            }
            if (byteTime_ > 0) flushDue(t);
            send(marlin_.advance(t));
            if (byteTime_ > 0) flushDue(t);
        }
        timespec cpu{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        boardCpu_ = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
        if (hangUp) ::usleep(1000);
    }
}

} // namespace quarn::fake
