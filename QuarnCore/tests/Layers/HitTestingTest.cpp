/*
 * Checks which path a click picks and which paths a selection rectangle encloses. Each test adds
 * paths to a fresh project and queries it with a point and a tolerance, or with a rectangle. An
 * edge within the tolerance is picked first, and failing that the smallest closed shape around the
 * point.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "QuarnCore/Project/Project.h"

using namespace quarn;

namespace {

VectorPath polyline(std::vector<Vec2> pts, bool closed) { return VectorPath(Uuid::random(), std::move(pts), closed); }

VectorPath rectangle(double x0, double y0, double x1, double y1) {
    return polyline({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true);
}

// A polygon of 64 corners whose edges run slightly inside the true circle; the first corner is
// exactly at (c.x + r, c.y).
VectorPath circle(Vec2 c, double r) {
    std::vector<Vec2> pts;
    for (int i = 0; i < 64; ++i) {
        const double t = 2 * std::numbers::pi * i / 64;
        pts.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
    }
    return polyline(std::move(pts), true);
}

struct Canvas : ::testing::Test {
    Project p;
    Uuid add(VectorPath v, std::optional<Uuid> layer = std::nullopt) {
        v.layerID = layer;
        // The order of adding matters, because a later path lies on top of the earlier ones.
        p.paths.push_back(v);
        return v.id;
    }
};

TEST_F(Canvas, AnEdgeCountsUpToTheToleranceInclusive) {
    const Uuid line = add(polyline({{0, 0}, {10, 0}}, false));
    EXPECT_EQ(p.hitTestPath({5, 0.5}, 0.5), line);
    EXPECT_EQ(p.hitTestPath({10.5, 0}, 0.5), line); // past the end, measured to the end point
    EXPECT_EQ(p.hitTestPath({5, 0.5000001}, 0.5), std::nullopt);
}

TEST_F(Canvas, NearestEdgeWinsAndTiesGoToThePathOnTop) {
    const Uuid lower = add(polyline({{0, 0}, {10, 0}}, false));
    const Uuid upper = add(polyline({{0, 0}, {10, 0}}, false));
    const Uuid nearer = add(polyline({{0, 0.8}, {10, 0.8}}, false));
    // The two lines at y = 0 are 0.3 away and the one at 0.8 is 0.5 away. At y = 0.5 the distances
    // swap.
    EXPECT_EQ(p.hitTestPath({5, 0.3}, 1), upper); // same distance: the later path is on top
    EXPECT_EQ(p.hitTestPath({5, 0.5}, 1), nearer);
    (void)lower;
}

TEST_F(Canvas, InsideShapesTheSmallestClosedOneIsPicked) {
    const Uuid outer = add(rectangle(0, 0, 100, 100));
    const Uuid inner = add(circle({50, 50}, 10));
    add(polyline({{20, 20}, {80, 20}, {80, 80}, {20, 80}}, false)); // open: its inside is never a hit
    // No edge is within 1 here, so the choice falls to the closed shapes around the point, and the
    // circle is smaller than the rectangle.
    EXPECT_EQ(p.hitTestPath({52, 50}, 1), inner);
    EXPECT_EQ(p.hitTestPath({10, 50}, 1), outer);
    EXPECT_EQ(p.hitTestPath({50, 70}, 1), outer);
    EXPECT_EQ(p.hitTestPath({150, 50}, 1), std::nullopt);
}

TEST_F(Canvas, AnOpenPathEnclosesNothing) {
    add(polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false));
    // The nearest edge is 5 away, so just an inside test could give a hit, and an open path has
    // none.
    EXPECT_EQ(p.hitTestPath({5, 5}, 1), std::nullopt);
}

TEST_F(Canvas, DegenerateEdges) {
    // A zero-length edge measures to its point.
    const Uuid dot = add(polyline({{3, 3}, {3, 3}}, false));
    EXPECT_EQ(p.hitTestPath({3, 3.9}, 1), dot);
    // A closed two-point path has two edges (there and back) but no inside.
    const Uuid twoPoint = add(polyline({{20, 0}, {30, 10}}, true));
    // The point is about 0.35 from the line, while the next one is about 2.8 away and could be hit
    // only through an inside.
    EXPECT_EQ(p.hitTestPath({25, 5.5}, 1), twoPoint);
    EXPECT_EQ(p.hitTestPath({29, 5}, 1), std::nullopt);
}

TEST_F(Canvas, LockedAndHiddenLayersAreNeverPickedOrEnclosed) {
    const Uuid locked = p.addLayer(std::string("locked")), hidden = p.addLayer(std::string("hidden"));
    // The new layers are at 1 and 2 because the project already starts with one.
    p.layers.mutate()[1].locked = true;
    p.layers.mutate()[2].visible = false;
    const Uuid below = add(rectangle(0, 0, 100, 100));
    add(circle({50, 50}, 10), locked);
    add(polyline({{0, 5}, {100, 5}}, false), hidden);
    EXPECT_EQ(p.hitTestPath({50, 50}, 1), below); // not the locked circle's inside
    EXPECT_EQ(p.hitTestPath({60, 50}, 1), below); // not the locked circle's edge
    EXPECT_EQ(p.hitTestPath({50, 5}, 1), below);  // not the hidden line: the rectangle's inside
    EXPECT_EQ(p.pathIDsEnclosedBy({-1, -1, 101, 101}), (std::vector<Uuid>{below}));
}

TEST_F(Canvas, EnclosureNeedsTheWholeBoundsInsideEdgesIncluded) {
    const Uuid a = add(rectangle(0, 0, 10, 10));
    const Uuid b = add(rectangle(5, 5, 20, 20));
    const Uuid c = add(rectangle(1, 1, 2, 2));
    // The rectangle matches the bounds of a exactly, so shared edges count as inside. b sticks out
    // and is left out, and the result keeps the path order.
    EXPECT_EQ(p.pathIDsEnclosedBy({0, 0, 10, 10}), (std::vector<Uuid>{a, c}));
    EXPECT_EQ(p.pathIDsEnclosedBy({0, 0, 20, 20}), (std::vector<Uuid>{a, b, c}));
    EXPECT_TRUE(p.pathIDsEnclosedBy({0, 0, 1.5, 1.5}).empty());
}

TEST_F(Canvas, CurvedPathsUseTheirExactBounds) {
    // A half circle bulging up to y = 5: its bounds reach the top of the arc.
    VectorPath arc(Uuid::random(), PathCurve({0, 0}, {PathSegment::arc({10, 0}, -1)}), false);
    // The two end points alone would give a flat box at y = 0, so the height has to come from the
    // arc itself.
    const Rect2 b = arc.bounds();
    add(arc);
    EXPECT_EQ(p.pathIDsEnclosedBy(b), (std::vector<Uuid>{arc.id}));
    // Shrinking the rectangle by 0.01 leaves the arc's bounds sticking out, which is enough to
    // lose it.
    EXPECT_EQ(p.pathIDsEnclosedBy(b.expanded(-0.01)).size(), 0u);
}

} // namespace
