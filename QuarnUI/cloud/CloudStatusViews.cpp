/*
 * Builds the widgets that show the cloud state: advice and notice cards, a one-line status and the
 * popover's panel. The line and the popover both watch the model through a RefreshBatcher, take
 * fresh CloudStatusFacts at each refresh and leave the wording to the text functions. The popover
 * keeps its header and summary label but rebuilds what lies under them each time, so its button
 * pointers change with every refresh. Both hold the model by reference, so it must outlive them.
 */
#include "QuarnUI/cloud/CloudStatusViews.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/cloud/CloudGlyph.h"
#include "QuarnUI/cloud/CloudViewParts.h"
#include "QuarnUI/look/OutsideText.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/RefreshBatcher.h"

namespace quarn {

namespace {

using Style = ViewStyle::TextStyle;

QPushButton* smallButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFont(ViewStyle::font(Style::caption, button->font()));
    return button;
}

// takeAt hands the item to the caller, who must delete it. Deleting a widget's item leaves the
// widget alone, so the widget is hidden at once, to keep it from showing beside its replacement,
// and deleted later, in case one of its own signals is still being handled.
void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            // A nested layout is its own item, so it is emptied first and then deleted below like
            // the rest.
            clear(inner);
        }
        delete item;
    }
}

} // namespace

// Copies the model's state into plain values, so the text functions can work from facts alone,
// without a model.
CloudStatusFacts CloudStatusFacts::of(const CloudFilesModel& m) {
    CloudStatusFacts f;
    f.status = m.status();
    f.paused = m.paused();
    f.pausedForEmail = m.pausedForEmail();
    f.waiting = m.waiting();
    f.lastSynced = m.lastSynced();
    f.liveMode = m.liveMode();
    f.usage = m.usage();
    return f;
}

// The actions widget may be null for a card without buttons. The object name set here is a default
// that a caller can replace, as the popover does.
AdviceCard* makeCloudCard(const CloudCardContent& content, QWidget* actions, QWidget* parent) {
    const std::optional<QString> symbol =
        content.symbol ? std::optional<QString>(qs(*content.symbol)) : std::nullopt;
    auto* card = new AdviceCard(content.tone, OutsideText::line(content.headline).text(), OutsideText::body(content.message).text(), symbol, std::nullopt,
                                actions, parent);
    // Server messages and file names are shown as they are, never as markup.
    card->headlineLabel()->setTextFormat(Qt::PlainText);
    // The label can be null, so it is tested before use.
    if (QLabel* message = card->messageLabel()) message->setTextFormat(Qt::PlainText);
    card->setObjectName("cloudCard");
    return card;
}

namespace {
// Built without a parent because it is an argument to CloudNoticeCard's base constructor, at a
// point where the card does not exist yet. The button's name is how the card finds it afterwards.
QWidget* okRow() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 0);
    QPushButton* ok = smallButton("OK", row);
    ok->setObjectName("cloudNoticeOK");
    layout->addWidget(ok);
    layout->addStretch(1);
    return row;
}
} // namespace

// The base class has to be constructed before a local could hold the content, so it is worked out
// anew for each argument. The notice must give the same answer each time.
CloudNoticeCard::CloudNoticeCard(const CloudFilesNotice& notice, std::function<void()> dismiss, QWidget* parent)
    : AdviceCard(CloudNoticeText::content(notice).tone, OutsideText::line(CloudNoticeText::content(notice).headline).text(),
                 OutsideText::body(CloudNoticeText::content(notice).message).text(),
                 CloudNoticeText::content(notice).symbol
                     ? std::optional<QString>(qs(*CloudNoticeText::content(notice).symbol))
                     : std::nullopt,
                 std::nullopt, okRow(), parent) {
    // Works once the base has taken the row in as a child. The name must match the one in okRow,
    // or the connect below gets a null button.
    ok_ = findChild<QPushButton*>("cloudNoticeOK");
    setObjectName("cloudNotice");
    headlineLabel()->setTextFormat(Qt::PlainText);
    if (QLabel* message = messageLabel()) message->setTextFormat(Qt::PlainText);
    // The callback is moved into the connection, and an empty one makes the button do nothing.
    connect(ok_, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) dismiss();
    });
}

void dismissCloudNotice(CloudFilesModel& cloud, const CloudFilesNotice& notice) { cloud.dismissNotice(notice); }

CloudStatusLine::CloudStatusLine(CloudFilesModel& cloud, TaskQueue& clock, QWidget* parent)
    : QWidget(parent), cloud_(cloud), clock_(clock) {
    setObjectName("cloudStatusLine");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    spinner_ = cloudparts::spinner(this, 24);
    // Attention is fixed at false in this line, so unseen notices do not colour its glyph; a full
    // quota or a problem still does, through the status.
    glyph_ = new CloudGlyph(CloudGlyph::Look{cloud.status(), false, cloud.paused(), 11}, this);
    text_ = cloudparts::text({}, Style::caption, true, this);
    text_->setObjectName("cloudStatusText");
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    row->addWidget(glyph_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    batcher_ = new RefreshBatcher([this] { refresh(); }, this);
    batcher_->watch(&cloud, &CloudFilesModel::changed);
    // The text label starts empty, so a first refresh fills it without waiting for the model to
    // change.
    refresh();
}

// Asks whether the spinner was hidden on purpose. isVisible would also be false whenever the
// window itself is not on screen.
bool CloudStatusLine::spinning() const { return !spinner_->isHidden(); }

void CloudStatusLine::refresh() {
    const bool syncing = cloud_.status().value == CloudFilesStatus::Case::syncing;
    // The spinner takes the glyph's place while syncing, so one of the two is shown at a time. The
    // glyph gets its look even while hidden and is right when it returns.
    spinner_->setVisible(syncing);
    glyph_->setVisible(!syncing);
    glyph_->setLook({cloud_.status(), false, cloud_.paused(), 11});
    text_->setText(OutsideText::line(CloudStatusLineText::text(CloudStatusFacts::of(cloud_), clock_.wallClock())).text());
}

CloudStatusPopover::CloudStatusPopover(CloudFilesModel& cloud, std::function<void()> browse,
                                       std::function<void()> signIn, QWidget* parent)
    : QFrame(parent), cloud_(cloud), browse_(std::move(browse)), signIn_(std::move(signIn)) {
    setObjectName("cloudStatusPopover");
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(panelWidth);
    setAutoFillBackground(true);
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(16, 16, 16, 16);
    body_->setSpacing(14);
    // The layout sets the panel's size from its content, so the height follows what refresh puts
    // in. This also overrides the fixed width above, which is why the children are given explicit
    // widths.
    body_->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    glyph_ = new CloudGlyph(CloudGlyph::Look{cloud.status(), false, cloud.paused(), 20}, this);
    header->addWidget(glyph_);
    QLabel* title = cloudparts::text("Tavren Cloud", Style::headline, false, this);
    header->addWidget(title);
    header->addStretch(1);
    body_->addLayout(header);

    summary_ = cloudparts::text({}, Style::callout, true, this);
    summary_->setObjectName("cloudSummary");
    summary_->setWordWrap(true);
    // The 32 is the left and right margin of 16 each: a child this wide brings the panel to
    // panelWidth. A wrapping label also needs a known width to work out its height.
    summary_->setFixedWidth(panelWidth - 32);
    body_->addWidget(summary_);

    // Holds the part that refresh throws away and builds again; the header and the summary stay
    // outside it.
    variable_ = new QWidget(this);
    auto* column = new QVBoxLayout(variable_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    body_->addWidget(variable_);

    batcher_ = new RefreshBatcher([this] { refresh(); }, this);
    batcher_->watch(&cloud, &CloudFilesModel::changed);
    refresh();
}

void CloudStatusPopover::refresh() {
    // One snapshot serves the whole rebuild, so the summary, the card and the buttons agree with
    // one another.
    const CloudStatusFacts facts = CloudStatusFacts::of(cloud_);
    glyph_->setLook({facts.status, false, facts.paused, 20});
    summary_->setText(OutsideText::line(CloudStatusSummary::summary(facts)).text());

    // The cast relies on the constructor having given variable_ a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(variable_->layout());
    clear(column);
    const int inner = panelWidth - 32;

    if (!facts.paused)
        if (const auto live = statusText(facts.liveMode)) {
            // Live mode gets the radio waves; another mode that has a text gets the clock.
            QWidget* line = cloudparts::label(facts.liveMode == LiveSyncMode::live ? "dot.radiowaves.left.and.right"
                                                                                   : "clock.arrow.circlepath",
                                              OutsideText::line(std::string(*live)).text(), Style::callout, variable_);
            line->setObjectName("cloudLiveMode");
            line->setFixedWidth(inner);
            column->addWidget(line);
        }

    // Until usage is known the whole block is left out, rather than shown with zeros.
    if (facts.usage) {
        const CloudSpaceUsed used = CloudSpaceUsed::of(*facts.usage);
        auto* space = new QWidget(variable_);
        space->setObjectName("cloudSpaceUsed");
        auto* rows = new QVBoxLayout(space);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(6);
        auto* labelled = new QHBoxLayout;
        labelled->addWidget(cloudparts::text("Space used", Style::callout, true, space));
        labelled->addStretch(1);
        QLabel* value = cloudparts::text(qs(used.value), Style::callout, false, space);
        value->setObjectName("cloudSpaceValue");
        labelled->addWidget(value);
        rows->addLayout(labelled);
        auto* bar = new QProgressBar(space);
        bar->setObjectName("cloudSpaceBar");
        bar->setRange(0, 1000);
        // The bar counts in thousandths, and adding 0.5 before the cut to int rounds: 0.4567
        // becomes 456.7, then 457.2, and is set as 457.
        bar->setValue(int(used.fraction * 1000 + 0.5));
        bar->setTextVisible(false);
        bar->setMaximumHeight(8);
        // Changes a copy of the bar's own palette, so the other colours stay as they were.
        QPalette tint = bar->palette();
        tint.setColor(QPalette::Highlight, used.warn ? CloudGlyph::color(CloudGlyph::Ink::orange, tint)
                                                     : ViewStyle::accent(tint));
        bar->setPalette(tint);
        rows->addWidget(bar);
        space->setFixedWidth(inner);
        column->addWidget(space);
    }

    // No card means that the state needs no explanation, and the column simply goes on with the
    // notices.
    if (const auto card = CloudStatusCard::content(facts)) {
        AdviceCard* c = makeCloudCard(*card, nullptr, variable_);
        c->setObjectName("cloudStatusCard");
        c->setFixedWidth(inner);
        column->addWidget(c);
    }
    for (const CloudFilesNotice& notice : cloud_.notices()) {
        CloudFilesModel* cloud = &cloud_;
        // The notice is captured by value because the click comes long after the loop's reference
        // has ended. The card and its callback last until the next refresh clears the column.
        auto* c = new CloudNoticeCard(notice, [cloud, notice] { dismissCloudNotice(*cloud, notice); }, variable_);
        c->setFixedWidth(inner);
        column->addWidget(c);
    }

    auto* buttons = new QHBoxLayout;
    // New buttons are made at each refresh; the old ones may still be awaiting deletion, so the
    // members must point to these.
    browseButton_ = new QPushButton("Browse Files\u2026", variable_);
    browseButton_->setObjectName("cloudBrowse");
    connect(browseButton_, &QPushButton::clicked, this, [this] {
        if (browse_) browse_();
    });
    buttons->addWidget(browseButton_);
    buttons->addStretch(1);
    // Both kinds of pause lead to signIn_ and differ in the label alone. While paused, this button
    // takes the place of Sync Now.
    if (facts.paused) {
        action_ = new QPushButton(facts.pausedForEmail ? "Check Your Email\u2026" : "Sign In Again\u2026", variable_);
        action_->setObjectName("cloudSignInAgain");
        action_->setDefault(true);
        connect(action_, &QPushButton::clicked, this, [this] {
            if (signIn_) signIn_();
        });
    } else {
        action_ = new QPushButton("Sync Now", variable_);
        action_->setObjectName("cloudSyncNow");
        action_->setFlat(true);
        // Disabled while a sync is running; the refresh after the status changes builds an enabled
        // one.
        action_->setEnabled(facts.status.value != CloudFilesStatus::Case::syncing);
        CloudFilesModel* cloud = &cloud_;
        connect(action_, &QPushButton::clicked, this, [cloud] { cloud->syncNow(); });
    }
    buttons->addWidget(action_);
    column->addLayout(buttons);
    // The content may have grown or shrunk, so the panel is fitted again, also while it is open.
    adjustSize();
}

} // namespace quarn
