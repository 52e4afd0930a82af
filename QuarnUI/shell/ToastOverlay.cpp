#include "QuarnUI/shell/ToastOverlay.h"

#include <algorithm>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QToolButton>

#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ModelChanges.h"

namespace quarn {

namespace {

constexpr int toastShadowPad = ToastOverlay::shadowRadius + ToastOverlay::shadowOffsetY;

// The card: a translucent rounded panel with a thin border and a soft shadow,
// drawn inside a margin that leaves room for the shadow.
class ToastCard : public QWidget {
public:
    explicit ToastCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(toastShadowPad, toastShadowPad, -toastShadowPad, -toastShadowPad);
        // A blur approximated by widening, fading rings.
        p.setPen(Qt::NoPen);
        for (int i = ToastOverlay::shadowRadius; i >= 1; --i) {
            const double weight = ToastOverlay::shadowOpacity / ToastOverlay::shadowRadius;
            p.setBrush(QColor::fromRgbF(0, 0, 0, static_cast<float>(weight)));
            const QRectF ring = card.translated(0, ToastOverlay::shadowOffsetY).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0);
            p.drawRoundedRect(ring, ToastOverlay::cornerRadius + i / 2.0, ToastOverlay::cornerRadius + i / 2.0);
        }
        QColor material = palette().color(QPalette::Window);
        material.setAlphaF(0.92f);
        p.setBrush(material);
        p.setPen(QPen(ViewStyle::secondary(palette(), ToastOverlay::borderOpacity), 1));
        p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), ToastOverlay::cornerRadius, ToastOverlay::cornerRadius);
    }
};

} // namespace

ToastOverlay::ToastOverlay(Messages& messages, QWidget& content)
    : QObject(&content), messages_(messages), content_(&content) {
    content.installEventFilter(this);
    connect(&messages_.changes(), &ModelChanges::changed, this, [this](ModelChanges::Change change) {
        if (change.testFlag(ModelChanges::Topic::Toast))
            sync();
    });
    sync();
}

ToastOverlay::~ToastOverlay() = default;

QRect ToastOverlay::cardRect() const {
    if (!card_) return {};
    return card_->geometry().adjusted(toastShadowPad, toastShadowPad, -toastShadowPad, -toastShadowPad);
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::Resize && card_) place(card_, false);
    return QObject::eventFilter(watched, event);
}

void ToastOverlay::sync() {
    const auto& toast = messages_.toast();
    if (toast && card_ && toast->id == shownID_) return;
    if (card_) {
        QWidget* leaving = card_;
        card_ = nullptr;
        animate(leaving, false);
    }
    if (!toast || !content_) return;
    shownID_ = toast->id;

    auto* card = new ToastCard(content_);
    card->setObjectName("toastCard");
    card->setProperty("toastID", QString::fromStdString(toast->id.string()));
    card->setToolTip(toast->detail ? QString::fromStdString(*toast->detail) : QString());
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(insetX + toastShadowPad, insetY + toastShadowPad, insetX + toastShadowPad,
                            insetY + toastShadowPad);
    row->setSpacing(rowSpacing);
    const QFont callout = ViewStyle::font(ViewStyle::TextStyle::callout, content_->font());
    const int side = QFontMetrics(callout).height();

    auto* symbol = new QLabel(card);
    symbol->setObjectName("toastSymbol");
    symbol->setPixmap(ViewStyle::symbol(QString::fromStdString(toast->symbol), ViewStyle::accent(card->palette()))
                          .pixmap(side, side));
    row->addWidget(symbol, 0, Qt::AlignTop);

    auto* text = new QLabel(QString::fromStdString(toast->text), card);
    text->setObjectName("toastText");
    text->setFont(callout);
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    row->addWidget(text, 1, Qt::AlignTop);

    auto* close = new QToolButton(card);
    close->setObjectName("toastDismiss");
    close->setAutoRaise(true);
    close->setToolTip("Dismiss");
    close->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, content_->font()));
    const int closeSide = QFontMetrics(close->font()).height();
    close->setIcon(ViewStyle::symbol("xmark", ViewStyle::secondary(card->palette())));
    close->setIconSize(QSize(closeSide, closeSide));
    connect(close, &QToolButton::clicked, this, [this] { messages_.clearToast(); });
    row->addWidget(close, 0, Qt::AlignTop);

    card_ = card;
    card->show();
    card->raise();
    animate(card, true);
}

QRect ToastOverlay::targetGeometry(QWidget* card, bool hidden) const {
    const int pad = toastShadowPad;
    const int available = std::max(0, content_->width() - 2 * insetX);
    const int width = std::min({maxWidth, card->sizeHint().width() - 2 * pad, available}) + 2 * pad;
    const int height = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
    const int x = (content_->width() - width) / 2;
    const int y = hidden ? content_->height() : content_->height() - bottomSpace - (height - pad);
    return {x, y, width, height};
}

void ToastOverlay::place(QWidget* card, bool hidden) const {
    if (content_) card->setGeometry(targetGeometry(card, hidden));
}

void ToastOverlay::animate(QWidget* card, bool entering) {
    if (!content_ || !ViewStyle::animationsEnabled) {
        if (entering) {
            place(card, false);
        } else {
            card->hide();
            card->deleteLater();
        }
        return;
    }
    auto* fade = new QGraphicsOpacityEffect(card);
    card->setGraphicsEffect(fade);
    const QRect shown = entering ? targetGeometry(card, false) : card->geometry();
    const QRect hidden = QRect(QPoint(shown.x(), content_->height()), shown.size());
    auto* group = new QParallelAnimationGroup(card);
    auto* move = new QPropertyAnimation(card, "geometry", group);
    move->setDuration(animationMs);
    move->setEasingCurve(QEasingCurve::OutQuad);
    move->setStartValue(entering ? hidden : shown);
    move->setEndValue(entering ? shown : hidden);
    auto* opacity = new QPropertyAnimation(fade, "opacity", group);
    opacity->setDuration(animationMs);
    opacity->setEasingCurve(QEasingCurve::OutQuad);
    opacity->setStartValue(entering ? 0.0 : 1.0);
    opacity->setEndValue(entering ? 1.0 : 0.0);
    group->addAnimation(move);
    group->addAnimation(opacity);
    if (entering) {
        card->setGeometry(hidden);
        // The effect would keep rendering offscreen copies after the fade.
        connect(group, &QAbstractAnimation::finished, card, [card] { card->setGraphicsEffect(nullptr); });
    } else {
        card->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(group, &QAbstractAnimation::finished, card, [card] { card->deleteLater(); });
    }
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace quarn
