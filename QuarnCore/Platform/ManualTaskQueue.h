#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

// A task queue that runs only when told to, with clocks that move only when
// advanced, so protocol tests never sleep.
class ManualTaskQueue : public TaskQueue {
  public:
    // Repeating timers never fire more often than this.
    static constexpr double minimumInterval = 0.001;

    explicit ManualTaskQueue(std::string label = "com.quarn.test", double uptime = 0, double wallClock = 0);

    const std::string& label() const override { return label_; }
    void post(Task task) override;
    TimerId after(double delay, Task task) override;
    TimerId every(double interval, Task task) override;
    void cancel(TimerId timer) override;
    double uptime() const override;
    double wallClock() const override;

    // Runs posted tasks, and those they post, in order; returns how many ran.
    std::size_t runPending();
    // Runs pending tasks, then moves both clocks forward, firing due timers in
    // deadline order, each with the clocks at its deadline.
    void advance(double seconds);
    std::size_t pendingTasks() const;
    std::size_t activeTimers() const;
    // Runs what is pending and due now (as advance(0)) until `done` holds,
    // between turns blocking until a task or timer is handed over; whether
    // `done` held before `within` passed. For work that reaches this queue
    // from other threads, without a sleep.
    bool advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds within);
    // Called on the handing thread after each task or timer is handed over:
    // wakes a test that waits on another loop (Qt's) when a worker posts here.
    void setHandedOver(std::function<void()> handedOver);

  private:
    struct Timer {
        double deadline = 0;
        std::optional<double> interval;
        Task task;
    };

    mutable std::mutex lock_;
    std::string label_;
    double uptime_;
    double wallClock_;
    std::deque<Task> tasks_;
    std::uint64_t handed_ = 0; // tasks and timers handed over so far
    std::condition_variable handedChanged_;
    std::function<void()> handedOver_;
    void wake(std::unique_lock<std::mutex>& locked);
    std::map<TimerId, Timer> timers_;
    TimerId nextTimer_ = 1;
};

} // namespace quarn
