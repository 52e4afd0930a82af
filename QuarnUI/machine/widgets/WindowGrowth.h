#pragma once

#include <optional>

#include <QObject>
#include <QPointer>
#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace quarn {

// The window's outer frame as the window system last told it. QWidget's own
// copy can stay at no frame long after the window manager framed the window
// (a loaded machine, the frame told after the window was first placed).
QRect framedGeometry(const QWidget& window);
// Shrinks a window to its screen's free area and moves it inside it; what no
// longer fits scrolls within the window.
void fitWindowToScreen(QWidget& window);
// The client area (screen coordinates) that puts the window, with its frame
// around it, inside the free area: no larger than asked, no smaller than the
// window's minimum.
QRect fittedClient(const QRect& client, const QMargins& frame, const QRect& free, const QSize& minimum);
// As fitWindowToScreen, once the window manager has framed the window (now
// when it has): before that, the title bar's height is unknown. A window
// never framed (no window manager) keeps its size.
void fitWindowToScreenWhenFramed(QWidget& window);

// Grows a machine window downward so its whole content shows, within the
// screen's free area; never shrinks it, never changes its width.
class GrowWindowToFit : public QObject {
    Q_OBJECT
public:
    // Screen coordinates, y down. `frame` is the window's outer frame,
    // `contentHeight` the height its content has now, `needed` the height the
    // content asks for. None: leave the window as it is.
    static std::optional<QRect> grownFrame(const QRect& frame, double contentHeight, double needed, const QRect& visible,
                                           bool mayMove = true);

    GrowWindowToFit(QWidget& content, bool active);
    void setActive(bool active);
    bool active() const { return active_; }
    // Measures the content and grows its window when active.
    void grow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> content_;
    bool active_;
    int lastHeight_ = 0;
};

} // namespace quarn
