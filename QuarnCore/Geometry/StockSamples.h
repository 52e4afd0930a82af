#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn {

// Tool positions sampled along a job's moves, one row per sample, as six
// parallel single-precision columns (handed unchanged to an accelerated sweep).
class StockSamples {
public:
    std::vector<float> x, y;           // position on the height grid, cells
    std::vector<float> z;              // tool tip height, mm
    std::vector<float> r;              // reach of the sample, cells
    std::vector<std::uint8_t> plunge;  // 1: plunging (full) profile, 0: sweeping profile
    std::vector<float> shift;          // radial distance subtracted before the profile lookup, cells

    std::size_t count() const { return x.size(); }
    void reserveCapacity(std::size_t rows);
    void append(float x, float y, float z, float r, bool plunge, float shift);

    bool operator==(const StockSamples&) const = default;
};

} // namespace quarn
