#pragma once

// Checks that triangles over a height grid draw the surface the grid's quads
// make (each quad split along its flatter diagonal, a quad with all corners
// at or below `through` left out): every triangle faces up, the triangles
// cover the kept quads once, they meet edge to edge with no crack, and the
// height they give at any point is the quads' own.

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quarn::testing {

inline std::string gridSurfaceFault(std::span<const std::array<float, 3>> p, int cols, int rows,
                                    const std::vector<std::uint32_t>& triangles, float through) {
    auto z = [&](int c, int r) { return p[static_cast<std::size_t>(r) * cols + c][2]; };
    auto kept = [&](int c, int r) {
        return c >= 0 && r >= 0 && c < cols - 1 && r < rows - 1 &&
               !(z(c, r) <= through && z(c + 1, r) <= through && z(c, r + 1) <= through && z(c + 1, r + 1) <= through);
    };
    if (triangles.size() % 3) return "not whole triangles";
    const double cell = p.size() > 1 ? p[1][0] - p[0][0] : 1;
    double area = 0;
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
    for (std::size_t t = 0; t < triangles.size(); t += 3) {
        const auto& a = p[triangles[t]];
        const auto& b = p[triangles[t + 1]];
        const auto& c = p[triangles[t + 2]];
        const double twice = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        if (twice <= 0) return "triangle " + std::to_string(t / 3) + " does not face up";
        area += twice / 2;
        for (int k = 0; k < 3; ++k) ++edges[{triangles[t + k], triangles[t + (k + 1) % 3]}];
    }
    int keptQuads = 0;
    double perimeter = 0;
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < cols; ++c) {
            if (!kept(c, r)) continue;
            ++keptQuads;
            perimeter += !kept(c - 1, r) + !kept(c + 1, r) + !kept(c, r - 1) + !kept(c, r + 1);
        }
    if (std::abs(area - keptQuads * cell * cell) > 1e-3 * cell * cell) return "the triangles cover another area";
    // Every edge inside is met once each way; what is met once is the kept
    // quads' border, no longer: a crack or a T-junction would add to it.
    double open = 0;
    for (const auto& [e, n] : edges) {
        if (n > 1) return "an edge is drawn twice the same way";
        if (edges.count({e.second, e.first})) continue;
        open += std::hypot(p[e.first][0] - p[e.second][0], p[e.first][1] - p[e.second][1]);
    }
    if (std::abs(open - perimeter * cell) > 1e-3 * cell) return "the triangles do not meet edge to edge";
    // Heights at points inside each quad, against the quad's own split.
    for (std::size_t t = 0; t < triangles.size(); t += 3) {
        const auto& a = p[triangles[t]];
        const auto& b = p[triangles[t + 1]];
        const auto& c = p[triangles[t + 2]];
        for (const auto& [u, v] : {std::pair{1.0 / 3, 1.0 / 3}, std::pair{0.6, 0.2}, std::pair{0.2, 0.7}}) {
            const double x = a[0] + u * (b[0] - a[0]) + v * (c[0] - a[0]);
            const double y = a[1] + u * (b[1] - a[1]) + v * (c[1] - a[1]);
            const double h = a[2] + u * (b[2] - a[2]) + v * (c[2] - a[2]);
            const int qc = std::min(static_cast<int>(x / cell), cols - 2), qr = std::min(static_cast<int>(y / cell), rows - 2);
            if (!kept(qc, qr)) return "a triangle lies over a quad left out";
            const double fx = x / cell - qc, fy = y / cell - qr;
            const double za = z(qc, qr), zb = z(qc + 1, qr), zd = z(qc, qr + 1), ze = z(qc + 1, qr + 1);
            double want;
            if (std::abs(zb - zd) < std::abs(za - ze))
                want = fx + fy <= 1 ? za + fx * (zb - za) + fy * (zd - za) : ze + (1 - fx) * (zd - ze) + (1 - fy) * (zb - ze);
            else
                want = fx >= fy ? za + fx * (zb - za) + fy * (ze - zb) : za + fy * (zd - za) + fx * (ze - zd);
            if (std::abs(want - h) > 1e-4) return "the surface's height differs at a point of triangle " + std::to_string(t / 3);
        }
    }
    return {};
}

} // namespace quarn::testing
