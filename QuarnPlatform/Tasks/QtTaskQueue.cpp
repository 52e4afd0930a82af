#include "QuarnPlatform/Tasks/QtTaskQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

namespace quarn {

struct QtTaskQueue::Timers {
    std::map<TimerId, QTimer*> live; // only touched on the queue's thread
    std::mutex lock;
    std::set<TimerId> pending;        // scheduled, QTimer not made yet
    std::set<TimerId> cancelledEarly; // cancelled while pending
};

QtTaskQueue::QtTaskQueue(std::string label) : label_(std::move(label)), timers_(std::make_shared<Timers>()) {
    thread_ = new QThread();
    thread_->setObjectName(QString::fromStdString(label_));
    context_ = new QObject();
    context_->moveToThread(thread_);
    thread_->start();
}

QtTaskQueue::~QtTaskQueue() {
    auto timers = timers_;
    auto stopAll = [timers] {
        for (auto& [id, timer] : timers->live) delete timer;
        timers->live.clear();
    };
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
    auto* context = context_;
    {
        std::lock_guard guard(timers->lock);
        timers->pending.insert(id);
    }
    auto create = [timers, context, id, seconds, repeat, task = std::move(task)]() mutable {
        {
            std::lock_guard guard(timers->lock);
            timers->pending.erase(id);
            if (timers->cancelledEarly.erase(id)) return;
        }
        auto* timer = new QTimer(context);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(!repeat);
        timer->setInterval(std::chrono::milliseconds(static_cast<long long>(std::llround(std::max(seconds, 0.0) * 1000))));
        timers->live[id] = timer;
        QObject::connect(timer, &QTimer::timeout, timer, [timers, id, repeat, timer, task] {
            if (!repeat) {
                timers->live.erase(id);
                timer->deleteLater();
            }
            task();
        });
        timer->start();
    };
    if (isCurrent())
        create();
    else
        QMetaObject::invokeMethod(context_, std::move(create), Qt::QueuedConnection);
    return id;
}

TaskQueue::TimerId QtTaskQueue::after(double delay, Task task) { return schedule(delay, false, std::move(task)); }

TaskQueue::TimerId QtTaskQueue::every(double interval, Task task) {
    return schedule(std::max(interval, 0.001), true, std::move(task));
}

void QtTaskQueue::cancel(TimerId id) {
    auto timers = timers_;
    {
        std::lock_guard guard(timers->lock);
        if (timers->pending.count(id)) {
            timers->cancelledEarly.insert(id);
            return;
        }
    }
    auto drop = [timers, id] {
        auto it = timers->live.find(id);
        if (it == timers->live.end()) return;
        it->second->stop();
        it->second->deleteLater();
        timers->live.erase(it);
    };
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
