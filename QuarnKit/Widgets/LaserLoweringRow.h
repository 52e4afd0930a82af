#pragma once

#include <QWidget>

#include "QuarnCore/Project/Units.h"
#include "QuarnCore/Project/ParameterDescriptor.h"
#include "QuarnCore/Project/ParameterValues.h"

namespace quarn {

// The per-pass lowering of the laser head: shown as a positive length, stored
// under the descriptor's key as a negative Z step of at most 5 mm.
class LaserLoweringRow : public QWidget {
public:
    LaserLoweringRow(ParameterDescriptor descriptor, ParameterValues& values, Units units, QWidget* parent = nullptr);
    // The shown lowering for a stored Z step, and the Z step stored for a typed lowering (mm).
    static double shown(double zStep);
    static double stored(double lowering);
};

} // namespace quarn
