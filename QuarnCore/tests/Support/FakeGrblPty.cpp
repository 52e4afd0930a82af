#include "FakeGrblPty.h"
#include "PtyMaster.h"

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

FakeGrblPty::FakeGrblPty(FakeGrbl::Options options, double bootDelay)
    : grbl_(options,
            [this](const std::string& bytes) {
                writeAllToPty(master_, bytes);
            }),
      bootDelay_(bootDelay), epoch_(ptySteadySeconds()) {
    master_ = openPtyMaster(path_);
    if (master_ < 0) return;
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { loop(); });
}

FakeGrblPty::~FakeGrblPty() {
    stop_ = true;
    wakePty(wake_);
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) ::close(master_);
    if (wake_ >= 0) ::close(wake_);
}

double FakeGrblPty::now() const { return ptySteadySeconds() - epoch_; }

void FakeGrblPty::with(const std::function<void(FakeGrbl&)>& work) {
    std::lock_guard guard(lock_);
    work(grbl_);
    grbl_.advance(now());
    wakePty(wake_);
}

void FakeGrblPty::unplug() {
    std::lock_guard guard(lock_);
    grbl_.unplug();
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    wakePty(wake_);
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
