#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QWidget>

namespace quarn {

// Lays a form made anew, or with rows just shown or hidden, out now rather
// than on a later turn: a click queued behind the change lands on what is
// drawn, not on whatever stood meanwhile where the field is drawn.
inline void layOutNow(QWidget* form) {
    if (!form) return;
    if (QLayout* rows = form->layout()) rows->activate();
    // Nested layouts and the scroll area around the form answer posted requests.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

} // namespace quarn
