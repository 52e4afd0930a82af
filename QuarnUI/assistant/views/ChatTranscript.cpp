/*
 * Shows an assistant conversation as a scrolling column with one row per item, each row built from
 * labels, cards and buttons according to the item's kind. When the assistant reports a change,
 * ChatMessages compares its items with its rows by id, keeps or refills the rows that can take the
 * new item, and builds the others anew. A reply's text stays in the assistant's item: text change
 * events tell the row from which byte its reading is out of date, and ChatReplyText reads through
 * a source that looks the item up. Scrolling and height changes share a pinned flag, and the
 * column must be fitted before the scroll bar is moved.
 */
#include "QuarnUI/assistant/views/ChatTranscript.h"

#include <algorithm>

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/assistant/ReliefGeneration.h"
#include "QuarnUI/assistant/views/ChatMarkdown.h"
#include "QuarnUI/look/OutsideText.h"
#include "QuarnUI/assistant/views/DesignChatText.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/look/Icons.h"

namespace quarn {

namespace {

// No row of the transcript is wider than a wide window.
constexpr int widestRow = 1280;

// A label that lays its text out once for a width: Qt's lays a wrapped text
// out again for every height it is asked, and each layout pass of the
// transcript asks every row, so a long message would cost that on every
// change of any row.
// A word longer than the row (outside text need have no spaces) is cut at
// the row's edge instead of widening the transcript.
class PlainLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Capping the least width at eight average characters lets a layout make the label narrower
    // than its longest word. With an average of 7 pixels, a word of 900 pixels asks for no more
    // than 56.
    QSize minimumSizeHint() const override {
        const QSize least = QLabel::minimumSizeHint();
        return {std::min(least.width(), fontMetrics().averageCharWidth() * 8), least.height()};
    }
    // The height stays that of the uncapped width; a wrapped label gets its real height from
    // heightForWidth.
    QSize sizeHint() const override {
        const QSize natural = QLabel::sizeHint();
        return {std::min(natural.width(), widestRow), natural.height()};
    }
    // Heights are kept until the text or font differs from what they were measured with. The
    // comparison is made on each call, so whoever sets the text or font need not clear anything.
    int heightForWidth(int width) const override {
        if (text() != measuredText_ || font() != measuredFont_) {
            heights_.clear();
            measuredText_ = text();
            measuredFont_ = font();
        }
        for (const auto& [w, h] : heights_)
            if (w == width) return h;
        // A fifth width pushes out the one stored first, not the one used least: with 300, 310,
        // 320 and 330 kept, asking for 340 drops 300.
        if (heights_.size() == 4) heights_.erase(heights_.begin());
        heights_.emplace_back(width, QLabel::heightForWidth(width));
        return heights_.back().second;
    }

private:
    // Pairs of width and height, valid for measuredText_ and measuredFont_ alone. They are mutable
    // because the layout asks through a const method.
    mutable std::vector<std::pair<int, int>> heights_;
    mutable QString measuredText_;
    mutable QFont measuredFont_;
};

// The format is set to plain text because a QLabel otherwise guesses, and would render a text that
// looks like HTML as markup.
QLabel* plainLabel(const QString& text, QWidget* parent, bool wrap) {
    auto* label = new PlainLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

// A text of the transcript is either words of ours, written here, or
// outside text (or words of ours that hold some), made fit to show.
QLabel* plain(const char* ours, QWidget* parent, bool wrap = true) {
    return plainLabel(QString::fromUtf8(ours), parent, wrap);
}
QLabel* plain(const OutsideText& text, QWidget* parent, bool wrap = true) {
    return plainLabel(text.text(), parent, wrap);
}

// A template so that the argument's type picks the overload of plain: a literal or an OutsideText.
// The size is relative to the label's font, so 10 points become 8.5.
template <class Text> QLabel* caption(const Text& text, QWidget* parent, bool secondary = true) {
    QLabel* label = plain(text, parent);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    label->setFont(f);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Returns the box without adding it to a layout, which is left to the caller, and hands back
// through `column` the layout the caller fills. `name` is both the object name and the style
// sheet's selector, so it must be usable as an id there.
QWidget* card(QWidget* parent, const char* name, int maxWidth, int padding, int spacing, QVBoxLayout*& column) {
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background and the rounded corners to the box; without it, every
    // child widget would inherit the rule.
    box->setStyleSheet(QString("#%1 { background: rgba(128,128,128,20); border-radius: 12px; }").arg(name));
    box->setMaximumWidth(maxWidth);
    column = new QVBoxLayout(box);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    return box;
}

// A label with a leading symbol.
QWidget* symbolLabel(const std::string& symbol, const QColor& ink, const OutsideText& text, QWidget* parent,
                     QLabel** textOut = nullptr) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* icon = new QLabel(line);
    icon->setPixmap(tintedSymbolIcon(symbol, ink).pixmap(12, 12));
    row->addWidget(icon, 0, Qt::AlignTop);
    QLabel* label = caption(text, line, false);
    // The caption was made with `secondary` false, so it still draws with the WindowText role, and
    // that is the colour changed here. With the placeholder role set, this ink would not show.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ink);
    label->setPalette(p);
    row->addWidget(label, 1);
    if (textOut) *textOut = label;
    return line;
}

QColor secondary(const QWidget* w) { return w->palette().color(QPalette::PlaceholderText); }

// A range from 0 to 0 puts the progress bar in its busy state, which moves without a value.
QWidget* busySpinner(QWidget* parent) {
    auto* busy = new QProgressBar(parent);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(40, 6);
    return busy;
}

} // namespace

// ---------------------------------------------------------------------------

ChatReliefCard::ChatReliefCard(AssistantModel& assistant, const AssistantReliefResult& relief, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 0, 0, 0);
    QVBoxLayout* column = nullptr;
    QWidget* box = card(this, "reliefCard", 300, 10, 8, column);
    outer->addWidget(box);
    outer->addStretch();

    // A preview without an area is skipped, since no image could be made of it. The QImage does
    // not copy the bytes but reads them in place, four to a pixel, so it must not outlive them;
    // what the label keeps is a pixmap drawn from it.
    if (relief.preview && relief.preview->width > 0 && relief.preview->height > 0) {
        const QImage image(relief.preview->rgba.data(), int(relief.preview->width), int(relief.preview->height),
                           int(relief.preview->width) * 4, QImage::Format_RGBA8888);
        // Fits the picture into a square of 220 pixels, shrinking or enlarging it: 440 by 220
        // becomes 220 by 110, and so does 100 by 50.
        const QImage fitted = image.scaled(220, 220, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmap clipped(fitted.size());
        clipped.fill(Qt::transparent);
        QPainter painter(&clipped);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(clipped.rect()), 8, 8);
        painter.setClipPath(path);
        painter.drawImage(0, 0, fitted);
        // Painting must end before the label takes the pixmap, while nothing else is drawing on
        // it.
        painter.end();
        preview_ = new QLabel(box);
        preview_->setPixmap(clipped);
        preview_->setAccessibleName(DesignChatText::depthMap);
        column->addWidget(preview_);
    }
    column->addWidget(caption(DesignChatText::depthMap, box));
    // The note is optional, and without one neither the line nor note_ is set. Its second part
    // tells a warning from a remark and so picks the symbol and the colour.
    if (const auto note = ReliefGeneration::rangeNote(relief.range)) {
        warning_ = note->second;
        column->addWidget(symbolLabel(warning_ ? "exclamationmark.triangle" : "info.circle",
                                      warning_ ? QColor(255, 149, 0) : secondary(box), OutsideText::message(note->first), box,
                                      &note_));
    }
    auto* smooth = new QHBoxLayout;
    smooth->setSpacing(8);
    smooth->addWidget(caption("Smooth the surface", box, false));
    // Tenths of a pixel: the slider is whole numbers, the value is not.
    slider_ = new QSlider(Qt::Horizontal, box);
    slider_->setRange(0, 40);
    slider_->setMaximumWidth(160);
    // Set before the signal is connected, so that building the card does not report a change of
    // smoothing. A value of 2.5 becomes 25 here and 2.5 again in the slot; anything above 4.0
    // stops at the slider's end.
    slider_->setValue(int(std::lround(relief.smoothing * 10)));
    slider_->setAccessibleName("Smooth the surface");
    const Uuid id = relief.id;
    // The slots hold the assistant's address and a copy of the id, not the `relief` reference,
    // which need not last beyond this constructor. The connections end with the card, but the
    // assistant must outlive it.
    AssistantModel* a = &assistant;
    connect(slider_, &QSlider::valueChanged, this, [a, id](int tenths) { a->setReliefSmoothing(id, tenths / 10.0); });
    smooth->addWidget(slider_);
    smooth->addStretch();
    column->addLayout(smooth);
    use_ = new QPushButton(relief.preparing ? "Preparing…" : "Use this relief…", box);
    use_->setToolTip(DesignChatText::useReliefHelp);
    use_->setDefault(true);
    // Set once, when the card is built. A relief that no longer compares equal reaches the button
    // through a new row, as ChatRow refuses to refill one whose reliefs differ.
    use_->setEnabled(!relief.preparing && !assistant.isRunning());
    connect(use_, &QPushButton::clicked, this, [a, id] { a->useRelief(id); });
    column->addWidget(use_, 0, Qt::AlignLeft);
    QLabel* warning = caption("AI depth maps are artistic guesses, not measured heights: shading can turn into bumps "
                              "and dips. Check the 3D Preview before cutting. For exact repeating patterns such as "
                              "basket weave, use the Texture toolpath.",
                              box);
    // The caption is already at 0.85 of the normal size, so this makes it 0.765: 10 points become
    // 7.65.
    QFont f = warning->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    warning->setFont(f);
    column->addWidget(warning);
}

// ---------------------------------------------------------------------------

ChatJobProposalCard::ChatJobProposalCard(AssistantModel& assistant, const Document& document,
                                         const Uuid& itemID, const AssistantJobProposal& proposal,
                                         QWidget* parent)
    : QWidget(parent) {
    // The card is built for one state and does not change afterwards. A pending proposal gets the
    // comparison and two buttons, an applied one a line about the job as it is now, and any other
    // state just the title.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 0, 0, 0);
    QVBoxLayout* column = nullptr;
    QWidget* box = card(this, "proposalCard", 340, 12, 10, column);
    outer->addWidget(box);
    outer->addStretch();

    const JobSetup current = document.project().job;
    using State = AssistantJobProposal::State;
    // The state's number picks the title, so these must stay in the order of the values of State,
    // and a new state needs a title here.
    const char* titles[] = {"Job Setup doesn't match your request", "Job Setup changed", "Kept the current job"};
    title_ = plain(titles[int(proposal.state)], box);
    QFont bold = title_->font();
    bold.setWeight(QFont::DemiBold);
    title_->setFont(bold);
    column->addWidget(title_);

    if (proposal.state == State::pending) {
        const JobSetup proposed = AssistantModel::proposedJob(proposal.proposal, current);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(6);
        grid->addWidget(caption("Now", box), 0, 1);
        grid->addWidget(caption("Your request", box), 0, 2);
        // Adds one row of the comparison: the name, the present value and the requested one in a
        // heavier weight. Row 0 holds the column headings, so rows start at 1.
        auto line = [&](int row, const char* name, const std::string& now, const std::string& wanted) {
            grid->addWidget(caption(name, box), row, 0, Qt::AlignTop);
            // A material's name may come from a project made elsewhere, a request's from the reply.
            grid->addWidget(caption(OutsideText::line(now), box, false), row, 1, Qt::AlignTop);
            QLabel* w = caption(OutsideText::line(wanted), box, false);
            QFont medium = w->font();
            medium.setWeight(QFont::Medium);
            w->setFont(medium);
            grid->addWidget(w, row, 2, Qt::AlignTop);
        };
        line(1, "Material", AssistantModel::jobLine(current), AssistantModel::jobLine(proposed));
        line(2, "Machine", AssistantModel::machineLabel(current), AssistantModel::machineLabel(proposed));
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(2, 1);
        column->addLayout(grid);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        change_ = new QPushButton("Change Job Setup", box);
        change_->setDefault(true);
        change_->setToolTip("Use the material and machine from your request, then make the design for it");
        keep_ = new QPushButton("Keep Current Job", box);
        keep_->setToolTip("Make the design for Job Setup as it is");
        change_->setEnabled(!assistant.isRunning());
        keep_->setEnabled(!assistant.isRunning());
        AssistantModel* a = &assistant;
        // The slots name the item by id and leave the card alone. Once the item's proposal
        // differs, ChatMessages replaces the whole row, and this card with it.
        connect(change_, &QPushButton::clicked, this, [a, itemID] { a->applyJobProposal(itemID); });
        connect(keep_, &QPushButton::clicked, this, [a, itemID] { a->keepCurrentJob(itemID); });
        buttons->addWidget(change_);
        buttons->addWidget(keep_);
        buttons->addStretch();
        column->addLayout(buttons);
    } else if (proposal.state == State::applied) {
        // The label is lowered because it lands in the middle of a sentence. The characters go
        // through unsigned char, as tolower is undefined for negative values.
        std::string machine = AssistantModel::machineLabel(current);
        std::transform(machine.begin(), machine.end(), machine.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        applied_ = caption(OutsideText::line(AssistantModel::jobLine(current) + ", " + machine + ". Undo puts it back."), box);
        column->addWidget(applied_);
    }
}

// ---------------------------------------------------------------------------

QString ChatRow::markdown(const std::string& text) { return ChatMarkdown::html(text); }

namespace {
// Copies all a reply's row compares except the text, so that a long reply is not held twice. Other
// kinds are copied whole, because `shows` compares them whole. A new field that matters to a reply
// must be added both here and in sameButText.
AssistantChatItem withoutReplyText(const AssistantChatItem& item) {
    if (item.kind != AssistantChatItem::Kind::assistant) return item;
    AssistantChatItem out;
    out.id = item.id;
    out.kind = item.kind;
    out.streaming = item.streaming;
    out.attachments = item.attachments;
    out.intentGroupIDs = item.intentGroupIDs;
    out.reliefs = item.reliefs;
    out.jobProposal = item.jobProposal;
    return out;
}
} // namespace

ChatRow::ChatRow(AssistantModel& assistant, const Document& document, const AssistantChatItem& item,
                 QWidget* parent)
    : QWidget(parent), assistant_(assistant), item_(withoutReplyText(item)) {
    using Kind = AssistantChatItem::Kind;
    // From here on, text must be read from `item`: for a reply, item_ was stored without it.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Makes a bubble with its own column and returns it unplaced; the caller puts it in a row
    // whose stretch pushes it to one side, with 36 pixels left free on the other.
    auto bubble = [this](const char* name, const char* fill, QVBoxLayout*& inner) {
        auto* b = new QWidget(this);
        b->setObjectName(name);
        b->setAttribute(Qt::WA_StyledBackground);
        b->setStyleSheet(QString("#%1 { background: %2; border-radius: 14px; }").arg(name, fill));
        inner = new QVBoxLayout(b);
        inner->setContentsMargins(11, 7, 11, 7);
        inner->setSpacing(6);
        return b;
    };
    switch (item.kind) {
    case Kind::user: {
        QVBoxLayout* inner = nullptr;
        QWidget* b = bubble("userBubble", "palette(highlight)", inner);
        for (const auto& chip : item.attachments) {
            const OutsideText name = OutsideText::name(chip.name);
            // Made with the full name first, since shortening needs the font metrics of the
            // finished label. The middle is cut out, so the start and the ending of a file name
            // stay readable.
            QLabel* c = plain(name, b, false);
            c->setStyleSheet("color: white;");
            c->setMaximumWidth(200);
            c->setText(name.elided(c->fontMetrics(), 200, Qt::ElideMiddle));
            inner->addWidget(c, 0, Qt::AlignRight);
        }
        if (!item.text.empty()) {
            // What was pasted into the field, or a prompt made of a file's text.
            text_ = plain(OutsideText::message(item.text), b);
            text_->setStyleSheet("color: white;");
            text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
            inner->addWidget(text_);
        }
        auto* row = new QHBoxLayout;
        row->addSpacing(36);
        row->addStretch();
        row->addWidget(b);
        column->addLayout(row);
        break;
    }
    case Kind::assistant: {
        QVBoxLayout* inner = nullptr;
        QWidget* b = bubble("replyBubble", "rgba(128,128,128,36)", inner);
        spinner_ = busySpinner(b);
        inner->addWidget(spinner_);
        reply_ = new ChatReplyText(b);
        inner->addWidget(reply_);
        auto* row = new QHBoxLayout;
        row->addWidget(b);
        row->addStretch();
        row->addSpacing(36);
        column->addLayout(row);
        // This first fill comes after spinner_ and reply_ exist, because replaceText uses both. As
        // built_ is still false, it counts no bytes as unchanged and the whole text is converted.
        replaceText(item);
        for (const auto& relief : item.reliefs) {
            reliefs_.push_back(new ChatReliefCard(assistant, relief, this));
            column->addWidget(reliefs_.back());
        }
        if (item.jobProposal) {
            proposal_ = new ChatJobProposalCard(assistant, document, item.id, *item.jobProposal, this);
            column->addWidget(proposal_);
        }
        if (assistant.hasIntents(item)) {
            toolpaths_ = new QPushButton(symbolIcon("point.topleft.down.to.point.bottomright.curvepath"),
                                         "Make Toolpaths for These", this);
            toolpaths_->setToolTip(DesignChatText::makeToolpathsHelp);
            toolpaths_->setEnabled(!assistant.isRunning());
            AssistantModel* a = &assistant;
            const Uuid id = item.id;
            // The item is looked up by id at the click, since the list may have changed since the
            // row was built. If it is gone, nothing happens.
            connect(toolpaths_, &QPushButton::clicked, this, [a, id] {
                for (const auto& i : a->items())
                    if (i.id == id) return a->createToolpathsFromIntents(&i);
            });
            auto* row2 = new QHBoxLayout;
            row2->setContentsMargins(4, 0, 0, 0);
            row2->addWidget(toolpaths_);
            row2->addStretch();
            column->addLayout(row2);
        }
        break;
    }
    case Kind::note: {
        // A service's or a tool's words, in a sentence of ours.
        auto* line = symbolLabel("info.circle", palette().color(QPalette::PlaceholderText), OutsideText::message(item.text),
                                 this, &text_);
        line->setContentsMargins(4, 0, 4, 0);
        column->addWidget(line);
        break;
    }
    case Kind::progress: {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(4, 0, 4, 0);
        row->setSpacing(6);
        spinner_ = busySpinner(this);
        row->addWidget(spinner_, 0, Qt::AlignVCenter);
        // What a tool call is doing, named by its arguments.
        text_ = caption(OutsideText::line(item.text), this);
        row->addWidget(text_, 1);
        column->addLayout(row);
        break;
    }
    }
}

namespace {
// Everything of an item but its text and whether it streams.
bool sameButText(const AssistantChatItem& a, const AssistantChatItem& b) {
    // Streaming is left out because replaceText can take over a change of it; a difference in
    // anything compared here means a new row.
    return a.id == b.id && a.kind == b.kind && a.attachments == b.attachments && a.intentGroupIDs == b.intentGroupIDs &&
           a.reliefs == b.reliefs && a.jobProposal == b.jobProposal;
}

} // namespace

// Tells whether the row is up to date. A reply's text is not compared, as item_ has none: a
// pending changedFrom_ stands for a changed text.
bool ChatRow::shows(const AssistantChatItem& item) const {
    if (!reply_) return item == item_;
    return built_ && sameButText(item, item_) && item.streaming == item_.streaming && !changedFrom_;
}

// Several changes may arrive before the next refresh, so the lowest offset is kept: growth from
// 500 followed by a change from 300 leaves 300.
void ChatRow::textChanged(const AssistantModel::TextChange& change) {
    if (!reply_ || change.row != item_.id) return;
    changedFrom_ = std::min(changedFrom_.value_or(change.grewFrom), change.grewFrom);
    // Growth at or past the end of what was read leaves those bytes valid. A change before it
    // makes them wrong, and the source answers null until replaceText runs.
    if (change.grewFrom < shownBytes_) stale_ = true;
}

// Refills a reply's row in place, or returns false, having changed nothing, when the caller must
// build a new row. The bytes counted as unchanged are the least of what was shown, where the
// change began and the new size: with 500 shown, a change from 300 and a text of 800, that is 300.
bool ChatRow::replaceText(const AssistantChatItem& item) {
    if (item.kind != AssistantChatItem::Kind::assistant || item.id != item_.id) return false;
    if (built_ && !sameButText(item, item_)) return false;
    // The reply's text is read from the assistant's item, never copied: the
    // change events say how much of what was read still stands.
    const std::size_t kept = built_ ? std::min(changedFrom_.value_or(shownBytes_), item.text.size()) : 0;
    item_.streaming = item.streaming;
    shownBytes_ = item.text.size();
    changedFrom_.reset();
    // Cleared before the source is handed over, since a source asked while this is set answers
    // null.
    stale_ = false;
    built_ = true;
    // The spinner stands in for the text until the first of it arrives. A reply that ended empty
    // is not waiting and shows no spinner.
    const bool waiting = item.text.empty() && item.streaming;
    spinner_->setVisible(waiting);
    reply_->setVisible(!waiting);
    const AssistantModel* a = &assistant_;
    reply_->setText(
        [this, a, id = item.id]() -> const ChatText* {
            if (stale_) return nullptr;
            // Searched on each call rather than keeping a pointer, which would dangle once the
            // assistant's list moves its items. An item no longer there gives null.
            for (const AssistantChatItem& i : a->items())
                if (i.id == id) return &i.text;
            return nullptr;
        },
        kept);
    return true;
}

// For a reply this is the topmost block that has a label at the moment, which need not be the
// first of the text, and null while none has.
QLabel* ChatRow::textLabel() const {
    if (!reply_) return text_;
    return reply_->labels().empty() ? nullptr : reply_->labels().front();
}

// ---------------------------------------------------------------------------

ChatMessages::ChatMessages(AssistantModel& assistant, const Document& document, QWidget* parent)
    : QScrollArea(parent), assistant_(assistant), document_(document),
      batcher_(new RefreshBatcher([this] { changed(); }, this)),
      column_(new QWidget), layout_(new QVBoxLayout(column_)), bottom_(new QWidget(column_)),
      animation_(new QPropertyAnimation(verticalScrollBar(), "value", this)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout_->setContentsMargins(12, 10, 12, 10);
    layout_->setSpacing(10);
    bottom_->setObjectName("chat.bottom");
    bottom_->setFixedHeight(1);
    // Rows are inserted at the indices from 0 up, so this widget and the stretch after it stay
    // below them. The stretch takes up the spare height when the transcript is shorter than the
    // view.
    layout_->addWidget(bottom_);
    layout_->addStretch();
    setWidget(column_);
    animation_->setDuration(200);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    // Growing content keeps the newest line in view while the view sat at the bottom.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (pinned_ && animation_->state() != QAbstractAnimation::Running) verticalScrollBar()->setValue(max);
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        // Two pixels of slack count as the bottom: with a maximum of 1000, 998 pins the view and
        // 997 releases it. Values passed through by the animation are ignored, or its first step
        // would release the view.
        if (animation_->state() != QAbstractAnimation::Running) pinned_ = v >= verticalScrollBar()->maximum() - 2;
        syncReplies();
    });
    batcher_->watch(&assistant_, &AssistantModel::changed);
    // Heard at once: a row must not read a text changed under it before the batched refresh.
    connect(&assistant_, &AssistantModel::textChanged, this, [this](const AssistantModel::TextChange& change) {
        for (ChatRow* row : rows_)
            if (row->item().id == change.row) row->textChanged(change);
    });
    // Builds the rows for items the assistant already has, as no change need be reported for them.
    refresh();
}

// Each time the view is shown it jumps to the newest line, wherever it stood before.
void ChatMessages::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    scrollToBottom(false);
}

// Decides when to refresh. While a delayed refresh is pending, further changes are dropped, since
// that refresh reads the items as they are by then.
void ChatMessages::changed() {
    if (waiting_) return;
    const auto& items = assistant_.items();
    // Only the streaming reply's text moved: redrawn at a steady rate, never per piece.
    const bool streamingText = !items.empty() && items.size() == rows_.size() && items.back().streaming &&
                               rows_.back()->item().streaming && items.back().id == rows_.back()->item().id &&
                               std::equal(items.begin(), items.end() - 1, rows_.begin(),
                                          [](const AssistantChatItem& i, const ChatRow* r) { return r->shows(i); });
    const double now = assistant_.queue().uptime();
    // Waits just for the rest of the interval: were it 0.1 seconds, a change 0.03 after the last
    // drawing would be drawn 0.07 later. A reply that has ended is no longer streaming, so its
    // final text is drawn at once.
    if (streamingText && now - lastDraw_ < streamRedraw) {
        waiting_ = true;
        // The queue may run this after the view is gone, so the weak pointer is checked before
        // `this` is touched.
        assistant_.queue().after(lastDraw_ + streamRedraw - now, [this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.expired()) return;
            waiting_ = false;
            refresh();
        });
        return;
    }
    refresh();
}

// Brings the rows in line with the items. With the same ids in the same order, rows are updated
// where they stand; otherwise they are matched by id, moved and supplemented.
void ChatMessages::refresh() {
    lastDraw_ = assistant_.queue().uptime();
    const auto& items = assistant_.items();
    bool sameRows = items.size() == rows_.size();
    for (std::size_t i = 0; sameRows && i < items.size(); ++i) sameRows = items[i].id == rows_[i]->item().id;
    if (!sameRows) {
        // Rows whose item is still there are kept: a note after a long reply
        // must not convert the reply again.
        const bool countChanged = items.size() != rows_.size();
        std::vector<ChatRow*> kept(items.size(), nullptr);
        // Each old row looks for its item and leaves the layout when found. A row that can show
        // the item moves into `kept` and its pointer is cleared, which ends its search and makes
        // the delete below do nothing. With rows A and C and items A, B and C, A and C are kept
        // and a row is made for B. A taken slot is passed over, so two rows never share an item.
        for (ChatRow*& row : rows_) {
            for (std::size_t i = 0; i < items.size() && row; ++i) {
                if (kept[i] || items[i].id != row->item().id) continue;
                layout_->removeWidget(row);
                if (row->shows(items[i]) || row->replaceText(items[i])) {
                    kept[i] = row;
                    row = nullptr;
                }
            }
            delete row;
        }
        rows_.clear();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!kept[i]) {
                kept[i] = makeRow(items[i]);
            }
            rows_.push_back(kept[i]);
            // The kept rows were taken out of the layout above, so at step i exactly i rows
            // precede this place and the order follows the items.
            layout_->insertWidget(int(i), rows_.back());
            rows_.back()->show();
        }
        // The bottom is reached first, so that syncReplies labels the blocks near the place the
        // view ends up in.
        scrollToBottom(countChanged);
        syncReplies();
        return;
    }
    bool lastText = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (rows_[i]->shows(items[i])) continue;
        const bool textOnly = rows_[i]->replaceText(items[i]);
        if (!textOnly) {
            // The new row must exist before the old one gives up its place. The layout hands back
            // its item but does not delete the old widget, which is done separately below.
            ChatRow* fresh = makeRow(items[i]);
            delete layout_->replaceWidget(rows_[i], fresh); // the old row's layout item is ours to free
            fresh->show();
            delete rows_[i];
            rows_[i] = fresh;
        }
        // The view goes to the bottom when the last row changed; a change further up leaves the
        // scroll bar alone here.
        lastText = lastText || i + 1 == items.size();
    }
    if (lastText) scrollToBottom(false);
    syncReplies();
}

// Run after scrolling and after refreshes, because replies keep labels for the blocks near the
// visible part and must be told when that part moves.
void ChatMessages::syncReplies() {
    for (ChatRow* row : rows_)
        if (row->replyText()) row->replyText()->syncVisible();
}

ChatRow* ChatMessages::makeRow(const AssistantChatItem& item) {
    auto* row = new ChatRow(assistant_, document_, item, column_);
    ++builds_;
    if (ChatReplyText* reply = row->replyText()) {
        // Text above the view that was laid out as it came near moves what is
        // seen, unless the view follows the newest line anyway.
        reply->onShift([this](int by) {
            if (pinned_ || animation_->state() == QAbstractAnimation::Running) return;
            // The bar clamps to its range, so the range must take in the new heights before the
            // value moves. At 400, a shift of 30 then gives 430, and the same lines stay in view.
            fitColumn();
            verticalScrollBar()->setValue(verticalScrollBar()->value() + by);
        });
    }
    return row;
}

// Gives the column its final size at once instead of waiting for the layout passes, so that the
// scroll bar's maximum can be relied on afterwards.
void ChatMessages::fitColumn() {
    // The column keeps the viewport's width: at its own preferred width every
    // long reply would be laid out at a second width and back.
    const int width = viewport()->width();
    // A reply's new height reaches the column's layout one event-loop turn
    // per level of widgets; the range must be right now.
    for (ChatRow* row : rows_)
        for (QWidget* w = row->replyText(); w && w != column_; w = w->parentWidget()) w->updateGeometry();
    // Comes after updateGeometry has marked the layouts from each reply outwards; before that, the
    // layout could answer with the old heights.
    column_->layout()->activate();
    const int height = column_->hasHeightForWidth() ? column_->heightForWidth(width) : column_->sizeHint().height();
    // Never shorter than the viewport: a transcript of 300 pixels in a view of 500 gets 500.
    column_->resize(width, std::max(height, viewport()->height()));
}

void ChatMessages::scrollToBottom(bool animated) {
    lastAnimated_ = animated;
    // Set before the column is fitted, so that the handler of range changes already follows the
    // end as the range grows.
    pinned_ = true;
    // The range must be right before the bar moves.
    fitColumn();
    QScrollBar* bar = verticalScrollBar();
    // A running animation would go on setting the bar towards its old end, over the value set
    // below.
    animation_->stop();
    // A hidden view is moved at once, as nobody would see the movement.
    if (animated && isVisible()) {
        animation_->setStartValue(bar->value());
        animation_->setEndValue(bar->maximum());
        animation_->start();
    } else {
        bar->setValue(bar->maximum());
    }
}

} // namespace quarn
