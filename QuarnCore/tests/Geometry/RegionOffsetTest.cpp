#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "QuarnCore/Geometry/ArcOffset.h"
#include "QuarnCore/Geometry/PointList.h"

using namespace quarn;
using namespace quarn::ArcOffset;

namespace {

using std::numbers::pi;
constexpr double bezierTol = 0.002;

PathCurve rect(double x0, double y0, double x1, double y1) {
    return PathCurve::polyline({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true);
}

// Exact: the polygon of the piece ends plus the circular segment of every arc.
double signedArea(const PathCurve& c) {
    double sum = 0;
    for (const Piece& p : pieces(c, bezierTol)) {
        sum += p.a.cross(p.b) / 2;
        if (p.isArc()) sum += p.r * p.r * (p.sweep - std::sin(p.sweep)) / 2;
    }
    return sum;
}

std::vector<double> sortedAreas(const std::vector<PathCurve>& cs) {
    std::vector<double> out;
    for (const PathCurve& c : cs) out.push_back(signedArea(c));
    std::sort(out.begin(), out.end());
    return out;
}

bool insideInput(const std::vector<PathCurve>& input, Vec2 p) {
    int count = 0;
    for (const PathCurve& c : input) count += points::contains(c.flattened(true, 1e-5), p) ? 1 : 0;
    return count % 2 == 1;
}

// What must hold of every region offset: each output point lies exactly |d| from
// the input outline and on the right side of it, outer outlines run counter-
// clockwise, and no two output pieces cross except where one follows the other.
void expectSoundOffset(const std::vector<PathCurve>& input, double d, const std::vector<PathCurve>& output) {
    std::vector<Piece> source;
    for (const PathCurve& c : input) {
        const Chain chain = pieces(c, bezierTol);
        source.insert(source.end(), chain.begin(), chain.end());
    }
    struct Placed {
        Piece piece;
        std::size_t outline, index, count;
    };
    std::vector<Placed> all;
    for (std::size_t o = 0; o < output.size(); ++o) {
        const Chain chain = pieces(output[o], bezierTol);
        ASSERT_GE(chain.size(), 2u);
        for (std::size_t i = 0; i < chain.size(); ++i) {
            all.push_back({chain[i], o, i, chain.size()});
            for (int k = 0; k <= 16; ++k) {
                const Vec2 p = chain[i].pointAt(k / 16.0);
                double nearest = INFINITY;
                for (const Piece& s : source) nearest = std::min(nearest, s.distance(p));
                ASSERT_NEAR(nearest, std::abs(d), 1e-6) << "outline " << o << " piece " << i << " at " << p.x << ", "
                                                         << p.y;
                ASSERT_EQ(insideInput(input, p), d < 0) << "outline " << o << " piece " << i;
            }
        }
    }
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            const Placed &p = all[i], &q = all[j];
            const bool adjacent = p.outline == q.outline &&
                                  ((p.index + 1) % p.count == q.index || (q.index + 1) % q.count == p.index);
            for (const Intersection& x : intersections(p.piece, q.piece)) {
                const bool atJoint = adjacent && (std::min({x.point.distance(p.piece.a), x.point.distance(p.piece.b)}) <
                                                  1e-6);
                EXPECT_TRUE(atJoint) << "outlines " << p.outline << "/" << q.outline << " pieces " << p.index << "/"
                                     << q.index << " cross at " << x.point.x << ", " << x.point.y;
            }
        }
}

std::vector<PathCurve> offsetOk(const std::vector<PathCurve>& input, double d) {
    RegionResult r = offsetRegionOrFailure(input, d, bezierTol);
    EXPECT_FALSE(r.failure.has_value()) << "failure " << static_cast<int>(r.failure.value_or(Failure::badDistance));
    return r.outlines;
}

TEST(RegionOffset, RefusesBadDistances) {
    const std::vector<PathCurve> sq = {rect(0, 0, 10, 10)};
    for (double d : {0.0, -0.0, double(NAN), double(INFINITY), -double(INFINITY)}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(offsetRegionOrFailure(sq, d, bezierTol).failure, Failure::badDistance);
        EXPECT_FALSE(offsetRegion(sq, d, bezierTol).has_value());
    }
}

TEST(RegionOffset, SquareGrowsRoundAndShrinksSharp) {
    const std::vector<PathCurve> sq = {rect(0, 0, 10, 10)};
    const std::vector<PathCurve> grown = offsetOk(sq, 1);
    ASSERT_EQ(grown.size(), 1u);
    const Chain g = pieces(grown[0], bezierTol);
    ASSERT_EQ(g.size(), 8u);
    int arcs = 0;
    for (const Piece& p : g)
        if (p.isArc()) {
            ++arcs;
            EXPECT_NEAR(p.r, 1, 1e-12);
            EXPECT_NEAR(p.sweep, pi / 2, 1e-9);
        }
    EXPECT_EQ(arcs, 4);
    EXPECT_NEAR(signedArea(grown[0]), 100 + 40 + pi, 1e-6);
    expectSoundOffset(sq, 1, grown);

    const std::vector<PathCurve> shrunk = offsetOk(sq, -1);
    ASSERT_EQ(shrunk.size(), 1u);
    const Chain s = pieces(shrunk[0], bezierTol);
    ASSERT_EQ(s.size(), 4u);
    for (const Piece& p : s) {
        EXPECT_FALSE(p.isArc());
        EXPECT_NEAR(p.length(), 8, 1e-12);
    }
    EXPECT_NEAR(signedArea(shrunk[0]), 64, 1e-9);
    expectSoundOffset(sq, -1, shrunk);

    // Shrunk by more than half its side the square is gone, and that is a success.
    const RegionResult gone = offsetRegionOrFailure(sq, -6, bezierTol);
    EXPECT_FALSE(gone.failure.has_value());
    EXPECT_TRUE(gone.outlines.empty());
}

TEST(RegionOffset, TwoSquaresOneMillimetreApartMerge) {
    const std::vector<PathCurve> input = {rect(0, 0, 10, 10), rect(11, 0, 21, 10)};
    const std::vector<PathCurve> out = offsetOk(input, 1);
    ASSERT_EQ(out.size(), 1u);
    // Two grown squares less their overlap: the 1 × 10 gap and the lens where the
    // corner circles about (10, y) and (11, y) overlap above and below it.
    const double lens = 2 * (pi / 6 - std::sqrt(3.0) / 8);
    EXPECT_NEAR(signedArea(out[0]), 2 * (140 + pi) - (10 + 2 * lens), 1e-6);
    expectSoundOffset(input, 1, out);
}

TEST(RegionOffset, SquaresTwiceTheDistanceApartJoinAlongTheTouchingSide) {
    // The grown sides meet exactly on x = 11, ending where the corner arcs touch:
    // both copies of that side go and one outline of 14 pieces is left.
    const std::vector<PathCurve> input = {rect(0, 0, 10, 10), rect(12, 0, 22, 10)};
    const std::vector<PathCurve> out = offsetOk(input, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(pieces(out[0], bezierTol).size(), 14u);
    EXPECT_NEAR(signedArea(out[0]), 2 * (140 + pi), 1e-6);
}

TEST(RegionOffset, HolesFollowNestingNotDirection) {
    for (bool holeReversed : {false, true}) {
        SCOPED_TRACE(holeReversed);
        PathCurve hole = rect(8, 8, 12, 12);
        if (holeReversed) hole = hole.reversed();
        const std::vector<PathCurve> input = {rect(0, 0, 20, 20), hole};
        const std::vector<PathCurve> out = offsetOk(input, -1);
        ASSERT_EQ(out.size(), 2u);
        // The outer boundary moves in with sharp corners; the hole grows round corners.
        const std::vector<double> areas = sortedAreas(out);
        EXPECT_NEAR(areas[0], -(16 + 16 + pi), 1e-6);
        EXPECT_NEAR(areas[1], 18 * 18, 1e-9);
        expectSoundOffset(input, -1, out);
    }
}

TEST(RegionOffset, IslandInsideAHole) {
    // Three levels of nesting, all drawn the same way round.
    const std::vector<PathCurve> input = {rect(0, 0, 30, 30), rect(5, 5, 25, 25), rect(10, 10, 20, 20)};
    const std::vector<PathCurve> out = offsetOk(input, 1);
    ASSERT_EQ(out.size(), 3u);
    const std::vector<double> areas = sortedAreas(out);
    EXPECT_NEAR(areas[0], -18 * 18, 1e-9);          // the hole shrinks, sharp
    EXPECT_NEAR(areas[1], 100 + 40 + pi, 1e-6);     // the island grows, round
    EXPECT_NEAR(areas[2], 900 + 120 + pi, 1e-6);    // the outer boundary grows, round
    expectSoundOffset(input, 1, out);

    // Grown by 3 the island and the hole's edge meet at 2.5 mm: the hole closes
    // everywhere and only the outer boundary is left.
    const std::vector<PathCurve> closed = offsetOk(input, 3);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_NEAR(signedArea(closed[0]), 900 + 360 + 9 * pi, 1e-5);
}

TEST(RegionOffset, ManyFramesDrawnEitherWay) {
    // A grid of square frames, outer and inner drawn in every combination of
    // directions, in staggered rows so that nesting is found across many bands.
    std::vector<PathCurve> input;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            const double x = i * 10 + (j % 3) * 1.5, y = j * 9;
            PathCurve outer = rect(x, y, x + 6, y + 6), inner = rect(x + 2, y + 2, x + 4, y + 4);
            if ((i + j) % 2) outer = outer.reversed();
            if (i % 3 == 0) inner = inner.reversed();
            input.push_back(outer);
            input.push_back(inner);
        }
    const std::vector<PathCurve> out = offsetOk(input, 0.5);
    ASSERT_EQ(out.size(), input.size());
    int holes = 0;
    for (const PathCurve& c : out) {
        const double a = signedArea(c);
        if (a < 0) {
            ++holes;
            EXPECT_NEAR(a, -1, 1e-9); // the 2 mm hole shrinks to 1 mm, sharp
        } else {
            EXPECT_NEAR(a, 36 + 12 + pi / 4, 1e-6);
        }
    }
    EXPECT_EQ(holes, 64);
}

TEST(RegionOffset, NarrowBridgeSplitsTheRegion) {
    // Two 10 mm squares joined by a 2 mm wide bridge.
    const std::vector<PathCurve> dumbbell = {PathCurve::polyline(
        {{0, 0}, {10, 0}, {10, 4}, {15, 4}, {15, 0}, {25, 0}, {25, 10}, {15, 10}, {15, 6}, {10, 6}, {10, 10}, {0, 10}},
        true)};
    const std::vector<PathCurve> split = offsetOk(dumbbell, -1.5);
    ASSERT_EQ(split.size(), 2u);
    // Each part is the 7 mm square plus a bump towards the bridge, bounded by
    // circles of radius 1.5 about the bridge's corners.
    const double inner = 0.5 * std::sqrt(1.25) + 1.125 * std::asin(2.0 / 3.0);
    const double bump = 2 * (1.5 - inner);
    for (const PathCurve& c : split) EXPECT_NEAR(signedArea(c), 49 + bump, 1e-6);
    expectSoundOffset(dumbbell, -1.5, split);

    const std::vector<PathCurve> narrowed = offsetOk(dumbbell, -0.5);
    ASSERT_EQ(narrowed.size(), 1u);
    expectSoundOffset(dumbbell, -0.5, narrowed);
}

TEST(RegionOffset, CirclesKeepTheirCentreOrVanish) {
    // Two half circles of radius 2, shrunk by 2: both collapse to nothing.
    const RegionResult gone = offsetRegionOrFailure({PathCurve::circle({1, 1}, 2)}, -2, bezierTol);
    EXPECT_FALSE(gone.failure.has_value());
    EXPECT_TRUE(gone.outlines.empty());

    for (double d : {1.0, -1.0, -4.5}) {
        SCOPED_TRACE(d);
        const std::vector<PathCurve> input = {PathCurve::circle({3, -2}, 5)};
        const std::vector<PathCurve> out = offsetOk(input, d);
        ASSERT_EQ(out.size(), 1u);
        for (const Piece& p : pieces(out[0], bezierTol)) {
            ASSERT_TRUE(p.isArc());
            EXPECT_NEAR(p.r, 5 + d, 1e-12);
            EXPECT_NEAR(p.c.distance({3, -2}), 0, 1e-12);
        }
        EXPECT_NEAR(signedArea(out[0]), pi * (5 + d) * (5 + d), 1e-6);
    }
}

TEST(RegionOffset, RoundedRectangleFollowsSteinersFormula) {
    // For a convex region grown by d: area + perimeter·d + π·d².
    const double w = 12, h = 7, r = 2;
    const std::vector<PathCurve> input = {PathCurve::roundedRectangle(Rect2(0, 0, w, h), r)};
    const double area = w * h - (4 - pi) * r * r, perimeter = 2 * (w + h) - 8 * r + 2 * pi * r;
    for (double d : {0.5, 3.0, -1.0, -1.5, -3.0}) {
        SCOPED_TRACE(d);
        const std::vector<PathCurve> out = offsetOk(input, d);
        ASSERT_EQ(out.size(), 1u);
        if (d > -r) {
            EXPECT_NEAR(signedArea(out[0]), area + perimeter * d + pi * d * d, 1e-6);
        }
        expectSoundOffset(input, d, out);
    }
}

TEST(RegionOffset, CubicsAndReflexCornersStayAtTheDistance) {
    // A star with reflex corners, a blob of cubics, and an ellipse (cubics too).
    std::vector<Vec2> star;
    for (int k = 0; k < 14; ++k) {
        const double a = k * pi / 7, rr = k % 2 == 0 ? 10 : 4;
        star.push_back({rr * std::cos(a), rr * std::sin(a)});
    }
    const PathCurve blob({0, 0}, {PathSegment::cubic({8, -6}, {14, 4}, {10, 10}),
                                  PathSegment::cubic({6, 14}, {-4, 12}, {-2, 6}), PathSegment::arc({0, 0}, -0.3)});
    const std::vector<std::vector<PathCurve>> inputs = {
        {PathCurve::polyline(star, true)}, {blob}, {PathCurve::ellipse({0, 0}, 9, 4)}};
    for (std::size_t i = 0; i < inputs.size(); ++i)
        for (double d : {0.7, -0.7, 2.5, -2.5}) {
            SCOPED_TRACE("input " + std::to_string(i) + " d " + std::to_string(d));
            const std::vector<PathCurve> out = offsetOk(inputs[i], d);
            ASSERT_FALSE(out.empty());
            expectSoundOffset(inputs[i], d, out);
        }
}

// A cubic shorter than the tolerance, as CAD exports and font outlines hold,
// offsets as the line it nearly is: fitted with two half circles it once made
// the rectangle "cross itself" and gave no offset at all.
TEST(RegionOffset, TinyCubicsOffsetAsTheirChords) {
    // 0.0007 mm up the left side of a 10 x 5 mm rectangle, from a real file.
    const Vec2 from(-1e-11, 2.7559323754200099), to(0, 2.756604886467991);
    const PathSegment tiny = PathSegment::cubic({-1e-11, 2.7559319384374997}, {1.648e-11, 2.7566053234505011}, to);
    struct Case {
        const char* name;
        PathCurve withCubic, withLine;
    };
    const PathCurve lined({0, 0}, {PathSegment::line(from), PathSegment::line(to), PathSegment::line({0, 5}),
                                   PathSegment::line({10, 5}), PathSegment::line({10, 0})});
    const PathCurve cubic({0, 0}, {PathSegment::line(from), tiny, PathSegment::line({0, 5}), PathSegment::line({10, 5}),
                                   PathSegment::line({10, 0})});
    const Case cases[] = {{"clockwise", cubic, lined}, {"counter-clockwise", cubic.reversed(), lined.reversed()}};
    for (const Case& c : cases)
        for (double d : {-1.0, -0.5, 0.5, 1.0}) {
            SCOPED_TRACE(std::string(c.name) + " by " + std::to_string(d));
            const std::vector<PathCurve> out = offsetOk({c.withCubic}, d);
            ASSERT_EQ(out.size(), 1u);
            expectSoundOffset({c.withCubic}, d, out);
            const std::vector<PathCurve> want = offsetOk({c.withLine}, d);
            ASSERT_EQ(want.size(), 1u);
            EXPECT_NEAR(std::abs(signedArea(out[0])), std::abs(signedArea(want[0])), 1e-6);
        }
}

TEST(RegionOffset, SameAnswerReversedRotatedAndTranslated) {
    std::vector<Vec2> star;
    for (int k = 0; k < 10; ++k) {
        const double a = k * pi / 5, rr = k % 2 == 0 ? 9 : 3.5;
        star.push_back({rr * std::cos(a), rr * std::sin(a)});
    }
    const std::vector<PathCurve> base = {PathCurve::polyline(star, true), PathCurve::circle({20, 0}, 4),
                                         PathCurve::roundedRectangle(Rect2(-30, -5, -15, 5), 2),
                                         PathCurve::circle({-22.5, 0}, 2)};
    const Transform2D moves[] = {Transform2D::translation(123.25, -56.5),
                                 Transform2D::rotationAbout(0.7, Vec2(3, 4)),
                                 Transform2D::rotationAbout(-2.1, Vec2(-50, 10))};
    for (double d : {1.2, -1.2, 4.0}) {
        SCOPED_TRACE(d);
        const std::vector<PathCurve> ref = offsetOk(base, d);
        ASSERT_FALSE(ref.empty());
        expectSoundOffset(base, d, ref);
        const std::vector<double> refAreas = sortedAreas(ref);

        std::vector<PathCurve> rev;
        for (const PathCurve& c : base) rev.push_back(c.reversed());
        std::vector<std::vector<PathCurve>> variants = {rev};
        for (const Transform2D& t : moves) {
            std::vector<PathCurve> moved;
            for (const PathCurve& c : base) moved.push_back(c.transformed(t));
            variants.push_back(moved);
        }
        for (std::size_t v = 0; v < variants.size(); ++v) {
            SCOPED_TRACE(v);
            const std::vector<PathCurve> out = offsetOk(variants[v], d);
            const std::vector<double> areas = sortedAreas(out);
            ASSERT_EQ(areas.size(), refAreas.size());
            for (std::size_t k = 0; k < areas.size(); ++k) EXPECT_NEAR(areas[k], refAreas[k], 1e-6);
            if (v > 0) {
                // The moved result's bounds are the moved reference's bounds.
                Rect2 want = Rect2::empty, got = Rect2::empty;
                for (const PathCurve& c : ref) want = want.unionWith(c.transformed(moves[v - 1]).bounds());
                for (const PathCurve& c : out) got = got.unionWith(c.bounds());
                EXPECT_NEAR(got.minX, want.minX, 1e-6);
                EXPECT_NEAR(got.maxY, want.maxY, 1e-6);
            }
        }
    }
}

TEST(RegionOffset, DegenerateAndHostileInput) {
    // Nothing usable: an empty success.
    for (const std::vector<PathCurve>& input :
         {std::vector<PathCurve>{}, std::vector<PathCurve>{PathCurve({1, 1}, {})},
          std::vector<PathCurve>{PathCurve({1, 1}, {PathSegment::line({1, 1 + 1e-12})})}}) {
        const RegionResult r = offsetRegionOrFailure(input, 1, bezierTol);
        EXPECT_FALSE(r.failure.has_value());
        EXPECT_TRUE(r.outlines.empty());
    }
    // Coordinates that are not numbers are refused at entry, whole.
    for (Vec2 bad : {Vec2(NAN, 0), Vec2(0, INFINITY)}) {
        const std::vector<PathCurve> input = {rect(0, 0, 10, 10), PathCurve::polyline({{1, 1}, bad, {2, 1}}, true)};
        const RegionResult r = offsetRegionOrFailure(input, 1, bezierTol);
        EXPECT_FALSE(r.failure.has_value());
        EXPECT_TRUE(r.outlines.empty());
    }
    const PathCurve badCubic({0, 0}, {PathSegment::cubic({NAN, 1}, {2, 2}, {3, 0})});
    EXPECT_TRUE(offsetRegionOrFailure({badCubic}, -0.5, bezierTol).outlines.empty());
    // A sliver thinner than the remnant limit disappears instead of failing.
    const RegionResult sliver = offsetRegionOrFailure({rect(0, 0, 10, 2.00005)}, -1, bezierTol);
    EXPECT_FALSE(sliver.failure.has_value());
    EXPECT_TRUE(sliver.outlines.empty());
    // Far from the origin and very large offsets stay well defined.
    const RegionResult far = offsetRegionOrFailure({rect(1e6, 1e6, 1e6 + 10, 1e6 + 10)}, 2, bezierTol);
    ASSERT_EQ(far.outlines.size(), 1u);
    EXPECT_NEAR(signedArea(far.outlines[0]), 100 + 80 + 4 * pi, 1e-3);
    // Coordinates at the edge of the doubles: any answer, but a defined one.
    for (double big : {1e300, 1.7e308}) {
        const std::vector<PathCurve> input = {rect(-big, -big, big, big), PathCurve::circle({0, 0}, big),
                                              rect(0, 0, 10, 10)};
        for (double d : {1.0, -1.0, 1e300}) (void)offsetRegionOrFailure(input, d, bezierTol);
    }
    const RegionResult huge = offsetRegionOrFailure({rect(0, 0, 10, 10)}, 1e5, bezierTol);
    EXPECT_FALSE(huge.failure.has_value());
    EXPECT_EQ(huge.outlines.size(), 1u);
}

// Two rings (an outer circle with a reversed inner one) side by side.
std::vector<PathCurve> rings(int count, double pitch) {
    std::vector<PathCurve> out;
    for (int i = 0; i < count; ++i) {
        const Vec2 c(i * pitch, 0);
        out.push_back(PathCurve::circle(c, 37.333));
        out.push_back(PathCurve::circle(c, 20.907).reversed());
    }
    return out;
}

// Outlines that cross, touch or overlap have no nesting to orient them by: the
// offset must fail so the caller falls back, never answer with a guess.
TEST(RegionOffset, MeetingOutlinesFail) {
    const PathCurve l = PathCurve::polyline({{0, 0}, {16, 0}, {16, 3}, {3, 3}, {3, 20}, {0, 20}}, true);
    const PathCurve t = PathCurve::polyline(
        {{14.5, 0}, {17.5, 0}, {17.5, 17}, {24, 17}, {24, 20}, {8, 20}, {8, 17}, {14.5, 17}}, true);
    struct Case {
        const char* name;
        std::vector<PathCurve> input;
    };
    const std::vector<Case> cases = {
        {"two rings overlapping by 0.38 mm", rings(2, 74.286)},
        {"seven rings", rings(7, 74.286)},
        {"overlapping letters", {l, t, PathCurve::circle({30, 10}, 10), PathCurve::circle({30, 10}, 6)}},
        {"squares sharing a side", {rect(0, 0, 10, 10), rect(10, 0, 20, 10)}},
        {"squares touching at a corner", {rect(0, 0, 10, 10), rect(10, 10, 20, 20)}},
        {"figure of eight", {PathCurve::polyline({{0, 0}, {10, 10}, {10, 0}, {0, 10}}, true)}},
    };
    for (const Case& c : cases)
        for (double d : {-0.5, 0.5}) {
            SCOPED_TRACE(std::string(c.name) + " by " + std::to_string(d));
            const RegionResult r = offsetRegionOrFailure(c.input, d, bezierTol);
            EXPECT_EQ(r.failure, std::optional<Failure>(Failure::crossingInput));
        }
    // One ring alone is sound, and the pair apart by more than their width too.
    for (double pitch : {0.0, 80.0}) {
        const auto input = rings(pitch == 0 ? 1 : 2, pitch);
        const auto out = offsetOk(input, -0.5);
        expectSoundOffset(input, -0.5, out);
        double area = 0;
        for (const PathCurve& o : out) area += signedArea(o);
        const double one = pi * (36.833 * 36.833 - 21.407 * 21.407);
        EXPECT_NEAR(area, (pitch == 0 ? 1 : 2) * one, 0.5);
    }
}

// A raw square loop crossed on its right side by a triangle's tip. The input
// lies along the square's side between the crossings and along the tip's inner
// part, so exactly those stretches are near it.
struct CleanupFixture {
    static constexpr double d = 0.1;
    Chain squareLoop = pieces(PathCurve::polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true), 0.01);
    Chain tip(bool counterClockwise) const {
        Chain t = pieces(PathCurve::polyline({{8, 4}, {14, 5}, {8, 6}}, true), 0.01);
        return counterClockwise ? t : reversed(t);
    }
    PieceIndex input{{Piece::line({10, 13.0 / 3}, {10, 17.0 / 3}), Piece::line({10, 17.0 / 3}, {8, 6}),
                      Piece::line({8, 6}, {8, 4}), Piece::line({8, 4}, {10, 13.0 / 3})},
                     1};
    std::function<bool(Vec2)> outside = [](Vec2) { return false; };
};

TEST(Cleanup, StitchesCutStretchesOrReportsWhyNot) {
    const CleanupFixture f;
    // Counter-clockwise tip: the square's long stretch and the tip's outer stretch
    // join into one outline around both.
    const CleanupResult merged = cleanup({f.squareLoop, f.tip(true)}, f.d, f.input, 1e-6, false, f.outside);
    ASSERT_FALSE(merged.failure.has_value()) << static_cast<int>(*merged.failure);
    ASSERT_EQ(merged.chains.size(), 1u);
    const Chain& m = merged.chains[0];
    for (std::size_t i = 0; i < m.size(); ++i) EXPECT_LT(m[i].b.distance(m[(i + 1) % m.size()].a), 1e-6);
    Rect2 box = Rect2::empty;
    for (const Piece& p : m) box = box.unionWith(p.bounds());
    EXPECT_NEAR(box.maxX, 14, 1e-12);
    EXPECT_NEAR(box.minX, 0, 1e-12);

    // Clockwise tip: its outer stretch runs against the square's and nothing follows on.
    const CleanupResult broken = cleanup({f.squareLoop, f.tip(false)}, f.d, f.input, 1e-6, false, f.outside);
    EXPECT_EQ(broken.failure, Failure::unclosed);

    // One uncut loop partly near the input: neither kept nor dropped.
    const CleanupResult mixed = cleanup({f.squareLoop}, f.d, f.input, 1e-6, false, f.outside);
    EXPECT_EQ(mixed.failure, Failure::mixedStretch);

    // The side flag decides between keeping and dropping a far loop.
    const PieceIndex farAway({Piece::line({100, 100}, {101, 100})}, 1);
    EXPECT_EQ(cleanup({f.squareLoop}, 1, farAway, 1e-6, false, f.outside).chains.size(), 1u);
    EXPECT_TRUE(cleanup({f.squareLoop}, 1, farAway, 1e-6, true, f.outside).chains.empty());
    EXPECT_TRUE(cleanup({}, 1, farAway, 1e-6, true, f.outside).chains.empty());
    // A raw loop that lost every piece is no outline.
    const CleanupResult withEmpty = cleanup({{}, f.squareLoop, {}}, 1, farAway, 1e-6, false, f.outside);
    ASSERT_EQ(withEmpty.chains.size(), 1u);
    EXPECT_EQ(withEmpty.chains[0].size(), 4u);
}

} // namespace
