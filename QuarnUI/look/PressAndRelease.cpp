/*
 * Turns a widget's left-button events into calls of one callback, with held_ pairing them: false
 * is sent only while a hold is on, and ends it.
 */
#include "QuarnUI/look/PressAndRelease.h"

#include <QMouseEvent>
#include <QWidget>

namespace quarn {

PressAndRelease::PressAndRelease(QWidget& widget, std::function<void(bool)> action)
    : QObject(&widget), action_(std::move(action)) {
    widget.installEventFilter(this);
}

bool PressAndRelease::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends this in place of the second press of a quick pair; without it that hold would go
    // unreported.
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            held_ = true;
            action_(true);
        }
        break;
    case QEvent::MouseMove:
        if (held_) action_(true);
        break;
    case QEvent::MouseButtonRelease:
        if (held_ && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            held_ = false;
            action_(false);
        }
        break;
    case QEvent::Hide:
        // A hold must never outlive the control (a jog that keeps running).
        if (held_) {
            // Cleared before the call, so an action that itself hides the widget does not report a
            // second release.
            held_ = false;
            action_(false);
        }
        break;
    default:
        break;
    }
    // The base filter returns false, so the widget still receives the event.
    return QObject::eventFilter(watched, event);
}

PressAndRelease* pressAndRelease(QWidget& widget, std::function<void(bool)> action) {
    return new PressAndRelease(widget, std::move(action));
}

} // namespace quarn
