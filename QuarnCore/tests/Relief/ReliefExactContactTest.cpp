// The finishing's tips against an exact drop of the ball onto the height
// map's triangles: the bench's relief and signs with sharp ridges.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"
#include "QuarnCore/Relief/Relief3DFinishingStrategy.h"
#include "ReliefFixture.h"

using namespace quarn;
using namespace quarn::testing;
using Footprint = ReliefSurface::Footprint;

namespace {

struct P3 {
    double x, y, z;
};

// A ball of radius R dropped along the vertical through (px, py) onto the
// triangles of one height map, each cell split in two. Its own geometry:
// the lowest tip that touches a vertex, an edge or a face.
class TriangleDropCutter {
public:
    // lower: each cell is split along the diagonal that keeps its two
    // triangles at or below the map's bilinear surface; otherwise above it.
    TriangleDropCutter(const HeightMap& map, Rect2 rect, double depth, bool lower)
        : map_(map), rect_(rect), depth_(depth), lower_(lower) {
        cw_ = rect.width() / static_cast<double>(map.width);
        ch_ = rect.height() / static_cast<double>(map.height);
    }

    double tip(double px, double py, double R) const {
        double best = -std::numeric_limits<double>::infinity();
        const double c0 = (px - R - rect_.minX) / cw_ - 1.5, c1 = (px + R - rect_.minX) / cw_ + 0.5;
        const double r0 = (rect_.maxY - py - R) / ch_ - 1.5, r1 = (rect_.maxY - py + R) / ch_ + 0.5;
        for (auto r = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(r0)));
             r + 1 < map_.height && r <= static_cast<std::int64_t>(std::ceil(r1)); ++r)
            for (auto c = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(c0)));
                 c + 1 < map_.width && c <= static_cast<std::int64_t>(std::ceil(c1)); ++c) {
                const P3 a = vertex(c, r), b = vertex(c + 1, r), d = vertex(c, r + 1), e = vertex(c + 1, r + 1);
                const double twist = a.z + e.z - b.z - d.z;
                // With twist > 0 the split b–d lies below the bilinear patch, a–e above it.
                if ((twist > 0) == lower_) {
                    best = std::max({best, triangle(a, b, d, px, py, R), triangle(b, e, d, px, py, R)});
                } else {
                    best = std::max({best, triangle(a, b, e, px, py, R), triangle(a, e, d, px, py, R)});
                }
            }
        return best;
    }

private:
    P3 vertex(std::int64_t c, std::int64_t r) const {
        const double v = map_.values[static_cast<std::size_t>(r * map_.width + c)];
        return {rect_.minX + (static_cast<double>(c) + 0.5) * cw_, rect_.maxY - (static_cast<double>(r) + 0.5) * ch_,
                (v - 1) * depth_};
    }

    static double atVertex(const P3& v, double px, double py, double R) {
        const double d2 = (v.x - px) * (v.x - px) + (v.y - py) * (v.y - py);
        if (d2 > R * R) return -std::numeric_limits<double>::infinity();
        return v.z + std::sqrt(R * R - d2) - R;
    }

    static double atEdge(const P3& a, const P3& b, double px, double py, double R) {
        const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z, len2 = dx * dx + dy * dy;
        if (len2 < 1e-18) return -std::numeric_limits<double>::infinity();
        const double len = std::sqrt(len2);
        const double t = ((px - a.x) * dx + (py - a.y) * dy) / len2;
        const double fx = a.x + t * dx - px, fy = a.y + t * dy - py, off2 = fx * fx + fy * fy;
        if (off2 > R * R) return -std::numeric_limits<double>::infinity();
        // In the edge's vertical plane the ball is a circle of radius s.
        const double s = std::sqrt(R * R - off2), m = dz / len, k = std::sqrt(1 + m * m);
        const double tc = t + s * m / (k * len);
        if (tc < 0 || tc > 1) return -std::numeric_limits<double>::infinity();
        return a.z + t * dz + s * k - R;
    }

    static double atFace(const P3& a, const P3& b, const P3& c, double px, double py, double R) {
        const P3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
        P3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = {n.x / l, n.y / l, n.z / l};
        if (n.z < 0) n = {-n.x, -n.y, -n.z};
        if (n.z < 1e-12) return -std::numeric_limits<double>::infinity();
        const double qx = px - R * n.x, qy = py - R * n.y;
        // Barycentric coordinates of the contact in the plan.
        const double det = u.x * v.y - u.y * v.x;
        const double s = ((qx - a.x) * v.y - (qy - a.y) * v.x) / det, t = (u.x * (qy - a.y) - u.y * (qx - a.x)) / det;
        if (s < 0 || t < 0 || s + t > 1) return -std::numeric_limits<double>::infinity();
        const double qz = a.z + s * u.z + t * v.z;
        return qz + R * n.z - R;
    }

    static double triangle(const P3& a, const P3& b, const P3& c, double px, double py, double R) {
        return std::max({atVertex(a, px, py, R), atVertex(b, px, py, R), atVertex(c, px, py, R),
                         atEdge(a, b, px, py, R), atEdge(b, c, px, py, R), atEdge(c, a, px, py, R),
                         atFace(a, b, c, px, py, R)});
    }

    const HeightMap& map_;
    Rect2 rect_;
    double depth_, cw_ = 0, ch_ = 0;
    bool lower_;
};

struct Gap {
    double below = 0;  // the deepest tip under the lower triangles' contact
    double above = 0;  // the highest tip over the upper triangles' contact
    double share = 0;  // of the points more than 0.001 mm under
};

// The tips at `count` points of `area` against both splits of the map.
Gap gapOf(const ReliefSurface& surface, const Footprint& footprint, Rect2 area, int count, double R) {
    const ReliefSurface::Entry& e = surface.entries.at(0);
    const TriangleDropCutter lower(e.map, e.rect, e.depth, true), upper(e.map, e.rect, e.depth, false);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(area.minX, area.maxX), y(area.minY, area.maxY);
    Gap g;
    int deep = 0;
    for (int i = 0; i < count; ++i) {
        const Vec2 p{x(random), y(random)};
        const double tip = surface.toolZ(p, footprint, 0);
        g.below = std::max(g.below, lower.tip(p.x, p.y, R) - tip);
        g.above = std::max(g.above, tip - upper.tip(p.x, p.y, R));
        if (lower.tip(p.x, p.y, R) - tip > 0.001) ++deep;
    }
    g.share = static_cast<double>(deep) / count;
    return g;
}

// A 3 mm ball at the finishing's own footprint spacing for the surface.
Footprint finishingFootprint(const ReliefSurface& s, bool exact) {
    const Tool ball = bit(ToolType::ballNose, 3);
    const double spacing = Relief3DFinishingStrategy::steps(ball, s.cellSize).footprintSpacing;
    return exact ? Footprint::exact(ball, spacing) : Footprint(ball, spacing);
}

TEST(ReliefExactContact, TheBenchReliefIsNotCutBelowItsSurface) {
    const auto fixture = BenchmarkFixtures::relief3DFinish(2);
    const auto& spec = fixture.specs.at(1);
    const ReliefSurface s(fixture.project, spec.pathIDs);
    ASSERT_EQ(s.entries.size(), 1u);
    // A window of the 400 x 300 mm relief, clear of its edges.
    const Rect2 area{150, 100, 180, 130};
    const Gap sampled = gapOf(s, finishingFootprint(s, false), area, 300, 1.5);
    const Gap exact = gapOf(s, finishingFootprint(s, true), area, 300, 1.5);
    // The samples alone stand below the contact; the search closes the gap.
    EXPECT_GT(sampled.below, 0.002);
    EXPECT_LE(exact.below, 0.001);
    EXPECT_LE(exact.above, 1e-5);
    std::printf("bench relief: samples alone %.4f mm below (%.0f %% of points past 0.001), "
                "with the search %.5f mm\n", sampled.below, sampled.share * 100, exact.below);
}

// Signs whose letters are bevelled to a sharp ridge: a roof along Y, a
// pyramid whose ridges run diagonally, and a ring whose ridge turns through
// every direction; 0.2 mm pixels, 10 mm deep.
TEST(ReliefExactContact, SharpRidgesAreNotCutBelow) {
    struct Case {
        const char* name;
        float (*height)(double x, double y);  // mm over the 40 x 40 mm frame, 0…1
    };
    const Case cases[] = {
        {"roof", [](double x, double) { return static_cast<float>(std::max(0.0, 1 - std::abs(x - 20.1) / 8)); }},
        {"pyramid",
         [](double x, double y) {
             return static_cast<float>(std::max(0.0, 1 - std::max(std::abs(x - 20), std::abs(y - 20)) / 10));
         }},
        {"ring",
         [](double x, double y) {
             const double r = std::hypot(x - 20, y - 20);
             return static_cast<float>(std::max(0.0, 1 - std::abs(r - 10) / 5));
         }},
    };
    for (const Case& c : cases) {
        const std::int64_t n = 200;
        const ReliefSurface s = surfaceOf(mapOf(n, n,
                                                [&](std::int64_t col, std::int64_t row) {
                                                    return c.height((static_cast<double>(col) + 0.5) * 0.2,
                                                                    40 - (static_cast<double>(row) + 0.5) * 0.2);
                                                }),
                                          {0, 0, 40, 40}, 10);
        const Rect2 area{4, 4, 36, 36};
        const Gap sampled = gapOf(s, finishingFootprint(s, false), area, 400, 1.5);
        const Gap exact = gapOf(s, finishingFootprint(s, true), area, 400, 1.5);
        EXPECT_GT(sampled.below, 0.002) << c.name;
        EXPECT_LE(exact.below, 0.001) << c.name;
        EXPECT_LE(exact.above, 1e-5) << c.name;
        std::printf("%s: samples alone %.4f mm below, with the search %.5f mm\n", c.name, sampled.below, exact.below);

        // Under a mask the tip climbs from the best samples instead: never
        // lower than they are, never over the surface.
        HeightMap masked = s.entries[0].map;
        masked.mask = HeightMap::Mask(static_cast<std::size_t>(n * n), 1);
        const ReliefSurface m = surfaceOf(std::move(masked), {0, 0, 40, 40}, 10);
        const Gap climbed = gapOf(m, finishingFootprint(m, true), area, 400, 1.5);
        EXPECT_LT(climbed.below, sampled.below / 4) << c.name;
        EXPECT_LE(climbed.above, 1e-5) << c.name;
        std::printf("%s under a mask: %.5f mm below\n", c.name, climbed.below);
    }
}

} // namespace
