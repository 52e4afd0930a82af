/*
 * Fits windows to the free area of their screen: one half shrinks a window and moves it inside,
 * the other grows it until its content shows. Shrinking needs the frame's margins, so
 * fitWindowToScreenWhenFramed either fits at once or leaves a helper object on the window that
 * waits for a frame to show up. Growing starts from layout and show events of the watched content,
 * or from setActive, and runs through grow, which measures the widgets and leaves the arithmetic
 * to grownFrame. Both halves calculate with the outer frame but set the client area, so they
 * convert between the two with the frame's margins.
 */
#include "QuarnUI/machine/widgets/WindowGrowth.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace quarn {

// With a frame at top 500 and 500 high, content 460 high that needs 600.2 and a free area from 0
// to 1040, the extra is 601 - 460 = 141 and the new height 641. That would end at 1141, so a
// movable window goes up to top 399; one that may not move gets only the 540 left below its top.
std::optional<QRect> GrowWindowToFit::grownFrame(const QRect& frame, double contentHeight, double needed,
                                                 const QRect& visible, bool mayMove) {
    const double extra = std::ceil(needed) - contentHeight;
    // Written as a negation so that a NaN height also leaves the window alone; half a pixel or
    // less is not worth a resize.
    if (!(extra > 0.5)) return std::nullopt;
    const int height = std::min(frame.height() + static_cast<int>(std::ceil(extra)), visible.height());
    if (height <= frame.height()) return std::nullopt;
    int top = frame.top();
    if (mayMove) {
        if (top + height > visible.top() + visible.height()) top = visible.top() + visible.height() - height;
        // The top edge wins, so the title bar stays within reach.
        top = std::max(top, visible.top());
    } else if (top + height > visible.top() + visible.height()) {
        // Without moving (Wayland), only as far as the free area reaches.
        const int room = visible.top() + visible.height() - top;
        if (room <= frame.height()) return std::nullopt;
        return QRect(frame.left(), top, frame.width(), room);
    }
    return QRect(frame.left(), top, frame.width(), height);
}

// A client 1100 high under a 30 high title bar, in a free area from 0 to 1040, becomes 1010 high
// with its top at 30. The + 1 is there because QRect's right() and bottom() name the last pixel
// inside.
QRect fittedClient(const QRect& client, const QMargins& frame, const QRect& free, const QSize& minimum) {
    const int chromeW = frame.left() + frame.right();
    const int chromeH = frame.top() + frame.bottom();
    const int w = std::max(minimum.width(), std::min(client.width(), free.width() - chromeW));
    const int h = std::max(minimum.height(), std::min(client.height(), free.height() - chromeH));
    // A minimum size larger than the free area would put the upper bound below the lower one,
    // which std::clamp does not allow; the inner max then pins the window to the free area's left
    // and top.
    const int x = std::clamp(client.left() - frame.left(), free.left(), std::max(free.left(), free.right() + 1 - w - chromeW));
    const int y = std::clamp(client.top() - frame.top(), free.top(), std::max(free.top(), free.bottom() + 1 - h - chromeH));
    return QRect(x + frame.left(), y + frame.top(), w, h);
}

QRect framedGeometry(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    // Without a platform window there is nothing to ask, so QWidget's own copy has to do.
    return handle && handle->handle() ? handle->frameGeometry() : window.frameGeometry();
}

void fitWindowToScreen(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect frame = framedGeometry(window);
    const QRect client = window.geometry();
    // Measured before the resize, while frame and client still belong together.
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    const QRect fitted = fittedClient(client, margins, screen->availableGeometry(), window.minimumSize());
    if (fitted.size() != client.size()) window.resize(fitted.size());
    // move() places the frame's corner.
    if (fitted.topLeft() != client.topLeft()) window.move(fitted.topLeft() - QPoint(margins.left(), margins.top()));
}

namespace {

// Refits its window on the first show, move or resize that finds a frame around it, then goes.
class FitWhenFramed : public QObject {
public:
    explicit FitWhenFramed(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
        // A window already on screen sends no Show for the filter to see, so the waiting starts
        // here.
        if (window.isVisible()) giveUpLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (watched == &window_ && type == QEvent::Show) giveUpLater();
        if (watched == &window_ && !done_ &&
            (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) && window_.isVisible() &&
            framedGeometry(window_) != window_.geometry()) {
            // Set before the fit is queued, so that a burst of events, or the timer below, does
            // not fit the window a second time.
            done_ = true;
            // Put off until the current event is through, because fitting resizes and moves the
            // very window whose event is being filtered.
            QTimer::singleShot(0, this, [this] {
                fitWindowToScreen(window_);
                deleteLater();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A window manager that never frames the window leaves it as fitted at
    // first. One that frames it where it stands sends no move: the frame's
    // size only shows in the window's geometry, so it is looked at a few
    // times a second meanwhile.
    void giveUpLater() {
        if (timing_) return;
        timing_ = true;
        QTimer::singleShot(3000, this, [this] { deleteLater(); });
        // A child of this object, so the polling ends when the object is deleted.
        auto* look = new QTimer(this);
        connect(look, &QTimer::timeout, this, [this] {
            if (done_ || !window_.isVisible() || framedGeometry(window_) == window_.geometry()) return;
            done_ = true;
            fitWindowToScreen(window_);
            deleteLater();
        });
        look->start(100);
    }

    QWidget& window_;
    bool done_ = false;
    bool timing_ = false;
};

} // namespace

void fitWindowToScreenWhenFramed(QWidget& window) {
    if (window.isVisible() && framedGeometry(window) != window.geometry()) {
        fitWindowToScreen(window);
        return;
    }
    // Owned by the window as its QObject child; it also deletes itself after fitting or giving up.
    new FitWhenFramed(window);
}

GrowWindowToFit::GrowWindowToFit(QWidget& content, bool active) : QObject(&content), content_(&content), active_(active) {
    content.installEventFilter(this);
}

// Switching on grows the window at once; switching off only stops later growth, since grow returns
// early and the size stays.
void GrowWindowToFit::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    grow();
}

bool GrowWindowToFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)) {
        const int height = content_->sizeHint().height();
        // Layout requests come often, so only a changed height counts. Show counts regardless,
        // because grow does nothing while the window is hidden and the height may have been noted
        // then.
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
    // Inside a scroll area the content's own height says nothing about what is visible, so the
    // nearest viewport is measured instead.
    for (QWidget* w = content_->parentWidget(); w && w != window; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            shown = scroll->viewport()->height();
            break;
        }
    // A window 500 high with a viewport of 400 has 100 around it; content that needs 550 then asks
    // for a client height of 650.
    const int around = window->height() - shown;
    const QRect frame = framedGeometry(*window);
    const int chrome = frame.height() - window->height();
    // Wayland does not let a client place its own top-level window.
    const bool mayMove = QGuiApplication::platformName() != QLatin1String("wayland");
    const auto grown = grownFrame(frame, window->height(), needed + around, screen->availableGeometry(), mayMove);
    if (!grown) return;
    // setGeometry takes the client area, so the frame's share is taken off again: a grown frame of
    // 680 with 30 of chrome gives a client height of 650.
    window->setGeometry(QRect(window->geometry().left(), grown->top() + (window->geometry().top() - frame.top()),
                              window->width(), grown->height() - chrome));
}

} // namespace quarn
