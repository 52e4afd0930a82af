/*
 * Adapts the Qt event loop to the task queue interface: posted tasks go through a hand-off
 * context, and timers go to a timer table built on that same context.
 */
#include "QuarnUI/model/MainQueue.h"

#include <chrono>

#include "QuarnPlatform/Tasks/QtHandOff.h"
#include "QuarnPlatform/Tasks/QtTimerTable.h"

namespace quarn {

namespace {
// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
constexpr double referenceDateOffset = 978307200;
} // namespace

// The timers receive a raw pointer to the context, so the context must be initialized first, which
// follows from the order of the members.
MainQueue::MainQueue(std::string label)
    : label_(std::move(label)), context_(std::make_unique<QtHandOffContext>()),
      timers_(std::make_unique<QtQueueTimers>(context_.get())) {}

MainQueue::~MainQueue() = default;

void MainQueue::post(Task task) {
    context_->post(std::move(task));
}

TaskQueue::TimerId MainQueue::after(double delay, Task task) { return timers_->start(delay, false, std::move(task)); }

TaskQueue::TimerId MainQueue::every(double interval, Task task) { return timers_->start(interval, true, std::move(task)); }

void MainQueue::cancel(TimerId timer) { timers_->cancel(timer); }

// Counts from an arbitrary start, so only differences between two readings mean anything.
double MainQueue::uptime() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds since the 2001 reference date: Unix time 978307260 gives 60, and earlier moments are
// negative.
double MainQueue::wallClock() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
           referenceDateOffset;
}

} // namespace quarn
