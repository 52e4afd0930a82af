/*
 * Turns each closed loop into a drilled hole at the centre of its bounding box. The centres are
 * put in a nearest-next order from the builder's current position, the peck step is settled once
 * for all holes, and each hole then becomes a series of rapids and plunges sent to the builder.
 * Depths are positive downwards in the spec and negated into Z here, with the material's top at 0.
 */
#include "QuarnCore/Toolpaths/DrillStrategy.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"

namespace quarn {

namespace {
constexpr double aboveMaterial = 1.0;
// Clearance left above the depth already drilled when the bit rapids back into a hole, so the last
// stretch is made at plunge feed.
constexpr double backInto = 0.25;
} // namespace

double DrillStrategy::defaultCutDepth(const JobSetup& job) const { return job.units == Units::inches ? 6.35 : 6.0; }

// Greedy walk: each step goes to the closest centre left, with the lower index winning a tie, so
// the result does not depend on how the buckets are filled.
std::vector<Vec2> DrillStrategy::holeOrder(const std::vector<Vec2>& centres, Vec2 from) {
    const std::size_t n = centres.size();
    std::vector<Vec2> order;
    order.reserve(n);
    if (n == 0) return order;
    // Buckets of a square grid keep the nearest-next walk near linear on large
    // panels; the search widens ring by ring until no nearer centre can remain.
    const Rect2 box = points::bounds(centres);
    // The lower bound keeps the cell size above zero when all centres coincide or there is just
    // one.
    const double extent = std::max({box.maxX - box.minX, box.maxY - box.minY, 1e-9});
    // Aims at about one centre per cell. For 100 centres over 200 by 100 mm the cell is 20 mm, and
    // the grid has 11 by 6 cells, the extra one in each direction holding centres on the far edge.
    const double cell = std::max(extent / std::clamp(std::sqrt(static_cast<double>(n)), 1.0, 4000.0), 1e-9);
    const auto cells = [&](double span) {
        return static_cast<long long>(std::min(std::floor(span / cell), 4096.0)) + 1;
    };
    const long long nx = cells(box.maxX - box.minX), ny = cells(box.maxY - box.minY);
    const auto cellX = [&](double x) {
        // Clamped before the cast, since converting a double outside the integer's range is
        // undefined. The start position may lie far from the grid.
        return static_cast<long long>(std::clamp(std::floor((x - box.minX) / cell), -1e15, 1e15));
    };
    const auto cellY = [&](double y) {
        return static_cast<long long>(std::clamp(std::floor((y - box.minY) / cell), -1e15, 1e15));
    };
    std::vector<std::vector<std::size_t>> buckets(static_cast<std::size_t>(nx * ny));
    for (std::size_t i = 0; i < n; ++i) {
        const long long x = std::clamp(cellX(centres[i].x), 0LL, nx - 1), y = std::clamp(cellY(centres[i].y), 0LL, ny - 1);
        buckets[static_cast<std::size_t>(y * nx + x)].push_back(i);
    }

    Vec2 last = from;
    for (std::size_t visited = 0; visited < n; ++visited) {
        const long long qx = cellX(last.x), qy = cellY(last.y);
        // How many cells the position lies outside the grid, 0 if within. Rings closer than the
        // larger gap hold no cells, so the search skips them.
        const long long gapX = qx < 0 ? -qx : (qx >= nx ? qx - nx + 1 : 0);
        const long long gapY = qy < 0 ? -qy : (qy >= ny ? qy - ny + 1 : 0);
        const long long maxRing = std::max({qx, nx - 1 - qx, qy, ny - 1 - qy, 0LL});
        std::size_t best = n;
        double bestD = std::numeric_limits<double>::infinity();
        std::vector<std::size_t>* bestBucket = nullptr;
        for (long long r = std::max(gapX, gapY); r <= maxRing; ++r) {
            if (best != n) {
                const double reach = static_cast<double>(r - 1) * cell;
                // Cells in ring r are at least r - 1 whole cells away. With 20 mm cells and a best
                // distance of 15, ring 1 is still searched but ring 2, at 20 or more, is not. An
                // equal distance does not stop the search, so the tie rule holds.
                if (reach > 0 && reach * reach > bestD) break;
            }
            for (long long y = std::max(qy - r, 0LL); y <= std::min(qy + r, ny - 1); ++y) {
                const bool edgeRow = y == qy - r || y == qy + r;
                for (long long x = std::max(qx - r, 0LL); x <= std::min(qx + r, nx - 1); ++x) {
                    // Only the ring's outline is visited; its interior was covered by smaller
                    // rings.
                    if (!edgeRow && x != qx - r && x != qx + r) continue;
                    auto& bucket = buckets[static_cast<std::size_t>(y * nx + x)];
                    for (const std::size_t i : bucket) {
                        const double d = (centres[i] - last).lengthSquared();
                        if (d < bestD || (d == bestD && i < best)) {
                            best = i;
                            bestD = d;
                            bestBucket = &bucket;
                        }
                    }
                }
            }
        }
        // Taken out so that it is not chosen again. maxRing spans the whole grid, so for finite
        // coordinates a centre has been found here.
        std::erase(*bestBucket, best);
        last = centres[best];
        order.push_back(last);
    }
    return order;
}

double DrillStrategy::peckStep(double start, double cut, double peckDepth) {
    // A peck depth that is zero, negative, infinite or not a number means no pecking: the step is
    // the full cut depth and the hole takes one plunge.
    if (!(peckDepth > 0) || !std::isfinite(peckDepth)) return cut;
    return std::max({peckDepth, smallestPeck, (cut - start) / maxPecks});
}

void DrillStrategy::generate(const ToolpathInput& input, MoveBuilder& builder,
                             std::vector<std::string>& warnings) const {
    if (input.closed.empty()) throw ToolpathError::needsClosedVectors();
    std::vector<Vec2> centres;
    centres.reserve(input.closed.size());
    for (const auto& loop : input.closed) {
        // Only the centre matters; the loop's size has no effect on the hole.
        const Rect2 box = points::bounds(loop);
        centres.push_back(box.center());
    }
    const auto context = GenerationContext::current();
    const std::vector<Vec2> order = holeOrder(centres, builder.pos.xy());

    const double start = input.spec.startDepth;
    const double cut = input.spec.cutDepth;
    const double step = peckStep(start, cut, input.spec.peckDepth);
    // A tiny peck read from a file would turn each hole into hundreds of thousands of moves.
    if (input.spec.peckDepth > 0 && step > input.spec.peckDepth) {
        const Units units = input.job().units;
        warnings.push_back("The peck depth was raised to " + units.format(step) + " " +
                           (units == Units::inches ? "in" : "mm") + ": a hole takes at most " +
                           std::to_string(static_cast<int>(maxPecks)) + " pecks, each at least " +
                           units.format(smallestPeck) + " " + (units == Units::inches ? "in" : "mm") + " deep.");
    }
    std::size_t n = 0;
    for (const Vec2 c : order) {
        // Looks for cancellation once every 1024 holes.
        if ((++n & 1023) == 0) context->checkCancelled();
        builder.retract();
        builder.emit(MoveKind::rapid, Vec3(c, builder.safeZ));
        builder.emit(MoveKind::rapid, Vec3(c, aboveMaterial));
        // A cut depth that is not below the start depth gives no plunge, though the bit still
        // travels to the hole.
        if (cut - 1e-9 > start) {
            // From 0 to 10 in steps of 4, the bit plunges to -4, rises to 1, rapids to -3.75,
            // plunges to -8, rises, rapids to -7.75 and plunges to -10, where the loop ends. The
            // first peck has no hole to re-enter, so it skips the rapid down.
            double d = start;
            while (true) {
                if (d > start + 1e-9) builder.emit(MoveKind::rapid, Vec3(c, backInto - d));
                const double w = std::min(d + step, cut);
                builder.emit(MoveKind::plunge, Vec3(c, -w));
                // A step too small to make progress would never reach the bottom.
                if (w <= d) break;
                d = w;
                if (cut - 1e-9 > d) {
                    builder.emit(MoveKind::rapid, Vec3(c, aboveMaterial));
                } else {
                    break;
                }
            }
        }
        builder.retract();
    }
}

} // namespace quarn
