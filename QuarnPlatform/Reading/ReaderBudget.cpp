#include "QuarnPlatform/Reading/ReaderBudget.h"

#include <algorithm>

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

} // namespace quarn
