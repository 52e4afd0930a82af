/*
 * Keeps one toast card in step with the message model and places it over the content widget. A
 * toast change leads to sync(), which sends the old card away, builds a new one and hands it to
 * animate(). The resting place comes from targetGeometry(), used both for the slide and for
 * immediate moves through place(). An event filter on the content and on the registered panels
 * asks for a new place when they move or change size. A card's widget is larger than its visible
 * rectangle by the shadow margin, so geometry is converted between the two.
 */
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

// Comes to 8 + 2 = 10 px on every side. The widest ring reaches 4 px out and is shifted 2 px down,
// so it needs 6 px below the card and is not clipped.
constexpr int toastShadowPad = ToastOverlay::shadowRadius + ToastOverlay::shadowOffsetY;

// The card: a translucent rounded panel with a thin border and a soft shadow,
// drawn inside a margin that leaves room for the shadow.
class ToastCard : public QWidget {
public:
    explicit ToastCard(QWidget* parent) : QWidget(parent) {}

protected:
    // The rings are filled shapes stacked on each other, each at 0.12 / 8 = 0.015 opacity. Near
    // the card all eight overlap and add up to about 0.11, while the outer edge has a single
    // layer, which gives the soft falloff. The card must be painted after them, as it covers their
    // middle.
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
        // The half pixel inset centres the 1 px border on whole pixels, so it stays sharp.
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
    // Picks up a toast that was set before this overlay existed, for which no change signal will
    // come.
    sync();
}

ToastOverlay::~ToastOverlay() = default;

QRect ToastOverlay::cardRect() const {
    if (!card_) return {};
    return card_->geometry().adjusted(toastShadowPad, toastShadowPad, -toastShadowPad, -toastShadowPad);
}

// The panel must not be null. It is held weakly, so one that is destroyed later is simply passed
// over when the card is placed.
void ToastOverlay::keepClearOf(QWidget* panel) {
    panels_.emplace_back(panel);
    panel->installEventFilter(this);
    if (card_) place(card_, false);
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (card_ && watched == content_ && event->type() == QEvent::Resize) place(card_, false);
    // A card sliding in carries its fade effect and is placed when it lands.
    if (card_ && watched != content_ && !card_->graphicsEffect()) {
        const auto t = event->type();
        if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::Hide) place(card_, false);
    }
    return QObject::eventFilter(watched, event);
}

// Called for each toast change, it leaves the card alone while the toast's id is the same, so the
// slide does not restart.
void ToastOverlay::sync() {
    const auto& toast = messages_.toast();
    if (toast && card_ && toast->id == shownID_) return;
    if (card_) {
        QWidget* leaving = card_;
        // Cleared before the slide out, so the filter and cardRect() no longer treat the leaving
        // card as the current one. It deletes itself when animate() is done with it.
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
    // Message text is shown literally; without this, text that looks like markup would be rendered
    // as rich text.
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
    // The card is not touched here; it goes away when the cleared toast reaches sync().
    connect(close, &QToolButton::clicked, this, [this] { messages_.clearToast(); });
    row->addWidget(close, 0, Qt::AlignTop);

    card_ = card;
    card->show();
    card->raise();
    animate(card, true);
}

// Works out the visible card first and adds the shadow margin at the end. With `hidden` the result
// keeps its x and size but starts at the content's bottom edge, just out of sight.
QRect ToastOverlay::targetGeometry(QWidget* card, bool hidden) const {
    const int pad = toastShadowPad;
    // The card's material, and its widget larger by the shadow on every side.
    const auto sized = [&](int left, int right) {
        const int room = std::max(0, right - left);
        const int width = std::min({maxWidth, card->sizeHint().width() - 2 * pad, room});
        const int height = card->hasHeightForWidth() ? card->heightForWidth(width + 2 * pad) - 2 * pad
                                                     : card->sizeHint().height() - 2 * pad;
        // Centred on the whole content, then pushed into the allowed span. In content 800 wide, a
        // card of 300 would sit at x = 250; with a span of 14 to 400 it moves to 100. The inner
        // max keeps the clamp's upper bound from falling below its lower one, which would be
        // undefined.
        const int x = std::clamp((content_->width() - width) / 2, left, std::max(left, right - width));
        return QRect(x, content_->height() - bottomSpace - height, width, height);
    };
    QRect material = sized(insetX, content_->width() - insetX);
    // Panels are taken in the order they were registered, each tested against the rectangle left
    // by those before it.
    for (const QPointer<QWidget>& panel : panels_) {
        if (!panel || !panel->isVisibleTo(content_)) continue;
        const QRect keep = panel->geometry().adjusted(-panelClearance, -panelClearance, panelClearance, panelClearance);
        if (!keep.intersects(material)) continue;
        // Beside the panel on its wider side, else above it.
        const int leftRoom = keep.left() - insetX;
        // QRect::right() is the last pixel inside, hence the extra 1. A keep-out from 500 to 599
        // in content 800 wide leaves 800 - 14 - 599 - 1 = 186 px, under the 240 needed for a card
        // beside it.
        const int rightRoom = content_->width() - insetX - keep.right() - 1;
        if (std::max(leftRoom, rightRoom) >= narrowest) {
            material = leftRoom >= rightRoom ? sized(insetX, keep.left())
                                             : sized(keep.right() + 1, content_->width() - insetX);
        } else {
            material.moveBottom(keep.top() - 1);
            // A panel close to the top leaves too little height above it; the card then stays
            // within the content, even if it overlaps the panel.
            if (material.top() < 0) material.moveTop(0);
        }
    }
    const QRect widget = material.adjusted(-pad, -pad, pad, pad);
    return hidden ? QRect(QPoint(widget.x(), content_->height()), widget.size()) : widget;
}

void ToastOverlay::place(QWidget* card, bool hidden) const {
    if (content_) card->setGeometry(targetGeometry(card, hidden));
}

// Takes over the card's fate: an entering card ends at its target, a leaving one ends deleted,
// with or without animation.
void ToastOverlay::animate(QWidget* card, bool entering) {
    if (!content_ || !ViewStyle::animationsEnabled) {
        if (entering) {
            place(card, false);
        } else {
            // deleteLater() waits for the event loop, so the card is hidden first to vanish at
            // once.
            card->hide();
            card->deleteLater();
        }
        return;
    }
    auto* fade = new QGraphicsOpacityEffect(card);
    card->setGraphicsEffect(fade);
    // A leaving card starts from where it is now, not from a newly computed place, so it does not
    // jump.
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
        // Panels that moved meanwhile are made way for once it has landed.
        connect(group, &QAbstractAnimation::finished, this, [this, card = QPointer<QWidget>(card)] {
            if (!card) return;
            // Removing the effect also marks the card as landed for eventFilter(), which ignores
            // panel events until then.
            card->setGraphicsEffect(nullptr);
            if (card == card_) place(card, false);
        });
    } else {
        // Clicks during the slide out reach the content beneath instead of a card that is already
        // dismissed.
        card->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(group, &QAbstractAnimation::finished, card, [card] { card->deleteLater(); });
    }
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace quarn
