#pragma once

#include <algorithm>
#include <functional>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace quarn {

// Folds every change signal of one event-loop turn into one refresh: views
// connect the models they show and redraw once per turn.
class RefreshBatcher : public QObject {
    Q_OBJECT
public:
    explicit RefreshBatcher(std::function<void()> refresh, QObject* parent = nullptr)
        : QObject(parent), refresh_(std::move(refresh)) {
        // Named after the view, so that the main thread's watchdog says whose refresh ran long.
        timer_.setObjectName(QStringLiteral("refresh ") + (parent ? parent->metaObject()->className() : "?"));
        timer_.setSingleShot(true);
        timer_.setInterval(0);
        connect(&timer_, &QTimer::timeout, this, [this] {
            since_.start();
            refresh_();
        });
    }
    // Any signal of the sender asks for one refresh in the next turn.
    template <class Sender, class Signal> void watch(Sender* sender, Signal signal) {
        connect(sender, signal, this, [this] { request(); });
    }
    void request() {
        // A paced view waits out the frame its last refresh started in.
        const bool paced = busy_ && busy_() && since_.isValid();
        const qint64 wait = std::max<qint64>(0, paced ? frameMs - since_.elapsed() : 0);
        if (timer_.isActive() && timer_.remainingTime() <= wait) return;
        timer_.start(static_cast<int>(wait));
    }
    // At most one refresh a frame while `busy` holds: changes that come one
    // per turn (results published one by one) are drawn together, not each
    // with its own layout. Otherwise a change is drawn at the next turn.
    void paceToFramesWhile(std::function<bool()> busy) { busy_ = std::move(busy); }
    static constexpr qint64 frameMs = 16;

private:
    std::function<void()> refresh_;
    std::function<bool()> busy_;
    // A child, so that a test can find the refresh a change has queued.
    QTimer timer_{this};
    QElapsedTimer since_; // from the start of the last refresh
};

} // namespace quarn
