#include "QuarnUI/machine/widgets/WindowGrowth.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>

namespace quarn {

std::optional<QRect> GrowWindowToFit::grownFrame(const QRect& frame, double contentHeight, double needed,
                                                 const QRect& visible, bool mayMove) {
    const double extra = std::ceil(needed) - contentHeight;
    if (!(extra > 0.5)) return std::nullopt;
    const int height = std::min(frame.height() + static_cast<int>(std::ceil(extra)), visible.height());
    if (height <= frame.height()) return std::nullopt;
    int top = frame.top();
    if (mayMove) {
        if (top + height > visible.top() + visible.height()) top = visible.top() + visible.height() - height;
        top = std::max(top, visible.top());
    } else if (top + height > visible.top() + visible.height()) {
        // Without moving (Wayland), only as far as the free area reaches.
        const int room = visible.top() + visible.height() - top;
        if (room <= frame.height()) return std::nullopt;
        return QRect(frame.left(), top, frame.width(), room);
    }
    return QRect(frame.left(), top, frame.width(), height);
}

void fitWindowToScreen(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    const int chromeW = frame.width() - window.width();
    const int chromeH = frame.height() - window.height();
    const int w = std::max(window.minimumWidth(), std::min(window.width(), free.width() - chromeW));
    const int h = std::max(window.minimumHeight(), std::min(window.height(), free.height() - chromeH));
    if (w != window.width() || h != window.height()) window.resize(w, h);
    const int x = std::clamp(frame.left(), free.left(), std::max(free.left(), free.right() + 1 - w - chromeW));
    const int y = std::clamp(frame.top(), free.top(), std::max(free.top(), free.bottom() + 1 - h - chromeH));
    if (x != frame.left() || y != frame.top()) window.move(x, y);
}

GrowWindowToFit::GrowWindowToFit(QWidget& content, bool active) : QObject(&content), content_(&content), active_(active) {
    content.installEventFilter(this);
}

void GrowWindowToFit::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    grow();
}

bool GrowWindowToFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)) {
        const int height = content_->sizeHint().height();
        if (height != lastHeight_ || event->type() == QEvent::Show) {
            lastHeight_ = height;
            grow();
        }
    }
    return QObject::eventFilter(watched, event);
}

void GrowWindowToFit::grow() {
    if (!active_ || !content_) return;
    QWidget* window = content_->window();
    if (!window || !window->isVisible()) return;
    const int needed = content_->sizeHint().height();
    if (needed <= 0) return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // The window's client area holds the content's visible part, plus whatever the window puts around it.
    int shown = content_->height();
    for (QWidget* w = content_->parentWidget(); w && w != window; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            shown = scroll->viewport()->height();
            break;
        }
    const int around = window->height() - shown;
    const QRect frame = window->frameGeometry();
    const int chrome = frame.height() - window->height();
    const bool mayMove = QGuiApplication::platformName() != QLatin1String("wayland");
    const auto grown = grownFrame(frame, window->height(), needed + around, screen->availableGeometry(), mayMove);
    if (!grown) return;
    window->setGeometry(QRect(window->geometry().left(), grown->top() + (window->geometry().top() - frame.top()),
                              window->width(), grown->height() - chrome));
}

} // namespace quarn
