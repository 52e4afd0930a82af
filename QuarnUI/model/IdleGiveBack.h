#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

// Hands the allocator's free pages back to the kernel once the model has
// been quiet for a moment after a step that let go of a lot (an undo, a redo,
// a document replaced): the views drop what they showed of it in the turns
// after the step, and the C library keeps those pages resident until asked.
// The trim runs on a worker, as on a large heap it takes tens of milliseconds.
class IdleGiveBack final {
  public:
    // `busy`: calculations still running, whose memory is not free yet.
    IdleGiveBack(TaskQueue& clock, std::function<bool()> busy);
    ~IdleGiveBack();
    IdleGiveBack(const IdleGiveBack&) = delete;
    IdleGiveBack& operator=(const IdleGiveBack&) = delete;

    // Seconds of quiet before the trim.
    static constexpr double quiet = 0.5;
    // Asks for a give-back `quiet` seconds from now; a later ask moves it on.
    void arm();
    // Give-backs finished so far.
    std::uint64_t rounds() const { return rounds_.load(); }

  private:
    void due();

    TaskQueue& clock_;
    std::function<bool()> busy_;
    TaskQueue::TimerId timer_ = 0;
    bool armed_ = false;
    std::thread worker_;
    std::atomic<bool> trimming_ = false;
    std::atomic<std::uint64_t> rounds_ = 0;
};

} // namespace quarn
