#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "QuarnCore/Platform/TaskQueue.h"

class QObject;
class QTimer;

namespace quarn {

class QtHandOffContext;

// The timers of one task queue built on Qt's event loop, by id. Every call
// is made on the thread of `context`, which parents the timers.
class QtTimerTable {
  public:
    explicit QtTimerTable(QObject* context) : context_(context) {}
    // Stops and deletes every timer still pending.
    ~QtTimerTable();
    QtTimerTable(const QtTimerTable&) = delete;
    QtTimerTable& operator=(const QtTimerTable&) = delete;

    // A one-shot leaves the table when it fires; a repeating timer stays until cancelled.
    void start(TaskQueue::TimerId id, double seconds, bool repeat, TaskQueue::Task task);
    // Unknown and fired ids are ignored.
    void cancel(TaskQueue::TimerId id);
    void clear();

    // A delay not a number or below zero is now, a repeat at least 1 ms apart
    // (zero would spin the loop); an infinite delay never comes. Qt counts in
    // int milliseconds, so longer delays are cut to about 23 days.
    static std::optional<std::chrono::milliseconds> interval(double seconds, bool repeat);

    static constexpr double longestMilliseconds = 2.0e9;

  private:
    QObject* context_;
    std::map<TaskQueue::TimerId, QTimer*> timers_;
};

// The timers of a task queue for callers on any thread: an id comes back at
// once, while the table itself is touched only on the thread of `context`
// (calls from elsewhere are posted there), so every timer lives on that
// thread. A timer cancelled before it was made never runs.
class QtQueueTimers {
  public:
    explicit QtQueueTimers(QtHandOffContext* context);
    // Clears, when called on the context's thread.
    ~QtQueueTimers();
    QtQueueTimers(const QtQueueTimers&) = delete;
    QtQueueTimers& operator=(const QtQueueTimers&) = delete;

    TaskQueue::TimerId start(double seconds, bool repeat, TaskQueue::Task task);
    void cancel(TaskQueue::TimerId id);
    // On the context's thread: stops every timer; none starts afterwards.
    void clear();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace quarn
