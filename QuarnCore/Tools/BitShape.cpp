/*
 * Builds the display shape of a bit in two steps. outline samples the tool's profile from the tip
 * outwards, adds the cutting part, any neck and the shank, and ends on the axis. lathe then turns
 * such a list of points about the z axis into a triangle mesh, and relies on their order for
 * normals that face outwards.
 */
#include "QuarnCore/Tools/BitShape.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "QuarnCore/Project/Tool.h"

namespace quarn::BitShape {

double shankDiameter(const Tool& tool) { return tool.diameter > 13 ? 12.7 : 6.35; }

// Pointed types get a short band above their profile. Straight ones get 2.5 diameters, held
// between 8 and 32 mm but at least 1 mm above the profile: 6.35 mm gives 15.875, 2 mm gives 8 and
// 20 mm gives 32, if the profile is low.
double cuttingHeight(const Tool& tool) {
    const double d = tool.diameter;
    const double h = tool.profileHeight(d / 2).value_or(0);
    switch (tool.type) {
    case ToolType::vBit:
    case ToolType::drill:
    case ToolType::engraving:
    case ToolType::chamfer:
    case ToolType::taperedBallNose: return h + std::max(d / 4, 2.0);
    case ToolType::roundover:
    case ToolType::form: return std::max(h, 0.35 * d) + 1;
    case ToolType::keyhole: return std::max(d / 4, 1.5);
    case ToolType::endMill:
    case ToolType::ballNose:
    case ToolType::radiusedEndMill:
    case ToolType::laser: break;
    }
    return std::max(std::min(std::max(2.5 * d, 8.0), 32.0), h + 1);
}

std::vector<Vec2> outline(const Tool& tool, double length, int samples) {
    const int n = std::max(samples, 1);
    const double d = tool.diameter;
    // The floor keeps a tiny or zero diameter from collapsing the shape onto the axis.
    const double r = std::max(d / 2, 0.05);
    const double rs = shankDiameter(tool) / 2;
    std::vector<Vec2> pts;
    for (int i = 0; i <= n; ++i) {
        const double x = i * r / n;
        pts.push_back({x, tool.profileHeight(x).value_or(0)});
    }
    const double top = std::max(pts.back().y, cuttingHeight(tool));
    if (tool.type == ToolType::keyhole) {
        // Without a stated neck diameter the neck is half the head's radius; a stated one can't be
        // wider than the head.
        const double neck = tool.neckDiameter > 0 ? std::min(tool.neckDiameter / 2, r) : r / 2;
        const double n1 = top + std::max(0.4 * d, 3.0);
        pts.push_back({r, top});
        pts.push_back({neck, top});
        pts.push_back({neck, n1});
        pts.push_back({rs, n1 + 0.5});
    } else {
        pts.push_back({r, top});
        // The step to the shank rises as far as it moves sideways, a 45 degree cone, but by at
        // least 0.5 mm. A 12 mm bit goes from radius 6 to 3.175 over 2.825 mm. Differences up to
        // 0.05 mm get no step.
        if (std::abs(rs - r) > 0.05) pts.push_back({rs, top + std::max(std::abs(rs - r), 0.5)});
    }
    // A length too short for the bit is raised, leaving at least 5 mm of shank.
    const double t = std::max(length, pts.back().y + 5);
    pts.push_back({rs, t});
    pts.push_back({0, t});
    // A running maximum, so the outline never turns back down.
    for (std::size_t i = 1; i < pts.size(); ++i) pts[i].y = std::max(pts[i].y, pts[i - 1].y);
    return pts;
}

Mesh lathe(const std::vector<Vec2>& profile, int sides) {
    if (profile.empty() || sides < 1) throw std::invalid_argument("a lathe needs a profile and a side");
    const std::size_t m = profile.size();
    // One extra vertex per ring repeats the first angle, so the last side needs no wrap-around.
    // Three points and 8 sides give 27 vertices and 32 triangles.
    const std::size_t ring = static_cast<std::size_t>(sides) + 1;
    // Dividing instead of multiplying tests the vertex count without overflowing.
    if (m > std::numeric_limits<std::uint32_t>::max() / ring) throw std::invalid_argument("too many vertices");
    Mesh mesh;
    mesh.positions.reserve(m * ring);
    mesh.normals.reserve(m * ring);
    for (std::size_t k = 0; k < m; ++k) {
        // The direction is taken between the neighbouring points, or from one side at the ends,
        // and turned a quarter to give the normal: a rising wall faces outwards, a flat tip faces
        // down. Coinciding neighbours fall back to a radial normal.
        const Vec2 t = profile[std::min(k + 1, m - 1)] - profile[k > 0 ? k - 1 : 0];
        const double len = std::hypot(t.x, t.y);
        const double nr = len > 1e-9 ? t.y / len : 1.0;
        const double nz = len > 1e-9 ? -t.x / len : 0.0;
        for (int i = 0; i <= sides; ++i) {
            const double a = static_cast<double>(i) / sides * 2 * M_PI;
            const double c = std::cos(a), s = std::sin(a);
            mesh.positions.push_back({static_cast<float>(profile[k].x * c), static_cast<float>(profile[k].x * s),
                                      static_cast<float>(profile[k].y)});
            mesh.normals.push_back({static_cast<float>(nr * c), static_cast<float>(nr * s), static_cast<float>(nz)});
        }
    }
    for (std::size_t k = 0; k + 1 < m; ++k)
        for (int j = 0; j < sides; ++j) {
            const auto g = static_cast<std::uint32_t>(k * ring + static_cast<std::size_t>(j));
            const auto c = static_cast<std::uint32_t>(g + ring);
            // Two triangles per face, wound counterclockwise as seen from outside to agree with
            // the normals.
            mesh.indices.insert(mesh.indices.end(), {g, g + 1, c + 1, g, c + 1, c});
        }
    return mesh;
}

} // namespace quarn::BitShape
