#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

struct MoveBuilder;

// One burning stretch of a scan line; no power means the pass power.
struct LaserScanRun {
    Vec2 from;
    Vec2 to;
    std::optional<float> power;
};

// Writes scan lines with run-ups and run-outs at power 0, short gaps bridged
// at power 0, a lag correction against the travel direction, and run-ups that
// never pass the travel floor.
struct LaserScanWriter {
    MoveBuilder& builder;
    double overscan = 0;
    double scanOffset = 0;
    std::optional<Vec2> floor;
    // Set once any run-up or run-out was cut short by the floor.
    bool shortened = false;

    // The runs in travel order.
    void write(const std::vector<LaserScanRun>& runs, double z);
    // At least as many moves as write() adds for these runs, in either order,
    // on a builder that follows no surface.
    std::size_t moveBound(const std::vector<LaserScanRun>& runs) const;

private:
    double gapLimit() const { return std::max(4 * overscan, 10.0); }
    double leadLength(Vec2 p, Vec2 dir);
    Vec2 snapped(Vec2 p) const;
    void runUp(Vec2 at, Vec2 u, double z);
    void runOut(Vec2 at, Vec2 u, double z);
};

} // namespace quarn
