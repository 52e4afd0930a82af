#pragma once

#include <string>

#include "QuarnCore/Project/Units.h"

namespace quarn {

// A design of a catalog. Only the shared size text exists so far.
struct CatalogEntry {
    // "W × H mm" (no decimals) or "W × H in" (two); empty when neither size is above 0.
    static std::string sizeText(double width, double height, Units units);

    bool operator==(const CatalogEntry&) const = default;
};

} // namespace quarn
