#pragma once

#include <cstdint>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// Which patches of a toolpath's region a bit of a given radius cannot reach.
// Built once from the closed shapes, then asked about many radii; immutable,
// so queries may run on several threads at once.
class NarrowAreas final {
public:
    static constexpr float big = 3.4028235e38f;
    static constexpr double minCellSize = 0.05, maxCellSize = 0.25; // mm
    static constexpr double minSignificantArea = 0.25;               // mm²

    struct Area {
        double area = 0;  // mm²
        double depth = 0; // mm beyond the bit's edge; +infinity where the bit fits nowhere
        double width = 0; // mm, the patch's widest spot
        std::int64_t firstCell = 0;
        bool operator==(const Area&) const = default;
    };

    static double cellSizeForRadius(double radius);
    static double minDepth(double radius, double cellSize);

    // `outside` examines the region around the loops instead of inside them.
    NarrowAreas(const std::vector<std::vector<Vec2>>& loops, bool outside, double cellSize, double maxRadius,
                std::int64_t maxCells);

    double cellSize() const { return cellSize_; }
    int nx() const { return nx_; }
    int ny() const { return ny_; }
    const std::vector<float>& inside() const { return inside_; }

    double minDepth(double radius) const { return minDepth(radius, cellSize_); }
    // Every unreachable patch, in scan order.
    std::vector<Area> missedAreas(double radius) const;
    // The patches deeper than minDepth and of at least 4 cells and 0.25 mm².
    std::vector<Area> significantAreas(double radius, double minDepth) const;

    // Squared distances in cells to the nearest source, in place: cells below
    // `big` are the sources (the bit's centre places, all 0); without a source
    // the grid stays at `big`.
    static void distanceTransform(std::vector<float>& grid, int nx, int ny);

private:
    double cellSize_ = 0;
    int nx_ = 0, ny_ = 0;
    std::vector<float> inside_;
};

} // namespace quarn
