#include "QuarnUI/model/IdleGiveBack.h"

#include <utility>

#include "QuarnCore/Foundation/ProcessMemory.h"

namespace quarn {

IdleGiveBack::IdleGiveBack(TaskQueue& clock, std::function<bool()> busy) : clock_(clock), busy_(std::move(busy)) {}

IdleGiveBack::~IdleGiveBack() {
    if (armed_) clock_.cancel(timer_);
    if (worker_.joinable()) worker_.join();
}

void IdleGiveBack::arm() {
    if (armed_) clock_.cancel(timer_);
    armed_ = true;
    timer_ = clock_.after(quiet, [this] { due(); });
}

void IdleGiveBack::due() {
    armed_ = false;
    // What a running calculation holds goes with its result; a trim still at
    // work would only take the allocator's locks again.
    if ((busy_ && busy_()) || trimming_.load()) {
        arm();
        return;
    }
    if (worker_.joinable()) worker_.join();
    trimming_ = true;
    worker_ = std::thread([this] {
        ProcessMemory::giveBack();
        ++rounds_;
        trimming_ = false;
    });
}

} // namespace quarn
