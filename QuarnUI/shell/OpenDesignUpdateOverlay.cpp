/*
 * Two widgets show one pending update from the shared OpenDesignUpdates, a floating card or a
 * toolbar chip, and its cardShown() flag decides which of them is wanted. Both register an
 * observer there and work out their state again in refresh(); clicks only call back into that
 * object. In the overlay, refresh() builds the card first, then geometryFor() measures it, and
 * animate() moves it between the places found, so the order matters. shown_ records the wanted
 * state and flips before the animation that leads to it.
 */
#include "QuarnUI/shell/OpenDesignUpdateOverlay.h"

#include <algorithm>

#include <QAction>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "QuarnCore/CloudFiles/OpenDesignUpdateCard.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/OpenDesignUpdates.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/LayersStyle.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {

namespace {

// With a radius of 10 and an offset of 3 this is 13 pixels, kept free on all four sides so the
// widget does not clip its own shadow.
constexpr int shadowPad = OpenDesignUpdateOverlay::shadowRadius + OpenDesignUpdateOverlay::shadowOffsetY;

// The clock is read on each call, so any wording that depends on the time is as fresh as the last
// refresh.
OpenDesignUpdateCard cardFor(const TaskQueue& clock, const RemoteRevision& revision, bool unsaved) {
    return OpenDesignUpdateCard::make(revision, unsaved, clock.wallClock(), {}, {});
}

// The label lies on top of the button, so it must let mouse events through or clicks on the text
// would not reach the button.
QLabel* buttonLine(const QString& text, QWidget* button) {
    auto* label = new QLabel(text, button);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

OpenDesignUpdateOverlay::OpenDesignUpdateOverlay(TaskQueue& clock, const Document& document, ModelChanges& changes,
                                                 OpenDesignUpdates& updates, QWidget* parent)
    : QWidget(parent), clock_(clock), document_(document), updates_(updates) {
    setObjectName("openDesignUpdateCard");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(shadowPad, shadowPad, shadowPad, shadowPad);
    // A child gets no event when its parent is resized, so the filter is how the overlay learns
    // that it must centre itself again.
    if (parent) parent->installEventFilter(this);
    // The updates object may outlive the window.
    updates_.observe([self = QPointer<OpenDesignUpdateOverlay>(this)] {
        if (self) self->refresh();
    });
    // The card's wording depends on whether the document is dirty. While the card is away nothing
    // needs doing, since showing it builds it anew.
    connect(&changes, &ModelChanges::changed, this, [this](ModelChanges::Change change) {
        if (shown_ && change.testFlag(ModelChanges::Topic::Dirty)) refresh();
    });
    // An explicit hide keeps the parent's show() from revealing an empty overlay; refresh() hides
    // only after shown_ was true.
    hide();
    refresh();
}

QRect OpenDesignUpdateOverlay::materialRect() const {
    return geometry().adjusted(shadowPad, shadowPad, -shadowPad, -shadowPad);
}

QRect OpenDesignUpdateOverlay::restingMaterialRect() const {
    return geometryFor(false).adjusted(shadowPad, shadowPad, -shadowPad, -shadowPad);
}

// A parent 1000 wide gives a material of 400, a widget of 426 and x = 287. One 300 wide gives 268,
// 294 and x = 3, so the material starts at 16. At rest y is 12 - 13 = -1, which puts the
// material's top at 12; hidden, the whole widget lies above the parent's top edge.
QRect OpenDesignUpdateOverlay::geometryFor(bool hidden) const {
    const int room = parentWidget() ? parentWidget()->width() : maxWidth + 2 * insetSide;
    const int material = std::max(0, std::min(maxWidth, room - 2 * insetSide));
    const int width = material + 2 * shadowPad;
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    return {(room - width) / 2, hidden ? -height : insetTop - shadowPad, width, height};
}

bool OpenDesignUpdateOverlay::eventFilter(QObject* watched, QEvent* event) {
    // A running animation writes the geometry itself, so a resize is not applied on top of it.
    if (watched == parentWidget() && event->type() == QEvent::Resize && shown_ && !animation_)
        setGeometry(geometryFor(false));
    return QWidget::eventFilter(watched, event);
}

void OpenDesignUpdateOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintFloatingCard(p, QRectF(rect()).adjusted(shadowPad + 0.5, shadowPad + 0.5, -shadowPad - 0.5, -shadowPad - 0.5),
                      palette(), cornerRadius, CardShadow{shadowOpacity, shadowRadius, shadowOffsetY});
}

// Safe to call repeatedly: the card is rebuilt each time it is wanted, but an animation starts
// only when shown_ changes.
void OpenDesignUpdateOverlay::refresh() {
    const bool want = updates_.pending() && updates_.cardShown();
    if (want) {
        build();
        if (!shown_) {
            shown_ = true;
            show();
            raise();
            animate(true);
        } else if (!animation_) {
            // The new texts may need another height.
            setGeometry(geometryFor(false));
        }
    } else if (shown_) {
        shown_ = false;
        animate(false);
    }
}

// Needs a pending revision, which refresh() checks before calling.
void OpenDesignUpdateOverlay::build() {
    if (card_) {
        // A press on one of its buttons may be what brought us here.
        layout()->removeWidget(card_);
        card_->hide();
        card_->deleteLater();
        card_ = nullptr;
    }
    const auto texts = cardFor(clock_, *updates_.pending(), document_.dirty());
    const bool loading = updates_.loading();
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(10);

    primary_ = new QPushButton;
    primary_->setObjectName("openDesignUpdate.load");
    primary_->setDefault(true);
    auto* lines = new QVBoxLayout(primary_);
    lines->setContentsMargins(4, 3, 4, 3);
    lines->setSpacing(1);
    lines->addWidget(buttonLine(QString::fromStdString(texts.primary), primary_));
    // Cleared first, so that primarySubtitle() gives null when the new texts have no subtitle.
    subtitle_ = nullptr;
    QString primaryName = QString::fromStdString(texts.primary);
    if (texts.primarySubtitle) {
        subtitle_ = buttonLine(QString::fromStdString(*texts.primarySubtitle), primary_);
        subtitle_->setObjectName("openDesignUpdate.loadSubtitle");
        subtitle_->setFont(ViewStyle::font(ViewStyle::TextStyle::caption2, subtitle_->font()));
        QPalette dimmed = subtitle_->palette();
        // A QLabel draws with the WindowText role, so the button's text colour is carried over to
        // it, slightly faded.
        QColor text = dimmed.color(QPalette::ButtonText);
        text.setAlphaF(0.85f);
        dimmed.setColor(QPalette::WindowText, text);
        subtitle_->setPalette(dimmed);
        lines->addWidget(subtitle_);
        primaryName += ", " + subtitle_->text();
    }
    primary_->setAccessibleName(primaryName);
    // A button sizes itself by its own text, of which it has none: room for the lines and the bevel.
    primary_->setMinimumSize(lines->totalSizeHint() + QSize(12, 4));
    secondary_ = new QPushButton(QString::fromStdString(texts.secondary));
    secondary_->setObjectName("openDesignUpdate.dismiss");
    primary_->setEnabled(!loading);
    secondary_->setEnabled(!loading);
    connect(primary_, &QPushButton::clicked, this, [this] {
        if (!updates_.loading()) updates_.loadChanges();
    });
    connect(secondary_, &QPushButton::clicked, this, [this] { updates_.hideCard(); });
    row->addWidget(primary_);
    row->addWidget(secondary_);
    progress_ = nullptr;
    if (loading) {
        auto* bar = new QProgressBar;
        bar->setObjectName("openDesignUpdate.progress");
        // An empty range makes Qt show a busy indicator without a percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumSize(60, 8);
        progress_ = bar;
        row->addWidget(bar, 0, Qt::AlignVCenter);
    }
    row->addStretch();
    card_ = new AdviceCard(AdviceTone::tip, QString::fromStdString(texts.headline), QString::fromStdString(texts.message),
                           QString("icloud.and.arrow.down"), std::nullopt, actions);
    setAccessibleName(QString::fromStdString(texts.text()));
    card_->setAccessibleName(accessibleName());
    layout()->addWidget(card_);
    card_->show(); // a hidden child would count for nothing in the size below
    // Lays out at once, because geometryFor() is asked for the new height before control returns
    // to the event loop.
    layout()->activate();
}

void OpenDesignUpdateOverlay::animate(bool entering) {
    if (animation_) animation_->stop(); // its end state is set below
    const QRect resting = geometryFor(false);
    const QRect away = geometryFor(true);
    // Without animation or a parent to slide in, the end state is set directly, and an effect left
    // by an interrupted run is dropped.
    if (!LayersStyle::animations || !parentWidget()) {
        setGraphicsEffect(nullptr);
        setGeometry(resting);
        setVisible(entering);
        return;
    }
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(entering ? 0.0 : 1.0);
    setGraphicsEffect(fade);
    auto* group = new QParallelAnimationGroup(this);
    auto* move = new QPropertyAnimation(this, "geometry", group);
    move->setDuration(animationMs);
    move->setEasingCurve(LayersStyle::fadeEasing);
    // Leaving starts from the current place, so a card stopped halfway in does not jump to its
    // resting place first.
    move->setStartValue(entering ? away : geometry());
    move->setEndValue(entering ? resting : away);
    auto* opacity = new QPropertyAnimation(fade, "opacity", group);
    opacity->setDuration(animationMs);
    opacity->setEasingCurve(LayersStyle::fadeEasing);
    opacity->setStartValue(entering ? 0.0 : 1.0);
    opacity->setEndValue(entering ? 1.0 : 0.0);
    group->addAnimation(move);
    group->addAnimation(opacity);
    if (entering) setGeometry(away);
    // A leaving card lets clicks through to what lies beneath; coming back turns this off again.
    setAttribute(Qt::WA_TransparentForMouseEvents, !entering);
    // Qt does not emit finished for a run stopped midway, so an interrupted exit cannot hide a
    // card that is entering again.
    connect(group, &QAbstractAnimation::finished, this, [this, entering] {
        // The effect would keep rendering offscreen copies after the fade.
        setGraphicsEffect(nullptr);
        animation_ = nullptr;
        if (!entering) hide();
    });
    animation_ = group;
    // The group deletes itself and its two child animations; animation_ is a QPointer and cannot
    // dangle.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

UpdateAvailableChip::UpdateAvailableChip(TaskQueue& clock, OpenDesignUpdates& updates, QWidget* parent)
    : QPushButton(symbolIcon("icloud.and.arrow.down"), QString::fromStdString(OpenDesignUpdateText::chip), parent),
      clock_(clock), updates_(updates) {
    setObjectName("updateAvailableChip");
    setFont(ViewStyle::font(ViewStyle::TextStyle::caption, font()));
    setStyleSheet("QPushButton { border: 1px solid #3478f6; border-radius: 10px; padding: 2px 10px; color: #3478f6; }");
    connect(this, &QPushButton::clicked, this, [this] { updates_.showCard(); });
    updates_.observe([self = QPointer<UpdateAvailableChip>(this)] {
        if (self) self->refresh();
    });
    refresh();
}

void UpdateAvailableChip::setToolbarAction(QAction* action) {
    action_ = action;
    // Applies the current state to the new action, which until now knew nothing of it.
    refresh();
}

void UpdateAvailableChip::refresh() {
    const auto& pending = updates_.pending();
    // The opposite of the overlay's condition: with an update pending, one of the two is wanted,
    // and with none, neither.
    const bool wanted = pending && !updates_.cardShown();
    if (action_)
        action_->setVisible(wanted);
    else
        setVisible(wanted);
    if (pending) setToolTip(QString::fromStdString(cardFor(clock_, *pending, false).headline));
    adjustSize();
}

} // namespace quarn
