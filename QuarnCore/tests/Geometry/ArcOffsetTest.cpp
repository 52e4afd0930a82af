#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Geometry/ArcOffset.h"

using namespace quarn;
using namespace quarn::ArcOffset;

namespace {

using std::numbers::pi;

void expectOffsetPointNear(Vec2 a, Vec2 b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol) << "(" << a.x << ", " << a.y << ") vs (" << b.x << ", " << b.y << ")";
    EXPECT_NEAR(a.y, b.y, tol) << "(" << a.x << ", " << a.y << ") vs (" << b.x << ", " << b.y << ")";
}

// Every piece begins where the previous one ended, the last closing the ring.
void expectClosedChain(const Chain& chain, double tol = 1e-9) {
    ASSERT_FALSE(chain.empty());
    for (std::size_t i = 0; i < chain.size(); ++i) {
        SCOPED_TRACE(i);
        expectOffsetPointNear(chain[i].b, chain[(i + 1) % chain.size()].a, tol);
    }
}

// An arc's parameter at a point from the library's arc tangent and
// remainder, a hair before the start read as before it.
double libraryParameter(const Piece& arc, Vec2 p) {
    double diff = std::atan2(p.y - arc.c.y, p.x - arc.c.x) - arc.a0;
    if (!(arc.sweep > 0)) diff = -diff;
    diff = std::fmod(diff, 2 * pi);
    if (diff < 0) diff += 2 * pi;
    if (diff > 2 * pi - 1e-9) diff -= 2 * pi;
    return arc.sweep == 0 ? 0 : diff / std::abs(arc.sweep);
}

Chain squareChain(double x0, double y0, double size) {
    return pieces(PathCurve::polyline({{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}}, true),
                  0.002);
}

TEST(ArcPiece, FromBulgeAndGeometry) {
    // Half circle from (1, 0) to (-1, 0) counter-clockwise, through (0, 1).
    const Piece half = Piece::from({1, 0}, {-1, 0}, 1);
    ASSERT_TRUE(half.isArc());
    expectOffsetPointNear(half.c, {0, 0});
    EXPECT_NEAR(half.r, 1, 1e-12);
    EXPECT_NEAR(half.sweep, pi, 1e-12);
    EXPECT_NEAR(half.length(), pi, 1e-12);
    expectOffsetPointNear(half.pointAt(0.5), {0, 1});
    expectOffsetPointNear(half.startTangent(), {0, 1});
    expectOffsetPointNear(half.endTangent(), {0, -1});
    EXPECT_NEAR(half.parameter({0, 1}), 0.5, 1e-12);
    EXPECT_NEAR(half.parameter({0, -1}), 1.5, 1e-12); // not clamped: the far side of the circle
    EXPECT_NEAR(half.distance({0, 3}), 2, 1e-12);     // through the span: radial distance
    EXPECT_NEAR(half.distance({0, -3}), std::sqrt(10.0), 1e-12); // outside the span: nearest end
    const Rect2 box = half.bounds();
    EXPECT_NEAR(box.minX, -1, 1e-12);
    EXPECT_NEAR(box.maxX, 1, 1e-12);
    EXPECT_NEAR(box.minY, 0, 1e-12);
    EXPECT_NEAR(box.maxY, 1, 1e-12);

    // The same travelled backwards runs clockwise over the same points.
    const Piece back = half.reversed();
    EXPECT_EQ(back.a, half.b);
    EXPECT_NEAR(back.sweep, -pi, 1e-12);
    expectOffsetPointNear(back.pointAt(0.25), half.pointAt(0.75));
    expectOffsetPointNear(back.startTangent(), -half.endTangent());

    // No arc from a zero bulge, a vanishing chord or a bulge that is not a number.
    for (const Piece& p : {Piece::from({0, 0}, {1, 0}, 0), Piece::from({0, 0}, {1e-13, 0}, 1),
                           Piece::from({0, 0}, {1, 0}, NAN), Piece::from({0, 0}, {1, 0}, INFINITY)}) {
        EXPECT_FALSE(p.isArc());
        EXPECT_EQ(p.c, Vec2());
        EXPECT_EQ(p.sweep, 0);
    }
    EXPECT_EQ(Piece::line({0, 0}, {0, 0}).startTangent(), Vec2());
    EXPECT_EQ(Piece::line({2, 0}, {4, 0}).parameter({5, 7}), 1.5);
    EXPECT_EQ(Piece::line({2, 0}, {2, 0}).parameter({5, 7}), 0);
}

TEST(ArcPiece, ParameterJustBeforeStartIsSlightlyNegative) {
    for (double sweep : {pi / 2, -pi / 2, 3.0}) {
        SCOPED_TRACE(sweep);
        const Piece arc{{}, {}, {0, 0}, 2, 0.3, sweep};
        const double before = 0.3 - (sweep > 0 ? 1e-10 : -1e-10);
        const double t = arc.parameter(Vec2(std::cos(before), std::sin(before)) * 2);
        EXPECT_LT(t, 0);
        EXPECT_GT(t, -1e-9);
        EXPECT_FALSE(arc.spans(Vec2(std::cos(before), std::sin(before)) * 2));
        EXPECT_NEAR(arc.parameter(arc.pointAt(1)), 1, 1e-12);
    }
}

TEST(ArcPiece, BoundsOfArcsCrossingAxes) {
    struct Case {
        double a0, sweep;
        Rect2 expected;
    };
    const Case cases[] = {
        {-pi / 4, pi / 2, {std::cos(pi / 4), -std::sin(pi / 4), 1, std::sin(pi / 4)}}, // through angle 0
        {pi / 4, pi, {-1, -std::sin(pi / 4), std::cos(pi / 4), 1}},                      // through π/2 and π
        {pi / 4, -pi / 2, {std::cos(pi / 4), -std::sin(pi / 4), 1, std::sin(pi / 4)}},   // clockwise through 0
        {0.1, 0.2, {std::cos(0.3), std::sin(0.1), std::cos(0.1), std::sin(0.3)}},        // no extreme inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a0);
        Piece arc{{std::cos(c.a0), std::sin(c.a0)}, {std::cos(c.a0 + c.sweep), std::sin(c.a0 + c.sweep)}, {0, 0}, 1,
                  c.a0, c.sweep};
        const Rect2 b = arc.bounds();
        EXPECT_NEAR(b.minX, c.expected.minX, 1e-12);
        EXPECT_NEAR(b.minY, c.expected.minY, 1e-12);
        EXPECT_NEAR(b.maxX, c.expected.maxX, 1e-12);
        EXPECT_NEAR(b.maxY, c.expected.maxY, 1e-12);
    }
}

TEST(ArcPieces, CurvesBecomeClosedChains) {
    // A single line goes there and back.
    const Chain line = pieces(PathCurve({0, 0}, {PathSegment::line({5, 0})}), 0.01);
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[1], Piece::line({5, 0}, {0, 0}));

    // An end within 1e-9 of the start needs no closing piece; a farther one does.
    const PathCurve almost({0, 0}, {PathSegment::line({4, 0}), PathSegment::line({4, 4}),
                                    PathSegment::line({5e-10, 0})});
    EXPECT_EQ(pieces(almost, 0.01).size(), 3u);
    const PathCurve open({0, 0}, {PathSegment::line({4, 0}), PathSegment::line({4, 4})});
    const Chain closed = pieces(open, 0.01);
    ASSERT_EQ(closed.size(), 3u);
    EXPECT_EQ(closed[2], Piece::line({4, 4}, {0, 0}));

    // Degenerate arcs are lines; zero-length segments vanish.
    const PathCurve mixed({0, 0}, {PathSegment::arc({2, 0}, 0), PathSegment::line({2, 0}),
                                   PathSegment::arc({2, 2}, 1), PathSegment::arc({2, 2 + 1e-13}, 1)});
    const Chain mc = pieces(mixed, 0.01);
    ASSERT_EQ(mc.size(), 3u);
    EXPECT_FALSE(mc[0].isArc());
    EXPECT_TRUE(mc[1].isArc());
    EXPECT_FALSE(mc[2].isArc());
    expectClosedChain(mc);

    // A cubic collapsed onto its start gives nothing; a straight one a single line.
    EXPECT_TRUE(biarcs({1, 1}, {1, 1}, {1, 1 + 1e-10}, {1, 1}, 0.01).empty());
    const Chain straight = biarcs({0, 0}, {1, 0}, {2, 0}, {3, 0}, 0.01);
    ASSERT_EQ(straight.size(), 1u);
    EXPECT_EQ(straight[0], Piece::line({0, 0}, {3, 0}));

    // Round trip through a curve keeps every piece.
    const Chain circle = pieces(PathCurve::circle({3, 4}, 2), 0.01);
    ASSERT_EQ(circle.size(), 2u);
    const Chain again = pieces(curve(circle), 0.01);
    ASSERT_EQ(again.size(), circle.size());
    for (std::size_t i = 0; i < circle.size(); ++i) {
        expectOffsetPointNear(again[i].c, circle[i].c, 1e-12);
        EXPECT_NEAR(again[i].sweep, circle[i].sweep, 1e-12);
    }
}

// Largest distance of the cubic's points (densely sampled) from the chain.
double cubicError(const Chain& chain, Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p3) {
    double worst = 0;
    for (int k = 0; k <= 400; ++k) {
        const double t = k / 400.0, s = 1 - t;
        const Vec2 q = p0 * (s * s * s) + c1 * (3 * s * s * t) + c2 * (3 * s * t * t) + p3 * (t * t * t);
        double best = INFINITY;
        for (const Piece& p : chain) best = std::min(best, p.distance(q));
        worst = std::max(worst, best);
    }
    return worst;
}

struct CubicCase {
    const char* name;
    Vec2 p0, c1, c2, p3;
};

TEST(Biarcs, FollowCubicsWithinTolerance) {
    const CubicCase cases[] = {
        {"gentle", {0, 0}, {3, 4}, {7, 4}, {10, 0}},
        {"s-bend", {0, 0}, {10, 10}, {0, 10}, {10, 0}},
        {"cusp-like", {0, 0}, {10, 5}, {0, 5}, {10, 0}},
        {"coincident control", {0, 0}, {0, 0}, {5, 5}, {10, 0}},
        {"loop", {0, 0}, {12, 8}, {-2, 8}, {10, 0}},
    };
    for (const CubicCase& c : cases) {
        for (double tol : {0.1, 0.002}) {
            SCOPED_TRACE(std::string(c.name) + " tol " + std::to_string(tol));
            const Chain chain = biarcs(c.p0, c.c1, c.c2, c.p3, tol);
            ASSERT_FALSE(chain.empty());
            expectOffsetPointNear(chain.front().a, c.p0, 1e-12);
            expectOffsetPointNear(chain.back().b, c.p3, 1e-12);
            for (std::size_t i = 1; i < chain.size(); ++i) expectOffsetPointNear(chain[i].a, chain[i - 1].b, 1e-9);
            // The fit is checked at 15 points per biarc; between them it may stray a little more.
            EXPECT_LT(cubicError(chain, c.p0, c.c1, c.c2, c.p3), tol * 1.5);
        }
    }
}

// Distance from q to the convex hull of the four points: none inside a
// triangle of three of them, else the nearest segment between two.
double hullGap(const std::array<Vec2, 4>& p, Vec2 q) {
    const auto side = [](Vec2 o, Vec2 a, Vec2 b) { return (a - o).cross(b - o); };
    for (std::size_t skip = 0; skip < 4; ++skip) {
        std::vector<Vec2> t;
        for (std::size_t k = 0; k < 4; ++k)
            if (k != skip) t.push_back(p[k]);
        const double s0 = side(t[0], t[1], q), s1 = side(t[1], t[2], q), s2 = side(t[2], t[0], q);
        if (side(t[0], t[1], t[2]) != 0 && ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0))) return 0;
    }
    double best = INFINITY;
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = i + 1; j < 4; ++j) {
            const Vec2 ab = p[j] - p[i];
            const double t = ab.lengthSquared() > 0 ? std::clamp((q - p[i]).dot(ab) / ab.lengthSquared(), 0.0, 1.0) : 0;
            best = std::min(best, q.distance(p[i] + ab * t));
        }
    return best;
}

// Cubics of CAD exports that once became half circles, whatever their size,
// direction and turn: the fit stays within its cubic's control hull grown by
// the tolerance and within twice the tolerance of the cubic.
TEST(Biarcs, StayWithinTheControlHull) {
    const CubicCase cases[] = {
        {"SIM-card holder, 0.0007 mm", {-5.00000000001, 0.7559323754200099}, {-5.00000000001, 0.7559319384374997},
         {-4.99999999998352, 0.7566053234505011}, {-5.0, 0.756604886467991}},
        {"SIM-card holder, its neighbour", {-5.073222061714647, 0.8218488483952304}, {-5.026338727493503, 0.8043666275695783},
         {-5.00000000001, 0.7806557953702464}, {-5.00000000001, 0.7559323754200099}},
        {"package corner", {2.2, -4.75}, {2.2, -4.750722566}, {2.19999217, -4.751443179}, {2.199976629, -4.752161869}},
        {"package corner, doubled back", {2.2, -4.75}, {2.200015541, -4.74928131}, {2.199976629, -4.752884435},
         {2.199976629, -4.752161869}},
        {"keyboard case, 0.00117 mm", {-99.68136333807831, 19.121467395063174}, {-99.6812190657839, 19.121684025099203},
         {-99.6819428662705, 19.1201674231246}, {-99.6817985961908, 19.1203840518845}},
        {"keyboard case, long", {-100.110419887943, 18.4647296956125}, {-99.9653302259151, 18.6929346579103},
         {-99.8238419825859, 18.907530588838704}, {-99.68136333807831, 19.121467395063174}},
        {"nut edge", {-3.414237047337115, -1.0031368100042004}, {-3.4700067461029303, -0.9761407571442209},
         {-3.52573314067862, -0.946394366930112}, {-3.5814000000000004, -0.9142550907157779}},
    };
    constexpr double tol = 0.002;
    struct Variant {
        const char* name;
        Transform2D move;
        bool reverse;
    };
    const Variant variants[] = {{"as given", Transform2D{}, false},
                                {"reversed", Transform2D{}, true},
                                {"turned", Transform2D{0, 1, -1, 0, 0, 0}, false},
                                {"scaled", Transform2D{100, 0, 0, 100, 0, 0}, false}};
    for (const CubicCase& c : cases)
        for (const Variant& v : variants) {
            SCOPED_TRACE(std::string(c.name) + ", " + v.name);
            std::array<Vec2, 4> p{v.move.apply(c.p0), v.move.apply(c.c1), v.move.apply(c.c2), v.move.apply(c.p3)};
            if (v.reverse) std::reverse(p.begin(), p.end());
            const Chain chain = biarcs(p[0], p[1], p[2], p[3], tol);
            ASSERT_FALSE(chain.empty());
            expectOffsetPointNear(chain.front().a, p[0], 1e-12);
            expectOffsetPointNear(chain.back().b, p[3], 1e-12);
            // The cubic as 4000 chords, which leave it by far less than the tolerance here.
            std::vector<Vec2> drawn;
            for (int j = 0; j <= 4000; ++j) {
                const double t = j / 4000.0, u = 1 - t;
                drawn.push_back(p[0] * (u * u * u) + p[1] * (3 * u * u * t) + p[2] * (3 * u * t * t) + p[3] * (t * t * t));
            }
            double worstHull = 0, worstCubic = 0;
            for (const Piece& piece : chain)
                for (int k = 0; k <= 200; ++k) {
                    const Vec2 q = piece.pointAt(k / 200.0);
                    worstHull = std::max(worstHull, hullGap(p, q));
                    double nearest = INFINITY;
                    for (std::size_t j = 1; j < drawn.size(); ++j) {
                        const Vec2 a = drawn[j - 1], ab = drawn[j] - a;
                        const double t = ab.lengthSquared() > 0 ? std::clamp((q - a).dot(ab) / ab.lengthSquared(), 0.0, 1.0) : 0;
                        nearest = std::min(nearest, q.distance(a + ab * t));
                    }
                    worstCubic = std::max(worstCubic, nearest);
                }
            EXPECT_LE(worstHull, tol);
            EXPECT_LE(worstCubic, 2 * tol);
            EXPECT_LT(cubicError(chain, p[0], p[1], p[2], p[3]), tol * 1.5);
        }
}

TEST(Biarcs, HopelessToleranceEndsInLinesAtDepthFourteen) {
    const Chain chain = biarcs({0, 0}, {3, 4}, {7, 4}, {10, 0}, -1);
    EXPECT_EQ(chain.size(), 16384u);
    for (const Piece& p : chain) EXPECT_FALSE(p.isArc());
    for (std::size_t i = 1; i < chain.size(); ++i) ASSERT_EQ(chain[i].a, chain[i - 1].b);
}

TEST(Biarc, TangentsAndDegenerateCases) {
    // A general biarc leaves and arrives along the given tangents and is smooth at the junction.
    const Vec2 t0 = Vec2(1, 1).normalized(), t1 = Vec2(1, -0.3).normalized();
    const Chain two = biarc({0, 0}, t0, {10, 2}, t1);
    ASSERT_EQ(two.size(), 2u);
    expectOffsetPointNear(two[0].startTangent(), t0);
    expectOffsetPointNear(two[1].endTangent(), t1);
    expectOffsetPointNear(two[0].endTangent(), two[1].startTangent());
    expectOffsetPointNear(two[0].b, two[1].a, 1e-12);

    // Parallel tangents along the chord: a line. Parallel tangents that point
    // away from the chord: no biarc. A zero chord: none.
    const Chain line = biarc({0, 0}, {1, 0}, {5, 0}, {1, 0});
    ASSERT_EQ(line.size(), 1u);
    EXPECT_FALSE(line[0].isArc());
    EXPECT_TRUE(biarc({0, 0}, {0, 1}, {1, -1}, {0, 1}).empty());
    EXPECT_TRUE(biarc({1, 1}, {0, 1}, {1, 1}, {0, 1}).empty());

    // Parallel tangents at a slant to the chord give an S of two quarter circles;
    // square to the chord there is none.
    const Chain s = biarc({0, 0}, {0, 1}, {4, 4}, {0, 1});
    ASSERT_EQ(s.size(), 2u);
    EXPECT_NEAR(s[0].sweep, -pi / 2, 1e-9);
    EXPECT_NEAR(s[1].sweep, pi / 2, 1e-9);
    expectOffsetPointNear(s[0].b, {2, 2});
    expectOffsetPointNear(s[0].endTangent(), s[1].startTangent());
    EXPECT_TRUE(biarc({0, 0}, {0, 1}, {4, 0}, {0, 1}).empty());
}

TEST(CarrierIntersections, Table) {
    const Piece unit{{1, 0}, {-1, 0}, {0, 0}, 1, 0, pi};     // upper half of the unit circle
    const Piece shifted{{3, 0}, {1, 0}, {2, 0}, 1, 0, pi};   // upper half about (2, 0), touching
    const Piece crossing{{2, 0}, {0, 0}, {1, 0}, 1, 0, pi};  // about (1, 0), crossing at (0.5, ±0.866)
    const Piece horizontal = Piece::line({-2, 0.5}, {2, 0.5});
    const Piece tangentLine = Piece::line({-2, 1}, {2, 1});
    const Piece vertical = Piece::line({0.25, -5}, {0.25, 5});

    const auto pts = [](const Piece& p, const Piece& q) { return carrierIntersections(p, q); };
    ASSERT_EQ(pts(unit, shifted).size(), 1u);
    expectOffsetPointNear(pts(unit, shifted)[0], {1, 0});
    ASSERT_EQ(pts(unit, crossing).size(), 2u);
    // Left of the line between the centres first.
    expectOffsetPointNear(pts(unit, crossing)[0], {0.5, std::sqrt(0.75)});
    expectOffsetPointNear(pts(unit, crossing)[1], {0.5, -std::sqrt(0.75)});
    EXPECT_TRUE(pts(unit, Piece{{}, {}, {0, 0}, 1, 1, 1}).empty()); // same circle
    EXPECT_TRUE(pts(unit, Piece{{}, {}, {5, 0}, 1, 0, 1}).empty()); // apart
    EXPECT_TRUE(pts(unit, Piece{{}, {}, {0.1, 0}, 0.2, 0, 1}).empty()); // nested

    // Arc and line in either order give the same points, ordered along the line.
    ASSERT_EQ(pts(unit, horizontal).size(), 2u);
    EXPECT_EQ(pts(unit, horizontal), pts(horizontal, unit));
    expectOffsetPointNear(pts(unit, horizontal)[0], {-std::sqrt(0.75), 0.5});
    ASSERT_EQ(pts(unit, tangentLine).size(), 1u);
    expectOffsetPointNear(pts(unit, tangentLine)[0], {0, 1});

    ASSERT_EQ(pts(horizontal, vertical).size(), 1u);
    expectOffsetPointNear(pts(horizontal, vertical)[0], {0.25, 0.5});
    EXPECT_TRUE(pts(horizontal, Piece::line({-1, 0.5}, {7, 0.5})).empty()); // collinear
    EXPECT_TRUE(pts(horizontal, Piece::line({-1, 1.5}, {7, 1.5})).empty()); // parallel

    // Piece intersections keep only points on both pieces, with their parameters.
    EXPECT_TRUE(intersections(horizontal, Piece::line({0, 0.5}, {1, 0.5})).empty()); // overlapping collinear
    EXPECT_TRUE(intersections(unit, Piece{{0, 1}, {-1, 0}, {0, 0}, 1, pi / 2, pi / 2}).empty());
    const auto xs = intersections(unit, horizontal);
    ASSERT_EQ(xs.size(), 2u);
    for (const Intersection& x : xs) {
        expectOffsetPointNear(unit.pointAt(x.t1), x.point);
        expectOffsetPointNear(horizontal.pointAt(x.t2), x.point);
    }
    // The lower half of the circle has none of the upper half's crossings with y = 0.5.
    EXPECT_TRUE(intersections(unit.reversed(), Piece::line({-2, -0.5}, {2, -0.5})).empty());
    const auto lower = intersections(Piece{{1, 0}, {-1, 0}, {0, 0}, 1, 0, -pi}, Piece::line({-2, -0.5}, {2, -0.5}));
    EXPECT_EQ(lower.size(), 2u);
    // Far apart bounds: nothing, even though the carriers cross.
    EXPECT_TRUE(intersections(Piece::line({0, 0}, {1, 0}), Piece::line({5, -1}, {5, 1})).empty());
    // Touching at an end reports the clamped end parameter.
    const auto touch = intersections(Piece::line({0, 0}, {1, 0}), Piece::line({1, 0}, {1, 1}));
    ASSERT_EQ(touch.size(), 1u);
    EXPECT_EQ(touch[0].t1, 1);
    EXPECT_EQ(touch[0].t2, 0);
}

TEST(RawOffset, SquareCornersTrimmedInsideAndRoundedOutside) {
    const Chain sq = squareChain(0, 0, 10); // counter-clockwise
    const Chain inward = rawOffset(sq, 1);
    ASSERT_EQ(inward.size(), 4u);
    const Vec2 corners[] = {{1, 1}, {9, 1}, {9, 9}, {1, 9}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FALSE(inward[i].isArc());
        expectOffsetPointNear(inward[i].a, corners[i], 1e-12);
    }
    expectClosedChain(inward, 1e-12);

    const Chain outward = rawOffset(sq, -1);
    ASSERT_EQ(outward.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outward[i].isArc(), i % 2 == 1);
        if (i % 2 == 1) {
            EXPECT_NEAR(outward[i].r, 1, 1e-12);
            EXPECT_NEAR(outward[i].sweep, pi / 2, 1e-12);
            expectOffsetPointNear(outward[i].c, sq[i / 2].b, 1e-12);
        }
    }
    expectClosedChain(outward, 1e-12);
    EXPECT_NEAR(outward[0].a.y, -1, 1e-12);

    // Clockwise input: the left side is now outside.
    const Chain cw = rawOffset(reversed(sq), 1);
    ASSERT_EQ(cw.size(), 8u);
    EXPECT_NEAR(cw[1].sweep, -pi / 2, 1e-12);
}

TEST(RawOffset, ArcsShrinkGrowAndCollapse) {
    const Chain circle = pieces(PathCurve::circle({0, 0}, 3), 0.01);
    const Chain grown = rawOffset(circle, -1);
    ASSERT_EQ(grown.size(), 2u);
    for (const Piece& p : grown) EXPECT_NEAR(p.r, 4, 1e-12);
    expectClosedChain(grown, 1e-12);

    // An arc no larger than the inward distance turns into a line through the centre.
    const Chain collapsed = rawOffset(pieces(PathCurve::circle({0, 0}, 1), 0.01), 2);
    ASSERT_FALSE(collapsed.empty());
    for (const Piece& p : collapsed) {
        EXPECT_FALSE(p.isArc());
        EXPECT_NEAR(p.a.length(), 1, 1e-12); // radius 1 − 2, on the far side of the centre
    }
}

TEST(RawOffset, UTurnsGetHalfCircles) {
    // There and back along one line: both ends reverse exactly.
    const Chain spike = pieces(PathCurve({0, 0}, {PathSegment::line({6, 0})}), 0.01);
    for (double e : {1.0, -1.0}) {
        SCOPED_TRACE(e);
        const Chain raw = rawOffset(spike, e);
        ASSERT_EQ(raw.size(), 4u);
        EXPECT_TRUE(raw[1].isArc());
        EXPECT_TRUE(raw[3].isArc());
        EXPECT_NEAR(std::abs(raw[1].sweep), pi, 1e-12);
        EXPECT_NEAR(raw[1].r, 1, 1e-12);
        expectClosedChain(raw, 1e-12);
        // The half circle bulges away from the line's end.
        EXPECT_NEAR(raw[1].pointAt(0.5).x, 7, 1e-12);
    }
}

TEST(RawOffset, ReflexCornerGetsLineJoinWhenMovedPiecesMiss) {
    // A short side next to a long one: moved inwards by more than the short side,
    // the moved pieces no longer cross within their spans.
    const Chain notch = pieces(PathCurve::polyline({{0, 0}, {10, 0}, {10, 0.5}, {0, 0.5}}, true), 0.01);
    const Chain raw = rawOffset(notch, 1);
    expectClosedChain(raw, 1e-9);
    bool sawLineJoin = false;
    for (const Piece& p : raw) sawLineJoin |= !p.isArc() && p.length() > 0;
    EXPECT_TRUE(sawLineJoin);
}

TEST(PieceIndexTest, CandidatesAndDistance) {
    const std::vector<Piece> ps = {Piece::line({0, 0}, {10, 0}), Piece::line({10, 0}, {10, 10}),
                                   Piece{{12, 5}, {8, 5}, {10, 5}, 2, 0, pi}};
    const PieceIndex index(ps, 1);
    EXPECT_EQ(index.origin(), Vec2(0, 0));
    // The square around (10, 0) touches pieces 0 and 1, each once, in order.
    EXPECT_EQ(index.candidates(Rect2(9.5, -0.5, 10.5, 0.5)), (std::vector<std::uint32_t>{0, 1}));
    // Cells are walked column by column: the arc reaches the column left of x = 10.
    EXPECT_EQ(index.candidates(Rect2(9.5, 6, 10.5, 8)), (std::vector<std::uint32_t>{2, 1}));
    EXPECT_TRUE(index.candidates(Rect2(50, 50, 51, 51)).empty());
    EXPECT_TRUE(index.candidates(Rect2::empty).empty());
    // Spanning more than 100,000 cells: no keys at all.
    EXPECT_TRUE(index.candidates(Rect2(0, 0, 200000, 1)).empty());

    EXPECT_FALSE(index.distance({5, 0.5}, 1));
    EXPECT_TRUE(index.distance({5, 1.5}, 1));
    EXPECT_FALSE(index.distance({10, 7.5}, 1)); // 0.5 above the arc's top
    EXPECT_TRUE(index.distance({100, 100}, 1));
    EXPECT_TRUE(index.distance({5, 0.5}, -1)); // no square, no candidates
    EXPECT_TRUE(index.distance({NAN, 0}, 1));

    // Pieces spread over far more cells than they fill are kept sparsely; the
    // answers are the same.
    std::vector<Piece> spread = ps;
    spread.push_back(Piece::line({3000, 2000}, {3001, 2000}));
    const PieceIndex sparse(spread, 1);
    EXPECT_EQ(sparse.candidates(Rect2(9.5, -0.5, 10.5, 0.5)), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(sparse.candidates(Rect2(9.5, 6, 10.5, 8)), (std::vector<std::uint32_t>{2, 1}));
    EXPECT_EQ(sparse.candidates(Rect2(2999, 1999, 3002, 2001)), (std::vector<std::uint32_t>{3}));
    EXPECT_TRUE(sparse.candidates(Rect2(500, 500, 501, 501)).empty());
    EXPECT_FALSE(sparse.distance({5, 0.5}, 1));
    EXPECT_FALSE(sparse.distance({3000.5, 2000.5}, 1));
    EXPECT_TRUE(sparse.distance({3000.5, 2001.5}, 1));
    EXPECT_TRUE(sparse.candidates(Rect2(1e300, 0, 1e300, 1)).empty());

    const PieceIndex empty({}, 0);
    EXPECT_EQ(empty.cell(), 1e-6);
    EXPECT_EQ(empty.origin(), Vec2(0, 0));
    EXPECT_TRUE(empty.distance({0, 0}, 5));
}

// Lines and arcs of a seeded mix, a few cells long, scattered over 40 x 40.
std::vector<Piece> scatteredPieces(unsigned seed, int count) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> at(0, 40), len(0.05, 3), turn(-pi, pi);
    std::vector<Piece> out;
    for (int k = 0; k < count; ++k) {
        const Vec2 a(at(gen), at(gen));
        if (k % 3 == 0) {
            const double r = len(gen), a0 = turn(gen), sweep = turn(gen);
            out.push_back(Piece{a + Vec2(std::cos(a0), std::sin(a0)) * r,
                                a + Vec2(std::cos(a0 + sweep), std::sin(a0 + sweep)) * r, a, r, a0, sweep});
        } else {
            const double d = turn(gen);
            out.push_back(Piece::line(a, a + Vec2(std::cos(d), std::sin(d)) * len(gen)));
        }
    }
    return out;
}

TEST(PieceIndexTest, WalksAndThreePointTestsAnswerAsListsAndBruteForce) {
    const std::vector<Piece> ps = scatteredPieces(7, 400);
    const PieceIndex index(ps, 1.5);
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> at(-2, 42), size(0, 6), near(-0.4, 0.4), reach(0.05, 2);
    PieceIndex::Seen seen;
    for (int q = 0; q < 300; ++q) {
        SCOPED_TRACE(q);
        const double x0 = at(gen), y0 = at(gen);
        const Rect2 rect(x0, y0, x0 + size(gen), y0 + size(gen));
        std::vector<std::uint32_t> walked;
        index.forEachCandidate(rect, seen, [&](std::uint32_t k) { walked.push_back(k); });
        EXPECT_EQ(walked, index.candidates(rect));

        const Vec2 c(at(gen), at(gen));
        const std::array<Vec2, 3> points{c, c + Vec2(near(gen), near(gen)), c + Vec2(near(gen), near(gen))};
        const double x = reach(gen);
        bool far = true;
        for (const Piece& piece : ps)
            for (const Vec2 p : points) far = far && !(piece.distance(p) < x);
        EXPECT_EQ(index.distance(points, x), far);
        EXPECT_EQ(index.distance(points, x),
                  index.distance(points[0], x) && index.distance(points[1], x) && index.distance(points[2], x));
    }
    // Points too far apart for one walk are tested one by one.
    const std::array<Vec2, 3> apart{Vec2(ps[1].a), Vec2(300000, 0), Vec2(-300000, 5)};
    EXPECT_FALSE(index.distance(apart, 0.01));
    EXPECT_TRUE(index.distance({Vec2(300000, 0), Vec2(-300000, 5), Vec2(0, 300000)}, 0.5));
}

TEST(ArcPiece, ParametersAlongTheAxesMatchTheArcTangent) {
    // Where the point lies on an axis through the centre, the parameter is the
    // one the arc tangent of the offsets gives, to the bit.
    for (const Vec2 c : {Vec2(0, 0), Vec2(3.25, -7.5), Vec2(1e6, 1e-3), Vec2(-0.0, 12)})
        for (const double r : {1e-7, 0.5, 40.0})
            for (const double a0 : {-3.0, -0.2, 0.0, 1.4, 3.1})
                for (const double sweep : {-5.0, -0.3, 0.7, 6.2}) {
                    const Piece arc{{}, {}, c, r, a0, sweep};
                    for (const Vec2 d : {Vec2(r, 0), Vec2(-r, 0), Vec2(0, r), Vec2(0, -r)})
                        EXPECT_EQ(arc.parameter(c + d), libraryParameter(arc, c + d)) << c.x << " " << r << " " << a0;
                }
}

// An arc's box is its ends' and those of the points a quarter turn apart
// about its centre (each as the cosines the library gives put it) that the
// arc tangent of their offsets puts within the sweep, to the bit: centres
// at and near the origin leave the offsets a rounding off the axes, and
// starts and ends on the axes and a hair from them, and starts turns away,
// are where a shortcut would give another answer.
TEST(ArcPiece, BoundsAreTheBoxOfTheEndsAndTheAxisPointsTheAngleSpans) {
    const auto oracle = [](const Piece& arc) {
        Rect2 box = Rect2::empty.including(arc.a).including(arc.b);
        for (int i = -4; i <= 4; ++i) {
            const Vec2 p = arc.c + Vec2(std::cos(i * pi / 2), std::sin(i * pi / 2)) * arc.r;
            if (const double t = libraryParameter(arc, p); t >= 0 && t <= 1) box = box.including(p);
        }
        return box;
    };
    std::mt19937_64 random(20270103);
    std::uniform_real_distribution<double> unit(-1, 1);
    const double hairs[] = {0, 1e-16, -1e-16, 3e-16, -3e-16, 1e-15, -1e-15, 2e-15, -2e-15, 4e-15, 1e-12, -1e-9, 1e-9, 2e-9};
    for (int trial = 0; trial < 200000; ++trial) {
        const double scale = std::pow(10.0, std::floor(unit(random) * 8)); // 1e-8 ... 1e7
        const Vec2 c = trial % 3 == 0 ? Vec2(0, 0) : Vec2(unit(random), unit(random)) * scale * (trial % 3 == 1 ? 1e-12 : 1);
        const double r = std::pow(10.0, unit(random) * 4);
        // Starts and ends on an axis, a hair from one, or anywhere; a few turns away.
        const auto angle = [&] {
            const double axis = std::floor((unit(random) + 1) * 4) * pi / 2 - pi;
            const double at = random() % 3 == 0 ? unit(random) * pi : axis + hairs[random() % std::size(hairs)];
            return at + 2 * pi * double(int(random() % 7) - 3);
        };
        const double a0 = angle();
        double sweep = 0;
        switch (random() % 4) {
        case 0: sweep = angle() - a0; break;
        case 1: sweep = unit(random) * 2 * pi; break;
        case 2: sweep = (random() % 2 ? 1 : -1) * (2 * pi - 1e-9 + hairs[random() % std::size(hairs)]); break;
        default: sweep = unit(random) * 1e-10; break;
        }
        const Piece arc{c + Vec2(std::cos(a0), std::sin(a0)) * r, c + Vec2(std::cos(a0 + sweep), std::sin(a0 + sweep)) * r, c, r, a0, sweep};
        const Rect2 got = arc.bounds(), want = oracle(arc);
        ASSERT_TRUE(got.minX == want.minX && got.minY == want.minY && got.maxX == want.maxX && got.maxY == want.maxY)
            << "trial " << trial << " c (" << c.x << ", " << c.y << ") r " << r << " a0 " << a0 << " sweep " << sweep;
    }
}

TEST(KeyTest, QuantisesToMicrometres) {
    EXPECT_EQ(Key({1.2345674, -1.2345676}), Key({1.234567, -1.234568}));
    EXPECT_EQ(Key({1.2345674, -1.2345676}).x, 1234567);
    EXPECT_EQ(Key({1.2345674, -1.2345676}).y, -1234568);
    EXPECT_NE(Key({0, 0}), Key({0, 2e-6}));
    EXPECT_EQ(std::hash<Key>{}(Key({3, 4})), std::hash<Key>{}(Key({3 + 1e-8, 4})));
    // Out of range or not a number: a value, not undefined behaviour.
    EXPECT_EQ(Key({1e300, -1e300}).x, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Key({NAN, 0}).x, 0);
}

} // namespace
