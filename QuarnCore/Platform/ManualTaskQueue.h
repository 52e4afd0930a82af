#pragma once

#include <deque>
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
    std::map<TimerId, Timer> timers_;
    TimerId nextTimer_ = 1;
};

} // namespace quarn
