/*
 * Shows a speed field with its unit and a button, and passes the number on when either is used.
 * Field, row and caller can share one number through a shared pointer, which holds job units and
 * not the millimetres of the suggestion.
 */
#include "QuarnUI/sheets/SpeedApplyRow.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "QuarnKit/Widgets/CommittingNumberField.h"

namespace quarn {

SpeedApplyRow::SpeedApplyRow(double prefillMMPerMin, Units units, const QString& button,
                             std::function<void(double)> apply, std::shared_ptr<double> typed, QWidget* parent)
    : QWidget(parent), typed_(typed ? std::move(typed) : std::make_shared<double>(units.shown(prefillMMPerMin, 1))) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const auto keep = typed_;
    field_ = new CommittingNumberField("Speed", {[keep] { return *keep; }, [keep](double v) { *keep = v; }}, 1, true,
                                       this);
    field_->setFixedWidth(72);
    row->addWidget(field_);
    const std::string_view unit = units.feedAbbreviation();
    row->addWidget(makeUnitText(QString::fromUtf8(unit.data(), static_cast<int>(unit.size())), 0, this));
    button_ = new QPushButton(button, this);
    // Otherwise Return in a dialog could press this button as well as run returnPressed.
    button_->setAutoDefault(false);
    row->addWidget(button_);
    const auto run = [this, apply = std::move(apply)] {
        // Text still being edited reaches the shared number only on commit, so this comes before
        // reading it.
        field_->state().commit();
        apply(*typed_);
    };
    connect(button_, &QPushButton::clicked, this, run);
    connect(field_, &QLineEdit::returnPressed, this, run);
}

} // namespace quarn
