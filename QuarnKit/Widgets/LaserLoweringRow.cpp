#include "QuarnKit/Widgets/LaserLoweringRow.h"

#include <cmath>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/FormStyling.h"

namespace quarn {

double LaserLoweringRow::shown(double zStep) { return zStep <= 0 ? -zStep : 0; }

double LaserLoweringRow::stored(double lowering) {
    if (lowering == 0 || !std::isfinite(lowering)) return 0;
    if (std::abs(lowering) >= 5) return -5;
    return -std::abs(lowering);
}

LaserLoweringRow::LaserLoweringRow(ParameterDescriptor descriptor, ParameterValues& values, Units units,
                                   QWidget* parent)
    : QWidget(parent) {
    setObjectName("laserLoweringRow");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    ParameterValues* v = &values;
    const ParameterDescriptor d = descriptor;
    RealBinding mm{[v, d] { return shown(v->doubleValue(d)); }, [v, d](double x) { v->set(d.key, stored(x)); }};
    const QString label = QString::fromStdString(d.label);
    line->addWidget(makeLabelledRow(label, makeLengthField(label, mm, units), this), 1);
    if (d.detail) line->addWidget(makeFormCaption({}, QString::fromStdString(*d.detail), this));
    col->addLayout(line);
    if (d.help) col->addWidget(makeFormCaption(QString::fromStdString(*d.help), std::nullopt, this));
}

} // namespace quarn
