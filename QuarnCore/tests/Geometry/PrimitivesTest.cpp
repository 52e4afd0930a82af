/*
 * Checks the geometry value types (vectors, rectangles, affine transforms), the point-list
 * functions and the JSON forms by calling them on small literal inputs. The tests share no state,
 * so they can run in any order. Results that come out exactly in doubles are compared with
 * EXPECT_EQ, while rotated points go through a helper with an absolute tolerance. Many cases pin
 * down edge behaviour that callers may lean on: NaN, signed zero, empty rectangles, ties and
 * malformed JSON.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Transform2D.h"

using namespace quarn;
using nlohmann::json;

namespace {

void expectPrimitivePointNear(Vec2 a, Vec2 b, double tol = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

TEST(Vec2, Basics) {
    EXPECT_EQ(Vec2(1, 0).cross(Vec2(0, 1)), 1);
    EXPECT_EQ(Vec2(3, 4).length(), 5);
    EXPECT_EQ(Vec2(0, 0).normalized(), Vec2(0, 0));
    // The length is NaN here, so a guard that only tests for zero length would let NaN through.
    EXPECT_EQ(Vec2(NAN, 1).normalized(), Vec2(0, 0));
    // The parameter is not clamped to 0..1: 0 + (2 - 0) * 2 = 4 extrapolates past the end.
    EXPECT_EQ(Vec2(0, 0).lerp(Vec2(2, 2), 2), Vec2(4, 4));
    EXPECT_EQ(Vec2(0.0, 1) == Vec2(-0.0, 1), true);
    // Equal keys must hash alike, yet 0.0 and -0.0 differ in their bits, so hashing the raw bytes
    // would break unordered containers.
    EXPECT_EQ(std::hash<Vec2>{}(Vec2(0.0, 1)), std::hash<Vec2>{}(Vec2(-0.0, 1)));
    EXPECT_NE(Vec2(NAN, 0), Vec2(NAN, 0));
    EXPECT_EQ(Vec3(Vec2(1, 2), 3).xy(), Vec2(1, 2));
}

TEST(Rect2, EmptyAndUnion) {
    EXPECT_TRUE(Rect2::empty.isEmpty());
    EXPECT_TRUE(std::isinf(Rect2::empty.width()) && Rect2::empty.width() < 0);
    const Rect2 r(1, 2, 3, 4);
    EXPECT_EQ(Rect2::empty.unionWith(r), r);
    EXPECT_EQ(points::bounds({}), Rect2::empty);
    const Rect2 single = points::bounds({Vec2(1, 1)});
    EXPECT_FALSE(single.isEmpty());
    // Zero extent is not emptiness: a single point gives a valid rectangle of width 0.
    EXPECT_EQ(single.width(), 0);
    EXPECT_EQ(Rect2(Vec2(3, 0), Vec2(0, 5)), Rect2(Vec2(0, 5), Vec2(3, 0)));
}

TEST(Rect2, IntersectsAndContains) {
    const Rect2 a(0, 0, 1, 1);
    EXPECT_TRUE(a.intersects(Rect2(1, 0, 2, 1)));   // shared edge
    EXPECT_TRUE(a.intersects(Rect2(1, 1, 2, 2)));   // shared corner
    EXPECT_FALSE(a.intersects(Rect2(1.1, 0, 2, 1)));
    EXPECT_FALSE(a.intersects(Rect2::empty));
    EXPECT_FALSE(Rect2::empty.intersects(a));
    EXPECT_TRUE(a.contains(Vec2(1, 0.5)));
    EXPECT_TRUE(a.contains(Rect2::empty));
    // Shrinking a unit side by 0.6 at both ends leaves 1 - 1.2 = -0.2, which counts as empty.
    EXPECT_TRUE(a.expanded(-0.6).isEmpty());
}

TEST(Transform2D, ConcatenatingAppliesArgumentFirst) {
    const auto t = Transform2D::translation(10, 0);
    const auto u = Transform2D::scale(2, 2);
    // The argument acts first: (1, 1) scales to (2, 2), then moves to (12, 2). Swapped, it moves
    // to (11, 1), then scales to (22, 2).
    EXPECT_EQ(t.concatenating(u).apply(Vec2(1, 1)), Vec2(12, 2));
    EXPECT_EQ(u.concatenating(t).apply(Vec2(1, 1)), Vec2(22, 2));
    expectPrimitivePointNear(Transform2D::rotation(std::numbers::pi / 2).apply(Vec2(1, 0)), Vec2(0, 1));
    const Vec2 p(3, -7);
    expectPrimitivePointNear(Transform2D::rotationAbout(0.7, p).apply(p), p);
}

TEST(Transform2D, SimilarityAndIsometry) {
    struct Row { Transform2D t; bool similarity; bool isometry; const char* what; };
    // The skew row has axes with a dot product of 1e-4, but relative to 1000 * 1000 that is only
    // 1e-10, so the similarity tolerance must scale with the matrix.
    const Row rows[] = {
        {Transform2D::scale(2, 2), true, false, "uniform scale"},
        {Transform2D::scale(-1, 1), true, true, "mirror"},
        {Transform2D::scale(2, 3), false, false, "non-uniform"},
        {Transform2D(0, 0, 0, 0, 0, 0), true, false, "all zero"},
        {Transform2D(1000, 0, 1e-7, 1000, 5, 5), true, false, "large scale, tiny relative skew"},
        {Transform2D::rotation(0.3), true, true, "rotation"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.t.isSimilarity(), row.similarity) << row.what;
        EXPECT_EQ(row.t.isIsometry(), row.isometry) << row.what;
    }
    // Mirrors pass as isometries, so only the determinant's sign reveals flipped orientation.
    EXPECT_LT(Transform2D::scale(-1, 1).determinant(), 0);
    EXPECT_EQ(Transform2D::scale(4, 4).lengthScale(), 4);
}

TEST(PointList, AreaLengthContains) {
    const std::vector<Vec2> sq{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(points::signedArea(sq), 1);
    EXPECT_EQ(points::signedArea({sq.rbegin(), sq.rend()}), -1);
    EXPECT_EQ(points::length(sq, true), 4);
    EXPECT_EQ(points::length(sq, false), 3);
    EXPECT_TRUE(points::contains(sq, Vec2(0.5, 0.5)));
    EXPECT_FALSE(points::contains(sq, Vec2(1.5, 0.5)));
    EXPECT_FALSE(points::contains({{0, 0}, {1, 1}}, Vec2(0.5, 0.5)));
}

TEST(PointList, RotatedToStart) {
    const std::vector<Vec2> ring{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    EXPECT_EQ(points::rotatedToStart(ring, Vec2(2.1, 2.1)), (std::vector<Vec2>{{2, 2}, {0, 2}, {0, 0}, {2, 0}}));
    // (1, 0) is as near to (0, 0) as to (2, 0): the earlier point wins.
    EXPECT_EQ(points::rotatedToStart(ring, Vec2(1, 0)), ring);
    // The tied points sit after a farther one, so returning index 0 by default would fail.
    const std::vector<Vec2> tie{{5, 5}, {0, 1}, {0, -1}};
    EXPECT_EQ(points::rotatedToStart(tie, Vec2(0, 0)).front(), Vec2(0, 1));
}

TEST(PointList, DistanceSquaredToSegment) {
    EXPECT_EQ(distanceSquared(Vec2(3, 4), Vec2(0, 0), Vec2(0, 0)), 25);
    // The projection falls beyond the segment and is clamped to (2, 0), giving 3² + 1² = 10.
    EXPECT_EQ(distanceSquared(Vec2(5, 1), Vec2(0, 0), Vec2(2, 0)), 10);
    EXPECT_EQ(distanceSquared(Vec2(1, 3), Vec2(0, 0), Vec2(2, 0)), 9);
}

TEST(PrimitivesJson, RoundTripAndStrictReading) {
    const Transform2D t(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(Transform2D::fromJson(t.toJson()), t);
    EXPECT_EQ(Rect2::fromJson(Rect2(5, 5, 1, 1).toJson()), Rect2(5, 5, 1, 1));
    EXPECT_EQ(Vec3::fromJson(json::parse(R"({"x":1,"y":2,"z":3})")), Vec3(1, 2, 3));
    EXPECT_THROW(Vec2::fromJson(json::parse(R"({"x":1})")), DecodingError);
    EXPECT_THROW(Vec2::fromJson(json::parse("[1,2]")), DecodingError);
    EXPECT_THROW(Vec2::fromJson(json::parse(R"({"x":1,"y":"2"})")), DecodingError);
    // JSON has no infinity, so writing must throw.
    EXPECT_THROW(Vec2(INFINITY, 0).toJson(), EncodingError);
}

} // namespace
