#include "QuarnCRVPlugin/Core/VTDBToolDatabaseImporter.h"

namespace quarn::crv {

double VTDBToolDatabaseImporter::mmPerMinute(double rate, std::optional<int> rateUnits) {
    switch (rateUnits.value_or(4)) {
    case 0: return rate * 60;
    case 1: return rate;
    case 2: return rate * 1000;
    case 3: return rate * 25.4 * 60;
    case 5: return rate * 304.8;
    default: return rate * 25.4;
    }
}

} // namespace quarn::crv
