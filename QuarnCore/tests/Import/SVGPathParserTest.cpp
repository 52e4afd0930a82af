#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>

#include "QuarnCore/Import/SVG/SVGPathParser.h"

using namespace quarn;
namespace P = SVGPathParser;

namespace {

// A compact picture of parsed subpaths: "Z" or "O" per subpath, the start, then
// L(x,y), A(x,y;bulge) or C(..;x,y) per segment, numbers rounded to 1e-6.
std::string r(double v) {
    const double q = std::round(v * 1e6) / 1e6;
    std::ostringstream s;
    s << std::setprecision(12) << (q == 0 ? 0.0 : q);
    return s.str();
}
std::string pt(Vec2 p) { return r(p.x) + "," + r(p.y); }
std::string picture(const std::vector<P::Subpath>& subs) {
    std::string out;
    for (const auto& s : subs) {
        if (!out.empty()) out += " | ";
        out += (s.closed ? "Z " : "O ") + pt(s.curve.start);
        for (const PathSegment& g : s.curve.segments) {
            if (g.isLine()) out += " L" + pt(g.to);
            else if (g.isArc()) out += " A" + pt(g.to) + ";" + r(g.bulge);
            else out += " C" + pt(g.c1) + ";" + pt(g.c2) + ";" + pt(g.to);
        }
    }
    return out;
}

TEST(SVGPathParser, ReadsPathData) {
    const Transform2D id = Transform2D::identity;
    const Transform2D mirror{1, 0, 0, -1, 0, 0};
    const Transform2D stretch{2, 0, 0, 1, 0, 0};
    struct Case {
        const char* data;
        Transform2D t;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"M0 0 L10 0 L10 10 Z", id, "Z 0,0 L10,0 L10,10 L0,0"},
        {"M0 0 L10 0 L10 10 L0 0 Z", id, "Z 0,0 L10,0 L10,10 L0,0"},
        {"M0 0 10 0 10 10", id, "O 0,0 L10,0 L10,10"},
        {"m1 1 2 0", id, "O 1,1 L3,1"},
        {"M0,0L10-5", id, "O 0,0 L10,-5"},
        {"M.5.5L1e1,2E0", id, "O 0.5,0.5 L10,2"},
        {"M1.2.3L4 5", id, "O 1.2,0.3 L4,5"},
        {"M0 0 L1e 2", id, ""}, // the e stays unread and ends the parse
        {"M0 0 L1e+ 2", id, ""},
        {"M0 0 L1e2 2", id, "O 0,0 L100,2"},
        {"M0 0 L10", id, ""},
        {"M0 0 L10 Z", id, ""},
        {"M5 5", id, ""},
        {"   ,\t\n", id, ""},
        {"", id, ""},
        {"M0 0 L10 10 X 5 5 L20 20", id, "O 0,0 L10,10"},
        {"M0 0 L10 10 X L20 20", id, "O 0,0 L10,10 L20,20"},
        {"M0 0 L10 10 Z 20 20", id, "Z 0,0 L10,10 L0,0"},
        {"M0 0 L10 0 Z L5 5", id, "Z 0,0 L10,0 L0,0 | O 0,0 L5,5"},
        {"M0 0 L10 0 M20 0 L30 0", id, "O 0,0 L10,0 | O 20,0 L30,0"},
        {"L10 0", id, "O 0,0 L10,0"},
        {"M2 3 h5 v-1 H0 V0", id, "O 2,3 L7,3 L7,2 L0,2 L0,0"},
        // Q then T reflects the control point; C then T does not.
        {"M0 0 Q3 3 6 0 T12 0", id, "O 0,0 C2,2;4,2;6,0 C8,-2;10,-2;12,0"},
        {"M0 0 C0 3 6 3 6 0 T12 0", id, "O 0,0 C0,3;6,3;6,0 C6,0;8,0;12,0"},
        {"M0 0 C0 3 6 3 6 0 S12 -3 12 0", id, "O 0,0 C0,3;6,3;6,0 C6,-3;12,-3;12,0"},
        {"M0 0 L6 0 S12 -3 12 0", id, "O 0,0 L6,0 C6,0;12,-3;12,0"},
        {"M1 1 c1 1 2 2 3 0 s3 -2 3 0", id, "O 1,1 C2,2;3,3;4,1 C5,-1;7,-1;7,1"},
        {"M1 1 q1 2 2 0", id, "O 1,1 C1.666667,2.333333;2.333333,2.333333;3,1"},
        {"M10 10 a5 5 0 0 1 10 0", id, "O 10,10 A20,10;1"},
        {"M0 0 A5 5 0 0 1 10 0", id, "O 0,0 A10,0;1"},
        {"M0 0 A5 5 0 0 0 10 0", id, "O 0,0 A10,0;-1"},
        {"M0 0 A5 5 0 0 1 10 0", mirror, "O 0,0 A10,0;-1"},
        {"M0 0 a25,25 -30 0150,-25", id, "O 0,0 A50,-25;1"},
        {"M0 0 A0 5 0 0 1 10 0", id, "O 0,0 C0,0;10,0;10,0"},
        {"M3 4 A5 5 0 0 1 3 4", id, "O 3,4 C3,4;3,4;3,4"},
        // Radii too small for the chord grow to pass through both ends: a half circle.
        {"M0 0 A1 1 0 0 1 10 0", id, "O 0,0 A10,0;1"},
        // The large arc of a circle goes in two bulge pieces.
        {"M0 0 A5 5 0 1 1 5 5", id, "O 0,0 A8.535534,-3.535534;0.668179 A5,5;0.668179"},
        {"M0 0 A5 5 0 0 1 10 0 Z", id, "Z 0,0 A10,0;1 L0,0"},
        {"M0 0 A5 5 0 1 1 10 0 10 10", id, "O 0,0 A10,0;1"}, // the repeat lacks arguments
        {"M0 0 L5 0 A5 5 0 1 1 10", id, "O 0,0 L5,0"},
        {"M0 0 A5 5 0 2 1 10 0 L3 3", id, ""},
        {"M0 0 L1e400 0 L5 5", id, ""},
        {"M0 0 L1e-400 0", id, "O 0,0 L0,0"},
    };
    for (const Case& c : cases) EXPECT_EQ(picture(P::parse(c.data, c.t, 0.01)), c.expected) << c.data;

    // Under a non-uniform scale the half circle becomes two quarter cubics ending exactly at the target.
    const auto subs = P::parse("M0 0 A5 5 0 0 1 10 0", stretch, 0.01);
    ASSERT_EQ(subs.size(), 1u);
    ASSERT_EQ(subs[0].curve.segments.size(), 2u);
    EXPECT_TRUE(subs[0].curve.segments[0].isCubic());
    EXPECT_EQ(subs[0].curve.segments[1].to, Vec2(20, 0));
    for (Vec2 p : subs[0].points) EXPECT_NEAR(std::hypot(p.x / 2 - 5, p.y), 5, 0.01);
}

TEST(SVGPathParser, FlagsNumbersAndPoints) {
    P::Tokenizer t(" ,-.5e1x 1e 01 +");
    EXPECT_EQ(t.number(), -5);
    EXPECT_EQ(t.number(), std::nullopt);
    EXPECT_EQ(t.command(), 'x');
    EXPECT_EQ(t.number(), 1);
    EXPECT_EQ(t.command(), std::nullopt); // the e of "1e" is no command
    t = P::Tokenizer("01 +");
    EXPECT_EQ(t.flag(), false);
    EXPECT_EQ(t.flag(), true);
    EXPECT_EQ(t.number(), std::nullopt);
    EXPECT_EQ(t.position(), 3u);

    const auto subs = P::parse("M0 0 L10 0 L10 10 Z", Transform2D::identity, 0.01);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].points, subs[0].curve.flattened(true, 0.01));
}

TEST(SVGPathParser, ArcToCubicsFollowsTheEllipse) {
    // A quarter of an ellipse rotated by 30°: every piece stays on the ellipse within tolerance.
    const Vec2 c(4, -2);
    const double rx = 8, ry = 3, phi = 30 * M_PI / 180;
    const auto at = [&](double th) {
        const double x = rx * std::cos(th), y = ry * std::sin(th);
        return c + Vec2(x * std::cos(phi) - y * std::sin(phi), x * std::sin(phi) + y * std::cos(phi));
    };
    const Vec2 from = at(0.2), to = at(0.2 + 4.0);
    const auto pieces = P::arcToCubics(from, to, rx, ry, 30, true, true);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces.back()[2], to);
    Vec2 start = from;
    for (const auto& [c1, c2, end] : pieces) {
        for (double s = 0; s <= 1; s += 0.125) {
            const double u = 1 - s;
            const Vec2 p = start * (u * u * u) + c1 * (3 * u * u * s) + c2 * (3 * u * s * s) + end * (s * s * s);
            const Vec2 q = p - c;
            const double lx = q.x * std::cos(phi) + q.y * std::sin(phi), ly = -q.x * std::sin(phi) + q.y * std::cos(phi);
            EXPECT_NEAR(std::hypot(lx / rx, ly / ry), 1, 1e-3);
        }
        start = end;
    }
    EXPECT_EQ(P::arcToCubics({1, 1}, {1, 1}, 3, 3, 0, false, true),
              (std::vector<std::array<Vec2, 3>>{{Vec2(1, 1), Vec2(1, 1), Vec2(1, 1)}}));
}

TEST(SVGPathParser, ArcsWhoseCentreOverflowsDrawTheirChord) {
    // The half chord of these arcs overflows, so the centre and the sweep come
    // out NaN: neither the circular nor the elliptical form may count pieces from it.
    for (const char* d : {"M1e308 0 A1e308 1e308 0 0 1 -1e308 0", "M1e308 0 A1e308 5e307 0 0 1 -1e308 0",
                          "M-1.7e308 1e308 A1e308 1e308 45 1 0 1.7e308 -1e308"}) {
        SCOPED_TRACE(d);
        const auto subs = P::parse(d, Transform2D::identity, 0.01);
        ASSERT_EQ(subs.size(), 1u);
        ASSERT_FALSE(subs[0].curve.segments.empty());
        for (const PathSegment& g : subs[0].curve.segments) {
            EXPECT_TRUE(std::isfinite(g.to.x) && std::isfinite(g.to.y));
            EXPECT_FALSE(g.isArc() && !std::isfinite(g.bulge));
        }
    }
    const auto chord = P::arcToCubics({1e308, 0}, {-1e308, 0}, 1e308, 1e308, 0, false, true);
    EXPECT_EQ(chord, (std::vector<std::array<Vec2, 3>>{{Vec2(1e308, 0), Vec2(-1e308, 0), Vec2(-1e308, 0)}}));
}

} // namespace
