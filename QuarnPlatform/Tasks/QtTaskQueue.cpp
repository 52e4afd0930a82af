/*
 * Runs tasks one after another on an owned thread by posting them to a context object that lives
 * there. Timers go through a table bound to the same context, so their tasks never overlap posted
 * ones.
 */
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

#include "QuarnPlatform/Tasks/QtHandOff.h"
#include "QuarnPlatform/Tasks/QtTimerTable.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <chrono>

namespace quarn {

QtTaskQueue::QtTaskQueue(std::string label) : label_(std::move(label)) {
    thread_ = new QThread();
    thread_->setObjectName(QString::fromStdString(label_));
    context_ = new QtHandOffContext();
    timers_ = std::make_unique<QtQueueTimers>(context_);
    // Moved before the thread starts, so that queued work and timers are delivered on the new
    // thread; Qt moves only objects without a parent.
    context_->moveToThread(thread_);
    thread_->start();
}

QtTaskQueue::~QtTaskQueue() {
    // QTimer objects must be stopped on their own thread, so this runs there while its loop still
    // turns.
    auto stopAll = [this] { timers_->clear(); };
    if (isCurrent())
        stopAll();
    else
        context_->run(stopAll);
    // The loop has to end before the context is deleted, or a queued call could still reach it.
    QtHandOffContext::finish(thread_);
    timers_.reset();
    delete context_;
    delete thread_;
}

bool QtTaskQueue::isCurrent() const { return QThread::currentThread() == thread_; }

void QtTaskQueue::post(Task task) {
    context_->post(std::move(task));
}

TaskQueue::TimerId QtTaskQueue::after(double delay, Task task) { return timers_->start(delay, false, std::move(task)); }

TaskQueue::TimerId QtTaskQueue::every(double interval, Task task) { return timers_->start(interval, true, std::move(task)); }

void QtTaskQueue::cancel(TimerId id) { timers_->cancel(id); }

double QtTaskQueue::uptime() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double QtTaskQueue::wallClock() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() - 978307200.0;
}

} // namespace quarn
