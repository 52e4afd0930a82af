#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/STEP/STEPExtractor.h"
#include "QuarnCore/STEP/STEPTrace.h"
#include "StepText.h"
#include "fuzz/CurveOracles.h"

using namespace quarn;
using STEPSilhouette::outerBoundaries;

namespace {

PathCurve rect(double x, double y, double w, double h) {
    return PathCurve::polyline({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true);
}

double area(const PathCurve& c) { return points::signedArea(c.flattened(true, 0.001)); }

// The signed area of a closed curve of lines and arcs, each arc's circular
// segment added to its chord's share: exact where flattening is not.
double arcArea(const PathCurve& c) {
    double sum = 0;
    Vec2 p = c.start;
    for (const auto& s : c.segments) {
        EXPECT_FALSE(s.isCubic());
        const Vec2 q = s.end();
        sum += (p.x * q.y - q.x * p.y) / 2;
        if (s.isArc()) {
            const double sweep = 4 * std::atan(std::fabs(s.bulge)), radius = p.distance(q) / (2 * std::sin(sweep / 2));
            sum += std::copysign(radius * radius / 2 * (sweep - std::sin(sweep)), s.bulge);
        }
        p = q;
    }
    return sum + (p.x * c.start.y - c.start.x * p.y) / 2;
}

TEST(StepTracer, EdgeCases) {
    EXPECT_TRUE(outerBoundaries({}, 0.002).empty());
    EXPECT_TRUE(outerBoundaries({PathCurve({0, 0}, {PathSegment::line({1e-10, 0})})}, 0.002).empty());

    // A circle as two half arcs: one counter-clockwise outline from its leftmost point, arcs only.
    PathCurve halves({10, 0}, {PathSegment::arc({-10, 0}, 1)});
    PathCurve other({-10, 0}, {PathSegment::arc({10, 0}, 1)});
    auto circle = outerBoundaries({halves, other}, 0.002);
    ASSERT_EQ(circle.size(), 1u);
    EXPECT_NEAR(circle[0].start.x, -10, 1e-9);
    for (const auto& s : circle[0].segments) {
        EXPECT_TRUE(s.isArc());
        EXPECT_LE(std::fabs(s.bulge), 1 + 1e-9);
    }
    EXPECT_NEAR(area(circle[0]), std::numbers::pi * 100, 0.05);

    // Overlapping rectangles: the union, with corners at the crossings.
    auto both = outerBoundaries({rect(0, 0, 10, 10), rect(5, 5, 10, 10)}, 0.002);
    ASSERT_EQ(both.size(), 1u);
    EXPECT_NEAR(area(both[0]), 175, 1e-9);
    EXPECT_EQ(both[0].segments.size(), 8u);

    // A circle inside a rectangle touches nothing: only the rectangle.
    auto nested = outerBoundaries({rect(0, 0, 30, 30), PathCurve::circle({15, 15}, 5)}, 0.002);
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_NEAR(area(nested[0]), 900, 1e-9);

    // Two apart: ordered by left edge.
    auto apart = outerBoundaries({rect(50, 0, 10, 10), rect(0, 20, 10, 10)}, 0.002);
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[0].bounds().minX, 0);

    // A spur, a duplicate edge in reverse, and a lone polyline.
    PathCurve spur({10, 5}, {PathSegment::line({20, 5})});
    PathCurve duplicate({10, 10}, {PathSegment::line({10, 0})});
    auto withSpur = outerBoundaries({rect(0, 0, 10, 10), spur, duplicate}, 0.002);
    ASSERT_EQ(withSpur.size(), 1u);
    EXPECT_EQ(withSpur[0].bounds().maxX, 10);
    EXPECT_EQ(withSpur[0].segments.size(), 4u) << "collinear pieces come back as one line";
    EXPECT_TRUE(outerBoundaries({PathCurve::polyline({{0, 0}, {5, 5}, {10, 0}}, false)}, 0.002).empty());
}

// The same outlines after the curves are shuffled, reversed, moved or turned.
TEST(StepTracer, MetamorphicVariantsAgree) {
    std::vector<PathCurve> curves{rect(0, 0, 40, 20), rect(30, 10, 20, 30), PathCurve::circle({70, 10}, 8),
                                  PathCurve({0, 0}, {PathSegment::arc({40, 0}, -0.3)}), rect(10, 5, 5, 5)};
    auto base = outerBoundaries(curves, 0.002);
    ASSERT_EQ(base.size(), 2u);
    auto summary = [](const std::vector<PathCurve>& out, const Transform2D& back) {
        std::vector<std::vector<double>> s;
        for (const auto& c : out) {
            auto m = c.transformed(back);
            Rect2 b = m.bounds();
            s.push_back({b.minX, b.minY, b.maxX, b.maxY, std::fabs(area(m))});
        }
        std::sort(s.begin(), s.end());
        return s;
    };
    auto want = summary(base, Transform2D{});
    auto check = [&](std::vector<PathCurve> variant, const Transform2D& back, const char* what) {
        auto got = summary(outerBoundaries(variant, 0.002), back);
        ASSERT_EQ(got.size(), want.size()) << what;
        for (std::size_t i = 0; i < got.size(); ++i)
            for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(got[i][k], want[i][k], 1e-6) << what << " " << i << "," << k;
    };
    auto shuffled = curves;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    check(shuffled, Transform2D{}, "shuffled");
    std::vector<PathCurve> reversed;
    for (const auto& c : curves) reversed.push_back(c.reversed());
    check(reversed, Transform2D{}, "reversed");
    auto move = Transform2D::translation(1e4, -3e3);
    std::vector<PathCurve> moved;
    for (const auto& c : curves) moved.push_back(c.transformed(move));
    check(moved, Transform2D::translation(-1e4, 3e3), "translated");
    Transform2D turn{0, 1, -1, 0, 0, 0};
    std::vector<PathCurve> turned;
    for (const auto& c : curves) turned.push_back(c.transformed(turn));
    check(turned, Transform2D{0, -1, 1, 0, 0, 0}, "rotated");
}

// 300 plates stacked into one laminated part: seen from above every plate
// draws the same square twice and its sides as doubled edges; from the front
// each is a strip on the one below. Copies are kept once and collinear runs
// joined before any pairing, so the work grows with the plates, not their square.
TEST(StepTracerCleanUp, StackedPlatesAreKeptOnceBeforePairing) {
    std::vector<PathCurve> above, front;
    for (int k = 0; k < 300; ++k) {
        for (int copy = 0; copy < 2; ++copy) above.push_back(PathCurve::polyline({{0, 0}, {100, 0}, {100, 60}, {0, 60}}, true));
        for (auto [a, b] : {std::pair{Vec2{0, 0}, Vec2{100, 0}}, {Vec2{100, 0}, Vec2{100, 60}}, {Vec2{100, 60}, Vec2{0, 60}},
                            {Vec2{0, 60}, Vec2{0, 0}}})
            above.push_back(PathCurve::polyline({a, b, b, a}, true));
        const double y = k;
        front.push_back(PathCurve::polyline({{0, y}, {100, y}, {100, y + 1}, {0, y + 1}}, true));
    }
    struct Case {
        const char* name;
        const std::vector<PathCurve>* curves;
        Rect2 want;
    };
    for (const Case& c : {Case{"above", &above, {0, 0, 100, 60}}, Case{"front", &front, {0, 0, 100, 300}}}) {
        STEPSilhouette::Work work;
        auto out = STEPSilhouette::outerBoundaries(*c.curves, 0.002, nullptr, &work);
        ASSERT_EQ(out.size(), 1u) << c.name;
        Rect2 b = out[0].bounds();
        EXPECT_NEAR(b.minX, c.want.minX, 1e-9) << c.name;
        EXPECT_NEAR(b.minY, c.want.minY, 1e-9) << c.name;
        EXPECT_NEAR(b.maxX, c.want.maxX, 1e-9) << c.name;
        EXPECT_NEAR(b.maxY, c.want.maxY, 1e-9) << c.name;
        EXPECT_NEAR(points::signedArea(out[0].flattened(true, 0.002)), b.width() * b.height(), 1e-6) << c.name;
        EXPECT_FALSE(work.exhausted) << c.name;
        // Each piece is charged on arrival; pairing every copy with every other would cost over 10^8.
        EXPECT_LT(work.spent, 2'000'000) << c.name;
    }

    // Collinear pieces that overlap, and pieces alike within the tolerance, trace as one.
    std::vector<PathCurve> alike{PathCurve::polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true),
                                 PathCurve::polyline({{0.0003, 0.0002}, {10.0003, 0.0002}, {10.0003, 10.0002}, {0.0003, 10.0002}}, true),
                                 PathCurve({0, 0}, {PathSegment::line({6, 0})}), PathCurve({4, 0}, {PathSegment::line({10, 0})})};
    auto one = STEPSilhouette::outerBoundaries(alike, 0.002);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(points::signedArea(one[0].flattened(true, 0.002)), 100, 0.01);
}

// The cut tells a distance within its grid from the distance's square: the
// verdict must be the root's to the last bit, or a point at the edge of the
// grid cuts a piece the root would not, and an outline moves. Squares a few
// steps either side of eps squared, where eps * eps itself rounds the wrong
// way, and grids of every size the trace makes, with the limits.
TEST(StepTracerCuts, ADistanceWithinTheGridIsToldFromItsSquareAsFromItsRoot) {
    std::mt19937_64 rng(147);
    std::vector<double> grids{0.0, 1e-4, 1.5e-4, 1e-6 * std::hypot(123.4, 56.7), 2e3, 5e-324, 1e-160, 1e150,
                              std::numeric_limits<double>::infinity(), -1e-4, std::numeric_limits<double>::quiet_NaN()};
    std::uniform_real_distribution<double> size(100, 1e6);
    for (int k = 0; k < 200; ++k) grids.push_back(1e-6 * size(rng));
    int edgesMet = 0;
    for (const double eps : grids) {
        const STEPSilhouette::WithinEps within(eps);
        std::vector<double> squares{0.0, -0.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
        double up = eps * eps, down = eps * eps;
        for (int step = 0; step < 8; ++step) {
            squares.push_back(up), squares.push_back(down);
            up = std::nextafter(up, HUGE_VAL), down = std::nextafter(down, 0.0);
        }
        for (const double d2 : squares) {
            const bool root = std::sqrt(d2) <= eps;
            EXPECT_EQ(within(d2), root) << "eps " << eps << " square " << d2;
            edgesMet += root != (d2 <= eps * eps);
        }
        // Two points eps apart along a slant, and a step either side.
        if (std::isfinite(eps) && eps > 1e-150 && eps < 1e100) {
            const Vec2 from{37.25, -11.5};
            for (const double f : {1.0, 1 - 1e-16, 1 + 1e-16, 1 - 1e-15, 1 + 1e-15}) {
                const Vec2 to = from + Vec2{0.6, 0.8} * (eps * f);
                EXPECT_EQ(within.near(from, to), from.distance(to) <= eps) << "eps " << eps << " factor " << f;
                EXPECT_EQ(within.near(to, from), to.distance(from) <= eps) << "eps " << eps << " factor " << f;
            }
        }
    }
    // The table holds grids where eps * eps alone gives the wrong verdict.
    EXPECT_GT(edgesMet, 0);
}

// Rectangles of many heights overlapping in a row, each across the line
// y = 0.5: every side of one crosses sides of its neighbours at other
// heights, tall sides against short ones, and the union's outline needs
// every such crossing. Each vertical section of the union is one interval,
// so its area is that of the slabs between the rectangles' sides.
TEST(StepTracerCuts, RectanglesOfManyHeightsInARowTraceTheirUnion) {
    std::vector<PathCurve> row;
    struct Box {
        double x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < 60; ++i) {
        const double below = 0.25 + 7.5 * ((i * 7) % 11) / 10, above = 1.25 + 29.0 * ((i * 5) % 13) / 12;
        const Box b{1.3 * i, -below, 1.3 * i + 2.1 + 0.4 * (i % 3), above};
        boxes.push_back(b);
        row.push_back(rect(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0));
    }
    std::vector<double> xs;
    for (const Box& b : boxes) xs.push_back(b.x0), xs.push_back(b.x1);
    std::sort(xs.begin(), xs.end());
    double expected = 0;
    for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
        double low = HUGE_VAL, high = -HUGE_VAL;
        for (const Box& b : boxes)
            if (b.x0 <= xs[k] && b.x1 >= xs[k + 1]) low = std::min(low, b.y0), high = std::max(high, b.y1);
        if (high > low) expected += (xs[k + 1] - xs[k]) * (high - low);
    }
    const auto out = outerBoundaries(row, 0.002);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(std::fabs(area(out[0])), expected, 1e-6);
}

// Past its work budget the trace stops, gives no outline and says so through
// the budget; overlapping circles that no tolerance joins are such a case.
TEST(StepTracerCuts, AnExhaustedBudgetGivesNoOutline) {
    std::vector<PathCurve> circles;
    for (int k = 0; k < 2000; ++k) circles.push_back(PathCurve::circle({k * 0.01, 0}, 40));
    STEPSilhouette::Work work;
    EXPECT_TRUE(STEPSilhouette::outerBoundaries(circles, 0.002, nullptr, &work).empty());
    EXPECT_TRUE(work.exhausted);
    EXPECT_LT(work.spent, work.budget + 2000 * 16 + 64 * 8) << "stops within one step of the budget";

    STEPSilhouette::Work roomy;
    roomy.budget = std::int64_t(1) << 40;
    std::vector<PathCurve> apart;
    for (int k = 0; k < 20; ++k) apart.push_back(PathCurve::circle({k * 1.0, 0}, 40));
    auto out = STEPSilhouette::outerBoundaries(apart, 0.002, nullptr, &roomy);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].bounds().minX, -40, 1e-6);
    EXPECT_NEAR(out[0].bounds().maxX, 59, 1e-6);
    EXPECT_FALSE(roomy.exhausted);
}

// Every pair of arcs is intersected with trigonometry and every crossing
// becomes cut pieces snapped into the graph: 540 circles drawn over one
// another cost seconds while being charged as a fraction of the budget. Now
// the budget runs out, while a few dozen such circles still trace.
TEST(StepTracerCuts, CrossingArcsAreChargedWhatTheyCost) {
    std::vector<PathCurve> crowded;
    for (int k = 0; k < 540; ++k) crowded.push_back(PathCurve::circle({k * 0.1, 0}, 40));
    STEPSilhouette::Work work;
    EXPECT_TRUE(STEPSilhouette::outerBoundaries(crowded, 0.002, nullptr, &work).empty());
    EXPECT_TRUE(work.exhausted);

    std::vector<PathCurve> few(crowded.begin(), crowded.begin() + 40);
    STEPSilhouette::Work enough;
    auto out = STEPSilhouette::outerBoundaries(few, 0.002, nullptr, &enough);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].bounds().minX, -40, 1e-6);
    EXPECT_NEAR(out[0].bounds().maxX, 43.9, 1e-6);
    EXPECT_FALSE(enough.exhausted);
}

// A polygon of 2k sides on a circle with its k diameters: each diameter is
// cut near the centre by every other, a little apart each time.
std::vector<PathCurve> diameters(int k, Vec2 centre) {
    std::vector<Vec2> corners;
    for (int i = 0; i < 2 * k; ++i)
        corners.push_back(centre + Vec2{std::cos(0.1 + std::numbers::pi * i / k), std::sin(0.1 + std::numbers::pi * i / k)} * 50.0);
    std::vector<PathCurve> curves{PathCurve::polyline(corners, true)};
    for (int i = 0; i < k; ++i) curves.push_back(PathCurve({corners[std::size_t(i)]}, {PathSegment::line(corners[std::size_t(i + k)])}));
    return curves;
}

// The work of tracing curves whose outlines are wanted one apiece.
double spentTracing(const std::vector<PathCurve>& curves, std::size_t outlines) {
    STEPSilhouette::Work work;
    const auto out = STEPSilhouette::outerBoundaries(curves, 0.002, nullptr, &work);
    EXPECT_FALSE(work.exhausted);
    EXPECT_EQ(out.size(), outlines);
    return double(work.spent);
}

// Cuts lent to neighbours were read through by every one of them, work
// growing as k^3: at k = 200 over the whole default budget, where the cuts
// themselves cost a quarter of it.
TEST(StepTracerSubPieces, DiametersCrossingAtOneCentreCostWhatTheirPairsCost) {
    const auto star = diameters(200, {0, 0});
    const auto out = outerBoundaries(star, 0.002);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(std::fabs(area(out[0])), std::fabs(points::signedArea(star[0].flattened(true, 0.001))), 1e-6);
    const double spent100 = spentTracing(diameters(100, {0, 0}), 1), spent200 = spentTracing(star, 1);
    // Twice the diameters, four times the pairs and cuts.
    EXPECT_LT(spent200 / spent100, 5) << spent100 << " then " << spent200;
}

// Arcs of one circle that overlap: a gear seen end on draws its tip circle
// with twenty edges that each run most of the way round. The outline is
// their union, as of one circle, and its work is about one circle's; a
// piece attached where an arc inside another ends still meets the circle
// there.
TEST(StepTracerCleanUp, ArcsOfOneCircleThatOverlapTraceAsTheirUnion) {
    constexpr double r = 12, pi = std::numbers::pi;
    const Vec2 centre{3, 4};
    auto at = [&](double degrees) { return centre + Vec2{std::cos(degrees * pi / 180), std::sin(degrees * pi / 180)} * r; };
    // An arc from one angle to another, counter-clockwise where the sweep is positive.
    auto arc = [&](double from, double sweep) { return PathCurve(at(from), {PathSegment::arc(at(from + sweep), std::tan(sweep * pi / 720))}); };
    const PathCurve inside = rect(centre.x - 3, centre.y - 3, 6, 6);
    std::vector<PathCurve> stacked{inside}, turning{inside}, shortOfATurn{inside}, keyhole{inside}, single{inside, arc(0, 180), arc(180, 180)};
    for (int k = 0; k < 20; ++k) stacked.push_back(k % 2 ? arc(18 * k + 330, -330) : arc(18 * k, 330));
    // Over the start of the circle's angles, each way, and arcs lying within one another.
    for (double from : {-40.0, 300.0, 200.0, 100.0}) turning.push_back(arc(from, 170));
    turning.push_back(arc(10, -60)), turning.push_back(arc(250, 20));
    // Stacked, but leaving a stretch from 350 to 360 degrees out: the chord there closes the outline.
    for (int k = 0; k < 6; ++k) shortOfATurn.push_back(arc(10 * k, 350 - 10 * k));
    shortOfATurn.push_back(PathCurve(at(350), {PathSegment::line(at(0))}));
    // A tab outside the circle, its sides ending where the second arc ends, inside the first.
    keyhole.push_back(arc(0, 300)), keyhole.push_back(arc(100, 260));
    const Vec2 a = at(100), b = at(80);
    keyhole.push_back(PathCurve(a, {PathSegment::line(a + Vec2{0, 5}), PathSegment::line(b + Vec2{0, 5}), PathSegment::line(b)}));
    const double disc = pi * r * r, segment = r * r / 2 * (10 * pi / 180 - std::sin(10 * pi / 180));
    // The tab less the circle's segment under it, inside both.
    const double tab = (b.x - a.x) * 5 - r * r / 2 * (20 * pi / 180 - std::sin(20 * pi / 180));
    struct Case {
        const char* name;
        const std::vector<PathCurve>* curves;
        double area;
        Rect2 box;
    };
    const Rect2 round{centre.x - r, centre.y - r, centre.x + r, centre.y + r};
    const double singleSpent = spentTracing(single, 1);
    for (const Case& c : {Case{"twenty stacked", &stacked, disc, round}, Case{"over the start", &turning, disc, round},
                          Case{"short of a turn", &shortOfATurn, disc - segment, round},
                          Case{"keyhole", &keyhole, disc + tab, {round.minX, round.minY, round.maxX, a.y + 5}}}) {
        STEPSilhouette::Work work;
        const auto out = outerBoundaries(*c.curves, 0.002, nullptr, &work);
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_NEAR(std::fabs(arcArea(out[0])), c.area, 1e-6) << c.name;
        const Rect2 got = out[0].bounds();
        EXPECT_NEAR(got.minX, c.box.minX, 1e-6) << c.name;
        EXPECT_NEAR(got.minY, c.box.minY, 1e-6) << c.name;
        EXPECT_NEAR(got.maxX, c.box.maxX, 1e-6) << c.name;
        EXPECT_NEAR(got.maxY, c.box.maxY, 1e-6) << c.name;
        // Every copy cut at every other's ends cost twenty circles.
        EXPECT_LT(double(work.spent), 3 * singleSpent) << c.name << ": " << work.spent << " against " << singleSpent;
    }
    // Arcs of random starts, sweeps and senses on circles anywhere, each set
    // covering its circle: its outline is the disc.
    std::mt19937_64 rng(2027);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int trial = 0; trial < 200; ++trial) {
        const Vec2 c{unit(rng) * 200 - 100, unit(rng) * 200 - 100};
        const double radius = 0.5 + unit(rng) * 50;
        auto on = [&](double t) { return c + Vec2{std::cos(t), std::sin(t)} * radius; };
        std::vector<PathCurve> arcs;
        // Arcs end to end round the circle, each running on past the next one's start.
        double t = unit(rng) * 2 * pi;
        const double end = t + 2 * pi;
        while (t < end) {
            const double over = std::min(0.2 + unit(rng) * 5, end - t + unit(rng) * 0.5);
            const bool back = unit(rng) < 0.5;
            const double from = back ? t + over : t, to = back ? t : t + over;
            arcs.push_back(PathCurve(on(from), {PathSegment::arc(on(to), std::tan((to - from) / 4))}));
            t += over * (0.3 + 0.7 * unit(rng));
        }
        std::shuffle(arcs.begin(), arcs.end(), rng);
        const auto out = outerBoundaries(arcs, 0.002);
        ASSERT_EQ(out.size(), 1u) << "trial " << trial;
        EXPECT_NEAR(std::fabs(arcArea(out[0])), pi * radius * radius, 1e-6 * radius * radius) << "trial " << trial;
    }
}

// Chords of one circle crossing at a hair's angle: a spring seen end on,
// each coil sampled at angles of its own, so that every chord lies 0.2 um
// inside eight others and crosses them. The outline runs through the
// chords' ends, on the circle, at the work of one circle's chords; chords
// of one circle that are far from it (hexagons turned apart) still cross
// and give their star.
TEST(StepTracerCleanUp, ChordsOfOneCircleCrossingAtAHairsAngleTraceThroughTheirEnds) {
    constexpr double pi = std::numbers::pi;
    const Vec2 centre{1, -2};
    auto on = [&](double r, double t) { return centre + Vec2{std::cos(t), std::sin(t)} * r; };
    // turns of a coil in steps whose turn is not a whole number of them, from t0.
    auto coil = [&](double r, double turns, int steps, double t0) {
        std::vector<Vec2> points;
        for (int k = 0; k <= steps; ++k) points.push_back(on(r, t0 + turns * 2 * pi * k / steps));
        return PathCurve::polyline(points, false);
    };
    struct Case {
        const char* name;
        std::vector<PathCurve> curves;
        double r; // of the outer circle
        bool onCircle;
    };
    std::vector<PathCurve> spring{coil(4.45, 8.5, 2736, 0.3), coil(3.55, 8.5, 2736, 0.3)};
    // The ends of the wire, from the inner coil to the outer, and a lone chord of each coil.
    for (double t : {0.3, 0.3 + 8.5 * 2 * pi}) spring.push_back(PathCurve(on(3.55, t), {PathSegment::line(on(4.45, t))}));
    spring.push_back(PathCurve(on(4.45, 1.0), {PathSegment::line(on(4.45, 1.03))}));
    spring.push_back(PathCurve(on(3.55, 2.0), {PathSegment::line(on(3.55, 2.04))}));
    std::vector<PathCurve> backwards = spring;
    for (auto& c : backwards) c = c.reversed();
    std::reverse(backwards.begin(), backwards.end());
    std::vector<Vec2> hexagon, turned;
    for (int k = 0; k < 6; ++k) hexagon.push_back(on(10, k * pi / 3)), turned.push_back(on(10, k * pi / 3 + pi / 6));
    const Case cases[] = {{"spring", spring, 4.45, true},
                          {"spring drawn backwards", backwards, 4.45, true},
                          {"one coil of 3.5 turns", {coil(20, 3.5, 3000, 0)}, 20, true},
                          {"hexagons turned apart", {PathCurve::polyline(hexagon, true), PathCurve::polyline(turned, true)}, 10, false}};
    const double oneCoil = spentTracing({coil(4.45, 1, 322, 0.3), coil(3.55, 1, 322, 0.3)}, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        STEPSilhouette::Work work;
        const auto out = outerBoundaries(c.curves, 0.002, nullptr, &work);
        ASSERT_EQ(out.size(), 1u);
        double worst = 0;
        for (Vec2 p : out[0].flattened(true, 0.002)) worst = std::max(worst, std::fabs(p.distance(centre) - c.r));
        if (c.onCircle) {
            EXPECT_LT(worst, 1e-9);
            EXPECT_NEAR(arcArea(out[0]), pi * c.r * c.r, 1e-5 * c.r * c.r);
        } else {
            // The star's inner corners lie a tenth of the radius inside the circle.
            EXPECT_GT(worst, 0.5);
        }
        if (c.r == 4.45) {
            EXPECT_LT(double(work.spent), 20 * oneCoil) << work.spent << " against " << oneCoil;
        }
    }
}

// Copies of one circle, each sampled in chords of its own, within a tenth of
// the vertex grid of one another (a screw's thread seen end on: the root of
// every turn on one circle). Cut at one another's vertices, the copies were
// cut into the same pieces over and over, and past a file's budget; their
// lines, drawn again through the snapped vertices, crossed where no vertex
// was, and the disc was walked as slivers.
TEST(StepTracerDrawnAgain, CopiesOfACircleSampledApartTraceAsItsDisc) {
    constexpr double r = 2.458734;
    std::vector<PathCurve> copies;
    for (int j = 0; j < 12; ++j) {
        const int n = 240 + 3 * j;
        std::vector<Vec2> corners;
        for (int i = 0; i < n; ++i)
            corners.push_back(Vec2{std::cos(2 * std::numbers::pi * i / n), std::sin(2 * std::numbers::pi * i / n)} * r);
        if (j % 2) std::reverse(corners.begin(), corners.end());
        copies.push_back(PathCurve::polyline(corners, true));
    }
    STEPSilhouette::Work work;
    work.budget = STEPExtractor::outlineWorkPerMB;
    const auto out = outerBoundaries(copies, 0.002, nullptr, &work);
    EXPECT_FALSE(work.exhausted);
    ASSERT_EQ(out.size(), 1u);
    const Rect2 b = out[0].bounds();
    for (double side : {-b.minX, b.maxX, -b.minY, b.maxY}) EXPECT_NEAR(side, r, 1e-4);
    // The disc less the chords' sagitta of 0.2 um all round.
    EXPECT_NEAR(std::fabs(area(out[0])), std::numbers::pi * r * r, 0.005);
}

// A sheet of washers: every hole is a ring to be found inside some part.
// Tested against every larger ring, 600 washers spent the budget on the holes
// alone and gave no outline; through the index of ring boxes each hole meets
// only the washer around it.
TEST(StepTracerNesting, ASheetOfPartsWithHolesTracesEveryPart) {
    std::vector<PathCurve> sheet;
    for (int row = 0; row < 24; ++row)
        for (int column = 0; column < 25; ++column) {
            sheet.push_back(PathCurve::circle({column * 15.0, row * 15.0}, 5));
            sheet.push_back(PathCurve::circle({column * 15.0, row * 15.0}, 2));
        }
    STEPSilhouette::Work work;
    auto out = STEPSilhouette::outerBoundaries(sheet, 0.002, nullptr, &work);
    EXPECT_FALSE(work.exhausted);
    ASSERT_EQ(out.size(), 600u);
    for (const auto& ring : out) {
        Rect2 b = ring.bounds();
        EXPECT_NEAR(b.width(), 10, 1e-9);
        EXPECT_NEAR(b.height(), 10, 1e-9);
    }
}

TEST(StepTracerPieces, NonFiniteAndFarPointsAreSkippedAndCancelStops) {
    PathCurve far({0, 0}, {PathSegment::line({1e300, 1e300})});
    PathCurve nan({0, 0}, {PathSegment::line({NAN, 1})});
    auto out = outerBoundaries({rect(0, 0, 10, 10), far, nan}, 0.002);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bounds().maxX, 10);
    std::atomic<bool> cancelled{true};
    EXPECT_TRUE(outerBoundaries({rect(0, 0, 10, 10)}, 0.002, &cancelled).empty());
}

// Points along a curve, every segment sampled on its own terms: lines and
// bulge arcs by their geometry, cubics by the Bernstein form. Cubics and arcs
// are sampled in chords within 0.0002 mm of them: 256 chords of an arc of
// 3 m radius strayed 0.16 mm from it.
std::vector<Vec2> samplesOf(const PathCurve& c, int perSegment = 64) {
    std::vector<Vec2> out{c.start};
    Vec2 at = c.start;
    for (const auto& s : c.segments) {
        // A cubic in chords within 0.0002 mm of it: a step h of the parameter
        // strays at most h^2 / 8 of the largest second derivative.
        int n = perSegment;
        if (s.isCubic()) {
            const double bend = 6 * std::max((at - s.c1 * 2 + s.c2).length(), (s.c1 - s.c2 * 2 + s.to).length());
            n = std::clamp(int(std::ceil(std::sqrt(bend / (8 * 0.0002)))), perSegment, 100000);
        } else if (s.isArc() && std::fabs(s.bulge) > 1e-12) {
            // A chord h of a circle of radius r strays h^2 / (8 r) from it.
            const double sweep = 4 * std::atan(s.bulge), r = (s.to - at).length() / (2 * std::fabs(std::sin(sweep / 2)));
            n = std::clamp(int(std::ceil(std::fabs(sweep) * std::sqrt(r / (8 * 0.0002)))), perSegment, 100000);
        }
        for (int k = 1; k <= n; ++k) {
            const double t = double(k) / n, u = 1 - t;
            if (s.isCubic()) {
                out.push_back(at * (u * u * u) + s.c1 * (3 * u * u * t) + s.c2 * (3 * u * t * t) + s.to * (t * t * t));
            } else if (s.isArc() && std::fabs(s.bulge) > 1e-12) {
                // The centre sits off the chord's middle by chord / (2 tan(sweep / 2)), to the left when turning left.
                const double sweep = 4 * std::atan(s.bulge), chord = (s.to - at).length();
                const Vec2 left = Vec2(-(s.to - at).y, (s.to - at).x) / chord;
                const Vec2 centre = (at + s.to) * 0.5 + left * (chord / (2 * std::tan(sweep / 2)));
                const double r = centre.distance(at);
                const double a0 = std::atan2(at.y - centre.y, at.x - centre.x) + t * sweep;
                out.push_back(centre + Vec2(std::cos(a0), std::sin(a0)) * r);
            } else {
                out.push_back(at + (s.to - at) * t);
            }
        }
        at = s.to;
    }
    return out;
}

// The chords of the drawn curves filed by the cells of a grid no finer than
// the distance asked about: a point within a cell of a chord finds it among
// the nine cells around its own, so only a point farther than that, which
// fails anyway, is measured against every chord.
class DrawnChords {
public:
    DrawnChords(const std::vector<std::vector<Vec2>>& lines, double within) {
        double length = 0;
        auto add = [&](Vec2 a, Vec2 b) {
            if (!finite(a) || !finite(b)) return;
            chords_.push_back({a, b});
            length += a.distance(b);
            origin_ = {std::min({origin_.x, a.x, b.x}), std::min({origin_.y, a.y, b.y})};
        };
        for (const auto& line : lines) {
            if (line.size() == 1) add(line[0], line[0]);
            for (std::size_t k = 1; k < line.size(); ++k) add(line[k - 1], line[k]);
        }
        // As long as a chord on average, so the chords' pieces are at most twice the chords.
        cell_ = std::max(within, chords_.empty() ? 0.0 : length / double(chords_.size()));
        std::vector<std::pair<std::uint64_t, std::uint32_t>> filed;
        for (std::uint32_t i = 0; i < chords_.size(); ++i) {
            const Chord& c = chords_[i];
            // In pieces no longer than a cell, each piece in the cells its box meets.
            const double pieces = std::clamp(std::ceil(c.a.distance(c.b) / cell_), 1.0, double(1 << 20));
            const std::size_t first = filed.size();
            for (int j = 0; j < int(pieces); ++j) {
                const Vec2 p = c.a + (c.b - c.a) * (j / pieces), q = j + 1 == int(pieces) ? c.b : c.a + (c.b - c.a) * ((j + 1) / pieces);
                // Rounding must not move a piece out of a cell it touches.
                const double slack = 1e-3 * cell_ + 1e-14 * (std::fabs(p.x) + std::fabs(p.y) + std::fabs(q.x) + std::fabs(q.y));
                for (std::int64_t x = index(std::min(p.x, q.x) - slack - origin_.x); x <= index(std::max(p.x, q.x) + slack - origin_.x); ++x)
                    for (std::int64_t y = index(std::min(p.y, q.y) - slack - origin_.y); y <= index(std::max(p.y, q.y) + slack - origin_.y); ++y)
                        filed.push_back({key(x, y), i});
            }
            std::sort(filed.begin() + std::ptrdiff_t(first), filed.end());
            filed.erase(std::unique(filed.begin() + std::ptrdiff_t(first), filed.end()), filed.end());
        }
        std::sort(filed.begin(), filed.end());
        for (std::size_t k = 0; k < filed.size(); ++k) {
            if (k == 0 || filed[k].first != filed[k - 1].first) keys_.push_back(filed[k].first), starts_.push_back(std::uint32_t(k));
            chordOf_.push_back(filed[k].second);
        }
        starts_.push_back(std::uint32_t(filed.size()));
    }

    // The distance from p to the nearest chord.
    double distance(Vec2 p) const {
        if (!finite(p)) return INFINITY;
        double best = INFINITY;
        const std::int64_t x = index(p.x - origin_.x), y = index(p.y - origin_.y);
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                const auto at = std::lower_bound(keys_.begin(), keys_.end(), key(x + dx, y + dy));
                if (at == keys_.end() || *at != key(x + dx, y + dy)) continue;
                const std::size_t k = std::size_t(at - keys_.begin());
                for (std::uint32_t j = starts_[k]; j < starts_[k + 1]; ++j) best = std::min(best, measure(chords_[chordOf_[j]], p));
            }
        if (best <= cell_) return best;
        for (const Chord& c : chords_) {
            const double bx = std::max({std::min(c.a.x, c.b.x) - p.x, 0.0, p.x - std::max(c.a.x, c.b.x)});
            const double by = std::max({std::min(c.a.y, c.b.y) - p.y, 0.0, p.y - std::max(c.a.y, c.b.y)});
            if (bx * bx + by * by < best * best) best = std::min(best, measure(c, p));
        }
        return best;
    }

private:
    struct Chord {
        Vec2 a, b;
    };
    static bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }
    static double measure(const Chord& c, Vec2 p) { return fuzz::segmentDistance(p, c.a, c.b); }
    // Clamped, cells next to one another stay next to one another.
    std::int64_t index(double v) const {
        const double k = std::isfinite(cell_) ? std::floor(v / cell_) : 0;
        return std::isnan(k) ? 0 : std::int64_t(std::clamp(k, -2e9, 2e9));
    }
    static std::uint64_t key(std::int64_t x, std::int64_t y) {
        return (std::uint64_t(std::uint32_t(std::int32_t(x))) << 32) | std::uint32_t(std::int32_t(y));
    }

    std::vector<Chord> chords_;
    Vec2 origin_{INFINITY, INFINITY};
    double cell_ = 0;
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> starts_, chordOf_;
};

// Projected edges reduced from real files, as the extractor hands them over.
struct TraceReduction {
    const char* name;
    std::vector<const char*> curves; // PathCurve JSON
    // A point of the region the curves bound; none when they bound none.
    std::optional<Vec2> inside;
    // Pieces hang outside the region (a spur, a hair), which its outline
    // leaves out: a hundred times larger they reach past the region's box by
    // more than the outline keeps to, so its box lies within the drawing's
    // but need not reach it.
    bool hangsOut = false;
    // Closed only within the alike distance (a file's own tolerance): a
    // hundred times larger its gaps are open and it bounds no region.
    bool closedWithinAlike = false;
    // The curves hanging out, when they are whole curves: the outline's box
    // is then the box of the others, the region's.
    std::vector<std::size_t> hanging = {};
    // The widest gap it is closed across, where that is wider than the
    // outline keeps to its curves once grown: a join across it lies up to
    // half of it off them.
    double gap = 0;
};

const TraceReduction traceReductions[] = {
    // A 0.0007 mm cubic that once became two half circles of 17.83 mm.
    {"SIM-card holder, tiny cubic",
     {R"({"segments":[[-5.183695268387961,0.8491530011339118,-5.120106257377946,0.8393313904421063,-5.073222061714647,0.8218488483952304],[-5.026338727493503,0.8043666275695783,-5.00000000001,0.7806557953702464,-5.00000000001,0.7559323754200099],[-5.00000000001,0.7559319384374997,-4.99999999998352,0.7566053234505011,-5.0,0.756604886467991]],"start":[-5.24999999997847,0.84915300113703]})"},
     std::nullopt},
    // Two 0.002 mm cubics between the same ends, the second doubling back.
    {"package corner, doubled-back cubics",
     {R"({"segments":[[2.2,-4.750722566,2.19999217,-4.751443179,2.199976629,-4.752161869]],"start":[2.2,-4.75]})",
      R"({"segments":[[2.200015541,-4.74928131,2.199976629,-4.752884435,2.199976629,-4.752161869]],"start":[2.2,-4.75]})"},
     std::nullopt},
    // A 0.00117 mm cubic after a long one: arcs of 261.9 mm.
    {"keyboard case, tiny cubic after a long one",
     {R"({"segments":[[-99.9653302259151,18.6929346579103,-99.8238419825859,18.907530588838704,-99.68136333807831,19.121467395063174],[-99.6812190657839,19.121684025099203,-99.6819428662705,19.1201674231246,-99.6817985961908,19.1203840518845]],"start":[-100.110419887943,18.4647296956125]})"},
     std::nullopt},
    // A curvilinear triangle with a 2 degree tip at its lowest-left vertex.
    {"nut from the right, thin tip",
     {R"({"segments":[[-2.79312793978578,-1.1747500000020301,-2.85022486980683,-1.1708967301304802,-2.907175814926175,-1.1633218818859135],[-2.96412676004552,-1.1557470336413467,-3.0209317202631603,-1.1444506070237632,-3.0775183107350834,-1.129714079293255],[-3.1341049012070066,-1.1149775515627467,-3.1904731219332136,-1.0968009227193134,-3.2465637337742868,-1.0755897505446717],[-3.3026543456153603,-1.05437857837003,-3.3584673485713,-1.03013286286418,-3.414237047337115,-1.0031368100042004],[-3.4700067461029303,-0.9761407571442209,-3.52573314067862,-0.946394366930112,-3.5814000000000004,-0.9142550907157779]],"start":[-2.7358608441728802,-1.17474999999822]})",
      R"({"segments":[[-3.5814000000009276,-0.9142550907157785]],"start":[-3.1302095820076077,-1.17475]})",
      R"({"start": [-2.7358608441728802, -1.17475], "segments": [[-3.1302095820067204, -1.17475]]})"},
     Vec2{-3.0, -1.165}},
    // Two loops meeting at a vertex snapped 0.03 um, one arriving along the
    // other's line: turned by the snap, the line sorted to the wrong side of
    // the arc and the walk went round both sides of each.
    {"loops meeting tangentially at a snapped vertex",
     {R"({"start":[0,0],"segments":[[10,0],[10,5],[0,2.07,0,0,0,0]]})",
      R"({"start":[0,0],"segments":[[-12.594,-12.594],[0,0,16.388,0,0,0]]})", R"({"start":[-8e-6,3e-5],"segments":[[0,0]]})"},
     Vec2{5, 2.5}},
    // A 0.0006 mm arc closing a square is alike, end to end, to a 0.0000001 mm
    // one at its corner: kept once, the square was left open.
    {"tiny arc alike to a tinier one",
     {R"({"start":[0,0.0006],"segments":[[0,0.0006000001,3.0625]]})",
      R"({"start":[0,0],"segments":[[10,0],[10,10],[0,10],[0,0.0006000001],[0,0,-0.4375]]})"},
     Vec2{5, 5}},
    // The nut's edges with a lobe run back along the base: the arc ending on
    // the base left it a hair below and crossed it within a grid cell, and
    // sorted by its tangent it was walked on the wrong side of the base.
    {"thin tip with a lobe along its base",
     {R"({"segments":[[-3.1302095820076077,-1.17475]],"start":[-2.7358608441728802,-1.17474999999822]})",
      R"({"segments":[[-3.2465637337742868,-0.91425509034914,-0.0]],"start":[-3.1302095820076077,-1.17475]})",
      R"({"segments":[[-3.1904731219332136,-1.0968009227338653,-3.1341049012070066,-1.1149775515627467,-3.0775183107350834,-1.129714079293255],[-3.0209317202631603,-1.1444506070237632,-2.96412676004552,-1.1557470336413467,-2.907175814926175,-1.1633218818859135],[1.574887589792045,-1.1708967325036062,-2.79312793978578,-1.1747500000020301,-2.7358608441728802,-1.17474999999822],[-3.0209317202631603,2.8556847089123824e-247,-2.96412676004552,-1.1557470336413467,-2.907175814926175,-1.1633218818859135],[-2.85022486980683,-1.1708967338557705,-2.79312793978578,-1.1747500000020301,-2.7358608441728802,-1.17474999999822]],"start":[-3.2465637337742868,-0.91425509034914]})"},
     Vec2{-3.1, -1.148}},
    // The nut's tip again, its two lines ending 6 nm apart, one of them doubled:
    // a line's end snapped to a cut a cell away while the cubic's end got a
    // vertex of its own, and the lines from there walked as a face of no area.
    {"thin tip, ends 6 nm apart",
     {R"({"segments":[[-3.5814000000009276,-0.9142550907157785]],"start":[-3.1302095820076077,-1.17475]})",
      R"({"segments":[[-3.1302095820067204,-1.17475]],"start":[-2.7358608441728802,-1.17475]})",
      R"({"segments":[[-2.79312793978578,-1.1747500000020301,-2.85022486980683,-1.1708967301304802,-2.907175814926175,-1.1633218818859135],[-2.96412676004552,-1.1557470336413467,-3.0209317202631603,-1.1444506070237632,-3.0775183107350834,-1.129714079293255],[-3.1341049012070066,-1.1149775515627467,-3.1904731219332136,-1.0968009227193134,-3.2465637337742868,-1.0755897505446717],[-3.3026543456153603,-1.05437857837003,-3.3584673485713,-1.03013286286418,-3.414237047337115,-1.0031368100042004],[-3.4700067461029303,-0.9761407571442209,-3.52573314067862,-0.946394366930112,-3.581394277954102,-0.9142550907157779]],"start":[-2.7358608441728802,-1.17474999999822]})",
      R"({"segments":[[-3.1302095820076077,-1.17475]],"start":[-3.581394277954102,-0.9142550907157779]})",
      R"({"segments":[[-2.7358608441728802,-1.17474999999822]],"start":[-3.1302095820076077,-1.17475]})"},
     Vec2{-3.0, -1.165}},
    // A closed edge of 0.1 um, out and back, its ends a few nanometres from
    // the vertex the walk starts at: points that are one vertex, and a start
    // that is degenerate.
    {"square with a closed hair at its start corner",
     {R"({"start":[0,0],"segments":[[10,0],[10,10],[0,10],[0,0]]})",
      R"({"start":[4e-6,-3e-6],"segments":[[7.4e-5,6.7e-5],[4e-6,-3e-6]]})"},
     Vec2{5, 5}},
    {"thin tip, ends 6 nm apart, with a closed hair at its tip",
     {R"({"segments":[[-3.5814000000009276,-0.9142550907157785]],"start":[-3.1302095820076077,-1.17475]})",
      R"({"segments":[[-3.1302095820076077,-1.17475]],"start":[-3.581394277954102,-0.9142550907157779]})",
      R"({"segments":[[-3.1302095820067204,-1.17475]],"start":[-2.7358608441728802,-1.17475]})",
      R"({"segments":[[-2.79312793978578,-1.1747500000020301,-2.85022486980683,-1.1708967301304802,-2.907175814926175,-1.1633218818859135],[-2.96412676004552,-1.1557470336413467,-3.0209317202631603,-1.1444506070237632,-3.0775183107350834,-1.129714079293255],[-3.1341049012070066,-1.1149775515627467,-3.1904731219332136,-1.0968009227193134,-3.2465637337742868,-1.0755897505446717],[-3.3026543456153603,-1.05437857837003,-3.3584673485713,-1.03013286286418,-3.414237047337115,-1.0031368100042004],[-3.4700067461029303,-0.9761407571442209,-3.52573314067862,-0.946394366930112,-3.581394277954102,-0.9142550907157779]],"start":[-2.7358608441728802,-1.17474999999822]})",
      R"({"start":[-3.581397,-0.914252],"segments":[[-3.581467,-0.914322],[-3.581397,-0.914252]]})"},
     Vec2{-3.0, -1.165}, true, false, {4}},
    // A region with a cubic's spike run out through it: the spike's biarc of
    // 3.5e7 mm radius lost its crossing with the region's edge to rounding, and
    // the walk went in along the spike and round the region on both sides.
    {"spike out through a region across a near-straight biarc",
     {R"({"segments":[[1600.4,-4.750722566,2.19999217,-4.751443179,2.199976629,-19.72097790697891]],"start":[2.2,-4.75]})",
      R"({"segments":[[2.200015541,4.579184630146891e-305,2.200015541,4.579184630146891e-305,2.200015541,4.579184630146891e-305]],"start":[2.2,-4.75]})",
      R"({"segments":[[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375]],"start":[-27.5,-27.5]})",
      R"({"segments":[[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375]],"start":[-27.5,-27.5]})",
      R"({"segments":[[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375]],"start":[-27.5,-27.5]})",
      R"({"segments":[[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375]],"start":[-27.5,-27.5]})",
      R"({"segments":[[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375]],"start":[-27.5,-27.5]})",
      R"({"segments":[[14.008000000000001,0.6960000000000001,0.59375],[-0.001,-0.255],[3.5e-323,0.0],[0.0,0.0],[0.0,0.0]],"start":[-27.5,-27.5]})",
      R"({"segments":[[-2.2678520660489124e-244,2.1999766290121667,69.894125,0.4231594374221459,-27.5,-27.5],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375],[-27.5,-27.5,-3.375]],"start":[-24.311,2.818]})",
      R"({"segments":[[-24.311,2.818]],"start":[-27.5,-27.5]})"},
     Vec2{-5, -2}},
    // Loops of 0.03 um radius where a circle of 31 mm passes: grouped two grid
    // cells wide, their ends moved past the circle, and it was walked on both
    // sides.
    {"tiny loops on a circle's way",
     {R"({"segments":[[1.2032000000000001e-05,-2.9184e-05,-3.5625]],"start":[0.0,3.1317042415662704e-294]})",
      R"({"segments":[[-0.002588672,-0.002588672]],"start":[-2.5633231592503863e-69,-2.5637160159163056e-69]})",
      R"({"segments":[[-4.6336e-05,-8.7552e-05,-3.5625],[-7.552e-05,-0.000116736,-3.5625],[-0.00010470399999999999,-0.00014592,-3.5625],[-8.191999999999999e-05,-0.000175104,-3.5625],[-0.00011110399999999999,-0.000204288,-3.5625],[-0.000140288,-0.000233472,-3.5625],[-0.001,-0.001,-0.03125]],"start":[-1.7152e-05,-5.8368e-05]})",
      R"({"segments":[[-0.001029184,-0.001029184,-3.5625],[-0.001058368,-0.001058368,-3.5625],[-0.001087552,-0.001087552,-3.5625],[-0.001064768,-0.0011167360000000001,-3.5625],[-0.001093952,-0.0011459200000000001,-3.5625],[-0.001123136,-0.0011751040000000002,-3.5625],[-0.001,-0.001,-0.03125],[-0.001,-0.001]],"start":[-0.001,-0.001]})",
      R"({"segments":[[-0.001029184,-0.001029184,-3.5625],[-0.001058368,-0.001058368,-3.5625],[-0.001087552,-0.001087552,-3.5625],[-0.0011167360000000001,-0.0011167360000000001,-3.5625],[-0.0011459200000000001,-0.0011459200000000001,-0.0011615360000000001,-0.0011159680000000002,-0.00119472,-0.0010523200000000003],[-0.001219608,-0.0010045840000000002,2.0],[-0.001219608,-0.0010045840000000002,-3.5625]],"start":[-0.001,-0.001]})",
      R"({"segments":[[-0.001248792,-0.0010337680000000002,-3.5625],[-1.4660580262435543e-238,32.505324097143884],[-1.4660580262435543e-238,32.505324097143884,-3.5625],[-2.9184e-05,32.505294913143885,-3.5625],[-3.785766995733679e-270,-1.4664329508685652e-238,-3.5625],[-3.785766995733679e-270,-1.4664329508685652e-238],[1.9911182158029986e-11,2.4993,0.0]],"start":[-0.001219608,-0.0010045840000000002]})",
      R"({"segments":[[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0]],"start":[1.9911182158029986e-11,2.4993]})",
      R"({"segments":[[-1.7152e-05,-5.8368e-05]],"start":[0.0,0.0]})"},
     Vec2{5, 0}, true, false, {1}},
    // A region closed through a chain of 3 um arcs of 253 degrees: a quarter
    // of one was alike to a quarter of its neighbour but for ends 0.7 um
    // apart, and kept once it left the chain open.
    {"chain of tiny arcs alike but for their ends",
     {
      R"({"segments":[[-2.7358608441728802,4.84e-322]],"start":[4.549606293415834e-305,6.368594846e-314]})",
      R"({"segments":[[14.610259982392579,-129.08518854762508,-2.0],[14.607973838392578,-129.08215590762507,-2.0],[4.549606293415834e-305,6.368594846e-314,-2.0]],"start":[14.61197459039258,-129.0874630276251]})",
      R"({"segments":[[14.61197459039258,-129.0874630276251]],"start":[-2.7358608441728802,4.84e-322]})"},
     Vec2{-3.1, -1.148}},
    // A region's lines beside lines 0.24 um off their own, offset alike: made
    // one run with them, the end of a region's line between them was off it.
    {"region past lines alike a quarter micrometre apart",
     {
      R"({"segments":[[0.13949267199999998,-23.903540096]],"start":[0.18748140799999996,-23.85555136]})",
      R"({"segments":[[-29.299,-29.299],[-2.7358608441728802,4.84e-322]],"start":[0.13988588799999999,-23.903155072]})",
      R"({"segments":[[0.18671135999999994,-23.855772544],[0.18709638399999995,-23.85538752],[0.18748140799999996,-23.85555136]],"start":[0.1855562879999999,-23.856591744]})",
      R"({"segments":[[0.1855562879999999,-23.856591744]],"start":[0.0,0.0]})",
      R"({"segments":[[0.0,0.0]],"start":[-2.7358608441728802,4.84e-322]})"},
     Vec2{-3.1, -1.148}},
    // A knot of arcs 0.15 um across at a region's corner, split into two
    // vertices a cell apart: the pieces between them ordered the ones leaving
    // wrongly, and the region walked as a sliver at the knot.
    {"knot of arcs split into two vertices",
     {
      R"({"segments":[[-5.8727593981205624e-21,-1.4664329504470282e-238,-2.9184000000000007e-05,-2.9184e-05,-5.836800000000001e-05,-5.8368e-05],[-8.7552e-05,-8.7552e-05,-3.5625]],"start":[-0.016121856000000004,-0.004980736000000001]})",
      R"({"segments":[[-2.9184e-05,1.024e-05,-3.5625],[29.041,-29.071,-3.5625],[0.0,0.0]],"start":[-2.999393627791262e-241,-1.4664329504470282e-238]})"},
     Vec2{0.5, 0}},
    // Tiny circles strung along the end of an arc of 1.6 m: no grouping of
    // their ends made the faces a plane's but joining each to the nearest
    // vertex before it, and grouped they left no outline.
    {"tiny circles along a long arc's end",
     {
      R"({"segments":[[-0.08769348562384796,1.8031200261037696,2.15625]],"start":[1774.9578125,1774.9578125]})",
      R"({"segments":[[-1747.727131904,-1747.727131904,2.15625],[-1747.718087936,-1747.718087936,2.15625],[-1747.709043968,-1747.709043968,2.15625],[1774.9578125,1774.9578125,2.15625]],"start":[-1747.736175872,-1747.736175872]})",
      R"({"segments":[[-1747.7542638080001,-1747.7542638080001,2.15625]],"start":[-1747.7678952960002,-1747.7678952960002]})",
      R"({"segments":[[-1747.736175872,-1747.736175872,2.15625],[-1747.7678952960002,-1747.7678952960002,2.15625]],"start":[-1747.7542638080001,-1747.7542638080001]})",
      R"({"segments":[[-1747.7723517440002,-1747.7633077760001,4.0]],"start":[1.5e-323,-2.9374369170714303e-306]})"},
     Vec2{0, -3.1}},
    // The encoder's top: a face closed by splines seen edge-on that turn back
    // 0.56 um short of the line closing it, within the file's tolerance.
    {"encoder, splines turning back short of a face's line",
     {
      R"({"segments":[[-6.978068768128,0.975,-7.048983021507,0.975,-7.068944604678,0.975],[-7.088906187849,0.975,-7.057755214257,0.975,-6.982682723183,0.975]],"start":[-6.872572028929,0.975]})",
      R"({"segments":[[-7.057755214257,-0.975,-7.088906187849,-0.975,-7.068944604678,-0.975],[-7.048983021507,-0.975,-6.978068768128,-0.975,-6.872572028929,-0.975]],"start":[-6.982682723183,-0.975]})",
      R"({"segments":[[-7.074999999999964,0.9750000000000014]],"start":[-7.074999999999966,-0.9750000000000014]})",
      R"({"start":[-6.872572028929,-0.975],"segments":[[-6.872572028929,0.975]]})"},
     Vec2{-7.0, 0}, false, true},
    // A wedge's top: a cubic a fifth of a micrometre beside the lines sampled
    // from its silhouette, crossing them to and fro. Cut at a line's end a
    // grid cell off it and drawn again through that end, an arc of its biarc
    // crossed the line 0.23 mm on where no vertex was, and the region was
    // walked as slivers along the cubic.
    {"wedge, a cubic a fifth of a micrometre beside lines",
     {
      R"({"start":[-56.18330645440745,35.96758219817246],"segments":[[-56.65136821083817,36.095620524978656],[-57.1207667668112,36.223002439133936],[-57.59145741254446,36.34960256401068],[-58.06339321947,36.47529182511616],[-58.53652502838645,36.599937363799064],[-59.010801437612415,36.723402450956414],[-59.48616879113905,36.84554640074018],[-59.96257116678335,36.9662244842642],[-60.43995036434073,37.08528784331076],[-60.91824589373839,37.20258340403751],[-61.39739496318776,37.31795379068405],[-61.877332467338015,37.43123723927887],[-62.35799097542846,37.54226751134592],[-62.839300719441916,37.65087380761163],[-63.32118958223563,37.756880682971065],[-63.803583085336115,37.86010798091844],[-64.28640437612873,37.96037080298334],[-64.76957421488027,38.05747948782452],[-65.25301096175838,38.151239590524135],[-65.73663056385053,38.2414518618819],[-66.2203465421835,38.327912227709234],[-66.70406997874215,38.41041176812358],[-67.18770950348926,38.488736696842466],[-60,-49.41],[71.06,-49.41],[-56.18330645440745,35.96758219817246]]})",
      R"({"start":[-48.49405730177759,33.80418874354217],"segments":[[-53.31530772852221,35.150121011359595,-58.1137134151051,36.5888209367893,-62.675427245951326,37.61419457526551]]})"},
     Vec2{-55, 30}},
    // Six copies of a circle of 0.02 mm, each in 18 to 23 chords of its own,
    // within the vertex grid of one another: lines drawn again through their
    // snapped vertices crossed where no vertex was, and the walk lost a slice.
    {"copies of a tiny circle in chords of their own",
     {
      R"({"start":[0.02,0.0],"segments":[[0.01879385242,0.006840402867],[0.01532088886,0.01285575219],[0.01,0.01732050808],[0.003472963553,0.01969615506],[-0.003472963553,0.01969615506],[-0.01,0.01732050808],[-0.01532088886,0.01285575219],[-0.01879385242,0.006840402867],[-0.02,2.449293598e-18],[-0.01879385242,-0.006840402867],[-0.01532088886,-0.01285575219],[-0.01,-0.01732050808],[-0.003472963553,-0.01969615506],[0.003472963553,-0.01969615506],[0.01,-0.01732050808],[0.01532088886,-0.01285575219],[0.01879385242,-0.006840402867],[0.02,0.0]]})",
      R"({"start":[0.01891634483,-0.006493989384],"segments":[[0.01578281019,-0.01228425425],[0.01093896316,-0.01674332957],[0.004909709743,-0.01938800532],[-0.001651586909,-0.01993168986],[-0.008033908493,-0.01831546653],[-0.01354563143,-0.01471447821],[-0.01758947502,-0.009518947861],[-0.01972722607,-0.003291891806],[-0.01972722607,0.003291891806],[-0.01758947502,0.009518947861],[-0.01354563143,0.01471447821],[-0.008033908493,0.01831546653],[-0.001651586909,0.01993168986],[0.004909709743,0.01938800532],[0.01093896316,0.01674332957],[0.01578281019,0.01228425425],[0.01891634483,0.006493989384],[0.02,0.0],[0.01891634483,-0.006493989384]]})",
      R"({"start":[0.02,0.0],"segments":[[0.01902113033,0.006180339887],[0.01618033989,0.01175570505],[0.01175570505,0.01618033989],[0.006180339887,0.01902113033],[1.224646799e-18,0.02],[-0.006180339887,0.01902113033],[-0.01175570505,0.01618033989],[-0.01618033989,0.01175570505],[-0.01902113033,0.006180339887],[-0.02,2.449293598e-18],[-0.01902113033,-0.006180339887],[-0.01618033989,-0.01175570505],[-0.01175570505,-0.01618033989],[-0.006180339887,-0.01902113033],[-3.673940397e-18,-0.02],[0.006180339887,-0.01902113033],[0.01175570505,-0.01618033989],[0.01618033989,-0.01175570505],[0.01902113033,-0.006180339887],[0.02,0.0]]})",
      R"({"start":[0.01911145612,-0.005895103488],"segments":[[0.01652477549,-0.01126640116],[0.01246979604,-0.01563662965],[0.007306820487,-0.01861747497],[0.001494601872,-0.01994407594],[-0.004450418679,-0.01949855824],[-0.01,-0.01732050808],[-0.01466103744,-0.01360345476],[-0.01801937736,-0.008677674782],[-0.01977661652,-0.002980845324],[-0.01977661652,0.002980845324],[-0.01801937736,0.008677674782],[-0.01466103744,0.01360345476],[-0.01,0.01732050808],[-0.004450418679,0.01949855824],[0.001494601872,0.01994407594],[0.007306820487,0.01861747497],[0.01246979604,0.01563662965],[0.01652477549,0.01126640116],[0.01911145612,0.005895103488],[0.02,0.0],[0.01911145612,-0.005895103488]]})",
      R"({"start":[0.02,0.0],"segments":[[0.01918985947,0.005634651137],[0.01682507066,0.01081281635],[0.01309721468,0.01511499149],[0.00830830026,0.01819263991],[0.002846296765,0.01979642884],[-0.002846296765,0.01979642884],[-0.00830830026,0.01819263991],[-0.01309721468,0.01511499149],[-0.01682507066,0.01081281635],[-0.01918985947,0.005634651137],[-0.02,1.13310778e-17],[-0.01918985947,-0.005634651137],[-0.01682507066,-0.01081281635],[-0.01309721468,-0.01511499149],[-0.00830830026,-0.01819263991],[-0.002846296765,-0.01979642884],[0.002846296765,-0.01979642884],[0.00830830026,-0.01819263991],[0.01309721468,-0.01511499149],[0.01682507066,-0.01081281635],[0.01918985947,-0.005634651137],[0.02,0.0]]})",
      R"({"start":[0.01925834575,-0.005395935423],"segments":[[0.01708838809,-0.010391679],[0.01365106286,-0.01461671929],[0.009201300755,-0.01775770437],[0.004069120261,-0.01958168175],[-0.001364848267,-0.01995337538],[-0.006697592243,-0.01884521844],[-0.01153360644,-0.01633939786],[-0.01551422581,-0.01262175889],[-0.01834422603,-0.007968021797],[-0.01981371892,-0.002723332982],[-0.01981371892,0.002723332982],[-0.01834422603,0.007968021797],[-0.01551422581,0.01262175889],[-0.01153360644,0.01633939786],[-0.006697592243,0.01884521844],[-0.001364848267,0.01995337538],[0.004069120261,0.01958168175],[0.009201300755,0.01775770437],[0.01365106286,0.01461671929],[0.01708838809,0.010391679],[0.01925834575,0.005395935423],[0.02,0.0],[0.01925834575,-0.005395935423]]})"},
     Vec2{0, 0}},
    // Snapped a cell at its end, a line along a region's edge turned onto the
    // cut 16 cells up the line beside it and passed it 1e-6 mm away: ordered
    // at their vertex as their ends no longer lay, the walk crossed from one
    // to the other and went round the lens between the circle and the lines.
    {"line turned by its snapped end past a cut beside it",
     {
      R"({"segments":[[-1.4664329504518922e-238,-1.4664329504470282e-238],[22.806970816000003,-29.042029184,-3.5625]],"start":[1.2032000000000001e-05,-2.9184e-05]})",
      R"({"segments":[[-8.7552e-05,-8.7552e-05,-0.000103168,-5.7600000000000004e-05,-0.00013635199999999998,6.047999999999994e-06],[-0.00016123999999999997,5.378399999999999e-05,2.0]],"start":[22.806970816000003,-29.042029184]})",
      R"({"segments":[[-0.00019042399999999996,2.459999999999999e-05,-3.5625],[-2.9184e-05,32.505294913143885,0.0],[-1.4735051681184296e-238,1.78163879700256e-307]],"start":[-0.00016123999999999997,5.378399999999999e-05]})"},
     Vec2{5, 0}},
    // Loops 0.02 mm across where a line crosses a long arc's end: the line,
    // snapped a cell at its end, ran 2e-5 mm past a loop's corner there, and
    // the region had no outline. The line runs on 0.18 mm past the arc.
    {"line turned by its snapped end onto a loop's corner",
     {
      R"({"segments":[[-1762.209043968,-1747.709043968,2.15625],[-1762.2,-1747.7,2.15625],[-0.030366012000000005,-0.055925052,2.15625]],"start":[-1762.227131904,-1747.727131904]})",
      R"({"segments":[[2210.2000000000003,2210.2000000000003,2210.2000000000003,2210.2000000000003,-1762.3418956800003,-1747.8674547200003]],"start":[2210.2000000000003,2210.2000000000003]})",
      R"({"segments":[[2210.2000000000003,2210.2000000000003]],"start":[-0.025046940000000004,-0.05060598]})"},
     Vec2{0, -3.1}, true},
    // Loops a cell or two across at a long arc's end, drawn again through
    // their snapped ends, crossed halfway without a vertex: ordered at their
    // vertex as they left it, the walk went back along the arc it came by.
    // A third arc, open 0.017 mm short of the others, hangs out.
    {"tiny loops crossing halfway at a long arc's end",
     {
      R"({"segments":[[-1747.759404032,-1747.759404032,-1.0625],[-1747.750360064,-1747.750360064,2.15625],[-1747.749883136,-1747.749883136,-1.0625]],"start":[-6.905145640364007e-24,2.904730600659298e-144]})",
      R"({"segments":[[-1747.7452198400001,-1747.7452198400001,-1.0625],[-1747.736175872,-1747.736175872,2.15625],[0.011923200000000004,0.011923200000000004,2.15625]],"start":[-1747.7486113280002,-1747.7486113280002]})",
      R"({"segments":[[-1747.7486113280002,-1747.7486113280002,2.15625]],"start":[-0.08139571200000001,-0.055836672000000004]})",
      R"({"segments":[[-0.08139571200000001,-0.055836672000000004,-0.59375]],"start":[4.450147717014403e-308,2.7205624314928074e-76]})"},
     Vec2{0, -3.1}, true},
    // Two arcs of 1.6 m alike but for 0.06 mm, from one vertex, crossing
    // four fifths along.
    {"long arcs alike crossing far from the vertex they share",
     {
      R"({"segments":[[-1747.750360064,-1747.750360064,2.15625]],"start":[-6.905145640364007e-24,2.904730600659298e-144]})",
      R"({"segments":[[0.0051402240000000005,0.0051402240000000005,2.15625]],"start":[-1747.7486113280002,-1747.7486113280002]})",
      R"({"segments":[[-1747.7486113280002,-1747.7486113280002,2.15625]],"start":[-0.08139571200000001,-0.055836672000000004]})",
      R"({"segments":[[-0.08139571200000001,-0.055836672000000004,-0.59375]],"start":[4.450147717014403e-308,3.2889581673052106e-52]})"},
     Vec2{0, -3.0999828338914086}},
    // A cubic's arc crossing a line 0.27 mm from the vertex they share.
    {"biarc crossing a line just past their vertex",
     {
      R"({"segments":[[-12.594,-12.594,-12.736,32.718,-12.957875000000003,103.51800000000001]],"start":[-1.5650083957876934e-209,-1.5650083984183526e-209]})",
      R"({"segments":[[-12.957822167999996,103.51805283199995,3.96875]],"start":[-1.5650083957876934e-209,-1.5650083984183526e-209]})",
      R"({"segments":[[-12.594,-12.594,0.20600000000000002,0.0,2.0728914e-317,-1.5650083984080767e-209]],"start":[-12.957749015999987,103.51812598399987]})"},
     Vec2{0.5, 0.125}},
    // Loose ends 0.5 um apart either side of a region's edge, joined,
    // crossed it without a vertex, and the walk went from the region's
    // inside to its outside. The end outside hangs out.
    {"loose ends joined across a region's edge",
     {
      R"({"segments":[[-0.0007700480000000001,-0.0007700480000000001]],"start":[-0.00038502400000000003,0.00018432000000000002]})",
      R"({"segments":[[-0.0007700480000000001,-0.000200704]],"start":[1.3075051467559279e-163,-7.64096660785841e-142]})",
      R"({"segments":[[-29.299,-29.299],[-2.7358608441728802,4.84e-322]],"start":[0.13988588799999999,-23.903155072]})",
      R"({"segments":[[0.13988588799999999,-23.903155072]],"start":[0.0,0.0]})",
      R"({"segments":[[0.0,0.0]],"start":[-2.7358608441728802,4.84e-322]})"},
     Vec2{-3.1, -1.1479999850988387}, true},
    // Tiny arcs strung along a long cubic's end: a piece cut where it passed
    // or crossed one crossed the next in turn, and is cut again.
    {"tiny arcs at a long cubic's end, each cut crossing the next",
     {
      R"({"segments":[[2852.7000000000003,2853.1000000000004],[0.10171191399999999,-2.998288128029104]],"start":[2852.7000000000003,231.3]})",
      R"({"segments":[[-2621.4,-2627.5],[2852.684009216,281.825690112,2852.7000000000003,281.8,2852.7000000000003,281.8]],"start":[2492.982837504,2492.96815744]})",
      R"({"segments":[[2493.9577540187593,2493.9430739547706,-2.46875]],"start":[2493.9727264688,2493.9580464048113]})",
      R"({"segments":[[2493.994830269976,2493.9801502059872,2493.997451709976,2493.982771645987,2493.9918553254965,2493.977175261508],[2493.9858858487187,2493.97120578473,-2.46875],[2493.9795184068225,2493.964838342834,-2.46875],[2493.9727264688,2493.9580464048113,-2.46875]],"start":[447.7758268381635,447.8259277981249]})"},
     Vec2{0, -3.1}},
    // A long line leaving a chain of tiny arcs crosses each of them in turn:
    // cut where it crossed the first, it went on across the next, whose ends
    // are not its own.
    {"long line across a chain of tiny arcs at its end",
     {
      R"({"segments":[[2852.7000000000003,2853.1000000000004],[0.10171191399999999,-2.998288128029104]],"start":[2852.7000000000003,2852.7000000000003]})",
      R"({"segments":[[-2621.4,-2627.5],[1123.5,-1542.4,1123.5,-1542.4,2852.7000000000003,2852.7000000000003]],"start":[2492.982837504,2493.001711872]})",
      R"({"segments":[[2493.474049296156,2493.492923664156,-2.46875],[2493.455940812966,2493.4748151809663,-2.46875],[2493.436625097564,2493.455499465564,-2.46875],[2493.416021667802,2493.434896035802,-2.46875],[2493.3940446760557,2493.412919044056,-2.46875],[2493.370602551526,2493.3894769195263,-2.46875],[2493.3455976186947,2493.3644719866948,-2.46875]],"start":[2493.491025999146,2493.509900367146]})",
      R"({"segments":[[2493.662853423316,2493.681727791316,-0.0]],"start":[0.0,0.0]})"},
     Vec2{0, -3.1}},
    // A wedge from the right: its bottom edge, in a plane seen edge on, a
    // cubic on one line folding back, and the wall's extreme ruling ending on
    // it 0.75 um from the fold's tip. The half of the cubic holding the fold,
    // thinner than the tolerance, was drawn as its chord 1.8 um short of the
    // tip, the ruling's end met nothing and the region was open. The fold's
    // tip hangs past the ruling.
    {"wedge, a ruling ending at its folded edge's tip",
     {R"({"start":[-49.25883720623541,0.2872990844645071],"segments":[[-49.434590502700395,0.337737194842116,-49.4679810331802,0.347319690833812,-49.305377114235604,0.30065522094039365]]})",
      R"({"start":[-49.41,0.33068015181381577],"segments":[[-49.41,1.0]]})",
      R"({"start":[-49.41,1.0],"segments":[[29.751508969711047,1.0]]})",
      R"({"start":[29.751508969711047,1.0],"segments":[[-49.25883720623541,0.2872990844645071]]})"},
     Vec2{-45, 0.7}, true},
    // A countersunk screw from the front: the cone's silhouette ends on the
    // thread's helix, drawn in chords, 0.12 um off the chord it meets, past
    // the vertex grid but within the alike distance. The end met nothing and
    // the band between the head and the thread was left out. The helix runs
    // on past the end, below the band.
    {"screw, a silhouette ending a hair off a helix's chord",
     {R"({"start":[2.7716369921839998,-2.5000001968440002],"segments":[[1.0207194148142336,-2.5828575660018092],[-2.2483114400147799,-2.7137536413588803],[-2.6976634776218136,-2.7597212515594647],[-2.7237101407345548,-2.7716826213089583],[-2.7243169278050541,-2.7739299160483428],[-2.7235696800819524,-2.7761786380516638],[-2.7214684173611476,-2.7784287902668483],[-2.7180138307922999,-2.7806803774335185],[-2.6515583902742668,-2.7972365230085638],[-1.9321865537599323,-2.8535133044474335],[1.477619664895,-3.0]]})",
      R"({"start":[-2.7224487631519456,-2.7775512368505453],"segments":[[-3.9000000000014348,-1.6]]})",
      R"({"start":[-3.9,-1.6],"segments":[[3.9,-1.6]]})",
      R"({"start":[3.9,-1.6],"segments":[[3.0,-2.5]]})",
      R"({"start":[3.0,-2.5],"segments":[[2.7716369921839998,-2.5000001968440002]]})"},
     Vec2{0, -2.2}, true, true, {}, 1.2e-4},
    // The same on an arc and on a cubic: a line ends 0.3 um inside a half
    // circle, and inside a cubic's bow, which run on past it.
    {"line ending a hair inside an arc it meets",
     {R"({"start":[10.0,0.0],"segments":[[-10.0,0.0,1.0]]})",
      R"({"start":[-4.999849999999999,8.659994230223253],"segments":[[-5.0,-5.0],[5.0,-5.0],[10.0,0.0]]})"},
     Vec2{0, 2}, true, true, {}, 3e-4},
    {"line ending a hair inside a cubic it meets",
     {R"({"start":[10.0,0.0],"segments":[[10.0,13.0,-10.0,13.0,-10.0,0.0]]})",
      R"({"start":[-2.959921575357281,9.359710432088425],"segments":[[-5.0,-5.0],[5.0,-5.0],[10.0,0.0]]})"},
     Vec2{0, 2}, true, true, {}, 3e-4},
    // A countersunk screw from the top and a connector's thread from the top:
    // a line ends on a spline's middle, within 5e-8 of it and along it, but
    // the biarcs standing for the spline pass 1.2 and 1.5 um to the far side,
    // beyond the alike distance. The end met nothing and the region was open.
    // The spline runs on past the end, inside the region.
    {"screw, a silhouette ending on a spline's middle, along it",
     {R"({"start":[4.2943628205248086,-1.233586195181199],"segments":[[4.30741393617126,-1.2858670891096133,4.320712604470939,-1.2581103124199666,4.334170524901948,-1.152892144490534]]})",
      R"({"start":[4.7625,-0.80664242424152],"segments":[[4.3106982590699605,-1.2575424149836816]]})",
      R"({"start":[4.7625,-0.80664242424152],"segments":[[4.2943628205248086,-0.80664242424152]]})",
      R"({"start":[4.2943628205248086,-0.80664242424152],"segments":[[4.2943628205248086,-1.233586195181199]]})"},
     Vec2{4.4, -0.9}},
    {"thread, a line ending on a spline's middle, along it",
     {R"({"start":[-2.452935505593385,4.77850066446687],"segments":[[-2.59429891618869,4.78878558252498,-2.66968800074351,4.799857378175361,-2.674729254776012,4.811071404753673]]})",
      R"({"start":[-2.7322975346476577,4.838308649071027],"segments":[[-2.6696776490916476,4.806937703611587]]})",
      R"({"start":[-2.674729254776012,4.811071404753673],"segments":[[-2.4429355055933852,4.811071404753673],[-2.4429355055933852,4.76850066446687],[-2.7322975346476577,4.76850066446687],[-2.7322975346476577,4.838308649071027]]})"},
     Vec2{-2.6, 4.8}},
    // A long arc ends in a hair of 0.23 um turning back, and the next curve
    // starts 0.25 um from the arc's end, 0.48 um from the hair's tip, across
    // the arc: the join of the two loose ends crosses it and is refused, and
    // the start must then find the arc's end.
    {"arc ending in a hair, the next curve starting across it",
     {R"({"segments":[[20.817,20.817,2.53125],[20.817165888,20.817165888],[20.817,20.817],[20.817,20.817]],"start":[-0.02713190402546875,-1.4476707405234377]})",
      R"({"segments":[[-17.51091488,-17.51091488],[-17.51091488,-17.51091488,-17.51091488,-17.51091488,0.0,2.4993],[0.0,0.0],[0.0,0.0]],"start":[20.816862,20.81679]})",
      R"({"segments":[[-0.02713190402546875,-1.4476707405234377]],"start":[0.0,0.0]})"},
     Vec2{20, 0}, true, true},
    // Two lines leave one point 2.6 um apart 40 mm on, the first drawn over
    // the region's, and the point lies 0.13 um from the line the region
    // closes with, beside the tip of a hair: met by two pieces, it was no
    // loose end, met nothing, and the region was open. The second line
    // hangs past the region's box.
    {"two lines from one tip, a hair beside the line it ends on",
     {R"({"start":[-17.734,-17.734],"segments":[[0.15361568000000003,18.51274905600001]]})",
      R"({"start":[0.15161683200000006,18.513437184000008],"segments":[[0.15043718400000006,18.513437184000008],[0.14100000000000001,18.504],[-29.299,-29.299],[-2.7358608441728802,0.0]]})",
      R"({"start":[-17.734,-17.734],"segments":[[0.15103446400000006,18.51329718400001]]})",
      R"({"start":[-17.734372736,-17.734389120000003],"segments":[[-17.734770048,-17.734770048],[-17.734385024,-17.734385024],[-17.73414,-17.73414]]})",
      R"({"start":[0.0,0.0],"segments":[[-17.734593920000002,-17.734774144000003],[-17.734208896000002,-17.734774144000003],[-17.734372736,-17.734389120000003]]})",
      R"({"start":[-2.7358608441728802,0.0],"segments":[[0.0,0.0]]})"},
     Vec2{-3.1, -1.148}, true, true, {0}},
    // A line from inside a region ends where the region's own curve ends,
    // 0.16 um short of a chain of tiny looping arcs it closes with: met by
    // two pieces, the end was no loose end, met nothing, and the region was
    // open.
    {"a hair ending where a region's curve ends beside a knot of tiny loops",
     {R"({"start":[0.5,0.0],"segments":[[0.0,0.0]]})",
      R"({"segments":[[-0.00021287900000000002,-0.000202733,-3.09375],[-0.000415631,-0.000405485,-3.09375],[-0.000643727,-0.000633581,-3.09375],[-0.000846479,-0.0008363330000000001,-3.09375]],"start":[-0.00013790465625,-0.00019798396875]})",
      R"({"segments":[[-0.001282703,-0.0012725570000000001,-3.5625],[-0.001311887,-0.0013017410000000001,-3.5625],[-0.001312143,-0.0013309250000000002,-3.5625],[-0.001337487,-0.0013562690000000002,-3.09375],[-0.001540239,-0.0015590210000000003,-3.09375],[-0.0017429910000000002,-0.0017617730000000003,-3.09375]],"start":[-0.000846479,-0.0008363330000000001]})",
      R"({"segments":[[-25.187,-25.187,-25.187202752,-25.187202752,-25.187405504,-25.187405504],[-25.187608256,-25.187608256,-3.09375],[-25.187811008,-25.187811008,-3.09375],[-25.18801376,-25.18801376,-3.09375],[-25.188216512,-25.188216512,-3.09375],[-25.188419264,-25.188419264,-3.09375]],"start":[-0.0017429910000000002,-0.0017617730000000003]})",
      R"({"segments":[[-25.188824768,-25.188824768,-3.09375],[-25.18902752,-25.18902752,-3.09375],[-5.872761767629815e-21,6.97791116706356e-233,3.125],[-5.8727593981205624e-21,-1.3704523543577078e-238,-2.9184000000000007e-05,-2.9184e-05,-5.836800000000001e-05,-5.8368e-05],[-5.836800000000001e-05,-5.7600000000000004e-05,0.09375],[2.2251897477703348e-307,0.0]],"start":[-25.188419264,-25.188419264]})",
      R"({"segments":[[3.3643894e-317,-2.7701440214222145e-185]],"start":[2.2251897477703348e-307,0.0]})"},
     Vec2{10, -10}, false, true},
    // Lines and cubics of a shock absorber's assembly from the front, a few
    // micrometres apart along one another: edges drawn again through their
    // snapped ends crossed edges drawn as before, and a second round of cuts,
    // on the pairs and cuts of the first, met them. The edges run on past
    // the sliver they bound.
    {"lines and cubics along one another, cut again twice",
     {
      R"({"start":[41.85270794998905,75.70404058987583],"segments":[[42.01538077453552,75.88450631165564]]})",
      R"({"start":[41.9288595990007,75.78770907950062],"segments":[[41.93597819026222,75.7955964783202,41.94309760083907,75.80350350633344,41.950217732151415,75.81143021360546]]})",
      R"({"start":[41.68564132460975,75.52529970151512],"segments":[[41.80706390657507,75.6545594956473]]})",
      R"({"start":[41.2503848827995,75.08843609318879],"segments":[[41.41848038063031,75.24961602936659,41.70819509672512,75.53132943986621,42.08523081957513,75.9640388345358]]})",
      R"({"start":[41.397956935779426,75.2321136326962],"segments":[[41.457748056678945,75.29122195300977,41.63795140156198,75.4661348650453,41.918144513100614,75.77585088247898]]})",
      R"({"start":[41.87884475908902,75.73259880235577],"segments":[[41.90667258687606,75.7630923682444,41.922120862301604,75.78020503788348,41.940810994117186,75.80096884040051]]})",
      R"({"start":[41.79874416666783,75.64559350924202],"segments":[[41.80572795837695,75.65311294118484,41.81072366264585,75.65850604229492,41.81545981878547,75.66362411233182]]})",
      R"({"start":[41.779690599710335,75.62512114702481],"segments":[[41.94328133950448,75.80371402572408]]})",
      R"({"start":[41.94328133950448,75.80371402572408],"segments":[[42.10379065597497,75.98538435289889]]})",
      R"({"start":[41.80081430069141,75.64782291743059],"segments":[[41.83869626885316,75.68862876621078,41.8763258161652,75.72966895074897,41.913699984360136,75.77094039717198]]})"},
     Vec2{41.8928, 75.74818}, true},
    // A triangle whose edge from the origin ends in a zigzag 0.14 to 0.54 um
    // short of its corner, beyond the vertex grid but within the alike
    // distance, and a line from that corner across it: the edge, cut where
    // it passed its own zigzag's end, had no loose end to join, met nothing,
    // and the side of the triangle beyond the line was lost. The line hangs
    // out past the triangle's far side.
    {"triangle with a zigzag short of the corner a line crosses from",
     {R"({"segments":[[0.14100000000000001,18.504]],"start":[-17.734,-17.734]})",
      R"({"segments":[[-17.734,-17.734],[-23.878,10.402000000000001],[-23.878,10.402000000000001]],"start":[-17.734000001000002,-17.734000001000002]})",
      R"({"segments":[[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0],[-17.734221185000003,-17.734385025],[-17.734385025,-17.734385025],[-17.734002000500002,-17.734140000500002]],"start":[0.0,0.0]})",
      R"({"segments":[[0.0,0.0]],"start":[-23.878,10.402000000000001]})"},
     Vec2{-3.0, -1.148}, true, true, {0}},
    // A triangle closed through a curve that starts in a loop 0.09 um
    // across, 0.18 um from the end of the edge before it, beside the end of
    // a line hanging there: the loop made its start no loose end, the edge's
    // end joined the line's, and the triangle was open. The line hangs out;
    // the join across the gap lies up to half of it off the curves.
    {"triangle closed through a curve starting in a tiny loop beside a hanging line",
     {R"({"segments":[[-23.902385024,-23.902385024],[-23.902,-23.902],[-2.7374490681728796,-0.00112128]],"start":[-23.902385024,-23.902385024]})",
      R"({"segments":[[-2.7370159161728798,-0.0007290880000000001,2.9375],[-2.73663089217288,-0.0007290880000000001],[-2.73624586817288,-0.00038502400000000003],[-2.7358608441728802,5.696189094754501e-305],[-2.7358608441728802,5.696189094754501e-305]],"start":[-2.7370640441728797,-0.0007772160000000002]})",
      R"({"segments":[[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0],[-23.902385024,-23.902385024],[-2.7370613579609895,-0.0009644459564798976]],"start":[0.0,0.0]})",
      R"({"segments":[[0.0,0.0]],"start":[-2.7358608441728802,5.696189094754501e-305]})"},
     Vec2{-3.1, -1.148}, true, true, {0}, 2e-4},
};

// Whatever the curves, an outline lies on them (within the tolerance of the
// arcs that stand for a cubic), and curves that bound a region give an outline
// holding it and reaching as far as they do: each reduction as it came,
// reversed, shuffled, turned a quarter and a hundred times larger, with the
// alike distance as given and grown with it. The trace snaps ends on a grid
// of a millionth of the drawing's size, so past a few metres that grid, not
// the tolerance, is how near the outline keeps.
// One reduction a case, so the table's cost is shared among the suite's shards.
class StepTracedReduction : public ::testing::TestWithParam<std::size_t> {};

TEST_P(StepTracedReduction, OutlinesStayOnTheirCurvesAndHoldTheirRegion) {
    constexpr double tolerance = 0.002;
    struct Variant {
        const char* name;
        Transform2D move;
        bool reverse, shuffle;
        double grown = 1;
        // The distance within which pieces are alike grown too, as a larger
        // file drawn as closely gives it: for the reductions whose region is
        // closed only within that distance.
        bool alikeGrown = false;
    };
    const Variant variants[] = {{"as given", Transform2D{}, false, false},
                                {"reversed", Transform2D{}, true, false},
                                {"shuffled", Transform2D{}, false, true},
                                {"turned", Transform2D{0, 1, -1, 0, 0, 0}, false, false},
                                {"scaled", Transform2D{100, 0, 0, 100, 0, 0}, false, false, 100},
                                {"scaled with its alike distance", Transform2D{100, 0, 0, 100, 0, 0}, false, false, 100, true}};
    const TraceReduction& reduction = traceReductions[GetParam()];
    for (const auto& variant : variants) {
        if (variant.alikeGrown && !reduction.closedWithinAlike) continue;
        SCOPED_TRACE(std::string(reduction.name) + ", " + variant.name);
        const double alike = variant.alikeGrown ? 0.001 * variant.grown : 0.001;
        // Closed only within the alike distance, a reduction grown without it is open.
        const bool closed = !reduction.closedWithinAlike || variant.alikeGrown || variant.grown == 1;
        std::vector<std::size_t> order(reduction.curves.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        if (variant.shuffle) std::reverse(order.begin(), order.end());
        if (variant.shuffle && order.size() > 2) std::rotate(order.begin(), order.begin() + 1, order.end());
        std::vector<PathCurve> curves;
        std::vector<std::vector<Vec2>> drawn;
        // The drawing's box, and that of the curves left when those hanging out are taken away.
        Rect2 box = Rect2::empty, region = Rect2::empty;
        for (std::size_t k : order) {
            PathCurve c = PathCurve::fromJson(nlohmann::json::parse(reduction.curves[k])).transformed(variant.move);
            curves.push_back(variant.reverse ? c.reversed() : c);
            drawn.push_back(samplesOf(curves.back(), 256));
            const bool hanging = std::find(reduction.hanging.begin(), reduction.hanging.end(), k) != reduction.hanging.end();
            for (Vec2 p : drawn.back()) box = box.including(p), region = hanging ? region : region.including(p);
        }
        const double grid = 1e-6 * std::max(100.0, std::hypot(box.width(), box.height()));
        const double near = std::max(2 * tolerance, 4 * grid) + (variant.alikeGrown ? reduction.gap * variant.grown / 2 : 0);
        const double reach = std::max(tolerance, 2 * grid);
        STEPSilhouette::Work work;
        work.alike = alike;
        const auto out = outerBoundaries(curves, tolerance, nullptr, &work);
        EXPECT_FALSE(work.exhausted);
        const DrawnChords chords(drawn, near);
        double worst = 0;
        Vec2 worstAt;
        for (const auto& outline : out)
            for (Vec2 p : samplesOf(outline))
                if (const double d = chords.distance(p); d > worst) worst = d, worstAt = p;
        EXPECT_LE(worst, near) << "at " << worstAt.x << ", " << worstAt.y;
        if (reduction.inside && closed) {
            const Vec2 p = variant.move.apply(*reduction.inside);
            const bool held = std::any_of(out.begin(), out.end(), [&](const PathCurve& o) { return fuzz::oddInside(samplesOf(o), p); });
            EXPECT_TRUE(held) << out.size() << " outlines";
            Rect2 got = Rect2::empty;
            for (const auto& o : out) got = got.unionWith(o.bounds());
            if (reduction.hangsOut && reduction.hanging.empty()) {
                EXPECT_TRUE(box.expanded(reach).contains(got)) << got.minX << " " << got.minY << " " << got.maxX << " " << got.maxY;
            } else {
                EXPECT_NEAR(got.minX, region.minX, reach);
                EXPECT_NEAR(got.maxX, region.maxX, reach);
                EXPECT_NEAR(got.minY, region.minY, reach);
                EXPECT_NEAR(got.maxY, region.maxY, reach);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, StepTracedReduction, ::testing::Range<std::size_t>(0, std::size(traceReductions)));

// A printer adapter from the front: a wall's extreme ruling ends 0.2 um
// beside the tip of an edge turning back, where a spline face's silhouette
// ends too. The tip, met by three pieces, was no loose end to join, the
// ruling's end met nothing, and the region was open. The gap is the file's
// own, so the table's scaled variants, which keep an outline within the
// trace's tolerance of its curves, do not fit it.
TEST(StepTracerLooseEnds, ALooseEndBesideAVertexOfThreePiecesIsJoined) {
    const std::vector<PathCurve> given{PathCurve::polyline({{0.0002, 10}, {0.0002, 0}}, false),
                                       PathCurve::polyline({{0.0002, 10}, {-2, 10}}, false),
                                       PathCurve::polyline({{-2, 10}, {-2, -1}}, false),
                                       PathCurve::polyline({{-2, -1}, {0, 0}, {-1, 0.5}}, false),
                                       PathCurve::polyline({{-0.5, -0.8}, {0, 0}}, false)};
    for (bool reverse : {false, true}) {
        std::vector<PathCurve> curves;
        for (const auto& c : given)
            curves.push_back(reverse ? c.reversed() : c);
        if (reverse)
            std::reverse(curves.begin(), curves.end());
        STEPSilhouette::Work work;
        const auto out = STEPSilhouette::outerBoundaries(curves, 0.002, nullptr, &work);
        ASSERT_EQ(out.size(), 1u) << reverse;
        const Rect2 b = out[0].bounds();
        EXPECT_NEAR(b.minX, -2, 1e-3) << reverse;
        EXPECT_NEAR(b.maxX, 0.0002, 1e-3) << reverse;
        EXPECT_NEAR(b.minY, -1, 1e-3) << reverse;
        EXPECT_NEAR(b.maxY, 10, 1e-3) << reverse;
        // The region less the triangle under the edge's first side.
        EXPECT_NEAR(std::fabs(points::signedArea(out[0].flattened(true, 0.002))), 2 * 11 - 1, 1e-2)
            << reverse;
    }
}

// A connector's thread flank, seen side on: its contour ends on the cubic of
// an edge 0.1 mm long, exactly, and runs out and back to the edge's end. Fitted
// within the trace's 2 um tolerance, the cubic's arcs stood 1.15 um off that
// end, past the 1 um within which a loose end is joined to a piece: the
// contour met nothing, and the outline was the sliver under the chord alone.
TEST(StepTracerPieces, AContourEndingOnACubicMeetsIt) {
    const Vec2 a{0.065741, 0.042102}, c1{0.051496, 0.107734}, c2{0.040889, 0.126111}, b{0.034552, 0.132448};
    auto onCubic = [&](double t) {
        const double s = 1 - t;
        return a * (s * s * s) + c1 * (3 * s * s * t) + c2 * (3 * s * t * t) + b * (t * t * t);
    };
    for (double t : {0.668, 0.7, 0.75}) {
        SCOPED_TRACE(t);
        const Vec2 end = onCubic(t), tip = end + Vec2{0.05, 0.02};
        const std::vector<PathCurve> curves{PathCurve(a, {PathSegment::cubic(c1, c2, b)}),
                                            PathCurve::polyline({b, a}, false),
                                            PathCurve::polyline({end, tip, b}, false)};
        const auto out = outerBoundaries(curves, 0.002);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(out[0].bounds().maxX, tip.x, 1e-6);
        // The cubic from a to the contour's end, in fine chords, then the
        // contour and the chord back to a; without the contour the sliver
        // under the chord is 3e-4 to 4e-4 mm^2 less. The outline follows the
        // cubic's arcs, within 0.5 um of it: here under 3e-6 mm^2 apart.
        std::vector<Vec2> region;
        for (int k = 0; k <= 1000; ++k) region.push_back(onCubic(t * k / 1000));
        region.insert(region.end(), {tip, b});
        EXPECT_NEAR(std::fabs(area(out[0])), std::fabs(points::signedArea(region)), 1e-5);
    }
}

// A trace done again with other vertices takes the first one's cuts: found
// again, each time, they tripled the work of a file with one such group.
TEST(StepTracerGrouping, ATraceDoneAgainFindsNoCutsAgain) {
    const auto tiny = std::find_if(std::begin(traceReductions), std::end(traceReductions),
                                   [](const auto& r) { return std::string(r.name) == "tiny circles along a long arc's end"; });
    ASSERT_NE(tiny, std::end(traceReductions));
    std::vector<PathCurve> again;
    for (const char* text : tiny->curves) again.push_back(PathCurve::fromJson(nlohmann::json::parse(text)));
    // Inside the long arc's outline, drawn within its size.
    const auto star = diameters(100, {0, 1000});
    std::vector<PathCurve> both = again;
    both.insert(both.end(), star.begin(), star.end());
    const double alone = spentTracing(again, 1) + spentTracing(star, 1);
    EXPECT_LT(spentTracing(both, 1), 1.25 * alone);
}

// Only the groups not whole, and those within reach of them, are traced
// again: a whole part beside one, or inside a long arc's circle, keeps its
// first trace and outline, and costs the picture about what it costs alone.
TEST(StepTracerGrouping, APartApartFromAGroupNotWholeIsTracedOnce) {
    // A polygon of 2,000 sides on a circle of 5 mm: a part most of whose
    // work is its trace.
    const auto ring = [](Vec2 centre) {
        std::vector<Vec2> corners;
        for (int i = 0; i < 2000; ++i)
            corners.push_back(centre + Vec2{std::cos(std::numbers::pi * i / 1000), std::sin(std::numbers::pi * i / 1000)} * 5.0);
        return std::vector<PathCurve>{PathCurve::polyline(corners, true)};
    };
    struct Case {
        const char* row;
        Vec2 field; // the part's centre: below the knot's outline, inside the long arc's
    };
    for (const Case& c : {Case{"knot of arcs split into two vertices", {10, -40}}, Case{"tiny circles along a long arc's end", {0, 1000}}}) {
        SCOPED_TRACE(c.row);
        const std::string wanted = c.row;
        const auto row = std::find_if(std::begin(traceReductions), std::end(traceReductions), [&](const auto& r) { return r.name == wanted; });
        ASSERT_NE(row, std::end(traceReductions));
        std::vector<PathCurve> defect;
        for (const char* text : row->curves) defect.push_back(PathCurve::fromJson(nlohmann::json::parse(text)));
        const std::vector<PathCurve> field = ring(c.field);
        std::vector<PathCurve> both = defect;
        both.insert(both.end(), field.begin(), field.end());
        STEPSilhouette::Work alone, parts, together;
        auto outlines = STEPSilhouette::outerBoundaries(defect, 0.002, nullptr, &alone);
        const auto ofParts = STEPSilhouette::outerBoundaries(field, 0.002, nullptr, &parts);
        const auto ofBoth = STEPSilhouette::outerBoundaries(both, 0.002, nullptr, &together);
        EXPECT_FALSE(alone.exhausted || parts.exhausted || together.exhausted);
        EXPECT_FALSE(together.partial);
        ASSERT_EQ(ofParts.size(), 1u);
        // The same outlines as each traced alone, but for parts inside the row's.
        const std::size_t ofRow = outlines.size();
        for (const auto& o : ofParts)
            if (std::none_of(outlines.begin(), outlines.begin() + std::ptrdiff_t(ofRow),
                             [&](const PathCurve& r) { return points::contains(r.flattened(true, 0.001), o.start); }))
                outlines.push_back(o);
        const auto key = [](const PathCurve& o) {
            const Rect2 b = o.bounds();
            return std::tuple{b.minX, b.minY, b.maxX, b.maxY, area(o)};
        };
        std::vector<std::tuple<double, double, double, double, double>> expected, got;
        for (const auto& o : outlines) expected.push_back(key(o));
        for (const auto& o : ofBoth) got.push_back(key(o));
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_NEAR(std::get<0>(got[k]), std::get<0>(expected[k]), 1e-9);
            EXPECT_NEAR(std::get<1>(got[k]), std::get<1>(expected[k]), 1e-9);
            EXPECT_NEAR(std::get<2>(got[k]), std::get<2>(expected[k]), 1e-9);
            EXPECT_NEAR(std::get<3>(got[k]), std::get<3>(expected[k]), 1e-9);
            EXPECT_NEAR(std::get<4>(got[k]), std::get<4>(expected[k]), 1e-9);
        }
        // Traced again with the row, under each grouping, it cost 2.1 times as much.
        EXPECT_LT(double(together.spent), double(alone.spent) + 1.75 * double(parts.spent));
        // Short of that budget, the part's outline kept does not make the trace pass as whole.
        for (int k = 1; k < 50; ++k) {
            STEPSilhouette::Work w;
            w.budget = together.spent * k / 50;
            const auto out = STEPSilhouette::outerBoundaries(both, 0.002, nullptr, &w);
            EXPECT_TRUE(w.exhausted || w.partial) << "budget " << w.budget << " of " << together.spent;
            if (w.exhausted) {
                EXPECT_TRUE(out.empty());
            }
        }
    }
}

// Ends within the grid of one another are one vertex, at the lowest-left,
// while the group stays within its size (a cell, or two); a chain of ends
// wider than that is joined closest pair first, and the rest stay apart.
// Each row's ends lie along the x axis, a fan of lines from them to the far
// side closed along it; the vertices at the fan's foot are the drawn ends
// there.
TEST(StepTracerGrouping, EndsAreJoinedClosestFirstWhileTheirGroupStaysWithinItsSize) {
    constexpr double eps = 1e-4; // a millionth of 100 mm, the least grid
    struct Case {
        const char* row;
        STEPSilhouette::Grouping grouping;
        std::vector<double> ends;   // along x, in grid cells
        std::vector<double> wanted; // the vertices left, in grid cells
    };
    using G = STEPSilhouette::Grouping;
    const Case cases[] = {
        {"two ends within a cell", G::withinCell, {0, 0.6}, {0}},
        {"three ends, the chain over a cell: the first two", G::withinCell, {0, 0.6, 1.2}, {0, 1.2}},
        {"three ends, the closer two last", G::withinCell, {0, 0.7, 1.2}, {0, 0.7}},
        {"three ends within two cells", G::twoCells, {0, 0.6, 1.2}, {0}},
        {"four ends over two cells", G::twoCells, {0, 0.8, 1.7, 2.3}, {0, 1.7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        STEPSilhouette::CutPieces cut;
        const std::size_t n = c.ends.size();
        std::vector<Vec2> far;
        for (std::size_t k = 0; k < n; ++k) far.push_back({-10 + 20.0 * double(k) / double(n - 1), 10});
        for (std::size_t k = 0; k < n; ++k) cut.subs.push_back(ArcOffset::Piece::line({c.ends[k] * eps, 0}, far[k]));
        for (std::size_t k = 0; k + 1 < n; ++k) cut.subs.push_back(ArcOffset::Piece::line(far[k], far[k + 1]));
        cut.twice.assign(cut.subs.size(), false);
        cut.grid = {Rect2{-10, 0, 10, 10}, eps};
        STEPSilhouette::CutEnds ends;
        STEPSilhouette::Work w;
        const auto trace = STEPSilhouette::traced(cut, ends, c.grouping, 0.002, nullptr, w, STEPSilhouette::KeepDrawn::yes);
        ASSERT_FALSE(w.exhausted);
        std::vector<std::pair<double, double>> atFoot, wanted;
        for (const auto& p : trace.drawn)
            for (const Vec2 q : {p.a, p.b})
                if (q.length() < 10 * eps) atFoot.push_back({q.x, q.y});
        std::sort(atFoot.begin(), atFoot.end());
        atFoot.erase(std::unique(atFoot.begin(), atFoot.end()), atFoot.end());
        for (const double x : c.wanted) wanted.push_back({x * eps, 0});
        EXPECT_EQ(atFoot, wanted);
    }
}

// A first trace that is not whole is done again; where that runs out of
// budget the first one's outline stands, and says it may be short: under no
// budget short of what the whole trace spends does an outline pass as whole.
TEST(StepTracerGrouping, ATraceDoneAgainThatRunsOutSaysItsOutlineIsPartial) {
    // The knot's first trace keeps no ring of area: what stands there is no outline.
    for (const auto& [name, firstHasOutline] : {std::pair{"tiny circles along a long arc's end", true},
                                                std::pair{"knot of arcs split into two vertices", false}}) {
        SCOPED_TRACE(name);
        const std::string wanted = name;
        const auto row = std::find_if(std::begin(traceReductions), std::end(traceReductions),
                                      [&](const auto& r) { return r.name == wanted; });
        ASSERT_NE(row, std::end(traceReductions));
        std::vector<PathCurve> curves;
        for (const char* text : row->curves) curves.push_back(PathCurve::fromJson(nlohmann::json::parse(text)));
        STEPSilhouette::Work roomy;
        roomy.budget = std::int64_t(1) << 40;
        const auto whole = outerBoundaries(curves, 0.002, nullptr, &roomy);
        ASSERT_FALSE(whole.empty());
        EXPECT_FALSE(roomy.partial);
        std::size_t partial = 0;
        for (int k = 1; k < 200; ++k) {
            STEPSilhouette::Work w;
            w.budget = roomy.spent * k / 200;
            const auto out = outerBoundaries(curves, 0.002, nullptr, &w);
            EXPECT_TRUE(w.exhausted || w.partial) << "budget " << w.budget << " of " << roomy.spent;
            if (w.exhausted) {
                EXPECT_TRUE(out.empty());
            }
            if (w.partial && !out.empty()) ++partial;
        }
        if (firstHasOutline) {
            EXPECT_GT(partial, 0u) << "some budget lets the first trace through but not the one done again";
        }
        // The whole trace's own budget is enough.
        STEPSilhouette::Work exact;
        exact.budget = roomy.spent;
        EXPECT_EQ(outerBoundaries(curves, 0.002, nullptr, &exact).size(), whole.size());
        EXPECT_FALSE(exact.exhausted || exact.partial);
    }
}

// A first trace not whole stands where its ring keeps clear of every edge
// and holds its group: a square, walked counter-clockwise, with one more
// edge of the same group or of a whole one, 0.01 mm of reach.
TEST(StepTracerRings, ARingStandsOnlyWhereItHoldsItsGroupAndNothingComesNear) {
    using ArcOffset::Piece;
    const std::vector<Vec2> corners{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    ArcOffset::Chain square;
    for (std::size_t k = 0; k < corners.size(); ++k) square.push_back(Piece::line(corners[k], corners[(k + 1) % corners.size()]));
    // An arc from a to b about c, counter-clockwise.
    const auto arc = [](Vec2 a, Vec2 b, Vec2 c) {
        const double a0 = std::atan2(a.y - c.y, a.x - c.x);
        double sweep = std::atan2(b.y - c.y, b.x - c.x) - a0;
        if (sweep <= 0) sweep += 2 * std::numbers::pi;
        return Piece{a, b, c, a.distance(c), a0, sweep};
    };
    // Through (2, 3) and (8, 3), lowest at 0.005 above the square's bottom side.
    const double r = 17.970025 / 5.99;
    const Piece sagging = arc({2, 3}, {8, 3}, {5, 0.005 + r});
    struct Case {
        const char* name;
        Piece edge;
        bool ofWholeGroup;
        bool stands;
    };
    const Case cases[] = {
        {"an edge well inside", Piece::line({2, 2}, {8, 3}), false, true},
        {"an edge from a corner inward", Piece::line({0, 0}, {5, 5}), false, true},
        {"a diagonal between two corners", Piece::line({0, 0}, {10, 10}), false, true},
        {"an arc inside between two corners", arc({0, 10}, {10, 0}, {10, 10}), false, true},
        {"an edge of a whole group far outside", Piece::line({20, 20}, {30, 20}), true, true},
        {"an edge of the group outside", Piece::line({12, 2}, {14, 3}), false, false},
        {"an edge from a corner outward", Piece::line({10, 10}, {12, 12}), false, false},
        {"an arc outside between two corners", arc({10, 0}, {10, 10}, {10, 5}), false, false},
        {"an edge crossing a side", Piece::line({5, 5}, {5, -3}), false, false},
        {"an edge of a whole group crossing a side", Piece::line({5, 5}, {5, -3}), true, false},
        {"an edge inside along a side, a hair from it", Piece::line({2, 0.005}, {8, 0.005}), false, false},
        {"an edge ending a hair inside a side", Piece::line({5, 5}, {5, 0.005}), false, false},
        {"an edge from a corner ending a hair from a side", Piece::line({0, 0}, {5, 0.005}), false, false},
        {"an arc inside sagging to a hair from a side", sagging, false, false},
    };
    // A first trace of group 0, not whole, walked round ring, with its
    // edges drawn and the others given, of group 1, whole, where asked.
    const auto traceRound = [](const ArcOffset::Chain& ring, const ArcOffset::Chain& others, bool ofWholeGroup) {
        STEPSilhouette::Trace first;
        first.groupWhole = {false, true};
        first.rings.push_back({});
        first.rings.back().pieces = ring;
        first.drawn = ring;
        first.groupOfDrawn.assign(ring.size(), 0);
        for (const Piece& p : others) first.drawn.push_back(p), first.groupOfDrawn.push_back(ofWholeGroup ? 1 : 0);
        return first;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        STEPSilhouette::Trace first = traceRound(square, {c.edge}, c.ofWholeGroup);
        STEPSilhouette::Work w;
        EXPECT_EQ(STEPSilhouette::ringsStand(first, 0.01, 1e-5, w), c.stands);
        // Either way round.
        first.drawn.back() = c.edge.reversed();
        EXPECT_EQ(STEPSilhouette::ringsStand(first, 0.01, 1e-5, w), c.stands);
    }
    STEPSilhouette::Work w;
    // The other half of a circle a ring runs half of lies outside it.
    const ArcOffset::Chain dome{arc({10, 0}, {0, 0}, {5, 0}), Piece::line({0, 0}, {10, 0})};
    EXPECT_FALSE(STEPSilhouette::ringsStand(traceRound(dome, {arc({0, 0}, {10, 0}, {5, 0})}, false), 0.01, 1e-5, w));
    EXPECT_TRUE(STEPSilhouette::ringsStand(traceRound(dome, {}, false), 0.01, 1e-5, w));
    // A ring through a vertex twice may hold part of itself twice.
    const ArcOffset::Chain pinched{Piece::line({0, 0}, {10, 0}), Piece::line({10, 0}, {5, 5}), Piece::line({5, 5}, {10, 10}),
                                   Piece::line({10, 10}, {0, 10}), Piece::line({0, 10}, {5, 5}), Piece::line({5, 5}, {0, 0})};
    STEPSilhouette::Trace first = traceRound(pinched, {}, false);
    EXPECT_FALSE(STEPSilhouette::ringsStand(first, 0.01, 1e-5, w));
    // And a group not whole without a ring has nothing to stand.
    first.rings.clear();
    EXPECT_FALSE(STEPSilhouette::ringsStand(first, 0.01, 1e-5, w));
}

// A drawing whose first trace is not whole, joined by a spoke from a
// corner of a square far round it to its first curve's start: the square
// is the outline, and the rounds the drawing alone is cut again in, which
// cost more than the square, are not needed.
TEST(StepTracerRings, ADrawingNotWholeFarInsideARingKeepsTheRing) {
    {
        const std::string wanted = "tiny circles along a long arc's end";
        const auto row = std::find_if(std::begin(traceReductions), std::end(traceReductions), [&](const auto& r) { return r.name == wanted; });
        ASSERT_NE(row, std::end(traceReductions));
        std::vector<PathCurve> curves;
        for (const char* text : row->curves) curves.push_back(PathCurve::fromJson(nlohmann::json::parse(text)));
        STEPSilhouette::Work alone;
        const auto ofRow = STEPSilhouette::outerBoundaries(curves, 0.002, nullptr, &alone);
        Rect2 k = Rect2::empty;
        for (const auto& c : curves) k = k.unionWith(c.bounds());
        const double side = std::max(k.width(), k.height()) * 1.5 + 1;
        const Rect2 square{k.minX - side / 6, k.minY - side / 6, k.minX - side / 6 + side, k.minY - side / 6 + side};
        curves.push_back(rect(square.minX, square.minY, side, side));
        curves.push_back(PathCurve::polyline({{square.maxX, square.minY}, curves.front().start}, false));
        STEPSilhouette::Work w;
        const auto out = STEPSilhouette::outerBoundaries(curves, 0.002, nullptr, &w);
        EXPECT_FALSE(w.exhausted || w.partial);
        ASSERT_EQ(out.size(), 1u);
        const Rect2 b = out[0].bounds();
        EXPECT_NEAR(b.minX, square.minX, 1e-9 * side);
        EXPECT_NEAR(b.minY, square.minY, 1e-9 * side);
        EXPECT_NEAR(b.maxX, square.maxX, 1e-9 * side);
        EXPECT_NEAR(b.maxY, square.maxY, 1e-9 * side);
        EXPECT_NEAR(area(out[0]), side * side, 1e-9 * side * side);
        EXPECT_LT(double(w.spent), double(alone.spent));
    }
}

// One curved face, the revolved surface's axis as given, seen from one view.
struct SilhouetteCase {
    const char* what;
    std::string surface; // with #A for its axis placement
    V3 axis;
    STEPOutlines::View view;
    std::size_t curves;
};

class StepSilhouettes : public ::testing::TestWithParam<SilhouetteCase> {};

// A face bounded by two circles about the axis at heights 0 and 10; a sphere or
// torus is whole, bounded by a vertex loop.
TEST_P(StepSilhouettes, CurvesPerSurfaceAndView) {
    const auto& c = GetParam();
    StepText t;
    // The seam (angle 0 of the surface) kept off the silhouette lines, where it would hide one.
    const V3 w{0.8, 0.6, 0}, off = w - c.axis * w.dot(c.axis);
    const V3 x = off * (1 / off.length());
    int axis = t.axis(0, 0, 0, c.axis.x, c.axis.y, c.axis.z, x.x, x.y, x.z);
    std::string s = c.surface;
    s.replace(s.find("#A"), 2, "#" + std::to_string(axis));
    int surface = t.add(s);
    int face;
    if (s.rfind("SPHERICAL", 0) == 0 || s.rfind("TOROIDAL", 0) == 0) {
        int loop = t.add("VERTEX_LOOP('',#" + std::to_string(t.vertex(0, 0, -10)) + ")");
        face = t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", t.add(fmt::format("FACE_BOUND('',#{},.T.)", loop)), surface));
    } else {
        V3 z = c.axis;
        double r0 = 10, r1 = s.rfind("CONICAL", 0) == 0 ? 15.7735 : r0;
        auto ring = [&](double h, double r) {
            int ax = t.axis(z.x * h, z.y * h, z.z * h, z.x, z.y, z.z, x.x, x.y, x.z);
            int circle = t.add(fmt::format("CIRCLE('',#{},{})", ax, r));
            V3 p = z * h + x * r;
            int v = t.vertex(p.x, p.y, p.z);
            return std::pair{t.edge(v, v, circle), v};
        };
        auto [bottom, vb] = ring(0, r0);
        auto [top, vt] = ring(10, r1);
        int seam = t.edge(vb, vt, t.line(0, 0, 0));
        int loop = t.add(fmt::format("EDGE_LOOP('',(#{},#{},#{},#{}))", t.oriented(bottom), t.oriented(seam),
                                     t.oriented(top, false), t.oriented(seam, false)));
        face = t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", t.add(fmt::format("FACE_BOUND('',#{},.T.)", loop)), surface));
    }
    auto file = STEPFile::parse(t.file());
    STEPExtractor ex(file, c.view);
    auto sil = ex.silhouette(*file.entity(face), Placement{});
    EXPECT_EQ(sil.curves.size(), c.curves) << c.what;
}

using V = STEPOutlines::View;
const double r2 = std::sqrt(0.5);
INSTANTIATE_TEST_SUITE_P(
    Table, StepSilhouettes,
    testing::Values(SilhouetteCase{"cylinder side-on", "CYLINDRICAL_SURFACE('',#A,10.)", {0, 0, 1}, V::front, 2},
                    SilhouetteCase{"cylinder end-on", "CYLINDRICAL_SURFACE('',#A,10.)", {0, 0, 1}, V::top, 0},
                    SilhouetteCase{"cylinder at 45 degrees", "CYLINDRICAL_SURFACE('',#A,10.)", {0, r2, r2}, V::top, 2},
                    SilhouetteCase{"cone at 45 degrees", "CONICAL_SURFACE('',#A,10.,30.)", {0, r2, r2}, V::top, 2},
                    SilhouetteCase{"cone in degrees", "CONICAL_SURFACE('',#A,10.,30.)", {0, 0, 1}, V::front, 2},
                    SilhouetteCase{"cone in radians", "CONICAL_SURFACE('',#A,10.,0.5235987755982988)", {0, 0, 1}, V::front, 2},
                    SilhouetteCase{"cone of 90 degrees", "CONICAL_SURFACE('',#A,10.,90.)", {0, 0, 1}, V::front, 0},
                    SilhouetteCase{"cone of radius 0", "CONICAL_SURFACE('',#A,0.,0.5)", {0, 0, 1}, V::front, 0},
                    SilhouetteCase{"whole sphere from the top", "SPHERICAL_SURFACE('',#A,10.)", {0, 0, 1}, V::top, 1},
                    SilhouetteCase{"whole sphere side-on", "SPHERICAL_SURFACE('',#A,10.)", {0, 0, 1}, V::front, 2},
                    SilhouetteCase{"ring torus along its axis", "TOROIDAL_SURFACE('',#A,30.,10.)", {0, 0, 1}, V::top, 2},
                    SilhouetteCase{"thin torus along its axis", "TOROIDAL_SURFACE('',#A,10.,10.)", {0, 0, 1}, V::top, 1},
                    SilhouetteCase{"ring torus at 45 degrees", "TOROIDAL_SURFACE('',#A,30.,10.)", {0, r2, r2}, V::top, 2},
                    SilhouetteCase{"thin torus at 45 degrees", "TOROIDAL_SURFACE('',#A,10.,10.)", {0, r2, r2}, V::top, 1},
                    SilhouetteCase{"whole sphere at 45 degrees", "SPHERICAL_SURFACE('',#A,10.)", {0, r2, r2}, V::top, 1}));

TEST(StepSilhouettes, HemisphereOnItsEquatorAddsNoCurve) {
    StepText t;
    int axis = t.axis(0, 0, 0);
    int surface = t.add("SPHERICAL_SURFACE('',#" + std::to_string(axis) + ",10.)");
    int v = t.vertex(10, 0, 0);
    int equator = t.edge(v, v, t.add("CIRCLE('',#" + std::to_string(t.axis(0, 0, 0)) + ",10.)"));
    int loop = t.add(fmt::format("EDGE_LOOP('',(#{}))", t.oriented(equator)));
    int face = t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", t.add(fmt::format("FACE_BOUND('',#{},.T.)", loop)), surface));
    auto file = STEPFile::parse(t.file());
    STEPExtractor ex(file, STEPOutlines::View::top);
    auto sil = ex.silhouette(*file.entity(face), Placement{});
    EXPECT_TRUE(sil.curves.empty());
}

// A tube's wall of radius 20 from z = 0 to 50, bounded by its two end circles
// alone, each closed at one vertex a hair off a silhouette line: the vertex's
// angle and the same angle a turn on round differently. From the side the
// wall is a 40 x 50 rectangle.
TEST(StepSilhouettes, AWallWhoseVertexSitsAHairOffASilhouetteLine) {
    struct Case {
        const char* what;
        STEPOutlines::View view;
        double x, y;
    };
    for (const Case& c : {Case{"on the seam", V::front, 20, 0}, Case{"above the seam", V::front, 20, 5e-15},
                          Case{"below the seam", V::front, 20, -5e-15}, Case{"a quarter on", V::right, 5e-15, 20},
                          Case{"a quarter on, past it", V::right, -5e-15, 20}}) {
        SCOPED_TRACE(c.what);
        StepText t;
        int surface = t.add(fmt::format("CYLINDRICAL_SURFACE('',#{},20.)", t.axis(0, 0, 0)));
        auto end = [&](double z, bool along) {
            int v = t.vertex(c.x, c.y, z);
            int circle = t.add(fmt::format("CIRCLE('',#{},20.)", t.axis(0, 0, z)));
            int loop = t.add(fmt::format("EDGE_LOOP('',(#{}))", t.oriented(t.edge(v, v, circle), along)));
            return t.add(fmt::format("FACE_BOUND('',#{},.T.)", loop));
        };
        int bottom = end(0, true), top = end(50, false);
        t.add(fmt::format("ADVANCED_FACE('',(#{},#{}),#{},.T.)", bottom, top, surface));
        auto r = STEPOutlines::extract(STEPFile::parse(t.file()), c.view);
        EXPECT_EQ(r.outline.size(), 1u);
        if (r.outline.size() != 1) continue;
        EXPECT_NEAR(r.outline[0].bounds().width(), 40, 1e-6);
        EXPECT_NEAR(r.outline[0].bounds().height(), 50, 1e-6);
        EXPECT_NEAR(std::fabs(area(r.outline[0])), 2000, 0.01);
    }
}

// The cap of a sphere of radius 10 beyond z = ±6, as writers bound a pin's
// tip: its rim circle and the seam meridian from the rim to the pole, walked
// there and back. Seen side on it is the circle's segment beyond its chord,
// 16 wide and 4 high, of area 100 acos(0.6) - 48.
TEST(StepSilhouettes, ASphereCapSeenSideOnIsTheSegmentBeyondItsRim) {
    struct Case {
        const char* what;
        double side; // +1 the cap around the north pole, -1 the south
        STEPOutlines::View view;
    };
    const double segment = 100 * std::acos(0.6) - 48;
    for (const Case& c : {Case{"north, the seam on a silhouette line", 1, V::front}, Case{"north, the seam across", 1, V::right},
                          Case{"south, the seam on a silhouette line", -1, V::front},
                          Case{"south, the seam across", -1, V::right}}) {
        SCOPED_TRACE(c.what);
        StepText t;
        int surface = t.add(fmt::format("SPHERICAL_SURFACE('',#{},10.)", t.axis(0, 0, 0)));
        int rimVertex = t.vertex(8, 0, 6 * c.side), pole = t.vertex(0, 0, 10 * c.side);
        int rim = t.edge(rimVertex, rimVertex, t.add(fmt::format("CIRCLE('',#{},8.)", t.axis(0, 0, 6 * c.side))));
        int meridian = t.edge(rimVertex, pole, t.add(fmt::format("CIRCLE('',#{},10.)", t.axis(0, 0, 0, 0, -c.side, 0))));
        int loop = t.add(fmt::format("EDGE_LOOP('',(#{},#{},#{}))", t.oriented(meridian), t.oriented(meridian, false),
                                     t.oriented(rim, c.side > 0)));
        t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", t.add(fmt::format("FACE_BOUND('',#{},.T.)", loop)), surface));
        auto r = STEPOutlines::extract(STEPFile::parse(t.file()), c.view);
        EXPECT_EQ(r.outline.size(), 1u);
        if (r.outline.size() != 1) continue;
        EXPECT_NEAR(r.outline[0].bounds().width(), 16, 1e-6);
        EXPECT_NEAR(r.outline[0].bounds().height(), 4, 1e-6);
        EXPECT_NEAR(std::fabs(arcArea(r.outline[0])), segment, 1e-9);
    }
}

// A cone of half-angle 45 degrees from its rim of radius 10 at z = 0 down to
// its apex at z = -10, bounded through the apex: all of it round its seam, or
// the half at y <= 0 between two rulings, as a connector's lead-in. Its apex
// is a side of the face in its parameters. From the side the whole cone is a
// triangle 20 wide, the half one seen across its cut a right triangle 10 wide.
TEST(StepSilhouettes, AConeBoundedThroughItsApexKeepsItsSides) {
    struct Case {
        const char* what;
        bool half;
        STEPOutlines::View view;
        double width, area;
    };
    for (const Case& c : {Case{"whole, its seam on a silhouette line", false, V::front, 20, 100},
                          Case{"whole, its seam across", false, V::right, 20, 100},
                          Case{"half, seen across its cut", true, V::right, 10, 50},
                          Case{"half, seen along its cut", true, V::front, 20, 100}}) {
        SCOPED_TRACE(c.what);
        StepText t;
        int surface = t.add(fmt::format("CONICAL_SURFACE('',#{},10.,{:.17g})", t.axis(0, 0, 0), std::numbers::pi / 4));
        int apex = t.vertex(0, 0, -10), right = t.vertex(10, 0, 0);
        auto ruling = [&](int from, V3 a, int to, V3 b) {
            V3 d = (b - a) * (1 / (b - a).length());
            int line = t.add(fmt::format("LINE('',#{},#{})", t.point(a.x, a.y, a.z),
                                         t.add(fmt::format("VECTOR('',#{},1.)", t.dir(d.x, d.y, d.z)))));
            return t.edge(from, to, line);
        };
        std::string edges;
        if (c.half) {
            // The rim's circle runs through y < 0 from the left end to the right one.
            int left = t.vertex(-10, 0, 0);
            int rim = t.edge(left, right, t.add(fmt::format("CIRCLE('',#{},10.)", t.axis(0, 0, 0))));
            edges = fmt::format("#{},#{},#{}", t.oriented(rim, false), t.oriented(ruling(left, {-10, 0, 0}, apex, {0, 0, -10})),
                                t.oriented(ruling(apex, {0, 0, -10}, right, {10, 0, 0})));
        } else {
            int rim = t.edge(right, right, t.add(fmt::format("CIRCLE('',#{},10.)", t.axis(0, 0, 0))));
            int seam = ruling(apex, {0, 0, -10}, right, {10, 0, 0});
            edges = fmt::format("#{},#{},#{}", t.oriented(rim, false), t.oriented(seam, false), t.oriented(seam));
        }
        int loop = t.add("EDGE_LOOP('',(" + edges + "))");
        t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", t.add(fmt::format("FACE_BOUND('',#{},.T.)", loop)), surface));
        auto r = STEPOutlines::extract(STEPFile::parse(t.file()), c.view);
        EXPECT_EQ(r.outline.size(), 1u);
        if (r.outline.size() != 1) continue;
        EXPECT_NEAR(r.outline[0].bounds().width(), c.width, 1e-6);
        EXPECT_NEAR(r.outline[0].bounds().height(), 10, 1e-6);
        EXPECT_NEAR(std::fabs(area(r.outline[0])), c.area, 0.01);
    }
}

// A tube wall of radius 10, 10 high, round a half turn below z = 5 and three
// quarters above: a ruling bounds it along the silhouette line at angle 0 up
// to z = 5, and above that the line runs inside it, as a connector's lead-in
// is cut. From the front it is the whole 20 x 10 rectangle.
TEST(StepSilhouettes, ASilhouetteLinePartlyAlongTheBoundaryRunsOnInsideTheFace) {
    StepText t;
    int surface = t.add(fmt::format("CYLINDRICAL_SURFACE('',#{},10.)", t.axis(0, 0, 0)));
    const int a = t.vertex(10, 0, 0), b = t.vertex(-10, 0, 0), c = t.vertex(-10, 0, 10), d = t.vertex(0, -10, 10),
              e = t.vertex(0, -10, 5), f = t.vertex(10, 0, 5);
    auto arc = [&](int from, int to, double z) {
        return t.edge(from, to, t.add(fmt::format("CIRCLE('',#{},10.)", t.axis(0, 0, z))));
    };
    auto ruling = [&](int from, int to, V3 p) {
        int line = t.add(fmt::format("LINE('',#{},#{})", t.point(p.x, p.y, p.z),
                                     t.add(fmt::format("VECTOR('',#{},1.)", t.dir(0, 0, 1)))));
        return t.edge(from, to, line);
    };
    int loop = t.add(fmt::format("EDGE_LOOP('',(#{},#{},#{},#{},#{},#{}))", t.oriented(arc(a, b, 0)),
                                 t.oriented(ruling(b, c, {-10, 0, 0})), t.oriented(arc(d, c, 10), false),
                                 t.oriented(ruling(e, d, {0, -10, 5}), false), t.oriented(arc(e, f, 5)),
                                 t.oriented(ruling(a, f, {10, 0, 0}), false)));
    t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", t.add(fmt::format("FACE_BOUND('',#{},.T.)", loop)), surface));
    auto r = STEPOutlines::extract(STEPFile::parse(t.file()), V::front);
    ASSERT_EQ(r.outline.size(), 1u);
    EXPECT_NEAR(r.outline[0].bounds().width(), 20, 1e-6);
    EXPECT_NEAR(r.outline[0].bounds().height(), 10, 1e-6);
    EXPECT_NEAR(std::fabs(area(r.outline[0])), 200, 0.01);
}

// The half at x >= 0 of a torus of radii 20 and 5 about z, from its top
// circle down to its outer equator where y <= 0 and on across it to 45
// degrees below where y >= 0: the equator bounds it along the silhouette
// circle from the top for a quarter turn, and for the next the circle runs
// inside it, across the turn's start. From the top it is the half annulus
// between radii 20 and 25.
TEST(StepSilhouettes, ATorusEquatorPartlyAlongTheBoundaryRunsOnInsideTheFace) {
    StepText t;
    int surface = t.add(fmt::format("TOROIDAL_SURFACE('',#{},20.,5.)", t.axis(0, 0, 0)));
    const double c = 5 * std::sqrt(0.5);
    const int v1 = t.vertex(0, -25, 0), v2 = t.vertex(25, 0, 0), v3 = t.vertex(20 + c, 0, -c),
              v4 = t.vertex(0, 20 + c, -c), v5 = t.vertex(0, 20, 5), v6 = t.vertex(0, -20, 5);
    auto circle = [&](int from, int to, V3 o, V3 z, V3 x, double r) {
        return t.edge(from, to, t.add(fmt::format("CIRCLE('',#{},{:.17g})", t.axis(o.x, o.y, o.z, z.x, z.y, z.z, x.x, x.y, x.z), r)));
    };
    int loop = t.add(fmt::format(
        "EDGE_LOOP('',(#{},#{},#{},#{},#{},#{}))", t.oriented(circle(v1, v2, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 25)),
        t.oriented(circle(v2, v3, {20, 0, 0}, {0, 1, 0}, {1, 0, 0}, 5)),
        t.oriented(circle(v3, v4, {0, 0, -c}, {0, 0, 1}, {1, 0, 0}, 20 + c)),
        t.oriented(circle(v4, v5, {0, 20, 0}, {1, 0, 0}, {0, 1, 0}, 5)),
        t.oriented(circle(v6, v5, {0, 0, 5}, {0, 0, 1}, {1, 0, 0}, 20), false),
        t.oriented(circle(v1, v6, {0, -20, 0}, {-1, 0, 0}, {0, -1, 0}, 5), false)));
    t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", t.add(fmt::format("FACE_BOUND('',#{},.T.)", loop)), surface));
    auto r = STEPOutlines::extract(STEPFile::parse(t.file()), V::top);
    ASSERT_EQ(r.outline.size(), 1u);
    auto box = r.outline[0].bounds();
    EXPECT_NEAR(box.minX, 0, 1e-6);
    EXPECT_NEAR(box.maxX, 25, 1e-6);
    EXPECT_NEAR(box.minY, -25, 1e-6);
    EXPECT_NEAR(box.maxY, 25, 1e-6);
    EXPECT_NEAR(std::fabs(arcArea(r.outline[0])), std::numbers::pi / 2 * (25 * 25 - 20 * 20), 1e-6);
}

// Half the cap of a sphere of radius 10 about the y axis beyond y = 8, on
// either side of z = 0, as a connector's rounded key is written: its rim's
// half circle and two meridians from the rim's ends to the pole, both on the
// silhouette lines from the top. The face lies to one side of each, so they
// are its edges alone: from the top it is the circle's segment beyond the
// chord, 12 wide and 2 high, of area 50 (a - sin a) with a = 2 acos(0.8), and
// reaches no nearer the sphere's equator.
TEST(StepSilhouettes, AHalfCapBoundedAlongItsSilhouetteLinesIsItsSegment) {
    const double angle = 2 * std::acos(0.8), segment = 50 * (angle - std::sin(angle));
    for (double side : {1.0, -1.0}) {
        SCOPED_TRACE(side > 0 ? "the half at z >= 0" : "the half at z <= 0");
        StepText t;
        int surface = t.add(fmt::format("SPHERICAL_SURFACE('',#{},10.)", t.axis(0, 0, 0, 0, 1, 0, -1, 0, 0)));
        const int a = t.vertex(-6, 8, 0), b = t.vertex(6, 8, 0), pole = t.vertex(0, 10, 0);
        // The rim runs from a to b on the face's side of z = 0.
        int rim = t.edge(a, b, t.add(fmt::format("CIRCLE('',#{},6.)", t.axis(0, 8, 0, 0, side, 0, -1, 0, 0))));
        int meridians = t.add(fmt::format("CIRCLE('',#{},10.)", t.axis(0, 0, 0)));
        int loop = t.add(fmt::format("EDGE_LOOP('',(#{},#{},#{}))", t.oriented(rim), t.oriented(t.edge(b, pole, meridians)),
                                     t.oriented(t.edge(pole, a, meridians))));
        int face = t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)",
                                     t.add(fmt::format("FACE_BOUND('',#{},{})", loop, side > 0 ? ".T." : ".F.")), surface));
        auto file = STEPFile::parse(t.file());
        STEPExtractor ex(file, V::top);
        for (const auto& c : ex.silhouette(*file.entity(face), Placement{}).curves) {
            auto b = c.bounds();
            EXPECT_TRUE(b.minX > -6 - 1e-6 && b.maxX < 6 + 1e-6 && b.minY > 8 - 1e-6 && b.maxY < 10 + 1e-6)
                << b.minX << " " << b.minY << " " << b.maxX << " " << b.maxY;
        }
        auto r = STEPOutlines::extract(file, V::top);
        ASSERT_EQ(r.outline.size(), 1u);
        auto box = r.outline[0].bounds();
        EXPECT_NEAR(box.minX, -6, 1e-6);
        EXPECT_NEAR(box.maxX, 6, 1e-6);
        EXPECT_NEAR(box.minY, 8, 1e-6);
        EXPECT_NEAR(box.maxY, 10, 1e-6);
        EXPECT_NEAR(std::fabs(arcArea(r.outline[0])), segment, 1e-6);
    }
}

// One outline, of this box and area: a sphere's faces drawn with arcs and
// edge-on polylines, the area flattened.
void expectOutline(const STEPOutlines::Result& r, Rect2 box, double expectedArea) {
    ASSERT_EQ(r.outline.size(), 1u);
    const Rect2 b = r.outline[0].bounds();
    EXPECT_NEAR(b.minX, box.minX, 1e-4);
    EXPECT_NEAR(b.minY, box.minY, 1e-4);
    EXPECT_NEAR(b.maxX, box.maxX, 1e-4);
    EXPECT_NEAR(b.maxY, box.maxY, 1e-4);
    EXPECT_NEAR(std::fabs(area(r.outline[0])), expectedArea, 0.05);
}

// Faces of a sphere of radius 10 about the z axis bounded through its poles
// or round its axis: a hemisphere between two meridian half circles in the
// plane y = 0, written as one writer of connector pins does (both circles
// about the y axis, from pole to pole, walked against their sense), or
// walked the other way, or on a reversed face; the hemispheres above and
// below the equator, bounded by it alone; the lune between the meridians at
// -45 and 45 degrees and the three quarters outside it; the quarter at
// y, z >= 0 under one meridian half circle over the north pole; and the
// whole sphere round a seam meridian. Each is seen from the top, the front
// and the right. Where the outline is not a disc, a half or a quarter of one
// or a sector, it is the ellipse of the lune's edges, with half axes
// s = 10 sin 45 and 10, or a half disc less or more half that ellipse.
TEST(StepSilhouettes, SphereFacesBoundedThroughThePolesShowTheirWholeOutline) {
    enum class Shape {
        pinHemisphere,
        pinHemisphereOtherSide,
        pinHemisphereFaceReversed,
        capOnEquator,
        capBelowEquator,
        lune,
        luneOutside,
        quarter,
        seamed
    };
    struct Case {
        const char* what;
        Shape shape;
        STEPOutlines::View view;
        Rect2 box;
        double area;
    };
    const double pi = std::numbers::pi, s = 10 * std::sqrt(0.5);
    const Case cases[] = {
        {"pin hemisphere from the top", Shape::pinHemisphere, V::top, {-10, -10, 10, 0}, 50 * pi},
        {"pin hemisphere from the front", Shape::pinHemisphere, V::front, {-10, -10, 10, 10}, 100 * pi},
        {"pin hemisphere from the right", Shape::pinHemisphere, V::right, {-10, -10, 0, 10}, 50 * pi},
        {"pin hemisphere, loop the other way, from the top", Shape::pinHemisphereOtherSide, V::top, {-10, 0, 10, 10}, 50 * pi},
        {"pin hemisphere, loop the other way, from the right", Shape::pinHemisphereOtherSide, V::right, {0, -10, 10, 10}, 50 * pi},
        {"pin hemisphere, face reversed, from the top", Shape::pinHemisphereFaceReversed, V::top, {-10, 0, 10, 10}, 50 * pi},
        {"pin hemisphere, face reversed, from the front", Shape::pinHemisphereFaceReversed, V::front, {-10, -10, 10, 10}, 100 * pi},
        {"pin hemisphere, face reversed, from the right", Shape::pinHemisphereFaceReversed, V::right, {0, -10, 10, 10}, 50 * pi},
        {"hemisphere on its equator from the top", Shape::capOnEquator, V::top, {-10, -10, 10, 10}, 100 * pi},
        {"hemisphere on its equator from the front", Shape::capOnEquator, V::front, {-10, 0, 10, 10}, 50 * pi},
        {"hemisphere on its equator from the right", Shape::capOnEquator, V::right, {-10, 0, 10, 10}, 50 * pi},
        {"hemisphere below its equator from the top", Shape::capBelowEquator, V::top, {-10, -10, 10, 10}, 100 * pi},
        {"hemisphere below its equator from the front", Shape::capBelowEquator, V::front, {-10, -10, 10, 0}, 50 * pi},
        {"hemisphere below its equator from the right", Shape::capBelowEquator, V::right, {-10, -10, 10, 0}, 50 * pi},
        {"lune from the top", Shape::lune, V::top, {0, -s, 10, s}, 25 * pi},
        {"lune from the front", Shape::lune, V::front, {0, -10, 10, 10}, 50 * pi - 5 * pi * s},
        {"lune from the right", Shape::lune, V::right, {-s, -10, s, 10}, 10 * pi * s},
        {"outside the lune from the top", Shape::luneOutside, V::top, {-10, -10, s, 10}, 75 * pi},
        {"outside the lune from the front", Shape::luneOutside, V::front, {-10, -10, s, 10}, 50 * pi + 5 * pi * s},
        {"outside the lune from the right", Shape::luneOutside, V::right, {-10, -10, 10, 10}, 100 * pi},
        {"quarter from the top", Shape::quarter, V::top, {-10, 0, 10, 10}, 50 * pi},
        {"quarter from the front", Shape::quarter, V::front, {-10, 0, 10, 10}, 50 * pi},
        {"quarter from the right", Shape::quarter, V::right, {0, 0, 10, 10}, 25 * pi},
        {"whole sphere round its seam from the top", Shape::seamed, V::top, {-10, -10, 10, 10}, 100 * pi},
        {"whole sphere round its seam from the front", Shape::seamed, V::front, {-10, -10, 10, 10}, 100 * pi},
        {"whole sphere round its seam from the right", Shape::seamed, V::right, {-10, -10, 10, 10}, 100 * pi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepText t;
        const int surface = t.add(fmt::format("SPHERICAL_SURFACE('',#{},10.)", t.axis(0, 0, 0)));
        const int south = t.vertex(0, 0, -10), north = t.vertex(0, 0, 10);
        auto circle = [&](V3 z, V3 x) { return t.add(fmt::format("CIRCLE('',#{},10.)", t.axis(0, 0, 0, z.x, z.y, z.z, x.x, x.y, x.z))); };
        // From the south pole to the north one by the meridian at angle a.
        auto meridian = [&](double a) {
            const V3 radial{std::cos(a), std::sin(a), 0};
            return t.edge(south, north, circle(radial.cross({0, 0, 1}), radial));
        };
        std::string edges;
        bool faceSense = true;
        switch (c.shape) {
        case Shape::pinHemisphere:
        case Shape::pinHemisphereOtherSide:
        case Shape::pinHemisphereFaceReversed: {
            // Up by x < 0 and down by x > 0; walked back, the loop bounds y <= 0.
            const int up = t.edge(south, north, circle({0, 1, 0}, {0, 0, 1})), down = t.edge(north, south, circle({0, 1, 0}, {0, 0, 1}));
            const bool back = c.shape != Shape::pinHemisphereOtherSide;
            edges = fmt::format("#{},#{}", t.oriented(up, !back), t.oriented(down, !back));
            faceSense = c.shape != Shape::pinHemisphereFaceReversed;
            break;
        }
        case Shape::capOnEquator:
        case Shape::capBelowEquator: {
            const int v = t.vertex(10, 0, 0);
            edges = fmt::format("#{}", t.oriented(t.edge(v, v, circle({0, 0, 1}, {1, 0, 0})), c.shape == Shape::capOnEquator));
            break;
        }
        case Shape::lune:
        case Shape::luneOutside: {
            // Up the meridian on the face's right and down the one on its left.
            const int east = meridian(pi / 4), west = meridian(-pi / 4);
            const bool inside = c.shape == Shape::lune;
            edges = fmt::format("#{},#{}", t.oriented(inside ? east : west), t.oriented(inside ? west : east, false));
            break;
        }
        case Shape::seamed: {
            // Up the seam meridian at angle 0 and straight back down it.
            const int seam = meridian(0);
            edges = fmt::format("#{},#{}", t.oriented(seam), t.oriented(seam, false));
            break;
        }
        case Shape::quarter: {
            const int east = t.vertex(10, 0, 0), west = t.vertex(-10, 0, 0);
            const int rim = t.edge(east, west, circle({0, 0, 1}, {1, 0, 0}));
            const int over = t.edge(west, east, circle({0, 1, 0}, {-1, 0, 0}));
            edges = fmt::format("#{},#{}", t.oriented(rim), t.oriented(over));
            break;
        }
        }
        const int loop = t.add("EDGE_LOOP('',(" + edges + "))");
        t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},{})", t.add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", loop)), surface,
                          faceSense ? ".T." : ".F."));
        expectOutline(STEPOutlines::extract(STEPFile::parse(t.file()), c.view), c.box, c.area);
    }
}

// The hemisphere of radius 10 on one side of a great circle through the
// poles of its sphere about the z axis, turned by a from 0 to 86.25 degrees
// about the axis from the plane y = 0 and cut at 30 degrees from the north
// pole and opposite, so that each half passes a pole between its samples
// and the points either side of it differ by half a turn less or more a
// rounding error. The face, at angles a to a + 180 degrees about the axis,
// is half a disc from the top and from the side a half disc and half the
// circle's ellipse.
TEST(StepSilhouettes, AHemisphereCutOffItsPolesAtAnyTurn) {
    const double pi = std::numbers::pi;
    for (int step = 0; step < 24; ++step) {
        const double turn = step * pi / 48, c = std::cos(turn), s = std::sin(turn);
        SCOPED_TRACE(fmt::format("turned {} degrees", step * 3.75));
        StepText t;
        const int surface = t.add(fmt::format("SPHERICAL_SURFACE('',#{},10.)", t.axis(0, 0, 0)));
        const V3 radial{c, s, 0}, pa = radial * 5 + V3{0, 0, 10 * std::cos(pi / 6)}, pb = pa * -1;
        const int a = t.vertex(pa.x, pa.y, pa.z), b = t.vertex(pb.x, pb.y, pb.z);
        auto half = [&](int from, int to) {
            return t.edge(from, to, t.add(fmt::format("CIRCLE('',#{},10.)", t.axis(0, 0, 0, -s, c, 0, 0, 0, 1))));
        };
        const int loop = t.add(fmt::format("EDGE_LOOP('',(#{},#{}))", t.oriented(half(a, b)), t.oriented(half(b, a))));
        t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", t.add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", loop)), surface));
        const auto file = STEPFile::parse(t.file());
        struct Seen {
            STEPOutlines::View view;
            Rect2 box;
            double area;
        };
        for (const Seen& v : {Seen{V::top, {-10, -10 * s, 10 * c, 10}, 50 * pi}, Seen{V::front, {-10, -10, 10 * c, 10}, 50 * pi * (1 + c)},
                              Seen{V::right, {-10 * s, -10, 10, 10}, 50 * pi * (1 + s)}}) {
            SCOPED_TRACE(STEPOutlines::rawValue(v.view));
            expectOutline(STEPOutlines::extract(file, v.view), v.box, v.area);
        }
    }
}

// Half a wall round the z axis, x >= 0, from a bottom edge about z = 0 up to
// a half circle at z = 10, between rulings at y = -10 and 10: a cylinder of
// radius 10, or a cone widening from 10 at z = 0 to 12 at z = 10. The bottom
// edge is one cubic spline, as writers fit where a wall meets another face,
// rising to z = 1.5 where it crosses the silhouette line x = r, and there 2 um
// inside the wall or outside it, within the file's tolerance. Seen from the
// front its rise is a straight line, out and back, and the wall is the
// quadrilateral below the top edge, right of x = 0, above that line and left
// of the silhouette line down to its end.
TEST(StepSilhouettes, ASplineEdgeOffTheWallStillMeetsTheSilhouetteLine) {
    struct Case {
        const char* what;
        bool cone;
        double off; // of the spline from the wall where it meets the silhouette line
    };
    for (const Case& c : {Case{"cylinder, the spline inside", false, -0.002}, Case{"cylinder, the spline outside", false, 0.002},
                          Case{"cone, the spline inside", true, -0.002}, Case{"cone, the spline outside", true, 0.002}}) {
        SCOPED_TRACE(c.what);
        const double slope = c.cone ? 0.2 : 0, top = 10 + 10 * slope, low = 10 + 1.5 * slope;
        StepText t;
        const std::string surface = c.cone ? fmt::format("CONICAL_SURFACE('',#{},10.,{:.17g})", t.axis(0, 0, 0), std::atan(slope))
                                           : fmt::format("CYLINDRICAL_SURFACE('',#{},10.)", t.axis(0, 0, 0));
        const int wall = t.add(surface);
        const int bl = t.vertex(0, -10, 0), br = t.vertex(0, 10, 0), tl = t.vertex(0, -top, 10), tr = t.vertex(0, top, 10);
        // The cubic's middle, where it is furthest out, lies at 3/4 of its inner control points' reach.
        const double k = (low + c.off) / 0.75;
        const std::string controls = fmt::format("#{},#{},#{},#{}", t.point(0, -10, 0), t.point(k, -10, 2), t.point(k, 10, 2), t.point(0, 10, 0));
        const int bottom = t.edge(bl, br, t.add("B_SPLINE_CURVE_WITH_KNOTS('',3,(" + controls + "),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.)"));
        const int right = t.edge(br, tr, t.lineThrough(0, 10, 0, 0, top, 10));
        const int rim = t.edge(tl, tr, t.add(fmt::format("CIRCLE('',#{},{:.17g})", t.axis(0, 0, 10), top)));
        const int left = t.edge(tl, bl, t.lineThrough(0, -top, 10, 0, -10, 0));
        const int loop = t.add(fmt::format("EDGE_LOOP('',(#{},#{},#{},#{}))", t.oriented(bottom), t.oriented(right),
                                           t.oriented(rim, false), t.oriented(left)));
        t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", t.add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", loop)), wall));
        auto r = STEPOutlines::extract(STEPFile::parse(t.file()), V::front);
        EXPECT_EQ(r.outline.size(), 1u);
        if (r.outline.size() != 1) continue;
        const Rect2 b = r.outline[0].bounds();
        EXPECT_NEAR(b.minX, 0, 1e-6);
        // Out to the silhouette line, or no further than the spline past it.
        EXPECT_GE(b.maxX, top - 1e-6);
        EXPECT_LE(b.maxX, top + std::max(c.off, 0.0) + 1e-6);
        EXPECT_NEAR(b.minY, 0, 1e-6);
        EXPECT_NEAR(b.maxY, 10, 1e-6);
        // The silhouette line ends on the spline where that lies inside the
        // wall; outside it, the line may lean out to meet the spline, by no
        // more than the spline's gap over the wall's height.
        const double end = low + std::min(c.off, 0.0), quadrilateral = (10 * end - 1.5 * top + 10 * top) / 2;
        const double lean = std::max(c.off, 0.0) * 10 / 2;
        EXPECT_GE(std::fabs(area(r.outline[0])), quadrilateral - 0.002);
        EXPECT_LE(std::fabs(area(r.outline[0])), quadrilateral + lean + 0.002);
    }
}

// The band |z| <= 1 of the apple a tube of radius 2 round a ring of radius 1
// sweeps, bounded by its two circles of radius 1 + sqrt(3). From the side it
// is 6 wide and 2 high, |x| <= 1 + sqrt(4 - z^2): of area 4 + 2 sqrt(3) + 4 pi / 3.
TEST(StepSilhouettes, AnAppleShapedTorusBandSeenSideOn) {
    StepText t;
    int surface = t.add(fmt::format("DEGENERATE_TOROIDAL_SURFACE('',#{},1.,2.,.T.)", t.axis(0, 0, 0)));
    const double rim = 1 + std::sqrt(3.0);
    auto bound = [&](double z, bool along) {
        int v = t.vertex(rim, 0, z);
        int circle = t.add(fmt::format("CIRCLE('',#{},{:.17g})", t.axis(0, 0, z), rim));
        int loop = t.add(fmt::format("EDGE_LOOP('',(#{}))", t.oriented(t.edge(v, v, circle), along)));
        return t.add(fmt::format("FACE_BOUND('',#{},.T.)", loop));
    };
    int bottom = bound(-1, true), top = bound(1, false);
    t.add(fmt::format("ADVANCED_FACE('',(#{},#{}),#{},.T.)", bottom, top, surface));
    const double expected = 4 + 2 * std::sqrt(3.0) + 4 * std::numbers::pi / 3;
    for (V view : {V::front, V::right}) {
        auto r = STEPOutlines::extract(STEPFile::parse(t.file()), view);
        EXPECT_EQ(r.outline.size(), 1u);
        if (r.outline.size() != 1) continue;
        EXPECT_NEAR(r.outline[0].bounds().width(), 6, 1e-6);
        EXPECT_NEAR(r.outline[0].bounds().height(), 2, 1e-6);
        EXPECT_NEAR(std::fabs(arcArea(r.outline[0])), expected, 1e-9);
    }
}

// The perimeter of an ellipse of semi-axes a and b, summed finely.
double ellipsePerimeter(double a, double b) {
    constexpr int n = 100000;
    double sum = 0;
    for (int k = 0; k < n; ++k) {
        const double t = 2 * std::numbers::pi * (k + 0.5) / n;
        sum += std::hypot(a * std::sin(t), b * std::cos(t));
    }
    return sum * 2 * std::numbers::pi / n;
}

// Surfaces of revolution whose axis leans 30 or 60 degrees off the view,
// (0, sin a, cos a), seen from the top. A torus is the spheres of its tube
// along its ring, so it is seen as its ring's ellipse, of semi-axes R and
// R cos a, widened by the tube's radius r each side: filled, of area
// pi R^2 cos a + r P + pi r^2 with P the ellipse's perimeter; its half on
// x >= 0 is the band between the ellipse's two offsets, of area r P. A
// hemisphere is half its great circle square to the view and half its rim's
// ellipse; a cylinder of length L its two rims' ellipses and the band of
// width 2r between them.
TEST(StepSilhouettes, SurfacesTiltedToTheViewShowTheirOutlines) {
    struct Case {
        const char* what;
        double tilt;
        std::function<void(StepText&, V3 axis, V3 x)> build; // the face, about the origin
        double minX, minY, maxX, maxY, area;
    };
    const double R = 30, r = 8, pi = std::numbers::pi;
    auto face = [](StepText& t, const std::string& bounds, int surface) {
        t.add(fmt::format("ADVANCED_FACE('',({}),#{},.T.)", bounds, surface));
    };
    auto bound = [](StepText& t, int loop) { return fmt::format("#{}", t.add(fmt::format("FACE_BOUND('',#{},.T.)", loop))); };
    auto circle = [](StepText& t, V3 c, V3 n, V3 ref, double radius) {
        return t.add(fmt::format("CIRCLE('',#{},{:.17g})", t.axis(c.x, c.y, c.z, n.x, n.y, n.z, ref.x, ref.y, ref.z), radius));
    };
    auto torus = [&](StepText& t, V3 a, V3 x) {
        return t.add(fmt::format("TOROIDAL_SURFACE('',#{},{},{})", t.axis(0, 0, 0, a.x, a.y, a.z, x.x, x.y, x.z), R, r));
    };
    auto wholeTorus = [&](StepText& t, V3 a, V3 x) {
        const int v = t.vertex(x.x * (R + r), x.y * (R + r), x.z * (R + r));
        face(t, bound(t, t.add(fmt::format("VERTEX_LOOP('',#{})", v))), torus(t, a, x));
    };
    // Bounded by its seams, as kernels write it: the outer equator and the
    // tube's circle at angle 0, each walked both ways.
    auto seamedTorus = [&](StepText& t, V3 a, V3 x) {
        const V3 y = a.cross(x), p = x * (R + r);
        const int v = t.vertex(p.x, p.y, p.z);
        const int equator = t.edge(v, v, circle(t, {0, 0, 0}, a, x, R + r));
        const int tube = t.edge(v, v, circle(t, x * R, y * -1, x, r));
        const int loop = t.add(fmt::format("EDGE_LOOP('',(#{},#{},#{},#{}))", t.oriented(equator, false), t.oriented(tube),
                                           t.oriented(equator), t.oriented(tube, false)));
        face(t, bound(t, loop), torus(t, a, x));
    };
    // The half at x >= 0, between the tube's circles at angles -90 and 90
    // degrees, which lie in the plane x = 0 and are seen edge-on.
    auto halfTorus = [&](StepText& t, V3 a, V3 x) {
        const V3 y = a.cross(x);
        auto end = [&](double side) {
            const V3 c = y * (side * R), p = y * (side * (R + r));
            const int v = t.vertex(p.x, p.y, p.z);
            const int tube = t.edge(v, v, circle(t, c, x * side, y * side, r));
            return bound(t, t.add(fmt::format("EDGE_LOOP('',(#{}))", t.oriented(tube, side > 0))));
        };
        face(t, end(1) + "," + end(-1), torus(t, a, x));
    };
    auto hemisphere = [&](StepText& t, V3 a, V3 x) {
        const int surface = t.add(fmt::format("SPHERICAL_SURFACE('',#{},10.)", t.axis(0, 0, 0, a.x, a.y, a.z, x.x, x.y, x.z)));
        const int v = t.vertex(x.x * 10, x.y * 10, x.z * 10);
        const int rim = t.edge(v, v, circle(t, {0, 0, 0}, a, x, 10));
        face(t, bound(t, t.add(fmt::format("EDGE_LOOP('',(#{}))", t.oriented(rim)))), surface);
    };
    auto cylinder = [&](StepText& t, V3 a, V3 x) {
        const int surface = t.add(fmt::format("CYLINDRICAL_SURFACE('',#{},10.)", t.axis(0, 0, 0, a.x, a.y, a.z, x.x, x.y, x.z)));
        auto end = [&](double h, bool along) {
            const V3 c = a * h, p = c + x * 10;
            const int v = t.vertex(p.x, p.y, p.z);
            const int rim = t.edge(v, v, circle(t, c, a, x, 10));
            return bound(t, t.add(fmt::format("EDGE_LOOP('',(#{}))", t.oriented(rim, along))));
        };
        face(t, end(0, true) + "," + end(50, false), surface);
    };
    auto torusCase = [&](const char* what, double tilt, auto build) {
        const double b = R * std::cos(tilt);
        return Case{what, tilt, build, -(R + r), -(b + r), R + r, b + r, pi * R * b + r * ellipsePerimeter(R, b) + pi * r * r};
    };
    const double a30 = pi / 6, a60 = pi / 3, c30 = std::cos(a30);
    const double b30 = R * c30;
    for (const Case& c : {torusCase("a whole torus", a30, wholeTorus), torusCase("a whole torus at 60 degrees", a60, wholeTorus),
                          torusCase("a torus bounded by its seams", a30, seamedTorus),
                          torusCase("a torus bounded by its seams at 60 degrees", a60, seamedTorus),
                          Case{"half a torus", a30, halfTorus, 0, -(b30 + r), R + r, b30 + r, r * ellipsePerimeter(R, b30)},
                          Case{"a hemisphere", a30, hemisphere, -10, -10 * c30, 10, 10, 50 * pi * (1 + c30)},
                          Case{"a cylinder", a30, cylinder, -10, -10 * c30, 10, 25 + 10 * c30, 20 * 25 + 100 * pi * c30}}) {
        SCOPED_TRACE(c.what);
        StepText t;
        c.build(t, {0, std::sin(c.tilt), std::cos(c.tilt)}, {1, 0, 0});
        auto result = STEPOutlines::extract(STEPFile::parse(t.file()), V::top);
        ASSERT_EQ(result.outline.size(), 1u);
        const Rect2 box = result.outline[0].bounds();
        EXPECT_NEAR(box.minX, c.minX, 1e-3);
        EXPECT_NEAR(box.minY, c.minY, 1e-3);
        EXPECT_NEAR(box.maxX, c.maxX, 1e-3);
        EXPECT_NEAR(box.maxY, c.maxY, 1e-3);
        EXPECT_NEAR(points::signedArea(result.outline[0].flattened(true, 1e-5)), c.area, 1e-4 * c.area);
    }
}

// The band |z| <= 4 of a torus of ring 30 and tube 8 seen side-on, bounded
// by two circles about its axis, the upper one written 3 um inside the
// surface, as a writer's fitted edge lies off it. The tube's circles seen
// square to the view end where the edge circles fold over, at their ends in
// the view: the silhouette ends on the edge as drawn, not at the surface's
// point 3 um off it, and the outline closes.
TEST(StepSilhouettes, AContourEndsOnAnEdgeLyingOffItsSurface) {
    const double R = 30, r = 8, off = 0.003;
    const double rim = R + r * std::cos(std::numbers::pi / 6);
    StepText t;
    const int surface = t.add(fmt::format("TOROIDAL_SURFACE('',#{},{},{})", t.axis(0, 0, 0), R, r));
    auto bound = [&](double z, double radius, bool along) {
        // The vertex kept off the silhouette lines.
        const double s = std::sqrt(0.5);
        const int v = t.vertex(radius * s, radius * s, z);
        const int circle = t.add(fmt::format("CIRCLE('',#{},{:.17g})", t.axis(0, 0, z), radius));
        const int loop = t.add(fmt::format("EDGE_LOOP('',(#{}))", t.oriented(t.edge(v, v, circle), along)));
        return t.add(fmt::format("FACE_BOUND('',#{},.T.)", loop));
    };
    const int bottom = bound(-r / 2, rim, true), top = bound(r / 2, rim - off, false);
    t.add(fmt::format("ADVANCED_FACE('',(#{},#{}),#{},.T.)", bottom, top, surface));
    // |x| <= R + sqrt(r^2 - z^2) for |z| <= r / 2.
    const double expected = 2 * (R * r + 4 * std::sqrt(48.0) + 64 * std::numbers::pi / 6);
    for (V view : {V::front, V::right}) {
        auto result = STEPOutlines::extract(STEPFile::parse(t.file()), view);
        ASSERT_EQ(result.outline.size(), 1u);
        const Rect2 box = result.outline[0].bounds();
        EXPECT_NEAR(box.width(), 2 * (R + r), 1e-6);
        EXPECT_NEAR(box.height(), r, 1e-6);
        EXPECT_NEAR(area(result.outline[0]), expected, 0.05);
    }
}

// A printer part's fillet, cut down to its face: a patch of a torus of ring
// 4 and tube 1, its axis level and tilted to the front view, between its
// inner equator, a tube circle, the circle furthest along its axis and a
// spline along z = 6. The
// contour's inner side passes through the patch's corner on the inner
// equator, where the spline leaves it, and nowhere else: the two crossings
// there once sorted exit first, and the whole inner contour was drawn, 3.75
// mm above the face. From the front the face shows its edges alone.
TEST(StepSilhouettes, ATiltedTorusPatchTouchedAtACornerByItsContourStaysOnIt) {
    const std::string data = R"(
#1=CARTESIAN_POINT('',(-74.32984405895018654,7.129772783946194181,5.999999999999998224));
#2=DIRECTION('',(0.5872858400710658788,-0.8093796031850707395,7.192177242275948025E-17));
#3=VERTEX_POINT('',#28);
#4=AXIS2_PLACEMENT_3D('',#41,#2,#14);
#5=B_SPLINE_CURVE_WITH_KNOTS('',3,(#12,#20,#31,#26,#29,#33,#19,#18),.UNSPECIFIED.,.F.,.F.,(4,2,2,4),(1.453963218420191702E-17,0.0007145302208748522668,0.001429060441749690005,0.002858120883499365699),.UNSPECIFIED.);
#6=CIRCLE('',#32,2.999999999999999112);
#7=ADVANCED_FACE('',(#21),#46,.T.);
#8=CARTESIAN_POINT('',(-74.73585479649901231,5.599657184040150781,8.000000000000000000));
#9=CIRCLE('',#13,1.000000000000002442);
#10=CARTESIAN_POINT('',(-71.60114107260329774,7.874205462098819552,9.000000000000000000));
#11=CARTESIAN_POINT('',(-73.95217636552500551,6.168294253554839734,8.250000000000000000));
#12=CARTESIAN_POINT('',(-74.32984405895018654,7.129772783946194181,5.999999999999998224));
#13=AXIS2_PLACEMENT_3D('',#8,#16,#40);
#14=DIRECTION('',(-0.8093796031850705175,-0.5872858400710661009,0.000000000000000000));
#15=DIRECTION('',(0.5872858400710658788,-0.8093796031850707395,7.192177242275948025E-17));
#16=DIRECTION('',(0.2023449007962675739,0.1468214600177650542,-0.9682458365518544774));
#17=CARTESIAN_POINT('',(-71.60114107260329774,7.874205462098840869,9.000000000000000000));
#18=CARTESIAN_POINT('',(-71.60114107260328353,7.874205462098850639,5.999999999999999112));
#19=CARTESIAN_POINT('',(-72.07491557197484155,7.824704328687597688,5.999999999999998224));
#20=CARTESIAN_POINT('',(-74.13444668502881996,7.271553118463527809,5.999999999999994671));
#21=FACE_OUTER_BOUND('',#48,.T.);
#22=CARTESIAN_POINT('',(-75.32314063657000247,6.409036787225230292,8.000000000000000000));
#23=EDGE_CURVE('',#25,#35,#9,.T.);
#24=EDGE_CURVE('',#25,#38,#43,.T.);
#25=VERTEX_POINT('',#22);
#26=CARTESIAN_POINT('',(-73.47744612809752596,7.555294518645188973,5.999999999999997335));
#27=ORIENTED_EDGE('',*,*,#42,.F.);
#28=CARTESIAN_POINT('',(-71.60114107260328353,7.874205462098850639,5.999999999999999112));
#29=CARTESIAN_POINT('',(-73.24575416212154266,7.621181718408521988,5.999999999999996447));
#30=ORIENTED_EDGE('',*,*,#24,.F.);
#31=CARTESIAN_POINT('',(-73.92229468608078946,7.379828288620200460,5.999999999999997335));
#32=AXIS2_PLACEMENT_3D('',#17,#15,#34);
#33=CARTESIAN_POINT('',(-72.54919142067278415,7.775873966375169033,5.999999999999998224));
#34=DIRECTION('',(-0.8093796031850705175,-0.5872858400710659899,0.000000000000000000));
#35=VERTEX_POINT('',#11);
#36=AXIS2_PLACEMENT_3D('',#10,#37,#45);
#37=DIRECTION('',(0.5872858400710658788,-0.8093796031850707395,7.192177242275948025E-17));
#38=VERTEX_POINT('',#1);
#39=ORIENTED_EDGE('',*,*,#47,.T.);
#40=DIRECTION('',(-0.9788536646565235699,0.000000000000000000,-0.2045617344189624431));
#41=CARTESIAN_POINT('',(-72.18842691267431633,8.683585065283889293,9.000000000000000000));
#42=EDGE_CURVE('',#38,#3,#5,.T.);
#43=CIRCLE('',#4,3.999999999999999112);
#44=ORIENTED_EDGE('',*,*,#23,.T.);
#45=DIRECTION('',(-0.8093796031850707395,-0.5872858400710658788,-3.119109676390555768E-32));
#46=TOROIDAL_SURFACE('',#36,4.000000000000000000,1.000000000000000000);
#47=EDGE_CURVE('',#35,#3,#6,.T.);
#48=EDGE_LOOP('',(#44,#39,#27,#30));
)";
    const std::string file =
        "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
    auto result = STEPOutlines::extract(STEPFile::parse(file), V::front);
    ASSERT_FALSE(result.outline.empty());
    Rect2 box = result.outline[0].bounds();
    for (const auto& c : result.outline) box = box.unionWith(c.bounds());
    // The face's vertices reach furthest: x from -75.323 to -71.601, and z
    // from its lower circle at 6 to its tube circle's end at 8.25.
    EXPECT_NEAR(box.minX, -75.32314063657, 1e-3);
    EXPECT_NEAR(box.maxX, -71.60114107260, 1e-3);
    EXPECT_NEAR(box.minY, 6, 1e-3);
    EXPECT_NEAR(box.maxY, 8.25, 1e-3);
}

} // namespace

namespace {

// Faces on a torus of ring 4.5 and tube 2 about z whose loops reach the tube
// circle at azimuth 0, seen square from the front, at a corner only: fitted
// blend edges, written as polylines on the surface, meet there. Where the
// corner's two edges leave the circle to the same side the face shows none
// of it; where they close a notch into the face, the circle runs on past
// the notch's tip through the face.
TEST(StepSilhouettes, ATubeCircleTouchedAtACornerRunsOnlyThroughTheFace) {
    const double R = 4.5, r = 2, pi = std::numbers::pi, deg = pi / 180;
    auto at = [&](double theta, double v) {
        return V3{(R + r * std::cos(v)) * std::cos(theta), (R + r * std::cos(v)) * std::sin(theta), r * std::sin(v)};
    };
    struct Setup {
        StepText t;
        int surface = 0;
        int vertex(V3 p) { return t.vertex(p.x, p.y, p.z); }
        int circle(int from, int to, V3 o, V3 z, V3 x, double radius) {
            return t.edge(from, to,
                          t.add(fmt::format("CIRCLE('',#{},{:.17g})", t.axis(o.x, o.y, o.z, z.x, z.y, z.z, x.x, x.y, x.z), radius)));
        }
        // A polyline through points on the surface, as a degree 1 spline.
        int polyline(int from, int to, const std::vector<V3>& pts) {
            std::string refs, mults, knots;
            for (std::size_t k = 0; k < pts.size(); ++k) {
                refs += fmt::format("{}#{}", k ? "," : "", t.point(pts[k].x, pts[k].y, pts[k].z));
                mults += fmt::format("{}{}", k ? "," : "", k == 0 || k + 1 == pts.size() ? 2 : 1);
                knots += fmt::format("{}{}.", k ? "," : "", k);
            }
            return t.edge(from, to,
                          t.add(fmt::format("B_SPLINE_CURVE_WITH_KNOTS('',1,({}),.UNSPECIFIED.,.F.,.F.,({}),({}),.UNSPECIFIED.)",
                                            refs, mults, knots)));
        }
        // Against the surface, as kernels write faces turned over, its
        // bound runs the other way round the same face.
        int face(const std::vector<std::pair<int, bool>>& edges, bool sense) {
            std::string list;
            for (auto [e, along] : edges) list += fmt::format("{}#{}", list.empty() ? "" : ",", t.oriented(e, along));
            const int loop = t.add(fmt::format("EDGE_LOOP('',({}))", list));
            const char* flag = sense ? ".T." : ".F.";
            return t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},{})", t.add(fmt::format("FACE_BOUND('',#{},{})", loop, flag)),
                                     surface, flag));
        }
    };
    auto path = [&](double th0, double v0, double th1, double v1) {
        std::vector<V3> pts;
        for (int k = 0; k <= 8; ++k) pts.push_back(at(th0 + (th1 - th0) * k / 8, v0 + (v1 - v0) * k / 8));
        return pts;
    };
    auto start = [&](Setup& s) { s.surface = s.t.add(fmt::format("TOROIDAL_SURFACE('',#{},{},{})", s.t.axis(0, 0, 0), R, r)); };
    // The face's silhouette lies within its box too, where the outline's
    // trace might hide a stray loop that only touches the rest.
    auto expectFront = [](const Setup& s, int face, Rect2 want, double wantArea, double areaTolerance) {
        const auto file = STEPFile::parse(s.t.file());
        STEPExtractor ex(file, V::front);
        for (const auto& c : ex.silhouette(*file.entity(face), Placement{}).curves) {
            const Rect2 b = c.bounds();
            EXPECT_TRUE(b.minX > want.minX - 1e-6 && b.minY > want.minY - 1e-6 && b.maxX < want.maxX + 1e-6 &&
                        b.maxY < want.maxY + 1e-6)
                << b.minX << " " << b.minY << " " << b.maxX << " " << b.maxY;
        }
        auto result = STEPOutlines::extract(file, V::front);
        ASSERT_EQ(result.outline.size(), 1u);
        const Rect2 box = result.outline[0].bounds();
        const double got[] = {box.minX, box.minY, box.maxX, box.maxY}, wanted[] = {want.minX, want.minY, want.maxX, want.maxY};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], wanted[k], 1e-6) << "box edge " << k;
        EXPECT_NEAR(std::fabs(area(result.outline[0])), wantArea, areaTolerance);
    };

    // Between the tube circles of latitude v0 and v1, from a polyline from
    // azimuth 60 degrees at v0 to 0 at v1 round to azimuth 90: from the
    // front the polygon of its edges, which meets the circle at its corner.
    // Below the outer equator the corner lies where the circle's turn starts.
    std::vector<std::tuple<double, double, bool>> cases;
    for (auto [v0, v1] : {std::pair{90 * deg, 180 * deg}, std::pair{-90 * deg, 0.0}})
        for (bool sense : {true, false}) cases.push_back({v0, v1, sense});
    for (auto [v0, v1, sense] : cases) {
        SCOPED_TRACE(fmt::format("latitudes {} to {}, sense {}", v0 / deg, v1 / deg, sense));
        Setup s;
        start(s);
        const V3 pa = at(pi / 2, v0), pb = at(pi / 2, v1), pc = at(0, v1), pd = at(pi / 3, v0);
        const int a = s.vertex(pa), b = s.vertex(pb), c = s.vertex(pc), d = s.vertex(pd);
        // Fitted, the blend ends a hair past its corner along the circle.
        const auto blend = path(pi / 3, v0, 0, v1 + 1e-10);
        const int face = s.face({{s.circle(a, b, {0, R, 0}, {1, 0, 0}, {0, 1, 0}, r), true},
                {s.circle(c, b, {0, 0, pc.z}, {0, 0, 1}, {1, 0, 0}, pc.x), false},
                {s.polyline(d, c, blend), false},
                {s.circle(d, a, {0, 0, pd.z}, {0, 0, 1}, {1, 0, 0}, R + r * std::cos(v0)), true}},
               sense);
        std::vector<Vec2> polygon{{pa.x, pa.z}, {pb.x, pb.z}};
        for (auto it = blend.rbegin(); it != blend.rend(); ++it) polygon.push_back({it->x, it->z});
        Rect2 expected = Rect2::empty;
        for (Vec2 q : polygon) expected = expected.unionWith(Rect2(q.x, q.y, q.x, q.y));
        expectFront(s, face, expected, std::fabs(points::signedArea(polygon)), 1e-6);
    }

    // From azimuth -90 to 90 between latitudes 90 and 180, but for a notch
    // cut in from azimuth 90 to a tip at azimuth 0 halfway: from the front
    // as the whole quarter tube, x <= 4.5 - sqrt(4 - z^2) for 0 <= z <= 2,
    // of area 9 - pi, bounded on the right by the circle.
    for (bool sense : {true, false}) {
        SCOPED_TRACE(fmt::format("a notch, sense {}", sense));
        Setup s;
        start(s);
        const V3 ptop = at(pi / 2, pi / 2), pbottom = at(pi / 2, pi), ptip = at(0, 3 * pi / 4);
        const V3 qtop = at(-pi / 2, pi / 2), qbottom = at(-pi / 2, pi);
        const int top = s.vertex(ptop), bottom = s.vertex(pbottom), tip = s.vertex(ptip), qt = s.vertex(qtop),
                  qb = s.vertex(qbottom);
        const int face = s.face({{s.polyline(top, tip, path(pi / 2, pi / 2, 0, 3 * pi / 4)), true},
                {s.polyline(tip, bottom, path(0, 3 * pi / 4, pi / 2, pi)), true},
                {s.circle(qb, bottom, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, R - r), false},
                {s.circle(qt, qb, {0, -R, 0}, {-1, 0, 0}, {0, -1, 0}, r), false},
                {s.circle(qt, top, {0, 0, r}, {0, 0, 1}, {1, 0, 0}, R), true}},
               sense);
        expectFront(s, face, Rect2(0, 0, R, r), 9 - pi, 5e-3);
    }
}

} // namespace
