/*
 * Keeps a toolbar button's icon, tooltip and visibility in step with the cloud model, and opens a
 * status popover under it. Model changes reach refresh through a RefreshBatcher; refresh redraws
 * the icon, decides whether the mark is present and may schedule an automatic opening. Clicks go
 * to toggle, while the popover's own buttons go through later, which hides the popover before the
 * action runs. The popover is built at the first opening and then reused.
 */
#include "QuarnUI/cloud/CloudStatusMark.h"

#include <cmath>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/cloud/CloudGlyph.h"
#include "QuarnUI/cloud/CloudStatusViews.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/RefreshBatcher.h"

namespace quarn {

namespace {

constexpr double markSize = 16;

// Measures the box in logical units and allocates it in device pixels: size 16 gives 27 by 22, or
// 54 by 44 pixels at scale 2. Setting the pixel ratio lets paint keep working in logical units.
QIcon glyphIcon(const CloudGlyph::Look& look, const QPalette& palette, qreal scale) {
    const QSizeF frame = CloudGlyph::frame(look.size);
    // A little room for the badge, which hangs past the frame's corner.
    const QSize box(int(std::ceil(frame.width() + 2)), int(std::ceil(frame.height() + 2)));
    QPixmap pixmap(box * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    CloudGlyph::paint(p, look, QPointF(0, 0), palette);
    // The painter must let go of the pixmap before the icon takes it.
    p.end();
    return QIcon(pixmap);
}

// Closing the popover tells the mark, whoever closed it.
class PopoverWatch : public QObject {
public:
    PopoverWatch(std::function<void()> closed, QObject* parent) : QObject(parent), closed_(std::move(closed)) {}
    // Reports the hide and then passes the event on, so the popover still handles it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && closed_) closed_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> closed_;
};

} // namespace

CloudStatusMark::CloudStatusMark(CloudFilesModel& cloud, TaskQueue& clock, Actions actions, bool openOnShow,
                                 QWidget* parent)
    : QToolButton(parent), cloud_(cloud), clock_(clock), actions_(std::move(actions)), openOnShow_(openOnShow) {
    setObjectName("cloudStatusMark");
    setText("Tavren Cloud");
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, [this] { toggle(); });
    batcher_ = new RefreshBatcher([this] { refresh(); }, this);
    batcher_->watch(&cloud, &CloudFilesModel::changed);
    refresh();
}

CloudStatusMark::~CloudStatusMark() {
    // The popover is created without a parent, so the mark has to delete it.
    if (popover_) delete popover_.data();
}

bool CloudStatusMark::showing() const { return popover_ && popover_->isVisible(); }

CloudStatusPopover* CloudStatusMark::popover() const { return popover_.data(); }

// A paused account keeps the mark even when signed out, because the popover is where it offers to
// sign in again.
bool CloudStatusMark::shown(const CloudFilesModel& cloud) {
    return !(cloud.status().value == CloudFilesStatus::Case::signedOut && !cloud.paused());
}

void CloudStatusMark::setToolbarAction(QAction* action) {
    toolbarAction_ = action;
    // The constructor has already run refresh, so the action has to catch up with the presence
    // decided there.
    if (action) action->setVisible(present_);
}

void CloudStatusMark::refresh() {
    // Unseen notices become the look's attention, which turns the badge orange until toggle marks
    // them seen.
    const CloudGlyph::Look look{cloud_.status(), cloud_.unseenNotices(), cloud_.paused(), markSize};
    const QSizeF frame = CloudGlyph::frame(markSize);
    // The same 2 units of room as in glyphIcon, so that the icon is shown unscaled.
    setIconSize(QSize(int(std::ceil(frame.width() + 2)), int(std::ceil(frame.height() + 2))));
    setIcon(glyphIcon(look, palette(), devicePixelRatioF()));
    const QString tip = qs(CloudStatusLineText::tooltip(CloudStatusFacts::of(cloud_), clock_.wallClock()));
    setToolTip(tip);
    setAccessibleName("Tavren Cloud: " + tip);

    const bool now = shown(cloud_);
    // True just on the step from absent to present. present_ starts false, so the first refresh
    // can count as an appearance.
    const bool appeared = now && !present_;
    present_ = now;
    // A widget inside a toolbar is shown and hidden through its action, not by its own visibility.
    if (toolbarAction_) toolbarAction_->setVisible(now);
    else setVisible(now);
    if (!now) setShowing(false);
    if (appeared && openOnShow_)
        clock_.after(launchDelay, [self = QPointer<CloudStatusMark>(this)] {
            // During the delay the mark may have been destroyed or have become absent again; both
            // are checked before opening.
            if (self && self->present_) self->setShowing(true);
        });
}

void CloudStatusMark::toggle() {
    if (closedByThisPress_) {
        // The press that reached the mark already closed the popover.
        closedByThisPress_ = false;
    } else {
        setShowing(!showing());
    }
    cloud_.setUnseenNotices(false);
}

void CloudStatusMark::later(std::function<void()> action) {
    setShowing(false);
    // The action runs even when the mark has gone meanwhile.
    clock_.after(actionDelay, [action = std::move(action)] {
        if (action) action();
    });
}

void CloudStatusMark::setShowing(bool showing) {
    if (showing == this->showing()) return;
    if (!showing) {
        if (popover_) popover_->hide();
        return;
    }
    // Built once and refreshed at later openings. Its callbacks read actions_ when a button is
    // clicked.
    if (!popover_) {
        popover_ = new CloudStatusPopover(
            cloud_, [this] { later(actions_.browse); }, [this] { later(actions_.signIn); }, nullptr);
        popover_->setWindowFlags(Qt::Popup);
        popover_->installEventFilter(new PopoverWatch(
            [this] {
                // A click on the mark closes the popup first; that click must not reopen it.
                closedByThisPress_ = QApplication::mouseButtons() != Qt::NoButton &&
                                     rect().contains(mapFromGlobal(QCursor::pos()));
            },
            popover_));
    }
    // The content and size must be settled before the position, which is worked out from the
    // popover's width.
    popover_->refresh();
    popover_->adjustSize();
    // Under the mark, its middle on the mark's middle, kept on the screen.
    QPoint at = mapToGlobal(QPoint(width() / 2, height())) - QPoint(popover_->width() / 2, -4);
    if (const QScreen* screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        // With room from 0 to 1919 and a popover 300 wide, x stays within 0 to 1619. The inner max
        // keeps the upper bound from falling below the lower one, which std::clamp does not allow;
        // a popover wider than the screen starts at its left edge.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - popover_->width())));
    }
    popover_->move(at);
    popover_->show();
}

} // namespace quarn
