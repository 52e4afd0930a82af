#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace quarn::fake {

// The controller's main queue: the test thread runs it, and waits for posts between runs.
class WaitedMainQueue : public ManualTaskQueue {
  public:
    WaitedMainQueue() : ManualTaskQueue("com.quarn.main", 100, 700000000) {}
    void post(Task task) override {
        ManualTaskQueue::post(std::move(task));
        std::lock_guard g(lock_);
        ++posts_;
        posted_.notify_all();
    }
    // Runs what arrives until the condition holds or the time is up.
    template <class Condition> bool runUntil(Condition condition, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::uint64_t seen = 0;
        while (true) {
            {
                std::lock_guard g(lock_);
                seen = posts_;
            }
            runPending();
            if (condition()) return true;
            std::unique_lock g(lock_);
            if (!posted_.wait_until(g, deadline, [&] { return posts_ != seen; })) return condition();
        }
    }

  private:
    std::mutex lock_;
    std::condition_variable posted_;
    std::uint64_t posts_ = 0;
};

} // namespace quarn::fake
