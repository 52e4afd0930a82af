#include "QuarnUI/shell/SplashController.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#ifdef QUARN_HAS_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/look/LayersStyle.h"
#include "QuarnUI/shell/VersionCard.h"

namespace quarn {

namespace {

constexpr int shadowRoom = 40;

// The card: version content on the rounded card background, with room for
// its shadows where translucent windows are composed; elsewhere the window is
// the card itself, square and opaque, since nothing would show through.
class SplashCard : public QWidget {
public:
    explicit SplashCard(bool translucent)
        : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          room_(translucent ? shadowRoom : 0) {
        setObjectName("splash");
        setWindowTitle("Tavren splash");
        setAttribute(Qt::WA_TranslucentBackground, translucent);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(room_ + 44, room_ + 36, room_ + 44, room_ + 36);
        auto* content = new VersionCardContent(BuildInfo::current(), false, this);
        content->setFixedWidth(380 - 88);
        col->addWidget(content);
        col->setSizeConstraint(QLayout::SetFixedSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const bool dark = LayersStyle::isDark(palette());
        QPainterPath shape;
        if (room_ == 0) {
            shape.addRect(QRectF(rect()));
            p.fillPath(shape, dark ? QColor(28, 28, 30) : QColor(Qt::white));
            return;
        }
        shape.addRoundedRect(QRectF(rect()).adjusted(room_, room_, -room_, -room_), 16, 16);
        paintCardBackground(p, shape, dark);
    }

private:
    int room_;
};

} // namespace

SplashController::~SplashController() {
    *alive_ = false;
    delete panel_.data();
}

void SplashController::start(SplashPolicy::Mode mode) {
    if (started_) return;
    started_ = true;
    mode_ = mode;
    if (mode == SplashPolicy::Mode::skip) return;
    auto* card = new SplashCard(composited_ && composited_());
    card->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        card->move(avail.center() - QPoint(card->width() / 2, card->height() / 2));
    }
    card->show();
    card->raise();
    // On screen before the main thread goes off to build the model.
    card->repaint();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    panel_ = card;
    shownAt_ = clock_.uptime();
    if (windowReady_) scheduleFade();
}

bool SplashController::translucencyComposited() {
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith("wayland")) return true;
#ifdef QUARN_HAS_XCB
    if (platform == "xcb")
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            if (xcb_connection_t* c = x11->connection()) {
                // A compositing manager owns the selection _NET_WM_CM_S<screen>.
                const QByteArray name = "_NET_WM_CM_S0";
                xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
                    c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.constData()), nullptr);
                if (!atom) return false;
                xcb_get_selection_owner_reply_t* owner =
                    xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
                const bool held = owner && owner->owner != XCB_NONE;
                std::free(owner);
                std::free(atom);
                return held;
            }
#endif
    return false;
}

void SplashController::windowReady() {
    windowReady_ = true;
    // The card floats above the main window, also where no window manager keeps it there.
    if (panel_) panel_->raise();
    if (panel_) scheduleFade();
}

void SplashController::scheduleFade() {
    if (mode_ != SplashPolicy::Mode::show || fading_ || !shownAt_) return;
    fading_ = true;
    const double delay = std::max(0.0, SplashPolicy::minimumSeconds - (clock_.uptime() - *shownAt_));
    std::weak_ptr<bool> alive = alive_;
    clock_.after(delay, [this, alive] {
        if (auto a = alive.lock(); a && *a) fade();
    });
}

void SplashController::fade() {
    if (!panel_) return;
    QWidget* w = panel_;
    if (!LayersStyle::animations) {
        w->hide();
        w->deleteLater();
        panel_ = nullptr;
        return;
    }
    auto* anim = new QPropertyAnimation(w, "windowOpacity", w);
    anim->setDuration(static_cast<int>(SplashPolicy::fadeSeconds * 1000));
    anim->setStartValue(1.0);
    anim->setEndValue(0.0);
    QObject::connect(anim, &QPropertyAnimation::finished, w, [w] {
        w->hide();
        w->deleteLater();
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace quarn
