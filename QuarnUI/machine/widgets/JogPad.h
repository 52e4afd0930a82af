#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QComboBox>
#include <QWidget>

#include "QuarnCore/Project/Units.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quarn {

class HoldJogButton;
class MachineControllerObject;

// The jog arrows around a centre button, with an optional Z column. The
// arrows are kept across changes of step, feed and enabling: destroying a
// held one would end its jog.
class JogPad : public QWidget {
    Q_OBJECT
public:
    JogPad(MachineControllerObject& controller, double step, std::optional<double> zStep, double feed, bool enabled,
           const QString& centerHelp, std::function<void()> center, QWidget* parent = nullptr);

    void setStep(double step, std::optional<double> zStep);
    void setFeed(double feed);
    void setJogEnabled(bool enabled);
    HoldJogButton* arrow(int dx, int dy, int dz) const;
    QPushButton* centerButton() const { return center_; }
    const std::vector<HoldJogButton*>& arrows() const { return arrows_; }

private:
    std::vector<HoldJogButton*> arrows_;
    QPushButton* center_;
};

// The jog step menu in display units.
class JogStepPicker : public QComboBox {
    Q_OBJECT
public:
    JogStepPicker(const QString& title, double mm, Units units, QWidget* parent = nullptr);
    static const std::vector<double>& steps(Units units);
    // The step of the list nearest by ratio to a value in display units.
    static double nearest(double value, Units units);
    static QString label(double value, Units units);
    double mm() const { return mm_; }
    // Snaps the stored step to the new units' list.
    void setUnits(Units units);

Q_SIGNALS:
    void mmChanged(double mm);

private:
    void fill();
    double mm_;
    Units units_;
};

// The jog feed field in display units per minute.
class JogFeedRow : public QWidget {
    Q_OBJECT
public:
    JogFeedRow(const QString& label, double mmPerMin, Units units, QWidget* parent = nullptr);
    static QString shown(double mmPerMin, Units units);
    double mmPerMin() const { return mmPerMin_; }
    void setUnits(Units units);
    class CommittingNumberField* field() const { return field_; }

Q_SIGNALS:
    void mmPerMinChanged(double mmPerMin);

private:
    void commit();
    double mmPerMin_;
    Units units_;
    class CommittingNumberField* field_;
    QLabel* unit_;
};

} // namespace quarn
