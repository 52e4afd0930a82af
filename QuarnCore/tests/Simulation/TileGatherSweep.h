#pragma once

#include <vector>

#include "QuarnCore/GenerationContext/StockSweepBackend.h"

namespace quarn::simtest {

// The accelerated sweep's algorithm, one node at a time on the processor:
// the grid is cut into 32 × 32 tiles, each tile lists the samples whose
// footprint box touches it (in sample order), and every node gathers the
// samples of its own tile. It shares no code with the band sweep, so equal
// heights show that the two agree bit for bit.
class TileGatherSweep : public StockSweepBackend {
public:
    static constexpr int tile = 32;

    bool sweep(const StockSamples& samples, const ProfileTable& full, const ProfileTable& sweep,
               std::vector<float>& heights, int nx, int ny, float bottom) override;

    int calls = 0;
    // Tile lists of the last call: where each tile's list begins (one entry
    // per tile plus one) and the sample indices.
    std::vector<unsigned> tileStart;
    std::vector<unsigned> tileItems;
};

// A back end that always declines, leaving the work to the caller.
class DecliningSweep : public StockSweepBackend {
public:
    bool sweep(const StockSamples&, const ProfileTable&, const ProfileTable&, std::vector<float>&, int, int,
               float) override {
        ++calls;
        return false;
    }
    int calls = 0;
};

} // namespace quarn::simtest
