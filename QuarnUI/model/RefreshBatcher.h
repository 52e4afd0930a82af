#pragma once

#include <functional>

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
        connect(&timer_, &QTimer::timeout, this, [this] { refresh_(); });
    }
    // Any signal of the sender asks for one refresh in the next turn.
    template <class Sender, class Signal> void watch(Sender* sender, Signal signal) {
        connect(sender, signal, this, [this] { request(); });
    }
    void request() {
        if (!timer_.isActive()) timer_.start();
    }

private:
    std::function<void()> refresh_;
    QTimer timer_;
};

} // namespace quarn
