/*
 * Shows attachments as chips with rows for refused files, and takes in new ones from a file
 * dialog, the clipboard or a drop. Each source wraps its input in a work closure; clipboard and
 * drop data are copied on the main thread first, while reading and decoding wait until the closure
 * runs. The reference image field passes the closures to an ordered loader, which runs them on a
 * worker and applies the results on the main thread in the order they were requested. The field
 * then merges them into its lists and refreshes the tray. Removals travel back from the tray by
 * id, for attachments and refusals alike.
 */
#include "QuarnUI/assistant/views/AttachmentViews.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QThreadPool>
#include <QVBoxLayout>

#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/OutsideTextWidgets.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/DialogService.h"

namespace quarn {

namespace {

QFont captionFont(QWidget* w, double scale = 0.85) {
    QFont f = w->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    return f;
}

const char* kindSymbol(ChatAttachment::Kind kind) {
    switch (kind) {
    case ChatAttachment::Kind::image: return "photo";
    case ChatAttachment::Kind::pdf: return "doc.richtext";
    case ChatAttachment::Kind::text: return "doc.plaintext";
    }
    // Reached only by a value outside the enumeration, since each case above returns.
    return "doc";
}

// The picture filling a square, cropped, with rounded corners.
QPixmap roundedSquare(const QImage& image, int side, double radius) {
    // Scaled until the shorter side fills the square; the overhang is cut evenly on both sides. A
    // 200 by 100 picture at side 28 becomes 56 by 28 and is drawn at x -14, so its middle shows.
    const QImage filled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap out(side, side);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
    p.setClipPath(clip);
    p.drawImage(QPoint((side - filled.width()) / 2, (side - filled.height()) / 2), filled);
    return out;
}

// The tip doubles as the accessible name, because the button has only an icon and no text for a
// screen reader.
QToolButton* xButton(const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(symbolIcon("xmark.circle.fill"));
    b->setIconSize(QSize(14, 14));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    return b;
}

} // namespace

// Lays out icon or thumbnail, name, size and, if onRemove is set, a remove button. An empty
// onRemove gives a chip that can only be looked at, and the name gets the freed room.
AttachmentChipView::AttachmentChipView(const AttachmentChip& chip, std::function<void()> onRemove, bool onAccent,
                                       QWidget* parent)
    : QFrame(parent) {
    setObjectName("attachmentChip");
    setMaximumWidth(maxWidth);
    setStyleSheet(onAccent ? "#attachmentChip { background: rgba(255,255,255,46); border-radius: 6px; }"
                           : "#attachmentChip { background: rgba(128,128,128,31); border-radius: 6px; }");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);

    auto* icon = new QLabel(this);
    icon->setObjectName("chipIcon");
    icon->setFixedSize(28, 28);
    icon->setAlignment(Qt::AlignCenter);
    const DecodedColor* picture = chip.picture.get();
    // QImage reads the buffer by the width, height and row length it is told, so the size must
    // match exactly: 10 by 10 pixels need 400 bytes. A missing, empty or mismatched picture falls
    // through to the symbol for its kind.
    if (picture && picture->width > 0 && picture->height > 0 &&
        picture->rgba.size() == std::size_t(picture->width * picture->height * 4)) {
        // Over the chip's own pixels, made when the attachment was read: nothing is read here.
        const QImage shown(picture->rgba.data(), int(picture->width), int(picture->height), int(picture->width * 4),
                           QImage::Format_RGBA8888);
        // QImage only borrows the pixel buffer. The scaled copy is painted into a pixmap here,
        // while the chip still holds the picture, so the label does not depend on it later.
        icon->setPixmap(roundedSquare(shown, 28, 4));
        showsThumbnail_ = true;
    } else {
        const QColor ink = onAccent ? QColor(Qt::white) : palette().color(QPalette::PlaceholderText);
        icon->setPixmap(tintedSymbolIcon(kindSymbol(chip.kind), ink).pixmap(22, 22));
    }
    row->addWidget(icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    const OutsideText fullName = OutsideText::name(chip.name);
    auto* name = new QLabel(this);
    name->setObjectName("chipName");
    // Plain text, so that a file name containing markup is shown as it is written and not
    // rendered.
    name->setTextFormat(Qt::PlainText);
    name->setFont(captionFont(this));
    // Room for the name: the chip's width less the icon, the remove button and the gaps.
    const int room = maxWidth - 12 - 28 - 6 - (onRemove ? 20 + 6 : 0);
    // The fixed parts take 46 pixels, or 72 with the remove button. Eliding in the middle keeps
    // the start of the name and its extension visible; the tooltip has the full text.
    name->setText(fullName.elided(QFontMetrics(name->font()), room, Qt::ElideMiddle));
    name->setToolTip(fullName.text());
    auto* size = new QLabel(QString::fromStdString(ChatAttachment::sizeLabel(chip.byteCount)), this);
    size->setObjectName("chipSize");
    size->setTextFormat(Qt::PlainText);
    size->setFont(captionFont(this, 0.78));
    if (onAccent) size->setStyleSheet("color: rgba(255,255,255,204);");
    else size->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(name);
    texts->addWidget(size);
    row->addLayout(texts, 1);

    if (onRemove) {
        auto* remove = xButton("Remove " + fullName.text(), this);
        remove->setObjectName("chipRemove");
        connect(remove, &QToolButton::clicked, this, [onRemove] { onRemove(); });
        row->addWidget(remove);
    }
}

// Builds two scrollers, one for the row of chips and one for the column of refusals. The rows
// inside are filled by setContents, and the tray stays hidden until there is something to show.
AttachmentTray::AttachmentTray(std::function<void(const Uuid&)> onRemove, QWidget* parent)
    : QWidget(parent), onRemove_(std::move(onRemove)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName("chipScroller");
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->setFixedHeight(44);
    chips_ = new QWidget(scroller);
    chipRow_ = new QHBoxLayout(chips_);
    chipRow_->setContentsMargins(0, 0, 0, 0);
    chipRow_->setSpacing(6);
    // QScrollArea moves its widget under its viewport, so the scroller is the grandparent of
    // chips_. setContents relies on this to show or hide it.
    scroller->setWidget(chips_);
    column->addWidget(scroller);
    // Many refusals at once would each be squeezed to a sliver of the chat.
    issues_ = new QScrollArea(this);
    issues_->setObjectName("issueScroller");
    issues_->setFrameShape(QFrame::NoFrame);
    issues_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    issues_->setWidgetResizable(true);
    auto* issueBox = new QWidget(issues_);
    issueColumn_ = new QVBoxLayout(issueBox);
    issueColumn_->setContentsMargins(0, 0, 0, 0);
    issueColumn_->setSpacing(4);
    issues_->setWidget(issueBox);
    column->addWidget(issues_);
    setVisible(false);
}

// The messages wrap, so a new width changes how tall the rows are and the fixed height must be
// worked out again.
void AttachmentTray::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitIssues();
}

// As tall as its rows at the tray's width up to the most, then scrolling.
void AttachmentTray::fitIssues() {
    // The wanted height is asked for the tray's own width, since wrapped labels need more lines
    // when narrow. The result is capped at mostIssuesHeight, and with no rows the scroller is
    // hidden.
    QLayout* rows = issues_->widget()->layout();
    const int width = contentsRect().width();
    int height = rows->hasHeightForWidth() ? rows->totalHeightForWidth(width) : rows->totalSizeHint().height();
    issues_->setFixedHeight(std::min(height, mostIssuesHeight));
    issues_->setVisible(issueColumn_->count() > 0);
}

// Brings the tray in line with the given lists. Chips that are equal to one already shown keep
// their widget, while the refusal rows are built anew each time.
void AttachmentTray::setContents(const std::vector<ChatAttachment>& attachments, const std::vector<AttachmentIssue>& issues) {
    // Hidden at once, deleted later: the button being clicked may be one of them.
    const auto drop = [](QWidget* w) {
        w->hide();
        w->deleteLater();
    };
    // The chips already shown stay; the row is laid out again in the attachments' order.
    while (QLayoutItem* item = chipRow_->takeAt(0)) delete item;
    // Collects the views of the new state. Each reused view is taken out of shown_, so what is
    // left there afterwards is no longer wanted.
    std::vector<Shown> shown;
    for (const auto& attachment : attachments) {
        AttachmentChip chip = AttachmentChip::of(attachment);
        // The whole chip is compared, so a changed one gets a new view. Erasing the match below
        // keeps two equal chips from sharing one widget.
        const auto kept = std::find_if(shown_.begin(), shown_.end(), [&](const Shown& s) { return s.chip == chip; });
        if (kept != shown_.end()) {
            shown.push_back(*kept);
            shown_.erase(kept);
        } else {
            // The id is copied into the callback because the attachment belongs to the caller's
            // list and may be gone when the button is clicked.
            const Uuid id = attachment.id;
            auto* view = new AttachmentChipView(chip, [this, id] { onRemove_(id); }, false, chips_);
            shown.push_back({std::move(chip), view});
        }
        chipRow_->addWidget(shown.back().view);
        shown.back().view->show();
    }
    for (const Shown& gone : shown_) drop(gone.view);
    shown_ = std::move(shown);
    // Pushes the chips to the left. The stretch is itself a layout item, so the loop that empties
    // the row removes it on the next call.
    chipRow_->addStretch(1);
    while (QLayoutItem* item = issueColumn_->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so the widget has to be fetched and
        // dropped first.
        if (QWidget* w = item->widget()) drop(w);
        delete item;
    }
    // From chips_ up to the viewport and then to the scroller, so that the whole chip area goes
    // and not just its content.
    chips_->parentWidget()->parentWidget()->setVisible(!attachments.empty());
    for (const auto& issue : issues) {
        auto* row = new QFrame(issues_->widget());
        row->setObjectName("attachmentIssue");
        row->setStyleSheet("#attachmentIssue { background: rgba(255,59,48,26); border-radius: 6px; }");
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(6, 6, 6, 6);
        line->setSpacing(6);
        auto* mark = new QLabel(row);
        mark->setPixmap(tintedSymbolIcon("exclamationmark.triangle.fill", QColor(255, 59, 48)).pixmap(14, 14));
        mark->setAlignment(Qt::AlignTop);
        // Words of ours around the file's name.
        auto* message = new QLabel(OutsideText::line(issue.message).text(), row);
        message->setObjectName("issueMessage");
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        outside::keepToRoom(*message);
        message->setFont(captionFont(this));
        const Uuid id = issue.id;
        auto* dismiss = xButton("Dismiss", row);
        dismiss->setObjectName("issueDismiss");
        // Refusals share the removal callback with attachments; the receiver finds out by the id
        // which list it belongs to.
        connect(dismiss, &QToolButton::clicked, this, [this, id] { onRemove_(id); });
        line->addWidget(mark, 0, Qt::AlignTop);
        line->addWidget(message, 1);
        line->addWidget(dismiss, 0, Qt::AlignTop);
        issueColumn_->addWidget(row);
        // A hidden widget takes no room in a Qt layout, so the row is shown before fitIssues
        // measures the column.
        row->show();
    }
    fitIssues();
    setVisible(!attachments.empty() || !issues.empty());
}

AttachButton::AttachButton(DialogService& dialogs, std::vector<std::string> extensions, bool imagesOnly,
                           std::function<void(AttachmentWork)> perform, QWidget* parent)
    : QToolButton(parent), dialogs_(dialogs), extensions_(std::move(extensions)), imagesOnly_(imagesOnly),
      perform_(std::move(perform)) {
    setObjectName("attachButton");
    setAutoRaise(true);
    setIcon(symbolIcon("paperclip"));
    setToolTip(imagesOnly ? "Attach reference images (or drop or paste them)" : "Attach files (or drop or paste them)");
    setAccessibleName("Attach files");
    connect(this, &QToolButton::clicked, this, [this] { pick(); });
}

// Asks for files on the main thread but only captures the paths. The files are read when the work
// runs, wherever the receiver of perform_ runs it. A dialog that returns no paths starts nothing.
void AttachButton::pick() {
    DialogService::FilePanel panel;
    panel.title = "Attach";
    panel.message = imagesOnly_ ? "Choose reference images" : "Choose files to attach";
    panel.extensions = extensions_;
    panel.acceptLabel = "Attach";
    const auto paths = dialogs_.openFiles(panel);
    if (paths.empty()) return;
    perform_([paths] {
        std::vector<AttachmentLoad> results;
        for (const auto& path : paths) results.push_back(ChatAttachmentLoader::readFile(path));
        return results;
    });
}

AttachmentPasteMonitor::AttachmentPasteMonitor(std::function<void(AttachmentWork)> perform, QObject* parent)
    : QObject(parent), perform_(std::move(perform)) {}

AttachmentPasteMonitor::~AttachmentPasteMonitor() {
    setActive(false);
}

// Installs the filter on the whole application, or removes it. An installed filter is taken out
// first in either case, so repeated calls do not stack up and each activation remembers the window
// that is active at that moment.
void AttachmentPasteMonitor::setActive(bool active) {
    if (installed_) {
        qApp->removeEventFilter(this);
        installed_ = false;
        window_ = nullptr;
    }
    if (!active || !qApp) return;
    window_ = QApplication::activeWindow();
    qApp->installEventFilter(this);
    installed_ = true;
}

// Takes a paste shortcut before the focused widget sees it, but only if the clipboard holds
// something to attach. In every other case it returns false and the key press goes on as usual.
bool AttachmentPasteMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is ignored, and the rest must be exactly Control, so Ctrl+Shift+V is left
    // alone. On macOS Qt reports the Command key as Control.
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() != Qt::Key_V || modifiers != Qt::ControlModifier) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // An application filter also sees the key press on its way to the QWindow. Only the delivery
    // to a widget is handled, so one key press does not paste twice.
    if (!widget) return false;
    // Keeps pastes in other windows, such as a dialog, out of this field. If no window was active
    // at activation, this test is skipped.
    if (window_ && widget->window() != window_) return false;
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime) return false;
    // The clipboard is read here, on the main thread; decoding waits for the worker.
    auto paste = ChatAttachmentLoader::pasteSnapshot(*mime);
    // Returning false here lets a text field do its normal paste when the clipboard has nothing to
    // attach.
    if (!paste) return false;
    perform_([paste = std::move(*paste)] { return ChatAttachmentLoader::load(paste); });
    return true;
}

// Puts the tray, the attach button and a counter into one body that can be swapped for a note.
// Button, paste and drop all lead into load().
ReferenceImagesField::ReferenceImagesField(DialogService& dialogs, QWidget* parent) : QWidget(parent) {
    setObjectName("referenceImages");
    loads_.onSettled = [this] { refresh(); };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    note_ = new QLabel("Reference images work with Google Gemini (Settings › AI Images).", this);
    note_->setObjectName("referenceNote");
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setFont(captionFont(this));
    note_->setForegroundRole(QPalette::PlaceholderText);
    outer->addWidget(note_);

    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    tray_ = new AttachmentTray([this](const Uuid& id) { remove(id); }, body_);
    column->addWidget(tray_);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    // The dialog offers both the image types that are sent as they are and those that are
    // converted.
    std::vector<std::string> imageExtensions;
    for (const auto& t : ChatAttachmentLimits::sentImageTypes) imageExtensions.emplace_back(t.extension);
    for (const auto e : ChatAttachmentLimits::convertedImageExtensions) imageExtensions.emplace_back(e);
    attach_ = new AttachButton(dialogs, imageExtensions, true, [this](AttachmentWork work) { load(std::move(work)); }, body_);
    counter_ = new QLabel(body_);
    counter_->setObjectName("referenceCounter");
    counter_->setTextFormat(Qt::PlainText);
    counter_->setWordWrap(true);
    counter_->setFont(captionFont(this));
    counter_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(attach_);
    row->addWidget(counter_, 1);
    column->addLayout(row);
    outer->addWidget(body_);
    outer->addStretch(1);

    monitor_ = new AttachmentPasteMonitor([this](AttachmentWork work) { load(std::move(work)); }, this);
    drops_ = new AttachmentDrop(this, [this](AttachmentWork work) { load(std::move(work)); });
    // Must stay last: refresh uses the tray, the button, the counter, the monitor and the drop
    // handler, which all have to exist by then.
    refresh();
}

void ReferenceImagesField::setSupported(bool supported) {
    supported_ = supported;
    refresh();
}

void ReferenceImagesField::setPasteActive(bool active) {
    pasteActive_ = active;
    refresh();
}

// Replaces both lists from outside and does not call onChanged, unlike add and remove, so an owner
// can set the contents without being told of its own change.
void ReferenceImagesField::setContents(std::vector<ChatAttachment> images, std::vector<AttachmentIssue> issues) {
    images_ = std::move(images);
    issues_ = std::move(issues);
    refresh();
}

// Runs when a load is applied. The merge gets both lists by name and image as the only kind, and
// the owner is told after the views are up to date.
void ReferenceImagesField::add(const std::vector<AttachmentLoad>& results) {
    ChatAttachmentLoader::merge(results, images_, issues_, {ChatAttachment::Kind::image});
    refresh();
    if (onChanged) onChanged();
}

// The id may belong to an image or to a refusal, so both lists are searched. An unknown id changes
// nothing but still reports a change.
void ReferenceImagesField::remove(const Uuid& id) {
    std::erase_if(images_, [&](const ChatAttachment& a) { return a.id == id; });
    std::erase_if(issues_, [&](const AttachmentIssue& i) { return i.id == id; });
    refresh();
    if (onChanged) onChanged();
}

// Derives the state of all parts from the fields, so every change just sets its field and calls
// this. It may be called at any time after construction.
void ReferenceImagesField::refresh() {
    note_->setVisible(!supported_);
    body_->setVisible(supported_);
    setAcceptDrops(supported_);
    drops_->setEnabled(supported_);
    // Pasting needs both conditions, so an unsupported field does not catch the shortcut even
    // while pastes are switched on.
    monitor_->setActive(supported_ && pasteActive_);
    tray_->setContents(images_, issues_);
    // Only the button is held back during a load. Pastes and drops are still taken, which is why
    // the loads are applied in order.
    attach_->setEnabled(!loads_.busy());
    const std::size_t n = images_.size();
    counter_->setText(n == 0   ? "Reference images (optional): attach, drop or paste pictures to work from."
                      : n == 1 ? "1 reference image"
                               : QString("%1 reference images").arg(n));
}

void ReferenceImagesField::drop(const QMimeData& mime) {
    if (supported_) drops_->drop(mime);
}

// The refresh comes after run, which has counted the new load by then, so the button reflects it
// at once.
void ReferenceImagesField::load(AttachmentWork work) {
    loads_.run(std::move(work), [this](std::vector<AttachmentLoad> results) { add(results); });
    refresh();
}

// ---------------------------------------------------------------------------

AttachmentDrop::AttachmentDrop(QWidget* target, std::function<void(AttachmentWork)> perform)
    : QObject(target), perform_(std::move(perform)) {
    // Needed on the target itself, as Qt sends drag events only to widgets that accept drops.
    target->setAcceptDrops(true);
    watch(target);
}

// Drags reach the innermost widget that takes drops (a text field takes text
// and links), so every widget inside is watched, those added later too.
void AttachmentDrop::watch(QObject* object) {
    // Layouts and other children that are not widgets get no drags and are passed over. Watching a
    // widget again is harmless to the count, since Qt moves an installed filter instead of adding
    // a second one.
    if (!object->isWidgetType()) return;
    object->installEventFilter(this);
    for (QObject* child : object->children()) watch(child);
}

// Text dragged within a field inside is moved by the field, as anywhere else.
bool AttachmentDrop::fromInside(const QDropEvent& event) const {
    // Climbs from the drag's source towards the root. A drag from another application has no
    // source, so the loop does not run and it counts as coming from outside.
    for (const QObject* o = event.source(); o; o = o->parent())
        if (o == parent()) return true;
    return false;
}

// The snapshot is taken while the closure is being made, because the mime data belongs to the drag
// and cannot be counted on once the event is over.
void AttachmentDrop::drop(const QMimeData& mime) {
    perform_([drop = ChatAttachmentLoader::snapshot(mime)] { return ChatAttachmentLoader::load(drop); });
}

bool AttachmentDrop::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
        // Returns false afterwards, so the parent still handles its own child event.
        watch(static_cast<QChildEvent*>(event)->child());
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // Drag enter and move events both derive from QDropEvent, so one cast serves for the
        // source test. When disabled, or for a drag from inside, the widget gets the event itself.
        if (!enabled_ || fromInside(*static_cast<QDropEvent*>(event))) return false;
        static_cast<QDragMoveEvent*>(event)->acceptProposedAction();
        // Stops the event here, so a text field below the pointer cannot refuse the files or claim
        // them as text.
        return true;
    case QEvent::Drop: {
        if (!enabled_ || fromInside(*static_cast<QDropEvent*>(event))) return false;
        auto* dropped = static_cast<QDropEvent*>(event);
        dropped->acceptProposedAction();
        if (dropped->mimeData()) drop(*dropped->mimeData());
        return true;
    }
    default:
        return false;
    }
}

// The state that outlives the loader if need be. Each run takes its number from next; nextApply is
// the number whose results are due; done holds results that arrived before their turn.
struct OrderedAttachmentLoads::Shared {
    bool alive = true;
    int next = 0, nextApply = 0;
    std::map<int, std::pair<std::vector<AttachmentLoad>, Apply>> done;
};

OrderedAttachmentLoads::Worker OrderedAttachmentLoads::threadPool() {
    return [](std::function<void()> job) { backgroundPool().start(std::move(job)); };
}

OrderedAttachmentLoads::OrderedAttachmentLoads() : shared_(std::make_shared<Shared>()), worker_(threadPool()) {}

// Closures may still be under way. With alive false or the shared state gone, they drop their
// results without touching the loader.
OrderedAttachmentLoads::~OrderedAttachmentLoads() { shared_->alive = false; }

// Runs work on the worker and apply later on the main thread, in the order of the calls whatever
// finishes first. It must be called on the main thread, since it changes the counters without a
// lock.
void OrderedAttachmentLoads::run(AttachmentWork work, Apply apply) {
    ++waiting_;
    const int number = shared_->next++;
    std::weak_ptr<Shared> weak = shared_;
    // Only the main thread touches the shared state: the worker hands back through the event loop.
    worker_([this, weak, number, work = std::move(work), apply = std::move(apply)]() mutable {
        // The only step on the worker. It uses nothing of the loader; the captured pointer is
        // merely passed on to the main thread.
        auto results = work();
        QMetaObject::invokeMethod(
            qApp,
            [this, weak, number, results = std::move(results), apply = std::move(apply)]() mutable {
                const auto shared = weak.lock();
                // Tested before any use of the loader, whose pointer is only good while alive is
                // true.
                if (!shared || !shared->alive) return;
                shared->done[number] = {std::move(results), std::move(apply)};
                // Applies all results that are due. If load 1 finishes before load 0, it waits in
                // done; when 0 arrives, both are applied in this loop, 0 first.
                while (shared->done.contains(shared->nextApply)) {
                    // Moved out and erased before it is applied, so the map is already in order if
                    // the callback starts another load.
                    auto ready = std::move(shared->done[shared->nextApply]);
                    shared->done.erase(shared->nextApply++);
                    --waiting_;
                    ready.second(std::move(ready.first));
                    // The callback may have destroyed the loader. The locked pointer keeps the
                    // shared state readable, and the return avoids touching onSettled or waiting_
                    // afterwards.
                    if (!shared->alive) return;
                    if (onSettled) onSettled();
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace quarn
