/*
 * Builds the DATA section of a STEP file as text and wraps it in a header and footer on request.
 * Instances must exist before their numbers can be passed on, so a test works upwards from points
 * to vertices, curves, edges and faces. Loops, surfaces and contexts have no helper here and go
 * through add.
 */
#pragma once

#include <cmath>
#include <string>

#include <fmt/format.h>

// Writes small exchange files by hand for the tests: every call adds one
// instance and gives its number.
struct StepText {
    std::string data;
    int next = 1;

    // The body comes without number or semicolon; the first call writes "#1=…;" and returns 1. In
    // nested calls the inner instance is added first and gets the lower number.
    int add(const std::string& body) {
        int id = next++;
        data += fmt::format("#{}={};\n", id, body);
        return id;
    }
    static std::string ref(int id) { return fmt::format("#{}", id); }
    int point(double x, double y, double z) {
        // Seventeen digits let a double read back unchanged. A whole number such as 5 is written
        // without a decimal point.
        return add(fmt::format("CARTESIAN_POINT('',({:.17g},{:.17g},{:.17g}))", x, y, z));
    }
    int dir(double x, double y, double z) { return add(fmt::format("DIRECTION('',({:.17g},{:.17g},{:.17g}))", x, y, z)); }
    // Adds four instances and returns the last, the placement. The directions are written as
    // given, not normalised.
    int axis(double ox, double oy, double oz, double zx = 0, double zy = 0, double zz = 1, double xx = 1,
             double xy = 0, double xz = 0) {
        // Separate statements fix the numbering, because C++ leaves the order of evaluating
        // function arguments open.
        int o = point(ox, oy, oz);
        int z = dir(zx, zy, zz);
        int x = dir(xx, xy, xz);
        return add(fmt::format("AXIS2_PLACEMENT_3D('',#{},#{},#{})", o, z, x));
    }
    int vertex(double x, double y, double z) { return add(fmt::format("VERTEX_POINT('',#{})", point(x, y, z))); }
    int line(double x, double y, double z) {
        int p = point(x, y, z);
        int d = dir(1, 0, 0);
        int v = add(fmt::format("VECTOR('',#{},1.)", d));
        return add(fmt::format("LINE('',#{},#{})", p, v));
    }
    // The line through two points, its direction of unit length.
    int lineThrough(double ax, double ay, double az, double bx, double by, double bz) {
        // The points must differ, or this divides by zero. From (0,0,0) to (3,4,0), l is 5 and the
        // direction (0.6,0.8,0).
        const double dx = bx - ax, dy = by - ay, dz = bz - az, l = std::sqrt(dx * dx + dy * dy + dz * dz);
        int p = point(ax, ay, az);
        int v = add(fmt::format("VECTOR('',#{},1.)", dir(dx / l, dy / l, dz / l)));
        return add(fmt::format("LINE('',#{},#{})", p, v));
    }
    int edge(int v1, int v2, int curve, bool sense = true) {
        return add(fmt::format("EDGE_CURVE('',#{},#{},#{},{})", v1, v2, curve, sense ? ".T." : ".F."));
    }
    int oriented(int edgeId, bool orientation = true) {
        return add(fmt::format("ORIENTED_EDGE('',*,*,#{},{})", edgeId, orientation ? ".T." : ".F."));
    }
    // One face on a surface, bounded by one loop, as a shell model of its
    // own in a representation of the context given.
    void faceModel(int loop, int surface, int context, const char* boundName = "FACE_OUTER_BOUND") {
        int bound = add(fmt::format("{}('',#{},.T.)", boundName, loop));
        int face = add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", bound, surface));
        int shell = add(fmt::format("OPEN_SHELL('',(#{}))", face));
        int model = add(fmt::format("SHELL_BASED_SURFACE_MODEL('',(#{}))", shell));
        add(fmt::format("SHAPE_REPRESENTATION('',(#{}),#{})", model, context));
    }
    std::string file() const {
        return "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n" + data +
               "ENDSEC;\nEND-ISO-10303-21;\n";
    }
};
