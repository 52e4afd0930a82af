#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/STEP/STEPExtractor.h"
#include "StepText.h"

using namespace quarn;

namespace {

struct Traced {
    Rect2 box = Rect2::empty;
    double area = 0;
    std::vector<Vec2> points;
};

Traced traced(const std::string& text, STEPOutlines::View view) {
    const auto r = STEPOutlines::extract(STEPFile::parse(text), view);
    Traced t;
    for (const auto& c : r.outline) {
        t.box = t.box.unionWith(c.bounds());
        const auto pts = c.flattened(true, 0.0005);
        t.area += points::signedArea(pts);
        t.points.insert(t.points.end(), pts.begin(), pts.end());
    }
    return t;
}

double distanceTo(const std::vector<Vec2>& pts, Vec2 p) {
    double best = INFINITY;
    for (std::size_t k = 0; k < pts.size(); ++k) {
        const Vec2 a = pts[k], ab = pts[(k + 1) % pts.size()] - a;
        const double l2 = ab.lengthSquared();
        const double t = l2 > 0 ? std::clamp((p - a).dot(ab) / l2, 0.0, 1.0) : 0;
        best = std::min(best, p.distance(a + ab * t));
    }
    return best;
}

// A cone's side, radius 18 at z 5 narrowing at 45 degrees to 12 at z 11, with
// a slot either side cut by planes along the axis: each slot's floor a
// hyperbola whose apex, at x = 13.901185, z = 9.098815, lies on the
// silhouette seen from the front. Reduced to the one face from a robot arm's
// FreeCAD export, its parameter curves left out.
const char* const coneSlotFace = R"(#108=VERTEX_POINT('',#109);
#109=CARTESIAN_POINT('',(11.621176534619,-2.991363560524,11.));
#135=EDGE_CURVE('',#108,#136,#138,.T.);
#136=VERTEX_POINT('',#137);
#137=CARTESIAN_POINT('',(-11.62117653461,-2.991363560524,11.));
#138=SURFACE_CURVE('',#139,(),.PCURVE_S1.);
#139=CIRCLE('',#140,12.);
#140=AXIS2_PLACEMENT_3D('',#141,#142,#143);
#141=CARTESIAN_POINT('',(0.,7.33E-15,11.));
#142=DIRECTION('',(0.,-6.7E-16,-1.));
#143=DIRECTION('',(1.,0.,0.));
#152=CONICAL_SURFACE('',#153,17.999999999328,0.785398163341);
#153=AXIS2_PLACEMENT_3D('',#154,#155,#156);
#154=CARTESIAN_POINT('',(0.,3.33E-15,5.));
#155=DIRECTION('',(-0.,-6.7E-16,-1.));
#156=DIRECTION('',(1.,0.,0.));
#276=VERTEX_POINT('',#277);
#277=CARTESIAN_POINT('',(-11.62117653461,2.991363560524,11.));
#303=EDGE_CURVE('',#276,#304,#306,.T.);
#304=VERTEX_POINT('',#305);
#305=CARTESIAN_POINT('',(11.621176534619,2.991363560524,11.));
#306=SURFACE_CURVE('',#307,(),.PCURVE_S1.);
#307=CIRCLE('',#308,12.);
#308=AXIS2_PLACEMENT_3D('',#309,#310,#311);
#309=CARTESIAN_POINT('',(0.,7.33E-15,11.));
#310=DIRECTION('',(0.,-6.7E-16,-1.));
#311=DIRECTION('',(1.,0.,0.));
#598=VERTEX_POINT('',#599);
#599=CARTESIAN_POINT('',(13.901185102678,-1.675,8.998265383704));
#625=EDGE_CURVE('',#108,#598,#626,.T.);
#626=SURFACE_CURVE('',#627,(),.PCURVE_S1.);
#627=HYPERBOLA('',#628,8.401185103619,8.401185102678);
#628=AXIS2_PLACEMENT_3D('',#629,#630,#631);
#629=CARTESIAN_POINT('',(4.200592551339,-7.275639720814, 23.000000001345));
#630=DIRECTION('',(0.5,-0.866025403784,1.73E-15));
#631=DIRECTION('',(-1.025403784455E-18,-1.998223948547E-15,-1.));
#866=EDGE_CURVE('',#867,#304,#869,.T.);
#867=VERTEX_POINT('',#868);
#868=CARTESIAN_POINT('',(13.901185102678,1.675,8.998265383703));
#869=SURFACE_CURVE('',#870,(),.PCURVE_S1.);
#870=HYPERBOLA('',#871,8.401185103619,8.401185102678);
#871=AXIS2_PLACEMENT_3D('',#872,#873,#874);
#872=CARTESIAN_POINT('',(4.200592551339,7.275639720814,23.000000001345 ));
#873=DIRECTION('',(0.5,0.866025403784,-1.73E-15));
#874=DIRECTION('',(1.025403784442E-18,-1.998223948547E-15,-1.));
#938=ADVANCED_FACE('',(#939),#152,.T.);
#939=FACE_BOUND('',#940,.F.);
#940=EDGE_LOOP('',(#941,#969,#990,#1015,#1016,#1017,#1044,#1076,#1101, #1102,#1103,#1128));
#941=ORIENTED_EDGE('',*,*,#942,.T.);
#942=EDGE_CURVE('',#943,#943,#945,.T.);
#943=VERTEX_POINT('',#944);
#944=CARTESIAN_POINT('',(17.999999999328,1.8E-14,5.));
#945=SURFACE_CURVE('',#946,(),.PCURVE_S1.);
#946=CIRCLE('',#947,17.999999999328);
#947=AXIS2_PLACEMENT_3D('',#948,#949,#950);
#948=CARTESIAN_POINT('',(0.,3.33E-15,5.));
#949=DIRECTION('',(0.,-6.7E-16,-1.));
#950=DIRECTION('',(1.,0.,0.));
#969=ORIENTED_EDGE('',*,*,#970,.T.);
#970=EDGE_CURVE('',#943,#971,#973,.T.);
#971=VERTEX_POINT('',#972);
#972=CARTESIAN_POINT('',(13.901185102678,3.2E-14,9.098814897109));
#973=SEAM_CURVE('',#974,(),.PCURVE_S1.);
#974=LINE('',#975,#976);
#975=CARTESIAN_POINT('',(17.999999999328,1.11E-15,5.));
#976=VECTOR('',#977,1.);
#977=DIRECTION('',(-0.707106781147,1.6E-16,0.707106781226));
#990=ORIENTED_EDGE('',*,*,#991,.T.);
#991=EDGE_CURVE('',#971,#867,#992,.T.);
#992=SURFACE_CURVE('',#993,(),.PCURVE_S1.);
#993=HYPERBOLA('',#994,13.901185104236,13.901185102678);
#994=AXIS2_PLACEMENT_3D('',#995,#996,#997);
#995=CARTESIAN_POINT('',(13.901185102678,-8.0909E-13,23.000000001345) );
#996=DIRECTION('',(1.,-6.151E-14,0.));
#997=DIRECTION('',(-1.2302E-28,-2.E-15,-1.));
#1015=ORIENTED_EDGE('',*,*,#866,.T.);
#1016=ORIENTED_EDGE('',*,*,#303,.F.);
#1017=ORIENTED_EDGE('',*,*,#1018,.T.);
#1018=EDGE_CURVE('',#276,#1019,#1021,.T.);
#1019=VERTEX_POINT('',#1020);
#1020=CARTESIAN_POINT('',(-13.90118510267,1.675,8.998265383703));
#1021=SURFACE_CURVE('',#1022,(),.PCURVE_S1.);
#1022=HYPERBOLA('',#1023,8.401185103619,8.401185102678);
#1023=AXIS2_PLACEMENT_3D('',#1024,#1025,#1026);
#1024=CARTESIAN_POINT('',(-4.200592551339,7.275639720814, 23.000000001345));
#1025=DIRECTION('',(-0.5,0.866025403784,-1.73E-15));
#1026=DIRECTION('',(-1.025403784449E-18,-1.998223948547E-15,-1.));
#1044=ORIENTED_EDGE('',*,*,#1045,.T.);
#1045=EDGE_CURVE('',#1019,#1046,#1048,.T.);
#1046=VERTEX_POINT('',#1047);
#1047=CARTESIAN_POINT('',(-13.90118510267,-1.675,8.998265383703));
#1048=SURFACE_CURVE('',#1049,(),.PCURVE_S1.);
#1049=HYPERBOLA('',#1050,13.901185104236,13.901185102678);
#1050=AXIS2_PLACEMENT_3D('',#1051,#1052,#1053);
#1051=CARTESIAN_POINT('',(-13.90118510267,2.2287E-13,23.000000001345) );
#1052=DIRECTION('',(-1.,1.273E-14,0.));
#1053=DIRECTION('',(-2.546E-29,-2.E-15,-1.));
#1076=ORIENTED_EDGE('',*,*,#1077,.T.);
#1077=EDGE_CURVE('',#1046,#136,#1078,.T.);
#1078=SURFACE_CURVE('',#1079,(),.PCURVE_S1.);
#1079=HYPERBOLA('',#1080,8.40118510362,8.401185102678);
#1080=AXIS2_PLACEMENT_3D('',#1081,#1082,#1083);
#1081=CARTESIAN_POINT('',(-4.200592551339,-7.275639720814, 23.000000001345));
#1082=DIRECTION('',(-0.5,-0.866025403784,1.73E-15));
#1083=DIRECTION('',(1.02540378443E-18,-1.998223948547E-15,-1.));
#1101=ORIENTED_EDGE('',*,*,#135,.F.);
#1102=ORIENTED_EDGE('',*,*,#625,.T.);
#1103=ORIENTED_EDGE('',*,*,#1104,.T.);
#1104=EDGE_CURVE('',#598,#971,#1105,.T.);
#1105=SURFACE_CURVE('',#1106,(),.PCURVE_S1.);
#1106=HYPERBOLA('',#1107,13.901185104236,13.901185102678);
#1107=AXIS2_PLACEMENT_3D('',#1108,#1109,#1110);
#1108=CARTESIAN_POINT('',(13.901185102678,-8.0909E-13,23.000000001345) );
#1109=DIRECTION('',(1.,-6.151E-14,0.));
#1110=DIRECTION('',(-1.2302E-28,-2.E-15,-1.));
#1128=ORIENTED_EDGE('',*,*,#970,.F.);
#4016=( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#4020)) GLOBAL_UNIT_ASSIGNED_CONTEXT((#4017,#4018,#4019)) REPRESENTATION_CONTEXT ('Context #1','3D Context with UNIT and UNCERTAINTY') );
#4017=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );
#4018=( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );
#4019=( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() );
#4020=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(2.E-07),#4017, 'distance_accuracy_value','confusion accuracy');
#4034=OPEN_SHELL('',(#938));
#4035=SHELL_BASED_SURFACE_MODEL('',(#4034));
#4036=SHAPE_REPRESENTATION('',(#4035),#4016);
)";

// A cylinder's wall, radius 25 from z 0 to 13.719, with a hole round
// (0, -25, 7.65) of radius 2.95 where the wall is seen edge-on from the right.
// Its three edges share one closed curve starting at the hole's side: the
// last runs from the hole's foot up to the curve's seam. Reduced from the
// same arm's export to the face and that one of its holes.
const char* const wallWithHoleAtItsSeam = R"(#632=VERTEX_POINT('',#633);
#633=CARTESIAN_POINT('',(25.,3.7E-14,13.71921205698));
#653=EDGE_CURVE('',#632,#632,#654,.T.);
#654=SURFACE_CURVE('',#655,(),.PCURVE_S1.);
#655=CIRCLE('',#656,25.);
#656=AXIS2_PLACEMENT_3D('',#657,#658,#659);
#657=CARTESIAN_POINT('',(0.,9.14E-15,13.71921205698));
#658=DIRECTION('',(0.,-6.7E-16,-1.));
#659=DIRECTION('',(1.,0.,0.));
#667=CYLINDRICAL_SURFACE('',#668,25.);
#668=AXIS2_PLACEMENT_3D('',#669,#670,#671);
#669=CARTESIAN_POINT('',(0.,0.,0.));
#670=DIRECTION('',(0.,6.7E-16,1.));
#671=DIRECTION('',(1.,0.,0.));
#1782=ADVANCED_FACE('',(#1783,#2174),#667,.T.);
#1783=FACE_BOUND('',#1784,.F.);
#1784=EDGE_LOOP('',(#1785,#1813,#1832,#1833));
#1785=ORIENTED_EDGE('',*,*,#1786,.T.);
#1786=EDGE_CURVE('',#1787,#1787,#1789,.T.);
#1787=VERTEX_POINT('',#1788);
#1788=CARTESIAN_POINT('',(25.,0.,0.));
#1789=SURFACE_CURVE('',#1790,(),.PCURVE_S1.);
#1790=CIRCLE('',#1791,25.);
#1791=AXIS2_PLACEMENT_3D('',#1792,#1793,#1794);
#1792=CARTESIAN_POINT('',(0.,0.,0.));
#1793=DIRECTION('',(0.,-6.7E-16,-1.));
#1794=DIRECTION('',(1.,0.,0.));
#1813=ORIENTED_EDGE('',*,*,#1814,.T.);
#1814=EDGE_CURVE('',#1787,#632,#1815,.T.);
#1815=SEAM_CURVE('',#1816,(),.PCURVE_S1.);
#1816=LINE('',#1817,#1818);
#1817=CARTESIAN_POINT('',(25.,0.,0.));
#1818=VECTOR('',#1819,1.);
#1819=DIRECTION('',(0.,2.2E-16,1.));
#1832=ORIENTED_EDGE('',*,*,#653,.F.);
#1833=ORIENTED_EDGE('',*,*,#1814,.F.);
#2174=FACE_BOUND('',#2175,.F.);
#2175=EDGE_LOOP('',(#2176,#2294,#2419));
#2176=ORIENTED_EDGE('',*,*,#2177,.T.);
#2177=EDGE_CURVE('',#2178,#2180,#2182,.T.);
#2178=VERTEX_POINT('',#2179);
#2179=CARTESIAN_POINT('',(2.95,-24.82533987682,7.65));
#2180=VERTEX_POINT('',#2181);
#2181=CARTESIAN_POINT('',(0.,-25.,10.6));
#2182=SURFACE_CURVE('',#2183,(),.PCURVE_S1.);
#2183=B_SPLINE_CURVE_WITH_KNOTS('',8,(#2184,#2185,#2186,#2187,#2188, #2189,#2190,#2191,#2192,#2193,#2194,#2195,#2196,#2197,#2198,#2199, #2200,#2201,#2202,#2203,#2204,#2205,#2206,#2207,#2208,#2209,#2210, #2211,#2212,#2213,#2214,#2215,#2216,#2217,#2218,#2219,#2220,#2221, #2222,#2223,#2224,#2225,#2226,#2227,#2228,#2229,#2230,#2231,#2232, #2233,#2234),.UNSPECIFIED.,.T.,.F.,(9,7,7,7,7,7,7,9),(0., 0.128783672367,0.240857216518,0.425806415363,0.543974232435, 0.670283854453,0.817552393262,1.),.UNSPECIFIED.);
#2184=CARTESIAN_POINT('',(2.95,-24.82533987682,7.65));
#2185=CARTESIAN_POINT('',(2.949999973588,-24.82533987996, 7.914120546105));
#2186=CARTESIAN_POINT('',(2.9229753234,-24.82855118977,8.177964702162) );
#2187=CARTESIAN_POINT('',(2.869019922769,-24.83496285892, 8.440058600051));
#2188=CARTESIAN_POINT('',(2.787703603805,-24.84445840588, 8.698789298689));
#2189=CARTESIAN_POINT('',(2.678168269536,-24.85680920824, 8.952213492091));
#2190=CARTESIAN_POINT('',(2.53922884715,-24.87162458725,9.197831204182 ));
#2191=CARTESIAN_POINT('',(2.369501778623,-24.88828119876, 9.432294334258));
#2192=CARTESIAN_POINT('',(1.991865276743,-24.92114731657, 9.841365096653));
#2193=CARTESIAN_POINT('',(1.788209685245,-24.93744409148, 10.023645673001));
#2194=CARTESIAN_POINT('',(1.556846065599,-24.9539338724, 10.190863561644));
#2195=CARTESIAN_POINT('',(1.299356916283,-24.96952591734, 10.336598481798));
#2196=CARTESIAN_POINT('',(1.018516875238,-24.98296818717, 10.455055757111));
#2197=CARTESIAN_POINT('',(0.718136739442,-24.99305624585, 10.541106395892));
#2198=CARTESIAN_POINT('',(0.402943926693,-24.99885759943, 10.590315437646));
#2199=CARTESIAN_POINT('',(-0.45683217152,-25.00155835995, 10.613211239718));
#2200=CARTESIAN_POINT('',(-0.963117267941,-24.99004576335, 10.515540078296));
#2201=CARTESIAN_POINT('',(-1.420461131541,-24.96777417002, 10.328678737507));
#2202=CARTESIAN_POINT('',(-1.818050047962,-24.93968484672, 10.072676686675));
#2203=CARTESIAN_POINT('',(-2.149482027471,-24.91071029688, 9.766626851046));
#2204=CARTESIAN_POINT('',(-2.412807570852,-24.88469358436, 9.428579811055));
#2205=CARTESIAN_POINT('',(-2.61000926268,-24.86376822275, 9.075755519581));
#2206=CARTESIAN_POINT('',(-2.835250127033,-24.83886392918, 8.49970478848));
#2207=CARTESIAN_POINT('',(-2.900714386671,-24.83126675849, 8.270428234876));
#2208=CARTESIAN_POINT('',(-2.944512872275,-24.82602529305, 8.038072892536));
#2209=CARTESIAN_POINT('',(-2.967094805188,-24.82328080255, 7.80397980206));
#2210=CARTESIAN_POINT('',(-2.968678806689,-24.82309573906, 7.569327449692));
#2211=CARTESIAN_POINT('',(-2.949248777193,-24.8254644109, 7.335251870787));
#2212=CARTESIAN_POINT('',(-2.908547106205,-24.8303102876, 7.102961595328));
#2213=CARTESIAN_POINT('',(-2.779278294967,-24.84512288597, 6.628947228009));
#2214=CARTESIAN_POINT('',(-2.687622418784,-24.85541744714, 6.38773310233));
#2215=CARTESIAN_POINT('',(-2.570452515555,-24.86815755938, 6.151763667171));
#2216=CARTESIAN_POINT('',(-2.426792278526,-24.88303057523, 5.923093673848));
#2217=CARTESIAN_POINT('',(-2.255466243536,-24.89957395232, 5.704412249351));
#2218=CARTESIAN_POINT('',(-2.055263463647,-24.91710268028, 5.499228111825));
#2219=CARTESIAN_POINT('',(-1.825174278502,-24.93465120549, 5.312134111205));
#2220=CARTESIAN_POINT('',(-1.261094753399,-24.97002611322, 4.959193893003));
#2221=CARTESIAN_POINT('',(-0.905670799308,-24.98807600012, 4.795436686831));
#2222=CARTESIAN_POINT('',(-0.509591400904,-25.0019170958, 4.682068208384));
#2223=CARTESIAN_POINT('',(-8.972909790653E-02,-25.00826075451, 4.633861666914));
#2224=CARTESIAN_POINT('',(0.333283042857,-25.0051710588,4.656454503333 ));
#2225=CARTESIAN_POINT('',(0.738578133333,-24.99392527384, 4.746507401395));
#2226=CARTESIAN_POINT('',(1.108155591822,-24.97750075158, 4.891490540482));
#2227=CARTESIAN_POINT('',(1.827438434263,-24.9363069238,5.289917421409 ));
#2228=CARTESIAN_POINT('',(2.161192868963,-24.90991470576, 5.566473285562));
#2229=CARTESIAN_POINT('',(2.431503284623,-24.88396703403, 5.879111300123));
#2230=CARTESIAN_POINT('',(2.642076480732,-24.86133552523, 6.214965822776));
#2231=CARTESIAN_POINT('',(2.796776214658,-24.84354565251, 6.565163097033));
#2232=CARTESIAN_POINT('',(2.898793585715,-24.83142511656, 6.923675928732));
#2233=CARTESIAN_POINT('',(2.949999963644,-24.82533988114, 7.286441188451));
#2234=CARTESIAN_POINT('',(2.95,-24.82533987682,7.65));
#2294=ORIENTED_EDGE('',*,*,#2295,.T.);
#2295=EDGE_CURVE('',#2180,#2296,#2298,.T.);
#2296=VERTEX_POINT('',#2297);
#2297=CARTESIAN_POINT('',(-1.E-15,-25.,4.7));
#2298=SURFACE_CURVE('',#2299,(),.PCURVE_S1.);
#2299=B_SPLINE_CURVE_WITH_KNOTS('',8,(#2300,#2301,#2302,#2303,#2304, #2305,#2306,#2307,#2308,#2309,#2310,#2311,#2312,#2313,#2314,#2315, #2316,#2317,#2318,#2319,#2320,#2321,#2322,#2323,#2324,#2325,#2326, #2327,#2328,#2329,#2330,#2331,#2332,#2333,#2334,#2335,#2336,#2337, #2338,#2339,#2340,#2341,#2342,#2343,#2344,#2345,#2346,#2347,#2348, #2349,#2350),.UNSPECIFIED.,.T.,.F.,(9,7,7,7,7,7,7,9),(0., 0.128783672367,0.240857216518,0.425806415363,0.543974232435, 0.670283854453,0.817552393262,1.),.UNSPECIFIED.);
#2300=CARTESIAN_POINT('',(2.95,-24.82533987682,7.65));
#2301=CARTESIAN_POINT('',(2.949999973588,-24.82533987996, 7.914120546105));
#2302=CARTESIAN_POINT('',(2.9229753234,-24.82855118977,8.177964702162) );
#2303=CARTESIAN_POINT('',(2.869019922769,-24.83496285892, 8.440058600051));
#2304=CARTESIAN_POINT('',(2.787703603805,-24.84445840588, 8.698789298689));
#2305=CARTESIAN_POINT('',(2.678168269536,-24.85680920824, 8.952213492091));
#2306=CARTESIAN_POINT('',(2.53922884715,-24.87162458725,9.197831204182 ));
#2307=CARTESIAN_POINT('',(2.369501778623,-24.88828119876, 9.432294334258));
#2308=CARTESIAN_POINT('',(1.991865276743,-24.92114731657, 9.841365096653));
#2309=CARTESIAN_POINT('',(1.788209685245,-24.93744409148, 10.023645673001));
#2310=CARTESIAN_POINT('',(1.556846065599,-24.9539338724, 10.190863561644));
#2311=CARTESIAN_POINT('',(1.299356916283,-24.96952591734, 10.336598481798));
#2312=CARTESIAN_POINT('',(1.018516875238,-24.98296818717, 10.455055757111));
#2313=CARTESIAN_POINT('',(0.718136739442,-24.99305624585, 10.541106395892));
#2314=CARTESIAN_POINT('',(0.402943926693,-24.99885759943, 10.590315437646));
#2315=CARTESIAN_POINT('',(-0.45683217152,-25.00155835995, 10.613211239718));
#2316=CARTESIAN_POINT('',(-0.963117267941,-24.99004576335, 10.515540078296));
#2317=CARTESIAN_POINT('',(-1.420461131541,-24.96777417002, 10.328678737507));
#2318=CARTESIAN_POINT('',(-1.818050047962,-24.93968484672, 10.072676686675));
#2319=CARTESIAN_POINT('',(-2.149482027471,-24.91071029688, 9.766626851046));
#2320=CARTESIAN_POINT('',(-2.412807570852,-24.88469358436, 9.428579811055));
#2321=CARTESIAN_POINT('',(-2.61000926268,-24.86376822275, 9.075755519581));
#2322=CARTESIAN_POINT('',(-2.835250127033,-24.83886392918, 8.49970478848));
#2323=CARTESIAN_POINT('',(-2.900714386671,-24.83126675849, 8.270428234876));
#2324=CARTESIAN_POINT('',(-2.944512872275,-24.82602529305, 8.038072892536));
#2325=CARTESIAN_POINT('',(-2.967094805188,-24.82328080255, 7.80397980206));
#2326=CARTESIAN_POINT('',(-2.968678806689,-24.82309573906, 7.569327449692));
#2327=CARTESIAN_POINT('',(-2.949248777193,-24.8254644109, 7.335251870787));
#2328=CARTESIAN_POINT('',(-2.908547106205,-24.8303102876, 7.102961595328));
#2329=CARTESIAN_POINT('',(-2.779278294967,-24.84512288597, 6.628947228009));
#2330=CARTESIAN_POINT('',(-2.687622418784,-24.85541744714, 6.38773310233));
#2331=CARTESIAN_POINT('',(-2.570452515555,-24.86815755938, 6.151763667171));
#2332=CARTESIAN_POINT('',(-2.426792278526,-24.88303057523, 5.923093673848));
#2333=CARTESIAN_POINT('',(-2.255466243536,-24.89957395232, 5.704412249351));
#2334=CARTESIAN_POINT('',(-2.055263463647,-24.91710268028, 5.499228111825));
#2335=CARTESIAN_POINT('',(-1.825174278502,-24.93465120549, 5.312134111205));
#2336=CARTESIAN_POINT('',(-1.261094753399,-24.97002611322, 4.959193893003));
#2337=CARTESIAN_POINT('',(-0.905670799308,-24.98807600012, 4.795436686831));
#2338=CARTESIAN_POINT('',(-0.509591400904,-25.0019170958, 4.682068208384));
#2339=CARTESIAN_POINT('',(-8.972909790653E-02,-25.00826075451, 4.633861666914));
#2340=CARTESIAN_POINT('',(0.333283042857,-25.0051710588,4.656454503333 ));
#2341=CARTESIAN_POINT('',(0.738578133333,-24.99392527384, 4.746507401395));
#2342=CARTESIAN_POINT('',(1.108155591822,-24.97750075158, 4.891490540482));
#2343=CARTESIAN_POINT('',(1.827438434263,-24.9363069238,5.289917421409 ));
#2344=CARTESIAN_POINT('',(2.161192868963,-24.90991470576, 5.566473285562));
#2345=CARTESIAN_POINT('',(2.431503284623,-24.88396703403, 5.879111300123));
#2346=CARTESIAN_POINT('',(2.642076480732,-24.86133552523, 6.214965822776));
#2347=CARTESIAN_POINT('',(2.796776214658,-24.84354565251, 6.565163097033));
#2348=CARTESIAN_POINT('',(2.898793585715,-24.83142511656, 6.923675928732));
#2349=CARTESIAN_POINT('',(2.949999963644,-24.82533988114, 7.286441188451));
#2350=CARTESIAN_POINT('',(2.95,-24.82533987682,7.65));
#2419=ORIENTED_EDGE('',*,*,#2420,.T.);
#2420=EDGE_CURVE('',#2296,#2178,#2421,.T.);
#2421=SURFACE_CURVE('',#2422,(),.PCURVE_S1.);
#2422=B_SPLINE_CURVE_WITH_KNOTS('',8,(#2423,#2424,#2425,#2426,#2427, #2428,#2429,#2430,#2431,#2432,#2433,#2434,#2435,#2436,#2437,#2438, #2439,#2440,#2441,#2442,#2443,#2444,#2445,#2446,#2447,#2448,#2449, #2450,#2451,#2452,#2453,#2454,#2455,#2456,#2457,#2458,#2459,#2460, #2461,#2462,#2463,#2464,#2465,#2466,#2467,#2468,#2469,#2470,#2471, #2472,#2473),.UNSPECIFIED.,.T.,.F.,(9,7,7,7,7,7,7,9),(0., 0.128783672367,0.240857216518,0.425806415363,0.543974232435, 0.670283854453,0.817552393262,1.),.UNSPECIFIED.);
#2423=CARTESIAN_POINT('',(2.95,-24.82533987682,7.65));
#2424=CARTESIAN_POINT('',(2.949999973588,-24.82533987996, 7.914120546105));
#2425=CARTESIAN_POINT('',(2.9229753234,-24.82855118977,8.177964702162) );
#2426=CARTESIAN_POINT('',(2.869019922769,-24.83496285892, 8.440058600051));
#2427=CARTESIAN_POINT('',(2.787703603805,-24.84445840588, 8.698789298689));
#2428=CARTESIAN_POINT('',(2.678168269536,-24.85680920824, 8.952213492091));
#2429=CARTESIAN_POINT('',(2.53922884715,-24.87162458725,9.197831204182 ));
#2430=CARTESIAN_POINT('',(2.369501778623,-24.88828119876, 9.432294334258));
#2431=CARTESIAN_POINT('',(1.991865276743,-24.92114731657, 9.841365096653));
#2432=CARTESIAN_POINT('',(1.788209685245,-24.93744409148, 10.023645673001));
#2433=CARTESIAN_POINT('',(1.556846065599,-24.9539338724, 10.190863561644));
#2434=CARTESIAN_POINT('',(1.299356916283,-24.96952591734, 10.336598481798));
#2435=CARTESIAN_POINT('',(1.018516875238,-24.98296818717, 10.455055757111));
#2436=CARTESIAN_POINT('',(0.718136739442,-24.99305624585, 10.541106395892));
#2437=CARTESIAN_POINT('',(0.402943926693,-24.99885759943, 10.590315437646));
#2438=CARTESIAN_POINT('',(-0.45683217152,-25.00155835995, 10.613211239718));
#2439=CARTESIAN_POINT('',(-0.963117267941,-24.99004576335, 10.515540078296));
#2440=CARTESIAN_POINT('',(-1.420461131541,-24.96777417002, 10.328678737507));
#2441=CARTESIAN_POINT('',(-1.818050047962,-24.93968484672, 10.072676686675));
#2442=CARTESIAN_POINT('',(-2.149482027471,-24.91071029688, 9.766626851046));
#2443=CARTESIAN_POINT('',(-2.412807570852,-24.88469358436, 9.428579811055));
#2444=CARTESIAN_POINT('',(-2.61000926268,-24.86376822275, 9.075755519581));
#2445=CARTESIAN_POINT('',(-2.835250127033,-24.83886392918, 8.49970478848));
#2446=CARTESIAN_POINT('',(-2.900714386671,-24.83126675849, 8.270428234876));
#2447=CARTESIAN_POINT('',(-2.944512872275,-24.82602529305, 8.038072892536));
#2448=CARTESIAN_POINT('',(-2.967094805188,-24.82328080255, 7.80397980206));
#2449=CARTESIAN_POINT('',(-2.968678806689,-24.82309573906, 7.569327449692));
#2450=CARTESIAN_POINT('',(-2.949248777193,-24.8254644109, 7.335251870787));
#2451=CARTESIAN_POINT('',(-2.908547106205,-24.8303102876, 7.102961595328));
#2452=CARTESIAN_POINT('',(-2.779278294967,-24.84512288597, 6.628947228009));
#2453=CARTESIAN_POINT('',(-2.687622418784,-24.85541744714, 6.38773310233));
#2454=CARTESIAN_POINT('',(-2.570452515555,-24.86815755938, 6.151763667171));
#2455=CARTESIAN_POINT('',(-2.426792278526,-24.88303057523, 5.923093673848));
#2456=CARTESIAN_POINT('',(-2.255466243536,-24.89957395232, 5.704412249351));
#2457=CARTESIAN_POINT('',(-2.055263463647,-24.91710268028, 5.499228111825));
#2458=CARTESIAN_POINT('',(-1.825174278502,-24.93465120549, 5.312134111205));
#2459=CARTESIAN_POINT('',(-1.261094753399,-24.97002611322, 4.959193893003));
#2460=CARTESIAN_POINT('',(-0.905670799308,-24.98807600012, 4.795436686831));
#2461=CARTESIAN_POINT('',(-0.509591400904,-25.0019170958, 4.682068208384));
#2462=CARTESIAN_POINT('',(-8.972909790653E-02,-25.00826075451, 4.633861666914));
#2463=CARTESIAN_POINT('',(0.333283042857,-25.0051710588,4.656454503333 ));
#2464=CARTESIAN_POINT('',(0.738578133333,-24.99392527384, 4.746507401395));
#2465=CARTESIAN_POINT('',(1.108155591822,-24.97750075158, 4.891490540482));
#2466=CARTESIAN_POINT('',(1.827438434263,-24.9363069238,5.289917421409 ));
#2467=CARTESIAN_POINT('',(2.161192868963,-24.90991470576, 5.566473285562));
#2468=CARTESIAN_POINT('',(2.431503284623,-24.88396703403, 5.879111300123));
#2469=CARTESIAN_POINT('',(2.642076480732,-24.86133552523, 6.214965822776));
#2470=CARTESIAN_POINT('',(2.796776214658,-24.84354565251, 6.565163097033));
#2471=CARTESIAN_POINT('',(2.898793585715,-24.83142511656, 6.923675928732));
#2472=CARTESIAN_POINT('',(2.949999963644,-24.82533988114, 7.286441188451));
#2473=CARTESIAN_POINT('',(2.95,-24.82533987682,7.65));
#3446=( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#3450)) GLOBAL_UNIT_ASSIGNED_CONTEXT((#3447,#3448,#3449)) REPRESENTATION_CONTEXT ('Context #1','3D Context with UNIT and UNCERTAINTY') );
#3447=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );
#3448=( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );
#3449=( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() );
#3450=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#3447, 'distance_accuracy_value','confusion accuracy');
#3464=OPEN_SHELL('',(#1782));
#3465=SHELL_BASED_SURFACE_MODEL('',(#3464));
#3466=SHAPE_REPRESENTATION('',(#3465),#3446);
)";

std::string file(const std::string& data) {
    return "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n" + data +
           "ENDSEC;\nEND-ISO-10303-21;\n";
}

// Rows reduced from real files whose outlines came short of the part.
TEST(StepFaceEdges, OutlinesReachTheirPart) {
    {
        SCOPED_TRACE("a cone's silhouette meets the hyperbolas of the slots in its side");
        const auto t = traced(file(coneSlotFace), STEPOutlines::View::front);
        EXPECT_NEAR(t.box.width(), 36, 1e-6);
        EXPECT_NEAR(t.box.height(), 6, 1e-6);
        // The silhouette's ends, where the slots' floors reach it.
        for (const Vec2 p : {Vec2{-18, 5}, Vec2{18, 5}, Vec2{-13.901185, 9.098815}, Vec2{13.901185, 9.098815}})
            EXPECT_LT(distanceTo(t.points, p), 1e-3) << p.x << ", " << p.y;
        // The trapezoid less the slots' corners.
        EXPECT_GT(t.area, 178);
        EXPECT_LT(t.area, 180);
    }
    {
        SCOPED_TRACE("a hole's edge up to its closed curve's seam follows the hole");
        const auto t = traced(file(wallWithHoleAtItsSeam), STEPOutlines::View::right);
        EXPECT_NEAR(t.box.width(), 50, 1e-6);
        EXPECT_NEAR(t.box.height(), 13.719212, 1e-6);
        // The hole takes at most its depth into the wall, 0.175, over its height.
        EXPECT_LE(t.area, 50 * 13.719212 + 1e-6);
        EXPECT_GT(t.area, 50 * 13.719212 - (25 - std::sqrt(25 * 25 - 2.95 * 2.95)) * 5.9 - 1e-3);
    }
}

} // namespace

namespace {

// A face of 4 × 8 mm on the crown of a bicubic vault 1,400 mm across, whose
// sides fold back in under it: the surface's own silhouette seen from above
// runs 400 mm off, and the face's loop covers a sliver of one sample cell.
// Its knots run from -5 to 1.7 and -2.1 to 2.9, the loop about the middle of
// each. Cut, the same patch with its knots and net cut to the loop.
std::string smallFaceOnAWideVault(double scale, double turn, bool cut) {
    StepText t;
    int context = t.add("(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#2))REPRESENTATION_CONTEXT('',''))");
    t.add("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))");
    std::array<double, 4> xs{-350, -700, 700, 350}, zs{0, 300, 300, 0}, ys{-350, -120, 120, 350};
    const double c = std::cos(turn), s = std::sin(turn);
    auto placed = [&](double x, double y, double z) {
        return std::array<double, 3>{(c * x - s * y) * scale, (s * x + c * y) * scale, z * scale};
    };
    // The vault's x and y run apart, x and z along u and y along v: the
    // Bernstein sums of each, and the blossom that cuts one.
    auto along = [](const std::array<double, 4>& v, double u) {
        const double w = 1 - u;
        return w * w * w * v[0] + 3 * u * w * w * v[1] + 3 * u * u * w * v[2] + u * u * u * v[3];
    };
    auto blossom = [](std::array<double, 4> v, std::array<double, 3> ts) {
        for (int level = 0; level < 3; ++level)
            for (int k = 0; k + level < 3; ++k)
                v[std::size_t(k)] = v[std::size_t(k)] * (1 - ts[std::size_t(level)]) + v[std::size_t(k) + 1] * ts[std::size_t(level)];
        return v[0];
    };
    auto cutTo = [&](const std::array<double, 4>& v, double a, double b) {
        return std::array<double, 4>{blossom(v, {a, a, a}), blossom(v, {a, a, b}), blossom(v, {a, b, b}),
                                     blossom(v, {b, b, b})};
    };
    auto paramOf = [&](const std::array<double, 4>& v, double x) {
        double lo = 0.3, hi = 0.7;
        for (int k = 0; k < 80; ++k) (along(v, (lo + hi) / 2) < x ? lo : hi) = (lo + hi) / 2;
        return (lo + hi) / 2;
    };
    const double ua = paramOf(xs, -2), ub = paramOf(xs, 2), va = paramOf(ys, -4), vb = paramOf(ys, 4);
    std::vector<int> cornerPoints;
    for (auto [u, v] : {std::pair{ua, va}, {ub, va}, {ub, vb}, {ua, vb}}) {
        const auto p = placed(along(xs, u), along(ys, v), along(zs, u));
        cornerPoints.push_back(t.point(p[0], p[1], p[2]));
    }
    if (cut) xs = cutTo(xs, ua, ub), zs = cutTo(zs, ua, ub), ys = cutTo(ys, va, vb);
    std::string rows;
    for (std::size_t i = 0; i < 4; ++i) {
        rows += i ? ",(" : "(";
        for (std::size_t j = 0; j < 4; ++j) {
            const auto p = placed(xs[i], ys[j], zs[i]);
            rows += fmt::format("{}#{}", j ? "," : "", t.point(p[0], p[1], p[2]));
        }
        rows += ")";
    }
    int surface = t.add(fmt::format("B_SPLINE_SURFACE_WITH_KNOTS('',3,3,({}),.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),{},"
                                    ".UNSPECIFIED.)",
                                    rows, cut ? "(0.,1.),(0.,1.)" : "(-5.,1.7),(-2.1,2.9)"));
    std::vector<int> corners;
    for (int p : cornerPoints) corners.push_back(t.add(fmt::format("VERTEX_POINT('',#{})", p)));
    std::string edges;
    for (std::size_t k = 0; k < 4; ++k) {
        int curve = t.add(fmt::format("POLYLINE('',(#{},#{}))", cornerPoints[k], cornerPoints[(k + 1) % 4]));
        edges += fmt::format("{}#{}", k ? "," : "", t.oriented(t.edge(corners[k], corners[(k + 1) % 4], curve)));
    }
    t.faceModel(t.add(fmt::format("EDGE_LOOP('',({}))", edges)), surface, context);
    return t.file();
}

// A bicubic patch (its net in rows along u) over knots u0..u1 and v0..v1,
// and a face on it bounded by the parameter rectangle lu..hu by lv..hv, each
// side a polyline through 65 of the patch's own points, as writers sample
// their curves.
struct PatchFace {
    std::array<std::array<V3, 4>, 4> net;
    double u0, u1, v0, v1, lu, hu, lv, hv;

    V3 at(double u, double v) const {
        auto bernstein = [](double t) {
            const double s = 1 - t;
            return std::array<double, 4>{s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
        };
        const auto a = bernstein((u - u0) / (u1 - u0)), b = bernstein((v - v0) / (v1 - v0));
        V3 p{0, 0, 0};
        for (std::size_t i = 0; i < 4; ++i)
            for (std::size_t j = 0; j < 4; ++j) p = p + net[i][j] * (a[i] * b[j]);
        return p;
    }
    // The face seen from above, from a fine grid of its own points.
    Rect2 seen() const {
        Rect2 box = Rect2::empty;
        for (int i = 0; i <= 128; ++i)
            for (int j = 0; j <= 128; ++j) {
                const V3 p = at(lu + (hu - lu) * i / 128, lv + (hv - lv) * j / 128);
                box = box.including({p.x, p.y});
            }
        return box;
    }
    std::string file() const {
        StepText t;
        int context = t.add("(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#2))REPRESENTATION_CONTEXT('',''))");
        t.add("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))");
        std::string rows;
        for (std::size_t i = 0; i < 4; ++i) {
            rows += i ? ",(" : "(";
            for (std::size_t j = 0; j < 4; ++j) rows += fmt::format("{}#{}", j ? "," : "", t.point(net[i][j].x, net[i][j].y, net[i][j].z));
            rows += ")";
        }
        int surface = t.add(fmt::format("B_SPLINE_SURFACE_WITH_KNOTS('',3,3,({}),.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),"
                                        "({:.17g},{:.17g}),({:.17g},{:.17g}),.UNSPECIFIED.)",
                                        rows, u0, u1, v0, v1));
        const std::array<std::pair<double, double>, 4> corners{{{lu, lv}, {hu, lv}, {hu, hv}, {lu, hv}}};
        std::array<int, 4> points{}, vertices{};
        for (std::size_t k = 0; k < 4; ++k) {
            const V3 p = at(corners[k].first, corners[k].second);
            points[k] = t.point(p.x, p.y, p.z);
            vertices[k] = t.add(fmt::format("VERTEX_POINT('',#{})", points[k]));
        }
        std::string edges;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto [au, av] = corners[k];
            const auto [bu, bv] = corners[(k + 1) % 4];
            std::string ids = StepText::ref(points[k]), mults = "2", knots = "0.";
            for (int m = 1; m < 64; ++m) {
                const V3 p = at(au + (bu - au) * m / 64, av + (bv - av) * m / 64);
                ids += "," + StepText::ref(t.point(p.x, p.y, p.z));
                mults += ",1", knots += fmt::format(",{}.", m);
            }
            ids += "," + StepText::ref(points[(k + 1) % 4]);
            mults += ",2", knots += ",64.";
            int curve = t.add(fmt::format("B_SPLINE_CURVE_WITH_KNOTS('',1,({}),.UNSPECIFIED.,.F.,.F.,({}),({}),.UNSPECIFIED.)",
                                          ids, mults, knots));
            edges += fmt::format("{}#{}", k ? "," : "", t.oriented(t.edge(vertices[k], vertices[(k + 1) % 4], curve)));
        }
        t.faceModel(t.add(fmt::format("EDGE_LOOP('',({}))", edges)), surface, context);
        return t.file();
    }
};

// A net 1,000 mm across whose inner rows bulge half as far up and down, over
// knots -1..2 and 0..1, as a fuzzer made it.
PatchFace bulgingNet(double lu, double hu, double lv, double hv) {
    constexpr double third = 500.0 / 3;
    return {.net = {{{{{-500, -500, 0}, {-500, -third, 0}, {-1000, third, 1000}, {-250, 0, 0}}},
                     {{{third / 2, -1000, -515.625}, {325.52083333333337, -174.47916666666666, -515.625}, {third / 2, 4 * third, 0}, {2 * third, 500, 500}}},
                     {{{4 * third, -500, 500}, {4 * third, -third, 500}, {third, third, 0}, {third, 500, 0}}},
                     {{{500, -500, 0}, {500, -third, 0}, {500, third, 0}, {500, 500, 0}}}}},
            .u0 = -1, .u1 = 2, .v0 = 0, .v1 = 1, .lu = lu, .hu = hu, .lv = lv, .hv = hv};
}

// A net over knots 2.97..19.41 by 5.97..22.41, as a fuzzer made them, and a
// face in its corner at (u1, v1), a twentieth of them each way.
PatchFace cornerAtU1V1(const std::array<std::array<V3, 4>, 4>& net) {
    return {.net = net, .u0 = 2.96875, .u1 = 19.40625, .v0 = 5.96875, .v1 = 22.40625,
            .lu = 18.584375, .hu = 19.40625, .lv = 21.584375, .hv = 22.40625};
}

// A flat net 1,000 mm across, but for a corner 1.5 m below it, whose edge
// along v at u1 folds back over itself: its start at v0 lies 31 mm from its
// end, and the surface there passes over the part about the corner at
// (u1, v1), where the face lies.
PatchFace foldedNet() {
    constexpr double a = -174.47916666666666, b = 158.85416666666666, c = 492.1875, d = -507.8125, z = -15.625;
    return cornerAtU1V1({{{{{0, -109.375, -1500}, {-187.5, a, z}, {d, b, z}, {d, c, z}}},
                          {{{a, d, z}, {a, a, z}, {a, b, z}, {a, c, z}}},
                          {{{b, d, z}, {b, a, z}, {b, b, z}, {b, c, z}}},
                          {{{c, 460.9375, z}, {c, a, z}, {c, b, z}, {c, c, z}}}}});
}

// Flat nets whose rows near u1 fold back over one another, so that the
// surface about the corner at (u1, v1) lies on itself twice: one 1,000 mm
// across, its edge at u1 bulging out past its corner, and one 10 mm across
// whose second rows along v cross.
PatchFace foldedFlatNet() {
    constexpr double a = -174.47916666666666, b = 158.85416666666666, c = 492.1875, d = -507.8125, z = -15.625;
    return cornerAtU1V1({{{{{d, -500, 593.75}, {-328.125, -166.66666666666666, 296.875}, {d, b, z}, {d, c, z}}},
                          {{{a, d, z}, {a, a, z}, {a, b, z}, {a, c, z}}},
                          {{{b, d, z}, {b, a, z}, {b, b, z}, {b, c, z}}},
                          {{{c, d, z}, {c, a, z}, {500, 729.1666666666666, z}, {c, c, z}}}}});
}
// Flat nets whose edge at v0 or at u1 runs back over itself, so that the
// surface about it lies on itself twice, and a face on that edge.
PatchFace foldedAlongV0() {
    constexpr double a = -17.447916666666664, b = 15.885416666666666, c = 49.21875, d = -50.78125, z = -1.5625;
    PatchFace f = cornerAtU1V1({{{{{9.375, d, z}, {-76.5625, -18.229166666666664, z}, {d, 12.760416666666666, z}, {d, c, z}}},
                                 {{{-18.229166666666664, d, z}, {a, a, z}, {a, b, z}, {a, c, z}}},
                                 {{{b, d, z}, {b, a, z}, {b, b, z}, {b, c, z}}},
                                 {{{c, d, z}, {c, a, z}, {c, b, z}, {c, c, z}}}}});
    f.lu = f.u0, f.hu = 2.974508113355955, f.lv = f.v0, f.hv = 6.790625;
    return f;
}
PatchFace foldedAlongU1() {
    constexpr double a = 1.6666666666666665;
    return {.net = {{{{{1.796875, -5, 0}, {-5, -a, 0}, {-5, a, 0}, {-5, 5, 0}}},
                     {{{-a, -5, 0}, {-a, -a, 0}, {-a, a, 0}, {-a, 5, 0}}},
                     {{{11.197916666666668, -5, 0}, {a, -a, 0}, {a, a, 0}, {a, 5, 0}}},
                     {{{5, 4.53125, 0}, {5, -a, 0}, {5, a, 0}, {5, 5, 0}}}}},
            .u0 = -5, .u1 = -4.5, .v0 = -2, .v1 = -1.5,
            .lu = -4.525, .hu = -4.5, .lv = -1.5324509803921569, .hv = -1.507450980392157};
}
// And one whose corner at (u0, v0) is raised and its edge at u1 folds back.
PatchFace foldedNetRaisedAtU0V0() {
    constexpr double a = -174.47916666666666, b = 158.85416666666666, c = 492.1875, d = -507.8125, z = -15.625;
    return cornerAtU1V1({{{{{-500, -31.25, 921.875}, {-500, a, 343.75}, {d, b, z}, {d, -164.0625, -562.5}}},
                          {{{a, d, 343.75}, {622.3958333333334, 5.208333333333343, z}, {a, b, z}, {a, c, z}}},
                          {{{b, 414.0625, z}, {b, a, z}, {b, b, z}, {b, c, z}}},
                          {{{c, d, z}, {c, a, z}, {c, 736.9791666666666, z}, {c, c, z}}}}});
}
PatchFace foldedSmallNet() {
    constexpr double a = -1.7447916666666665, b = 1.5885416666666665, c = 4.921875, d = -5.078125, z = -0.15625;
    return cornerAtU1V1({{{{{-5, -5, 0}, {d, a, -z}, {-5, 1.6666666666666665, 0}, {4.140625, 14.140625, -19.6875}}},
                          {{{a, d, z}, {a, -11.588541666666668, z}, {a, b, z}, {a, c, z}}},
                          {{{2.3697916666666665, -5, 0}, {2.3697916666666665, -1.8229166666666665, -0.3125}, {-3.098958333333334, b, z}, {b, c, z}}},
                          {{{c, d, z}, {c, a, z}, {c, 8.932291666666666, z}, {c, c, z}}}}});
}

// A net 1,000 mm across whose rows reach a metre up and down, and a face in
// its corner at (u1, v1), a twentieth of its knots each way, as a fuzzer
// made it.
PatchFace crumpledNet() {
    constexpr double third = 500.0 / 3;
    return {.net = {{{{{-507.8125, -539.0625, -15.625}, {-507.8125, -third, 0}, {-500, third, 0}, {-500, 0, 0}}},
                     {{{333.33333333333337, -250, -1000}, {-third, 83.33333333333334, -1000}, {-424.47916666666663, 658.8541666666666, -515.625}, {-424.47916666666663, 750, 1000}}},
                     {{{third, 0, 0}, {416.66666666666663, 333.33333333333337, 0}, {416.66666666666663, 4 * third, 0}, {416.66666666666663, 500, 0}}},
                     {{{-500, -187.5, 1000}, {562.5, -604.1666666666666, -875}, {1203.125, 158.85416666666666, -15.625}, {0, 492.1875, -15.625}}}}},
            .u0 = -1.9375, .u1 = 14.5, .v0 = 5.96875, .v1 = 22.40625,
            .lu = 13.678125, .hu = 14.5, .lv = 21.584375, .hv = 22.40625};
}

// A net 1,000 mm across raised 1.3 m, whose rows fold up and down across
// one another, and a sliver of a face on it, a ten-thousandth of its knots
// along u by a twentieth along v, as a fuzzer made it.
PatchFace foldedUpNet() {
    return {.net = {{{{{484.375, -1234.375, 1312.5}, {156.25, 184.89583333333334, 1984.375}, {156.25, 822.9166666666666, 1500}, {-500, 500, 1312.5}}},
                     {{{489.58333333333337, 156.25, 1312.5}, {489.58333333333337, 489.58333333333337, 1312.5}, {489.58333333333337, -817.7083333333334, 1312.5}, {489.58333333333337, 1156.25, 1312.5}}},
                     {{{822.9166666666666, 492.1875, 1312.5}, {221.35416666666666, 489.58333333333337, 1312.5}, {822.9166666666666, -817.7083333333334, 1312.5}, {-817.7083333333334, -187.5, -1375}}},
                     {{{-187.5, -1187.5, -1375}, {-187.5, -854.1666666666666, -1375}, {-187.5, -520.8333333333334, -1375}, {1187.5, 1179.6875, 1359.375}}}}},
            .u0 = -2.28125, .u1 = 3.65625, .v0 = -2, .v1 = -1.5,
            .lu = 1.6300468086226487, .hu = 1.630757009820414, .lv = -1.6870588235294117, .hv = -1.6620588235294118};
}

// The wide vault's patch over its knots, and a face on it of a fraction of
// its knots each way, at fractions pu and pv of the room they leave it: 0
// puts it on the knots' start.
PatchFace vaultNet(double pu, double pv, double fraction = 1.0 / 500) {
    const double xs[4] = {-350, -700, 700, 350}, ys[4] = {-350, -120, 120, 350}, zs[4] = {0, 300, 300, 0};
    PatchFace f{};
    f.u0 = -5, f.u1 = 1.7, f.v0 = -2.1, f.v1 = 2.9;
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j) f.net[i][j] = V3{xs[i], ys[j], zs[i]};
    const double wu = (f.u1 - f.u0) * fraction, wv = (f.v1 - f.v0) * fraction;
    f.lu = f.u0 + (f.u1 - f.u0 - wu) * pu, f.hu = f.lu + wu;
    f.lv = f.v0 + (f.v1 - f.v0 - wv) * pv, f.hv = f.lv + wv;
    return f;
}

TEST(StepFaceEdges, ASmallTrimmedSplineFaceKeepsToItsTrim) {
    // Each face's file, and its box seen from above, turned as written.
    struct Row {
        std::string name;
        std::function<std::string()> file;
        Rect2 face;
        double within; // of the outline's box, and past the box for the silhouette's points, ten times as far
    };
    std::vector<Row> rows;
    for (auto [name, scale, turn, cut] : {std::tuple{"as written", 1.0, 0.0, false}, {"scaled by a fifth and turned", 0.2, 0.6, false},
                                          {"its knots cut to the loop", 1.0, 0.0, true}}) {
        Rect2 face = Rect2::empty;
        const double c = std::cos(turn), s = std::sin(turn);
        for (auto [x, y] : {std::pair{-2.0, -4.0}, {2.0, -4.0}, {2.0, 4.0}, {-2.0, 4.0}})
            face = face.including(Vec2{(c * x - s * y) * scale, (s * x + c * y) * scale});
        // Copied by name: clang does not capture a structured binding.
        rows.push_back({std::string("vault ") + name,
                        [scale = scale, turn = turn, cut = cut] { return smallFaceOnAWideVault(scale, turn, cut); }, face,
                        1e-3 * scale});
    }
    // Faces small against a net bulging far between its samples. Samples of
    // the grid's far edge lay nearer the loop's first point than any of its
    // own part: the loop began on that edge, and a face 22 × 18 mm seen from
    // above outlined as 103 × 84 mm.
    // On the knots' start or in a corner, the loop lies on the grid's own
    // edge there.
    for (auto [name, patch] : {std::pair{"bulging net, a face inside its knots", bulgingNet(0.0411613, 0.0912043, 0.655546, 0.672227)},
                               {"bulging net, a face from the knots' start", bulgingNet(-1, -0.995, 0.3, 0.31)},
                               // Its loop began on the sheet folded over it,
                               // and leapt across the grid to its own.
                               {"folded net, a face in the corner at (u1, v1)", foldedNet()},
                               {"bulging net, a face in the corner at (u1, v0)", bulgingNet(1.995, 2, 0, 0.01)},
                               // Samples of another part of the net lay
                               // nearer its side along v0 than the samples
                               // about it: that side was put there, 17 mm
                               // off the surface, and kept from its own
                               // part by its neighbours' chords, which lie
                               // a micrometre off.
                               {"crumpled net, a face in the corner at (u1, v1)", crumpledNet()},
                               // Every point of its loop came to rest
                               // 15 to 42 mm off, stepped from the
                               // triangles nearest it, and the face's
                               // silhouette was drawn there.
                               {"folded-up net, a sliver of a face", foldedUpNet()},
                               // A side of it was put on the sheet folded
                               // over it, two cells off on the grid.
                               {"folded flat net, a face in the corner at (u1, v1)", foldedFlatNet()},
                               {"small folded flat net, a face in the corner at (u1, v1)", foldedSmallNet()},
                               // The leap found, its side was left on the
                               // other sheet: carried back along the edge,
                               // where the fold makes the steps slow, it
                               // had not settled.
                               {"flat net folded along v0, a sliver of a face in the corner at (u0, v0)", foldedAlongV0()},
                               {"flat net folded along u1, a face on its edge at u1", foldedAlongU1()},
                               // Its side slid onto the other sheet in
                               // steps of less than a cell, and that run
                               // was the longer.
                               {"folded net raised at (u0, v0), a face in the corner at (u1, v1)", foldedNetRaisedAtU0V0()},
                               {"vault, a face from its knots' start along u", vaultNet(0, 0.5)},
                               {"vault, a face from its knots' start along v", vaultNet(0.5, 0)},
                               {"vault, a face in the corner at (u1, v0)", vaultNet(1, 0)},
                               {"vault, a face in the corner at (u0, v1)", vaultNet(0, 1)},
                               {"vault, a face in the corner at (u1, v1)", vaultNet(1, 1)},
                               // So small its loop covers no area of the
                               // grid: the surface is open and has no
                               // pole, so the loop bounds none, and the
                               // whole vault's contour was kept.
                               {"vault, a face of a hundred-thousandth of its knots", vaultNet(0.3, 0.6, 1e-5)}}) {
        const Rect2 face = patch.seen();
        rows.push_back({name, [patch = patch] { return patch.file(); }, face, 1e-3 * (face.width() + face.height())});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = row.file();
        const auto file = STEPFile::parse(text);
        STEPExtractor ex(file, STEPOutlines::View::top);
        std::vector<Vec2> drawn;
        for (const auto& e : file.entities)
            if (e.name() == "ADVANCED_FACE")
                for (const auto& c : ex.silhouette(e, Placement{}).curves) {
                    const auto pts = c.flattened(false, 0.001);
                    drawn.insert(drawn.end(), pts.begin(), pts.end());
                }
        // The outline is the face's, and every silhouette point lies within
        // the face's box.
        const auto outline = traced(text, STEPOutlines::View::top);
        EXPECT_NEAR(outline.box.width(), row.face.width(), row.within);
        EXPECT_NEAR(outline.box.height(), row.face.height(), row.within);
        const Rect2 allowed = row.face.expanded(10 * row.within);
        const auto outside = std::find_if(drawn.begin(), drawn.end(), [&](Vec2 p) { return !allowed.contains(p); });
        EXPECT_TRUE(outside == drawn.end()) << outside->x << ", " << outside->y;
    }
}

} // namespace
