// Solid-model import and the cut list: parse MB/s and peak memory per file byte
// on a generated 50 MB assembly; one view extracted from a 10 MB assembly of
// 250 placed plates (goal: under 1 s); the outline of 1,000 plates stacked
// side-on; 10,000 placements; a same-frame clique of 13; a cut list of 1,000
// toolpaths. The ratio to OpenCASCADE's reader is taken by hand with the
// fixture maker (QuarnCore/tests/fixtures/step), never by a built target.
#include <benchmark/benchmark.h>

#include <chrono>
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

using namespace quarn;
using bench::assembly;

namespace {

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
    const auto& text = fiftyMB();
    double peak = 0;
    for (auto _ : state) peak = bench::peakMemoryOfMB([&] { benchmark::DoNotOptimize(STEPFile::parse(text)); });
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["MB"] = double(text.size()) / 1e6;
    state.counters["peakRSS/fileSize"] = peak * 1048576.0 / double(text.size());
}
BENCHMARK(BM_Parse50MB)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RunPerView10MB(benchmark::State& state) {
    static const STEPFile file = STEPFile::parse(tenMegabytes());
    auto view = STEPOutlines::allViews[std::size_t(state.range(0))];
    std::size_t faces = 0;
    for (auto _ : state) faces = STEPExtractor(file, view).run().faces.size();
    state.counters["MB"] = double(tenMegabytes().size()) / 1e6;
    state.counters["faces"] = double(faces);
}
BENCHMARK(BM_RunPerView10MB)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OuterBoundariesStackedSideOn(benchmark::State& state) {
    std::vector<PathCurve> curves;
    for (int k = 0; k < 1000; ++k) {
        double y = k * 11.5; // each plate 12 thick, overlapping the next by half a millimetre
        curves.push_back(PathCurve::polyline({{0, y}, {100, y}, {100, y + 12}, {0, y + 12}}, true));
        curves.push_back(PathCurve({80 - 5, y}, {PathSegment::line({80 - 5, y + 12})}));
        curves.push_back(PathCurve({80 + 5, y}, {PathSegment::line({80 + 5, y + 12})}));
    }
    std::size_t n = 0;
    for (auto _ : state) n = STEPSilhouette::outerBoundaries(curves, 0.002).size();
    state.counters["outlines"] = double(n);
}
BENCHMARK(BM_OuterBoundariesStackedSideOn)->Unit(benchmark::kMillisecond);

std::string linkedReps(int links, int clique) {
    std::string out = "ISO-10303-21;\nDATA;\n#1=REPRESENTATION_CONTEXT('','');\n#2=SHAPE_REPRESENTATION('',(),#1);\n"
                      "#3=SHAPE_REPRESENTATION('',(),#1);\n#4=CARTESIAN_POINT('',(0.,0.,0.));\n"
                      "#5=AXIS2_PLACEMENT_3D('',#4,$,$);\n";
    std::int64_t next = 10;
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
    for (int i = 0; i < clique; ++i)
        for (int j = i + 1; j < clique; ++j)
            out += fmt::format("#{}=SHAPE_REPRESENTATION_RELATIONSHIP('','',#{},#{});\n", next++, first + i, first + j);
    if (clique) out += fmt::format("#{}=SHAPE_REPRESENTATION_RELATIONSHIP('','',#2,#{});\n", next++, first);
    return out + "ENDSEC;\nEND-ISO-10303-21;\n";
}

void placementsBench(benchmark::State& state, int links, int clique) {
    const STEPFile file = STEPFile::parse(linkedReps(links, clique));
    std::size_t n = 0;
    for (auto _ : state) {
        STEPExtractor ex(file, STEPOutlines::View::top);
        n = ex.instancePlacements(ex.representations(), {2}).at(2).size();
    }
    state.counters["placements"] = double(n);
}
void BM_Placements10000(benchmark::State& state) { placementsBench(state, 10000, 0); }
void BM_Clique13(benchmark::State& state) { placementsBench(state, 1, 13); }
BENCHMARK(BM_Placements10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clique13)->Unit(benchmark::kMicrosecond);

void BM_CutList1000Toolpaths(benchmark::State& state) {
    std::vector<VectorPath> paths;
    std::vector<ToolpathSpec> specs;
    ResultTable results;
    for (int k = 0; k < 1000; ++k) {
        double x = (k % 40) * 20, y = (k / 40) * 20;
        paths.emplace_back(Uuid::random(), PathCurve::circle({x, y}, 6), true);
        ToolpathSpec s;
        s.id = Uuid::random();
        s.name = fmt::format("Profile {}", k);
        s.kind = k % 2 ? ToolpathKind::profile : ToolpathKind::pocket;
        s.tool.diameter = 6.35;
        s.pathIDs = {paths.back().id};
        s.cutDepth = 6;
        specs.push_back(s);
        results.set(s.id, ToolpathResult{s.id, s.tool, {}, {}});
    }
    Project project(Project::defaultJob(), paths, specs);
    std::size_t bytes = 0;
    for (auto _ : state) bytes = CutList::build(project, results, true, std::nullopt).json().size();
    state.counters["jsonKB"] = double(bytes) / 1024;
}
BENCHMARK(BM_CutList1000Toolpaths)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A new view re-extracted from a 10 MB file, against the one-second goal.
    double worst = 0;
    for (const auto& [name, seconds] : reporter.seconds)
        if (name.find("RunPerView") != std::string::npos) worst = std::max(worst, seconds);
    fmt::print("slowest view of the {:.1f} MB assembly: {:.3f} s, {:.2f}x the 1 s goal\n", tenMegabytes().size() / 1e6,
               worst, worst / 1.0);
    benchmark::Shutdown();
    return 0;
}
