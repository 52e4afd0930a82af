#include "QuarnCore/Library/CatalogEntry.h"

#include "QuarnCore/Foundation/Numbers.h"

namespace quarn {

std::string CatalogEntry::sizeText(double width, double height, Units units) {
    if (!(width > 0) && !(height > 0)) return "";
    const bool inches = units == Units::inches;
    const int decimals = inches ? 2 : 0;
    const double scale = inches ? 25.4 : 1.0;
    return numbers::fixed(width / scale, decimals) + " × " + numbers::fixed(height / scale, decimals) +
           (inches ? " in" : " mm");
}

} // namespace quarn
