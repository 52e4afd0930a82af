#include "QuarnCore/Geometry/StockSamples.h"

namespace quarn {

void StockSamples::reserveCapacity(std::size_t rows) {
    x.reserve(rows);
    y.reserve(rows);
    z.reserve(rows);
    r.reserve(rows);
    plunge.reserve(rows);
    shift.reserve(rows);
}

void StockSamples::append(float px, float py, float pz, float pr, bool isPlunge, float pshift) {
    x.push_back(px);
    y.push_back(py);
    z.push_back(pz);
    r.push_back(pr);
    plunge.push_back(isPlunge ? 1 : 0);
    shift.push_back(pshift);
}

} // namespace quarn
