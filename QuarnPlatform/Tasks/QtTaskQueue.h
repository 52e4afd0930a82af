#pragma once

#include <memory>
#include <string>

#include "QuarnCore/Platform/TaskQueue.h"

class QThread;

namespace quarn {

class QtHandOffContext;
class QtQueueTimers;

// A serial task queue on a thread of its own, running Qt's event loop; timers
// are QTimers on that thread. Uptime is the steady clock, wall time the system clock.
class QtTaskQueue : public TaskQueue {
  public:
    explicit QtTaskQueue(std::string label);
    // Stops the thread; tasks and timers still pending are dropped.
    ~QtTaskQueue() override;
    QtTaskQueue(const QtTaskQueue&) = delete;
    QtTaskQueue& operator=(const QtTaskQueue&) = delete;

    const std::string& label() const override { return label_; }
    void post(Task task) override;
    TimerId after(double delay, Task task) override;
    TimerId every(double interval, Task task) override;
    void cancel(TimerId timer) override;
    double uptime() const override;
    double wallClock() const override;

    bool isCurrent() const;

  private:
    std::string label_;
    QThread* thread_ = nullptr;
    QtHandOffContext* context_ = nullptr;
    std::unique_ptr<QtQueueTimers> timers_;
};

} // namespace quarn
