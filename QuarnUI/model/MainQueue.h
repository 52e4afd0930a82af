#pragma once

#include <memory>
#include <string>

#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

class QtHandOffContext;
class QtQueueTimers;

// The application's clock: the main thread's event loop as a task queue.
// Posted tasks and timers run on the thread that made the queue, whichever
// thread asks for them; uptime is the steady clock and wall time the system
// clock. Tests use ManualTaskQueue in its place.
class MainQueue final : public TaskQueue {
public:
    explicit MainQueue(std::string label = "com.quarn.main");
    ~MainQueue() override;
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    const std::string& label() const override { return label_; }
    void post(Task task) override;
    TimerId after(double delay, Task task) override;
    TimerId every(double interval, Task task) override;
    void cancel(TimerId timer) override;
    double uptime() const override;
    double wallClock() const override;

private:
    std::string label_;
    std::unique_ptr<QtHandOffContext> context_;
    std::unique_ptr<QtQueueTimers> timers_; // declared after the context: goes first
};

} // namespace quarn
