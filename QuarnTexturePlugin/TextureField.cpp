/*
 * Samples a texture pattern into a grid of depths over the area the loops enclose, then answers
 * point queries from that grid. The constructor sizes the grid, cuts the loops with one horizontal
 * line per node row, and fills the nodes between paired crossings. Rows depend on shared read-only
 * data and write separate parts of depths, so they can be filled in any order or in parallel.
 */
#include "QuarnTexturePlugin/TextureField.h"

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/GenerationContext/WorkerArena.h"
#include "QuarnCore/Geometry/Rect2.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn {

namespace {

struct FieldEdge {
    double x0, y0, x1, y1;
};

} // namespace

TextureField::TextureField(const std::vector<std::vector<Vec2>>& loops, TexturePattern pattern, double tile,
                           double depth, double angle, std::int64_t seed, double margin, double cellSize,
                           std::int64_t maxCells) {
    Rect2 bounds = Rect2::empty;
    std::vector<FieldEdge> edges;
    for (const auto& loop : loops) {
        for (std::size_t k = 0; k < loop.size(); ++k) {
            bounds = bounds.including(loop[k]);
            // The wrap to the first vertex closes each loop, so the input need not repeat its
            // starting point.
            const Vec2 a = loop[k], b = loop[(k + 1) % loop.size()];
            edges.push_back({a.x, a.y, b.x, b.y});
        }
    }
    // With nothing to cover, nx and ny stay 0 and surface answers 0 everywhere.
    if (bounds.isEmpty()) return;
    origin = {bounds.minX - margin, bounds.minY - margin};
    const double W = bounds.width() + 2 * margin, H = bounds.height() + 2 * margin;
    double c = std::isfinite(cellSize) && cellSize >= smallestCell ? cellSize : smallestCell;
    const double cap = static_cast<double>(std::max<std::int64_t>(maxCells, 1));
    while ((std::floor(W / c) + 2) * (std::floor(H / c) + 2) > cap) c *= coarsening;
    cell = c;
    // The two extra nodes keep the far margin ahead of the last column, where surface already
    // returns 0. For W = 10 and c = 4 there are 5 nodes, and x = 10 falls at 2.5, well before node
    // 4.
    nx = static_cast<std::int64_t>(std::ceil(W / c)) + 2;
    ny = static_cast<std::int64_t>(std::ceil(H / c)) + 2;
    depths.assign(static_cast<std::size_t>(nx * ny), 0.0f);

    // Turning the sample point back by the angle turns the pattern forward: at 90 degrees u
    // follows +y and v follows -x.
    const double phi = -angle * std::numbers::pi / 180;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    auto fillRow = [&](std::int64_t j, std::vector<double>& crossings) {
        const double y = origin.y + static_cast<double>(j) * c;
        crossings.clear();
        // The half-open test counts an edge's lower end but not its upper one, so a vertex on the
        // row is not counted twice, and a horizontal edge never reaches the division.
        for (const auto& e : edges)
            if ((y < e.y1) != (y < e.y0)) crossings.push_back(e.x0 + (e.x1 - e.x0) * (y - e.y0) / (e.y1 - e.y0));
        std::sort(crossings.begin(), crossings.end());
        float* row = depths.data() + j * nx;
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
            // Rounding inward keeps to nodes inside the span: crossings 1.2 and 3.1 from the
            // origin at c = 0.5 fill nodes 3 to 6.
            const auto first = std::max<std::int64_t>(
                static_cast<std::int64_t>(std::ceil((crossings[k] - origin.x) / c)), 0);
            const auto last = std::min<std::int64_t>(
                nx - 1, static_cast<std::int64_t>(std::floor((crossings[k + 1] - origin.x) / c)));
            for (std::int64_t i = first; i <= last; ++i) {
                const double x = origin.x + static_cast<double>(i) * c;
                const double u = (x * cosPhi - y * sinPhi) / tile;
                const double v = (x * sinPhi + y * cosPhi) / tile;
                row[i] = static_cast<float>(-depth * (1 - TexturePatterns::height(pattern, u, v, seed)));
            }
        }
    };

    // Worker threads do not see the bound context: read it once here.
    const auto ctx = GenerationContext::current();
    const int workers = std::max(ctx->budget().parallelWorkers, 1);
    if (workers == 1) {
        std::vector<double> crossings;
        for (std::int64_t j = 0; j < ny; ++j) {
            if (ctx->isCancelled()) break;
            fillRow(j, crossings);
        }
    } else {
        WorkerArena arena(workers);
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, ny), [&](const tbb::blocked_range<std::int64_t>& r) {
                if (ctx->isCancelled()) return;
                std::vector<double> crossings;
                for (std::int64_t j = r.begin(); j != r.end(); ++j) fillRow(j, crossings);
            });
        });
    }
    // Cancelled rows were left unfilled above; throwing here keeps a partial field from reaching a
    // caller.
    ctx->checkCancelled();
}

double TextureField::surface(Vec2 p) const {
    if (nx < 2 || ny < 2) return 0;
    const double gx = (p.x - origin.x) / cell, gy = (p.y - origin.y) / cell;
    // Written as a negated range test so that a NaN coordinate also returns 0. The strict upper
    // limits keep i + 1 and j + 1 on the grid.
    if (!(gx >= 0 && gy >= 0 && gx < static_cast<double>(nx - 1) && gy < static_cast<double>(ny - 1))) return 0;
    const auto i = static_cast<std::int64_t>(gx), j = static_cast<std::int64_t>(gy);
    const double fx = gx - static_cast<double>(i), fy = gy - static_cast<double>(j);
    const double a = at(i, j), b = at(i + 1, j), d = at(i, j + 1), e = at(i + 1, j + 1);
    const double bottom = a + (b - a) * fx, top = d + (e - d) * fx;
    return bottom + (top - bottom) * fy;
}

} // namespace quarn
