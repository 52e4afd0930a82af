#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <tuple>
#include <utility>
#include <functional>
#include <numbers>
#include <vector>

#include "QuarnCore/STEP/STEPExtractor.h"
#include "StepText.h"

using namespace quarn;

namespace {

// A vault 10 mm across x and 20 mm long in y, its section a parabola rising
// to 2 mm: one face on a B-spline surface (the simple form), bounded by its
// two arches and two straight feet. Seen from the right, only the line along
// its crown where the surface turns away closes its outline on top.
std::string vault(const std::string& knots = "(3,3),(2,2),(0.,1.),(0.,1.)") {
    StepText t;
    int context = t.add("REPRESENTATION_CONTEXT('','')");
    const double xs[3] = {0, 5, 10}, zs[3] = {0, 4, 0};
    std::string rows;
    for (int i = 0; i < 3; ++i) {
        int a = t.point(xs[i], 0, zs[i]), b = t.point(xs[i], 20, zs[i]);
        rows += fmt::format("{}(#{},#{})", i ? "," : "", a, b);
    }
    int surface = t.add(fmt::format("B_SPLINE_SURFACE_WITH_KNOTS('',2,1,({}),.UNSPECIFIED.,.F.,.F.,.F.,{},.UNSPECIFIED.)",
                                    rows, knots));
    auto arch = [&](double y) {
        int p0 = t.point(0, y, 0), p1 = t.point(5, y, 4), p2 = t.point(10, y, 0);
        return t.add(fmt::format("B_SPLINE_CURVE_WITH_KNOTS('',2,(#{},#{},#{}),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),"
                                 ".UNSPECIFIED.)",
                                 p0, p1, p2));
    };
    int v00 = t.vertex(0, 0, 0), v10 = t.vertex(10, 0, 0), v01 = t.vertex(0, 20, 0), v11 = t.vertex(10, 20, 0);
    auto foot = [&](double x) {
        int p = t.point(x, 0, 0), d = t.dir(0, 1, 0);
        int v = t.add(fmt::format("VECTOR('',#{},1.)", d));
        return t.add(fmt::format("LINE('',#{},#{})", p, v));
    };
    int e1 = t.edge(v00, v10, arch(0)), e2 = t.edge(v10, v11, foot(10)), e3 = t.edge(v01, v11, arch(20)),
        e4 = t.edge(v00, v01, foot(0));
    int loop = t.add(fmt::format("EDGE_LOOP('',(#{},#{},#{},#{}))", t.oriented(e1), t.oriented(e2),
                                 t.oriented(e3, false), t.oriented(e4, false)));
    int bound = t.add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", loop));
    int face = t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", bound, surface));
    int shell = t.add(fmt::format("OPEN_SHELL('',(#{}))", face));
    int model = t.add(fmt::format("SHELL_BASED_SURFACE_MODEL('',(#{}))", shell));
    t.add(fmt::format("SHAPE_REPRESENTATION('',(#{}),#{})", model, context));
    return t.file();
}

const std::string approximate =
    "Where spline faces turn away from view, the outline was traced from samples and is approximate.";

// A dome 10 x 10 mm rising to 2 mm (a biquadratic patch, z = 32 s(1-s) t(1-t)),
// trimmed to x from `from` to `to` by straight feet and the parabolas the
// surface makes there; the bound is outer or plain, as writers differ. With a
// twin, a second face in the same bound lies on the surface written again as
// rational, every weight 2: the same points to the bit, by another surface.
std::string trimmedDome(double from, double to, const char* boundName, bool twin = false) {
    StepText t;
    int context = t.add("REPRESENTATION_CONTEXT('','')");
    std::string rows;
    for (int i = 0; i < 3; ++i) {
        std::string row;
        for (int j = 0; j < 3; ++j) row += fmt::format("{}#{}", j ? "," : "", t.point(5 * i, 5 * j, i == 1 && j == 1 ? 8 : 0));
        rows += fmt::format("{}({})", i ? "," : "", row);
    }
    int surface = t.add(fmt::format(
        "B_SPLINE_SURFACE_WITH_KNOTS('',2,2,({}),.UNSPECIFIED.,.F.,.F.,.F.,(3,3),(3,3),(0.,1.),(0.,1.),.UNSPECIFIED.)", rows));
    const int doubled = twin ? t.add(fmt::format("(BOUNDED_SURFACE() B_SPLINE_SURFACE(2,2,({}),.UNSPECIFIED.,.F.,.F.,.F.) "
                                                 "B_SPLINE_SURFACE_WITH_KNOTS((3,3),(3,3),(0.,1.),(0.,1.),.UNSPECIFIED.) "
                                                 "GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_SURFACE(((2.,2.,2.),"
                                                 "(2.,2.,2.),(2.,2.,2.))) REPRESENTATION_ITEM('') SURFACE())",
                                                 rows))
                             : 0;
    auto side = [&](double x) {
        const double s = x / 10, peak = 32 * s * (1 - s) / 4;
        int p0 = t.point(x, 0, 0), p1 = t.point(x, 5, 2 * peak), p2 = t.point(x, 10, 0);
        return t.add(fmt::format("B_SPLINE_CURVE_WITH_KNOTS('',2,(#{},#{},#{}),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),"
                                 ".UNSPECIFIED.)",
                                 p0, p1, p2));
    };
    auto foot = [&](double y) {
        int p = t.point(from, y, 0), d = t.dir(1, 0, 0);
        return t.add(fmt::format("LINE('',#{},#{})", p, t.add(fmt::format("VECTOR('',#{},1.)", d))));
    };
    int v00 = t.vertex(from, 0, 0), v10 = t.vertex(to, 0, 0), v01 = t.vertex(from, 10, 0), v11 = t.vertex(to, 10, 0);
    int e1 = t.edge(v00, v10, foot(0)), e2 = t.edge(v10, v11, side(to)), e3 = t.edge(v01, v11, foot(10)),
        e4 = t.edge(v00, v01, side(from));
    int loop = t.add(fmt::format("EDGE_LOOP('',(#{},#{},#{},#{}))", t.oriented(e1), t.oriented(e2),
                                 t.oriented(e3, false), t.oriented(e4, false)));
    int bound = t.add(fmt::format("{}('',#{},.T.)", boundName, loop));
    std::string faces = StepText::ref(t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", bound, surface)));
    if (twin) faces += "," + StepText::ref(t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", bound, doubled)));
    int shell = t.add(fmt::format("OPEN_SHELL('',({}))", faces));
    int model = t.add(fmt::format("SHELL_BASED_SURFACE_MODEL('',(#{}))", shell));
    t.add(fmt::format("SHAPE_REPRESENTATION('',(#{}),#{})", model, context));
    return t.file();
}

// A barrel: a profile from radius 4 at z = 0 out to radius 5 at z = 1 and
// back to 4 at z = 2, swept about z, bounded by its two end circles and the
// profile as its seam. The profile is a parabola (a B-spline through a
// control point at radius 6) or a circle of radius 1 about (4, 0, 1), as a
// fillet is written. The surface bulges past its edges.
// The profile lies in the plane at `turn` radians about z.
std::string barrel(bool circleProfile, double turn = 0) {
    StepText t;
    int context = t.add("REPRESENTATION_CONTEXT('','')");
    const double c = std::cos(turn), s = std::sin(turn);
    int profile;
    if (circleProfile) {
        profile = t.add(fmt::format("CIRCLE('',#{},1.)", t.axis(4 * c, 4 * s, 1, s, -c, 0, c, s, 0)));
    } else {
        int p0 = t.point(4 * c, 4 * s, 0), p1 = t.point(6 * c, 6 * s, 1), p2 = t.point(4 * c, 4 * s, 2);
        profile = t.add(fmt::format(
            "B_SPLINE_CURVE_WITH_KNOTS('',2,(#{},#{},#{}),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.)", p0, p1, p2));
    }
    int axis = t.add(fmt::format("AXIS1_PLACEMENT('',#{},#{})", t.point(0, 0, 0), t.dir(0, 0, 1)));
    int surface = t.add(fmt::format("SURFACE_OF_REVOLUTION('',#{},#{})", profile, axis));
    int vb = t.vertex(4 * c, 4 * s, 0), vt = t.vertex(4 * c, 4 * s, 2);
    int bottom = t.edge(vb, vb, t.add(fmt::format("CIRCLE('',#{},4.)", t.axis(0, 0, 0, 0, 0, 1, c, s, 0))));
    int top = t.edge(vt, vt, t.add(fmt::format("CIRCLE('',#{},4.)", t.axis(0, 0, 2, 0, 0, 1, c, s, 0))));
    int seam = t.edge(vb, vt, profile);
    int loop = t.add(fmt::format("EDGE_LOOP('',(#{},#{},#{},#{}))", t.oriented(bottom), t.oriented(seam),
                                 t.oriented(top, false), t.oriented(seam, false)));
    int face = t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", t.add(fmt::format("FACE_BOUND('',#{},.T.)", loop)), surface));
    int shell = t.add(fmt::format("OPEN_SHELL('',(#{}))", face));
    int model = t.add(fmt::format("SHELL_BASED_SURFACE_MODEL('',(#{}))", shell));
    t.add(fmt::format("SHAPE_REPRESENTATION('',(#{}),#{})", model, context));
    return t.file();
}

// The file of one face on `surface` bounded by `loop`, in an open shell.
std::string faceFile(StepText& t, int context, const std::string& bounds, int surface) {
    int face = t.add(fmt::format("ADVANCED_FACE('',({}),#{},.T.)", bounds, surface));
    int shell = t.add(fmt::format("OPEN_SHELL('',(#{}))", face));
    int model = t.add(fmt::format("SHELL_BASED_SURFACE_MODEL('',(#{}))", shell));
    t.add(fmt::format("SHAPE_REPRESENTATION('',(#{}),#{})", model, context));
    return t.file();
}

// The rows of control points of a rational surface, rows by columns, and
// their weights, as the file lists them.
std::pair<std::string, std::string> rationalRows(StepText& t, int rows, int columns,
                                                 const std::function<std::pair<V3, double>(int, int)>& at) {
    std::string points, weights;
    for (int i = 0; i < rows; ++i) {
        std::string row, w;
        for (int j = 0; j < columns; ++j) {
            const auto [p, weight] = at(i, j);
            row += fmt::format("{}#{}", j ? "," : "", t.point(p.x, p.y, p.z));
            w += fmt::format("{}{:.17g}", j ? "," : "", weight);
        }
        points += fmt::format("{}({})", i ? "," : "", row);
        weights += fmt::format("{}({})", i ? "," : "", w);
    }
    return {points, weights};
}

std::string oneFaceFile(StepText& t, int context, int loop, int surface) {
    return faceFile(t, context, StepText::ref(t.add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", loop))), surface);
}

// A tube of diamond section, 0.4 mm from its axis to each corner, along a
// polyline in the plane z = 0 (a B-spline of degree 1 both ways, closed round
// the tube), and its upper half as one face: bounded along the tube by the
// two side corners and across it at both ends, so that its one loop goes
// half round the surface. Each section is mitred at a bend.
std::string halfTube(const std::vector<Vec2>& path, double off = 0) {
    constexpr double r = 0.4;
    StepText t;
    int context = t.add("REPRESENTATION_CONTEXT('','')");
    const int n = int(path.size());
    std::vector<Vec2> across; // from the axis to the left corner, mitred
    for (int j = 0; j < n; ++j) {
        const Vec2 in = j > 0 ? (path[j] - path[j - 1]).normalized() : (path[1] - path[0]).normalized();
        const Vec2 out = j + 1 < n ? (path[j + 1] - path[j]).normalized() : in;
        const Vec2 along = (in + out).normalized(), left{-along.y, along.x};
        across.push_back(left * (1 / left.dot(Vec2{-in.y, in.x})));
    }
    auto corner = [&](int i, int j) {
        const Vec2 p = path[std::size_t(j)], a = across[std::size_t(j)] * r;
        const double offsets[5][3] = {{a.x, a.y, 0}, {0, 0, r}, {-a.x, -a.y, 0}, {0, 0, -r}, {a.x, a.y, 0}};
        return std::array<double, 3>{p.x + offsets[i][0], p.y + offsets[i][1], offsets[i][2]};
    };
    std::string rows, mults = "(2", knots = "(0.";
    for (int j = 1; j < n; ++j) mults += j + 1 < n ? ",1" : ",2)", knots += fmt::format(",{}.", j);
    knots += ")";
    for (int i = 0; i < 5; ++i) {
        std::string row;
        for (int j = 0; j < n; ++j) {
            const auto c = corner(i, j);
            row += fmt::format("{}#{}", j ? "," : "", t.point(c[0], c[1], c[2]));
        }
        rows += fmt::format("{}({})", i ? "," : "", row);
    }
    int surface = t.add(fmt::format("B_SPLINE_SURFACE_WITH_KNOTS('',1,1,({}),.UNSPECIFIED.,.F.,.F.,.F.,(2,1,1,1,2),{},"
                                    "(0.,1.,2.,3.,4.),{},.UNSPECIFIED.)",
                                    rows, mults, knots));
    // Polylines through corners of the grid lie on the surface, or `off` out
    // from it at the side corners, as a CAD program's edges lie within its
    // tolerance of their surface.
    auto onEdge = [&](int i, int j) {
        auto c = corner(i, j);
        if (i == 0 || i == 2) {
            const Vec2 out = across[std::size_t(j)].normalized() * (i == 0 ? off : -off);
            c[0] += out.x, c[1] += out.y;
        }
        return c;
    };
    auto polyline = [&](const std::vector<std::pair<int, int>>& at, const std::string& m, const std::string& k) {
        std::string ids;
        for (auto [i, j] : at) {
            const auto c = onEdge(i, j);
            ids += fmt::format("{}#{}", ids.empty() ? "" : ",", t.point(c[0], c[1], c[2]));
        }
        return t.add(fmt::format("B_SPLINE_CURVE_WITH_KNOTS('',1,({}),.UNSPECIFIED.,.F.,.F.,{},{},.UNSPECIFIED.)", ids, m, k));
    };
    auto side = [&](int i) {
        std::vector<std::pair<int, int>> at;
        for (int j = 0; j < n; ++j) at.push_back({i, j});
        return polyline(at, mults, knots);
    };
    auto end = [&](int j) { return polyline({{0, j}, {1, j}, {2, j}}, "(2,1,2)", "(0.,1.,2.)"); };
    auto vertex = [&](int i, int j) {
        const auto c = onEdge(i, j);
        return t.vertex(c[0], c[1], c[2]);
    };
    int a = vertex(0, 0), b = vertex(0, n - 1), c = vertex(2, n - 1), d = vertex(2, 0);
    int e1 = t.edge(a, b, side(0)), e2 = t.edge(b, c, end(n - 1)), e3 = t.edge(d, c, side(2)), e4 = t.edge(a, d, end(0));
    int loop = t.add(fmt::format("EDGE_LOOP('',(#{},#{},#{},#{}))", t.oriented(e1), t.oriented(e2),
                                 t.oriented(e3, false), t.oriented(e4, false)));
    return oneFaceFile(t, context, loop, surface);
}

// A round wall 100 mm across and 10 mm tall (a B-spline surface of degree 3
// round it and 1 up it, closed round), and its face the band from 1 to 7 mm
// up, bounded by the wall's two rings there and the seam between them. Of
// the loop's points only every few are taken, and the last of them ends the
// loop at the foot of the seam, far up the wall from where it began: the
// loop was taken to go round the wall, which is closed only round, and the
// whole wall's sides were handed to the outline's trace.
std::string wallBand() {
    StepText t;
    int context = t.add("REPRESENTATION_CONTEXT('','')");
    constexpr int n = 48;
    std::vector<Vec2> ring;
    for (int k = 0; k < n; ++k)
        ring.push_back(Vec2{std::cos(2 * std::numbers::pi * k / (n - 1)), std::sin(2 * std::numbers::pi * k / (n - 1))} * 100);
    ring.back() = ring.front();
    std::string mults = "(4", knots = "(0.";
    for (int k = 1; k <= n - 4; ++k) mults += ",1";
    mults += ",4)";
    for (int k = 1; k < n - 2; ++k) knots += fmt::format(",{}.", k);
    knots += ")";
    std::string rows;
    for (int k = 0; k < n; ++k)
        rows += fmt::format("{}(#{},#{})", k ? "," : "", t.point(ring[k].x, ring[k].y, 0), t.point(ring[k].x, ring[k].y, 10));
    int surface = t.add(fmt::format("B_SPLINE_SURFACE_WITH_KNOTS('',3,1,({}),.UNSPECIFIED.,.F.,.F.,.F.,{},(2,2),{},"
                                    "(0.,1.),.UNSPECIFIED.)",
                                    rows, mults, knots));
    auto curveAt = [&](double z) {
        std::string ids;
        for (int k = 0; k < n; ++k) ids += fmt::format("{}#{}", k ? "," : "", t.point(ring[k].x, ring[k].y, z));
        return t.add(fmt::format("B_SPLINE_CURVE_WITH_KNOTS('',3,({}),.UNSPECIFIED.,.T.,.F.,{},{},.UNSPECIFIED.)", ids,
                                 mults, knots));
    };
    const Vec2 seamAt = ring.front();
    int top = t.vertex(seamAt.x, seamAt.y, 7), foot = t.vertex(seamAt.x, seamAt.y, 1);
    int upper = t.edge(top, top, curveAt(7)), lower = t.edge(foot, foot, curveAt(1));
    int up = t.dir(0, 0, 1);
    int seam = t.edge(foot, top,
                      t.add(fmt::format("LINE('',#{},#{})", t.point(seamAt.x, seamAt.y, 1),
                                        t.add(fmt::format("VECTOR('',#{},1.)", up)))));
    int loop = t.add(fmt::format("EDGE_LOOP('',(#{},#{},#{},#{}))", t.oriented(upper), t.oriented(seam, false),
                                 t.oriented(lower, false), t.oriented(seam)));
    return oneFaceFile(t, context, loop, surface);
}

// A round wall 100 mm across and 10 mm tall, as a design program writes one:
// a rational B-spline surface of degree 5 round its 60 control points and 1
// up it, closed round, with weights of 1 and 1.1 in turn, and the whole wall
// as its face between its two rings and the seam. Round it the grid takes
// fewer samples than the profile has spans, and each case turns the profile
// so that its extremes lie between two of them, one of them next to the seam
// in the second.
struct RationalWall {
    static constexpr int n = 60, degree = 5;
    double startDeg;
    std::vector<Vec2> points = control();
    std::vector<Vec2> control() const {
        std::vector<Vec2> out;
        for (int k = 0; k < n; ++k) {
            const double a = (startDeg + 360.0 * k / (n - 1)) * std::numbers::pi / 180;
            out.push_back(Vec2{std::cos(a), std::sin(a)} * 50);
        }
        out.back() = out.front();
        return out;
    }
    static double weight(int k) { return k % 2 && k != n - 1 ? 1.1 : 1.0; }
    static std::vector<double> knots() {
        std::vector<double> out(degree + 1, 0.0);
        for (int k = 1; k < n - degree; ++k) out.push_back(double(k) / (n - degree));
        out.insert(out.end(), degree + 1, 1.0);
        return out;
    }
    // The profile's point at u: de Boor's steps on the weighted points.
    Vec2 at(double u) const {
        static const auto t = knots();
        const auto& c = points;
        int span = degree;
        while (span + 1 < n && t[std::size_t(span + 1)] <= u) ++span;
        std::array<std::array<double, 3>, degree + 1> d{};
        for (int j = 0; j <= degree; ++j) {
            const int k = span - degree + j;
            d[std::size_t(j)] = {c[std::size_t(k)].x * weight(k), c[std::size_t(k)].y * weight(k), weight(k)};
        }
        for (int r = 1; r <= degree; ++r)
            for (int j = degree; j >= r; --j) {
                const int k = span - degree + j;
                const double lo = t[std::size_t(k)], hi = t[std::size_t(k + degree - r + 1)];
                const double a = hi > lo ? (u - lo) / (hi - lo) : 0;
                for (int m = 0; m < 3; ++m)
                    d[std::size_t(j)][std::size_t(m)] = (1 - a) * d[std::size_t(j - 1)][std::size_t(m)] + a * d[std::size_t(j)][std::size_t(m)];
            }
        return Vec2{d[degree][0], d[degree][1]} * (1 / d[degree][2]);
    }
    std::string file() const {
        StepText t;
        int context = t.add("REPRESENTATION_CONTEXT('','')");
        const auto c = control();
        std::string mults = fmt::format("({}", degree + 1), values = "(0.";
        for (int k = 1; k < n - degree; ++k) mults += ",1", values += fmt::format(",{:.17g}", double(k) / (n - degree));
        mults += fmt::format(",{})", degree + 1);
        values += ",1.)";
        std::string rows, weightRows, ring0, ring10, ringWeights;
        for (int k = 0; k < n; ++k) {
            const int a = t.point(c[std::size_t(k)].x, c[std::size_t(k)].y, 0), b = t.point(c[std::size_t(k)].x, c[std::size_t(k)].y, 10);
            const char* sep = k ? "," : "";
            rows += fmt::format("{}(#{},#{})", sep, a, b);
            weightRows += fmt::format("{}({:.17g},{:.17g})", sep, weight(k), weight(k));
            ring0 += fmt::format("{}#{}", sep, a);
            ring10 += fmt::format("{}#{}", sep, b);
            ringWeights += fmt::format("{}{:.17g}", sep, weight(k));
        }
        int surface = t.add(fmt::format(
            "(BOUNDED_SURFACE()B_SPLINE_SURFACE({},1,({}),.UNSPECIFIED.,.T.,.F.,.F.)"
            "B_SPLINE_SURFACE_WITH_KNOTS({},(2,2),{},(0.,1.),.UNSPECIFIED.)GEOMETRIC_REPRESENTATION_ITEM()"
            "RATIONAL_B_SPLINE_SURFACE(({}))REPRESENTATION_ITEM('')SURFACE())",
            degree, rows, mults, values, weightRows));
        auto ring = [&](const std::string& points) {
            return t.add(fmt::format("(BOUNDED_CURVE()B_SPLINE_CURVE({},({}),.UNSPECIFIED.,.T.,.F.)"
                                     "B_SPLINE_CURVE_WITH_KNOTS({},{},.UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()"
                                     "RATIONAL_B_SPLINE_CURVE(({}))REPRESENTATION_ITEM(''))",
                                     degree, points, mults, values, ringWeights));
        };
        const Vec2 seamAt = c.front();
        int foot = t.vertex(seamAt.x, seamAt.y, 0), top = t.vertex(seamAt.x, seamAt.y, 10);
        int lower = t.edge(foot, foot, ring(ring0)), upper = t.edge(top, top, ring(ring10));
        int seam = t.edge(foot, top, t.add(fmt::format("LINE('',#{},#{})", t.point(seamAt.x, seamAt.y, 0),
                                                         t.add(fmt::format("VECTOR('',#{},1.)", t.dir(0, 0, 1))))));
        int loop = t.add(fmt::format("EDGE_LOOP('',(#{},#{},#{},#{}))", t.oriented(upper), t.oriented(seam, false),
                                     t.oriented(lower, false), t.oriented(seam)));
        return oneFaceFile(t, context, loop, surface);
    }
};

// Seen from the front and the right, the wall's silhouette is the two
// rulings at its profile's extremes across the view, and its outline reaches
// them: the contour was put on the chord between the samples either side,
// 0.2 mm inside the wall, and the rings seen edge on, reaching past it, were
// left out as loose lines.
TEST(StepSplineFaces, AWallsSilhouetteReachesItsProfilesExtremes) {
    for (double startDeg : {-5.625, 84.375}) {
        const RationalWall wall{startDeg};
        // The profile's extent by its own points, 20,000 round it.
        double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
        for (int k = 0; k <= 20000; ++k) {
            const Vec2 p = wall.at(k / 20000.0);
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
        const STEPFile file = STEPFile::parse(wall.file());
        const STEPEntity* face = nullptr;
        for (const auto& e : file.entities)
            if (e.name() == "ADVANCED_FACE") face = &e;
        ASSERT_NE(face, nullptr);
        struct View {
            STEPOutlines::View view;
            double from, to;
        };
        for (const auto& v : {View{STEPOutlines::View::front, minX, maxX}, View{STEPOutlines::View::right, minY, maxY}}) {
            SCOPED_TRACE(fmt::format("turned {} degrees, from the {}", startDeg, STEPOutlines::rawValue(v.view)));
            STEPExtractor ex(file, v.view);
            Rect2 silhouette = Rect2::empty;
            for (const auto& c : ex.silhouette(*face, Placement{}).curves) silhouette = silhouette.unionWith(c.bounds());
            EXPECT_NEAR(silhouette.minX, v.from, 1e-4);
            EXPECT_NEAR(silhouette.maxX, v.to, 1e-4);
            auto r = STEPOutlines::extract(file, v.view);
            ASSERT_EQ(r.outline.size(), 1u);
            EXPECT_NEAR(r.outline[0].bounds().minX, v.from, 0.01);
            EXPECT_NEAR(r.outline[0].bounds().maxX, v.to, 0.01);
            EXPECT_NEAR(r.outline[0].bounds().height(), 10, 1e-6);
        }
    }
}

// A barrel 0.8 mm tall, 3 mm in radius at its ends and 3.5 mm at its middle
// (a rational B-spline surface, quadratic up it and an exact circle round
// it, closed round), in millimetres or in metres. Its face is the band
// between two of its rings, each a loop of its own that goes round the
// surface: the whole barrel, or from a quarter to three quarters up it, at
// 0.2 and 0.6 mm, where the radius is 3.375 mm. The surface and its rings
// each run either way round.
std::string barrelBand(bool whole, bool metres, bool clockwise, bool backwards) {
    const double unit = metres ? 0.001 : 1, height = 0.8;
    StepText t;
    int context = t.add("REPRESENTATION_CONTEXT('','')");
    if (metres) {
        const int m = t.add("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.))");
        context = t.add(fmt::format("(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#{}))"
                                    "REPRESENTATION_CONTEXT('',''))",
                                    m));
    }
    const double radii[3] = {3, 4, 3}, corner = std::numbers::sqrt2 / 2;
    const Vec2 round[9] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    const auto [rows, weightRows] = rationalRows(t, 3, 9, [&](int i, int j) {
        const Vec2 c = Vec2{round[j].x, clockwise ? -round[j].y : round[j].y} * radii[i] * unit;
        return std::pair{V3{c.x, c.y, height / 2 * i * unit}, j % 2 ? corner : 1.0};
    });
    int surface = t.add(fmt::format(
        "(BOUNDED_SURFACE()B_SPLINE_SURFACE(2,2,({}),.UNSPECIFIED.,.F.,.T.,.F.)"
        "B_SPLINE_SURFACE_WITH_KNOTS((3,3),(3,2,2,2,3),(0.,1.),(0.,0.25,0.5,0.75,1.),.UNSPECIFIED.)"
        "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_SURFACE(({}))REPRESENTATION_ITEM('')SURFACE())",
        rows, weightRows));
    std::string bounds;
    for (double z : whole ? std::array{0.0, height} : std::array{0.2, 0.6}) {
        const double u = z / height, radius = 3 + 2 * u * (1 - u);
        int ring = t.add(fmt::format("CIRCLE('',#{},{:.17g})", t.axis(0, 0, z * unit), radius * unit));
        int v = t.vertex(radius * unit, 0, z * unit);
        int loop = t.add(fmt::format("EDGE_LOOP('',(#{}))", t.oriented(t.edge(v, v, ring), !backwards)));
        bounds += fmt::format("{}#{}", bounds.empty() ? "" : ",", t.add(fmt::format("FACE_BOUND('',#{},.T.)", loop)));
    }
    return faceFile(t, context, bounds, surface);
}

// A sheet 60 mm long and 10 mm wide, flat along its long edges and rising
// across its middle in 30 ridges: quadratic across, and along it a uniform
// quadratic B-spline over control points alternately 0 and 4 mm up, whose
// ridges reach three quarters of that, so that the sheet's crests stand
// 1.5 mm up, midway across and along a span.
std::string ridgedSheet() {
    constexpr int n = 61;
    StepText t;
    int context = t.add("REPRESENTATION_CONTEXT('','')");
    std::string rows, mults = "(3", knots = "(0.";
    for (int i = 0; i < 3; ++i) {
        std::string row;
        for (int j = 0; j < n; ++j) row += fmt::format("{}#{}", j ? "," : "", t.point(j, 5 * i, i == 1 && j % 2 ? 4 : 0));
        rows += fmt::format("{}({})", i ? "," : "", row);
    }
    for (int k = 1; k <= n - 3; ++k) mults += ",1", knots += fmt::format(",{}.", k);
    mults += ",3)", knots += fmt::format(",{}.)", n - 2);
    int surface = t.add(fmt::format("B_SPLINE_SURFACE_WITH_KNOTS('',2,2,({}),.UNSPECIFIED.,.F.,.F.,.F.,(3,3),{},(0.,1.),{},"
                                    ".UNSPECIFIED.)",
                                    rows, mults, knots));
    const double x1 = n - 1;
    int a = t.vertex(0, 0, 0), b = t.vertex(x1, 0, 0), c = t.vertex(x1, 10, 0), d = t.vertex(0, 10, 0);
    auto line = [&](double x, double y, double dx, double dy) {
        return t.add(fmt::format("LINE('',#{},#{})", t.point(x, y, 0),
                                 t.add(fmt::format("VECTOR('',#{},1.)", t.dir(dx, dy, 0)))));
    };
    int e1 = t.edge(a, b, line(0, 0, 1, 0)), e2 = t.edge(b, c, line(x1, 0, 0, 1)), e3 = t.edge(d, c, line(0, 10, 1, 0)),
        e4 = t.edge(a, d, line(0, 0, 0, 1));
    int loop = t.add(fmt::format("EDGE_LOOP('',(#{},#{},#{},#{}))", t.oriented(e1), t.oriented(e2),
                                 t.oriented(e3, false), t.oriented(e4, false)));
    return oneFaceFile(t, context, loop, surface);
}


// A screw thread's flank, as a CAD program writes one: a band ruled between
// two helices (unless changed, 0.63 mm apart across and 0.4 mm up), each a
// rational quadratic of spans of 60 degrees (28 of them, 4.7 turns of a
// 1.2 mm pitch); the face is the part of it between two heights (z = 0 and
// z = 5), bounded along the helices and across by the curves the two planes
// cut from it. Its points are found here by evaluating the spans directly, so
// that the face's edges lie on its surface.
struct ThreadFlank {
    int spans = 28;
    double pitch = 1.2, rise = 0.4, inner = 7.77, outer = 8.4, start = -0.434;
    // The heights of the planes the face is cut off at.
    double low = 0, high = 5;
    // Points of each edge along a helix: between two, the chord stands off
    // the surface by up to its sagitta.
    int edgePoints = 1024;
    // The control points of a helix and their weights: every other one at a
    // corner of the arcs' tangents.
    std::vector<std::array<double, 4>> helix(double radius, double z0) const {
        std::vector<std::array<double, 4>> out;
        const double half = std::numbers::pi / 6;
        for (int k = 0; k <= 2 * spans; ++k) {
            const double a = k * half, r = k % 2 ? radius / std::cos(half) : radius;
            out.push_back({r * std::cos(a), r * std::sin(a), z0 + pitch * a / (2 * std::numbers::pi),
                           k % 2 ? std::cos(half) : 1.0});
        }
        return out;
    }
    // The point of a helix at v, 0 to spans.
    V3 along(const std::vector<std::array<double, 4>>& c, double v) const {
        const int k = std::clamp(int(std::floor(v)), 0, spans - 1);
        const double t = v - k, b[3] = {(1 - t) * (1 - t), 2 * t * (1 - t), t * t};
        double x = 0, y = 0, z = 0, w = 0;
        for (int m = 0; m < 3; ++m) {
            const auto& p = c[std::size_t(2 * k + m)];
            x += b[m] * p[3] * p[0], y += b[m] * p[3] * p[1], z += b[m] * p[3] * p[2], w += b[m] * p[3];
        }
        return {x / w, y / w, z / w};
    }
    // The two helices, from the figures above.
    std::vector<std::array<double, 4>> a, b;
    ThreadFlank& made() {
        a = helix(inner, start), b = helix(outer, start + rise);
        return *this;
    }
    V3 at(double u, double v) const { return along(a, v) + (along(b, v) - along(a, v)) * u; }
    // Where a helix reaches height z.
    double reach(const std::vector<std::array<double, 4>>& c, double z) const {
        double lo = 0, hi = spans;
        for (int k = 0; k < 100; ++k) (along(c, (lo + hi) / 2).z < z ? lo : hi) = (lo + hi) / 2;
        return (lo + hi) / 2;
    }
    // The curve the plane at z cuts across the band, from helix b to helix a.
    std::vector<V3> cut(double z) const {
        const double from = reach(b, z), to = reach(a, z);
        std::vector<V3> out;
        for (int k = 0; k <= 64; ++k) {
            const double v = from + (to - from) * k / 64;
            const V3 p = along(a, v), q = along(b, v);
            out.push_back(p + (q - p) * ((z - p.z) / (q.z - p.z)));
        }
        return out;
    }
    std::vector<V3> run(const std::vector<std::array<double, 4>>& c, double z0, double z1) const {
        const double from = reach(c, z0), to = reach(c, z1);
        std::vector<V3> out;
        for (int k = 0; k <= edgePoints; ++k) out.push_back(along(c, from + (to - from) * k / edgePoints));
        return out;
    }
};

// With a twin, a second face in the same bound lies on the surface written
// again with every weight doubled: the same points to the bit, by another
// surface.
std::string threadFlank(const ThreadFlank& f = ThreadFlank{}.made(), bool twin = false) {
    StepText t;
    int context = t.add("REPRESENTATION_CONTEXT('','')");
    auto list = [&](const std::vector<std::array<double, 4>>& c, bool points) {
        std::string out;
        for (const auto& p : c) {
            if (!out.empty()) out += ",";
            out += points ? StepText::ref(t.point(p[0], p[1], p[2])) : fmt::format("{:.17g}", p[3]);
        }
        return out;
    };
    std::string mults = "3", knots = "0.";
    for (int k = 1; k < f.spans; ++k) mults += ",2", knots += fmt::format(",{}.", k);
    mults += ",3", knots += fmt::format(",{}.", f.spans);
    const std::string rowA = list(f.a, true), rowB = list(f.b, true);
    auto flank = [&](double weight) {
        auto weighted = [&](std::vector<std::array<double, 4>> c) {
            for (auto& p : c) p[3] *= weight;
            return list(c, false);
        };
        return t.add(fmt::format(
            "(BOUNDED_SURFACE() B_SPLINE_SURFACE(1,2,(({}),({})),.UNSPECIFIED.,.F.,.F.,.F.) "
            "B_SPLINE_SURFACE_WITH_KNOTS((2,2),({}),(0.,1.),({}),.UNSPECIFIED.) GEOMETRIC_REPRESENTATION_ITEM() "
            "RATIONAL_B_SPLINE_SURFACE((({}),({}))) REPRESENTATION_ITEM('') SURFACE())",
            rowA, rowB, mults, knots, weighted(f.a), weighted(f.b)));
    };
    int surface = flank(1);
    // Each edge a polyline through its points, as a B-spline of degree 1.
    auto polyline = [&](const std::vector<V3>& pts) {
        std::string ids, ks = "0.";
        for (std::size_t k = 0; k < pts.size(); ++k) {
            ids += fmt::format("{}#{}", k ? "," : "", t.point(pts[k].x, pts[k].y, pts[k].z));
            if (k > 0 && k + 1 < pts.size()) ks += fmt::format(",{}.", k);
        }
        std::string ms = "2";
        for (std::size_t k = 2; k < pts.size(); ++k) ms += ",1";
        ms += ",2";
        ks += fmt::format(",{}.", pts.size() - 1);
        return t.add(fmt::format("B_SPLINE_CURVE_WITH_KNOTS('',1,({}),.UNSPECIFIED.,.F.,.F.,({}),({}),.UNSPECIFIED.)",
                                 ids, ms, ks));
    };
    const auto innerRun = f.run(f.a, f.low, f.high);
    const auto outerRun = f.run(f.b, f.low, f.high);
    const auto top = f.cut(f.high), bottom = f.cut(f.low);
    auto vertex = [&](V3 p) { return t.vertex(p.x, p.y, p.z); };
    int a0 = vertex(innerRun.front()), a1 = vertex(innerRun.back()), b0 = vertex(outerRun.front()),
        b1 = vertex(outerRun.back());
    int up = t.edge(a0, a1, polyline(innerRun)), across = t.edge(b1, a1, polyline(top)),
        down = t.edge(b0, b1, polyline(outerRun)), back = t.edge(b0, a0, polyline(bottom));
    int loop = t.add(fmt::format("EDGE_LOOP('',(#{},#{},#{},#{}))", t.oriented(up), t.oriented(across, false),
                                 t.oriented(down, false), t.oriented(back)));
    if (!twin) return oneFaceFile(t, context, loop, surface);
    const int bound = t.add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", loop));
    const int first = t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", bound, surface));
    const int second = t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", bound, flank(2)));
    int shell = t.add(fmt::format("OPEN_SHELL('',(#{},#{}))", first, second));
    int model = t.add(fmt::format("SHELL_BASED_SURFACE_MODEL('',(#{}))", shell));
    t.add(fmt::format("SHAPE_REPRESENTATION('',(#{}),#{})", model, context));
    return t.file();
}

// How far the face's points, seen in `view`, lie outside its outline at
// most: each point is taken where the flank's own spans put it.
double outsideOutline(const ThreadFlank& f, STEPOutlines::View view) {
    auto r = STEPOutlines::extract(STEPFile::parse(threadFlank(f)), view);
    std::vector<Vec2> sides; // pairs of points
    for (const auto& c : r.outline) {
        const auto pts = c.flattened(true, 1e-5);
        for (std::size_t k = 0; k < pts.size(); ++k) sides.insert(sides.end(), {pts[k], pts[(k + 1) % pts.size()]});
    }
    if (sides.empty()) return INFINITY;
    double worst = 0;
    for (int i = 0; i <= 10; ++i)
        for (int k = 0; k <= f.spans * 24; ++k) {
            const V3 p = f.at(i / 10.0, k / 24.0);
            if (p.z < f.low || p.z > f.high) continue;
            const Vec2 q = view == STEPOutlines::View::front ? Vec2{p.x, p.z} : Vec2{p.y, p.z};
            bool in = false;
            double nearest = INFINITY;
            for (std::size_t e = 0; e < sides.size(); e += 2) {
                const Vec2 a = sides[e], ab = sides[e + 1] - a;
                if ((a.y > q.y) != (a.y + ab.y > q.y) && q.x < a.x + (q.y - a.y) / ab.y * ab.x) in = !in;
                const double l2 = ab.lengthSquared();
                const double t = l2 > 0 ? std::clamp((q - a).dot(ab) / l2, 0.0, 1.0) : 0.0;
                nearest = std::min(nearest, q.distance(a + ab * t));
            }
            if (!in) worst = std::max(worst, nearest);
        }
    return worst;
}

// A ball of radius 10 mm as one face without bounds, a rational B-spline
// surface (a half circle swept a whole turn) turned 45 degrees about x and
// 30 about z, so that its silhouette from the front, a great circle, runs
// slantwise across the samples' grid.
std::string tiltedBall() {
    constexpr double r = 10, c45 = 0.7071067811865476;
    StepText t;
    int context = t.add("REPRESENTATION_CONTEXT('','')");
    const double meridian[5][3] = {{0, 0, -1}, {1, 0, -1}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}; // (radius, -, z)
    const double mw[5] = {1, c45, 1, c45, 1};
    const double round[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    const double rw[9] = {1, c45, 1, c45, 1, c45, 1, c45, 1};
    auto turned = [](V3 p) {
        const double a = std::numbers::pi / 4, b = std::numbers::pi / 6;
        const V3 q{p.x, p.y * std::cos(a) - p.z * std::sin(a), p.y * std::sin(a) + p.z * std::cos(a)};
        return V3{q.x * std::cos(b) - q.y * std::sin(b), q.x * std::sin(b) + q.y * std::cos(b), q.z};
    };
    const auto [rows, weights] = rationalRows(t, 5, 9, [&](int i, int j) {
        return std::pair{turned(V3{meridian[i][0] * round[j][0], meridian[i][0] * round[j][1], meridian[i][2]} * r),
                         mw[i] * rw[j]};
    });
    int surface = t.add(fmt::format(
        "(BOUNDED_SURFACE() B_SPLINE_SURFACE(2,2,({}),.UNSPECIFIED.,.F.,.T.,.F.) "
        "B_SPLINE_SURFACE_WITH_KNOTS((3,2,3),(3,2,2,2,3),(0.,1.,2.),(0.,1.,2.,3.,4.),.UNSPECIFIED.) "
        "GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_SURFACE(({})) REPRESENTATION_ITEM('') SURFACE())",
        rows, weights));
    return faceFile(t, context, "", surface);
}

// A patch of a ball of radius 10 mm about its top, 45 degrees each way (a
// rational B-spline, each way a quarter circle of two arcs), and on it a
// face bounded by a circle `alpha` from its middle (a rational B-spline of
// eight arcs), whose plane leans `alpha - hair` off the top: the ball's top
// lies inside the face, `hair` (radians) from its edge. Seen from above, the
// face turns nowhere away; the circle's lowest point is its vertex.
std::string capPastTheTop(double alpha, double hair) {
    constexpr double r = 10;
    StepText t;
    int context = t.add("REPRESENTATION_CONTEXT('','')");
    // Each quarter circle as two arcs, its control points as (across, along)
    // and their weights: the latitude along y, the longitude round it.
    const double step = std::numbers::pi / 8;
    std::array<std::array<double, 3>, 5> arc;
    for (int k = 0; k < 5; ++k) {
        const double a = -std::numbers::pi / 4 + k * step, far = k % 2 ? 1 / std::cos(step) : 1;
        arc[std::size_t(k)] = {far * std::cos(a), far * std::sin(a), k % 2 ? std::cos(step) : 1};
    }
    const auto [rows, weights] = rationalRows(t, 5, 5, [&](int i, int j) {
        const auto &lat = arc[std::size_t(i)], &lon = arc[std::size_t(j)];
        return std::pair{V3{lat[0] * lon[1], lat[1], lat[0] * lon[0]} * r, lat[2] * lon[2]};
    });
    int surface = t.add(fmt::format(
        "(BOUNDED_SURFACE() B_SPLINE_SURFACE(2,2,({}),.UNSPECIFIED.,.F.,.F.,.F.) "
        "B_SPLINE_SURFACE_WITH_KNOTS((3,2,3),(3,2,3),(0.,1.,2.),(0.,1.,2.),.UNSPECIFIED.) "
        "GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_SURFACE(({})) REPRESENTATION_ITEM('') SURFACE())",
        rows, weights));
    const double lean = alpha - hair, radius = r * std::sin(alpha);
    const V3 axis{std::sin(lean), 0, std::cos(lean)}, low{std::cos(lean), 0, -std::sin(lean)}, side{0, 1, 0};
    const V3 centre = axis * (r * std::cos(alpha));
    // The circle as a rational B-spline of eight arcs, from its lowest point.
    std::string points, mults = "(3", values = "(0.", circleWeights;
    const double half = std::numbers::pi / 8;
    for (int k = 0; k <= 16; ++k) {
        const double a = k * half, far = k % 2 ? radius / std::cos(half) : radius;
        const V3 p = centre + low * (far * std::cos(a)) + side * (far * std::sin(a));
        points += fmt::format("{}#{}", k ? "," : "", t.point(p.x, p.y, p.z));
        circleWeights += fmt::format("{}{:.17g}", k ? "," : "", k % 2 ? std::cos(half) : 1.0);
    }
    for (int k = 1; k < 8; ++k) mults += ",2", values += fmt::format(",{}.", k);
    mults += ",3)", values += ",8.)";
    int circle = t.add(fmt::format("(BOUNDED_CURVE()B_SPLINE_CURVE(2,({}),.UNSPECIFIED.,.T.,.F.)"
                                   "B_SPLINE_CURVE_WITH_KNOTS({},{},.UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()"
                                   "RATIONAL_B_SPLINE_CURVE(({}))REPRESENTATION_ITEM(''))",
                                   points, mults, values, circleWeights));
    const V3 start = centre + low * radius;
    int v = t.vertex(start.x, start.y, start.z);
    int loop = t.add(fmt::format("EDGE_LOOP('',(#{}))", t.oriented(t.edge(v, v, circle))));
    return oneFaceFile(t, context, loop, surface);
}

// A trough 20 mm long in y and rising 4 mm along it, its section the
// parabola through (0, 0), (5, 4) and (10, 1) in x and z, which peaks at
// t = 4/7 (x = 40/7, z = 16/7 at y = 0); the surface goes on a little before
// y = 0 (a B-spline of degree 1 along y, its knots -0.02, 0 and 1). The face
// is the part from the foot at x = 0 to a line along y at t = 4/7 - lag on
// the profile, so that seen from the right its crest, where the surface turns
// away, runs along that line, on the face or a hair beside it.
std::string troughToItsCrest(double lag) {
    StepText t;
    int context = t.add("REPRESENTATION_CONTEXT('','')");
    const double xs[3] = {0, 5, 10}, zs[3] = {0, 4, 1};
    std::string rows;
    for (int i = 0; i < 3; ++i)
        rows += fmt::format("{}(#{},#{},#{})", i ? "," : "", t.point(xs[i], -0.4, zs[i] - 0.08), t.point(xs[i], 0, zs[i]),
                            t.point(xs[i], 20, zs[i] + 4));
    int surface = t.add(fmt::format("B_SPLINE_SURFACE_WITH_KNOTS('',2,1,({}),.UNSPECIFIED.,.F.,.F.,.F.,(3,3),(2,1,2),"
                                    "(0.,1.),(-0.02,0.,1.),.UNSPECIFIED.)",
                                    rows));
    // The profile from its foot to the crest's line, as a parabola of its own.
    const double c = 4.0 / 7 - lag;
    const double cx = 2 * c * (1 - c) * xs[1] + c * c * xs[2], cz = 2 * c * (1 - c) * zs[1] + c * c * zs[2];
    auto arch = [&](double y, double rise) {
        int p0 = t.point(0, y, rise), p1 = t.point(xs[1] * c, y, zs[1] * c + rise), p2 = t.point(cx, y, cz + rise);
        return t.add(fmt::format("B_SPLINE_CURVE_WITH_KNOTS('',2,(#{},#{},#{}),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),"
                                 ".UNSPECIFIED.)",
                                 p0, p1, p2));
    };
    int v00 = t.vertex(0, 0, 0), v01 = t.vertex(0, 20, 4), vc0 = t.vertex(cx, 0, cz), vc1 = t.vertex(cx, 20, cz + 4);
    int e1 = t.edge(v00, vc0, arch(0, 0)), e2 = t.edge(vc0, vc1, t.lineThrough(cx, 0, cz, cx, 20, cz + 4)),
        e3 = t.edge(v01, vc1, arch(20, 4)), e4 = t.edge(v00, v01, t.lineThrough(0, 0, 0, 0, 20, 4));
    int loop = t.add(fmt::format("EDGE_LOOP('',(#{},#{},#{},#{}))", t.oriented(e1), t.oriented(e2),
                                 t.oriented(e3, false), t.oriented(e4, false)));
    return oneFaceFile(t, context, loop, surface);
}

// A figure a case expects of what it sees, within `within`; none where
// `within` is negative.
struct Figure {
    double value = 0, within = -1;
};
Figure near(double value, double within) { return {value, within}; }

// One spline face fixture seen from one view, and the figures it must show:
// the outlines (their count and the box of all of them), the model's size in
// the view and the box of what was traced.
struct SplineFaceCase {
    std::string name = {};
    std::function<std::string()> file = {};
    STEPOutlines::View view = STEPOutlines::View::top;
    int outlines = 1; // -1: at least one; -2: not looked at
    Figure minX = {}, maxX = {}, minY = {}, maxY = {}, width = {}, height = {};
    Figure sizeX = {}, sizeY = {}, sizeZ = {};
    Figure tracedMinX = {}, tracedMinY = {}, tracedMaxY = {};
    int approximate = -1; // how often the sampled outline's warning is given; -1 unchecked
    // How far the outline strays from the face, where it is measured.
    std::function<double()> strayed = {};
    double strayWithin = 0;
};

std::ostream& operator<<(std::ostream& os, const SplineFaceCase& c) { return os << c.name; }

std::vector<SplineFaceCase> splineFaceCases() {
    using View = STEPOutlines::View;
    std::vector<SplineFaceCase> rows;
    const auto add = [&](SplineFaceCase c) { rows.push_back(std::move(c)); };
    const auto in = [](View v) { return std::string(STEPOutlines::rawValue(v)); };

    // The vault from the side is closed along its crown, a parabola's top,
    // sampled; from above its arches and feet close its outline themselves,
    // and the arches reach the crown's height.
    add({.name = "vault from the right", .file = [] { return vault(); }, .view = View::right, .minY = near(0, 1e-6),
         .maxY = near(2, 0.01), .width = near(20, 1e-6), .sizeZ = near(10, 1e-6), .approximate = 1});
    add({.name = "vault from the top", .file = [] { return vault(); }, .view = View::top, .width = near(10, 1e-6),
         .height = near(20, 1e-6), .sizeZ = near(2, 0.01)});

    // Knots that do not fit the control grid leave the face to its edges
    // alone: no outline, no sampled warning, and the edges still count.
    for (const auto& [why, knots] : {std::pair{"too few along u", "(3,2),(2,2),(0.,1.),(0.,1.)"},
                                     {"fractions that add up to the count", "(3.5,2.5),(2,2),(0.,1.),(0.,1.)"},
                                     {"a value without a multiplicity", "(3,3),(2,2),(0.,1.,2.),(0.,1.)"}})
        add({.name = std::string("vault with knots of ") + why, .file = [knots = std::string(knots)] { return vault(knots); },
             .view = View::right, .outlines = 0, .sizeX = near(20, 1e-6), .approximate = 0});

    // From the front the dome's crown closes the outline between the trimmed
    // sides and ends where they do, wherever the trim falls on the sampling grid.
    for (const char* boundName : {"FACE_OUTER_BOUND", "FACE_BOUND"})
        for (auto [from, to] : {std::pair{1.9, 8.1}, {2.45, 7.55}, {0.5, 6.3}}) {
            const double crown =
                32 * 0.25 * (from < 5 && to > 5 ? 0.25 : std::max(from / 10 * (1 - from / 10), to / 10 * (1 - to / 10)));
            add({.name = fmt::format("dome trimmed {}..{} by {}", from, to, boundName),
                 .file = [from = from, to = to, boundName] { return trimmedDome(from, to, boundName); }, .view = View::front, .minX = near(from, 1e-6),
                 .maxX = near(to, 1e-6), .maxY = near(crown, 0.01), .sizeX = near(to - from, 1e-6)});
        }

    // A surface of revolution: its outline from above is the widest circle,
    // and from the side it reaches as wide, as OpenCASCADE reads it; the edges
    // alone made it 8 mm across. Its depth seen from the side is the widest
    // circle's too, where the edges gave 8 mm.
    for (bool circleProfile : {false, true})
        for (const auto& [view, width, height] : {std::tuple{View::top, 10.0, 10.0}, {View::front, 10.0, 2.0}, {View::right, 10.0, 2.0}})
            add({.name = fmt::format("barrel of a {} profile from the {}", circleProfile ? "circle" : "parabola", in(view)),
                 .file = [=] { return barrel(circleProfile); }, .view = view, .width = near(width, 0.01),
                 .height = near(height, 0.01), .sizeX = near(width, 0.01), .sizeY = near(height, 0.01),
                 .sizeZ = near(view == View::top ? 2 : 10, 0.01)});

    // Turned so that no sample round the turn falls where the widest circle
    // reaches furthest across, the outline from above still reaches it within
    // 2 µm: with a sample every 5.6 degrees, the chord there fell 6 µm inside
    // the circle each side.
    for (bool circleProfile : {false, true})
        add({.name = fmt::format("barrel of a {} profile turned half a step, from the top", circleProfile ? "circle" : "parabola"),
             .file = [=] { return barrel(circleProfile, std::numbers::pi / 64); }, .view = View::top,
             .width = near(10, 0.002), .height = near(10, 0.002)});

    // The half tube from the front and the right reaches from its side corners
    // up to its top corner, 0.4 mm, as OpenCASCADE reads it. Wound back on
    // itself, the tube's end passes nearer the middle of its first run than any
    // sample a coarse search looks at there: the loop's points were put on the
    // wrong run, the loop seemed to go round the tube, and the whole tube was
    // kept, 0.8 mm tall.
    const std::vector<Vec2> straight{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}};
    const std::vector<Vec2> woundBack{{0, 0}, {5, 0}, {10, 0}, {10, 2}, {10, 4}, {7, 4}, {4, 4}, {4, 2.5}, {4, 1}};
    for (const auto& [name, path, view, width] : {std::tuple{"straight", straight, View::front, 8.0},
                                                  {"wound back", woundBack, View::front, 10.4},
                                                  {"wound back", woundBack, View::right, 4.8}})
        add({.name = fmt::format("half tube {} from the {}", name, in(view)), .file = [path = path] { return halfTube(path); },
             .view = view, .minY = near(0, 1e-6), .maxY = near(0.4, 1e-6), .sizeX = near(width, 1e-6),
             .sizeY = near(0.4, 1e-6)});
    // Its sides' edges 0.3 um out from the surface, which takes the model as
    // far across: the loop's points there are carried on from the last along
    // their own run, never onto the run the tube's end passes over.
    for (const auto& [view, width] : {std::pair{View::front, 10.4}, {View::right, 4.8}})
        add({.name = fmt::format("half tube wound back, its edges 0.3 um off, from the {}", in(view)),
             .file = [path = woundBack] { return halfTube(path, 3e-4); }, .view = view, .minY = near(0, 1e-6),
             .maxY = near(0.4, 1e-6), .sizeX = near(width, 1e-3), .sizeY = near(0.4, 1e-6)});

    // The wall's band: a loop ending far up an open side still trims it.
    for (auto view : {View::front, View::right})
        add({.name = "wall band from the " + in(view), .file = [] { return wallBand(); }, .view = view, .outlines = -2,
             .sizeY = near(6, 1e-6), .tracedMinY = near(1, 1e-6), .tracedMaxY = near(7, 1e-6)});

    // From the front and the right the band's outline reaches its middle's
    // 3.5 mm across and its rings' heights up, and the view's depth is the
    // middle's 7 mm, past its rings. Two loops each round the surface bound the
    // band between them: each was taken to bound nothing, the whole barrel was
    // drawn, 0 to 0.8 mm up, and its depth was its rings' alone. In metres, ends
    // 0.8 mm apart were taken as one, as the surface closed up it as well.
    for (bool metres : {false, true})
        for (bool whole : {true, false})
            for (auto [clockwise, backwards] : {std::pair{false, false}, {false, true}, {true, false}, {true, true}})
                for (auto view : {View::front, View::right})
                    add({.name = fmt::format("{} in {}, {}, rings {}, from the {}", whole ? "whole barrel" : "barrel band",
                                             metres ? "metres" : "mm", clockwise ? "clockwise" : "anticlockwise",
                                             backwards ? "backwards" : "forwards", in(view)),
                         .file = [=, clockwise = clockwise, backwards = backwards] { return barrelBand(whole, metres, clockwise, backwards); }, .view = view,
                         .minX = near(-3.5, 1e-4), .maxX = near(3.5, 1e-4), .minY = near(whole ? 0 : 0.2, 1e-6),
                         .maxY = near(whole ? 0.8 : 0.6, 1e-6), .sizeY = near(whole ? 0.8 : 0.4, 1e-6), .sizeZ = near(7, 1e-4)});

    // Seen from above, the sheet's depth is its crests' height: the deepest
    // sample inside the face was taken as it stood, and along the sheet the
    // grid's 32 samples fall between its crests.
    add({.name = "ridged sheet from the top", .file = [] { return ridgedSheet(); }, .view = View::top, .outlines = -2,
         .sizeX = near(60, 1e-6), .sizeY = near(10, 1e-6), .sizeZ = near(1.5, 1e-4)});

    // Seen from above, the cap's depth reaches the ball's top, 0.01 mm inside
    // its edge, from the circle's lowest point: on the circle's chords
    // between every few of its points the top lies outside, and the depth
    // was the circle's own highest point, 5 nm short.
    for (double alpha : {12.0, 14.0, 17.0, 20.0}) {
        const double a = alpha * std::numbers::pi / 180, hair = 0.001;
        add({.name = fmt::format("cap {} degrees across past the top, from the top", alpha),
             .file = [=] { return capPastTheTop(a, hair); }, .view = View::top, .outlines = -2,
             .sizeZ = near(10 * (1 - std::cos(2 * a - hair)), 1e-9)});
    }

    // Seen side on, the flank's outline keeps to its height, 0 to 5 mm, and
    // reaches across as far as the outer helix's widest point within the
    // face. Sampled 32 times along its 4.7 turns, the grid's triangles stood
    // 0.8 mm off the surface, over half the pitch: the loop's points were
    // carried onto the turns beside, and the contour was kept past the face,
    // 0.31 mm above it from the front.
    for (auto view : {View::front, View::right})
        add({.name = "thread flank from the " + in(view), .file = [] { return threadFlank(); }, .view = view, .outlines = -1,
             .minY = near(ThreadFlank{}.low, 1e-3), .maxY = near(ThreadFlank{}.high, 1e-3),
             .width = near(2 * ThreadFlank{}.outer, 0.01)});

    // A flank of 9 turns of a 1 mm pitch, 2.46 to 3 mm from the axis, as on an M6
    // screw: its grid, at the cap, takes 28 samples a turn. Cut off at these
    // heights, its loop begins where a sample of the turn below, 1 mm off, lies
    // nearer than every eighth sample of its own, within two typical cells:
    // carried onto that turn, the loop crossed the grid back to its own, and the
    // contour was clipped where it crossed it, 0.1 mm into the face.
    for (double low : {0.65, 0.93}) {
        ThreadFlank f;
        f.spans = 54, f.pitch = 1, f.rise = 0.3, f.inner = 2.46, f.outer = 3, f.start = -0.3;
        f.low = low, f.high = low + 7;
        f.made();
        for (auto view : {View::front, View::right})
            add({.name = fmt::format("fine flank from {} mm, from the {}", low, in(view)),
                 .file = [f] { return threadFlank(f); }, .view = view, .outlines = -2,
                 .strayed = [f, view] { return outsideOutline(f, view); }, .strayWithin = 0.002});
    }

    // Its edges along the helices in 1,400 points, whose chords between them
    // stand up to 0.37 um off the surface: the loop's points there are carried
    // on from the last along their own turn, never onto the turn beside, 1 mm
    // off, and the contour is clipped where the face ends.
    for (auto view : {View::front, View::right}) {
        ThreadFlank f;
        f.spans = 54, f.pitch = 1, f.rise = 0.3, f.inner = 2.46, f.outer = 3, f.start = -0.3;
        f.low = 0.65, f.high = 7.65, f.edgePoints = 1400;
        f.made();
        add({.name = fmt::format("fine flank of edges a few hundred nm off, from the {}", in(view)),
             .file = [f] { return threadFlank(f); }, .view = view, .outlines = -2,
             .strayed = [f, view] { return outsideOutline(f, view); }, .strayWithin = 0.002});
    }

    // From the front its outline is its great circle, 20 mm across each way: the
    // contour drawn straight between where it crosses the grid's sides, 9 and 10
    // degrees apart, came 0.03 mm inside it.
    add({.name = "tilted ball from the front", .file = [] { return tiltedBall(); }, .view = View::front,
         .minX = near(-10, 1e-3), .maxX = near(10, 1e-3), .minY = near(-10, 1e-3), .maxY = near(10, 1e-3)});

    // From the right the trough's outline is the face's own, y from 0 to 20 and
    // z up to its crest, whether the crest lies on the line or a hair beside it.
    // A hair outside, the contour along the line was kept whole past the face's
    // end, 0.4 mm on into the surface beyond, as its middle lay on the loop; its
    // end there, joined to the face's edge, closed a sliver past the face.
    for (double lag : {0.0, 4e-8, -4e-8})
        add({.name = fmt::format("trough to its crest, lag {}", lag), .file = [=] { return troughToItsCrest(lag); },
             .view = View::right, .minX = near(0, 1e-6), .maxX = near(20, 1e-6), .minY = near(0, 1e-6),
             .maxY = near(16.0 / 7 + 4, 1e-6), .tracedMinX = near(0, 1e-6)});
    return rows;
}

class StepSplineFaceFigures : public ::testing::TestWithParam<SplineFaceCase> {};

TEST_P(StepSplineFaceFigures, OutlinesAndSizesAreTheFacesOwn) {
    const SplineFaceCase& c = GetParam();
    const auto r = STEPOutlines::extract(STEPFile::parse(c.file()), c.view);
    if (c.outlines >= 0) {
        ASSERT_EQ(r.outline.size(), std::size_t(c.outlines));
    }
    if (c.outlines == -1) {
        ASSERT_FALSE(r.outline.empty());
    }
    Rect2 box = Rect2::empty;
    for (const auto& o : r.outline) box = box.unionWith(o.bounds());
    const auto expect = [](const char* what, double seen, Figure f) {
        if (f.within >= 0) {
            EXPECT_NEAR(seen, f.value, f.within) << what;
        }
    };
    if (!r.outline.empty()) {
        expect("the outlines' left", box.minX, c.minX);
        expect("the outlines' right", box.maxX, c.maxX);
        expect("the outlines' bottom", box.minY, c.minY);
        expect("the outlines' top", box.maxY, c.maxY);
        expect("the outlines' width", box.width(), c.width);
        expect("the outlines' height", box.height(), c.height);
    }
    expect("the size across", r.sizeMM.x, c.sizeX);
    expect("the size up", r.sizeMM.y, c.sizeY);
    expect("the depth", r.sizeMM.z, c.sizeZ);
    expect("the traced left", r.traced.minX, c.tracedMinX);
    expect("the traced bottom", r.traced.minY, c.tracedMinY);
    expect("the traced top", r.traced.maxY, c.tracedMaxY);
    if (c.approximate >= 0) {
        EXPECT_EQ(std::count(r.warnings.begin(), r.warnings.end(), approximate), c.approximate);
    }
    if (c.strayed) {
        EXPECT_LT(c.strayed(), c.strayWithin);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StepSplineFaceFigures, ::testing::ValuesIn(splineFaceCases()),
                         [](const ::testing::TestParamInfo<SplineFaceCase>& info) {
                             std::string name;
                             for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name + "_" + std::to_string(info.index);
                         });

} // namespace

// Carrying a loop onto its surface holds nothing, as the search of the grid
// before it does not, and is not charged to the budget: the dome's grid,
// edges and clipped ends take under 900 samples, and charged, its loop's
// points took some 160 more, so a part of many copies ran out.
TEST(StepSplineFaces, TheLoopOnItsSurfaceSpendsNoBudget) {
    auto file = STEPFile::parse(trimmedDome(0.5, 6.3, "FACE_OUTER_BOUND"));
    const STEPEntity* face = nullptr;
    for (std::int64_t id = 1; !face && file.entity(STEPValue::ref(id)); ++id)
        if (const auto* e = file.entity(STEPValue::ref(id)); e->name() == "ADVANCED_FACE") face = e;
    ASSERT_TRUE(face);
    STEPExtractor ex(file, STEPOutlines::View::front);
    ex.sampleBudget = 1800;
    const auto first = ex.silhouette(*face, Placement{});
    const auto second = ex.silhouette(*face, Placement{});
    EXPECT_FALSE(first.curves.empty());
    EXPECT_EQ(second.curves, first.curves);
    EXPECT_TRUE(ex.warnings.empty());
}

// A face on a surface already sampled at the placement finds the contour's
// bends and the crossings of its grid's sides found there before, and is
// charged for them as their searches are: as each budget runs out, the faces
// traced again on their own surface come out as on a twin surface of the
// same points, searched afresh. The flank's rows of control points cost a
// share of a sample each, the dome's none.
TEST(StepSplineFaces, AFaceOnASurfaceSampledBeforeTracesAsOnItsOwn) {
    struct Case {
        const char* name;
        std::string file;
        std::int64_t from, to, step;
    };
    const std::vector<Case> cases{{"dome", trimmedDome(0.5, 6.3, "FACE_OUTER_BOUND", true), 600, 4000, 5},
                                  {"thread flank", threadFlank(ThreadFlank{}.made(), true), 40000, 130000, 1709}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = STEPFile::parse(c.file);
        std::vector<const STEPEntity*> faces;
        for (const auto& e : file.entities)
            if (e.name() == "ADVANCED_FACE") faces.push_back(&e);
        ASSERT_EQ(faces.size(), 2u);
        const STEPEntity &face = *faces[0], &twin = *faces[1];
        struct Traced {
            std::vector<std::vector<PathCurve>> curves;
            std::vector<std::string> warnings;
        };
        auto trace = [&](std::int64_t budget, std::initializer_list<const STEPEntity*> order) {
            STEPExtractor ex(file, STEPOutlines::View::front);
            ex.sampleBudget = budget;
            Traced out;
            for (const STEPEntity* f : order) out.curves.push_back(ex.silhouette(*f, Placement{}).curves);
            out.warnings = ex.warnings;
            return out;
        };
        int cutShort = 0;
        for (std::int64_t budget = c.from; budget <= c.to; budget += c.step) {
            SCOPED_TRACE(fmt::format("budget {}", budget));
            const Traced again = trace(budget, {&face, &face, &face});
            const Traced fresh = trace(budget, {&face, &twin, &face});
            ASSERT_EQ(again.curves, fresh.curves);
            ASSERT_EQ(again.warnings, fresh.warnings);
            cutShort += again.curves.back().empty() || !again.warnings.empty();
        }
        // The budgets run out within the faces' work, and past it.
        EXPECT_GT(cutShort, 0);
        const Traced whole = trace(c.to, {&face, &face, &face});
        EXPECT_FALSE(whole.curves.back().empty());
        EXPECT_TRUE(whole.warnings.empty());
    }
}

// A loose end of a face's contour is joined to the nearest point of the
// face's edges as drawn: the point the test finds among every piece of them.
TEST(StepSplineFaces, LooseEndsJoinTheNearestPointOfTheEdges) {
    using View = STEPOutlines::View;
    struct Case {
        const char* name;
        std::string file;
        View view;
    };
    const std::vector<Case> cases{{"wall from the front", RationalWall{-5.625}.file(), View::front},
                                  {"turned wall from the right", RationalWall{84.375}.file(), View::right},
                                  {"thread flank from the front", threadFlank(), View::front},
                                  {"thread flank from the top", threadFlank(), View::top}};
    int joins = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const STEPFile file = STEPFile::parse(c.file);
        const STEPEntity* face = nullptr;
        for (const auto& e : file.entities)
            if (e.name() == "ADVANCED_FACE") face = &e;
        ASSERT_NE(face, nullptr);
        STEPExtractor ex(file, c.view);
        ex.quiet = true;
        const auto silhouette = ex.silhouette(*face, Placement{});
        std::vector<Vec2> drawn;
        for (const auto& e : file.entities)
            if (e.name() == "EDGE_CURVE")
                if (auto curve = ex.projectedEdge(e, Placement{})) {
                    const auto pts = curve->flattened(false, 1e-5);
                    for (std::size_t k = 1; k < pts.size(); ++k) drawn.insert(drawn.end(), {pts[k - 1], pts[k]});
                }
        auto nearest = [&](Vec2 p) {
            double best = INFINITY;
            for (std::size_t k = 0; k + 1 < drawn.size(); k += 2) {
                const Vec2 a = drawn[k], along = drawn[k + 1] - a;
                const double l2 = along.lengthSquared();
                const double f = l2 > 0 ? std::clamp((p - a).dot(along) / l2, 0.0, 1.0) : 0;
                best = std::min(best, p.distance(a + along * f));
            }
            return best;
        };
        for (const auto& curve : silhouette.curves) {
            if (curve.segments.size() != 1) continue;
            const Vec2 from = curve.start, to = curve.segments.back().to;
            if (!(nearest(to) < 1e-12) || !(nearest(from) > 1e-9)) continue;
            ++joins;
            EXPECT_NEAR(from.distance(to), nearest(from), 1e-12) << "from " << from.x << ", " << from.y;
        }
    }
    EXPECT_GT(joins, 0);
}
