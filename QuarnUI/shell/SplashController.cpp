#include "QuarnUI/shell/SplashController.h"

#include <algorithm>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/shell/LayersStyle.h"
#include "QuarnUI/shell/VersionCard.h"

namespace quarn {

namespace {

constexpr int shadowRoom = 40;

// The card: version content on the rounded card background, with room for its shadows.
class SplashCard : public QWidget {
public:
    SplashCard() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        setObjectName("splash");
        setWindowTitle("Tavren splash");
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(shadowRoom + 44, shadowRoom + 36, shadowRoom + 44, shadowRoom + 36);
        auto* content = new VersionCardContent(BuildInfo::current(), false, this);
        content->setFixedWidth(380 - 88);
        col->addWidget(content);
        col->setSizeConstraint(QLayout::SetFixedSize);
    }

    // What lay under the card, painted first where nothing composes translucent windows.
    QPixmap underneath;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!underneath.isNull()) p.drawPixmap(0, 0, underneath);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom), 16, 16);
        paintCardBackground(p, shape, LayersStyle::isDark(palette()));
    }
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
    auto* card = new SplashCard();
    card->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        card->move(avail.center() - QPoint(card->width() / 2, card->height() / 2));
        if (QGuiApplication::platformName() == "xcb")
            card->underneath = screen->grabWindow(0, card->x(), card->y(), card->width(), card->height());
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
