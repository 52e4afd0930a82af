/*
 * Checks how STEP curves, loops and faces become 2D path segments: lines, arcs held as bulges, and
 * cubics. Each test writes a small STEP file as text through StepText, whose calls return the
 * entity numbers that later entities refer to, then parses it and draws from it with a
 * STEPExtractor or, for a whole solid, STEPOutlines::extract. An extractor carries its sample
 * budget, its quiet flag and its warnings from one call to the next, so tests of spending or of
 * repeated warnings keep one extractor and depend on the order of their calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string_view>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/STEP/STEPExtractor.h"
#include "StepText.h"

using namespace quarn;
using View = STEPOutlines::View;

namespace {

constexpr double pi = std::numbers::pi;

struct Drawn {
    std::vector<PathSegment> segs;
    std::vector<std::string> warnings;
};

// One edge over the curve #curve from a to b, drawn in the top view.
Drawn drawEdge(StepText t, int curve, V3 a, V3 b, bool forward = true, View view = View::top) {
    auto file = STEPFile::parse(t.file());
    STEPExtractor ex(file, view);
    Placement id;
    Drawn d;
    // The ends go in twice, in 3D and as projected, and must describe the same points. With the
    // identity placement, what comes back is the curve as the view alone shows it.
    d.segs = ex.segments(STEPValue::ref(curve), a, b, ex.to2D(a, id), ex.to2D(b, id), forward, id, 0);
    d.warnings = ex.warnings;
    return d;
}

TEST(StepEdges, CirclesFacingTheViewBecomeArcs) {
    StepText t;
    int up = t.add("CIRCLE('',#" + std::to_string(t.axis(0, 0, 0)) + ",10.)");
    int down = t.add("CIRCLE('',#" + std::to_string(t.axis(0, 0, 0, 0, 0, -1)) + ",10.)");

    auto whole = drawEdge(t, up, {10, 0, 0}, {10, 0, 0});
    // A bulge is the tangent of a quarter of the arc's sweep, so a full turn would need tan 90°
    // and can't be one segment. Two half turns have tan 45° = 1 each, positive when
    // counter-clockwise. Equal start and end vertices stand for the whole circle, not for an empty
    // arc.
    ASSERT_EQ(whole.segs.size(), 2u);
    for (const auto& s : whole.segs) EXPECT_DOUBLE_EQ(s.bulge, 1);
    // The last point is compared exactly because it is the end vertex as given; the halfway point
    // is computed, so it gets a tolerance.
    EXPECT_EQ(whole.segs.back().to, (Vec2{10, 0}));
    EXPECT_NEAR(whole.segs[0].to.distance({-10, 0}), 0, 1e-12);
    auto clockwise = drawEdge(t, up, {10, 0, 0}, {10, 0, 0}, false);
    for (const auto& s : clockwise.segs) EXPECT_DOUBLE_EQ(s.bulge, -1);

    auto quarter = drawEdge(t, up, {10, 0, 0}, {0, 10, 0});
    ASSERT_EQ(quarter.segs.size(), 1u);
    // A 90° sweep gives tan 22.5° = 0.414.
    EXPECT_NEAR(quarter.segs[0].bulge, std::tan(pi / 8), 1e-12);
    // The same quarter about an axis pointing away: it turns the other way in the view.
    auto away = drawEdge(t, down, {10, 0, 0}, {0, -10, 0});
    ASSERT_EQ(away.segs.size(), 1u);
    EXPECT_NEAR(away.segs[0].bulge, -std::tan(pi / 8), 1e-12);
    EXPECT_TRUE(quarter.warnings.empty());
}

TEST(StepEdges, TiltedCirclesAndEllipsesBecomeCubics) {
    StepText t;
    double s = std::sqrt(0.5);
    // The axis (0, s, s) has length 1 and leans 45° from the view direction, so the circle is seen
    // as an ellipse with semi-axes 10 and 10 × 0.7071 = 7.07.
    int tilted = t.add("CIRCLE('',#" + std::to_string(t.axis(0, 0, 0, 0, s, s)) + ",10.)");
    int ellipse = t.add("ELLIPSE('',#" + std::to_string(t.axis(0, 0, 0)) + ",10.,5.)");
    // Each drawn within a millionth of the radius of the ellipse it projects
    // to, through its quarter points: a silhouette touching it there joins
    // it within the trace's snap distance.
    auto check = [](const Drawn& d, double a, double b) {
        ASSERT_FALSE(d.segs.empty());
        Vec2 from{a, 0};
        // Set once a segment ends on the quarter point (0, b) or (-a, 0). Passing near such a
        // point in the middle of a cubic doesn't count.
        bool top = false, left = false;
        for (const auto& seg : d.segs) {
            ASSERT_TRUE(seg.isCubic());
            // A step of 1/16 is exact in binary, so u reaches 1 and the end of each cubic is
            // checked too.
            for (double u = 0; u <= 1; u += 1.0 / 16) {
                const double v = 1 - u;
                const Vec2 p = from * (v * v * v) + seg.c1 * (3 * v * v * u) + seg.c2 * (3 * v * u * u) + seg.to * (u * u * u);
                // Dividing by the semi-axes turns the ellipse into the unit circle, so the
                // tolerance is a share of the radius and serves both shapes.
                EXPECT_NEAR(std::hypot(p.x / a, p.y / b), 1, 1e-6);
            }
            top = top || seg.to.distance({0, b}) < 1e-9;
            left = left || seg.to.distance({-a, 0}) < 1e-9;
            // A segment stores only where it ends, so the next cubic starts from here.
            from = seg.to;
        }
        EXPECT_TRUE(top && left);
    };
    // The tilted circle's y squeezed by cos 45°.
    check(drawEdge(t, tilted, {10, 0, 0}, {10, 0, 0}), 10, 10 * s);
    check(drawEdge(t, ellipse, {10, 0, 0}, {10, 0, 0}), 10, 5);
}

// A cubic B-spline of two spans through (0,0)…(30,0) in the plane.
std::string cubicSpline(const std::vector<int>& pts, const char* weights = nullptr) {
    // The knot multiplicities 4 + 1 + 4 = 9 fit exactly five points of degree 3 (5 + 3 + 1), so
    // pts must hold five entries, and weights, where given, five as well.
    std::string list;
    for (std::size_t i = 0; i < pts.size(); ++i) list += (i ? ",#" : "#") + std::to_string(pts[i]);
    if (!weights)
        return "B_SPLINE_CURVE_WITH_KNOTS('',3,(" + list + "),.UNSPECIFIED.,.F.,.F.,(4,1,4),(0.,0.5,1.),.UNSPECIFIED.)";
    // Weights need the complex form, in which degree and points, knots, and weights sit in
    // separate parts of one entity.
    return "(BOUNDED_CURVE()B_SPLINE_CURVE(3,(" + list +
           "),.UNSPECIFIED.,.F.,.F.)B_SPLINE_CURVE_WITH_KNOTS((4,1,4),(0.,0.5,1.),.UNSPECIFIED.)CURVE()"
           "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((" +
           weights + "))REPRESENTATION_ITEM(''))";
}

TEST(StepEdges, BSplinesExactWhenWholeFittedWhenPartSampledWhenRational) {
    StepText t;
    std::vector<int> pts{t.point(0, 0, 0), t.point(5, 10, 0), t.point(15, 10, 0), t.point(25, -10, 0),
                         t.point(30, 0, 0)};
    int plain = t.add(cubicSpline(pts));
    // Equal weights cancel out and leave the ordinary curve, so this one is drawn exactly and
    // without the note on rational curves.
    int ones = t.add(cubicSpline(pts, "1.,1.,1.,1.,1."));
    int weighted = t.add(cubicSpline(pts, "1.,2.,1.,2.,1."));
    int weighted2 = t.add(cubicSpline(pts, "1.,3.,1.,2.,1."));

    for (bool reversed : {false, true}) {
        V3 a{0, 0, 0}, b{30, 0, 0};
        // Swapping the vertices and the direction flag together describes the same edge walked
        // from its other end.
        if (reversed) std::swap(a, b);
        auto whole = drawEdge(t, plain, a, b, !reversed);
        ASSERT_EQ(whole.segs.size(), 2u) << "one cubic per span, reversed " << reversed;
        for (const auto& s : whole.segs) EXPECT_TRUE(s.isCubic());
        EXPECT_EQ(whole.segs.back().to, (Vec2{b.x, b.y}));
    }
    auto exactOnes = drawEdge(t, ones, {0, 0, 0}, {30, 0, 0});
    EXPECT_EQ(exactOnes.segs.size(), 2u);
    EXPECT_TRUE(exactOnes.warnings.empty());

    // Part of the curve: trimmed at the samples nearest the vertices, fitted.
    auto file = STEPFile::parse(t.file());
    STEPExtractor ex(file, View::top);
    auto s = ex.spline(*file.entity(plain));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->knots.size(), 9u);
    // The vertex (15, 7.5) isn't on the curve, which passes x = 15 at y = 5. The nearest sample
    // decides where to cut, yet the last segment still ends on the vertex itself.
    auto part = drawEdge(t, plain, {0, 0, 0}, {15, 7.5, 0});
    ASSERT_FALSE(part.segs.empty());
    EXPECT_EQ(part.segs.back().to, (Vec2{15, 7.5}));
    PathCurve partCurve({0, 0}, part.segs);
    // The whole curve runs on to x = 30, so a larger bound would mean that the cut was missed.
    EXPECT_LT(partCurve.bounds().maxX, 16) << "the part stops near its end vertex";

    // Rational: sampled, with one warning for the whole file.
    auto file2 = STEPFile::parse(t.file());
    STEPExtractor ex2(file2, View::top);
    Placement id;
    // Both rational curves go through one extractor, since the single warning is kept per
    // extractor.
    for (int curve : {weighted, weighted2})
        ex2.segments(STEPValue::ref(curve), {0, 0, 0}, {30, 0, 0}, {0, 0}, {30, 0}, true, id, 0);
    EXPECT_EQ(ex2.warnings, std::vector<std::string>{"Some rational curves were sampled and fitted to within 0.01 mm."});
}

TEST(StepEdges, PastTheSamplingBudgetEdgesAreStraightWithANote) {
    StepText t;
    std::vector<int> pts{t.point(0, 0, 0), t.point(5, 10, 0), t.point(15, 10, 0), t.point(25, -10, 0), t.point(30, 0, 0)};
    int curve = t.add(cubicSpline(pts));
    auto file = STEPFile::parse(t.file());
    STEPExtractor ex(file, View::top);
    ex.sampleBudget = 100; // one edge's 80 samples fit, the second's do not
    ex.quiet = true;
    Placement id;
    // Only part of the curve is asked for, because a whole plain spline is copied span by span and
    // wouldn't need sampling.
    auto part = [&] { return ex.segments(STEPValue::ref(curve), {0, 0, 0}, {15, 7.5, 0}, {0, 0}, {15, 7.5}, true, id, 0); };
    EXPECT_GT(part().size(), 1u);
    // After the first drawing 100 - 80 = 20 samples are left, too few for another 80, so the edge
    // is a single line to its end.
    EXPECT_EQ(part(), std::vector<PathSegment>{PathSegment::line({15, 7.5})});
    EXPECT_EQ(ex.warnings, std::vector<std::string>{"The model is too detailed to draw every curve; some were simplified."})
        << "said even while quiet";
}

// An edge sampled to be drawn spends its samples each time it is drawn, at
// the same placement or another, and once they no longer fit it is straight:
// the silhouette of a spline face draws its loops' edges again.
TEST(StepEdges, AnEdgeDrawnAgainSpendsItsSamplesAgain) {
    StepText t;
    std::vector<int> pts{t.point(0, 0, 0), t.point(5, 10, 0), t.point(15, 10, 0), t.point(25, -10, 0), t.point(30, 0, 0)};
    // Unequal weights make the curve rational, so even the whole edge has to be sampled.
    const int edgeId = t.edge(t.vertex(0, 0, 0), t.vertex(30, 0, 0), t.add(cubicSpline(pts, "1.,2.,1.,2.,1.")));
    auto file = STEPFile::parse(t.file());
    const STEPEntity& edge = *file.entity(edgeId);
    STEPExtractor ex(file, View::top);
    ex.sampleBudget = 250; // three drawings of 80 samples fit, a fourth does not
    ex.quiet = true;
    Placement id, moved;
    moved.o = {0, 100, 0};
    // This is the first of the three drawings that fit: 250 - 80 leaves 170.
    const auto first = ex.projectedEdge(edge, id);
    ASSERT_TRUE(first);
    ASSERT_GT(first->segments.size(), 1u);
    // Taken through to2D, so the expected offset follows the view's own axes instead of assuming
    // them.
    const Vec2 shift = ex.to2D(moved.o, id) - ex.to2D({0, 0, 0}, id);
    struct Case {
        const Placement* at;
        bool straight;
    };
    // The order matters, as the cases share one budget: 170 falls to 90, then to 10, and the last
    // two drawings get a straight line. Placements are mixed so that neither a repeated nor a new
    // one comes free.
    for (const Case c : {Case{&id, false}, Case{&moved, false}, Case{&moved, true}, Case{&id, true}}) {
        const auto drawn = ex.projectedEdge(edge, *c.at);
        ASSERT_TRUE(drawn);
        const Vec2 by = c.at == &moved ? shift : Vec2{0, 0};
        if (c.straight) {
            // The fallback line still ends where the sampled edge did, moved along with the
            // placement, so the loop around it stays joined.
            EXPECT_EQ(drawn->segments, std::vector<PathSegment>{PathSegment::line(first->segments.back().to + by)});
            continue;
        }
        ASSERT_EQ(drawn->segments.size(), first->segments.size());
        for (std::size_t k = 0; k < first->segments.size(); ++k) {
            EXPECT_NEAR(drawn->segments[k].to.x, first->segments[k].to.x + by.x, 1e-9);
            EXPECT_NEAR(drawn->segments[k].to.y, first->segments[k].to.y + by.y, 1e-9);
        }
    }
    // The note on rational curves is absent although the edge was sampled: quiet holds that one
    // back but not this one.
    EXPECT_EQ(ex.warnings, std::vector<std::string>{"The model is too detailed to draw every curve; some were simplified."});
}

// Drawn quietly, for the outline's trace, a curve sampled sixteen times a
// control point is handed over as few lines as keep within a quarter of the
// join tolerance of those samples: a screw's thread of such curves, short and
// tightly bent, seen end on, ran the trace out of work. The curve is a Bézier
// of degree 5 (one span) along 2 mm of a circle of radius 5, checked against
// its Bernstein form.
TEST(StepEdges, SampledCurvesForTheTraceAreFewLinesCloseToTheCurve) {
    StepText t;
    V3 ctrl[6];
    std::string ids;
    for (int k = 0; k < 6; ++k) {
        // Six points 0.08 radians apart on radius 5 span 5 × 0.4 = 2 mm of arc. Each also rises
        // 0.1, which the top view doesn't show, like a piece of thread seen end on.
        ctrl[k] = {5 * std::cos(0.08 * k), 5 * std::sin(0.08 * k), 0.1 * k};
        ids += fmt::format("{}#{}", k ? "," : "", t.point(ctrl[k].x, ctrl[k].y, ctrl[k].z));
    }
    int curve = t.add(fmt::format("B_SPLINE_CURVE_WITH_KNOTS('',5,({}),.UNSPECIFIED.,.F.,.F.,(6,6),(0.,1.),.UNSPECIFIED.)", ids));
    auto file = STEPFile::parse(t.file());
    STEPExtractor ex(file, View::top);
    ex.quiet = true;
    Placement id;
    const V3 a = ctrl[0], b = ctrl[5];
    const Vec2 a2 = ex.to2D(a, id), b2 = ex.to2D(b, id);
    const auto segs = ex.segments(STEPValue::ref(curve), a, b, a2, b2, true, id, 0);
    // Six control points at 16 samples each make 96, and at most 32 lines may remain of them.
    EXPECT_LE(segs.size(), 96u / 3) << "of 96 samples";
    std::vector<Vec2> drawn{a2};
    for (const auto& s : segs) {
        ASSERT_TRUE(s.isLine());
        drawn.push_back(s.to);
    }
    EXPECT_EQ(drawn.back(), b2);
    // The curve worked out independently of the extractor. The binomial is carried from term to
    // term (1, 5, 10, 10, 5, 1), and x and y are used directly because the top view keeps them.
    auto bezier = [&](double u) {
        double binomial = 1, x = 0, y = 0;
        for (int i = 0; i <= 5; ++i) {
            const double w = binomial * std::pow(u, i) * std::pow(1 - u, 5 - i);
            x += w * ctrl[i].x, y += w * ctrl[i].y;
            binomial = binomial * (5 - i) / (i + 1);
        }
        return Vec2{x, y};
    };
    // Distance from p to the nearest point of a polyline. Clamping f keeps the foot of the
    // perpendicular on its segment; the division needs neighbouring points to be distinct.
    auto off = [](Vec2 p, const std::vector<Vec2>& line) {
        double nearest = INFINITY;
        for (std::size_t m = 1; m < line.size(); ++m) {
            const Vec2 from = line[m - 1], along = line[m] - from;
            const double f = std::clamp((p - from).dot(along) / along.lengthSquared(), 0.0, 1.0);
            nearest = std::min(nearest, p.distance(from + along * f));
        }
        return nearest;
    };
    std::vector<Vec2> samples;
    for (int k = 0; k <= 96; ++k) samples.push_back(bezier(k / 96.0));
    double worst = 0, worstSampled = 0;
    // Both polylines are measured against the same 1001 points of the true curve. The drawn one
    // may be worse than the full set of samples only by a quarter of the 0.001 join tolerance,
    // 0.00025, plus rounding.
    for (int k = 0; k <= 1000; ++k) {
        worst = std::max(worst, off(bezier(k / 1000.0), drawn));
        worstSampled = std::max(worstSampled, off(bezier(k / 1000.0), samples));
    }
    EXPECT_LT(worst, worstSampled + 0.001 / 4 + 1e-9);
}


// Polylines and poly loops spend their points from the same budget, once for
// every placement they are drawn at.
TEST(StepEdges, PolylinesAndPolyLoopsSpendTheSamplingBudget) {
    StepText t;
    std::string list;
    // A zigzag between y = 0 and y = 3. Point 39 is odd and so lies at (39, 3), the end vertex
    // used below.
    for (int i = 0; i < 40; ++i) list += (i ? ",#" : "#") + std::to_string(t.point(i, (i % 2) * 3.0, 0));
    int polyline = t.add("POLYLINE('',(" + list + "))");
    int polyLoop = t.add("POLY_LOOP('',(" + list + "))");
    auto file = STEPFile::parse(t.file());
    const std::string note = "The model is too detailed to draw every curve; some were simplified.";
    Placement id, moved;
    moved.o = {0, 100, 0};

    STEPExtractor ex(file, View::top);
    ex.sampleBudget = 100; // two drawings of 40 points fit, a third does not
    auto line = [&](const Placement& p) {
        return ex.segments(STEPValue::ref(polyline), {0, 0, 0}, {39, 3, 0}, {0, 0}, {39, 3}, true, p, 0);
    };
    EXPECT_GT(line(id).size(), 1u);
    EXPECT_GT(line(moved).size(), 1u);
    // Two drawings took 80 of the 100, and the 20 left don't cover 40 points, even at a placement
    // already drawn.
    EXPECT_EQ(line(id), std::vector<PathSegment>{PathSegment::line({39, 3})});
    EXPECT_EQ(ex.warnings, std::vector<std::string>{note});

    // A second extractor starts with its own budget and an empty warning list, so the loops aren't
    // charged for the edges above.
    STEPExtractor loops(file, View::top);
    loops.sampleBudget = 100;
    EXPECT_TRUE(loops.loop(*file.entity(polyLoop), id));
    EXPECT_TRUE(loops.loop(*file.entity(polyLoop), moved));
    // An edge past the budget falls back to a line, but a poly loop past it gives no loop at all.
    EXPECT_FALSE(loops.loop(*file.entity(polyLoop), id));
    EXPECT_EQ(loops.warnings, std::vector<std::string>{note});
}

TEST(StepEdges, UnreadableCurvesAreStraightWithOneWarningPerKind) {
    StepText t;
    int basis = t.line(0, 0, 0);
    std::vector<int> offsets;
    // Ten curves of one type, to show that the warning is given per type and not per edge.
    for (int i = 0; i < 10; ++i) offsets.push_back(t.add("OFFSET_CURVE_3D('',#" + std::to_string(basis) + ",1.,.F.,$)"));
    // Four more ways to be unreadable: a radius of zero, an ellipse without its second semi-axis,
    // a polyline of one point, and a complex entity without the part that holds degree and points.
    int zeroCircle = t.add("CIRCLE('',#" + std::to_string(t.axis(0, 0, 0)) + ",0.)");
    int noSemiAxis = t.add("ELLIPSE('',#" + std::to_string(t.axis(0, 0, 0)) + ",3.)");
    int onePoint = t.add("POLYLINE('',(#" + std::to_string(t.point(1, 1, 0)) + "))");
    int complexNoCurve = t.add("(BOUNDED_CURVE()B_SPLINE_CURVE_WITH_KNOTS((2,2),(0.,1.),.UNSPECIFIED.)CURVE())");
    // Four nested wrappers give a straight line and no warning.
    int w = offsets[0];
    // The innermost curve is an offset curve, which would add a warning if it were reached; the
    // empty list shows that unwrapping stopped before it.
    for (int i = 0; i < 4; ++i) w = t.add("SURFACE_CURVE('',#" + std::to_string(w) + ",(),.CURVE_3D.)");
    int wrapped = w;
    auto file = STEPFile::parse(t.file());
    STEPExtractor ex(file, View::top);
    Placement id;
    auto draw = [&](int curve) {
        auto segs = ex.segments(STEPValue::ref(curve), {0, 0, 0}, {7, 3, 0}, {0, 0}, {7, 3}, true, id, 0);
        EXPECT_EQ(segs, std::vector<PathSegment>{PathSegment::line({7, 3})}) << "curve #" << curve;
    };
    // Drawn first, while the list is still empty, because the curves after it add warnings that
    // stay.
    draw(wrapped);
    EXPECT_TRUE(ex.warnings.empty());
    for (int c : offsets) draw(c);
    for (int c : {zeroCircle, noSemiAxis, onePoint, complexNoCurve}) draw(c);
    // Warnings stand in the order their types were first met, and a complex entity is named by its
    // parts joined with plus signs.
    EXPECT_EQ(ex.warnings,
              (std::vector<std::string>{
                  "Edges drawn with curves Tavren can't read yet (OFFSET_CURVE_3D) were imported as straight lines.",
                  "Edges drawn with curves Tavren can't read yet (CIRCLE) were imported as straight lines.",
                  "Edges drawn with curves Tavren can't read yet (ELLIPSE) were imported as straight lines.",
                  "Edges drawn with curves Tavren can't read yet (POLYLINE) were imported as straight lines.",
                  "Edges drawn with curves Tavren can't read yet (BOUNDED_CURVE+B_SPLINE_CURVE_WITH_KNOTS+CURVE) "
                  "were imported as straight lines."}));
}

TEST(StepEdges, HostileKnotMultiplicitiesAndHighDegreesAreRefused) {
    StepText t;
    std::vector<int> pts{t.point(0, 0, 0), t.point(1, 1, 0), t.point(2, 0, 0), t.point(3, 1, 0)};
    std::string list = "#" + std::to_string(pts[0]) + ",#" + std::to_string(pts[1]) + ",#" + std::to_string(pts[2]) +
                       ",#" + std::to_string(pts[3]);
    // Each multiplicity is the largest signed 64-bit value, so adding the two would overflow and
    // expanding them could never finish. The spline has to be refused before either is tried.
    int huge = t.add("B_SPLINE_CURVE_WITH_KNOTS('',3,(" + list +
                     "),.UNSPECIFIED.,.F.,.F.,(9223372036854775807,9223372036854775807),(0.,1.),.UNSPECIFIED.)");
    // Without the -3 the counts are 4 + 4 = 8, just what four points of degree 3 need (4 + 3 + 1),
    // so the curve remains valid and the knot 0.5 disappears.
    int negative = t.add("B_SPLINE_CURVE_WITH_KNOTS('',3,(" + list +
                         "),.UNSPECIFIED.,.F.,.F.,(4,-3,4),(0.,0.5,1.),.UNSPECIFIED.)");
    auto file = STEPFile::parse(t.file());
    STEPExtractor ex(file, View::top);
    EXPECT_EQ(ex.spline(*file.entity(huge)), std::nullopt);
    auto s = ex.spline(*file.entity(negative));
    ASSERT_TRUE(s) << "a multiplicity below 1 adds nothing";
    EXPECT_EQ(s->knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
}

TEST(StepEdges, EdgeSamples) {
    StepText t;
    int c = t.add("CIRCLE('',#" + std::to_string(t.axis(0, 0, 0)) + ",10.)");
    int v = t.vertex(10, 0, 0);
    int circleEdge = t.edge(v, v, c);
    int v2 = t.vertex(0, 10, 0);
    // The line passes through the origin, not through these vertices, which shows that a straight
    // edge is sampled from its vertices alone.
    int lineEdge = t.edge(v, v2, t.line(0, 0, 0));
    // No entity has the number 9999, so this edge lacks an end vertex and yields no samples.
    int badEdge = t.edge(v, 9999, c);
    auto file = STEPFile::parse(t.file());
    STEPExtractor ex(file, View::top);
    auto circle = ex.edgeSamples(*file.entity(circleEdge));
    // 64 equal steps plus the closing point, which repeats the first. Sample 16 is a quarter of
    // the way round, at y = 10.
    ASSERT_EQ(circle.size(), 65u);
    EXPECT_EQ(circle.front(), (V3{10, 0, 0}));
    EXPECT_EQ(circle.back(), (V3{10, 0, 0}));
    EXPECT_NEAR(circle[16].y, 10, 1e-12);
    EXPECT_EQ(ex.edgeSamples(*file.entity(lineEdge)), (std::vector<V3>{{10, 0, 0}, {0, 10, 0}}));
    EXPECT_TRUE(ex.edgeSamples(*file.entity(badEdge)).empty());
}

// A square loop of four line edges with corners a little apart where asked.
struct LoopFile {
    StepText t;
    int loopId = 0;
};

LoopFile squareLoop(double gap, bool reverseSecond = false) {
    LoopFile f;
    // A reference, so the entities are written into the LoopFile that is returned.
    auto& t = f.t;
    int l = t.line(0, 0, 0);
    int a = t.vertex(0, 0, 0), b = t.vertex(10, 0, 0), b2 = t.vertex(10 + gap, 0, 0), c = t.vertex(10, 10, 0),
        d = t.vertex(0, 10, 0);
    // The second edge starts at b2, which stands gap away from b. Written backwards it runs from c
    // to b2, and its oriented edge then carries the opposite flag, so the loop is walked the same
    // way in both forms.
    int e1 = t.edge(a, b, l), e2 = reverseSecond ? t.edge(c, b2, l) : t.edge(b2, c, l), e3 = t.edge(c, d, l),
        e4 = t.edge(d, a, l);
    int o1 = t.oriented(e1), o2 = t.oriented(e2, !reverseSecond), o3 = t.oriented(e3), o4 = t.oriented(e4);
    f.loopId = t.add(fmt::format("EDGE_LOOP('',(#{},#{},#{},#{}))", o1, o2, o3, o4));
    return f;
}

TEST(StepLoops, GapsAreBridgedAboveTheJoinTolerance) {
    // The gaps lie on either side of the 0.001 join tolerance. 0.0005 is closed without a new
    // segment, keeping 4; 0.01 gets a bridging segment, making 5.
    for (auto [gap, bridged] : {std::pair{0.0005, false}, std::pair{0.01, true}}) {
        auto f = squareLoop(gap, true);
        auto file = STEPFile::parse(f.t.file());
        STEPExtractor ex(file, View::top);
        auto loop = ex.loop(*file.entity(f.loopId), Placement{});
        ASSERT_TRUE(loop);
        EXPECT_EQ(loop->segments.size(), bridged ? 5u : 4u) << "gap " << gap;
        // Compared exactly: even where a gap was absorbed, the loop must end on its very starting
        // point.
        EXPECT_EQ(loop->end(), loop->start);
    }
}

TEST(StepFaces, OuterByFlagElseLargestAreaHolesClockwise) {
    StepText t;
    auto poly = [&t](std::vector<Vec2> pts) {
        std::string list;
        for (auto p : pts) list += (list.empty() ? "#" : ",#") + std::to_string(t.point(p.x, p.y, 0));
        return t.add("POLY_LOOP('',(" + list + "))");
    };
    int big = poly({{0, 0}, {0, 20}, {20, 20}, {20, 0}});     // clockwise
    int small = poly({{5, 5}, {8, 5}, {8, 8}, {5, 8}});       // counter-clockwise
    int flat = poly({{0, 0}, {1, 1}, {2, 2}});                // no area
    int twoPoints = poly({{0, 0}, {1, 1}});
    int b1 = t.add(fmt::format("FACE_BOUND('',#{},.T.)", small));
    int b2 = t.add(fmt::format("FACE_BOUND('',#{},.T.)", big));
    int b3 = t.add(fmt::format("FACE_BOUND('',#{},.T.)", flat));
    int b4 = t.add(fmt::format("FACE_BOUND('',#{},.T.)", twoPoints));
    // No bound is flagged as outer and the small one comes first, so the choice rests on area, 400
    // against 9. The surface is left unset, so flatFace has only the bounds to go by.
    int noFlag = t.add(fmt::format("ADVANCED_FACE('',(#{},#{},#{},#{}),$,.T.)", b1, b2, b3, b4));
    int ob = t.add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", small));
    int flagged = t.add(fmt::format("ADVANCED_FACE('',(#{},#{}),$,.T.)", b2, ob));
    int reversedBound = t.add(fmt::format("FACE_BOUND('',#{},.F.)", big));
    int single = t.add(fmt::format("ADVANCED_FACE('',(#{}),$,.T.)", reversedBound));
    auto file = STEPFile::parse(t.file());
    STEPExtractor ex(file, View::top);

    auto a = ex.flatFace(*file.entity(noFlag), Placement{});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->outer.bounds().width(), 20);
    // Four bounds went in, and one hole comes out: the loop without area and the loop of two
    // points are dropped, not reported as holes.
    ASSERT_EQ(a->holes.size(), 1u);
    // The area is net of holes, 400 - 9 = 391.
    EXPECT_NEAR(a->area, 400 - 9, 1e-9);
    // The big loop was written clockwise and the small one counter-clockwise, so both had to be
    // turned to give a positive outer loop and a negative hole.
    EXPECT_GT(points::signedArea(a->outer.flattened(true)), 0);
    EXPECT_LT(points::signedArea(a->holes[0].flattened(true)), 0);

    auto b = ex.flatFace(*file.entity(flagged), Placement{});
    ASSERT_TRUE(b);
    EXPECT_EQ(b->outer.bounds().width(), 3) << "the flagged bound is outer even when smaller";

    auto c = ex.flatFace(*file.entity(single), Placement{});
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->holes.empty());
    // The bound is marked .F., yet the area is still positive: direction doesn't carry over into
    // it.
    EXPECT_NEAR(c->area, 400, 1e-9);
    EXPECT_EQ(ex.loop(*file.entity(twoPoints), Placement{}), std::nullopt);
}

// A strip 12.4 mm long and 1.43 mm wide, 1 mm thick, its two ends shallow arcs
// of radius 17.8 mm, written the ways CAD programs write such an arc.
struct ArcForm {
    // The rows at the end of the file fill these fields by position, so a field added or moved
    // here changes what they mean. This text also labels failures.
    const char* what;
    bool axisDown = false;      // the circle's axis points away from the top
    const char* wrapper = "";   // "", "TRIMMED_CURVE" or "SURFACE_CURVE"
    bool trimSense = true;      // a trimmed curve's sense agreement
    bool edgeSense = true;      // the edge's same_sense
    double refTilt = 0;          // the ref_direction's lean out of the circle's plane
    double offCircle = 0;        // how far the vertices stand off the circle, mm
};

class StepShallowArcs : public testing::TestWithParam<ArcForm> {};

TEST_P(StepShallowArcs, AStripBoundedByTwoShallowArcsKeepsItsSize) {
    const ArcForm& f = GetParam();
    constexpr double L = 12.4, w = 1.43, h = 1, r = 17.8;
    // d is the distance from the circle's centre to the arc's chord, and sag is how far the arc
    // bulges past it: 17.8 - 17.7856 = about 0.0144 mm.
    const double d = std::sqrt(r * r - w * w / 4), sag = r - d;
    StepText t;
    // Each arc runs the short way counter-clockwise (about +Z) from p to q.
    struct End {
        V3 centre, p, q;
    };
    // The first end is the right one, bulging past x = L, and the second the left one, bulging
    // below x = 0. Their p and q become corners 0 to 3: (L, 0), (L, w), (0, w), (0, 0).
    const End ends[2] = {{{L - d, w / 2, 0}, {L, 0, 0}, {L, w, 0}}, {{d, w / 2, 0}, {0, w, 0}, {0, 0, 0}}};
    // Moves a point away from the centre by offCircle, so the vertex no longer lies on the curve
    // its edge uses.
    auto off = [&](V3 p, V3 c) {
        V3 radial = p - c;
        radial.z = 0;
        return p + radial * (f.offCircle / radial.length());
    };
    std::map<std::pair<int, int>, int> vertexAt; // (corner, level)
    V3 corners[4] = {off(ends[0].p, ends[0].centre), off(ends[0].q, ends[0].centre), off(ends[1].p, ends[1].centre),
                     off(ends[1].q, ends[1].centre)};
    // Makes each vertex once and hands out the same number afterwards. Edges meeting at a corner
    // must share it, because the loop builder below compares numbers and not positions.
    auto vertex = [&](int corner, int level) {
        auto key = std::pair{corner, level};
        if (!vertexAt.count(key)) {
            V3 p = corners[corner];
            vertexAt[key] = t.vertex(p.x, p.y, level * h);
        }
        return vertexAt[key];
    };
    // Serves only as the surface that a SURFACE_CURVE has to list beside its 3D curve.
    int plane = t.add(fmt::format("PLANE('',#{})", t.axis(0, 0, 0)));
    // The edge of one end's arc at one level, its first and last vertex as written.
    struct Edge {
        int id, from, to; // from/to: vertices in the curve's own direction of the drawn arc
    };
    auto arcEdge = [&](int end, int level) {
        const End& e = ends[end];
        const double z = level * h;
        // A nonzero refTilt makes the reference direction (1, 0, 0.03), which isn't perpendicular
        // to the axis and has to be brought into the circle's plane.
        int axis = t.axis(e.centre.x, e.centre.y, z, 0, 0, f.axisDown ? -1 : 1, 1, 0, f.refTilt);
        // 17 significant digits let a double survive being written as text and read back.
        int curve = t.add(fmt::format("CIRCLE('',#{},{:.17g})", axis, r));
        bool ccw = !f.axisDown; // the curve's own direction, about +Z
        if (std::string_view(f.wrapper) == "TRIMMED_CURVE") {
            // The trim parameters are 0 and 1 for each arc and don't mark its ends, so the extent
            // has to come from the edge's vertices.
            curve = t.add(fmt::format("TRIMMED_CURVE('',#{},(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.)),{},.PARAMETER.)",
                                      curve, f.trimSense ? ".T." : ".F."));
            // A turned axis and a disagreeing trim each reverse the curve, so having both brings
            // it back to counter-clockwise.
            if (!f.trimSense) ccw = !ccw;
        } else if (std::string_view(f.wrapper) == "SURFACE_CURVE") {
            curve = t.add(fmt::format("SURFACE_CURVE('',#{},(#{}),.CURVE_3D.)", curve, plane));
        }
        int p = vertex(end * 2, level), q = vertex(end * 2 + 1, level);
        int start = ccw ? p : q, stop = ccw ? q : p;
        // start and stop follow the curve. An edge against its curve lists them the other way
        // round together with a false flag, so the arc described is the same one in all forms.
        const int v1 = f.edgeSense ? start : stop, v2 = f.edgeSense ? stop : start;
        return Edge{t.edge(v1, v2, curve, f.edgeSense), v1, v2};
    };
    auto lineAt = [&](int a, int b, int level) {
        V3 pa = corners[a];
        return Edge{t.edge(vertex(a, level), vertex(b, level), t.line(pa.x, pa.y, level * h)), vertex(a, level),
                    vertex(b, level)};
    };
    // A loop through edges that join end to start, each walked the way it joins:
    // an edge against its curve is walked backwards, as CAD programs write them.
    auto loop = [&](std::vector<Edge> edges, int first) {
        std::string items;
        int at = first;
        for (const Edge& e : edges) {
            bool along = e.from == at;
            items += (items.empty() ? "#" : ",#") + std::to_string(t.oriented(e.id, along));
            at = along ? e.to : e.from;
        }
        return t.add("EDGE_LOOP('',(" + items + "))");
    };
    auto face = [&](int loopId, int surface) {
        return t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", t.add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", loopId)), surface));
    };
    std::vector<int> faces;
    // Arcs are indexed by end and level, sides by side and level, and uprights by corner.
    Edge arcs[2][2], sides[2][2], uprights[4];
    for (int level = 0; level < 2; ++level) {
        arcs[0][level] = arcEdge(0, level);
        arcs[1][level] = arcEdge(1, level);
        sides[0][level] = lineAt(0, 3, level); // y = 0
        sides[1][level] = lineAt(1, 2, level); // y = w
    }
    for (int c = 0; c < 4; ++c) {
        V3 p = corners[c];
        uprights[c] = Edge{t.edge(vertex(c, 0), vertex(c, 1), t.line(p.x, p.y, 0)), vertex(c, 0), vertex(c, 1)};
    }
    for (int level = 0; level < 2; ++level) {
        // Around the outline: corner 0 -> arc -> 1 -> side -> 2 -> arc -> 3 -> side -> 0.
        int lp = loop({arcs[0][level], sides[1][level], arcs[1][level], sides[0][level]}, vertex(0, level));
        // The plane's normal points out of the solid: up for the top face, down for the bottom
        // one.
        int surface = t.add(fmt::format("PLANE('',#{})", t.axis(0, 0, level * h, 0, 0, level ? 1 : -1)));
        faces.push_back(face(lp, surface));
    }
    for (int end = 0; end < 2; ++end) {
        int a = end * 2, b = end * 2 + 1;
        // Along the lower arc from a to b, up at b, back along the upper arc and down at a.
        int lp = loop({arcs[end][0], uprights[b], arcs[end][1], uprights[a]}, vertex(a, 0));
        int surface = t.add(fmt::format("CYLINDRICAL_SURFACE('',#{},{:.17g})",
                                        t.axis(ends[end].centre.x, ends[end].centre.y, 0), r));
        faces.push_back(face(lp, surface));
    }
    for (int s = 0; s < 2; ++s) {
        int lp = loop({sides[s][0], uprights[s ? 2 : 0], sides[s][1], uprights[s ? 1 : 3]}, vertex(s ? 1 : 0, 0));
        int surface = t.add(fmt::format("PLANE('',#{})", t.axis(0, s ? w : 0, 0, 0, s ? 1 : -1, 0)));
        faces.push_back(face(lp, surface));
    }
    std::string list;
    for (int id : faces) list += (list.empty() ? "#" : ",#") + std::to_string(id);
    int shell = t.add("CLOSED_SHELL('',(" + list + "))");
    t.add(fmt::format("MANIFOLD_SOLID_BREP('',#{})", shell));
    auto file = STEPFile::parse(t.file());
    // The arcs bulge outwards, so the strip is longer than L by both sags, 12.4 + 2 × 0.0144 =
    // 12.429, plus the vertices' offset at each end.
    const double x0 = -sag - f.offCircle, x1 = L + sag + f.offCircle;
    struct Seen {
        View view;
        double width, height;
    };
    // The 0.01 tolerance tells the mistakes apart: arcs flattened to chords would come out about
    // 0.029 too short, and arcs taken the long way round would span nearly the circle's 35.6 mm.
    for (const Seen& s : {Seen{View::top, x1 - x0, w}, Seen{View::front, x1 - x0, h}, Seen{View::right, w, h}}) {
        auto out = STEPOutlines::extract(file, s.view);
        EXPECT_NEAR(out.bounds.width(), s.width, 0.01) << f.what << " view " << int(s.view);
        EXPECT_NEAR(out.bounds.height(), s.height, 0.01) << f.what << " view " << int(s.view);
    }
}

// The rows combine the reversals, which can cancel. In the last one the axis and the trim undo
// each other, so the curve runs from p to q while its edge is written from q to p. The row of
// surface curves with edges against them turns the axis as well.
INSTANTIATE_TEST_SUITE_P(
    Forms, StepShallowArcs,
    testing::Values(ArcForm{"plain circles"}, ArcForm{"circles about -Z", true},
                    ArcForm{"edges against their circles", false, "", true, false},
                    ArcForm{"trimmed curves agreeing", false, "TRIMMED_CURVE", true},
                    ArcForm{"trimmed curves against their circles", false, "TRIMMED_CURVE", false},
                    ArcForm{"trimmed against, circles about -Z", true, "TRIMMED_CURVE", false},
                    ArcForm{"trimmed against, edges against", false, "TRIMMED_CURVE", false, false},
                    ArcForm{"surface curves", false, "SURFACE_CURVE"},
                    ArcForm{"surface curves, edges against", true, "SURFACE_CURVE", true, false},
                    ArcForm{"a ref direction leaning", false, "", true, true, 0.03},
                    ArcForm{"vertices off the circle", false, "", true, true, 0, 2e-4},
                    ArcForm{"all at once", true, "TRIMMED_CURVE", false, false, 0.03, 2e-4}));

} // namespace
