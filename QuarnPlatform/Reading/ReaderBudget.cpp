#include "QuarnPlatform/Reading/ReaderBudget.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

int programsWithin(std::int64_t budgetBytes, std::int64_t eachBytes) {
    if (eachBytes <= 0) return 1;
    return int(std::clamp<std::int64_t>(budgetBytes / eachBytes, 1, 1 << 10));
}

ProgramSlots::Slot& ProgramSlots::Slot::operator=(Slot&& other) noexcept {
    if (this != &other) {
        release();
        owner_ = other.owner_;
        other.owner_ = nullptr;
    }
    return *this;
}

void ProgramSlots::Slot::release() {
    if (owner_) owner_->release();
    owner_ = nullptr;
}

ProgramSlots::Slot ProgramSlots::tryTake() {
    std::lock_guard lock(mutex_);
    if (held_ >= most_) return {};
    ++held_;
    return Slot(this);
}

ProgramSlots::Slot ProgramSlots::take(std::uint64_t seen) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ < most_ || changes_ != seen; });
    if (held_ >= most_) return {};
    ++held_;
    return Slot(this);
}

void ProgramSlots::giveBack() {
    {
        std::lock_guard lock(mutex_);
        ++changes_;
    }
    changed_.notify_all();
}

std::uint64_t ProgramSlots::changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

int ProgramSlots::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

void ProgramSlots::release() {
    {
        std::lock_guard lock(mutex_);
        --held_;
        ++changes_;
    }
    changed_.notify_all();
}

SharedSlots::Held& SharedSlots::Held::operator=(Held&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

SharedSlots::Held::~Held() {
    if (fd_ >= 0) ::close(fd_);
}

SharedSlots::SharedSlots(std::string folder, int most) : folder_(std::move(folder)), most_(std::max(most, 1)) {}

SharedSlots::Held SharedSlots::tryTake() const {
    for (int k = 0; k < most_; ++k) {
        // Opened for each take: a lock is its open file's, so two reads of one
        // process through one descriptor would both seem to hold it.
        const std::string path = folder_ + "/slot-" + std::to_string(k);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Held(fd);
        ::close(fd);
    }
    return {};
}

SharedSlots::Held SharedSlots::take(std::chrono::milliseconds longest) const {
    if (folder_.empty()) return {};
    // Another process's read gives its slot back with no word to this one:
    // looked at again shortly, far less than a read takes.
    constexpr auto lookAgain = std::chrono::milliseconds(5);
    const auto deadline = std::chrono::steady_clock::now() + longest;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Held slot = tryTake(); slot.held()) return slot;
        struct stat there {};
        // A folder gone (or never made) limits nothing rather than every read for good.
        if (::stat(folder_.c_str(), &there) != 0) return {};
        std::this_thread::sleep_for(lookAgain);
    }
    return {};
}

std::string sharedSlotsFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') return {};
    const std::string folder = std::string(runtime) + "/tavren-reading";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat made {};
    // The user's own folder, not one another user put there.
    if (::lstat(folder.c_str(), &made) != 0 || !S_ISDIR(made.st_mode) || made.st_uid != ::getuid()) return {};
    return folder;
}

} // namespace quarn
