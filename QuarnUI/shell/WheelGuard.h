#pragma once

#include <QObject>

class QWidget;

namespace quarn {

// The wheel over a closed drop-down, a spin box or a slider inside a scrolling
// area changes the control only while it has focus; otherwise it scrolls the
// area, as the user scrolling past meant. Installed once on the application,
// it also keeps such controls from taking focus by the wheel.
class WheelGuard : public QObject {
public:
    using QObject::QObject;

    // Whether the wheel over `w` belongs to the area around it rather than to `w`.
    static bool passesWheelOn(const QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace quarn
