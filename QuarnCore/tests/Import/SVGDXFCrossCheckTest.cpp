#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "QuarnCore/Import/DXF/DXFImporter.h"
#include "QuarnCore/Import/SVG/SVGImporter.h"

#include "ImportFixtures.h"

using namespace quarn;
using quarn::testing::importFixture;

namespace {

// The outline finely traced: the curve where the path has one, else its points.
std::vector<Vec2> outline(const VectorPath& p) {
    std::vector<Vec2> pts = p.curve() ? p.curve()->flattened(p.closed(), 0.0005) : p.points();
    if (p.closed() && !pts.empty()) pts.push_back(pts.front());
    return pts;
}

double distanceToPolyline(Vec2 q, const std::vector<Vec2>& line) {
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < line.size(); ++i) {
        const Vec2 a = line[i - 1], d = line[i] - a;
        const double len2 = d.x * d.x + d.y * d.y;
        const double t = len2 > 0 ? std::clamp(((q.x - a.x) * d.x + (q.y - a.y) * d.y) / len2, 0.0, 1.0) : 0.0;
        best = std::min(best, q.distance(a + d * t));
    }
    return best;
}

// The largest distance from a point of either outline to the other one.
double hausdorff(const std::vector<Vec2>& a, const std::vector<Vec2>& b) {
    double worst = 0;
    for (Vec2 q : a) worst = std::max(worst, distanceToPolyline(q, b));
    for (Vec2 q : b) worst = std::max(worst, distanceToPolyline(q, a));
    return worst;
}

// An SVG and the DXF that Inkscape's outline export wrote of it give the same outlines,
// although the DXF holds every cubic as a separate SPLINE record and every arc as cubics.
TEST(SVGDXFCrossCheck, InkscapeExportImportsToTheSameOutlines) {
    const auto svg = SVGImporter::importSVG(importFixture("crosscheck.svg"));
    const auto dxf = DXFImporter::importDXF(importFixture("crosscheck-inkscape.dxf"));
    ASSERT_EQ(svg.paths.size(), 5u); // rectangle, circle, curved path, open path, ellipse
    ASSERT_EQ(dxf.paths.size(), svg.paths.size());
    std::vector<bool> taken(dxf.paths.size(), false);
    for (const VectorPath& s : svg.paths) {
        const std::vector<Vec2> a = outline(s);
        std::size_t best = 0;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < dxf.paths.size(); ++j) {
            if (taken[j]) continue;
            const double d = hausdorff(a, outline(dxf.paths[j]));
            if (d < bestDistance) {
                bestDistance = d;
                best = j;
            }
        }
        taken[best] = true;
        EXPECT_LT(bestDistance, 0.01) << "SVG path with bounds " << s.bounds().minX << ", " << s.bounds().minY;
        EXPECT_EQ(dxf.paths[best].closed(), s.closed());
    }
}

} // namespace
