#pragma once

#include <functional>
#include <mutex>

#include <QObject>

class QThread;

namespace quarn {

// The object whose thread runs the work other threads hand to it through
// Qt's event queue. Qt orders a queued call after the code that queued it
// with a lock inside its own library; a ThreadSanitizer build cannot see
// that lock (Debian's Qt is not instrumented) and would report every hand-off
// as a race. A lock of ours, held while a call is queued and taken before
// one is delivered, makes the same order visible to it.
class QtHandOffContext : public QObject {
public:
    QtHandOffContext() = default;

    // Queues `work` for this object's thread.
    void post(std::function<void()> work);
    // Runs `work` now when called on this object's thread, else queues it.
    void call(std::function<void()> work);
    // Runs `work` on this object's thread and returns once it has (at once
    // when called there); that thread's loop must be running.
    void run(std::function<void()> work);
    // Ends `thread`'s loop and waits for it; afterwards this thread sees all
    // the thread did.
    static void finish(QThread* thread);

protected:
    bool event(QEvent* event) override;

private:
    std::mutex order_;
};

} // namespace quarn
