/*
 * Keeps QTimers by id and lets other threads start and cancel them. Off the context's thread,
 * start hands out an id, marks it pending and posts the real work; cancel either marks a pending
 * id or posts its own call. The lock guards only those two id sets, while the table and the closed
 * flag belong to the context's thread.
 */
#include "QuarnPlatform/Tasks/QtTimerTable.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>

#include "QuarnPlatform/Tasks/QtHandOff.h"

#include <QObject>
#include <QThread>
#include <QTimer>

namespace quarn {

QtTimerTable::~QtTimerTable() { clear(); }

std::optional<std::chrono::milliseconds> QtTimerTable::interval(double seconds, bool repeat) {
    // Only positive infinity means never; NaN and negative infinity become 0 below.
    if (std::isinf(seconds) && seconds > 0) return std::nullopt;
    double ms = std::isfinite(seconds) ? std::max(0.0, seconds * 1000) : 0;
    if (repeat) ms = std::max(ms, 1.0);
    // For example, 0.25 s gives 250 ms, a repeat of 0.0004 s is raised from 0.4 to 1 ms, and
    // 3,000,000 s is cut to 2,000,000,000 ms.
    return std::chrono::milliseconds(static_cast<long long>(std::llround(std::min(ms, longestMilliseconds))));
}

void QtTimerTable::start(TaskQueue::TimerId id, double seconds, bool repeat, TaskQueue::Task task) {
    const auto ms = interval(seconds, repeat);
    // No entry is made for a delay that never comes, so a later cancel of this id finds nothing
    // and returns.
    if (!ms) return;
    auto* timer = new QTimer(context_);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeat);
    timer->setInterval(*ms);
    timers_[id] = timer;
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, repeat, timer, task = std::move(task)] {
        // The task may cancel or start timers: the table is settled first, and
        // the timer (which holds this task) is deleted only after it returns.
        if (!repeat && timers_.erase(id)) timer->deleteLater();
        task();
    });
    timer->start();
}

void QtTimerTable::cancel(TaskQueue::TimerId id) {
    const auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    // Deletion waits for the event loop because a repeating timer's own task may be the caller.
    it->second->deleteLater();
    timers_.erase(it);
}

void QtTimerTable::clear() {
    for (auto& [id, timer] : timers_) delete timer;
    timers_.clear();
}

// Held by shared pointer and captured in posted calls, so it outlives the QtQueueTimers object
// while such calls are queued.
struct QtQueueTimers::State {
    explicit State(QtHandOffContext* c) : context(c), live(c) {}
    bool onContextThread() const { return QThread::currentThread() == context->thread(); }

    QtHandOffContext* context;
    QtTimerTable live; // on the context's thread only
    bool closed = false; // likewise
    std::atomic<TaskQueue::TimerId> next{1};
    std::mutex lock;
    std::set<TaskQueue::TimerId> pending;        // asked for, not made yet
    std::set<TaskQueue::TimerId> cancelledEarly; // cancelled while pending
};

QtQueueTimers::QtQueueTimers(QtHandOffContext* context) : state_(std::make_shared<State>(context)) {}

QtQueueTimers::~QtQueueTimers() {
    if (state_->onContextThread()) clear();
}

TaskQueue::TimerId QtQueueTimers::start(double seconds, bool repeat, TaskQueue::Task task) {
    const TaskQueue::TimerId id = state_->next++;
    auto state = state_;
    if (state->onContextThread()) {
        if (!state->closed) state->live.start(id, seconds, repeat, std::move(task));
        return id;
    }
    {
        const std::lock_guard guard(state->lock);
        // Must come before the post: otherwise the work could run first and the id would then stay
        // pending for good.
        state->pending.insert(id);
    }
    // Shared, so the queued call can be copied; it runs once.
    auto work = std::make_shared<TaskQueue::Task>(std::move(task));
    state->context->post([state, id, seconds, repeat, work] {
        {
            const std::lock_guard guard(state->lock);
            // Leaving pending and checking for an early cancel happen under one lock, so a cancel
            // sees the id either still pending or already on its way into the table.
            state->pending.erase(id);
            if (state->cancelledEarly.erase(id)) return;
        }
        if (!state->closed) state->live.start(id, seconds, repeat, std::move(*work));
    });
    return id;
}

void QtQueueTimers::cancel(TaskQueue::TimerId id) {
    auto state = state_;
    {
        const std::lock_guard guard(state->lock);
        if (state->pending.contains(id)) {
            // The table does not know this id yet; the queued start will find the mark and drop
            // the task.
            state->cancelledEarly.insert(id);
            return;
        }
    }
    if (state->onContextThread())
        state->live.cancel(id);
    else
        state->context->post([state, id] { state->live.cancel(id); });
}

void QtQueueTimers::clear() {
    // Starts already queued still run later, and this flag makes them create nothing.
    state_->closed = true;
    state_->live.clear();
}

} // namespace quarn
