#include "QuarnUI/shell/WindowsOnScreen.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "QuarnUI/machine/widgets/WindowGrowth.h"

namespace quarn {

namespace {

class WindowsOnScreenFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow()) return false;
        // Menus, tool tips, pop-overs and the splash place themselves.
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) return false;
        if (w->windowFlags().testFlag(Qt::FramelessWindowHint)) return false;
        fitWindowToScreenWhenFramed(*w);
        return false;
    }
};

} // namespace

void keepWindowsOnScreen(QApplication& app) { app.installEventFilter(new WindowsOnScreenFilter(&app)); }

} // namespace quarn
