#include "FuzzTarget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "CurveOracles.h"
#include "QuarnCore/STEP/STEPExtractor.h"

// A small trimmed face on a bicubic surface whose knots and control net
// reach far past it: the input gives the net's size and its bulges, where the
// knots run and where in them the loop lies and how small it is. Seen from
// every side, each silhouette point of the face lies within the face's own
// patch as seen, found here from the patch's own Bernstein form.
namespace {

using namespace quarn;

struct Patch {
    std::array<std::array<V3, 4>, 4> net;
    double u0 = 0, u1 = 1, v0 = 0, v1 = 1;

    static double bernstein(int k, double t) {
        const double s = 1 - t;
        const double b[4] = {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
        return b[k];
    }
    V3 at(double u, double v) const {
        const double a = (u - u0) / (u1 - u0), b = (v - v0) / (v1 - v0);
        V3 p{0, 0, 0};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) p = p + net[std::size_t(i)][std::size_t(j)] * (bernstein(i, a) * bernstein(j, b));
        return p;
    }
};

std::string point(V3 p) { return fmt::format("CARTESIAN_POINT('',({:.17g},{:.17g},{:.17g}))", p.x, p.y, p.z); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes in(data, size);
    Patch s;
    // A net from a few millimetres to a few hundred across, its inner rows
    // pushed out or in and up or down.
    const double span = 5 * std::pow(10.0, double(in.byte() % 3));
    const double base[4] = {-1, -1.0 / 3, 1.0 / 3, 1};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const double dx = std::int8_t(in.byte()) / 64.0, dy = std::int8_t(in.byte()) / 64.0;
            const double dz = std::int8_t(in.byte()) / 32.0;
            s.net[std::size_t(i)][std::size_t(j)] = V3{base[i] + dx, base[j] + dy, dz} * span;
        }
    // Knots off the unit square, as writers extend a surface past its faces.
    s.u0 = -5 + in.byte() / 32.0, s.u1 = s.u0 + 0.5 + in.byte() / 16.0;
    s.v0 = -2 + in.byte() / 32.0, s.v1 = s.v0 + 0.5 + in.byte() / 16.0;
    // The loop: a parameter rectangle from a ten-thousandth of the knots'
    // span to a twentieth, somewhere inside them.
    const double fu = std::pow(10.0, -4 + in.byte() / 90.0), fv = std::pow(10.0, -4 + in.byte() / 90.0);
    const double wu = std::min(fu, 0.05) * (s.u1 - s.u0), wv = std::min(fv, 0.05) * (s.v1 - s.v0);
    const double cu = s.u0 + wu / 2 + (s.u1 - s.u0 - wu) * in.byte() / 255.0;
    const double cv = s.v0 + wv / 2 + (s.v1 - s.v0 - wv) * in.byte() / 255.0;
    const double lu = cu - wu / 2, hu = cu + wu / 2, lv = cv - wv / 2, hv = cv + wv / 2;
    for (const auto& row : s.net)
        for (const auto& p : row)
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return 0;

    std::string text = "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n"
                       "#1=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#2))"
                       "REPRESENTATION_CONTEXT('',''));\n#2=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n";
    int next = 10;
    auto add = [&](const std::string& body) {
        text += fmt::format("#{}={};\n", next, body);
        return next++;
    };
    std::string rows;
    for (int i = 0; i < 4; ++i) {
        rows += i ? ",(" : "(";
        for (int j = 0; j < 4; ++j) rows += fmt::format("{}#{}", j ? "," : "", add(point(s.net[std::size_t(i)][std::size_t(j)])));
        rows += ")";
    }
    const int surface = add(fmt::format("B_SPLINE_SURFACE_WITH_KNOTS('',3,3,({}),.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),"
                                        "({:.17g},{:.17g}),({:.17g},{:.17g}),.UNSPECIFIED.)",
                                        rows, s.u0, s.u1, s.v0, s.v1));
    // Each side of the rectangle a spline of degree 1 through points on the
    // surface, sampled along as a writer's curves are.
    const std::array<std::array<double, 2>, 4> corners{{{lu, lv}, {hu, lv}, {hu, hv}, {lu, hv}}};
    std::array<int, 4> vertices{};
    std::array<int, 4> cornerPoints{};
    for (std::size_t k = 0; k < 4; ++k) {
        cornerPoints[k] = add(point(s.at(corners[k][0], corners[k][1])));
        vertices[k] = add(fmt::format("VERTEX_POINT('',#{})", cornerPoints[k]));
    }
    constexpr int along = 64;
    std::string edges;
    for (std::size_t k = 0; k < 4; ++k) {
        const auto a = corners[k], b = corners[(k + 1) % 4];
        std::string pts = fmt::format("#{}", cornerPoints[k]);
        for (int m = 1; m < along; ++m) {
            const double t = double(m) / along;
            pts += fmt::format(",#{}", add(point(s.at(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t))));
        }
        pts += fmt::format(",#{}", cornerPoints[(k + 1) % 4]);
        std::string mults = "2", knots = "0.";
        for (int m = 1; m < along; ++m) mults += ",1", knots += fmt::format(",{}.", m);
        mults += ",2", knots += fmt::format(",{}.", along);
        const int curve = add(fmt::format("B_SPLINE_CURVE_WITH_KNOTS('',1,({}),.UNSPECIFIED.,.F.,.F.,({}),({}),.UNSPECIFIED.)",
                                          pts, mults, knots));
        const int edge = add(fmt::format("EDGE_CURVE('',#{},#{},#{},.T.)", vertices[k], vertices[(k + 1) % 4], curve));
        edges += fmt::format("{}#{}", k ? "," : "", add(fmt::format("ORIENTED_EDGE('',*,*,#{},.T.)", edge)));
    }
    const int loop = add(fmt::format("EDGE_LOOP('',({}))", edges));
    const int bound = add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", loop));
    const int face = add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", bound, surface));
    const int shell = add(fmt::format("OPEN_SHELL('',(#{}))", face));
    const int model = add(fmt::format("SHELL_BASED_SURFACE_MODEL('',(#{}))", shell));
    add(fmt::format("SHAPE_REPRESENTATION('',(#{}),#1)", model));
    text += "ENDSEC;\nEND-ISO-10303-21;\n";

    const STEPFile file = STEPFile::parse(text);
    const STEPEntity* faceEntity = file.entity(std::int64_t(face));
    if (!faceEntity) __builtin_trap();
    for (auto view : STEPOutlines::allViews) {
        const auto axes = STEPOutlines::axes(view);
        // The patch as seen: its box from a fine grid of its own points, grown
        // by a hundredth of its size for the grid's steps and the loop's
        // chords. A net bulging ten times its width bends between 32 steps
        // by more than that.
        Rect2 seen = Rect2::empty;
        constexpr int fine = 128;
        for (int i = 0; i <= fine; ++i)
            for (int j = 0; j <= fine; ++j) {
                const V3 p = s.at(lu + wu * i / fine, lv + wv * j / fine);
                seen = seen.including({p.x * axes.right.x + p.y * axes.right.y + p.z * axes.right.z,
                                       p.x * axes.up.x + p.y * axes.up.y + p.z * axes.up.z});
            }
        const Rect2 allowed = seen.expanded(0.01 * (seen.width() + seen.height()) + 1e-6);
        STEPExtractor ex(file, view);
        for (const auto& c : ex.silhouette(*faceEntity, Placement{}).curves)
            for (const Vec2 p : c.flattened(false, 1e-4))
                if (!allowed.contains(p)) __builtin_trap();
    }
    return 0;
}
