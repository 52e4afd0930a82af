#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "QuarnCore/Project/Units.h"

class QPushButton;

namespace quarn {

class CommittingNumberField;

// A typed speed and its button. The field starts at the suggestion in the
// job's units with one decimal; Return or the button hands the typed number,
// in the job's units per minute, to `apply`. `typed` keeps what the user typed
// for as long as the caller keeps it (a row made again with the same keeper
// shows it); none: the row keeps it alone.
class SpeedApplyRow : public QWidget {
    Q_OBJECT
public:
    SpeedApplyRow(double prefillMMPerMin, Units units, const QString& button, std::function<void(double)> apply,
                  std::shared_ptr<double> typed = nullptr, QWidget* parent = nullptr);
    CommittingNumberField* field() const { return field_; }
    QPushButton* button() const { return button_; }
    double typed() const { return *typed_; }

private:
    std::shared_ptr<double> typed_;
    CommittingNumberField* field_;
    QPushButton* button_;
};

} // namespace quarn
