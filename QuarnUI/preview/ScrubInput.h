#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

namespace quarn {

class CutAnimation;
class CutAnimationController;

// A smoothed pointer speed, in points per second.
struct ScrubSpeed {
    std::optional<double> lastX;
    double lastTime = 0; // s
    double pixelsPerSecond = 0;

    // Records a sample and returns the movement since the last one.
    double move(double x, double time);
    void restart(double x, double time);
};

// Turns pointer presses, drags and scrolling over the track into time
// changes on the animation. Transparent: the track under it draws.
class ScrubWheelCatcher : public QWidget {
    Q_OBJECT
public:
    static constexpr double jumpDistance = 12; // points from the knob
    static constexpr double gestureGap = 0.3;  // s between wheel events that starts a new gesture

    ScrubWheelCatcher(CutAnimation& animation, QWidget* parent = nullptr);
    double trackWidth = 1;
    std::function<double()> knobX = [] { return 0.0; };
    const ScrubSpeed& speed() const { return speed_; }
    const ScrubSpeed& wheel() const { return wheel_; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    CutAnimation& animation_;
    ScrubSpeed speed_;
    ScrubSpeed wheel_;
    double wheelX_ = 0;
    std::optional<double> lastWheelTime_;
    int lastPhase_ = 0;
};

// The timeline: a groove, the progress, a knob at the time and a tick per
// toolpath marker, with a catcher over all of it.
class ScrubTrack : public QWidget {
    Q_OBJECT
public:
    static constexpr int trackHeight = 22;
    static constexpr double margin = 10;

    ScrubTrack(CutAnimationController& controller, QWidget* parent = nullptr);
    // Points of the track the time runs along; at least 1.
    static double usable(double width) { return std::max(width - 2 * margin, 1.0); }
    static double knobX(double width, double time, double duration);
    static double markerX(double width, double markerTime, double duration);
    ScrubWheelCatcher* catcher() const { return catcher_; }
    QSize sizeHint() const override { return {200, trackHeight}; }
    QSize minimumSizeHint() const override { return {100, trackHeight}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    CutAnimationController& controller_;
    ScrubWheelCatcher* catcher_;
};

// While its window is shown, the left and right arrow keys pressed in that
// window nudge the animation along the path (Shift: further), unless a
// text field has the focus or Ctrl, Alt or Meta is held.
class ArrowKeyMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr double shiftStepMM = 10;

    ArrowKeyMonitor(CutAnimation& animation, QWidget* view);
    ~ArrowKeyMonitor() override;
    void install();
    void remove();
    bool installed() const { return installed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CutAnimation& animation_;
    QPointer<QWidget> view_;
    bool installed_ = false;
};

} // namespace quarn
