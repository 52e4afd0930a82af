#include "FakeGrblPty.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace quarn::fake {

namespace {
double ptySteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

FakeGrblPty::FakeGrblPty(FakeGrbl::Options options, double bootDelay)
    : grbl_(options,
            [this](const std::string& bytes) {
                std::size_t done = 0;
                while (done < bytes.size() && master_ >= 0) {
                    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
                    if (n > 0) done += static_cast<std::size_t>(n);
                    else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
                    else ::usleep(100);
                }
            }),
      bootDelay_(bootDelay), epoch_(ptySteadySeconds()) {
    int slave = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master_, &slave, name, &raw, nullptr) != 0) return;
    path_ = name;
    ::fchmod(slave, 0666);
    ::close(slave);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { loop(); });
}

FakeGrblPty::~FakeGrblPty() {
    stop_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) ::close(master_);
    if (wake_ >= 0) ::close(wake_);
}

double FakeGrblPty::now() const { return ptySteadySeconds() - epoch_; }

void FakeGrblPty::with(const std::function<void(FakeGrbl&)>& work) {
    std::lock_guard guard(lock_);
    work(grbl_);
    grbl_.advance(now());
    const std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wake_, &one, sizeof one);
}

void FakeGrblPty::unplug() {
    std::lock_guard guard(lock_);
    grbl_.unplug();
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wake_, &one, sizeof one);
}

void FakeGrblPty::loop() {
    bool opened = false;
    char buffer[4096];
    while (!stop_) {
        int timeout = 50;
        int fd;
        {
            std::lock_guard guard(lock_);
            fd = master_;
            if (auto next = grbl_.nextEventAt()) {
                const double wait = *next - now();
                timeout = wait <= 0 ? 0 : std::min(50, static_cast<int>(std::ceil(wait * 1000)));
            }
        }
        if (fd < 0) return;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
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
            if (!opened && !hangUp && ready >= 0) {
                opened = true;
                grbl_.boot(now() + bootDelay_);
            }
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n > 0) grbl_.receive(std::string(buffer, static_cast<std::size_t>(n)), now());
            }
            grbl_.advance(now());
        }
        if (hangUp) ::usleep(1000);
    }
}

} // namespace quarn::fake
