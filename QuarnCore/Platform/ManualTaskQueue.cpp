/*
 * Keeps posted tasks in a queue and timers in a map, both under one mutex, and runs them on
 * whichever thread calls runPending, advance or advanceUntil. Handing work over bumps a counter
 * and signals a condition variable, which is how advanceUntil learns that another thread has added
 * something. Tasks run with the mutex released, so they may post, set timers or cancel them.
 */
#include "QuarnCore/Platform/ManualTaskQueue.h"

#include <algorithm>

namespace quarn {

ManualTaskQueue::ManualTaskQueue(std::string label, double uptime, double wallClock)
    : label_(std::move(label)), uptime_(uptime), wallClock_(wallClock) {}

// Expects the lock held and returns with it released. The hook is copied under the lock but called
// outside it, so it may call back into this queue.
void ManualTaskQueue::wake(std::unique_lock<std::mutex>& locked) {
    ++handed_;
    const std::function<void()> handedOver = handedOver_;
    locked.unlock();
    handedChanged_.notify_all();
    if (handedOver) handedOver();
}

void ManualTaskQueue::post(Task task) {
    std::unique_lock guard(lock_);
    tasks_.push_back(std::move(task));
    wake(guard);
}

void ManualTaskQueue::setHandedOver(std::function<void()> handedOver) {
    std::lock_guard guard(lock_);
    handedOver_ = std::move(handedOver);
}

TaskQueue::TimerId ManualTaskQueue::after(double delay, Task task) {
    std::unique_lock guard(lock_);
    const TimerId id = nextTimer_++;
    timers_[id] = Timer{uptime_ + std::max(delay, 0.0), std::nullopt, std::move(task)};
    wake(guard);
    return id;
}

TaskQueue::TimerId ManualTaskQueue::every(double interval, Task task) {
    std::unique_lock guard(lock_);
    // A step of zero would leave the deadline where it is, and advance would fire the same timer
    // without end.
    const double step = std::max(interval, minimumInterval);
    const TimerId id = nextTimer_++;
    timers_[id] = Timer{uptime_ + step, step, std::move(task)};
    wake(guard);
    return id;
}

bool ManualTaskQueue::advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard guard(lock_);
            // Read before the work runs, so anything handed over during advance or done makes the
            // wait below return at once instead of being missed.
            seen = handed_;
        }
        advance(0);
        if (done()) return true;
        std::unique_lock guard(lock_);
        if (!handedChanged_.wait_until(guard, deadline, [&] { return handed_ != seen; })) {
            // The last check runs unlocked too, since done may query this queue and the mutex is
            // not recursive.
            guard.unlock();
            return done();
        }
    }
}

void ManualTaskQueue::cancel(TimerId timer) {
    std::lock_guard guard(lock_);
    timers_.erase(timer);
}

double ManualTaskQueue::uptime() const {
    std::lock_guard guard(lock_);
    return uptime_;
}

double ManualTaskQueue::wallClock() const {
    std::lock_guard guard(lock_);
    return wallClock_;
}

std::size_t ManualTaskQueue::runPending() {
    std::size_t ran = 0;
    while (true) {
        Task task;
        {
            std::lock_guard guard(lock_);
            if (tasks_.empty())
                break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        ++ran;
    }
    return ran;
}

void ManualTaskQueue::advance(double seconds) {
    runPending();
    double end;
    {
        std::lock_guard guard(lock_);
        end = uptime_ + std::max(seconds, 0.0);
    }
    while (true) {
        Task task;
        {
            std::lock_guard guard(lock_);
            // Earliest deadline first; equal deadlines in the order they were set.
            auto due = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->second.deadline <= end &&
                    (due == timers_.end() || it->second.deadline < due->second.deadline))
                    due = it;
            if (due == timers_.end())
                break;
            // Both clocks move by the same amount: from uptime 2 with a deadline at 5, the wall
            // clock gains 3 before the task runs.
            wallClock_ += due->second.deadline - uptime_;
            uptime_ = due->second.deadline;
            // Copied, because a repeating timer needs its task again. The entry is rescheduled or
            // erased before the task runs, so a task can cancel its own timer.
            task = due->second.task;
            if (due->second.interval)
                due->second.deadline += *due->second.interval;
            else
                timers_.erase(due);
        }
        task();
        // Work the timer posted runs before the next deadline is looked for, with the clocks still
        // at this one.
        runPending();
    }
    std::lock_guard guard(lock_);
    wallClock_ += end - uptime_;
    uptime_ = end;
}

std::size_t ManualTaskQueue::pendingTasks() const {
    std::lock_guard guard(lock_);
    return tasks_.size();
}

std::size_t ManualTaskQueue::activeTimers() const {
    std::lock_guard guard(lock_);
    return timers_.size();
}

} // namespace quarn
