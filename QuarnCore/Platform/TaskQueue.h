#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quarn {

// A serial queue: posted tasks run one at a time, in order, and timers fire
// on the same queue. Code confined to a queue reads its clocks from it.
class TaskQueue {
  public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;

    virtual ~TaskQueue() = default;

    // "com.quarn.grbl", "com.quarn.macro", …
    virtual const std::string& label() const = 0;
    virtual void post(Task task) = 0;
    // Runs the task once, `delay` seconds from now.
    virtual TimerId after(double delay, Task task) = 0;
    // Runs the task every `interval` seconds, the first time one interval from now.
    virtual TimerId every(double interval, Task task) = 0;
    // Cancelling a timer that fired or does not exist does nothing.
    virtual void cancel(TimerId timer) = 0;
    // Seconds of monotonic uptime.
    virtual double uptime() const = 0;
    // Seconds since 2001-01-01 00:00:00 UTC.
    virtual double wallClock() const = 0;
};

} // namespace quarn
