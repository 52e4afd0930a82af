/*
 * Lowers each node of the height grid to the lowest surface that the samples covering it leave,
 * with bottom as the limit for what a sample may contribute. Two passes over the samples build the
 * tile lists, one counting and one filling, and then every node reads the list of its own tile.
 * Results collect in a copy that replaces heights at the end, so a call that returns false leaves
 * the grid as it was.
 */
#include "TileGatherSweep.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Geometry/ProfileTable.h"
#include "QuarnCore/Geometry/StockSamples.h"

namespace quarn::simtest {

namespace {
// Clamped integer of an already integral float.
long clampTo(float v, long lo, long hi) {
    // The negated comparison also sends a NaN to lo, since converting one to long is undefined.
    if (!(v >= static_cast<float>(lo))) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<long>(v);
}
} // namespace

bool TileGatherSweep::sweep(const StockSamples& s, const ProfileTable& full, const ProfileTable& sweepTable,
                            std::vector<float>& heights, int nx, int ny, float bottom) {
    ++calls;
    if (s.count() == 0) return false;
    if (static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) != heights.size()) return false;
    const long tilesX = (nx + tile - 1) / tile;
    const long tilesY = (ny + tile - 1) / tile;

    struct Box {
        long c0, c1, r0, r1;
    };
    auto boxOf = [&](std::size_t n) {
        const float x = s.x[n], y = s.y[n], r = s.r[n];
        // The clamps leave an empty box for a footprint wholly off the grid: with nx = 100, x = -5
        // and r = 2, c0 is 0 and c1 is -1.
        return Box{clampTo(std::ceil(x - r), 0, nx), clampTo(std::floor(x + r), -1, nx - 1),
                   clampTo(std::ceil(y - r), 0, ny), clampTo(std::floor(y + r), -1, ny - 1)};
    };
    tileStart.assign(static_cast<std::size_t>(tilesX * tilesY) + 1, 0);
    for (std::size_t n = 0; n < s.count(); ++n) {
        const Box b = boxOf(n);
        if (b.c0 > b.c1 || b.r0 > b.r1) continue;
        // Counting one slot late lets the running sum turn slot t into the start of tile t's list.
        for (long ty = b.r0 / tile; ty <= b.r1 / tile; ++ty)
            for (long tx = b.c0 / tile; tx <= b.c1 / tile; ++tx) ++tileStart[ty * tilesX + tx + 1];
    }
    for (std::size_t t = 1; t < tileStart.size(); ++t) tileStart[t] += tileStart[t - 1];
    tileItems.assign(tileStart.back(), 0);
    std::vector<unsigned> cursor(tileStart.begin(), tileStart.end() - 1);
    // Has to visit the same tiles as the counting pass, or a cursor would run into the next tile's
    // list.
    for (std::size_t n = 0; n < s.count(); ++n) {
        const Box b = boxOf(n);
        if (b.c0 > b.c1 || b.r0 > b.r1) continue;
        for (long ty = b.r0 / tile; ty <= b.r1 / tile; ++ty)
            for (long tx = b.c0 / tile; tx <= b.c1 / tile; ++tx)
                tileItems[cursor[ty * tilesX + tx]++] = static_cast<unsigned>(n);
    }

    std::vector<float> out = heights;
    for (long gy = 0; gy < ny; ++gy) {
        for (long gx = 0; gx < nx; ++gx) {
            const long t = (gy / tile) * tilesX + gx / tile;
            const std::size_t c = static_cast<std::size_t>(gy * nx + gx);
            float h = out[c];
            for (unsigned at = tileStart[t]; at < tileStart[t + 1]; ++at) {
                const unsigned n = tileItems[at];
                const float dy = static_cast<float>(gy) - s.y[n];
                const float rem = s.r[n] * s.r[n] - dy * dy;
                if (rem < 0) continue;
                const float w = std::sqrt(rem);
                const float gxf = static_cast<float>(gx);
                if (gxf < std::ceil(s.x[n] - w) || gxf > std::floor(s.x[n] + w)) continue;
                const float dx = gxf - s.x[n];
                const float d = std::max(0.0f, std::sqrt(dx * dx + dy * dy) - s.shift[n]);
                const float offset = s.plunge[n] ? full.offset(d) : sweepTable.offset(d);
                // With bottom = -3, z = -5 and an offset of 1, the sample gives -3 instead of -4;
                // a node already lower keeps its height.
                h = std::min(h, std::max(bottom, s.z[n] + offset));
            }
            out[c] = h;
        }
    }
    heights = std::move(out);
    return true;
}

} // namespace quarn::simtest
