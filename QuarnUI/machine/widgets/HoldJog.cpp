/*
 * Draws the jog arrows and turns presses and key holds into jog starts and ends on the controller.
 * HoldJogButton gets presses from the press reporter or from assistive tools, while JogKeys
 * watches the whole application's events for one window's arrow keys. Both call startJog with a
 * direction, step and feed, and endJog with the reason the hold ended. Each keeps its own record
 * of the hold, pressed_ or held_, and clears it before calling endJog. The controller's heldJog
 * field links the two: a direction held by key lights the matching arrow on the next status
 * change.
 */
#include "QuarnUI/machine/widgets/HoldJog.h"

#include <QAbstractSpinBox>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnUI/machine/widgets/MachineLayout.h"
#include "QuarnUI/model/MachineControllerObject.h"
#include "QuarnUI/look/PressAndRelease.h"
#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

namespace {

// Screen readers press the arrow as one step.
class HoldJogAccessible : public QAccessibleWidget {
public:
    explicit HoldJogAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {
        addControllingSignal(QStringLiteral("destroyed()"));
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // The cast relies on the factory below, which makes this interface only for objects reported
    // as HoldJogButton.
    void doAction(const QString& name) override {
        if (name == pressAction()) static_cast<HoldJogButton*>(widget())->activate();
    }
};

// Qt passes the meta-object's class name as the key, so it must carry the namespace. Null for
// other keys lets Qt go on to its other factories.
QAccessibleInterface* holdJogAccessibleFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("quarn::HoldJogButton") && object && object->isWidgetType())
        return new HoldJogAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

void drawJogArrow(QPainter& p, const QRectF& box, const QString& symbol) {
    // Drawn pointing up, then turned.
    const double angle = symbol == QLatin1String("arrow.down")    ? 180
                         : symbol == QLatin1String("arrow.left")  ? 270
                         : symbol == QLatin1String("arrow.right") ? 90
                                                                  : 0;
    // The save and restore pair keeps the shift and turn from leaking into what the caller draws
    // next, such as the label.
    p.save();
    p.translate(box.center());
    p.rotate(angle);
    // With a box 20 high, h is 10: the shaft runs from (0, 10) to (0, -10) and the head's wings
    // end at (-7, -3) and (7, -3). A turn of 90 is clockwise on screen, so the tip then points
    // right.
    const double h = box.height() / 2;
    QPainterPath path;
    path.moveTo(0, h);
    path.lineTo(0, -h);
    path.moveTo(-h * 0.7, -h * 0.3);
    path.lineTo(0, -h);
    path.lineTo(h * 0.7, -h * 0.3);
    p.drawPath(path);
    p.restore();
}

} // namespace

HoldJogButton::HoldJogButton(MachineControllerObject& controller, const QString& symbol, double dx, double dy,
                             double dz, double step, double feed, int width, int height, const QString& label,
                             QWidget* parent)
    : QWidget(parent), controller_(&controller), symbol_(symbol), label_(label),
      direction_(JogDirection::of(dx, dy, dz)), step_(step), feed_(feed), size_(width, height) {
    // A function-local static runs its initialiser once, so the factory is installed with the
    // first button and not again for later ones.
    static const bool registered = [] {
        QAccessible::installFactory(holdJogAccessibleFactory);
        return true;
    }();
    (void)registered;
    setFixedSize(size_);
    setFont(MachineLayout::jogFont(font()));
    setToolTip(QStringLiteral("Tap to move one step; hold to keep moving"));
    QString name = QStringLiteral("Jog ");
    if (!label_.isEmpty()) name += label_ + QChar(' ');
    // The copy is needed because remove edits the string in place and painting still needs symbol_
    // whole. Label "Z" with "arrow.up" gives "Jog Z up"; with no label it is "Jog up".
    name += QString(symbol_).remove(QStringLiteral("arrow."));
    setAccessibleName(name);
    pressAndRelease(*this, [this](bool down) {
        if (down) press();
        else release(JogStopReason::release);
    });
    // Installed after the press reporter, so it sees a hide first and ends
    // the hold as `closed` rather than as a release.
    installEventFilter(this);
    // The held direction can change without this button being touched, so a status change repaints
    // it and lit() is asked again.
    connect(&controller, &MachineControllerObject::changed, this, [this](std::uint32_t topics) {
        if (topics & LaserController::Topic::status) update();
    });
}

HoldJogButton::~HoldJogButton() { release(JogStopReason::closed); }

bool HoldJogButton::lit() const {
    if (pressed_) return true;
    if (!controller_) return false;
    const auto& held = controller_->controller().fields().heldJog;
    return held && *held == direction_;
}

// The pressed_ test keeps one hold to one startJog, however often a press is reported. Step and
// feed are read here, so setStep and setFeed count from the next press.
void HoldJogButton::press() {
    if (!isEnabled() || pressed_) return;
    pressed_ = true;
    update();
    if (controller_) controller_->controller().startJog(direction_, step_, feed_);
}

// Does nothing unless a press is open, so the first caller's reason is the one sent. On a hide the
// filter ends the hold as `closed`, and a release reported after it finds pressed_ already false.
void HoldJogButton::release(JogStopReason reason) {
    if (!pressed_) return;
    pressed_ = false;
    update();
    if (controller_) controller_->controller().endJog(direction_, reason);
}

// Leaves pressed_ alone, since start and end both happen within this call and there is no hold for
// release() to close later.
void HoldJogButton::activate() {
    if (!isEnabled() || !controller_) return;
    auto& c = controller_->controller();
    c.startJog(direction_, step_, feed_);
    c.endJog(direction_, JogStopReason::release);
}

void HoldJogButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // A button disabled in mid-hold may not see the pointer let go, so the jog is ended here.
        if (!isEnabled()) release(JogStopReason::disabled);
        update();
    }
    QWidget::changeEvent(event);
}

bool HoldJogButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::Hide) release(JogStopReason::closed);
    return QWidget::eventFilter(watched, event);
}

void HoldJogButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    // Half a unit in from each side puts the one-wide outline on pixel centres, inside the widget,
    // and keeps it crisp.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = lit() ? ViewStyle::accent(palette()) : palette().color(QPalette::WindowText);
    fill.setAlphaF(lit() ? 0.35f : 0.12f * static_cast<float>(ViewStyle::secondaryAlpha));
    p.setPen(QPen(ViewStyle::secondary(palette(), 0.3), 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 8, 8);

    const QFontMetrics fm(font());
    QFont bold = ViewStyle::font(ViewStyle::TextStyle::callout, font(), true);
    bold.setBold(true);
    // Arrow and label are centred as one group. With a font height of 20 the arrow is 15 wide; a
    // label 9 wide adds 12 with its gap, 27 in all. On a button 46 wide the arrow starts at 9.5
    // and the text at 27.5.
    const int glyph = fm.height() * 3 / 4;
    const int labelWidth = label_.isEmpty() ? 0 : QFontMetrics(bold).horizontalAdvance(label_) + 3;
    const int total = glyph + labelWidth;
    const QRectF arrowBox((width() - total) / 2.0, (height() - glyph) / 2.0, glyph, glyph);
    p.setPen(QPen(palette().color(QPalette::WindowText), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    drawJogArrow(p, arrowBox, symbol_);
    if (!label_.isEmpty()) {
        p.setFont(bold);
        p.drawText(QRectF(arrowBox.right() + 3, 0, labelWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
    }
}

HoldJogHint::HoldJogHint(bool cancellable, bool z, const std::optional<QString>& stepOnly, QWidget* parent)
    : QLabel(text(cancellable, z, stepOnly), parent) {
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setFont(ViewStyle::font(ViewStyle::TextStyle::caption, font()));
    ViewStyle::tint(this, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::secondary(p)); });
}

// A stepOnly text wins over cancellable: it replaces the sentence about holding with the caller's
// own words.
QString HoldJogHint::text(bool cancellable, bool z, const std::optional<QString>& stepOnly) {
    QString out;
    if (stepOnly) out = QStringLiteral("Tap an arrow to move one step. ") + *stepOnly;
    else if (cancellable) out = QStringLiteral("Tap an arrow to move one step; hold it to keep moving, and let go to stop.");
    else
        out = QStringLiteral("Tap an arrow to move one step; hold it to keep moving. This controller has no jog "
                             "cancel, so it travels a moment further after you let go.");
    out += z ? QStringLiteral(" The arrow keys work too, with Page Up and Page Down for Z.")
             : QStringLiteral(" The arrow keys work too.");
    return out;
}

JogKeys::JogKeys(MachineControllerObject& controller, QWidget& window, Settings settings)
    : QObject(&window), controller_(&controller), window_(&window), settings_(settings) {
    // The filter sits on the application, so it is offered events for every widget and window;
    // handleKey and the window_ comparisons narrow them down.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) {
            held_.reset();
            // No direction is named here or on losing focus, and the call is made even when no key
            // is held, so it is not tied to a hold this object knows of. releaseHeld, by contrast,
            // ends just the held key's direction.
            release(std::nullopt, JogStopReason::background);
        }
    });
}

JogKeys::~JogKeys() { releaseHeld(JogStopReason::closed); }

void JogKeys::setSettings(const Settings& settings) {
    settings_ = settings;
    if (!settings_.enabled) releaseHeld(JogStopReason::disabled);
}

std::optional<JogDirection> JogKeys::direction(int key, bool z) {
    switch (key) {
    case Qt::Key_Left: return JogDirection(-1, 0, 0);
    case Qt::Key_Right: return JogDirection(1, 0, 0);
    case Qt::Key_Down: return JogDirection(0, -1, 0);
    case Qt::Key_Up: return JogDirection(0, 1, 0);
    // Without `z` the page keys are not jog keys, so handleKey lets them through to the focused
    // control.
    case Qt::Key_PageUp: return z ? std::optional(JogDirection(0, 0, 1)) : std::nullopt;
    case Qt::Key_PageDown: return z ? std::optional(JogDirection(0, 0, -1)) : std::nullopt;
    default: return std::nullopt;
    }
}

// Any Z component selects stepZ, otherwise stepXY; feed is shared. The settings are read at each
// press, so a change applies from the next one.
void JogKeys::press(const JogDirection& direction) {
    if (!controller_) return;
    const JogDirection d = JogDirection::of(direction.x, direction.y, direction.z);
    controller_->controller().startJog(d, d.z != 0 ? settings_.stepZ : settings_.stepXY, settings_.feed);
}

void JogKeys::release(const std::optional<JogDirection>& direction, JogStopReason reason) {
    if (controller_) controller_->controller().endJog(direction, reason);
}

// The direction is copied out first because reset() destroys the Held it lives in.
void JogKeys::releaseHeld(JogStopReason reason) {
    if (!held_) return;
    const JogDirection d = held_->direction;
    held_.reset();
    release(d, reason);
}

bool JogKeys::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return handleKey(watched, static_cast<QKeyEvent*>(event));
    case QEvent::WindowDeactivate:
        if (watched == window_) {
            // Hiding deactivates first; a hidden window's key hold ends as closed.
            if (window_->isHidden()) {
                releaseHeld(JogStopReason::closed);
                break;
            }
            held_.reset();
            release(std::nullopt, JogStopReason::focusLost);
        }
        break;
    case QEvent::Hide:
        if (watched == window_) releaseHeld(JogStopReason::closed);
        break;
    default:
        break;
    }
    return false;
}

bool JogKeys::handleKey(QObject* watched, QKeyEvent* event) {
    // Key events reach the filter once for the window handle and once per
    // widget they travel up through; only the widget deliveries count.
    if (!window_ || !watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != window_) return false;
    const auto dir = direction(event->key(), settings_.z);
    if (!dir) return false;
    // Releases are handled before the focus, modifier and enabled checks below, so a hold still
    // ends if focus moved to a text field or Ctrl went down meanwhile.
    if (event->type() == QEvent::KeyRelease) {
        // Only the latest key's release ends the jog. Hold Left, then press Up: held_ becomes Up,
        // so letting go of Left does nothing here and letting go of Up ends it.
        if (!held_ || held_->key != event->key()) return false;
        // X11 and Wayland repeat a held key as release-and-press pairs.
        if (event->isAutoRepeat()) return true;
        const JogDirection d = held_->direction;
        held_.reset();
        release(d, JogStopReason::release);
        return true;
    }
    // Text and number fields need these keys for the cursor or for stepping the value, so the
    // press is left to them.
    const QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
        qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus))
        return false;
    // Shift and the keypad flag are not in this mask, so arrows pressed with either still jog.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // Repeats are swallowed without starting anything. A key still down after losing focus has
    // cleared held_ therefore does not start a new jog; that takes a fresh press.
    if (event->isAutoRepeat()) return true;
    if (held_ && held_->key == event->key()) return true;
    if (!settings_.enabled) return false;
    held_ = Held{event->key(), *dir};
    press(*dir);
    return true;
}

} // namespace quarn
