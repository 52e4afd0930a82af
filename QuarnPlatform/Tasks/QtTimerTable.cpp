#include "QuarnPlatform/Tasks/QtTimerTable.h"

#include <algorithm>
#include <cmath>

#include <QObject>
#include <QTimer>

namespace quarn {

QtTimerTable::~QtTimerTable() { clear(); }

std::optional<std::chrono::milliseconds> QtTimerTable::interval(double seconds, bool repeat) {
    if (std::isinf(seconds) && seconds > 0) return std::nullopt;
    double ms = std::isfinite(seconds) ? std::max(0.0, seconds * 1000) : 0;
    if (repeat) ms = std::max(ms, 1.0);
    return std::chrono::milliseconds(static_cast<long long>(std::llround(std::min(ms, longestMilliseconds))));
}

void QtTimerTable::start(TaskQueue::TimerId id, double seconds, bool repeat, TaskQueue::Task task) {
    const auto ms = interval(seconds, repeat);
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
    it->second->deleteLater();
    timers_.erase(it);
}

void QtTimerTable::clear() {
    for (auto& [id, timer] : timers_) delete timer;
    timers_.clear();
}

} // namespace quarn
