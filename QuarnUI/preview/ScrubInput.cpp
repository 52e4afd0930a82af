/*
 * Turns mouse drags, wheel or trackpad scrolling and the left and right arrow keys into movement
 * of one shared CutAnimation, and paints its position as a track with a knob. The track lays a
 * transparent catcher over itself; the catcher takes the pointer input and passes distance and
 * smoothed speed to scrub(). The controller's changed signal then repaints the track, so painting
 * reads its times from the animation. Arrow keys come through an application-wide event filter,
 * which works only between install() and remove().
 */
#include "QuarnUI/preview/ScrubInput.h"

#include <algorithm>
#include <cmath>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWheelEvent>

#include "QuarnCore/Simulation/ScrubMapping.h"
#include "QuarnUI/preview/CutAnimationController.h"

namespace quarn {

// Returns the distance since the last sample and updates the smoothed speed. With no earlier
// sample it only records this one and returns 0.
double ScrubSpeed::move(double x, double time) {
    if (!lastX) {
        restart(x, time);
        return 0;
    }
    const double dx = x - *lastX;
    // The 4 ms floor keeps equal or very close timestamps from dividing by zero or giving huge
    // speeds: 10 px in 1 ms counts as 2500 px/s, not 10000.
    const double dt = std::max(time - lastTime, 0.004);
    lastX = x;
    lastTime = time;
    const double v = std::abs(dx) / dt;
    // The first speed after a restart is taken whole, later ones are blended: 2500 followed by 400
    // gives 0.4 * 400 + 0.6 * 2500 = 1660.
    pixelsPerSecond = pixelsPerSecond == 0 ? v : 0.4 * v + 0.6 * pixelsPerSecond;
    return dx;
}

void ScrubSpeed::restart(double x, double time) {
    lastX = x;
    lastTime = time;
    pixelsPerSecond = 0;
}

ScrubWheelCatcher::ScrubWheelCatcher(CutAnimation& animation, QWidget* parent)
    : QWidget(parent), animation_(animation) {
    setObjectName("scrubCatcher");
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(false);
}

void ScrubWheelCatcher::mousePressEvent(QMouseEvent* e) {
    const double x = e->position().x();
    const double d = animation_.duration();
    // A press near the knob grabs it without moving the time. Farther away the time jumps to the
    // press, by the inverse of ScrubTrack::knobX, clamped to 0..d.
    if (std::abs(x - knobX()) > jumpDistance && d > 0)
        animation_.setTime(std::min(std::max((x - ScrubTrack::margin) / trackWidth * d, 0.0), d));
    animation_.setPlaying(false);
    // Restarting here makes the drag's first move count from the press, not from where the last
    // drag ended.
    speed_.restart(x, e->timestamp() / 1000.0);
    e->accept();
}

void ScrubWheelCatcher::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    const double dx = speed_.move(e->position().x(), e->timestamp() / 1000.0);
    if (dx != 0) animation_.scrub(dx, speed_.pixelsPerSecond, trackWidth);
}

void ScrubWheelCatcher::wheelEvent(QWheelEvent* e) {
    e->accept();
    // Pixel deltas win when present. Angle deltas come in eighths of a degree, so a usual notch of
    // 120 becomes 15.
    const QPointF delta = !e->pixelDelta().isNull() ? QPointF(e->pixelDelta()) : QPointF(e->angleDelta()) / 8.0;
    const double h = delta.x(), v = delta.y();
    // The larger axis decides, horizontal on a tie. Vertical is negated, so a positive vertical
    // delta scrubs backwards.
    const double d = std::abs(h) >= std::abs(v) ? h : -v;
    if (d == 0) return;
    const double t = e->timestamp() / 1000.0;
    const Qt::ScrollPhase phase = e->phase();
    // A new gesture starts at a begin phase, at the first momentum event, or, for wheels without
    // phases, after a pause longer than gestureGap.
    const bool begins = phase == Qt::ScrollBegin ||
                        (phase == Qt::ScrollMomentum && lastPhase_ != Qt::ScrollMomentum) ||
                        (phase == Qt::NoScrollPhase && (!lastWheelTime_ || t - *lastWheelTime_ > gestureGap));
    lastPhase_ = phase;
    lastWheelTime_ = t;
    // Must precede adding d: the restart marks the old position, so the first event still moves by
    // d. With d = 15 and no time elapsed, the floor gives 3750 px/s.
    if (begins) wheel_.restart(wheelX_, t);
    wheelX_ += d;
    const double dx = wheel_.move(wheelX_, t);
    if (dx != 0) animation_.scrub(dx, wheel_.pixelsPerSecond, trackWidth);
}

ScrubTrack::ScrubTrack(CutAnimationController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), catcher_(new ScrubWheelCatcher(controller.animation(), this)) {
    setObjectName("scrubTrack");
    setMinimumWidth(100);
    setFixedHeight(trackHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Asked for at each press, so the catcher compares against the knob's current place.
    catcher_->knobX = [this] {
        return knobX(width(), controller_.animation().time(), controller_.animation().duration());
    };
    connect(&controller, &CutAnimationController::changed, this, qOverload<>(&QWidget::update));
}

double ScrubTrack::knobX(double width, double time, double duration) {
    const double fraction = duration > 0 ? time / duration : 0;
    return fraction * usable(width) + margin;
}

double ScrubTrack::markerX(double width, double markerTime, double duration) {
    // The minimum duration avoids dividing by zero. A marker at 5 s of 10 s lands at width / 2.
    return margin + (width - 2 * margin) * markerTime / std::max(duration, 0.001);
}

void ScrubTrack::resizeEvent(QResizeEvent*) {
    catcher_->setGeometry(rect());
    // Must be the same usable width that knobX uses, or presses and drags would drift from the
    // painted knob.
    catcher_->trackWidth = usable(width());
}

void ScrubTrack::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const CutAnimation& a = controller_.animation();
    const double w = width(), h = height();
    const double x = knobX(w, a.time(), a.duration());
    QColor secondary = palette().color(QPalette::PlaceholderText);
    QColor groove = secondary;
    groove.setAlphaF(0.25);
    p.setPen(Qt::NoPen);
    p.setBrush(groove);
    p.drawRoundedRect(QRectF(8, h / 2 - 2, std::max(w - 16, 0.0), 4), 2, 2);
    p.setBrush(palette().color(QPalette::Highlight));
    p.drawRoundedRect(QRectF(8, h / 2 - 2, std::max(x - 8, 0.0), 4), 2, 2);
    // The toolpath markers sit just under the groove.
    p.setBrush(secondary);
    for (const auto& m : a.markers()) p.drawRect(QRectF(markerX(w, m.time, a.duration()) - 0.75, h / 2 + 9 - 3.5, 1.5, 7));
    p.setBrush(QColor(0, 0, 0, 84));
    // Slightly larger and half a pixel lower than the knob drawn next, so it shows as a soft
    // shadow around it.
    p.drawEllipse(QPointF(x, h / 2 + 0.5), 8, 8);
    QColor outline = secondary;
    outline.setAlphaF(0.5);
    p.setPen(QPen(outline, 0.5));
    p.setBrush(a.microAdjust() ? QColor(255, 149, 0) : QColor(Qt::white));
    p.drawEllipse(QPointF(x, h / 2), 7, 7);
}

ArrowKeyMonitor::ArrowKeyMonitor(CutAnimation& animation, QWidget* view)
    : QObject(view), animation_(animation), view_(view) {}

ArrowKeyMonitor::~ArrowKeyMonitor() { remove(); }

void ArrowKeyMonitor::install() {
    if (installed_ || !qApp) return;
    // On the application the filter sees events for every widget, so the arrows work without the
    // view having focus; eventFilter narrows them down.
    qApp->installEventFilter(this);
    installed_ = true;
}

void ArrowKeyMonitor::remove() {
    if (!installed_) return;
    if (qApp) qApp->removeEventFilter(this);
    installed_ = false;
}

bool ArrowKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !view_) return false;
    auto* target = qobject_cast<QWidget*>(watched);
    // Key presses also pass through the native window object, which is no QWidget; skipping it
    // keeps one press from nudging twice.
    if (!target || !view_->window() || target->window() != view_->window()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Left && key->key() != Qt::Key_Right) return false;
    // The keypad modifier is left out on purpose of the mask, since macOS sets it on arrow keys.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // Typing keeps its arrow keys.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QTextEdit*>(w) ||
            qobject_cast<QPlainTextEdit*>(w))
            return false;
    const double step = (key->modifiers() & Qt::ShiftModifier) ? shiftStepMM : ScrubMapping::arrowStepMM;
    animation_.nudge(key->key() == Qt::Key_Right ? step : -step);
    // Consumes the key, so the focused widget does not act on it as well.
    return true;
}

} // namespace quarn
