/*
 * Builds the pad of jog arrows, the menu of jog steps and the feed field. JogPad makes its
 * HoldJogButtons once and afterwards pushes step, feed and enabling into them, so a held arrow
 * survives a settings change. JogStepPicker and JogFeedRow store millimetres, convert to display
 * units when showing a value and back when the user enters one, and report it through a signal.
 * Nothing here ties the picker or the row to the pad: their owner passes the values on.
 */
#include "QuarnUI/machine/widgets/JogPad.h"

#include <cmath>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnUI/machine/widgets/HoldJog.h"
#include "QuarnUI/machine/widgets/MachineLayout.h"
#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

namespace {

// Shared by the arrows, the centre button and the spacer in the Z column, so the rows line up.
constexpr int jogArrowWidth = 46;
constexpr int jogArrowHeight = 32;

// The centre of the pad: the window's action on an unlit arrow's background.
class JogCenterButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isEnabled() ? 1.0 : 0.4);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.12f * static_cast<float>(ViewStyle::secondaryAlpha));
        p.setBrush(fill);
        p.setPen(QPen(ViewStyle::secondary(palette(), 0.3), 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // A scope: a ring and its cross hairs.
        const QPointF c = QRectF(rect()).center();
        // At a height of 32 the ring's radius is 8.32. Each hair runs from 12.48 to 4.16 from the
        // centre, so it crosses the ring and leaves the middle open.
        const double r = height() * 0.26;
        p.setPen(QPen(ViewStyle::accent(palette()), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, r, r);
        p.drawLine(QPointF(c.x() - r * 1.5, c.y()), QPointF(c.x() - r * 0.5, c.y()));
        p.drawLine(QPointF(c.x() + r * 0.5, c.y()), QPointF(c.x() + r * 1.5, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - r * 1.5), QPointF(c.x(), c.y() - r * 0.5));
        p.drawLine(QPointF(c.x(), c.y() + r * 0.5), QPointF(c.x(), c.y() + r * 1.5));
    }
};

} // namespace

JogPad::JogPad(MachineControllerObject& controller, double step, std::optional<double> zStep, double feed,
               bool enabled, const QString& centerHelp, std::function<void()> center, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The Z column stands 6 points after the pad, level with its Up and Down arrows.
    outer->setSpacing(6);
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    outer->addLayout(grid);
    // Every arrow must be made here: the setters and arrow() reach only those in arrows_. The pad
    // is the parent and owns them.
    const auto make = [&](const char* symbol, int dx, int dy, int dz, double length, const QString& label) {
        auto* b = new HoldJogButton(controller, QString::fromLatin1(symbol), dx, dy, dz, length, feed, jogArrowWidth,
                                    jogArrowHeight, label, this);
        arrows_.push_back(b);
        return b;
    };
    grid->addWidget(make("arrow.up", 0, 1, 0, step, {}), 0, 1);
    grid->addWidget(make("arrow.left", -1, 0, 0, step, {}), 1, 0);
    grid->addWidget(make("arrow.right", 1, 0, 0, step, {}), 1, 2);
    grid->addWidget(make("arrow.down", 0, -1, 0, step, {}), 2, 1);
    center_ = new JogCenterButton(this);
    center_->setFixedSize(jogArrowWidth, jogArrowHeight);
    center_->setToolTip(centerHelp);
    center_->setAccessibleName(centerHelp);
    connect(center_, &QPushButton::clicked, this, [center] {
        if (center) center();
    });
    grid->addWidget(center_, 1, 1);
    // Whether there is a Z column is settled here; setStep changes lengths but adds no arrows.
    if (zStep) {
        auto* column = new QVBoxLayout;
        column->setSpacing(8);
        column->addWidget(make("arrow.up", 0, 0, 1, *zStep, QStringLiteral("Z")));
        // A clear cell as tall as the middle row keeps the Z arrows level with Up and Down.
        auto* middle = new QWidget(this);
        middle->setFixedSize(1, jogArrowHeight);
        column->addWidget(middle);
        column->addWidget(make("arrow.down", 0, 0, -1, *zStep, QStringLiteral("Z")));
        outer->addLayout(column);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Comes last because it walks arrows_ and uses center_, which must both be filled by then.
    setJogEnabled(enabled);
}

// Returns null when no arrow has that direction, as for (0, 0, 1) on a pad built without a zStep.
HoldJogButton* JogPad::arrow(int dx, int dy, int dz) const {
    const JogDirection d(dx, dy, dz);
    for (auto* b : arrows_)
        if (b->direction() == d) return b;
    return nullptr;
}

// Z arrows fall back to the XY step when no zStep is given.
void JogPad::setStep(double step, std::optional<double> zStep) {
    for (auto* b : arrows_) b->setStep(b->direction().z != 0 ? zStep.value_or(step) : step);
}

void JogPad::setFeed(double feed) {
    for (auto* b : arrows_) b->setFeed(feed);
}

void JogPad::setJogEnabled(bool enabled) {
    for (auto* b : arrows_) b->setEnabled(enabled);
    center_->setEnabled(enabled);
}

const std::vector<double>& JogStepPicker::steps(Units units) {
    static const std::vector<double> mm{0.1, 1, 10, 50};
    static const std::vector<double> in{0.005, 0.01, 0.05, 0.1, 1};
    return units == Units::inches ? in : mm;
}

// Distance is the logarithm of the ratio, since the steps grow by factors. For 5 mm, 10 is a
// factor of 2 away and 1 a factor of 5, so 10 wins although 1 is closer by subtraction. On a tie
// the earlier entry stays.
double JogStepPicker::nearest(double value, Units units) {
    // Keeps the division and logarithm defined. Zero or a negative value ends up at the smallest
    // step.
    const double x = std::max(value, 1e-9);
    const auto& list = steps(units);
    double best = list.front();
    double bestDistance = std::abs(std::log(best / x));
    for (double s : list) {
        const double d = std::abs(std::log(s / x));
        if (d < bestDistance) {
            best = s;
            bestDistance = d;
        }
    }
    return best;
}

QString JogStepPicker::label(double value, Units units) {
    return QString::asprintf("%g", value) + (units == Units::inches ? QStringLiteral(" in") : QStringLiteral(" mm"));
}

JogStepPicker::JogStepPicker(const QString& title, double mm, Units units, QWidget* parent)
    : QComboBox(parent), mm_(mm), units_(units) {
    setAccessibleName(title);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    fill();
    // `activated` fires for the user's choices and not for setCurrentIndex, so fill() does not
    // come back through here. Choosing 0.1 in stores 2.54 mm.
    connect(this, &QComboBox::activated, this, [this](int index) {
        mm_ = itemData(index).toDouble() * units_.mmPerUnit();
        Q_EMIT mmChanged(mm_);
    });
}

void JogStepPicker::fill() {
    const double shown = nearest(mm_ / units_.mmPerUnit(), units_);
    {
        // The blocker silences the whole picker, mmChanged included, so its scope has to close
        // before the emit below.
        const QSignalBlocker block(this);
        clear();
        std::vector<std::pair<std::string, double>> options;
        for (double s : steps(units_)) options.emplace_back(label(s, units_).toStdString(), s);
        for (const auto& [text, value] : DisplayOrder::sorted(options, [](const auto& o) { return o.first; }))
            addItem(QString::fromStdString(text), value);
        // The items are in display order, not the order of steps(), so the row is found by its
        // value.
        setCurrentIndex(findData(shown));
    }
    // Coming on screen snaps the stored step to the list.
    const double snapped = shown * units_.mmPerUnit();
    // Changing units can move the step. 10 mm is about 0.394 in, nearest by ratio to 1 in, so the
    // stored step becomes 25.4 mm and mmChanged tells the owner.
    if (snapped != mm_) {
        mm_ = snapped;
        Q_EMIT mmChanged(mm_);
    }
}

void JogStepPicker::setUnits(Units units) {
    if (units == units_) return;
    units_ = units;
    fill();
}

JogFeedRow::JogFeedRow(const QString& label, double mmPerMin, Units units, QWidget* parent)
    : QWidget(parent), mmPerMin_(mmPerMin), units_(units) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    field_ = new CommittingNumberField(
        label,
        RealBinding{[this] { return units_.shown(mmPerMin_, 1); },
                    [this](double v) {
                        mmPerMin_ = v * units_.mmPerUnit();
                        Q_EMIT mmPerMinChanged(mmPerMin_);
                    }},
        1, false, this);
    field_->setFixedWidth(84);
    row->addWidget(field_);
    unit_ = qobject_cast<QLabel*>(makeUnitText(units_ == Units::inches ? QStringLiteral("in/min") : QStringLiteral("mm/min"), 0, this));
    row->addWidget(unit_);
    row->addStretch(1);
}

// Whole values print without decimals and others with one, in the default locale: 1000 mm/min is
// about 39.37 in/min and shows as 39.4 where the point is the decimal sign.
QString JogFeedRow::shown(double mmPerMin, Units units) {
    const double v = units.shown(mmPerMin, 1);
    return QLocale().toString(v, 'f', std::abs(v - std::round(v)) < 1e-9 ? 0 : 1);
}

void JogFeedRow::setUnits(Units units) {
    units_ = units;
    field_->refresh();
}

} // namespace quarn
