/*
 * Shows the notices around a job run as cards that exist while a controller value is set, and
 * draws a tinted box for a job box without a card. Each slot listens to the controller object's
 * changed signal; refresh then compares the current fields with what it last showed and hands a
 * new card, or none, to showCard. Clicks go to the controller or to callbacks passed in. A click
 * does not take its card down itself: the card goes when a later refresh finds the value cleared.
 */
#include "QuarnUI/machine/widgets/RunCards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnCore/JobRun/ResumeText.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnUI/model/MachineControllerObject.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {

namespace {

QPushButton* smallCardButton(const QString& title, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, b->font()));
    return b;
}

// Moves the buttons into one left-aligned row. They may come without a parent, because the row
// adopts them here and they are then deleted together with it.
QWidget* cardActionRow(QWidget* parent, const QList<QPushButton*>& buttons) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(10);
    for (auto* b : buttons) {
        b->setParent(row);
        layout->addWidget(b);
    }
    layout->addStretch(1);
    return row;
}

} // namespace

// The constructor cannot call refresh, which is still pure virtual while the base is being built,
// so each derived constructor calls it once as its last step. Otherwise a value already set would
// stay unseen until the next change.
ControllerCardSlot::ControllerCardSlot(MachineControllerObject& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // Start hidden: showCard(nullptr) returns early while there is no card, so a slot whose first
    // refresh finds nothing would otherwise never be hidden.
    QWidget::hide();
    // The flags saying what changed are ignored, so refresh runs on every change and has to be
    // cheap when its own value is the same.
    connect(&controller_, &MachineControllerObject::changed, this, [this](std::uint32_t) { refresh(); });
}

// Takes ownership of the card. The old card is deleted along with its buttons, so pointers to them
// must be reset or replaced by the caller.
void ControllerCardSlot::showCard(AdviceCard* card) {
    // Without this check, passing the current card again would delete the very card about to be
    // shown.
    if (card_ == card) return;
    delete card_;
    card_ = card;
    if (card_) layout_->addWidget(card_);
    setVisible(card_ != nullptr);
}

TravelPromptCard::TravelPromptCard(MachineControllerObject& controller, QWidget* parent)
    : ControllerCardSlot(controller, parent) {
    refresh();
}

void TravelPromptCard::refresh() {
    const auto& prompt = controller_.controller().fields().travelPrompt;
    if (!prompt) {
        shown_.reset();
        return showCard(nullptr);
    }
    // The id alone decides whether the prompt is new. An empty shown_ equals no id, so the first
    // prompt after a cleared one always builds a card.
    if (shown_ == prompt->id) return;
    shown_ = prompt->id;
    QList<QPushButton*> buttons;
    if (prompt->proceed) {
        auto* anyway = smallCardButton(QString::fromStdString(prompt->proceedLabel), nullptr);
        anyway->setObjectName(QStringLiteral("startAnyway"));
        connect(anyway, &QPushButton::clicked, this, [this] {
            // Read the prompt again at click time, since the one the card was built from may be
            // gone by then.
            const auto& p = controller_.controller().fields().travelPrompt;
            if (p && p->proceed) {
                // Call a copy: running it may clear or replace the prompt that holds the function,
                // which would destroy it in the middle of its own call.
                const auto proceed = p->proceed;
                proceed();
            }
        });
        buttons << anyway;
    }
    auto* ok = smallCardButton(QString::fromStdString(prompt->dismissLabel), nullptr);
    connect(ok, &QPushButton::clicked, this, [this] { controller_.controller().dismissTravelPrompt(); });
    buttons << ok;
    auto* card = new AdviceCard(AdviceTone::warning, QString::fromStdString(prompt->title),
                                QString::fromStdString(prompt->message),
                                QStringLiteral("arrow.up.left.and.arrow.down.right"), std::nullopt,
                                cardActionRow(nullptr, buttons), this);
    card->setObjectName(QStringLiteral("travelPrompt"));
    showCard(card);
}

MachineStopCard::MachineStopCard(MachineControllerObject& controller, QWidget* parent)
    : ControllerCardSlot(controller, parent) {
    refresh();
}

// Date and message are both compared, so the same stop with new advice gets a new card. The test
// of card() forces a build after the slot was empty, whatever values were remembered.
void MachineStopCard::refresh() {
    const auto& alert = controller_.controller().fields().stopAlert;
    if (!alert) {
        shownDate_ = -1;
        return showCard(nullptr);
    }
    if (shownDate_ == alert->date && shownMessage_ == alert->message && card()) return;
    shownDate_ = alert->date;
    shownMessage_ = alert->message;
    auto* ok = smallCardButton(QStringLiteral("OK"), nullptr);
    connect(ok, &QPushButton::clicked, this, [this] { controller_.controller().dismissStopAlert(); });
    auto* card = new AdviceCard(AdviceTone::warning, QString::fromStdString(alert->title),
                                QString::fromStdString(alert->message), QStringLiteral("exclamationmark.octagon"),
                                std::nullopt, cardActionRow(nullptr, {ok}), this);
    card->setObjectName(QStringLiteral("machineStopped"));
    showCard(card);
}

ResumeOfferCard::ResumeOfferCard(MachineControllerObject& controller, std::function<void()> onResume,
                                 std::function<void()> onStartOver, QWidget* parent)
    : ControllerCardSlot(controller, parent), onResume_(std::move(onResume)), onStartOver_(std::move(onStartOver)) {
    refresh();
}

QString ResumeOfferCard::message(const JobResumeRecord& record, const StreamProgram* program,
                                 const std::optional<ResumeStop>& stop) {
    const long long line = stop ? stop->line + 1LL : record.acknowledged;
    std::optional<std::string> toolpath;
    if (program) toolpath = program->toolpath(static_cast<int>(std::max(line - 1, 0LL)));
    return QString::fromStdString(ResumeText::offerMessage(line, record.lineCount, toolpath, record.fraction));
}

// Works in two parts: the card is rebuilt when its text differs, while the button and hint states
// below are set on every call with an offer.
void ResumeOfferCard::refresh() {
    auto& c = controller_.controller();
    const auto offer = c.resumeOffer();
    if (!offer) {
        shownMessage_.clear();
        // Clear these before showCard deletes the card that owns the widgets, so the public
        // getters return null instead of dangling pointers.
        resume_ = startOver_ = dismiss_ = nullptr;
        hint_ = nullptr;
        return showCard(nullptr);
    }
    const auto& f = c.fields();
    const QString text = message(*offer, f.resumeProgram ? &*f.resumeProgram : nullptr, f.resumeStop);
    // The text stands for the whole offer: a new line, toolpath or fraction matters here only if
    // it changes the wording.
    if (!card() || text != shownMessage_) {
        shownMessage_ = text;
        auto* actions = new QWidget;
        auto* stack = new QVBoxLayout(actions);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        resume_ = smallCardButton(QString::fromUtf8(ResumeText::resume), nullptr);
        resume_->setObjectName(QStringLiteral("resumeOfferResume"));
        startOver_ = smallCardButton(QString::fromUtf8(ResumeText::startOver), nullptr);
        dismiss_ = smallCardButton(QString::fromUtf8(ResumeText::dismiss), nullptr);
        connect(resume_, &QPushButton::clicked, this, [this] {
            if (onResume_) onResume_();
        });
        connect(startOver_, &QPushButton::clicked, this, [this] {
            if (onStartOver_) onStartOver_();
        });
        connect(dismiss_, &QPushButton::clicked, this, [this] { controller_.controller().dismissResume(); });
        stack->addWidget(cardActionRow(actions, {resume_, startOver_, dismiss_}));
        hint_ = new QLabel(QString::fromStdString(ResumeText::connectFirst(c.noun())), actions);
        hint_->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, hint_->font()));
        ViewStyle::tint(hint_,
                        [](QPalette& hp) { hp.setColor(QPalette::WindowText, ViewStyle::secondary(hp)); });
        stack->addWidget(hint_);
        auto* card = new AdviceCard(AdviceTone::tip, QString::fromUtf8(ResumeText::offerTitle), text,
                                    QStringLiteral("arrow.uturn.forward.circle"), std::nullopt, actions, this);
        card->setObjectName(QStringLiteral("resumeOffer"));
        showCard(card);
    }
    // Connection, job and alarm can change while the text stays the same, so this sits outside the
    // rebuild. Starting over needs a connected, idle machine without an alarm; the resume button
    // is not restricted here.
    startOver_->setEnabled(f.connected && f.jobState == GrblJobState::none && !c.cardBusy() && !c.inAlarm());
    hint_->setVisible(!f.connected);
}

BackgroundWarningCard::BackgroundWarningCard(MachineControllerObject& controller, QWidget* parent)
    : ControllerCardSlot(controller, parent) {
    refresh();
}

// The card's texts are constants, so only the presence of the warning matters and an existing card
// is kept as it is.
void BackgroundWarningCard::refresh() {
    if (!controller_.controller().fields().backgroundWarning) return showCard(nullptr);
    if (card()) return;
    auto* ok = smallCardButton(QString::fromUtf8(ResumeText::backgroundOK), nullptr);
    connect(ok, &QPushButton::clicked, this, [this] { controller_.controller().dismissBackgroundWarning(); });
    auto* card = new AdviceCard(AdviceTone::warning, QString::fromUtf8(ResumeText::backgroundTitle),
                                QString::fromUtf8(ResumeText::backgroundMessage), QString(), std::nullopt,
                                cardActionRow(nullptr, {ok}), this);
    card->setObjectName(QStringLiteral("backgroundWarning"));
    showCard(card);
}

// Takes over content, which must not be null, and places it beside a fixed 30 pixel column holding
// the symbol.
JobEmptyState::JobEmptyState(const QString& symbol, QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setFixedWidth(30);
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    icon->setPixmap(ViewStyle::symbol(symbol, ViewStyle::secondary(palette())).pixmap(22, 22));
    layout->addWidget(icon, 0, Qt::AlignTop);
    content->setParent(this);
    // Filling the width, so a wrapped text gets the height its lines need.
    layout->addWidget(content, 1);
}

void JobEmptyState::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    // The alpha is a product, so the box stays much fainter than secondary text: a secondary alpha
    // of 0.5 would give a fill of 0.03.
    fill.setAlphaF(0.06f * static_cast<float>(ViewStyle::secondaryAlpha));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace quarn
