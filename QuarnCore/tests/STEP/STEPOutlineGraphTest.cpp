#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/STEP/STEPExtractor.h"
#include "StepText.h"

using namespace quarn;
using STEPSilhouette::outerBoundaries;

namespace {

PathCurve rect(double x, double y, double w, double h) {
    return PathCurve::polyline({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true);
}

double area(const PathCurve& c) { return points::signedArea(c.flattened(true, 0.001)); }

TEST(StepOuterBoundaries, EdgeCases) {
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
TEST(StepOuterBoundaries, MetamorphicVariantsAgree) {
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
TEST(StepOuterBoundaries, StackedPlatesAreKeptOnceBeforePairing) {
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

// Past its work budget the trace stops, gives no outline and says so through
// the budget; overlapping circles that no tolerance joins are such a case.
TEST(StepOuterBoundaries, AnExhaustedBudgetGivesNoOutline) {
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
TEST(StepOuterBoundaries, CrossingArcsAreChargedWhatTheyCost) {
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

// A sheet of washers: every hole is a ring to be found inside some part.
// Tested against every larger ring, 600 washers spent the budget on the holes
// alone and gave no outline; through the index of ring boxes each hole meets
// only the washer around it.
TEST(StepOuterBoundaries, ASheetOfPartsWithHolesTracesEveryPart) {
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

TEST(StepOuterBoundaries, NonFiniteAndFarPointsAreSkippedAndCancelStops) {
    PathCurve far({0, 0}, {PathSegment::line({1e300, 1e300})});
    PathCurve nan({0, 0}, {PathSegment::line({NAN, 1})});
    auto out = outerBoundaries({rect(0, 0, 10, 10), far, nan}, 0.002);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bounds().maxX, 10);
    std::atomic<bool> cancelled{true};
    EXPECT_TRUE(outerBoundaries({rect(0, 0, 10, 10)}, 0.002, &cancelled).empty());
}

// One curved face, the revolved surface's axis as given, seen from one view.
struct SilhouetteCase {
    const char* what;
    std::string surface; // with #A for its axis placement
    V3 axis;
    STEPOutlines::View view;
    std::size_t curves;
};

class StepSilhouettes : public testing::TestWithParam<SilhouetteCase> {};

// A face bounded by two circles about the axis at heights 0 and 10; a sphere or
// torus is whole, bounded by a vertex loop.
TEST_P(StepSilhouettes, CurvesPerSurfaceAndView) {
    const auto& c = GetParam();
    StepText t;
    // The seam (angle 0 of the surface) kept off the silhouette lines, where it would hide one.
    V3 x = c.axis.z > 0.99 ? V3{0.8, 0.6, 0} : V3{1, 0, 0};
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
                    SilhouetteCase{"cylinder at 45 degrees", "CYLINDRICAL_SURFACE('',#A,10.)", {0, r2, r2}, V::top, 0},
                    SilhouetteCase{"cone in degrees", "CONICAL_SURFACE('',#A,10.,30.)", {0, 0, 1}, V::front, 2},
                    SilhouetteCase{"cone in radians", "CONICAL_SURFACE('',#A,10.,0.5235987755982988)", {0, 0, 1}, V::front, 2},
                    SilhouetteCase{"cone of 90 degrees", "CONICAL_SURFACE('',#A,10.,90.)", {0, 0, 1}, V::front, 0},
                    SilhouetteCase{"cone of radius 0", "CONICAL_SURFACE('',#A,0.,0.5)", {0, 0, 1}, V::front, 0},
                    SilhouetteCase{"whole sphere from the top", "SPHERICAL_SURFACE('',#A,10.)", {0, 0, 1}, V::top, 1},
                    SilhouetteCase{"whole sphere side-on", "SPHERICAL_SURFACE('',#A,10.)", {0, 0, 1}, V::front, 2},
                    SilhouetteCase{"ring torus along its axis", "TOROIDAL_SURFACE('',#A,30.,10.)", {0, 0, 1}, V::top, 2},
                    SilhouetteCase{"thin torus along its axis", "TOROIDAL_SURFACE('',#A,10.,10.)", {0, 0, 1}, V::top, 1}));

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

} // namespace
