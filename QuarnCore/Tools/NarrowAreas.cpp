/*
 * Finds the patches of a region that a round bit cannot cut, using a grid of distances to the
 * region's boundary. The constructor fills the grid so that cells within the examined region are
 * positive. missedAreas() marks the cells where the bit's centre fits, measures how far other
 * cells lie from them, and groups the cells out of reach into patches. significantAreas() then
 * drops the shallow and the tiny patches.
 */
#include "QuarnCore/Tools/NarrowAreas.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Models/DistanceTransform.h"

namespace quarn {

// A radius of 0.6 mm gives cells of 0.1 mm; a radius of 3 mm would give 0.5 and is held at 0.25.
double NarrowAreas::cellSizeForRadius(double radius) { return std::clamp(radius / 6, minCellSize, maxCellSize); }

double NarrowAreas::minDepth(double radius, double cellSize) { return std::max(0.5, radius) + cellSize; }

NarrowAreas::NarrowAreas(const std::vector<std::vector<Vec2>>& loops, bool outside, double cellSize,
                         double maxRadius, std::int64_t maxCells) {
    const DistanceField field(loops, 2 * maxRadius + 2, cellSize, maxCells);
    // The size is read back from the field, so later conversions use the cells of the actual grid.
    cellSize_ = field.cellSize();
    nx_ = field.nx();
    ny_ = field.ny();
    const auto& values = field.values();
    inside_.assign(values.begin(), values.end());
    // Flipping the sign makes the surroundings positive, so the same tests serve both cases.
    if (outside)
        for (float& v : inside_) v = -v;
}

namespace {

// Squared distance of every cell to the nearest seed; none without a seed.
std::optional<std::vector<double>> squaredDistanceToSeeds(const std::vector<std::uint8_t>& seed, int nx, int ny) {
    if (std::find(seed.begin(), seed.end(), 1) == seed.end()) return std::nullopt;
    std::vector<std::uint8_t> away(seed.size());
    // The transform measures to the outside of a mask, so the mask is inverted and the seeds
    // become that outside.
    for (std::size_t i = 0; i < seed.size(); ++i) away[i] = !seed[i];
    return DistanceTransform::squaredDistanceToOutside(away, nx, ny, false);
}

} // namespace

void NarrowAreas::distanceTransform(std::vector<float>& grid, int nx, int ny) {
    if (nx <= 0 || ny <= 0) return;
    std::vector<std::uint8_t> seed(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) seed[i] = grid[i] < big;
    const auto d = squaredDistanceToSeeds(seed, nx, ny);
    if (!d) return;
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<float>((*d)[i]);
}

std::vector<NarrowAreas::Area> NarrowAreas::missedAreas(double r) const {
    std::vector<Area> areas;
    const std::int64_t cells = static_cast<std::int64_t>(nx_) * ny_;
    // Written as a negation so that a NaN radius is refused too.
    if (cells <= 0 || !(r > 0)) return areas;
    const double c = cellSize_;
    const auto count = static_cast<std::size_t>(cells);
    // Half a cell of slack allows for the grid's coarseness: with r = 3 and c = 0.25 a centre may
    // stand where the distance is 2.875.
    const float seedLevel = static_cast<float>(r - c / 2);
    std::vector<std::uint8_t> seed(count);
    for (std::size_t i = 0; i < count; ++i) seed[i] = inside_[i] >= seedLevel;
    const auto toSeed = squaredDistanceToSeeds(seed, nx_, ny_);
    seed = {};
    const double noSeed = std::numeric_limits<double>::infinity();
    // If the bit fits nowhere, the distance is infinite, so each cell that is deep enough counts
    // as missed.
    auto d = [&](std::size_t i) { return toSeed ? (*toSeed)[i] : noSeed; };
    const double deepEnough = c <= 0.05 ? 0.05 : c;
    // Squared and in cells, like the transform's result: r = 3 and c = 0.25 give 12.5 * 12.5 =
    // 156.25.
    const double reach = (r / c + 0.5) * (r / c + 0.5);
    std::vector<std::uint8_t> missed(count, 0), taken(count, 0);
    for (std::size_t i = 0; i < count; ++i)
        missed[i] = inside_[i] > deepEnough && d(i) > reach;
    std::vector<std::size_t> queue;
    for (std::size_t start = 0; start < count; ++start) {
        if (!missed[start] || taken[start]) continue;
        Area a;
        // The scan runs upwards, so this is the lowest cell index in the patch.
        a.firstCell = static_cast<std::int64_t>(start);
        std::size_t n = 0;
        queue.clear();
        queue.push_back(start);
        taken[start] = 1;
        // An explicit queue: a patch may hold millions of cells.
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::size_t i = queue[head];
            ++n;
            // A squared distance of 400 cells at c = 0.25 is 5 mm, which is 2 mm beyond the edge
            // of a bit with r = 3.
            const double depth = toSeed ? std::sqrt(d(i)) * c - r : noSeed;
            a.depth = std::max(a.depth, depth);
            a.width = std::max(a.width, 2.0 * inside_[i]);
            const int x = static_cast<int>(i % static_cast<std::size_t>(nx_));
            const int y = static_cast<int>(i / static_cast<std::size_t>(nx_));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    // Diagonal neighbours join a patch too. The bounds are checked before j is
                    // formed, or a step off one row would land in the next.
                    if ((dx == 0 && dy == 0) || xx < 0 || yy < 0 || xx >= nx_ || yy >= ny_) continue;
                    const std::size_t j = static_cast<std::size_t>(xx) + static_cast<std::size_t>(nx_) * yy;
                    if (missed[j] && !taken[j]) {
                        // Marking on entry to the queue keeps a cell from being queued and counted
                        // twice.
                        taken[j] = 1;
                        queue.push_back(j);
                    }
                }
        }
        a.area = static_cast<double>(n) * c * c;
        areas.push_back(a);
    }
    return areas;
}

std::vector<NarrowAreas::Area> NarrowAreas::significantAreas(double radius, double minDepthValue) const {
    std::vector<Area> out;
    // At c = 0.25 both limits are 0.25 mm²; on coarser grids the four cells decide.
    const double minArea = std::max(4 * cellSize_ * cellSize_, minSignificantArea);
    for (const Area& a : missedAreas(radius))
        if (a.depth > minDepthValue && a.area >= minArea) out.push_back(a);
    return out;
}

} // namespace quarn
