#include "QuarnUI/model/MainQueue.h"

#include <chrono>
#include <cmath>

#include <QObject>
#include <QTimer>

namespace quarn {

namespace {
// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
constexpr double referenceDateOffset = 978307200;
} // namespace

MainQueue::MainQueue(std::string label) : label_(std::move(label)), context_(std::make_unique<QObject>()) {}

MainQueue::~MainQueue() = default; // the timers are children of the context

void MainQueue::post(Task task) {
    QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
}

TaskQueue::TimerId MainQueue::after(double delay, Task task) { return schedule(delay, false, std::move(task)); }

TaskQueue::TimerId MainQueue::every(double interval, Task task) { return schedule(interval, true, std::move(task)); }

TaskQueue::TimerId MainQueue::schedule(double seconds, bool repeat, Task task) {
    const TimerId id = nextTimer_++;
    auto* timer = new QTimer(context_.get());
    timer->setSingleShot(!repeat);
    timer->setTimerType(Qt::PreciseTimer);
    const double ms = std::isfinite(seconds) ? std::max(0.0, seconds * 1000) : 0;
    timer->setInterval(static_cast<int>(std::min(ms, 2.0e9)));
    QObject::connect(timer, &QTimer::timeout, context_.get(), [this, id, repeat, task = std::move(task)] {
        if (!repeat) {
            auto it = timers_.find(id);
            if (it != timers_.end()) {
                it->second->deleteLater();
                timers_.erase(it);
            }
        }
        task();
    });
    timers_[id] = timer;
    timer->start();
    return id;
}

void MainQueue::cancel(TimerId timer) {
    auto it = timers_.find(timer);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

double MainQueue::uptime() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double MainQueue::wallClock() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
           referenceDateOffset;
}

} // namespace quarn
