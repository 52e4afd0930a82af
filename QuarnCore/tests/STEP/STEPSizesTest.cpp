#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string_view>
#include <tuple>

#include "QuarnCore/STEP/STEPExtractor.h"
#include "QuarnCore/STEP/STEPVectorImporter.h"
#include "StepText.h"

using namespace quarn;
using View = STEPOutlines::View;

namespace {

// How a writer puts the collapsed edge at the pole of a corner's sphere.
enum class PoleEdge {
    none,          // three arcs bound the corner, as OpenCASCADE writes it
    circleAtPole,  // a circle centred on the pole, its vertex off the circle
    surfaceCurve,  // the same circle inside a surface curve
    trimmedAtPole, // a circle through the pole, trimmed to sweep nothing there
};

// A box of 9.7 x 9.7 x 1.5 mm with every edge rounded to 0.2 mm: six flat
// faces, twelve quarter cylinders and eight sphere corners, each sphere's axis
// along x so that its pole is a corner vertex on the box's side.
struct RoundedBox {
    static constexpr double A = 4.85, B = 4.85, H = 1.5, r = 0.2;
    StepText t;
    std::map<std::tuple<long, long, long>, int> vertices;
    std::map<std::tuple<int, int, int>, int> edges; // (kind, from, to)
    struct Edge {
        int id, from, to;
    };
    std::map<int, Edge> edgeOf;

    int vertexAt(V3 p) {
        auto key = std::tuple{std::lround(p.x * 1e6), std::lround(p.y * 1e6), std::lround(p.z * 1e6)};
        if (auto it = vertices.find(key); it != vertices.end()) return it->second;
        return vertices[key] = t.vertex(p.x, p.y, p.z);
    }
    int axisAt(V3 o, V3 z, V3 x) { return t.axis(o.x, o.y, o.z, z.x, z.y, z.z, x.x, x.y, x.z); }
    Edge line(V3 p, V3 q) {
        int a = vertexAt(p), b = vertexAt(q);
        auto key = std::tuple{0, std::min(a, b), std::max(a, b)};
        if (auto it = edges.find(key); it != edges.end()) return edgeOf[it->second];
        V3 d = q - p;
        int dir = t.dir(d.x / d.length(), d.y / d.length(), d.z / d.length());
        int curve = t.add(fmt::format("LINE('',#{},#{})", t.point(p.x, p.y, p.z),
                                      t.add(fmt::format("VECTOR('',#{},{:.17g})", dir, d.length()))));
        Edge e{t.edge(a, b, curve), a, b};
        edges[key] = e.id;
        return edgeOf[e.id] = e;
    }
    // The quarter circle about c from c + r·n1 to c + r·n2.
    Edge arc(V3 c, V3 n1, V3 n2) {
        int a = vertexAt(c + n1 * r), b = vertexAt(c + n2 * r);
        auto key = std::tuple{1, std::min(a, b), std::max(a, b)};
        if (auto it = edges.find(key); it != edges.end()) return edgeOf[it->second];
        int curve = t.add(fmt::format("CIRCLE('',#{},{:.17g})", axisAt(c, n1.cross(n2), n1), r));
        Edge e{t.edge(a, b, curve), a, b};
        edges[key] = e.id;
        return edgeOf[e.id] = e;
    }
    // The edges chained end to start into a loop, each walked the way it joins.
    int loop(std::vector<Edge> pieces) {
        std::string items;
        int at = pieces.front().from;
        while (!pieces.empty()) {
            auto it = std::find_if(pieces.begin(), pieces.end(), [&](const Edge& e) { return e.from == at || e.to == at; });
            if (it == pieces.end()) it = pieces.begin();
            bool along = it->from == at;
            items += (items.empty() ? "#" : ",#") + std::to_string(t.oriented(it->id, along));
            at = along ? it->to : it->from;
            pieces.erase(it);
        }
        return t.add("EDGE_LOOP('',(" + items + "))");
    }
    int face(int loopId, int surface) {
        return t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)",
                                 t.add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", loopId)), surface));
    }

    std::string file(PoleEdge pole) {
        const double X = A - r, Y = B - r;
        const V3 ax[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        // The inner box's extent and the box's own, along each axis.
        const double inner[3][2] = {{-X, X}, {-Y, Y}, {r, H - r}};
        auto innerPoint = [&](int k, int sk, int m, int sm, int d, double along) {
            V3 p{};
            (&p.x)[k] = inner[k][sk];
            (&p.x)[m] = inner[m][sm];
            (&p.x)[d] = along;
            return p;
        };
        auto sign = [](int s) { return s ? 1.0 : -1.0; };
        std::vector<int> faces;
        // Flat faces: on the side of axis k, sign s, the inner box's rectangle pushed out by r.
        for (int k = 0; k < 3; ++k)
            for (int s = 0; s < 2; ++s) {
                int m = (k + 1) % 3, d = (k + 2) % 3;
                V3 n = ax[k] * sign(s);
                V3 c[4];
                for (int q = 0; q < 4; ++q) c[q] = innerPoint(k, s, m, q == 1 || q == 2, d, inner[d][q >= 2]) + n * r;
                int lp = loop({line(c[0], c[1]), line(c[1], c[2]), line(c[2], c[3]), line(c[3], c[0])});
                V3 o = c[0];
                faces.push_back(face(lp, t.add(fmt::format("PLANE('',#{})", axisAt(o, n, ax[m])))));
            }
        // Edge fillets: along axis d, on the sides of axes k and m.
        for (int d = 0; d < 3; ++d) {
            int k = (d + 1) % 3, m = (d + 2) % 3;
            for (int sk = 0; sk < 2; ++sk)
                for (int sm = 0; sm < 2; ++sm) {
                    V3 n1 = ax[k] * sign(sk), n2 = ax[m] * sign(sm);
                    V3 c0 = innerPoint(k, sk, m, sm, d, inner[d][0]), c1 = innerPoint(k, sk, m, sm, d, inner[d][1]);
                    int lp = loop({arc(c0, n1, n2), line(c0 + n2 * r, c1 + n2 * r), arc(c1, n1, n2),
                                   line(c1 + n1 * r, c0 + n1 * r)});
                    faces.push_back(face(lp, t.add(fmt::format("CYLINDRICAL_SURFACE('',#{},{:.17g})",
                                                               axisAt(c0, ax[d], n1), r))));
                }
        }
        // Corners: three arcs, and the pole's collapsed edge where the writer keeps one.
        for (int sx = 0; sx < 2; ++sx)
            for (int sy = 0; sy < 2; ++sy)
                for (int sz = 0; sz < 2; ++sz) {
                    V3 c{inner[0][sx], inner[1][sy], inner[2][sz]};
                    V3 nx = ax[0] * sign(sx), ny = ax[1] * sign(sy), nz = ax[2] * sign(sz);
                    std::vector<Edge> sides{arc(c, nx, ny), arc(c, ny, nz), arc(c, nz, nx)};
                    const V3 polePoint = c + nx * r;
                    if (pole != PoleEdge::none) {
                        int v = vertexAt(polePoint), curve = 0;
                        if (pole == PoleEdge::trimmedAtPole) {
                            // A circle of the sphere's radius beyond the pole, through it at parameter 0 or π.
                            const double at = sx ? std::numbers::pi : 0;
                            int circle = t.add(fmt::format("CIRCLE('',#{},{:.17g})", axisAt(polePoint + nx * r, ax[2], ax[0]), r));
                            curve = t.add(fmt::format("TRIMMED_CURVE('',#{},(PARAMETER_VALUE({:.17g})),"
                                                      "(PARAMETER_VALUE({:.17g})),.T.,.PARAMETER.)",
                                                      circle, at, at));
                        } else {
                            curve = t.add(fmt::format("CIRCLE('',#{},{:.17g})", axisAt(polePoint, ax[2], ax[0]), r));
                            if (pole == PoleEdge::surfaceCurve)
                                curve = t.add(fmt::format("SURFACE_CURVE('',#{},(),.CURVE_3D.)", curve));
                        }
                        sides.push_back(Edge{t.edge(v, v, curve), v, v});
                    }
                    int lp = loop(sides);
                    faces.push_back(face(lp, t.add(fmt::format("SPHERICAL_SURFACE('',#{},{:.17g})",
                                                               axisAt(c, nx, ny), r))));
                }
        std::string list;
        for (int id : faces) list += (list.empty() ? "#" : ",#") + std::to_string(id);
        int shell = t.add("CLOSED_SHELL('',(" + list + "))");
        t.add(fmt::format("MANIFOLD_SOLID_BREP('',#{})", shell));
        return t.file();
    }
};

struct PoleCase {
    const char* what;
    PoleEdge pole;
};

class StepRoundedCorners : public testing::TestWithParam<PoleCase> {};

// OpenCASCADE gives the same box, filleted, 9.7 x 9.7 x 1.5 mm; a pole's
// collapsed edge drawn as its whole circle stood out of every corner.
// A view's expected size and depth, and one outline of that size.
struct SizeSeen {
    View view;
    double width, height, thickness;
};

void expectSizeSeen(const STEPOutlines::Result& r, const SizeSeen& s) {
    EXPECT_NEAR(r.sizeMM.x, s.width, 1e-6);
    EXPECT_NEAR(r.sizeMM.y, s.height, 1e-6);
    EXPECT_NEAR(r.sizeMM.z, s.thickness, 1e-6);
    ASSERT_EQ(r.outline.size(), 1u);
    EXPECT_NEAR(r.outline[0].bounds().width(), s.width, 1e-6);
    EXPECT_NEAR(r.outline[0].bounds().height(), s.height, 1e-6);
}

TEST_P(StepRoundedCorners, PoleEdgesAddNothingToTheSize) {
    const auto& c = GetParam();
    RoundedBox box;
    auto file = STEPFile::parse(box.file(c.pole));
    using Seen = SizeSeen;
    for (const Seen& s : {Seen{View::top, 9.7, 9.7, 1.5}, Seen{View::front, 9.7, 1.5, 9.7}, Seen{View::right, 9.7, 1.5, 9.7}}) {
        SCOPED_TRACE(std::string(c.what) + " " + std::string(STEPOutlines::rawValue(s.view)));
        auto r = STEPOutlines::extract(file, s.view);
        expectSizeSeen(r, s);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, StepRoundedCorners,
                         testing::Values(PoleCase{"three arcs a corner", PoleEdge::none},
                                         PoleCase{"a circle centred on the pole", PoleEdge::circleAtPole},
                                         PoleCase{"a surface curve centred on the pole", PoleEdge::surfaceCurve},
                                         PoleCase{"a circle through the pole trimmed to it", PoleEdge::trimmedAtPole}),
                         [](const testing::TestParamInfo<PoleCase>& info) {
                             std::string name = info.param.what;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// A closed edge still goes round its whole circle: its vertex on the circle,
// untrimmed or trimmed a whole turn.
TEST(StepRoundedCorners, ClosedEdgesOnTheirCircleStayWhole) {
    StepText t;
    int axis = t.axis(0, 0, 0);
    int circle = t.add(fmt::format("CIRCLE('',#{},10.)", axis));
    int whole = t.add(fmt::format(
        "TRIMMED_CURVE('',#{},(PARAMETER_VALUE(0.)),(PARAMETER_VALUE({:.17g})),.T.,.PARAMETER.)", circle, 2 * std::numbers::pi));
    int v = t.vertex(10, 0, 0);
    int bare = t.edge(v, v, circle), trimmed = t.edge(v, v, whole);
    auto file = STEPFile::parse(t.file());
    STEPExtractor ex(file, View::top);
    for (int edge : {bare, trimmed}) {
        auto c = ex.projectedEdge(*file.entity(edge), Placement{});
        ASSERT_TRUE(c);
        EXPECT_NEAR(c->bounds().width(), 20, 1e-9) << "edge #" << edge;
        EXPECT_EQ(ex.edgeSamples(*file.entity(edge)).size(), 65u) << "edge #" << edge;
    }
}

// A sheet of 200 rows of 300 plates 5 x 3 x 2 mm, 7 mm apart: far more copies
// than are drawn. The last row is turned a quarter about z, so it stands up
// the sheet's left edge: it is past every cap and sets the size.
std::string nestedSheet() {
    StepText t;
    const int context = t.add("REPRESENTATION_CONTEXT('','')");
    // The plate's six sides as poly loops over its corners.
    auto corner = [&](int i) { return V3{i & 1 ? 5.0 : 0.0, i & 2 ? 3.0 : 0.0, i & 4 ? 2.0 : 0.0}; };
    struct Side {
        int c[4];
        V3 normal;
    };
    const Side sides[6] = {{{0, 2, 3, 1}, {0, 0, -1}}, {{4, 5, 7, 6}, {0, 0, 1}}, {{0, 1, 5, 4}, {0, -1, 0}},
                           {{2, 6, 7, 3}, {0, 1, 0}},  {{0, 4, 6, 2}, {-1, 0, 0}}, {{1, 3, 7, 5}, {1, 0, 0}}};
    std::string faces;
    for (const auto& side : sides) {
        std::string pts;
        for (int c : side.c) {
            V3 p = corner(c);
            pts += (pts.empty() ? "#" : ",#") + std::to_string(t.point(p.x, p.y, p.z));
        }
        int lp = t.add("POLY_LOOP('',(" + pts + "))");
        V3 o = corner(side.c[0]), n = side.normal;
        V3 ref = std::fabs(n.x) > 0.5 ? V3{0, 1, 0} : V3{1, 0, 0};
        int plane = t.add(fmt::format("PLANE('',#{})", t.axis(o.x, o.y, o.z, n.x, n.y, n.z, ref.x, ref.y, ref.z)));
        int face = t.add(fmt::format("FACE_SURFACE('',(#{}),#{},.T.)", t.add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", lp)),
                                     plane));
        faces += (faces.empty() ? "#" : ",#") + std::to_string(face);
    }
    int brep = t.add(fmt::format("MANIFOLD_SOLID_BREP('',#{})", t.add("CLOSED_SHELL('',(" + faces + "))")));
    int part = t.add(fmt::format("SHAPE_REPRESENTATION('',(#{}),#{})", brep, context));
    int row = t.add(fmt::format("SHAPE_REPRESENTATION('',(),#{})", context));
    int sheet = t.add(fmt::format("SHAPE_REPRESENTATION('',(),#{})", context));
    auto link = [&](int child, int parent, int to) {
        int transform = t.add(fmt::format("ITEM_DEFINED_TRANSFORMATION('','',#{},#{})", t.axis(0, 0, 0), to));
        t.add(fmt::format("(REPRESENTATION_RELATIONSHIP('','',#{},#{})REPRESENTATION_RELATIONSHIP_WITH_"
                          "TRANSFORMATION(#{})SHAPE_REPRESENTATION_RELATIONSHIP())",
                          child, parent, transform));
    };
    for (int i = 0; i < 300; ++i) link(part, row, t.axis(7 * i, 0, 0));
    for (int j = 0; j < 199; ++j) link(row, sheet, t.axis(0, 7 * j, 0));
    link(row, sheet, t.axis(0, 7 * 199, 0, 0, 0, 1, 0, 1, 0));
    return t.file();
}

TEST(StepSheetSizes, TheSizeAndTheJobAreTheWholeSheets) {
    auto file = STEPFile::parse(nestedSheet());
    // Rows of plates 0..2098 wide; the turned row from x = -3, up to 1393 + 2098.
    const double width = 2098 + 3, height = 7 * 199 + 2098, thickness = 2;
    auto r = STEPOutlines::extract(file, View::top);
    EXPECT_NEAR(r.sizeMM.x, width, 1e-6);
    EXPECT_NEAR(r.sizeMM.y, height, 1e-6);
    EXPECT_NEAR(r.sizeMM.z, thickness, 1e-6);
    EXPECT_NEAR(r.bounds.minX, -3, 1e-6);
    EXPECT_NEAR(r.bounds.minY, 0, 1e-6);
    // The drawing keeps its cap and says so.
    EXPECT_LT(r.faces.size(), 60000u / 4);
    EXPECT_NE(std::find(r.warnings.begin(), r.warnings.end(),
                        "The assembly places its parts too many times; only some of the copies were drawn."),
              r.warnings.end());
    auto job = STEPVectorImporter::vectors(r, false).suggestedJob;
    ASSERT_TRUE(job);
    EXPECT_NEAR(job->width, width, 1e-6);
    EXPECT_NEAR(job->height, height, 1e-6);
    EXPECT_NEAR(job->thickness, thickness, 1e-6);

    // From the front the sheet is its width across and the plates' thickness
    // high; the turned row's plates stand 3 mm deep along y.
    auto front = STEPOutlines::extract(file, View::front);
    EXPECT_NEAR(front.sizeMM.x, width, 1e-6);
    EXPECT_NEAR(front.sizeMM.y, thickness, 1e-6);
    EXPECT_NEAR(front.sizeMM.z, height, 1e-6);
}

// A package body 10 x 10 x 1 mm on balls of 0.3 mm radius whose centres lie
// 0.05 mm below it, written as generators write them: faces with no bounds
// on whole spheres, one sphere's axis tilted to every view. The balls stand
// 0.1 and 0.2 mm out to the sides.
std::string bodyOnBalls(const char* ballBounds) {
    StepText t;
    // A flat side through four corners, its normal pointing out.
    auto side = [&](std::initializer_list<V3> corners, V3 n) {
        std::string pts;
        for (const V3& c : corners) pts += (pts.empty() ? "#" : ",#") + std::to_string(t.point(c.x, c.y, c.z));
        int loop = t.add("POLY_LOOP('',(" + pts + "))");
        const V3 o = *corners.begin(), ref = std::fabs(n.z) > 0.5 ? V3{1, 0, 0} : V3{0, 0, 1};
        int plane = t.add(fmt::format("PLANE('',#{})", t.axis(o.x, o.y, o.z, n.x, n.y, n.z, ref.x, ref.y, ref.z)));
        t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", t.add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", loop)),
                          plane));
    };
    const double a = 5;
    side({{-a, -a, 1}, {a, -a, 1}, {a, a, 1}, {-a, a, 1}}, {0, 0, 1});
    side({{-a, -a, 0}, {-a, a, 0}, {a, a, 0}, {a, -a, 0}}, {0, 0, -1});
    side({{-a, -a, 0}, {a, -a, 0}, {a, -a, 1}, {-a, -a, 1}}, {0, -1, 0});
    side({{a, -a, 0}, {a, a, 0}, {a, a, 1}, {a, -a, 1}}, {1, 0, 0});
    side({{a, a, 0}, {-a, a, 0}, {-a, a, 1}, {a, a, 1}}, {0, 1, 0});
    side({{-a, a, 0}, {-a, -a, 0}, {-a, -a, 1}, {-a, a, 1}}, {-1, 0, 0});
    const double k = 1 / std::sqrt(3.0);
    for (auto [x, tilted] : {std::pair{4.8, false}, {-4.9, true}, {0.0, false}}) {
        int axis = tilted ? t.axis(x, 0, -0.05, k, k, k, k, -k, 0) : t.axis(x, 0, -0.05);
        int sphere = t.add(fmt::format("SPHERICAL_SURFACE('',#{},0.3)", axis));
        std::string bounds = ballBounds;
        if (bounds == "vertex")
            bounds = fmt::format("#{}", t.add(fmt::format("FACE_BOUND('',#{},.T.)",
                                                          t.add(fmt::format("VERTEX_LOOP('',#{})", t.vertex(x, 0, -0.35))))));
        t.add(fmt::format("ADVANCED_FACE('',({}),#{},.T.)", bounds, sphere));
    }
    return t.file();
}

// Each ball is its whole sphere in the outline, the size and the depth, as
// OpenCASCADE reads it.
TEST(StepWholeSpheres, BallsWithoutBoundsCountWhole) {
    using Seen = SizeSeen;
    for (const char* bounds : {"", "vertex"}) {
        auto file = STEPFile::parse(bodyOnBalls(bounds));
        for (const Seen& s : {Seen{View::top, 10.3, 10, 1.35}, Seen{View::front, 10.3, 1.35, 10},
                              Seen{View::right, 10, 1.35, 10.3}, Seen{View::bottom, 10.3, 10, 1.35}}) {
            SCOPED_TRACE(std::string(*bounds ? bounds : "no bounds") + " " + std::string(STEPOutlines::rawValue(s.view)));
            auto r = STEPOutlines::extract(file, s.view);
            expectSizeSeen(r, s);
        }
    }
}

// A cone's half-angle is in the plane angle unit its file names: a draft of
// one degree, written as 1 in a file of degrees, is no cone of one radian.
TEST(StepAngleUnits, AConeIsReadInTheFilesAngleUnit) {
    struct Case {
        const char* what;
        bool degrees;
        double angle;
    };
    const double r0 = 10, h = 10, r1 = r0 + h * std::tan(std::numbers::pi / 180);
    for (const Case& c : {Case{"degrees", true, 1.0}, Case{"radians", false, std::numbers::pi / 180}}) {
        SCOPED_TRACE(c.what);
        StepText t;
        int radian = t.add("(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.))");
        int unit = radian;
        if (c.degrees) {
            int measure = t.add(fmt::format("PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE({:.17g}),#{})",
                                            std::numbers::pi / 180, radian));
            int dims = t.add("DIMENSIONAL_EXPONENTS(0.,0.,0.,0.,0.,0.,0.)");
            unit = t.add(fmt::format("(CONVERSION_BASED_UNIT('DEGREE',#{}) NAMED_UNIT(#{}) PLANE_ANGLE_UNIT())", measure, dims));
        }
        int mm = t.add("(LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.))");
        int context = t.add(fmt::format("(GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((#{},#{})) "
                                        "REPRESENTATION_CONTEXT('',''))",
                                        mm, unit));
        int cone = t.add(fmt::format("CONICAL_SURFACE('',#{},{:.17g},{:.17g})", t.axis(0, 0, 0), r0, c.angle));
        auto ring = [&](double z, double r) {
            int v = t.vertex(r, 0, z);
            return std::pair{t.edge(v, v, t.add(fmt::format("CIRCLE('',#{},{:.17g})", t.axis(0, 0, z), r))), v};
        };
        auto [bottom, vb] = ring(0, r0);
        auto [top, vt] = ring(h, r1);
        int d = t.dir(r1 - r0, 0, h);
        int seamLine = t.add(fmt::format("LINE('',#{},#{})", t.point(r0, 0, 0), t.add(fmt::format("VECTOR('',#{},1.)", d))));
        int seam = t.edge(vb, vt, seamLine);
        int loop = t.add(fmt::format("EDGE_LOOP('',(#{},#{},#{},#{}))", t.oriented(bottom), t.oriented(seam),
                                     t.oriented(top, false), t.oriented(seam, false)));
        int face = t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", t.add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", loop)), cone));
        int shell = t.add(fmt::format("OPEN_SHELL('',(#{}))", face));
        int model = t.add(fmt::format("SHELL_BASED_SURFACE_MODEL('',(#{}))", shell));
        t.add(fmt::format("SHAPE_REPRESENTATION('',(#{}),#{})", model, context));
        auto r = STEPOutlines::extract(STEPFile::parse(t.file()), View::front);
        EXPECT_NEAR(r.sizeMM.x, 2 * r1, 1e-6);
        EXPECT_NEAR(r.sizeMM.y, h, 1e-6);
        EXPECT_NEAR(r.sizeMM.z, 2 * r1, 1e-6);
        ASSERT_EQ(r.outline.size(), 1u);
        EXPECT_NEAR(r.outline[0].bounds().width(), 2 * r1, 1e-6);
    }
}

// Two flat faces at z = 0, each bounded by one closed conic about the
// origin: first a disc of radius 4, then the case's circle or ellipse of
// semi-axes r1 along x and r2 along y. The conic's edge is met when the
// disc's has set the depth to ±4 from the front or the right, its centre's
// depth within that: only its own reach tells whether it goes deeper.
TEST(StepConicDepths, AConicPastTheDepthsReachedStillCounts) {
    struct Case {
        const char* what;
        View view;
        double r1, r2;
        double depth;
    };
    const Case cases[] = {
        {"a wider circle seen from the front", View::front, 10, 10, 20},
        {"an ellipse long along the front view's depth", View::front, 3, 10, 20},
        {"the same ellipse short along the right view's, within the disc", View::right, 3, 10, 8},
        {"an ellipse long along the right view's depth", View::right, 10, 3, 20},
        {"both seen face on", View::top, 10, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepText t;
        auto flat = [&](double r1, double r2) {
            const int curve = r1 == r2 ? t.add(fmt::format("CIRCLE('',#{},{:.17g})", t.axis(0, 0, 0), r1))
                                       : t.add(fmt::format("ELLIPSE('',#{},{:.17g},{:.17g})", t.axis(0, 0, 0), r1, r2));
            const int v = t.vertex(r1, 0, 0);
            const int loop = t.add(fmt::format("EDGE_LOOP('',(#{}))", t.oriented(t.edge(v, v, curve))));
            const int bound = t.add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", loop));
            const int plane = t.add(fmt::format("PLANE('',#{})", t.axis(0, 0, 0)));
            return t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", bound, plane));
        };
        const int disc = flat(4, 4), other = flat(c.r1, c.r2);
        const int shell = t.add(fmt::format("OPEN_SHELL('',(#{},#{}))", disc, other));
        const int model = t.add(fmt::format("SHELL_BASED_SURFACE_MODEL('',(#{}))", shell));
        const int mm = t.add("(LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.))");
        const int context = t.add(fmt::format("(GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((#{})) "
                                              "REPRESENTATION_CONTEXT('',''))",
                                              mm));
        t.add(fmt::format("SHAPE_REPRESENTATION('',(#{}),#{})", model, context));
        const auto r = STEPOutlines::extract(STEPFile::parse(t.file()), c.view);
        EXPECT_NEAR(r.sizeMM.z, c.depth, 1e-6);
    }
}

} // namespace
