/*
 * Shows a controller's state as cards, rows and progress bars inside a machine window, and sends
 * button clicks back to the controller or to callbacks handed in by the caller. State travels one
 * way: a refresh() method reads the controller's fields and sets what is visible. Where a card is
 * costly or holds buttons, refresh() compares a remembered key or phase with the present one and
 * rebuilds only on a difference, then updates texts, bars and enabled states in place.
 * JobProgressBlock drives CardRunBlock and LineProgressBar, so those two change only when it, or
 * another caller, tells them to.
 */
#include "QuarnUI/machine/windows/MachineWindowCards.h"

#include <algorithm>

#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

#include "QuarnCore/Card/CardJob.h"
#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnKit/Widgets/SchemeText.h"
#include "QuarnUI/machine/widgets/MachineWidgetParts.h"
#include "QuarnUI/machine/windows/MachineWindowRules.h"
#include "QuarnUI/model/MachineControllerObject.h"
#include "QuarnUI/look/CalmCard.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QPushButton* smallButton(const QString& title, QWidget* parent, bool prominent = false) {
    auto* b = new QPushButton(title, parent);
    b->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, b->font()));
    // Both flags are off so that Enter in a dialog does not press one of these buttons by default.
    b->setDefault(false);
    b->setAutoDefault(false);
    if (prominent) b->setProperty("prominent", true);
    return b;
}

// Adding a widget to the layout makes the row its parent, so callers may create the buttons with a
// null parent and leave their deletion to the row. The stretch at the end keeps the buttons to the
// left.
QWidget* buttonRow(const QList<QWidget*>& items, int spacing, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (auto* w : items) layout->addWidget(w);
    layout->addStretch(1);
    return row;
}

// Gives seconds with fractions, counted from a point 978307200 seconds after the Unix epoch: a
// clock reading of 978307200500 ms becomes 0.5. JobProgressBlock::refresh() passes this to the
// progress text, so both must count from the same point.
double wallNow() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0; }

// The read-only controller: what was heard, what was held back, and the way out.
class ReadOnlyControllerSlot : public ControllerCardSlot {
public:
    ReadOnlyControllerSlot(MachineControllerObject& controller, std::function<void()> onPick, QWidget* parent)
        : ControllerCardSlot(controller, parent), onPick_(std::move(onPick)) {
        // The call has to be made here and not in the base constructor, where a virtual call would
        // not yet reach this class's refresh().
        refresh();
    }

protected:
    void refresh() override {
        const auto& c = controller_.controller();
        const auto& notice = c.fields().controllerNotice;
        if (!c.controllerUnknown() || !notice) {
            // Forgetting the key matters: if the same notice comes back later, it must count as
            // new, or the card would stay away.
            shown_.reset();
            return showCard(nullptr);
        }
        // The key holds all the text the card shows. A missing refused command is written as \x01,
        // so it differs from one that is present but empty, and the card is rebuilt when "Not
        // sent" comes or goes.
        const std::string key = notice->headline + "\n" + notice->message + "\n" + notice->refused.value_or("\x01");
        if (shown_ == key) return;
        shown_ = key;
        auto* actions = new QWidget;
        auto* col = new QVBoxLayout(actions);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(8);
        if (notice->refused)
            col->addWidget(secondaryCaption(q("Not sent: " + *notice->refused), ViewStyle::TextStyle::caption, actions));
        // Without a machine editor there is nowhere to pick the controller.
        if (onPick_) {
            auto* pick = smallButton(QStringLiteral("Pick the Controller\u2026"), actions);
            pick->setObjectName(QStringLiteral("pickController"));
            connect(pick, &QPushButton::clicked, this, [this] { onPick_(); });
            col->addWidget(buttonRow({pick}, 8, actions));
        }
        auto* card = new AdviceCard(AdviceTone::tip, q(notice->headline), q(notice->message),
                                    QStringLiteral("questionmark.circle"), std::nullopt, actions);
        card->setObjectName(QStringLiteral("controllerReadOnlyCard"));
        showCard(card);
    }

private:
    std::function<void()> onPick_;
    std::optional<std::string> shown_;
};

class ToolChangeSlot : public ControllerCardSlot {
public:
    ToolChangeSlot(MachineControllerObject& controller, QWidget* parent) : ControllerCardSlot(controller, parent) {
        refresh();
    }

protected:
    void refresh() override {
        const auto& f = controller_.controller().fields();
        if (!(f.atToolChange && f.connected)) return showCard(nullptr);
        // The wording never varies, so a card that is already up is kept as it is and no key is
        // needed. Rebuilding would replace the Resume button at each change of the controller.
        if (card()) return;
        auto* resume = smallButton(QStringLiteral("Resume"), nullptr, true);
        resume->setObjectName(QStringLiteral("toolChangeResume"));
        connect(resume, &QPushButton::clicked, this, [this] { controller_.controller().connection().resume(); });
        auto* card = new AdviceCard(AdviceTone::tip, QStringLiteral("Change the bit, then press Resume"),
                                    QStringLiteral("The file asks for a bit change (M6), so the controller is waiting. "
                                                   "Fit the bit the file expects, then press Resume."),
                                    QStringLiteral("wrench.and.screwdriver"), std::nullopt,
                                    buttonRow({resume}, 8, nullptr));
        card->setObjectName(QStringLiteral("toolChangeCard"));
        showCard(card);
    }
};

} // namespace

SymbolLine::SymbolLine(const QString& symbol, const QColor& tint, QColor (*textColour)(const QPalette&),
                       ViewStyle::TextStyle style, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(this);
    // The icon is drawn as a square with the side of the font's line height, so it matches the
    // first line of text at any text style. Both are aligned to the top, which keeps the icon
    // beside that line when the text wraps.
    const QFont font = ViewStyle::font(style, this->font());
    const int side = QFontMetrics(font).height();
    icon->setPixmap(tintedSymbolIcon(symbol.toStdString(), tint).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setFont(font);
    // The text colour is passed as a function of the palette, not as a fixed colour, so it can
    // follow a light or dark scheme. The icon's tint, in contrast, is fixed when the line is
    // built.
    tintPalette(label_, [textColour](QPalette& p) { p.setColor(QPalette::WindowText, textColour(p)); });
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(label_, 1);
}

// Puts zero-width spaces into long unbroken runs, such as paths, because a word-wrapping label
// can't break them and would force the window wider. A word of 60 plain letters gets a break after
// the 24th and the 48th; one of exactly 24 gets none, since a break goes in only when a further
// character arrives.
QString SymbolLine::breakable(const QString& text) {
    // Short enough that a run fits the narrowest window, long enough to leave real words whole.
    constexpr int longestRun = 24;
    QString out;
    // One extra place for each full run of 24 is enough for all the breaks, so the string does not
    // grow while it is filled.
    out.reserve(text.size() + text.size() / longestRun);
    int run = 0;
    for (const QChar c : text) {
        if (run == longestRun && !c.isSpace() && !c.isLowSurrogate()) {
            out += QChar(0x200B);
            run = 0;
        }
        out += c;
        // Whitespace already lets the line wrap, so counting starts afresh after it and ordinary
        // sentences pass through unchanged.
        run = c.isSpace() ? 0 : run + 1;
    }
    return out;
}

void SymbolLine::setText(const QString& text) {
    // The comparison uses the text as it was given, kept in text_. The label's own text may hold
    // added breaks and would not match.
    if (text_ == text) return;
    text_ = text;
    label_->setText(breakable(text));
    // Screen readers get the text without the added breaks.
    label_->setAccessibleName(text);
}

ControllerCards::ControllerCards(MachineControllerObject& controller, std::function<void()> onPick, QWidget* parent)
    : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    // An empty onPick is allowed: the read-only card then comes without its button.
    readOnly_ = new ReadOnlyControllerSlot(controller, std::move(onPick), this);
    toolChange_ = new ToolChangeSlot(controller, this);
    col->addWidget(readOnly_);
    col->addWidget(toolChange_);
}

AdviceCard* ControllerCards::readOnlyCard() const { return readOnly_->card(); }
AdviceCard* ControllerCards::toolChangeCard() const { return toolChange_->card(); }

ProgramPauseCard::ProgramPauseCard(MachineControllerObject& controller, std::function<bool()> forModule,
                                   QWidget* parent)
    : ControllerCardSlot(controller, parent), forModule_(std::move(forModule)) {
    refresh();
}

void ProgramPauseCard::refresh() {
    if (!controller_.controller().fields().atProgramPause) {
        // Cleared so that the next pause builds a card even if it is of the same kind as the last
        // one.
        shownFor_.reset();
        return showCard(nullptr);
    }
    // An empty callback counts as an ordinary pause. The callback is asked again at each refresh
    // during the pause, so a changed answer swaps the card's wording.
    const bool module = forModule_ && forModule_();
    // shownFor_ has three states: empty for no card, false for the M0 text, true for the laser
    // module text. An empty optional equals neither bool, so the first refresh of a pause goes on
    // to build.
    if (shownFor_ == module) return;
    shownFor_ = module;
    auto* resume = smallButton(QStringLiteral("Resume"), nullptr, true);
    resume->setObjectName(QStringLiteral("pauseResume"));
    resume->setToolTip(QStringLiteral("Cycle start: the job carries on from the pause"));
    connect(resume, &QPushButton::clicked, this, [this] { controller_.controller().connection().resume(); });
    auto* card = new AdviceCard(
        AdviceTone::tip,
        module ? QStringLiteral("Fit the laser module, then Resume") : QStringLiteral("The file has paused (M0)"),
        module ? QStringLiteral("The machine has parked with the spindle off. Fit the laser module without moving X, "
                                "Y or Z zero, then press Resume to burn the laser toolpaths.")
               : QStringLiteral("The machine is waiting. Press Resume to carry on, or Stop."),
        QStringLiteral("pause.circle"), std::nullopt, buttonRow({resume}, 8, nullptr));
    card->setObjectName(QStringLiteral("programPauseCard"));
    showCard(card);
}

CardChoiceRow::CardChoiceRow(MachineControllerObject& controller, std::function<bool()> runFromCard,
                             std::function<void(bool)> setRunFromCard, QWidget* parent)
    : QWidget(parent), controller_(controller), get_(std::move(runFromCard)), set_(std::move(setRunFromCard)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    toggle_ = new QCheckBox(q(CardJobText::toggle(controller.controller().noun())), this);
    toggle_->setObjectName(QStringLiteral("runFromCard"));
    caption_ = secondaryCaption(QString::fromUtf8(CardJobText::toggleCaption), ViewStyle::TextStyle::caption, this);
    // The board note names the computer, whatever the window's noun.
    noCard_ = secondaryCaption(q(CardJobText::noCard("computer")), ViewStyle::TextStyle::caption, this);
    col->addWidget(toggle_);
    col->addWidget(caption_);
    col->addWidget(noCard_);
    // The stored choice belongs to the callbacks, and the checkbox only mirrors it. The setter
    // runs just when the box and the stored value differ, so a toggle that agrees with the store
    // writes nothing.
    connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
        if (set_ && get_ && get_() != on) set_(on);
    });
    connect(&controller_, &MachineControllerObject::changed, this, [this](std::uint32_t) { refresh(); });
    refresh();
}

void CardChoiceRow::refresh() {
    const auto& c = controller_.controller();
    const auto choice = c.cardChoice();
    // The three choices map to three looks: none hides the whole row, useCard shows the checkbox
    // with its caption, and streamOnly shows only the note about the card.
    setVisible(choice != LaserController::CardChoice::none);
    const bool card = choice == LaserController::CardChoice::useCard;
    toggle_->setVisible(card);
    caption_->setVisible(card);
    noCard_->setVisible(choice == LaserController::CardChoice::streamOnly);
    const bool on = get_ && get_();
    if (toggle_->isChecked() != on) {
        // Bringing the box into line with the stored value is not a user's click, so its toggled
        // signal is held back and the setter is not called.
        const QSignalBlocker block(toggle_);
        toggle_->setChecked(on);
    }
    // The box is locked during a job or while the card is busy, so the way of running can't be
    // switched here under a run that has begun.
    toggle_->setEnabled(c.fields().jobState == GrblJobState::none && !c.cardBusy());
}

// This block does not listen to the controller itself. Its owner must call refresh() after a
// change, as JobProgressBlock does.
CardRunBlock::CardRunBlock(MachineControllerObject& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    refresh();
}

void CardRunBlock::refresh() {
    const auto& c = controller_.controller();
    const auto& run = c.fields().cardRun;
    if (!run) {
        if (view_) {
            delete view_;
            view_ = nullptr;
            // No phase has the index -1, so the next run is bound to differ from it and gets a new
            // view.
            shownPhase_ = -1;
        }
        hide();
        return;
    }
    show();
    const int phase = int(run->phase.value.index());
    const bool connected = c.fields().connected;
    // These three values decide which widgets exist, so a change in one of them needs a new view.
    // Everything else is updated in place below, which must come after this line because rebuild()
    // replaces the label and bar pointers used there.
    if (phase != shownPhase_ || run->joined != shownJoined_ || connected != shownConnected_) rebuild();
    const std::string& noun = c.noun();
    if (auto* up = run->phase.as<CardRunPhase::Uploading>()) {
        uploadText_->setText(q(CardJobText::uploading(noun, up->done, up->total)));
        // A total of zero is raised to 1 to avoid dividing by zero, and the count is held between
        // 0 and the total. With 1,500,000 of 2,000,000 sent, the bar stands at 750 of 1000.
        const auto total = std::max<std::int64_t>(1, up->total);
        const auto done = std::clamp<std::int64_t>(up->done, 0, total);
        // The bar counts in thousandths so byte counts beyond an int fit.
        bar_->setValue(int(double(done) / double(total) * 1000.0));
    }
    // Set only for a joined run or a sent card built while connected; in the other views it is
    // null and there is no running progress to fill in.
    if (runningText_) {
        const auto& progress = c.fields().progress;
        const double fraction = progress ? std::clamp(progress->fraction, 0.0, 1.0) : 0.0;
        // A joined run gives no time left, even if the progress carries one; only the fraction is
        // shown.
        const std::optional<double> left = progress && !run->joined ? progress->remaining : std::nullopt;
        runningText_->setText(q(CardJobText::running(fraction, left)));
        bar_->setValue(int(fraction * 1000.0));
    }
    if (auto* failed = run->phase.as<CardRunPhase::Failed>()) {
        (void)failed;
        // Trying again or streaming instead both start work on the machine, so the buttons wait
        // for a connection, no job under way and an idle card.
        const bool may = connected && c.fields().jobState == GrblJobState::none && !c.cardBusy();
        for (auto* b : failedButtons_) b->setEnabled(may);
    }
}

// Needs a card run to be present, since it is dereferenced without a test; refresh() makes sure of
// that before calling.
void CardRunBlock::rebuild() {
    const auto& c = controller_.controller();
    const auto& run = *c.fields().cardRun;
    // Deleting the view destroys every widget inside it. The pointers to those widgets are cleared
    // right after, because refresh() tests runningText_ and walks failedButtons_, and not each
    // view sets them again.
    delete view_;
    view_ = new QWidget(this);
    uploadText_ = nullptr;
    bar_ = nullptr;
    runningText_ = nullptr;
    failedButtons_.clear();
    // Recording what this view was built for is what lets refresh() leave it alone until one of
    // the three values changes.
    shownPhase_ = int(run.phase.value.index());
    shownJoined_ = run.joined;
    shownConnected_ = c.fields().connected;
    const std::string& noun = c.noun();
    // Besides returning the box, this sets bar_ and runningText_, and that is how refresh() learns
    // that the view has running progress to update.
    auto progressLine = [&](QWidget* parent) {
        auto* box = new QWidget(parent);
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(4);
        bar_ = new QProgressBar(box);
        bar_->setRange(0, 1000);
        bar_->setTextVisible(false);
        runningText_ = secondaryCaption({}, ViewStyle::TextStyle::callout, box);
        col->addWidget(bar_);
        col->addWidget(runningText_);
        return box;
    };
    auto* outer = new QVBoxLayout(view_);
    outer->setContentsMargins(0, 0, 0, 0);
    if (run.phase.as<CardRunPhase::Uploading>()) {
        view_->setObjectName(QStringLiteral("cardUploading"));
        outer->setSpacing(6);
        uploadText_ = secondaryCaption({}, ViewStyle::TextStyle::callout, view_);
        bar_ = new QProgressBar(view_);
        bar_->setRange(0, 1000);
        bar_->setTextVisible(false);
        auto* cancel = smallButton(QString::fromUtf8(CardJobText::cancel), view_);
        cancel->setObjectName(QStringLiteral("cardCancel"));
        connect(cancel, &QPushButton::clicked, this, [this] { controller_.controller().cancelCardUpload(); });
        outer->addWidget(uploadText_);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(bar_, 1);
        row->addWidget(cancel);
        outer->addLayout(row);
    } else if (run.phase.as<CardRunPhase::Verifying>()) {
        view_->setObjectName(QStringLiteral("cardChecking"));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(smallSpinner(view_));
        row->addWidget(secondaryCaption(QString::fromUtf8(CardJobText::checking), ViewStyle::TextStyle::callout, view_),
                       1);
        outer->addLayout(row);
    } else if (auto* failed = run.phase.as<CardRunPhase::Failed>()) {
        auto* card = new CalmCard(QColor(0xF0, 0x8A, 0x24), QStringLiteral("sdcard"), view_);
        card->setObjectName(QStringLiteral("cardFailed"));
        view_->setObjectName(QStringLiteral("cardFailed"));
        auto* text = new QLabel(q(CardJobText::failure(failed->failure, noun)), card);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, text->font()));
        card->contentLayout()->addWidget(text);
        QList<QWidget*> buttons;
        // Not each failure can be retried, but streaming instead is offered for them all.
        if (CardJobText::canTryAgain(failed->failure)) {
            auto* again = smallButton(QString::fromUtf8(CardJobText::tryAgain), card);
            again->setObjectName(QStringLiteral("cardTryAgain"));
            connect(again, &QPushButton::clicked, this, [this] { controller_.controller().cardTryAgain(); });
            buttons << again;
            failedButtons_.push_back(again);
        }
        auto* stream = smallButton(QString::fromUtf8(CardJobText::streamInstead), card);
        stream->setObjectName(QStringLiteral("cardStreamInstead"));
        connect(stream, &QPushButton::clicked, this, [this] { controller_.controller().cardStreamInstead(); });
        buttons << stream;
        failedButtons_.push_back(stream);
        card->contentLayout()->addWidget(buttonRow(buttons, 10, card));
        outer->addWidget(card);
    } else if (run.joined) {
        // A joined run has no "sent" card, just the bar and its text.
        outer->addWidget(progressLine(view_));
    } else {
        auto* card = new CalmCard(QColor(0x34, 0xA8, 0x53), QStringLiteral("checkmark.circle.fill"), view_);
        card->setObjectName(QStringLiteral("cardSent"));
        view_->setObjectName(QStringLiteral("cardSent"));
        auto* title = new QLabel(q(CardJobText::sentTitle(noun)), card);
        title->setTextFormat(Qt::PlainText);
        title->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, title->font(), true));
        card->contentLayout()->addWidget(title);
        card->contentLayout()->addWidget(
            secondaryCaption(q(CardJobText::sentText(noun, run.job)), ViewStyle::TextStyle::callout, card));
        // Without a connection the card stands alone and bar_ and runningText_ stay null. This is
        // why the connection state is part of the rebuild test in refresh().
        if (c.fields().connected) card->contentLayout()->addWidget(progressLine(card));
        outer->addWidget(card);
    }
    layout_->addWidget(view_);
}

LineProgressBar::LineProgressBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("lineProgress"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 2, 0, 0);
    col->setSpacing(3);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(4);
    bar_->setRange(0, 1000);
    text_ = secondaryCaption({}, ViewStyle::TextStyle::caption, this);
    col->addWidget(bar_);
    col->addWidget(text_);
    setAccessibleName(QStringLiteral("lineProgress"));
}

// The bar is clamped and the text is not capped: 1 of 3 lines gives 333, as the fraction is cut
// off and not rounded, so 99,999 of 100,000 still reads 999 and the bar fills only with the last
// line. A total of zero is treated as 1 for the bar alone.
void LineProgressBar::set(std::int64_t sent, std::int64_t total) {
    const std::int64_t whole = std::max<std::int64_t>(1, total);
    const std::int64_t done = std::clamp<std::int64_t>(sent, 0, whole);
    bar_->setValue(int(double(done) / double(whole) * 1000.0));
    const QString text = q(JobTimeText::sentLines(std::max<std::int64_t>(0, sent), total));
    // Setting a label's text can trigger a new layout, and this runs often during a job, so an
    // unchanged text is skipped.
    if (text_->text() != text) text_->setText(text);
    setAccessibleDescription(text);
}

JobProgressBlock::JobProgressBlock(MachineControllerObject& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    card_ = new CardRunBlock(controller, this);
    stream_ = new QWidget(this);
    auto* s = new QVBoxLayout(stream_);
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(4);
    jobLabel_ = secondaryCaption({}, ViewStyle::TextStyle::caption, stream_);
    bar_ = new QProgressBar(stream_);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    progressText_ = secondaryCaption({}, ViewStyle::TextStyle::callout, stream_);
    lines_ = new LineProgressBar(stream_);
    s->addWidget(jobLabel_);
    s->addWidget(bar_);
    s->addWidget(progressText_);
    s->addWidget(lines_);
    result_ = secondaryCaption({}, ViewStyle::TextStyle::caption, this);
    col->addWidget(card_);
    col->addWidget(stream_);
    col->addWidget(result_);
    connect(&controller_, &MachineControllerObject::changed, this, [this](std::uint32_t topics) {
        // Changes on other topics are ignored, as what is shown here depends on the job and the
        // connection.
        if (topics & (LaserController::Topic::job | LaserController::Topic::connection)) refresh();
    });
    refresh();
}

void JobProgressBlock::refresh() {
    ++refreshes_;
    const auto& c = controller_.controller();
    const auto& f = c.fields();
    // Comes first because the card block has no listener of its own and would otherwise keep
    // showing an old phase.
    card_->refresh();
    const bool card = f.cardRun.has_value();
    // At most one of the three parts shows. A card run hides the other two; a stream needs a job
    // or a busy card and at least one line in total; the last result appears only when neither
    // applies.
    const bool streaming = !card && (f.jobState != GrblJobState::none || c.cardBusy()) && f.total > 0;
    stream_->setVisible(streaming);
    result_->setVisible(!card && !streaming && f.lastResult.has_value());
    if (!card && !streaming && f.lastResult) result_->setText(q(*f.lastResult));
    // The stream's labels may go stale while hidden. They are all set again at the first refresh
    // that shows them.
    if (!streaming) return;
    const QString name = f.jobName ? q(*f.jobName) : QStringLiteral("Job");
    if (jobLabel_->text() != name) jobLabel_->setText(name);
    // A job without progress yet shows an empty bar and no progress text, while the line counts
    // below are shown all the same.
    const double fraction = f.progress ? std::clamp(f.progress->fraction, 0.0, 1.0) : 0.0;
    bar_->setValue(int(fraction * 1000.0));
    progressText_->setVisible(f.progress.has_value());
    if (f.progress) {
        const QString text =
            q(f.progress->text(wallNow(), QLocale().name().toStdString(), QTimeZone::systemTimeZoneId().toStdString()));
        if (progressText_->text() != text) progressText_->setText(text);
    }
    // The tracker's start line and preamble go in with the raw counts, because a resumed job sends
    // a preamble of its own and begins part-way through the program.
    const auto counts = MachineWindow::lineCounts(f.tracker.startLine, f.tracker.preamble, f.acknowledged, f.total);
    lines_->set(counts.sent, counts.total);
}

// The factory is returned by reference so that it can be assigned from elsewhere. As a local
// static it is built on first use, so it can be set even during static initialisation.
WholeJobLineSlot::Factory& WholeJobLineSlot::factory() {
    static Factory f;
    return f;
}

QWidget* WholeJobLineSlot::make(const Exports& exports, const Machines& machines, ModelChanges& changes,
                                QWidget* parent) {
    // The result is null when no factory has been set, so callers must be ready to go without the
    // line.
    return factory() ? factory()(exports, machines, changes, parent) : nullptr;
}

ReadinessNoticesSlot::Factory& ReadinessNoticesSlot::factory() {
    // Empty until something assigns it, so test it before calling.
    static Factory f;
    return f;
}

LaserSettingsSyncSlot::LaserSettingsSyncSlot(MachineControllerObject& controller, std::function<void()> onUpdate,
                                             QWidget* parent)
    : QWidget(parent), controller_(controller), onUpdate_(std::move(onUpdate)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&controller_, &MachineControllerObject::changed, this, [this](std::uint32_t) { refresh(); });
    refresh();
}

void LaserSettingsSyncSlot::refresh() {
    auto& c = controller_.controller();
    const auto& f = c.fields();
    const bool jobRunning = f.jobState != GrblJobState::none || c.cardBusy();
    // The key stands for what is shown: empty for nothing, "m" plus the machine and its
    // differences for a mismatch, "n" plus the text for a note. The prefixes keep the two kinds
    // apart, and a mismatch wins when both are set.
    std::optional<std::string> key;
    if (f.settingsMismatch) {
        key = "m" + f.settingsMismatch->machineID.string() + f.settingsMismatch->machineName;
        for (const auto& d : f.settingsMismatch->differences) key->append("|" + d.change());
    } else if (f.settingsSyncNote) {
        key = "n" + *f.settingsSyncNote;
    }
    if (key != shownKey_) {
        shownKey_ = key;
        // The button and the waiting text live inside the card and die with it, so their pointers
        // are cleared as well; the lines at the end of this method would otherwise use deleted
        // widgets.
        delete card_;
        card_ = nullptr;
        update_ = nullptr;
        waitText_ = nullptr;
        if (f.settingsMismatch) {
            const auto& m = *f.settingsMismatch;
            auto* actions = new QWidget;
            auto* col = new QVBoxLayout(actions);
            col->setContentsMargins(0, 2, 0, 0);
            col->setSpacing(10);
            auto* grid = new QGridLayout;
            grid->setHorizontalSpacing(18);
            grid->setVerticalSpacing(4);
            int r = 0;
            for (const auto& d : m.differences) {
                auto* label = new QLabel(q(LaserSettingDifference::label(d.field)), actions);
                auto* change = new QLabel(q(d.change()), actions);
                const QString help = q("The laser's " + LaserSettingDifference::grblSetting(d.field));
                for (auto* l : {label, change}) {
                    l->setTextFormat(Qt::PlainText);
                    l->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, l->font()));
                    l->setToolTip(help);
                }
                grid->addWidget(label, r, 0);
                grid->addWidget(change, r, 1);
                ++r;
            }
            // The empty third column takes the spare width, which keeps each label close to its
            // change.
            grid->setColumnStretch(2, 1);
            col->addLayout(grid);
            col->addWidget(secondaryCaption(QStringLiteral("Nothing is changed on the laser."),
                                            ViewStyle::TextStyle::caption, actions));
            update_ = smallButton(QStringLiteral("Update Tavren"), actions, true);
            update_->setObjectName(QStringLiteral("updateTavren"));
            connect(update_, &QPushButton::clicked, this, [this] {
                // The callback may be empty, in which case the click does nothing.
                if (onUpdate_) onUpdate_();
            });
            auto* notNow = smallButton(QStringLiteral("Not now"), actions);
            notNow->setObjectName(QStringLiteral("notNow"));
            connect(notNow, &QPushButton::clicked, this, [this] { controller_.controller().declineLaserSettings(); });
            waitText_ = secondaryCaption(QStringLiteral("You can update once the job ends."),
                                         ViewStyle::TextStyle::caption, actions);
            col->addWidget(buttonRow({update_, notNow, waitText_}, 10, actions));
            auto* card = new AdviceCard(AdviceTone::tip, QStringLiteral("Your laser's settings differ from Tavren's"),
                                        q("Tavren will update its settings for \u201c" + m.machineName +
                                          "\u201d to match the laser."),
                                        QStringLiteral("arrow.triangle.2.circlepath"), std::nullopt, actions);
            card->setObjectName(QStringLiteral("laserSettingsSync"));
            card_ = card;
        } else if (f.settingsSyncNote) {
            auto* note = new SymbolLine(QStringLiteral("checkmark.circle.fill"), QColor(0x34, 0xA8, 0x53),
                                        successTextColour, ViewStyle::TextStyle::callout);
            note->setText(q(*f.settingsSyncNote));
            note->setObjectName(QStringLiteral("laserSettingsSyncNote"));
            card_ = note;
        }
        if (card_) layout_->addWidget(card_);
    }
    setVisible(card_ != nullptr);
    // Job state is not part of the key, so it is applied on each refresh, outside the rebuild.
    // When a job starts, the same card stays up with its update button disabled and the waiting
    // text shown beside it.
    if (update_) update_->setEnabled(!jobRunning);
    if (waitText_) waitText_->setVisible(jobRunning);
}

} // namespace quarn
