#pragma once

#include <functional>

#include <QObject>

class QWidget;

namespace quarn {

// Reports press (true, on the press and on every move while held) and release
// (false) of a widget, beside the widget's own handling of the mouse. Repeated
// trues belong to one press.
class PressAndRelease : public QObject {
    Q_OBJECT
public:
    PressAndRelease(QWidget& widget, std::function<void(bool)> action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(bool)> action_;
    bool held_ = false;
};

// Installs the reporter on the widget; it lives as long as the widget.
PressAndRelease* pressAndRelease(QWidget& widget, std::function<void(bool)> action);

} // namespace quarn
