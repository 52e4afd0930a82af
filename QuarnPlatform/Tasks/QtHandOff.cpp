#include "QuarnPlatform/Tasks/QtHandOff.h"

#include <condition_variable>
#include <memory>

#include <QThread>

namespace quarn {

void QtHandOffContext::post(std::function<void()> work) {
    const std::lock_guard queued(order_);
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void QtHandOffContext::call(std::function<void()> work) {
    if (QThread::currentThread() == thread())
        work();
    else
        post(std::move(work));
}

void QtHandOffContext::run(std::function<void()> work) {
    struct Done {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
    };
    // On its own thread there is nothing to wait for.
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    auto done = std::make_shared<Done>();
    post([done, work = std::move(work)] {
        work();
        const std::lock_guard guard(done->lock);
        done->done = true;
        done->changed.notify_all();
    });
    std::unique_lock guard(done->lock);
    done->changed.wait(guard, [&] { return done->done; });
}

namespace {
// Taken by a thread once its loop is over and by whoever waited for it. The
// slot captures nothing: what it would capture would cross threads unseen.
std::mutex& threadEnds() {
    static std::mutex lock;
    return lock;
}
} // namespace

void QtHandOffContext::finish(QThread* thread) {
    QObject::connect(thread, &QThread::finished, thread, [] { const std::lock_guard said(threadEnds()); },
                     Qt::DirectConnection);
    thread->quit();
    thread->wait();
    const std::lock_guard heard(threadEnds());
}

bool QtHandOffContext::event(QEvent* event) {
    { const std::lock_guard delivered(order_); }
    return QObject::event(event);
}

} // namespace quarn
