/*
 * Shows the assistant's chat in two places: a floating window that folds to a pill, and a docked
 * section whose transcript slides in and out. Both build their own header, transcript and composer
 * over the same AssistantModel. Clicks set flags on that model, its change signal comes back
 * through a RefreshBatcher, and refresh() then shows, hides or resizes widgets to match. The
 * window's frame, its unfolded height and the docked split are written to the settings store and
 * read back from there, so that store rather than a widget holds the lasting sizes.
 */
#include "QuarnUI/assistant/views/ChatPanel.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/assistant/views/ChatOptions.h"
#include "QuarnUI/assistant/views/ChatTranscript.h"
#include "QuarnUI/assistant/views/DesignChatText.h"
#include "QuarnUI/look/FloatingPanelPill.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/LayersStyle.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/RefreshBatcher.h"

namespace quarn {

namespace {

QToolButton* headerButton(QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setFixedSize(22, 22);
    b->setIconSize({11, 11});
    return b;
}

// Icon, tool tip and accessible name change together: these buttons carry no text, so a screen
// reader depends on the name.
void label(QToolButton* b, const char* symbol, const QString& help, const QString& name) {
    b->setIcon(symbolIcon(symbol));
    b->setToolTip(help);
    b->setAccessibleName(name);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// Built on the first call and returned by reference, so that the application can assign to it.
// Until then it is an empty function, which must be tested before it is called.
std::function<void()>& ChatSlots::openSettings() {
    static std::function<void()> action;
    return action;
}

ChatAttachmentSeam& ChatSlots::attachments() {
    static ChatAttachmentSeam seam;
    return seam;
}

// ---------------------------------------------------------------------------

ChatHeader::ChatHeader(const PluginHost& plugins, Assistance& assistance, ViewRequests& view,
                       std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), assistant_(assistance.assistant()) {
    setFixedHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);
    auto* title = new QLabel("Chat", this);
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 0.8);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    title->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(title);
    row->addStretch();
    place_ = headerButton(this);
    // The state is read at the click, not when the button is made, so one connection serves both
    // directions.
    connect(place_, &QToolButton::clicked, this, [this] { assistant_.setFloating(!assistant_.floating()); });
    row->addWidget(place_);
    messages_ = headerButton(this);
    connect(messages_, &QToolButton::clicked, this, [this] { assistant_.setChatCollapsed(!assistant_.chatCollapsed()); });
    row->addWidget(messages_);
    AssistantModel* a = &assistant_;
    collapse_ = new PanelCollapseButton("Chat", false, [a] { a->setPanelCollapsed(true); }, this);
    row->addWidget(collapse_);
    options_ = new ChatOptionsButton(plugins, assistance, view, 22, 22, std::move(openSettings), this);
    row->addWidget(options_);
    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&assistant_, &AssistantModel::changed);
    // The batcher reacts to changes, so the state at the start is applied by hand.
    refresh();
}

// Floating, the window has its own edges to resize by; with the messages hidden there is no
// transcript height to drag.
bool ChatHeader::isGrip() const { return !assistant_.floating() && !assistant_.chatCollapsed(); }

void ChatHeader::refresh() {
    const bool floating = assistant_.floating();
    if (floating) label(place_, "dock.rectangle", DesignChatText::dockHelp, DesignChatText::dockChat);
    else label(place_, "macwindow.on.rectangle", "Open the chat in its own floating panel", "Float Chat");
    const bool hidden = assistant_.chatCollapsed();
    label(messages_, hidden ? "chevron.up" : "chevron.down", hidden ? "Show Messages" : "Hide Messages",
          hidden ? "Show Messages" : "Hide Messages");
    messages_->setVisible(!floating);
    collapse_->setVisible(floating);
    // Docked, the options wait for a first item; the floating header offers them even for an empty
    // chat.
    options_->setVisible(floating || !assistant_.items().empty());
    // Keeps the resize cursor in step with isGrip(), which DockedChat also asks before it starts
    // or continues a drag.
    setCursor(isGrip() ? Qt::SizeVerCursor : Qt::ArrowCursor);
}

// ---------------------------------------------------------------------------

ChatCollapsedPill::ChatCollapsedPill(AssistantModel& assistant, bool pinnedToBottom, QWidget* parent)
    : QWidget(parent), assistant_(assistant), pinned_(pinnedToBottom) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(8, 8, 8, 8);
    setToolTip("Expand Chat");
    setCursor(Qt::PointingHandCursor);
    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&assistant_, &AssistantModel::changed);
    refresh();
}

// Running with an unread reply gives "Chat, Thinking…, new reply, collapsed"; idle with none gives
// "Chat, AI chat, collapsed".
QString ChatCollapsedPill::accessibleText(bool running, bool unread) {
    return QString("Chat, ") + (running ? "Thinking…" : "AI chat") + (unread ? ", new reply" : "") + ", collapsed";
}

void ChatCollapsedPill::refresh() {
    const QString status = assistant_.isRunning() ? "Thinking…" : "AI chat";
    // Sums up what the pill draws, for example "AI chat*" for an idle chat with an unread reply.
    // Anything else the pill comes to show from the model must go into this key, or a change to it
    // won't rebuild the pill.
    const QString key = status + (assistant_.unread() ? "*" : "");
    if (pill_ && key == shown_) return;
    // Deleting the old pill also takes it out of the layout, so the new one doesn't end up below
    // it. On the first run the pointer is null and this does nothing.
    delete pill_;
    pill_ = new FloatingPanelPill("bubble.left.and.bubble.right", "Chat", status, assistant_.unread(), pinned_, this);
    // Lets clicks fall through to this widget, whose mouseReleaseEvent unfolds the chat.
    pill_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout()->addWidget(pill_);
    shown_ = key;
    setAccessibleName(accessibleText(assistant_.isRunning(), assistant_.unread()));
}

void ChatCollapsedPill::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the pill does nothing, so a press can be called off by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        assistant_.setPanelCollapsed(false);
}

// ---------------------------------------------------------------------------

ChatFloatingRow::ChatFloatingRow(AssistantModel& assistant, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolIcon("macwindow.on.rectangle").pixmap(14, 14));
    row->addWidget(icon);
    auto* text = new QLabel("Chat is floating.", this);
    text->setTextFormat(Qt::PlainText);
    text->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(text);
    row->addStretch();
    dock_ = new QPushButton("Dock", this);
    dock_->setToolTip(DesignChatText::dockHelp);
    dock_->setAccessibleName(DesignChatText::dockChat);
    AssistantModel* a = &assistant;
    connect(dock_, &QPushButton::clicked, this, [a] { a->setFloating(false); });
    row->addWidget(dock_);
}

// ---------------------------------------------------------------------------

ChatPanelContent::ChatPanelContent(const Facets& facets, std::function<void()> openSettings,
                                   ChatAttachmentSeam seam, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* headerRow = new QWidget(this);
    // The header's 28 pixels plus the margins of 3 above and below.
    headerRow->setFixedHeight(34);
    auto* hr = new QVBoxLayout(headerRow);
    hr->setContentsMargins(0, 3, 0, 3);
    header_ = new ChatHeader(facets.plugins, facets.assistance, facets.view, openSettings, headerRow);
    hr->addWidget(header_);
    column->addWidget(headerRow);
    column->addWidget(divider(this));
    messages_ = new ChatMessages(facets.assistance.assistant(), facets.document, this);
    // The stretch gives the spare height to the transcript; the header row and the dividers keep
    // theirs.
    column->addWidget(messages_, 1);
    column->addWidget(divider(this));
    composer_ = new ChatComposer(facets, openSettings, std::move(seam), this);
    column->addWidget(composer_);
}

// ---------------------------------------------------------------------------

void ChatWindowShade::shade(Target* target, bool c) {
    // Repeating the current state does nothing, so refresh() may ask for it as often as it likes.
    // The first call places the window without animation, as no earlier state was on show to move
    // from.
    if (!target) return;
    if (shaded_ && *shaded_ == c) return;
    const bool first = !shaded_;
    shaded_ = c;
    // Read before the height limit changes, because lowering the limit can shrink the window at
    // once and the height to remember would be lost.
    const QRect w = target->frame();
    const int p = target->frameHeight(pillContent);
    if (c) {
        // A window already at pill height has no unfolded height worth keeping: with a pill of 50,
        // a height of 51 or less leaves the stored value as it was.
        if (w.height() > p + 1) defaults_.setValue(expandedHeightKey, double(w.height()));
        target->setMaxContentHeight(pillContent);
        if (std::abs(w.height() - p) > 1) target->setFrame(QRect(w.x(), w.y(), w.width(), p), !first);
        return;
    }
    // The limit is lifted first, or growing past the pill's 50 would be cut off.
    target->setMaxContentHeight(QWIDGETSIZE_MAX);
    // A later unfold leaves a window that is already taller than the pill as it is. The first call
    // goes on, since a restored frame may be shorter than the remembered height.
    if (!first && w.height() > p + 1) return;
    const auto stored = defaults_.number(expandedHeightKey);
    // A missing, infinite or NaN value falls back to 560; such a number couldn't be rounded to a
    // height below.
    const double s = stored && std::isfinite(*stored) ? *stored : double(defaultExpanded);
    // A stored 480 gives 480, while a stored 200 is raised to the minimum of 360. The window is
    // grown to this goal but not shrunk to it.
    const int goal = std::max(int(std::lround(s)), target->frameHeight(minContent));
    if (std::abs(w.height() - goal) > 1 && w.height() < goal)
        target->setFrame(QRect(w.x(), w.y(), w.width(), goal), !first);
}

// Ties the folding rule to the real window. The animation is the window's child and writes its
// geometry property, so its steps arrive as ordinary move and resize events.
struct ChatWindow::WindowTarget : ChatWindowShade::Target {
    ChatWindow* window;
    QPropertyAnimation* animation;
    explicit WindowTarget(ChatWindow* w) : window(w), animation(new QPropertyAnimation(w, "geometry", w)) {
        animation->setDuration(200);
        animation->setEasingCurve(QEasingCurve::OutCubic);
    }
    QRect frame() const override { return window->geometry(); }
    // geometry() leaves out the window's title bar and borders, so content and frame heights are
    // the same here.
    int frameHeight(int contentHeight) const override { return contentHeight; }
    void setMaxContentHeight(int height) override {
        window->setMaximumHeight(height);
        // The 360 minimum applies while unfolded; kept during a fold, it would stop the window
        // from shrinking to the pill.
        if (height == QWIDGETSIZE_MAX) window->setMinimumHeight(ChatWindowShade::minContent);
        else window->setMinimumHeight(0);
    }
    void setFrame(const QRect& frame, bool animate) override {
        // An animation still running would go on writing its own geometry over the new frame.
        animation->stop();
        if (!animate || !window->isVisible()) {
            window->setGeometry(frame);
            return;
        }
        // Starting from the present geometry lets a fold that is reversed halfway turn back from
        // where it is.
        animation->setStartValue(window->geometry());
        animation->setEndValue(frame);
        animation->start();
    }
};

ChatWindow::ChatWindow(const Facets& facets, std::function<void()> openSettings, ChatAttachmentSeam seam,
                       QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), settings_(facets.settings), clock_(facets.composer.clock),
      assistant_(facets.composer.assistance.assistant()), shade_(facets.settings),
      target_(std::make_unique<WindowTarget>(this)) {
    setWindowTitle("Chat");
    setObjectName("chat");
    setMinimumWidth(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    content_ = new ChatPanelContent(facets.composer, std::move(openSettings), std::move(seam), this);
    pill_ = new ChatCollapsedPill(assistant_, false, this);
    pill_->setFixedHeight(ChatWindowShade::pillContent);
    column->addWidget(content_);
    column->addWidget(pill_);
    resize(360, 560);
    // Comes after the default size, which stays in force when no usable frame is stored.
    restoreFrame();
    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&assistant_, &AssistantModel::changed);
    refresh();
}

ChatWindow::~ChatWindow() { *alive_ = false; }

// "100 80 360 560" gives a rectangle at 100, 80 that is 360 wide and 560 high. Three numbers, a
// word among them, or a width of 0 give none. Repeated spaces are skipped.
std::optional<QRect> ChatWindow::storedFrame(const std::string& text) {
    const QStringList parts = QString::fromStdString(text).split(' ', Qt::SkipEmptyParts);
    if (parts.size() != 4) return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    constexpr int largest = 100000;
    if (v[2] <= 0 || v[3] <= 0 || v[2] > largest || v[3] > largest || std::abs(v[0]) > largest ||
        std::abs(v[1]) > largest)
        return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

void ChatWindow::restoreFrame() {
    const auto text = settings_.string(frameKey);
    const auto frame = text ? storedFrame(*text) : std::nullopt;
    if (!frame) return;
    // A frame left on a screen that is gone keeps its size, not its place.
    bool onScreen = false;
    // Some overlap with one screen's usable area is enough; the frame needn't fit inside it.
    for (const QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(*frame);
    if (onScreen) setGeometry(*frame);
    else resize(frame->size());
}

void ChatWindow::storeFrame() {
    // Setting up or restoring a hidden window must not write over the stored frame.
    if (!isVisible()) return;
    const QRect g = geometry();
    settings_.setValue(frameKey, QString("%1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()).toStdString());
}

void ChatWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    storeFrame();
}

void ChatWindow::resizeEvent(QResizeEvent* event) {
    // The steps of a fold are stored as well, so the frame of a folded window has the pill's
    // height. The unfolded height is kept apart, under the shade's own key.
    QWidget::resizeEvent(event);
    storeFrame();
}

void ChatWindow::finishMotion() {
    // Jumping to the end time applies the last frame and stops the animation. Done while idle, it
    // could put the window back at an old target.
    if (target_->animation->state() == QAbstractAnimation::Running)
        target_->animation->setCurrentTime(target_->animation->duration());
}

void ChatWindow::refresh() {
    const bool folded = assistant_.panelCollapsed();
    content_->setVisible(!folded);
    pill_->setVisible(folded);
    // A hidden window isn't shaded; showEvent calls refresh() again once it is visible.
    if (!isVisible()) return;
    // Shaded on the next turn, once the content above has been laid out.
    clock_.post([this, alive = std::weak_ptr<bool>(alive_), folded] {
        // The task can run after the window is gone. The weak pointer has then expired, and
        // testing it first keeps the members from being touched. The window may also have been
        // hidden in the meantime.
        if (!alive.expired() && isVisible()) shade_.shade(target_.get(), folded);
    });
}

void ChatWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    storeFrame();
    // Makes up for the shading that refresh() skipped while the window was hidden.
    refresh();
}

void ChatWindow::closeEvent(QCloseEvent* event) {
    // Closing docks the chat, except while the application quits: then it
    // floats again at the next launch.
    storeFrame();
    // A chat that is already docked is left alone, so closing the window after docking doesn't set
    // the flag again.
    if (!assistant_.quitting && assistant_.floating()) assistant_.setFloating(false);
    QWidget::closeEvent(event);
}

// ---------------------------------------------------------------------------

DockedChat::DockedChat(const Facets& facets, std::function<void()> openSettings, ChatAttachmentSeam seam,
                       QWidget* parent)
    : QWidget(parent), settings_(facets.settings), assistant_(facets.composer.assistance.assistant()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    docked_ = new QWidget(this);
    auto* inner = new QVBoxLayout(docked_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    inner->addWidget(divider(docked_));
    header_ = new ChatHeader(facets.composer.plugins, facets.composer.assistance, facets.composer.view, openSettings, docked_);
    // Drags on the header are handled here, because the header doesn't know the transcript it
    // resizes.
    header_->installEventFilter(this);
    inner->addWidget(header_);
    messages_ = new ChatMessages(assistant_, facets.composer.document, docked_);
    inner->addWidget(messages_);
    composer_ = new ChatComposer(facets.composer, openSettings, std::move(seam), docked_);
    inner->addWidget(composer_);
    column->addWidget(docked_);
    motion_ = new QVariantAnimation(this);
    motion_->setDuration(motionMs);
    motion_->setEasingCurve(QEasingCurve::OutCubic);
    connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { place(v.toDouble()); });
    floatingRow_ = new ChatFloatingRow(assistant_, this);
    column->addWidget(floatingRow_);
    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&assistant_, &AssistantModel::changed);
    batcher->watch(&facets.composer.changes, &ModelChanges::changed);
    // The transcript's height is a share of the parent's, so the parent's resize events are needed
    // too.
    if (parent) parent->installEventFilter(this);
    refresh();
}

int DockedChat::messagesHeight(int tabHeight) const {
    const double fraction =
        settings_.number(DesignChatLayout::fractionKey).value_or(DesignChatLayout::defaultFraction);
    const double t = tabHeight;
    // Takes the stored share of the tab, at least 120, and leaves 280 for the rest where the tab
    // allows it. For a tab of 800, a share of 0.5 gives 400 and 0.9 is cut to 520; a tab of 300
    // gives 120 for either.
    return int(std::min(std::max(fraction * t, 120.0), std::max(t - 280, 120.0)));
}

void DockedChat::refresh() {
    const bool floating = assistant_.floating();
    docked_->setVisible(!floating);
    floatingRow_->setVisible(floating);
    const bool any = !assistant_.items().empty();
    header_->setVisible(any);
    // Showing or hiding the messages, the first item and docking again slide
    // the transcript in or out; the first refresh and a hidden tab jump.
    const bool want = any && !assistant_.chatCollapsed() && !floating;
    // An empty `wanted_` differs from both true and false, so the first refresh gets in here.
    if (want != wanted_) {
        const bool jump = !wanted_ || !isVisible() || !LayersStyle::animations;
        wanted_ = want;
        motion_->stop();
        if (jump) place(want ? 1 : 0);
        else {
            // Starts from what is showing now, so a slide reversed at 0.4 goes back from 0.4
            // without a jump.
            motion_->setStartValue(shown_);
            motion_->setEndValue(want ? 1.0 : 0.0);
            motion_->start();
        }
        return;
    }
    // The target is unchanged, but the tab or the stored share may not be, so the height is worked
    // out again at the present point of the slide.
    place(shown_);
}

void DockedChat::place(double shown) {
    shown_ = shown;
    messages_->setVisible(shown > 0);
    const int full = parentWidget() ? messagesHeight(parentWidget()->height()) : messages_->height();
    // With a full height of 400, a slide at 0.25 makes the transcript 100 high.
    messages_->setFixedHeight(int(std::lround(shown * full)));
    // The fade only while moving: a still transcript draws without an effect.
    // On the viewport, never the column: an effect draws its whole source
    // into one picture each frame, and the column is the whole transcript.
    // The viewport fills its own background, so the faded rows never show
    // stale pixels.
    QWidget* seen = messages_->viewport();
    if (shown > 0 && shown < 1) {
        if (!fade_) {
            fade_ = new QGraphicsOpacityEffect(seen);
            seen->setGraphicsEffect(fade_);
        }
        fade_->setOpacity(shown);
    } else if (fade_) {
        seen->setGraphicsEffect(nullptr); // deletes the effect
        // Cleared so that the next slide makes a new effect instead of using the deleted one.
        fade_ = nullptr;
    }
}

bool DockedChat::eventFilter(QObject* watched, QEvent* event) {
    // Not consumed: the parent isn't the header, so the next line passes the event on.
    if (watched == parentWidget() && event->type() == QEvent::Resize) refresh();
    if (watched != header_) return QWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
        if (header_->isGrip() && mouse->button() == Qt::LeftButton) {
            // The starting height and pointer position stay fixed for the whole drag, so rounding
            // in one step doesn't add up over the next.
            dragStart_ = messages_->height();
            pressY_ = int(mouse->globalPosition().y());
        }
        return false;
    case QEvent::MouseMove:
        if (dragStart_ && parentWidget()) {
            // Screen coordinates are needed because the header moves with the split, which would
            // shift positions measured inside it.
            const int dy = int(mouse->globalPosition().y()) - pressY_;
            if (std::abs(dy) < 3 || !header_->isGrip()) return false;
            // Moving up is a negative distance and makes the transcript taller: pressed at a
            // height of 300 and moved up by 40, it asks for 340.
            const double f = DesignChatLayout::fraction(*dragStart_ - dy, parentWidget()->height());
            settings_.setValue(DesignChatLayout::fractionKey, f);
            // The share just stored is read back by messagesHeight(), which applies the limits, so
            // the drag sets no height itself.
            refresh();
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        // Ends the drag for whichever button is released; later moves find no start and pass
        // through.
        dragStart_.reset();
        return false;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

} // namespace quarn
