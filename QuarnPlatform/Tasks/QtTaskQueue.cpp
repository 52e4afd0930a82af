#include "QuarnPlatform/Tasks/QtTaskQueue.h"

#include "QuarnPlatform/Tasks/QtTimerTable.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <chrono>
#include <mutex>
#include <set>

namespace quarn {

struct QtTaskQueue::Timers {
    explicit Timers(QObject* context) : live(context) {}
    QtTimerTable live; // only touched on the queue's thread
    std::mutex lock;
    std::set<TimerId> pending;        // scheduled, QTimer not made yet
    std::set<TimerId> cancelledEarly; // cancelled while pending
};

QtTaskQueue::QtTaskQueue(std::string label) : label_(std::move(label)) {
    thread_ = new QThread();
    thread_->setObjectName(QString::fromStdString(label_));
    context_ = new QObject();
    timers_ = std::make_shared<Timers>(context_);
    context_->moveToThread(thread_);
    thread_->start();
}

QtTaskQueue::~QtTaskQueue() {
    auto timers = timers_;
    auto stopAll = [timers] { timers->live.clear(); };
    if (isCurrent())
        stopAll();
    else
        QMetaObject::invokeMethod(context_, stopAll, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete context_;
    delete thread_;
}

bool QtTaskQueue::isCurrent() const { return QThread::currentThread() == thread_; }

void QtTaskQueue::post(Task task) {
    QMetaObject::invokeMethod(context_, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

TaskQueue::TimerId QtTaskQueue::schedule(double seconds, bool repeat, Task task) {
    const TimerId id = nextTimer_++;
    auto timers = timers_;
    {
        std::lock_guard guard(timers->lock);
        timers->pending.insert(id);
    }
    auto create = [timers, id, seconds, repeat, task = std::move(task)]() mutable {
        {
            std::lock_guard guard(timers->lock);
            timers->pending.erase(id);
            if (timers->cancelledEarly.erase(id)) return;
        }
        timers->live.start(id, seconds, repeat, std::move(task));
    };
    if (isCurrent())
        create();
    else
        QMetaObject::invokeMethod(context_, std::move(create), Qt::QueuedConnection);
    return id;
}

TaskQueue::TimerId QtTaskQueue::after(double delay, Task task) { return schedule(delay, false, std::move(task)); }

TaskQueue::TimerId QtTaskQueue::every(double interval, Task task) { return schedule(interval, true, std::move(task)); }

void QtTaskQueue::cancel(TimerId id) {
    auto timers = timers_;
    {
        std::lock_guard guard(timers->lock);
        if (timers->pending.count(id)) {
            timers->cancelledEarly.insert(id);
            return;
        }
    }
    auto drop = [timers, id] { timers->live.cancel(id); };
    if (isCurrent())
        drop();
    else
        QMetaObject::invokeMethod(context_, std::move(drop), Qt::QueuedConnection);
}

double QtTaskQueue::uptime() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double QtTaskQueue::wallClock() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() - 978307200.0;
}

} // namespace quarn
