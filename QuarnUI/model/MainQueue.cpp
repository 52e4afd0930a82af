#include "QuarnUI/model/MainQueue.h"

#include <chrono>

#include <QObject>

#include "QuarnPlatform/Tasks/QtTimerTable.h"

namespace quarn {

namespace {
// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
constexpr double referenceDateOffset = 978307200;
} // namespace

MainQueue::MainQueue(std::string label)
    : label_(std::move(label)), context_(std::make_unique<QObject>()),
      timers_(std::make_unique<QtTimerTable>(context_.get())) {}

MainQueue::~MainQueue() = default;

void MainQueue::post(Task task) {
    QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
}

TaskQueue::TimerId MainQueue::after(double delay, Task task) {
    const TimerId id = nextTimer_++;
    timers_->start(id, delay, false, std::move(task));
    return id;
}

TaskQueue::TimerId MainQueue::every(double interval, Task task) {
    const TimerId id = nextTimer_++;
    timers_->start(id, interval, true, std::move(task));
    return id;
}

void MainQueue::cancel(TimerId timer) { timers_->cancel(timer); }

double MainQueue::uptime() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double MainQueue::wallClock() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
           referenceDateOffset;
}

} // namespace quarn
