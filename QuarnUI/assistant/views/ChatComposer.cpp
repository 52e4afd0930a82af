/*
 * Builds the input area of the assistant chat and keeps its widgets in step with the model, which
 * holds the draft, the pending attachments and the state of a turn. Typed text is bounded, stored
 * as the model's draft and followed by a batched refresh, which writes the draft back to the field
 * when the two differ. Picked, pasted and dropped attachments go through load to a worker, then
 * through merge into the model, and reach the tray from there. Sending takes the draft out of the
 * model again. Prefill and focus requests wait as flags in the view facet until this composer
 * takes them.
 */
#include "QuarnUI/assistant/views/ChatComposer.h"

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/assistant/views/AttachmentViews.h"
#include "QuarnUI/assistant/views/ChatOptions.h"
#include "QuarnUI/assistant/views/DesignChatText.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/OutsideText.h"
#include "QuarnUI/look/ShapeableText.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {

// Cuts ASCII white space from both ends; text of nothing else gives an empty string. For "  hi \n"
// the first kept index is 2 and the last 3, so the length is 3 - 2 + 1 = 2 and "hi" remains.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// An input-method composition is under way in the field.
bool composing(const QPlainTextEdit& edit) {
    // Text being composed sits in the layout of the cursor's block and is not yet part of the
    // document, so toPlainText() would not show it.
    const QTextBlock block = edit.textCursor().block();
    return block.layout() && !block.layout()->preeditAreaText().isEmpty();
}

// What the field can hold: the shaper's bound on each character, and a
// length a field lays out in a moment (Qt breaks a long line without spaces
// in time that grows with the square of its length).
constexpr qsizetype mostFieldCharacters = OutsideText::mostBodyCharacters;

// Shapes first and cuts second, so the limit applies to what the field will really hold. The view
// borrows the buffer of `shaped`, which must stay alive and unchanged until the length is known.
// That length counts UTF-16 units, as left() expects.
QString heldInField(const QString& text) {
    const QString shaped = shapeable(text);
    const std::u16string_view units(reinterpret_cast<const char16_t*>(shaped.utf16()), std::size_t(shaped.size()));
    return shaped.left(qsizetype(characters::firstCharactersLength(units, std::size_t(mostFieldCharacters))));
}

// Text pasted or dropped is held as the field holds it before the field lays it out.
class ChatField : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    // Bounds the text before insertion, because the textChanged handler sees it only once it is in
    // the document. Data without text takes the base class's path.
    void insertFromMimeData(const QMimeData* source) override {
        if (!source || !source->hasText()) return QPlainTextEdit::insertFromMimeData(source);
        // The insertion replaces the selection, so selected text does not use up room: with 100
        // units in the field and 30 selected, 70 are kept. A full field without a selection leaves
        // room 0 and inserts nothing.
        const qsizetype kept = toPlainText().size() - textCursor().selectedText().size();
        const qsizetype room = std::max<qsizetype>(0, mostFieldCharacters - kept);
        const QString pasted = heldInField(source->text());
        insertPlainText(pasted.left(room));
    }
};

} // namespace

// Widgets are created in the order they appear from top to bottom: setup row, notice, tray,
// selection chip, input row. The signals are connected after that, and the closing refresh decides
// what is visible.
ChatComposer::ChatComposer(const Facets& facets, std::function<void()> openSettings, ChatAttachmentSeam seam,
                           QWidget* parent)
    : QWidget(parent), facets_(facets), assistant_(facets.assistance.assistant()),
      openSettings_(std::move(openSettings)), seam_(std::move(seam)),
      batcher_(new RefreshBatcher([this] { refresh(); }, this)),
      loads_(std::make_unique<OrderedAttachmentLoads>()) {
    if (seam_.worker) loads_->setWorker(seam_.worker);
    // The paper clip is disabled while loads are busy, so the state of the row has to be read
    // again once a batch has been applied.
    loads_->onSettled = [this] { refresh(); };
    // As tall as its wrapped texts need at the width it has, never cut to a
    // height measured at some other width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 10);
    column->setSpacing(8);

    setup_ = new QWidget(this);
    auto* setupRow = new QHBoxLayout(setup_);
    setupRow->setContentsMargins(4, 4, 4, 4);
    setupRow->setSpacing(8);
    auto* needs = new QLabel("Chat needs an AI provider.", setup_);
    needs->setTextFormat(Qt::PlainText);
    needs->setForegroundRole(QPalette::PlaceholderText);
    needs->setWordWrap(true);
    setupRow->addWidget(needs, 1);
    setUp_ = new QPushButton("Set Up…", setup_);
    setupRow->addWidget(setUp_);
    // The pane is chosen first, so the request is already in place when the settings are opened.
    // Without a callback it is still recorded.
    connect(setUp_, &QPushButton::clicked, this, [this] {
        facets_.view.setSettingsPane(ViewRequests::SettingsPane::aiChat);
        if (openSettings_)
            openSettings_();
    });
    column->addWidget(setup_);

    notice_ = new QWidget(this);
    notice_->setObjectName("chatNotice");
    notice_->setAttribute(Qt::WA_StyledBackground);
    notice_->setStyleSheet("#chatNotice { background: rgba(10,132,255,20); border-radius: 10px; }");
    auto* noticeRow = new QHBoxLayout(notice_);
    noticeRow->setContentsMargins(12, 12, 12, 12);
    noticeRow->setSpacing(10);
    auto* lock = new QLabel(notice_);
    lock->setPixmap(symbolIcon("lock.shield").pixmap(15, 15));
    noticeRow->addWidget(lock, 0, Qt::AlignTop);
    auto* noticeColumn = new QVBoxLayout;
    noticeColumn->setSpacing(10);
    noticeText_ = new QLabel(notice_);
    noticeText_->setTextFormat(Qt::PlainText);
    noticeText_->setWordWrap(true);
    noticeColumn->addWidget(noticeText_);
    continue_ = new QPushButton("Continue", notice_);
    noticeColumn->addWidget(continue_, 0, Qt::AlignLeft);
    noticeRow->addLayout(noticeColumn, 1);
    connect(continue_, &QPushButton::clicked, this, [this] {
        assistant_.setNoticeAccepted(true);
        // A disabled widget cannot take the focus, and a batched refresh may come too late to
        // enable the field, so it is enabled here first.
        field_->setEnabled(true);
        field_->setFocus();
    });
    column->addWidget(notice_);

    // Removal goes to the model by id; the tray itself changes when a refresh finds a different
    // list of ids.
    tray_ = new AttachmentTray([this](const Uuid& id) { assistant_.removeAttachment(id); }, this);
    column->addWidget(tray_);

    chip_ = new QLabel(this);
    chip_->setTextFormat(Qt::PlainText);
    chip_->setObjectName("selectionChip");
    chip_->setStyleSheet("#selectionChip { background: rgba(128,128,128,31); border-radius: 8px; padding: 3px 8px; }"
                         " #selectionChip { margin-left: 34px; }");
    chip_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(chip_, 0, Qt::AlignLeft);

    inputRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(inputRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Any type in the panel: what cannot be sent comes back as an issue.
    clip_ = new AttachButton(facets_.dialogs, {}, false, [this](AttachmentWork work) { load(std::move(work), false); },
                             inputRow_);
    clip_->setFixedSize(28, 32);
    clip_->setToolTip(DesignChatText::attach);
    // Decided once, from the seam given at construction; refresh changes whether the clip is
    // enabled but not whether it is visible.
    clip_->setVisible(bool(seam_.worker));
    row->addWidget(clip_, 0, Qt::AlignBottom);
    options_ = new ChatOptionsButton(facets_.plugins, facets_.assistance, facets_.view, 28, 32, openSettings_,
                                     inputRow_);
    row->addWidget(options_, 0, Qt::AlignBottom);

    box_ = new QWidget(inputRow_);
    box_->setObjectName("chatInputBox");
    box_->setAttribute(Qt::WA_StyledBackground);
    auto* boxRow = new QHBoxLayout(box_);
    boxRow->setContentsMargins(12, 0, 3, 0);
    boxRow->setSpacing(4);
    field_ = new ChatField(box_);
    field_->setFrameShape(QFrame::NoFrame);
    field_->setTabChangesFocus(true);
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->viewport()->setAutoFillBackground(false);
    field_->setAutoFillBackground(false);
    field_->setStyleSheet("QPlainTextEdit { background: transparent; padding-top: 7px; padding-bottom: 7px; }");
    // Both objects are watched because the filter needs key presses from the field and size
    // changes from its viewport.
    field_->installEventFilter(this);
    field_->viewport()->installEventFilter(this);
    boxRow->addWidget(field_, 1, Qt::AlignBottom);
    // A label of its own lets the hint be shortened to the field's width. It lies over the
    // viewport, so it must let mouse events through or clicks on the hint would not reach the
    // field.
    placeholder_ = new QLabel(field_->viewport());
    placeholder_->setTextFormat(Qt::PlainText);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder_->setForegroundRole(QPalette::PlaceholderText);
    placeholder_->move(4, 8);
    send_ = new QToolButton(box_);
    send_->setFixedSize(26, 26);
    send_->setAutoRaise(true);
    send_->setIconSize({12, 12});
    boxRow->addWidget(send_, 0, Qt::AlignBottom);
    // The state is read at the click, not taken from the icon, which may still await a batched
    // refresh.
    connect(send_, &QToolButton::clicked, this, [this] {
        if (assistant_.isRunning()) stop();
        else sendNow();
    });
    row->addWidget(box_, 1);
    column->addWidget(inputRow_);

    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        // A pasted or dropped character too long for the shaper would cost
        // the field a layout of it at every paint for as long as it stays.
        const QString typed = field_->toPlainText();
        const QString bounded = heldInField(typed);
        if (bounded != typed) {
            // Bounding the text before the cursor gives the cursor's new place. If the 12 units
            // before it are reduced to 9, it lands at 9; the minimum keeps it inside the bounded
            // text.
            const int at = int(heldInField(typed.left(field_->textCursor().position())).size());
            // This emits textChanged again, and that nested call stores the bounded text as the
            // draft. The outer call must then return, or it would go on to store the longer
            // `typed`.
            field_->setPlainText(bounded);
            QTextCursor cursor = field_->textCursor();
            cursor.setPosition(std::min(at, int(bounded.size())));
            field_->setTextCursor(cursor);
            return;
        }
        const std::string text = typed.toStdString();
        // When refresh has just put the draft into the field, the two are equal, and skipping the
        // store keeps field and model from answering each other in a loop.
        if (text != assistant_.draft()) assistant_.setDraft(text);
        batcher_->request();
    });
    batcher_->watch(&assistant_, &AssistantModel::changed);
    // Prefill and focus requests are taken as soon as the view topic reports them; everything
    // else, such as a new selection, waits for the batched refresh.
    connect(&facets_.changes, &ModelChanges::changed, this, [this](ModelChanges::Change change) {
        if (change & ModelChanges::Topic::View) {
            if (facets_.view.chatPrefill())
                takePrefillIfAsked();
            if (facets_.view.chatFocusPending())
                takeFocusIfAsked();
        }
        batcher_->request();
    });
    // After the change has been applied; a composer that is gone leaves a no-op behind.
    facets_.assistance.ai().observers.push_back([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired())
            return;
        facets_.clock.post([this, alive] {
            if (!alive.expired()) assistant_.refreshSetup();
        });
    });
    // Focus that arrives by any route, a click included, fulfils a pending request. The paste
    // monitor is switched here without waiting for the batch, so it follows the focus at once; the
    // refresh then redraws the border of the box.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now == field_ && facets_.view.chatFocusPending())
            facets_.view.setChatFocusPending(false);
        if (paste_ && paste_->active() != pasteActive())
            paste_->setActive(pasteActive());
        batcher_->request();
    });
    paste_ = new AttachmentPasteMonitor([this](AttachmentWork work) { load(std::move(work), false); }, this);
    // The flag true marks a drop, whose results load checks again on arrival; the clip and the
    // paste monitor pass false.
    drops_ = new AttachmentDrop(this, [this](AttachmentWork work) { load(std::move(work), true); });
    drops_->setEnabled(bool(seam_.worker));
    // Set before the first refresh, so that one sees no change of readiness and does not ask for
    // focus; showEvent does that once the composer is visible.
    wasReady_ = !assistant_.isRunning() && assistant_.noticeAccepted();
    refresh();
}

ChatComposer::~ChatComposer() {
    *alive_ = false;
    // The focus moves while the widget below is taken down; this part is gone by then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

// Attachments alone are enough to send, and a draft of white space counts as empty.
bool ChatComposer::canSend() const {
    return assistant_.noticeAccepted() && !assistant_.isRunning() &&
           (!trimmed(assistant_.draft()).empty() || !assistant_.pendingAttachments().empty());
}

// Return reaches this method without passing the button, so the check cannot be left to the
// button's enabled state.
void ChatComposer::sendNow() {
    if (!canSend()) return;
    // The prompt is copied out before the draft is cleared. By the time the model starts the turn
    // the draft is already empty, so a refresh set off by send does not bring the old text back.
    const std::string prompt = trimmed(assistant_.draft());
    assistant_.setDraft({});
    assistant_.send(prompt);
    field_->setFocus();
    refresh();
}

void ChatComposer::stop() {
    // The task is reached through a const reference, so cancel() is called on a copy of the token.
    // With no task set, nothing happens. The button changes back when the model reports the end of
    // the turn.
    if (const auto& task = assistant_.task()) {
        CancellationToken t = *task;
        t.cancel();
    }
}

void ChatComposer::takePrefillIfAsked() {
    const auto prefill = facets_.view.chatPrefill();
    if (!prefill) return;
    // The request is cleared before the draft changes, so a change signal raised along the way
    // finds nothing to take and the text is not added twice. `prefill` is a copy and outlives the
    // clearing.
    facets_.view.setChatPrefill(std::nullopt);
    // Text already typed is kept: "Draw a box" with the prefill "in red" becomes two lines, in
    // that order. A draft of white space is replaced.
    if (trimmed(assistant_.draft()).empty()) assistant_.setDraft(*prefill);
    else assistant_.setDraft(assistant_.draft() + "\n" + *prefill);
    refresh();
}

// Serves a pending focus request if the field can be typed in; otherwise the flag stays set, and
// refresh tries again when readiness changes.
void ChatComposer::takeFocusIfAsked() {
    auto ready = [this] {
        return facets_.view.chatFocusPending() && !assistant_.isRunning() && assistant_.noticeAccepted();
    };
    if (!ready()) return;
    std::weak_ptr<bool> alive = alive_;
    // The conditions are tested again after the delay, since a turn may have started or the
    // request been met meanwhile. The lifetime test has to come first, because `ready` reads
    // members of this object.
    facets_.clock.after(0.1, [this, alive, ready] {
        if (alive.expired() || !ready()) return;
        if (field_->hasFocus())
            facets_.view.setChatFocusPending(false);
        else {
            field_->setEnabled(true);
            field_->setFocus();
            // Focus may not arrive at once, for instance in an inactive window. The flag is then
            // kept, and the focusChanged handler clears it when the field does get the focus.
            if (field_->hasFocus())
                facets_.view.setChatFocusPending(false);
        }
    });
}

QString ChatComposer::placeholderText() const {
    return facets_.editing.selectionBounds().isEmpty() ? "Ask Tavren to draw or change something…" : "Ask about the selection…";
}

// An empty result means there is no selection, and refresh hides the chip on it. Sizes use the
// project's units, and every unit other than inches is labelled mm.
std::string ChatComposer::selectionText() const {
    const Rect2 b = facets_.editing.selectionBounds();
    if (b.isEmpty()) return {};
    const Units units = facets_.document.project().job.units;
    return "Selection · " + units.format(b.width()) + " × " + units.format(b.height()) + " " +
           (units == Units::inches ? "in" : "mm");
}

// Pasting requires the focus in the field, so Ctrl+V elsewhere is left alone.
bool ChatComposer::pasteActive() const {
    return field_->hasFocus() && !assistant_.isRunning() && assistant_.noticeAccepted() && bool(seam_.worker);
}

// Unlike a paste, a drop may land anywhere on the composer and needs no focus, but it does require
// that setup is finished.
bool ChatComposer::dropsTaken() const {
    return assistant_.noticeAccepted() && !assistant_.isRunning() && !assistant_.needsSetup() && bool(seam_.worker);
}

QToolButton* ChatComposer::attachButton() const { return clip_; }
QWidget* ChatComposer::tray() const { return tray_; }

// Picked and pasted results are merged even if a turn has begun meanwhile; dropped ones are
// discarded, refusals included, if drops are no longer taken. The refresh after run() disables the
// paper clip while the work is under way.
void ChatComposer::load(std::function<std::vector<AttachmentLoad>()> work, bool dropped) {
    if (!seam_.worker) return;
    loads_->run(std::move(work), [this, dropped](std::vector<AttachmentLoad> results) {
        // A drop is judged by the state when its results arrive, not at the drop.
        if (!dropped || dropsTaken()) merge(results);
    });
    refresh();
}

void ChatComposer::merge(const std::vector<AttachmentLoad>& results) {
    // The merge works on copies of both lists, which are then handed back through the setters, so
    // the model changes by its own methods.
    auto pending = assistant_.pendingAttachments();
    auto issues = assistant_.attachmentIssues();
    using Kind = ChatAttachment::Kind;
    ChatAttachmentLoader::merge(results, pending, issues, {Kind::image, Kind::pdf, Kind::text});
    assistant_.setPendingAttachments(std::move(pending));
    assistant_.setAttachmentIssues(std::move(issues));
    refresh();
}

void ChatComposer::fitOneLineTexts() {
    // The style sheet's font and spacing must be applied before anything is measured, or the texts
    // would be cut to the wrong width.
    placeholder_->ensurePolished();
    chip_->ensurePolished();
    const QString hint = placeholderText();
    // Leaves 4 pixels free on the right: a viewport 300 wide with the label at x = 4 gives 300 - 4
    // - 4 = 292. A field still without width gives 0, not a negative number.
    const int room = std::max(0, field_->viewport()->width() - placeholder_->x() - 4);
    placeholder_->setText(placeholder_->fontMetrics().elidedText(hint, Qt::ElideRight, room));
    placeholder_->adjustSize();
    const QString chip = QString::fromStdString(selectionText());
    // What the chip's style sheet adds around its text (its margin and padding), measured.
    chip_->setText(chip);
    // The full text must be set for this measurement. If the hint is 170 wide and the text 120,
    // the surround takes 50; with 400 of contents and side margins of 10 each, the text gets 400 -
    // 20 - 50 = 330.
    const int around = chip_->sizeHint().width() - chip_->fontMetrics().horizontalAdvance(chip);
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    const int chipRoom = std::max(0, contentsRect().width() - margins.left() - margins.right() - around);
    chip_->setText(chip_->fontMetrics().elidedText(chip, Qt::ElideRight, chipRoom));
    // The tooltip carries the full text when the chip shows a shortened one, and is empty
    // otherwise.
    chip_->setToolTip(chip_->text() == chip ? QString() : chip);
}

bool ChatComposer::eventFilter(QObject* watched, QEvent* event) {
    // The resize is not consumed: it passes through the next line to the base class, so the
    // viewport still handles it.
    if (watched == field_->viewport() && event->type() == QEvent::Resize) fitOneLineTexts();
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const auto mods = key->modifiers();
    if (watched == field_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        // Return belongs to a composition under way: the input method commits it.
        if (composing(*field_)) {
            QGuiApplication::inputMethod()->commit();
            return true;
        }
        // Ctrl or Meta sends whatever else is held, so Ctrl+Shift+Return sends while Shift+Return
        // or Alt+Return breaks the line. The keypad's own modifier is not tested, so Enter there
        // sends like a plain Return.
        const bool command = mods & (Qt::ControlModifier | Qt::MetaModifier);
        if (!command && (mods & (Qt::ShiftModifier | Qt::AltModifier))) field_->insertPlainText("\n");
        else sendNow();
        // Consumed even when sendNow had nothing to send; otherwise the field would add a line
        // break of its own.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ChatComposer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitOneLineTexts();
}

// Picks up requests that were raised before this composer existed and so gave it no change signal.
void ChatComposer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    assistant_.refreshSetup();
    takePrefillIfAsked();
    takeFocusIfAsked();
}

void ChatComposer::rebuildTray() {
    std::vector<Uuid> ids;
    for (const auto& a : assistant_.pendingAttachments()) ids.push_back(a.id);
    for (const auto& i : assistant_.attachmentIssues()) ids.push_back(i.id);
    // The tray is rebuilt when the ids or their order differ, attachments first and refusals after
    // them. A change under the same id is not noticed, so altered contents need a new id. The
    // stored list also tells refresh whether the tray has anything to show.
    if (ids == trayIDs_) return;
    trayIDs_ = ids;
    tray_->setContents(assistant_.pendingAttachments(), assistant_.attachmentIssues());
}

// Derives the whole appearance from the current state, so it may be called at any time and more
// than once. Missing setup takes precedence: it hides the notice, tray, chip and input row.
void ChatComposer::refresh() {
    const bool setup = assistant_.needsSetup();
    const bool accepted = assistant_.noticeAccepted();
    const bool running = assistant_.isRunning();
    setup_->setVisible(setup);
    notice_->setVisible(!setup && !accepted);
    inputRow_->setVisible(!setup);
    const auto provider = assistant_.provider();
    noticeText_->setText(QString::fromStdString(
        DesignChatText::notice(provider ? std::optional(provider->name()) : std::nullopt)));
    rebuildTray();
    tray_->setVisible(!setup && !trayIDs_.empty());
    const std::string chip = selectionText();
    chip_->setVisible(!setup && !chip.empty());

    // A draft put in from elsewhere (a prefill) is held as the field holds what is typed.
    const QString draft = heldInField(QString::fromStdString(assistant_.draft()));
    // setPlainText puts the cursor at the start, so it must not run when the text already matches,
    // or typing would lose its place with each refresh. After a real replacement the cursor goes
    // to the end.
    if (field_->toPlainText() != draft) {
        field_->setPlainText(draft);
        field_->moveCursor(QTextCursor::End);
    }
    field_->setEnabled(!running && accepted);
    const QString hint = placeholderText();
    fitOneLineTexts();
    placeholder_->setVisible(draft.isEmpty());
    field_->setToolTip(hint);
    field_->setAccessibleName(hint);
    // The field grows from one line to five and scrolls beyond that. With a line spacing of 17 and
    // a document margin of 4, three lines give 3 * 17 + 16 + 8 = 75, and eight lines stay at 5 *
    // 17 + 24 = 109.
    const int lines = std::clamp(field_->document()->lineCount(), 1, 5);
    field_->setFixedHeight(lines * field_->fontMetrics().lineSpacing() + 16 + 2 * int(field_->document()->documentMargin()));
    field_->setVerticalScrollBarPolicy(field_->document()->lineCount() > 5 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    box_->setStyleSheet(QString("#chatInputBox { background: rgba(128,128,128,10); border-radius: 16px; border: 1px solid %1; }")
                            .arg(field_->hasFocus() ? "rgba(10,132,255,140)" : "rgba(128,128,128,36)"));

    clip_->setEnabled(!running && accepted && !loads_->busy());
    // The paste key is caught only while the field could take the paste.
    if (paste_->active() != pasteActive()) paste_->setActive(pasteActive());
    // The options button belongs to an empty conversation in a composer that is not floating; it
    // goes once there are items.
    options_->setVisible(!assistant_.floating() && assistant_.items().empty() && !setup);

    const bool sending = canSend();
    if (running) {
        send_->setIcon(tintedSymbolIcon("stop.fill", Qt::white));
        send_->setIconSize({9, 9});
        send_->setToolTip("Stop");
        send_->setAccessibleName("Stop");
        // Stop must work with an empty draft, so it does not depend on canSend(), which is false
        // throughout a turn.
        send_->setEnabled(true);
        send_->setStyleSheet("QToolButton { background: palette(highlight); border-radius: 13px; }");
    } else {
        send_->setIcon(tintedSymbolIcon("arrow.up", Qt::white));
        send_->setIconSize({12, 12});
        send_->setToolTip("Send");
        send_->setAccessibleName("Send");
        send_->setEnabled(sending);
        send_->setStyleSheet(sending ? "QToolButton { background: palette(highlight); border-radius: 13px; }"
                                     : "QToolButton { background: rgba(128,128,128,89); border-radius: 13px; }");
    }
    // A focus request waiting for the end of a turn or the notice is served now.
    const bool ready = !running && accepted;
    // Only a change of readiness leads on to the focus request, so ordinary refreshes start no
    // timers. A change to not ready gets here too, but takeFocusIfAsked then returns at its first
    // check.
    if (ready != wasReady_) {
        wasReady_ = ready;
        takeFocusIfAsked();
    }
}

} // namespace quarn
