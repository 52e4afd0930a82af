// Solid-model import and the cut list: parse MB/s and peak memory per file byte
// on a generated 50 MB assembly; one view extracted from a 10 MB assembly of
// 250 placed plates (goal: under 1 s); the outline of 1,000 plates stacked
// side-on; 10,000 placements; a same-frame clique of 13; a cut list of 1,000
// toolpaths. Real files named in STEP_FILES are timed by view and, whole,
// against OpenCASCADE's reader where Debian's libocct-data-exchange-dev was
// installed when the build was configured.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <cmath>
#include <map>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "BenchSupport.h"
#include "Turns.h"
#include "StepAssembly.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ResultTable.h"
#include "QuarnCore/STEP/CutList.h"
#include "QuarnCore/STEP/STEPExtractor.h"
#include "QuarnCore/STEP/STEPVectorImporter.h"
#include "QuarnCore/Geometry/PointList.h"

#ifdef QUARN_HAVE_OCCT
#include <STEPControl_Reader.hxx>
#endif

using namespace quarn;
using bench::assembly;

namespace {

// Built on first use and kept for the run. The size of a one-copy assembly stands for the cost of
// each copy; its header is counted every time and later copies have longer numbers, so the total
// is only near 50 MB. The MB counter gives the real size.
const std::string& fiftyMB() {
    static const std::string text = [] {
        std::string one = assembly(1);
        return assembly(int(50e6 / double(one.size())));
    }();
    return text;
}

// About 10 MB.
const std::string& tenMegabytes() {
    static const std::string text = assembly(250);
    return text;
}

void BM_Parse50MB(benchmark::State& state) {
    // The text is made here, ahead of the loop, so that generating it counts neither as parse time
    // nor as bytes processed.
    const auto& text = fiftyMB();
    double peak = 0;
    for (auto _ : state) peak = bench::peakMemoryOfMB([&] { benchmark::DoNotOptimize(STEPFile::parse(text)); });
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["MB"] = double(text.size()) / 1e6;
    // The peak is taken in units of 1048576 bytes and turned back into bytes before dividing: a
    // peak of 200 on a text of 50,000,000 bytes gives about 4.2.
    state.counters["peakRSS/fileSize"] = peak * 1048576.0 / double(text.size());
}
BENCHMARK(BM_Parse50MB)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RunPerView10MB(benchmark::State& state) {
    // Parsed once and shared by the six view rows, so each row times the extraction alone. The
    // text is static too and outlives the file parsed from it.
    static const STEPFile file = STEPFile::parse(tenMegabytes());
    // The argument is an index into allViews, so the range registered below has to stay within
    // that array.
    auto view = STEPOutlines::allViews[std::size_t(state.range(0))];
    std::size_t faces = 0;
    for (auto _ : state) faces = STEPExtractor(file, view).run().faces.size();
    state.counters["MB"] = double(tenMegabytes().size()) / 1e6;
    state.counters["faces"] = double(faces);
}
// main finds these rows by the "RunPerView" in their name; a new name has to be changed there as
// well.
BENCHMARK(BM_RunPerView10MB)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OuterBoundariesStackedSideOn(benchmark::State& state) {
    std::vector<PathCurve> curves;
    for (int k = 0; k < 1000; ++k) {
        double y = k * 11.5; // each plate 12 thick, overlapping the next by half a millimetre
        curves.push_back(PathCurve::polyline({{0, y}, {100, y}, {100, y + 12}, {0, y + 12}}, true));
        // Two open lines at x = 75 and 85 run from the lower to the upper edge of each plate. With
        // the closed rectangle that makes three curves a plate, 3,000 in all, and the rectangles
        // together cover one column from y = 0 to 11500.5.
        curves.push_back(PathCurve({80 - 5, y}, {PathSegment::line({80 - 5, y + 12})}));
        curves.push_back(PathCurve({80 + 5, y}, {PathSegment::line({80 + 5, y + 12})}));
    }
    std::size_t n = 0;
    for (auto _ : state) n = STEPSilhouette::outerBoundaries(curves, 0.002).size();
    state.counters["outlines"] = double(n);
}
BENCHMARK(BM_OuterBoundariesStackedSideOn)->Unit(benchmark::kMillisecond);

// Writes a file without any solids, only representations and the relationships between them, so
// that placement is all there is to work out. #2 and #3 are joined by `links` transformed
// relationships; the clique's members are joined pair by pair without a transformation.
std::string linkedReps(int links, int clique) {
    std::string out = "ISO-10303-21;\nDATA;\n#1=REPRESENTATION_CONTEXT('','');\n#2=SHAPE_REPRESENTATION('',(),#1);\n"
                      "#3=SHAPE_REPRESENTATION('',(),#1);\n#4=CARTESIAN_POINT('',(0.,0.,0.));\n"
                      "#5=AXIS2_PLACEMENT_3D('',#4,$,$);\n";
    std::int64_t next = 10;
    // Each link takes four numbers: point, axis placement, transformation and relationship. Link k
    // moves by k along x, so no two placements are equal. With 10,000 links they fill #10 to
    // #40009.
    for (int k = 0; k < links; ++k) {
        out += fmt::format("#{}=CARTESIAN_POINT('',({}.,0.,0.));#{}=AXIS2_PLACEMENT_3D('',#{},$,$);"
                           "#{}=ITEM_DEFINED_TRANSFORMATION('','',#5,#{});"
                           "#{}=(REPRESENTATION_RELATIONSHIP('','',#2,#3)REPRESENTATION_RELATIONSHIP_WITH_"
                           "TRANSFORMATION(#{})SHAPE_REPRESENTATION_RELATIONSHIP());\n",
                           next, k, next + 1, next, next + 2, next + 1, next + 3, next + 2);
        next += 4;
    }
    std::int64_t first = next;
    for (int i = 0; i < clique; ++i) out += fmt::format("#{}=SHAPE_REPRESENTATION('',(),#1);\n", first + i);
    next = first + clique;
    // j starts after i, so each pair is written once: 13 members give 78 relationships.
    for (int i = 0; i < clique; ++i)
        for (int j = i + 1; j < clique; ++j)
            out += fmt::format("#{}=SHAPE_REPRESENTATION_RELATIONSHIP('','',#{},#{});\n", next++, first + i, first + j);
    // The one tie between the clique and #2. Without it no chain of relationships would lead from
    // the clique to the linked pair.
    if (clique) out += fmt::format("#{}=SHAPE_REPRESENTATION_RELATIONSHIP('','',#2,#{});\n", next++, first);
    return out + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// Parsing stays outside the loop. The extractor is made anew in each iteration, so nothing it may
// keep from one run shortens the next, and its construction is part of the time.
void placementsBench(benchmark::State& state, int links, int clique) {
    const STEPFile file = STEPFile::parse(linkedReps(links, clique));
    std::size_t n = 0;
    for (auto _ : state) {
        STEPExtractor ex(file, STEPOutlines::View::top);
        // Placements are asked for representation #2 alone, the number linkedReps gives it; at()
        // throws if the answer has no entry for it.
        n = ex.instancePlacements(ex.representations(), {2}).at(2).size();
    }
    state.counters["placements"] = double(n);
}
void BM_Placements10000(benchmark::State& state) { placementsBench(state, 10000, 0); }
// One link keeps #2 and #3 joined, so the cost above that comes from the 78 pairs of the clique
// and its tie to #2.
void BM_Clique13(benchmark::State& state) { placementsBench(state, 1, 13); }
BENCHMARK(BM_Placements10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clique13)->Unit(benchmark::kMicrosecond);

void BM_CutList1000Toolpaths(benchmark::State& state) {
    std::vector<VectorPath> paths;
    std::vector<ToolpathSpec> specs;
    ResultTable results;
    for (int k = 0; k < 1000; ++k) {
        // Integer division and remainder lay the circles out 40 to a row, 20 apart: k = 41 lands
        // at (20, 20). With a radius of 6 neighbours stay 8 apart.
        double x = (k % 40) * 20, y = (k / 40) * 20;
        paths.emplace_back(Uuid::random(), PathCurve::circle({x, y}, 6), true);
        ToolpathSpec s;
        s.id = Uuid::random();
        s.name = fmt::format("Profile {}", k);
        s.kind = k % 2 ? ToolpathKind::profile : ToolpathKind::pocket;
        s.tool.diameter = 6.35;
        // The spec refers to its circle by id, so the path has to be appended before this line
        // reads back().
        s.pathIDs = {paths.back().id};
        s.cutDepth = 6;
        specs.push_back(s);
        // Results are stored under the spec's id, so each of the 1,000 toolpaths has an entry when
        // the list is built.
        results.set(s.id, ToolpathResult{s.id, s.tool, {}, {}});
    }
    Project project(Project::defaultJob(), paths, specs);
    std::size_t bytes = 0;
    // Building the list and writing it as JSON are timed together; the size is kept for the
    // counter.
    for (auto _ : state) bytes = CutList::build(project, results, true, std::nullopt).json().size();
    state.counters["jsonKB"] = double(bytes) / 1024;
}
BENCHMARK(BM_CutList1000Toolpaths)->Unit(benchmark::kMillisecond);

// `count` boxes of w × h × 1 mm, box k with its low corner at corner(k),
// each a solid of its own in one representation, faces bounded by poly loops;
// the representation is `next` on return.
struct Corner {
    double x, y, z;
};
// #1 and #2 are fixed for the context and the unit, so `next` has to start above 2. Each box takes
// 46 numbers: 8 points, 6 for each of its 6 faces, then the shell and the solid. Starting at 10,
// the first box fills #10 to #55 and a second begins at #56.
template <class At> std::string plates(int count, double w, double h, At corner, std::int64_t& next) {
    std::string out = "#1=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#2))"
                      "REPRESENTATION_CONTEXT('',''));\n#2=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n";
    std::vector<std::int64_t> solids;
    for (int k = 0; k < count; ++k) {
        const Corner c = corner(k);
        const double xs[2] = {c.x, c.x + w}, ys[2] = {c.y, c.y + h};
        const double z[2] = {c.z, c.z + 1};
        // A corner's number comes from its three 0 or 1 indices: (1, 0, 1) is the first point's
        // number plus 1 + 4 = 5. The loops below run in that same order, so the points are written
        // in rising order.
        auto pt = [&](int i, int j, int l) { return next + i + 2 * j + 4 * l; };
        for (int l = 0; l < 2; ++l)
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                    out += fmt::format("#{}=CARTESIAN_POINT('',({},{},{}));\n", pt(i, j, l), xs[i], ys[j], z[l]);
        // Kept before `next` moves on, because the faces go on referring to these eight points
        // while `next` counts up through their own instances.
        std::int64_t base = next;
        next += 8;
        // Each face: its corners, then the plane's normal.
        struct F {
            std::int64_t c[4];
            double n[3];
        };
        auto P = [&](int i, int j, int l) { return base + i + 2 * j + 4 * l; };
        // Each face lists its corners counterclockwise as seen from outside the box, which agrees
        // with its normal by the right-hand rule: the top runs along x, then y, for +z, and the
        // bottom along y, then x, for -z. A change to one needs the same change to the other.
        const F faces[6] = {{{P(0, 0, 1), P(1, 0, 1), P(1, 1, 1), P(0, 1, 1)}, {0, 0, 1}},
                            {{P(0, 0, 0), P(0, 1, 0), P(1, 1, 0), P(1, 0, 0)}, {0, 0, -1}},
                            {{P(0, 0, 0), P(1, 0, 0), P(1, 0, 1), P(0, 0, 1)}, {0, -1, 0}},
                            {{P(0, 1, 0), P(0, 1, 1), P(1, 1, 1), P(1, 1, 0)}, {0, 1, 0}},
                            {{P(0, 0, 0), P(0, 0, 1), P(0, 1, 1), P(0, 1, 0)}, {-1, 0, 0}},
                            {{P(1, 0, 0), P(1, 1, 0), P(1, 1, 1), P(1, 0, 1)}, {1, 0, 0}}};
        std::string faceList;
        for (const auto& f : faces) {
            // The six numbers of a face, from `next` up: loop, outer bound, normal, axis
            // placement, plane, face surface. Each refers back to the ones before it.
            out += fmt::format("#{}=POLY_LOOP('',(#{},#{},#{},#{}));#{}=FACE_OUTER_BOUND('',#{},.T.);\n", next, f.c[0],
                               f.c[1], f.c[2], f.c[3], next + 1, next);
            // The plane's origin is the face's first corner, so the plane is sure to pass through
            // the face.
            out += fmt::format("#{}=DIRECTION('',({},{},{}));#{}=AXIS2_PLACEMENT_3D('',#{},#{},$);#{}=PLANE('',#{});\n",
                               next + 2, f.n[0], f.n[1], f.n[2], next + 3, f.c[0], next + 2, next + 4, next + 3);
            out += fmt::format("#{}=FACE_SURFACE('',(#{}),#{},.T.);\n", next + 5, next + 1, next + 4);
            faceList += (faceList.empty() ? "#" : ",#") + std::to_string(next + 5);
            next += 6;
        }
        out += fmt::format("#{}=CLOSED_SHELL('',({}));#{}=MANIFOLD_SOLID_BREP('',#{});\n", next, faceList, next + 1, next);
        // The solid's number, not the shell's: the representation's item list at the end is made
        // from these.
        solids.push_back(next + 1);
        next += 2;
    }
    std::string items;
    for (auto s : solids) items += (items.empty() ? "#" : ",#") + std::to_string(s);
    // `next` is left on this instance and not moved past it, so a caller that adds more has to go
    // on from next + 1.
    out += fmt::format("#{}=SHAPE_REPRESENTATION('',({}),#1);\n", next, items);
    return out;
}

const char* const stepHead = "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n";
const char* const stepTail = "ENDSEC;\nEND-ISO-10303-21;\n";

// Laminated plates: `count` boxes of 100 × 60 × 1 mm stacked along z.
std::string stackedPlates(int count) {
    std::int64_t next = 10;
    // Box k fills z = k to k + 1, so neighbours touch without a gap or an overlap. Seen from the
    // top all of them fall on the same rectangle; from the front they are bands one above the
    // other.
    return stepHead + plates(count, 100, 60, [](int k) { return Corner{0, 0, double(k)}; }, next) + stepTail;
}

// A sheet of `count` separate 5 × 5 mm squares 7 mm apart, each a solid of its own.
std::string separateSquares(int count) {
    // The smallest square grid that holds them all: 60,000 squares need a side of 245, since 244 x
    // 244 is only 59,536. The last row may be part empty.
    const int side = int(std::ceil(std::sqrt(double(count))));
    std::int64_t next = 10;
    return stepHead + plates(count, 5, 5, [&](int k) { return Corner{(k % side) * 7.0, (k / side) * 7.0, 0}; }, next) +
           stepTail;
}

// One 5 × 5 mm square placed cols × rows times, 7 mm apart, by an assembly.
std::string nestedSheet(int cols, int rows) {
    std::int64_t next = 10;
    std::string out = stepHead + plates(1, 5, 5, [](int) { return Corner{0, 0, 0}; }, next);
    // plates leaves `next` on the square's representation, which becomes the part. With one box
    // that is #56, the top representation is #57, and the copies' instances begin at #60.
    const std::int64_t part = next, top = next + 1;
    // The placement at the origin, top + 2, is shared by all the transformations as the frame they
    // start from.
    out += fmt::format("#{}=SHAPE_REPRESENTATION('',(),#1);\n#{}=CARTESIAN_POINT('',(0.,0.,0.));"
                       "#{}=AXIS2_PLACEMENT_3D('',#{},$,$);\n",
                       top, top + 1, top + 2, top + 1);
    next = top + 3;
    // Only four instances a copy are written, and the square's geometry stays in the file once.
    // With 300 columns, copy 301 lands at (7, 7).
    for (int k = 0; k < cols * rows; ++k) {
        out += fmt::format("#{}=CARTESIAN_POINT('',({}.,{}.,0.));#{}=AXIS2_PLACEMENT_3D('',#{},$,$);"
                           "#{}=ITEM_DEFINED_TRANSFORMATION('','',#{},#{});"
                           "#{}=(REPRESENTATION_RELATIONSHIP('','',#{},#{})REPRESENTATION_RELATIONSHIP_WITH_"
                           "TRANSFORMATION(#{})SHAPE_REPRESENTATION_RELATIONSHIP());\n",
                           next, (k % cols) * 7, (k / cols) * 7, next + 1, next, next + 2, top + 2, next + 1, next + 3,
                           part, top, next + 2);
        next += 4;
    }
    return out + stepTail;
}

// The whole extraction of one view, with the outline's count and the notes'.
void runFile(benchmark::State& state, const std::string& text, STEPOutlines::View view) {
    // Parsed ahead of the loop, so the time and the measured peak are those of the extraction. The
    // result lives outside the loop for the counters to read.
    const STEPFile file = STEPFile::parse(text);
    STEPOutlines::Result r;
    double peak = 0;
    for (auto _ : state) peak = bench::peakMemoryOfMB([&] { r = STEPExtractor(file, view).run(); });
    state.counters["KB"] = double(text.size()) / 1024;
    state.counters["outlines"] = double(r.outline.size());
    state.counters["notes"] = double(r.warnings.size());
    state.counters["peakMB"] = peak;
}

void BM_StackedPlates(benchmark::State& state) {
    // Texts are kept by plate count, so the top and the front rows of one count use the same text.
    // References into a std::map stay valid as further counts are added.
    static std::map<int, std::string> texts;
    auto& text = texts[int(state.range(0))];
    if (text.empty()) text = stackedPlates(int(state.range(0)));
    runFile(state, text, state.range(1) ? STEPOutlines::View::front : STEPOutlines::View::top);
}
// Three counts by two views make six rows; 0 in the second argument is the top and 1 the front.
BENCHMARK(BM_StackedPlates)->ArgsProduct({{300, 1000, 4000}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);

// The corpus is found by a path relative to the fixtures directory, so moving either one breaks
// it. A file that cannot be opened gives an empty string.
std::string corpusFile(const std::string& name) {
    std::ifstream in(std::string(QUARN_FIXTURES_DIR) + "/../../../fuzz/corpus/StepExtract/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
void BM_LoopListedTenTimesInAThousandCopies(benchmark::State& state) {
    runFile(state, corpusFile("loop-listed-ten-times-in-a-thousand-copies.step"), STEPOutlines::View::top);
}
void BM_AThousandOverlappingCircles(benchmark::State& state) {
    runFile(state, corpusFile("a-thousand-overlapping-circles.step"), STEPOutlines::View::top);
}
// Three twisted spline blades in a frame (0.77 MB, the fixture maker's): real
// parts' kind of crossing edges, about two thirds of the trace's budget.
void BM_SplineFan(benchmark::State& state) {
    std::ifstream in(std::string(QUARN_FIXTURES_DIR) + "/step/spline-fan.step", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    runFile(state, text.str(), STEPOutlines::View::top);
}
BENCHMARK(BM_SplineFan)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoopListedTenTimesInAThousandCopies)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AThousandOverlappingCircles)->Unit(benchmark::kMillisecond)->Iterations(1);
// Circles crossing one another hundreds of times each, which stop at the budget.
void BM_CrossingCircles(benchmark::State& state) {
    runFile(state,
            corpusFile(state.range(0) ? "crossing-circles-traced-for-four-seconds.step"
                                      : "crossing-circles-at-the-application-budget.step"),
            STEPOutlines::View::top);
}
// The argument picks the file: 0 the one at the application's budget, 1 the one traced for four
// seconds.
BENCHMARK(BM_CrossingCircles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// One face bounded by a B-spline of degree 5 (sampled, not converted) with
// `controls` control points along a wave, closed by a line.
std::string longSplineEdge(int controls) {
    std::string out = "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n"
                      "#1=REPRESENTATION_CONTEXT('','');\n#2=CARTESIAN_POINT('',(0.,0.,0.));\n"
                      "#3=DIRECTION('',(0.,0.,1.));\n#4=AXIS2_PLACEMENT_3D('',#2,#3,$);\n#5=PLANE('',#4);\n";
    // The end knots have multiplicity 6, the degree plus one, so the curve starts on the first
    // control point and ends on the last. The vertices below are placed on those two points and
    // depend on it.
    std::string points, mults = "6", knots = "0.";
    for (int i = 0; i < controls; ++i) {
        out += fmt::format("#{}=CARTESIAN_POINT('',({},{},0.));\n", 100 + i, i * 0.01, 5 + std::sin(i * 0.01));
        points += (i ? ",#" : "#") + std::to_string(100 + i);
    }
    // controls - 6 inner knots, once each: with the 12 at the ends the multiplicities add up to
    // controls + 6, which a spline of degree 5 needs. For 20,000 controls there are 19,994 inner
    // knots and the last one is 19995. Fewer than 6 controls would not make a valid curve.
    for (int k = 1; k < controls - 5; ++k) mults += ",1", knots += fmt::format(",{}.", k);
    mults += ",6", knots += fmt::format(",{}.", controls - 5);
    // The first number after the control points, which start at 100 to keep clear of the fixed
    // instances #1 to #5. All the later ones count from here.
    const std::int64_t n = 100 + controls;
    out += fmt::format("#{}=B_SPLINE_CURVE_WITH_KNOTS('',5,({}),.UNSPECIFIED.,.F.,.F.,({}),({}),.UNSPECIFIED.);\n", n,
                       points, mults, knots);
    out += fmt::format("#{}=VERTEX_POINT('',#100);#{}=VERTEX_POINT('',#{});\n", n + 1, n + 2, 100 + controls - 1);
    out += fmt::format("#{}=DIRECTION('',(1.,0.,0.));#{}=VECTOR('',#{},1.);#{}=LINE('',#100,#{});\n", n + 3, n + 4, n + 3,
                       n + 5, n + 4);
    // The spline's edge goes from the first vertex to the second and the line's edge back again,
    // so the two close the loop head to tail.
    out += fmt::format("#{}=EDGE_CURVE('',#{},#{},#{},.T.);#{}=EDGE_CURVE('',#{},#{},#{},.T.);\n", n + 6, n + 1, n + 2, n,
                       n + 7, n + 2, n + 1, n + 5);
    out += fmt::format("#{}=ORIENTED_EDGE('',*,*,#{},.T.);#{}=ORIENTED_EDGE('',*,*,#{},.T.);\n", n + 8, n + 6, n + 9,
                       n + 7);
    out += fmt::format("#{}=EDGE_LOOP('',(#{},#{}));#{}=FACE_OUTER_BOUND('',#{},.T.);\n", n + 10, n + 8, n + 9, n + 11,
                       n + 10);
    out += fmt::format("#{}=ADVANCED_FACE('',(#{}),#5,.T.);#{}=SHAPE_REPRESENTATION('',(#{}),#1);\n", n + 12, n + 11,
                       n + 13, n + 12);
    return out + "ENDSEC;\nEND-ISO-10303-21;\n";
}
void BM_LongSplineEdge(benchmark::State& state) {
    runFile(state, longSplineEdge(int(state.range(0))), STEPOutlines::View::top);
}
// The second row has ten times the control points of the first, so the two times show how the cost
// grows.
BENCHMARK(BM_LongSplineEdge)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A nested sheet of separate squares: every outline looked up among the top faces.
void BM_VectorsOfANestedSheet(benchmark::State& state) {
    const int count = int(state.range(0));
    STEPOutlines::Result r;
    const int side = int(std::ceil(std::sqrt(double(count))));
    for (int k = 0; k < count; ++k) {
        const double x = (k % side) * 7.0, y = (k / side) * 7.0;
        auto sq = PathCurve::polyline({{x, y}, {x + 5, y}, {x + 5, y + 5}, {x, y + 5}}, true);
        r.faces.push_back({sq, {}, 0, 25});
        // The same curve is listed as a face and as an outline, so every outline has an equal
        // among the faces.
        r.outline.push_back(sq);
    }
    // The bounds count a full 7 mm pitch for the last column as well: 8,000 squares have a side of
    // 90 and bounds of 630, while the last square ends at 628.
    r.bounds = {0, 0, side * 7.0, side * 7.0};
    r.sizeMM = {side * 7.0, side * 7.0, 10};
    std::size_t paths = 0;
    // Only the importer is timed; the result it reads was filled in above, without any file.
    for (auto _ : state) paths = STEPVectorImporter::vectors(r, false).paths.size();
    state.counters["paths"] = double(paths);
}
BENCHMARK(BM_VectorsOfANestedSheet)->Arg(8000)->Arg(16000)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole import of a sheet of squares from its file: parsing, the top
// view's extraction and outline, and the vector importer. The nested sheet row
// above runs the importer alone on a result made in memory.
void importSheet(benchmark::State& state, const std::string& text) {
    STEPOutlines::Result r;
    std::size_t paths = 0;
    double peak = 0;
    for (auto _ : state)
        peak = bench::peakMemoryOfMB([&] {
            // The parsed file lives inside the measured call, so its memory counts towards the
            // peak and its release towards the time. The result and the path count are declared
            // outside to outlast it.
            const STEPFile file = STEPFile::parse(text);
            r = STEPExtractor(file, STEPOutlines::View::top).run();
            paths = STEPVectorImporter::vectors(r, false).paths.size();
        });
    state.counters["MB"] = double(text.size()) / 1e6;
    state.counters["faces"] = double(r.faces.size());
    state.counters["outlines"] = double(r.outline.size());
    state.counters["paths"] = double(paths);
    state.counters["notes"] = double(r.warnings.size());
    state.counters["peakMB"] = peak;
    // Each SetLabel replaces the one before, so the row shows the last note; the "notes" counter
    // tells how many there were.
    for (const auto& w : r.warnings) state.SetLabel(w);
}
void BM_ImportSeparateSquares(benchmark::State& state) {
    // Made on the first call with that call's count and kept, which fits the single count
    // registered below. Rows of several counts need a text for each, as in BM_StackedPlates.
    static const std::string text = separateSquares(int(state.range(0)));
    importSheet(state, text);
}
BENCHMARK(BM_ImportSeparateSquares)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(1);
// 300 × 200 copies of one square placed by an assembly.
void BM_ImportNestedSheet(benchmark::State& state) {
    // 60,000 squares, as many as in the row above, but written once and placed by the assembly:
    // the two rows compare the two ways to describe a sheet of that size.
    static const std::string text = nestedSheet(300, 200);
    importSheet(state, text);
}
BENCHMARK(BM_ImportNestedSheet)->Unit(benchmark::kMillisecond)->Iterations(1);

// Parsing 2,000,000 points: peak memory a file byte and an instance.
void BM_Parse2MPoints(benchmark::State& state) {
    std::string text = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";
    const int count = int(state.range(0));
    for (int i = 0; i < count; ++i)
        text += fmt::format("#{}=CARTESIAN_POINT('',({:.6f},{:.6f},{:.6f}));\n", i + 1, i * 0.001, i * 0.002, i * 0.003);
    text += "ENDSEC;\nEND-ISO-10303-21;\n";
    // The resident size is read after the text has been built, so taking it off the peak leaves
    // the text out and keeps what parsing added.
    double peak = 0, before = bench::residentMB();
    for (auto _ : state) peak = bench::peakMemoryOfMB([&] { benchmark::DoNotOptimize(STEPFile::parse(text)); });
    state.counters["MB"] = double(text.size()) / 1e6;
    state.counters["peakMB"] = peak - before;
    // For 2,000,000 points a growth of 400 MB would be about 210 bytes an instance.
    state.counters["bytes/instance"] = (peak - before) * 1048576.0 / count;
}
BENCHMARK(BM_Parse2MPoints)->Arg(2'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A real file parsed and seen from the top, the front and the right against
// OpenCASCADE reading it and transferring its roots, in turns on this
// thread, each side's process CPU: the work the import's worker does
// against the peer's read. Where the peer was not built, ours alone.
void againstOpenCascade(benchmark::State& state, const std::string& path, const std::string& bytes) {
    // One turn of ours parses the bytes already in memory and extracts three views from that one
    // parse.
    const auto ours = [&] {
        const STEPFile file = STEPFile::parse(bytes);
        for (auto view : {STEPOutlines::View::top, STEPOutlines::View::front, STEPOutlines::View::right})
            benchmark::DoNotOptimize(STEPExtractor(file, view).run().outline.size());
    };
    // Process CPU adds up the work of all the process's threads and leaves out time spent waiting,
    // so a side that uses several threads gains nothing by it.
    const auto cpuOf = [](auto&& f) {
        const double t0 = bench::processCpuSeconds();
        f();
        return bench::processCpuSeconds() - t0;
    };
    bench::Turns t;
    t.loadBefore = bench::loadAverage();
#ifdef QUARN_HAVE_OCCT
    const auto peer = [&] {
        // A new reader every turn, so nothing read before is carried over. It opens the file by
        // its path, and roots are transferred only after a successful read.
        STEPControl_Reader reader;
        if (reader.ReadFile(path.c_str()) == IFSelect_RetDone) benchmark::DoNotOptimize(reader.TransferRoots());
    };
    // The side that goes first changes every turn, so a drift in the machine's speed falls on both
    // alike.
    for (int k = 0; k < bench::minimumTurns; ++k) {
        if (k % 2 == 0) t.ours.push_back(cpuOf(ours)), t.peer.push_back(cpuOf(peer));
        else t.peer.push_back(cpuOf(peer)), t.ours.push_back(cpuOf(ours));
    }
    t.loadAfter = bench::loadAverage();
    bench::reportTurns(state, path + " parsed and seen from three sides (process CPU)", "OpenCASCADE reading and transferring it", 1, t);
#else
    (void)path;
    // The same number of turns without a peer, so the minimum and the median still rest on as many
    // samples.
    for (int k = 0; k < bench::minimumTurns; ++k) t.ours.push_back(cpuOf(ours));
    t.loadAfter = bench::loadAverage();
    const auto [least, median] = bench::minAndMedian(t.ours);
    state.counters["oursMinMs"] = least * 1e3;
    state.counters["oursMedianMs"] = median * 1e3;
    state.SetLabel("no peer: Debian's libocct-data-exchange-dev was not installed when the build was configured");
#endif
}

// Real files named in STEP_FILES (paths apart by ':'), each seen from the top,
// the front and the right: the extraction's CPU, and the outline's box and
// area to tell against another reader's.
void realFiles() {
    // With the variable unset nothing is registered and the program runs its fixed benchmarks
    // alone.
    const char* list = std::getenv("STEP_FILES");
    if (!list) return;
    std::stringstream paths(list);
    for (std::string path; std::getline(paths, path, ':');) {
        // Doubled or leading colons give empty names, which are passed over.
        if (path.empty()) continue;
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // The benchmarks registered here run only after this function has returned, so each lambda
        // holds a share of the parsed file. The three views use one parse, which is not timed.
        auto file = std::make_shared<const STEPFile>(STEPFile::parse(text.str()));
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
        // the name.
        const std::string name = path.substr(path.find_last_of('/') + 1);
        for (auto view : {STEPOutlines::View::top, STEPOutlines::View::front, STEPOutlines::View::right})
            benchmark::RegisterBenchmark(("BM_RealFile/" + name + "/" + std::string(STEPOutlines::rawValue(view))).c_str(),
                                         [file, view](benchmark::State& state) {
                                             STEPOutlines::Result r;
                                             for (auto _ : state) r = STEPExtractor(*file, view).run();
                                             // The box and the area are worked out after the timed
                                             // loop from the last result. The areas are signed, so
                                             // outlines that run in opposite directions subtract
                                             // from each other.
                                             Rect2 box = Rect2::empty;
                                             double area = 0;
                                             for (const auto& c : r.outline) {
                                                 box = box.unionWith(c.bounds());
                                                 area += points::signedArea(c.flattened(true, 0.001));
                                             }
                                             state.counters["w"] = box.width();
                                             state.counters["h"] = box.height();
                                             state.counters["area"] = area;
                                             state.counters["depth"] = r.sizeMM.z;
                                             std::string notes;
                                             for (const auto& w : r.warnings) notes += w + " ";
                                             state.SetLabel(notes);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime()
                ->Iterations(1)
                ->Repetitions(5);
        // The path and the bytes are captured by value, since both locals are gone by the time
        // this runs.
        benchmark::RegisterBenchmark(("BM_RealFileAgainstOpenCascade/" + name).c_str(),
                                     [path, bytes = text.str()](benchmark::State& state) {
                                         // The single iteration holds all the turns, so the row's
                                         // own time is their sum; the figures to read are in the
                                         // counters and the label.
                                         for (auto _ : state) againstOpenCascade(state, path, bytes);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Has to come before RunSpecifiedBenchmarks, which runs only what is registered by then.
    realFiles();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A new view re-extracted from a 10 MB file, against the one-second goal.
    double worst = 0;
    // The slowest of the six view rows. If a filter left them all out, this stays 0 and the line
    // below prints zero seconds.
    for (const auto& [name, seconds] : reporter.seconds)
        if (name.find("RunPerView") != std::string::npos) worst = std::max(worst, seconds);
    fmt::print("slowest view of the {:.1f} MB assembly: {:.3f} s, {:.2f}x the 1 s goal\n", tenMegabytes().size() / 1e6,
               worst, worst / 1.0);
    benchmark::Shutdown();
    return 0;
}
