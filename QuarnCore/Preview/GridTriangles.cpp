/*
 * Turns a grid of vertex heights into a list of triangle indices, merging flat square blocks and
 * drawing the rest quad by quad. The recursion starts at tile size, tries to draw a block whole
 * and otherwise quarters it until single quads are left. A whole grid is cut into bands of one
 * tile row each, which are filled in parallel and joined in band order, so the result doesn't
 * depend on which band finishes first.
 */
#include "QuarnCore/Preview/GridTriangles.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/GenerationContext/detail/PreviewParallel.h"

namespace quarn::GridTriangles {

namespace {

// Works on the caller's vertices and appends to the caller's vector, so it must not outlive them.
// quadCols and quadRows are exclusive ends in quads: a grid 5 vertices wide has quads 0 to 3, so
// quadCols is at most 4.
struct Walk {
    std::span<const std::array<float, 3>> p;
    int cols, quadCols, quadRows;
    float through;
    std::vector<std::uint32_t>& out;

    float z(int c, int r) const { return p[static_cast<std::size_t>(r) * cols + c][2]; }
    std::uint32_t at(int c, int r) const { return static_cast<std::uint32_t>(r * cols + c); }

    // Corners a and b lie on row r, d and e above them on row r + 1. With heights 0, 0, 0 and -5
    // for a, b, d and e, the b-d difference of 0 is below the a-e difference of 5, so the split
    // runs along b-d and triangle a, b, d stays flat. On a tie the split runs along a-e.
    void quad(int c, int r) {
        const std::uint32_t a = at(c, r), b = a + 1, d = at(c, r + 1), e = d + 1;
        const float za = p[a][2], zb = p[b][2], zd = p[d][2], ze = p[e][2];
        if (za <= through && zb <= through && zd <= through && ze <= through) return;
        if (std::abs(zb - zd) < std::abs(za - ze))
            out.insert(out.end(), {a, b, d, b, e, d});
        else
            out.insert(out.end(), {a, b, e, a, e, d});
    }

    // Compares exactly, without tolerance, over (s + 1) × (s + 1) vertices, borders included; the
    // fan can replace the quads because no vertex leaves the plane.
    bool level(int c0, int r0, int s) const {
        const float h = z(c0, r0);
        for (int r = r0; r <= r0 + s; ++r)
            for (int c = c0; c <= c0 + s; ++c)
                if (z(c, r) != h) return false;
        return true;
    }

    // Counter-clockwise seen from above, as the quads' triangles are.
    void fan(int c0, int r0, int s) {
        // A fan has 4 × s triangles against 2 × s × s for the quads: 16 instead of 32 at s = 4,
        // 128 instead of 2048 at s = 32.
        const std::uint32_t centre = at(c0 + s / 2, r0 + s / 2);
        std::uint32_t previous = at(c0, r0);
        auto to = [&](int c, int r) {
            const std::uint32_t v = at(c, r);
            out.insert(out.end(), {centre, previous, v});
            previous = v;
        };
        // The four loops go round the border and end at the starting corner, which closes the fan.
        for (int c = c0 + 1; c <= c0 + s; ++c) to(c, r0);
        for (int r = r0 + 1; r <= r0 + s; ++r) to(c0 + s, r);
        for (int c = c0 + s - 1; c >= c0; --c) to(c, r0 + s);
        for (int r = r0 + s - 1; r >= r0; --r) to(c0, r);
    }

    // A block reaching past the last quad is quartered rather than fanned, and the quarters lying
    // wholly outside return at once. With 10 quad columns, a block of 8 at column 8 shrinks to one
    // of 2, which is below smallestBlock and ends as single quads.
    void block(int c0, int r0, int s) {
        if (c0 >= quadCols || r0 >= quadRows) return;
        if (s >= smallestBlock && c0 + s <= quadCols && r0 + s <= quadRows && level(c0, r0, s)) {
            if (z(c0, r0) > through) fan(c0, r0, s);
            return;
        }
        if (s == 1) {
            quad(c0, r0);
            return;
        }
        const int h = s / 2;
        block(c0, r0, h);
        block(c0 + h, r0, h);
        block(c0, r0 + h, h);
        block(c0 + h, r0 + h, h);
    }
};

} // namespace

void append(std::span<const std::array<float, 3>> positions, int cols, int rows, int c0, int r0, int c1, int r1,
            std::vector<std::uint32_t>& out, float through, int tile) {
    if (cols < 2 || rows < 2) return;
    Walk walk{positions, cols, std::min(c1 + 1, cols - 1), std::min(r1 + 1, rows - 1), through, out};
    for (int r = r0; r <= r1 && r < rows - 1; r += tile)
        for (int c = c0; c <= c1 && c < cols - 1; c += tile) walk.block(c, r, tile);
}

std::vector<std::uint32_t> of(std::span<const std::array<float, 3>> positions, int cols, int rows, float through,
                              int tile) {
    if (cols < 2 || rows < 2) return {};
    // Rounds rows - 1 quad rows up to whole tiles: 65 rows with tile 32 give 63 / 32 + 1 = 2
    // bands, 66 rows give 3.
    const int bands = (rows - 2) / tile + 1;
    std::vector<std::vector<std::uint32_t>> parts(static_cast<std::size_t>(bands));
    // A band writes to its own vector, so the parallel calls need no lock.
    preview::forEachRow(bands, [&](std::int64_t b) {
        const int r0 = static_cast<int>(b) * tile;
        append(positions, cols, rows, 0, r0, cols - 2, std::min(r0 + tile - 1, rows - 2),
               parts[static_cast<std::size_t>(b)], through, tile);
    });
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    std::vector<std::uint32_t> all;
    all.reserve(total);
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace quarn::GridTriangles
