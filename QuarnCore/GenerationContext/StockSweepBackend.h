#pragma once

#include <vector>

namespace quarn {

class ProfileTable;
class StockSamples;

// An accelerated stock sweep. It must lower the heights exactly as the
// processor sweep of the cut simulation would, bit for bit.
class StockSweepBackend {
public:
    virtual ~StockSweepBackend() = default;

    // Lowers `heights` (nx * ny, row-major, mm) along the samples using the
    // plunging (`full`) and sweeping profile tables, never below `bottom` (mm).
    // Returns false, with the heights untouched, when the caller must sweep itself.
    virtual bool sweep(const StockSamples& samples, const ProfileTable& full, const ProfileTable& sweep,
                       std::vector<float>& heights, int nx, int ny, float bottom) = 0;
};

} // namespace quarn
