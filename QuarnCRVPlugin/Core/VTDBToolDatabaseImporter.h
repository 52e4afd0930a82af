#pragma once

#include <optional>

namespace quarn::crv {

// Another CAM program's tool database. So far only its feed-rate units, which
// the CRV project's toolpath bits share.
class VTDBToolDatabaseImporter {
public:
    // Code 0 mm/s, 1 mm/min, 2 m/min, 3 in/s, 4 in/min, 5 ft/min; an absent or
    // unknown code counts as inches per minute.
    static double mmPerMinute(double rate, std::optional<int> rateUnits);
};

} // namespace quarn::crv
