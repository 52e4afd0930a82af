#pragma once

#include <optional>

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "QuarnCore/JobRun/JogPlan.h"

namespace quarn {

class MachineControllerObject;

// An arrow that moves one step when tapped and keeps moving while held. It
// only tells the controller when a press starts and ends; the session's
// planner does the moving.
class HoldJogButton : public QWidget {
    Q_OBJECT
public:
    // `symbol` is "arrow.up", "arrow.down", "arrow.left" or "arrow.right";
    // only the signs of dx, dy and dz matter.
    HoldJogButton(MachineControllerObject& controller, const QString& symbol, double dx, double dy, double dz,
                  double step, double feed, int width, int height, const QString& label = {},
                  QWidget* parent = nullptr);
    ~HoldJogButton() override;

    JogDirection direction() const { return direction_; }
    bool pressed() const { return pressed_; }
    // Pressed, or the direction the controller holds now (a key lights its arrow).
    bool lit() const;
    void setStep(double step) { step_ = step; }
    void setFeed(double feed) { feed_ = feed; }

    void press();
    void release(JogStopReason reason);
    // The accessibility default action: one step, a press and its release at once.
    void activate();

    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<MachineControllerObject> controller_;
    QString symbol_;
    QString label_;
    JogDirection direction_;
    double step_;
    double feed_;
    QSize size_;
    bool pressed_ = false;
};

// The caption under the jog pad that explains tapping and holding.
class HoldJogHint : public QLabel {
    Q_OBJECT
public:
    HoldJogHint(bool cancellable, bool z, const std::optional<QString>& stepOnly = std::nullopt,
                QWidget* parent = nullptr);
    static QString text(bool cancellable, bool z, const std::optional<QString>& stepOnly);
};

// Keyboard jogging for one window: the arrow keys jog X and Y, Page Up and
// Page Down jog Z when `z` is on. Every way the window loses the keys ends a
// held jog. Installed as an application event filter, so it sees the keys
// before the focused control.
class JogKeys : public QObject {
    Q_OBJECT
public:
    struct Settings {
        bool enabled = true;
        bool z = false;
        double stepXY = 1;
        double stepZ = 1;
        double feed = 1000;
    };
    JogKeys(MachineControllerObject& controller, QWidget& window, Settings settings);
    ~JogKeys() override;

    // Turning jogging off releases a held key with `disabled`.
    void setSettings(const Settings& settings);
    const Settings& settings() const { return settings_; }
    std::optional<int> heldKey() const { return held_ ? std::optional(held_->key) : std::nullopt; }

    // The direction of a key, none for keys that do not jog.
    static std::optional<JogDirection> direction(int key, bool z);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Held {
        int key;
        JogDirection direction;
    };
    bool handleKey(QObject* watched, class QKeyEvent* event);
    void press(const JogDirection& direction);
    void release(const std::optional<JogDirection>& direction, JogStopReason reason);
    void releaseHeld(JogStopReason reason);

    QPointer<MachineControllerObject> controller_;
    QPointer<QWidget> window_;
    Settings settings_;
    std::optional<Held> held_;
};

} // namespace quarn
