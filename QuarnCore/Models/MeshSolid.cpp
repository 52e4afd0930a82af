/*
 * Builds closed triangle solids from grids of heights and measures finished meshes. A relief is
 * first sampled onto a grid sized by reliefGrid, and fromHeightGrid then turns those heights into
 * a top, a bottom and walls that share vertices. simulatorGrid and estimate only do arithmetic on
 * sizes and build no mesh. signedVolume and edgeReport read the triangles back, and rely on the
 * winding and vertex sharing set up during building.
 */
#include "QuarnCore/Models/MeshSolid.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <unordered_map>

#include "QuarnCore/Models/HeightMap.h"

namespace quarn {

// Finds the solid cells, numbers the points they use, writes the vertices and then the triangles.
// A cut-through point gets one vertex that serves as both top and bottom, so the two surfaces meet
// there without a gap. A grid under 2 by 2 points has no cell and gives an empty mesh.
MeshSolid MeshSolid::fromHeightGrid(const HeightGrid& g) {
    if (g.cols < 2 || g.rows < 2) return {};
    assert(g.z.size() == static_cast<std::size_t>(g.cols * g.rows) && "z holds cols * rows heights");
    const auto cols = static_cast<std::size_t>(g.cols), rows = static_cast<std::size_t>(g.rows);
    const std::size_t points = cols * rows;
    const std::size_t cellCols = cols - 1, cellRows = rows - 1;
    std::vector<std::uint8_t> through(points), used(points, 0), solid(cellCols * cellRows, 0);
    for (std::size_t p = 0; p < points; ++p) through[p] = g.z[p] <= g.throughZ ? 1 : 0;
    std::size_t solidCells = 0;
    for (std::size_t r = 0; r < cellRows; ++r)
        for (std::size_t c = 0; c < cellCols; ++c) {
            const std::size_t v = r * cols + c, o = v + 1, u = v + cols, t = u + 1;
            // One corner above throughZ is enough to keep the cell solid.
            if (through[v] && through[o] && through[u] && through[t]) continue;
            solid[r * cellCols + c] = 1;
            ++solidCells;
            used[v] = used[o] = used[u] = used[t] = 1;
        }
    constexpr std::uint32_t none = 0xFFFFFFFFu;
    std::vector<std::uint32_t> top(points, none), bottom(points, none);
    std::uint32_t next = 0;
    // Tops are numbered first, then the bottoms of points not cut through. Four used points with
    // one cut through give tops 0 to 3 and bottoms 4 to 6, so 7 vertices.
    for (std::size_t p = 0; p < points; ++p)
        if (used[p]) top[p] = next++;
    for (std::size_t p = 0; p < points; ++p)
        if (used[p]) bottom[p] = through[p] ? top[p] : next++;
    MeshSolid mesh;
    mesh.vertices.reserve(3 * static_cast<std::size_t>(next));
    // Twelve indices are two top and two bottom triangles per cell, and the rest is for the outer
    // walls. Walls round holes may need more, and then the vector simply grows.
    mesh.indices.reserve(12 * solidCells + 12 * (rows + cols));
    auto position = [&g, cols](std::size_t p, float h, std::vector<float>& out) {
        const std::size_t r = p / cols, c = p % cols;
        out.push_back(static_cast<float>(std::min(g.xMax, g.x0 + static_cast<double>(c) * g.dx)));
        out.push_back(static_cast<float>(std::min(g.yMax, g.y0 + static_cast<double>(r) * g.dy)));
        out.push_back(h);
    };
    // This loop and the next must append in the same order in which the numbers were handed out,
    // or the indices would point at wrong vertices.
    for (std::size_t p = 0; p < points; ++p)
        if (used[p]) position(p, through[p] ? g.bottom : g.z[p], mesh.vertices);
    for (std::size_t p = 0; p < points; ++p)
        if (used[p] && !through[p]) position(p, g.bottom, mesh.vertices);

    // Emits a top triangle and its twin below, with b and c swapped so that the twin faces down.
    // With all three points cut through the two would coincide back to back, so neither is made.
    auto triangle = [&](std::size_t a, std::size_t b, std::size_t c) {
        if (through[a] && through[b] && through[c]) return;
        mesh.indices.insert(mesh.indices.end(), {top[a], top[b], top[c], bottom[a], bottom[c], bottom[b]});
    };
    // Closes the side from q to p, which must follow each other counter-clockwise round the cell
    // seen from above for the wall to face outwards. Where a point is cut through its top and
    // bottom are one vertex, and the triangle that repeats an index is dropped: one such end
    // leaves a single triangle, two leave none.
    auto wall = [&](std::size_t q, std::size_t p) {
        const std::uint32_t a[3] = {top[p], top[q], bottom[q]};
        if (a[0] != a[1] && a[1] != a[2] && a[0] != a[2]) mesh.indices.insert(mesh.indices.end(), a, a + 3);
        const std::uint32_t b[3] = {top[p], bottom[q], bottom[p]};
        if (b[0] != b[1] && b[1] != b[2] && b[0] != b[2]) mesh.indices.insert(mesh.indices.end(), b, b + 3);
    };
    auto isSolid = [&](std::size_t r, std::size_t c) { return solid[r * cellCols + c] != 0; };
    for (std::size_t r = 0; r < cellRows; ++r)
        for (std::size_t c = 0; c < cellCols; ++c) {
            if (!isSolid(r, c)) continue;
            const std::size_t v = r * cols + c, o = v + 1, u = v + cols, t = u + 1;
            // Splits the cell along the diagonal whose ends differ less in height, which follows
            // ridges and edges better. For heights v = o = t = 0 and u = -5 the differences are 5
            // and 0, so the cut runs from v to t.
            if (std::abs(g.z[o] - g.z[u]) >= std::abs(g.z[v] - g.z[t])) {
                triangle(v, o, t);
                triangle(v, t, u);
            } else {
                triangle(v, o, u);
                triangle(o, t, u);
            }
            // A wall is needed only where the neighbour is missing or a hole; between two solid
            // cells it would lie inside the body.
            if (r == 0 || !isSolid(r - 1, c)) wall(v, o);
            if (c == cellCols - 1 || !isSolid(r, c + 1)) wall(o, t);
            if (r == cellRows - 1 || !isSolid(r + 1, c)) wall(t, u);
            if (c == 0 || !isSolid(r, c - 1)) wall(u, v);
        }
    return mesh;
}

// Scales the map's longer side down to the budget and keeps the proportions: 1000 by 500 cells
// with a budget of 200 give 200 by 100 points. A smaller map is not enlarged, except that each
// side gets at least 2 points, which also keeps the divisions by size - 1 in fromRelief valid.
MeshSolid::GridSize MeshSolid::reliefGrid(std::int64_t mapWidth, std::int64_t mapHeight, std::int64_t meshVertices) {
    const std::int64_t budget = std::max(meshVertices, minimumMeshVertices);
    const std::int64_t longest = std::max(mapWidth, mapHeight);
    const std::int64_t side = std::min(longest, budget);
    std::int64_t cols = side, rows = side;
    if (mapWidth < mapHeight)
        cols = std::llround(static_cast<double>(side) * static_cast<double>(mapWidth) / static_cast<double>(longest));
    if (mapHeight < mapWidth)
        rows = std::llround(static_cast<double>(side) * static_cast<double>(mapHeight) / static_cast<double>(longest));
    return {std::max<std::int64_t>(cols, 2), std::max<std::int64_t>(rows, 2)};
}

MeshSolid MeshSolid::fromRelief(const HeightMap& map, const Rect2& frame, double depth, std::int64_t meshVertices) {
    const GridSize size = reliefGrid(map.width, map.height, meshVertices);
    HeightGrid g;
    g.cols = size.cols;
    g.rows = size.rows;
    g.x0 = frame.minX;
    g.y0 = frame.minY;
    g.dx = frame.width() / static_cast<double>(size.cols - 1);
    g.dy = frame.height() / static_cast<double>(size.rows - 1);
    g.xMax = frame.maxX;
    g.yMax = frame.maxY;
    g.bottom = static_cast<float>(-depth);
    // Points within 0.01 of the full depth count as cut through: at depth 5, everything at or
    // below -4.99.
    g.throughZ = 0.01f - static_cast<float>(depth);
    g.z.resize(static_cast<std::size_t>(size.cols * size.rows));
    const double w = static_cast<double>(map.width), h = static_cast<double>(map.height);
    auto value = [&map](std::int64_t r, std::int64_t c) { return map.values[static_cast<std::size_t>(r * map.width + c)]; };
    for (std::int64_t i = 0; i < size.rows; ++i) {
        const double y = std::min(frame.maxY, frame.minY + static_cast<double>(i) * g.dy);
        // Map row 0 lies at maxY, hence the flip. The 0.5 is there because values belong to cell
        // centres: on a map 100 wide over a frame of 50, x = minX + 10 gives fx = 19.5, halfway
        // between columns 19 and 20.
        const double fy = (frame.maxY - y) / frame.height() * h - 0.5;
        for (std::int64_t j = 0; j < size.cols; ++j) {
            const double x = std::min(frame.maxX, frame.minX + static_cast<double>(j) * g.dx);
            const double fx = (x - frame.minX) / frame.width() * w - 0.5;
            float& out = g.z[static_cast<std::size_t>(i * size.cols + j)];
            if (map.mask) {
                // The mask is read at the nearest cell, never blended. An uncovered point goes to
                // full depth, which is below throughZ and so opens a hole.
                const auto col = std::clamp<std::int64_t>(std::llround(fx), 0, map.width - 1);
                const auto row = std::clamp<std::int64_t>(std::llround(fy), 0, map.height - 1);
                if (!(*map.mask)[static_cast<std::size_t>(row * map.width + col)]) {
                    out = static_cast<float>(-depth);
                    continue;
                }
            }
            // Points in the outer half cell repeat the edge value instead of reading outside the
            // map.
            const double cx = std::clamp(fx, 0.0, w - 1), cy = std::clamp(fy, 0.0, h - 1);
            const auto c0 = static_cast<std::int64_t>(std::floor(cx)), r0 = static_cast<std::int64_t>(std::floor(cy));
            const std::int64_t c1 = std::min(c0 + 1, map.width - 1), r1 = std::min(r0 + 1, map.height - 1);
            const auto fracx = static_cast<float>(cx - static_cast<double>(c0));
            const auto fracy = static_cast<float>(cy - static_cast<double>(r0));
            const float a = value(r0, c0) * (1 - fracx) + value(r0, c1) * fracx;
            const float b = value(r1, c0) * (1 - fracx) + value(r1, c1) * fracx;
            const float s = a * (1 - fracy) + b * fracy;
            // Value 1 stays at 0 and value 0 goes to -depth; 0.25 at depth 8 gives -6.
            out = static_cast<float>((static_cast<double>(s) - 1.0) * depth);
        }
    }
    return fromHeightGrid(g);
}

// Takes every step-th cell so that the longer side fits the budget. With nx = 1000 and a budget of
// 300, step is 4; cells of 0.5 then give a spacing of 2, and a width of 500 needs 251 points.
MeshSolid::SimulatorGrid MeshSolid::simulatorGrid(std::int64_t nx, std::int64_t ny, double cellSize, double width,
                                                  double height, std::int64_t meshVertices) {
    const double budget = static_cast<double>(std::max(meshVertices, minimumMeshVertices));
    const auto step = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(std::ceil(static_cast<double>(std::max(nx, ny)) / budget)));
    const double spacing = cellSize * static_cast<double>(step);
    auto count = [spacing](double length) {
        // Enough points to reach or pass the far end. The loop removes a surplus one that appears
        // when the quotient rounds to just above a whole number.
        auto n = static_cast<std::int64_t>(std::ceil(length / spacing)) + 1;
        while (n > 2 && static_cast<double>(n - 2) * spacing >= length - 1e-9) --n;
        return std::max<std::int64_t>(n, 2);
    };
    return {count(width), count(height), step, spacing};
}

MeshSolid MeshSolid::translated(float dz) const {
    MeshSolid out = *this;
    if (out.vertices.size() < 3) return out;
    for (std::size_t i = 2; i < out.vertices.size(); i += 3) out.vertices[i] += dz;
    return out;
}

// Assumes a grid without holes: four triangles per cell and two per outer edge. A 3 by 3 grid
// gives 16 + 16 = 32 triangles.
MeshSolid::Estimate MeshSolid::estimate(std::int64_t cols, std::int64_t rows) {
    const std::int64_t c = std::max<std::int64_t>(cols - 1, 0), r = std::max<std::int64_t>(rows - 1, 0);
    Estimate e;
    e.triangles = 4 * c * r + 4 * (c + r);
    e.modelBytes = 72 * cols * rows + 44 * e.triangles + 420;
    e.zippedBytes = e.modelBytes / 7;
    return e;
}

// Adds up the signed tetrahedra between the origin and each triangle. For a closed mesh the parts
// outside the body cancel, so its position does not matter; inward winding makes the result
// negative.
double MeshSolid::signedVolume() const {
    if (indices.size() < 3) return 0;
    double sum = 0;
    auto at = [this](std::uint32_t i, int k) {
        const std::size_t p = 3 * static_cast<std::size_t>(i) + static_cast<std::size_t>(k);
        // An index beyond the vertices reads as 0 instead of running off the array.
        return p < vertices.size() ? static_cast<double>(vertices[p]) : 0.0;
    };
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const std::uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        const double ax = at(a, 0), ay = at(a, 1), az = at(a, 2);
        const double bx = at(b, 0), by = at(b, 1), bz = at(b, 2);
        const double cx = at(c, 0), cy = at(c, 1), cz = at(c, 2);
        sum += ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
    }
    return sum / 6;
}

MeshSolid::EdgeReport MeshSolid::edgeReport() const {
    if (indices.size() < 3) return {};
    struct Counts {
        std::int64_t forward = 0, backward = 0;
    };
    std::unordered_map<std::uint64_t, Counts> edges;
    edges.reserve(indices.size() / 2 + 1);
    auto add = [&edges](std::uint32_t p, std::uint32_t q) {
        // The smaller index goes in the upper half, so 2 to 5 and 5 to 2 share one entry and
        // differ only in the direction counted.
        const std::uint64_t key = (static_cast<std::uint64_t>(std::min(p, q)) << 32) | std::max(p, q);
        if (p < q) ++edges[key].forward;
        else ++edges[key].backward;
    };
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        add(indices[i], indices[i + 1]);
        add(indices[i + 1], indices[i + 2]);
        add(indices[i + 2], indices[i]);
    }
    EdgeReport report;
    for (const auto& [key, n] : edges) {
        // A sound edge is used once each way. One use is open; two uses in the same direction, or
        // more than two, are non-manifold.
        if (n.forward + n.backward == 1) ++report.open;
        else if (!(n.forward == 1 && n.backward == 1)) ++report.nonManifold;
    }
    return report;
}

} // namespace quarn
