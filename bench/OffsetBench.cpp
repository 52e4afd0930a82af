// Region offsetting of a large outline set: a few thousand outlines of lines and
// arcs (some with holes), grown so that neighbours merge and shrunk so that
// narrow parts vanish. Reports outlines per second; where the Clipper library is
// present, the same offsets of the flattened input are timed too and the ratio
// of the two times is printed at the end.

#include <chrono>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "QuarnCore/Geometry/ArcOffset.h"
#include "QuarnCore/Geometry/PointList.h"

#if defined(QUARN_HAVE_CLIPPER)
#include <polyclipping/clipper.hpp>
#endif

using namespace quarn;

namespace {

constexpr double pi = std::numbers::pi;
constexpr double bezierTolerance = 0.002; // what toolpath generation passes
constexpr double clipperScale = 1e4;      // Clipper works on integers: 0.1 µm units

// A toothed wheel: teeth are bulge arcs, the gaps between them straight lines.
PathCurve wheel(Vec2 centre, double radius, int teeth, double phase) {
    std::vector<PathSegment> segs;
    const int corners = 2 * teeth;
    const auto at = [&](int k) {
        const double a = phase + 2 * pi * k / corners;
        const double r = radius * (k % 4 < 2 ? 1.0 : 0.8);
        return centre + Vec2(std::cos(a), std::sin(a)) * r;
    };
    for (int k = 1; k <= corners; ++k) {
        const Vec2 to = at(k % corners);
        if (k % 2 == 1) segs.push_back(PathSegment::arc(to, k % 4 == 1 ? 0.35 : -0.25));
        else segs.push_back(PathSegment::line(to));
    }
    return PathCurve(at(0), std::move(segs));
}

struct Scene {
    std::vector<PathCurve> outlines;
    std::size_t segments = 0;
};

// Deterministic: rows × columns of wheels 10 mm apart, every third with a round hole.
Scene makeScene(int rows, int columns) {
    Scene s;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            const int n = j * columns + i;
            const Vec2 c(i * 10.0 + (j % 2) * 3.0, j * 9.0);
            const double radius = 3.6 + 0.6 * std::sin(n * 0.37);
            s.outlines.push_back(wheel(c, radius, 5 + n % 6, n * 0.1));
            if (n % 3 == 0) s.outlines.push_back(PathCurve::circle(c, 1.2).reversed());
        }
    for (const PathCurve& c : s.outlines) s.segments += c.segments.size();
    return s;
}

const Scene& scene() {
    static const Scene s = makeScene(40, 60);
    return s;
}

void offsetArcs(benchmark::State& state, double distance) {
    const Scene& s = scene();
    std::size_t produced = 0;
    for (auto _ : state) {
        ArcOffset::RegionResult r = ArcOffset::offsetRegionOrFailure(s.outlines, distance, bezierTolerance);
        if (r.failure) state.SkipWithError(fmt::format("offset failed ({})", static_cast<int>(*r.failure)).c_str());
        produced = r.outlines.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["outlines/s"] =
        benchmark::Counter(static_cast<double>(s.outlines.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["inputOutlines"] = static_cast<double>(s.outlines.size());
    state.counters["inputSegments"] = static_cast<double>(s.segments);
    state.counters["resultOutlines"] = static_cast<double>(produced);
}

#if defined(QUARN_HAVE_CLIPPER)
ClipperLib::Paths flattenedScene() {
    ClipperLib::Paths paths;
    for (const PathCurve& c : scene().outlines) {
        ClipperLib::Path path;
        for (const Vec2& p : c.flattened(true, curveTolerance))
            path.push_back({static_cast<ClipperLib::cInt>(std::llround(p.x * clipperScale)),
                            static_cast<ClipperLib::cInt>(std::llround(p.y * clipperScale))});
        paths.push_back(std::move(path));
    }
    return paths;
}

void offsetClipper(benchmark::State& state, double distance) {
    static const ClipperLib::Paths input = flattenedScene();
    std::size_t produced = 0;
    for (auto _ : state) {
        ClipperLib::ClipperOffset offset(2.0, curveTolerance * clipperScale);
        offset.AddPaths(input, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        ClipperLib::Paths out;
        offset.Execute(out, distance * clipperScale);
        produced = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["outlines/s"] = benchmark::Counter(static_cast<double>(scene().outlines.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate);
    state.counters["resultOutlines"] = static_cast<double>(produced);
}
#endif

void BM_ArcOffsetGrow(benchmark::State& state) { offsetArcs(state, 1.2); }
void BM_ArcOffsetShrink(benchmark::State& state) { offsetArcs(state, -0.8); }
BENCHMARK(BM_ArcOffsetGrow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArcOffsetShrink)->Unit(benchmark::kMillisecond);

#if defined(QUARN_HAVE_CLIPPER)
void BM_ClipperGrow(benchmark::State& state) { offsetClipper(state, 1.2); }
void BM_ClipperShrink(benchmark::State& state) { offsetClipper(state, -0.8); }
BENCHMARK(BM_ClipperGrow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipperShrink)->Unit(benchmark::kMillisecond);
#endif

// Keeps each run's time per iteration so that the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
#if defined(QUARN_HAVE_CLIPPER)
    for (const char* what : {"Grow", "Shrink"}) {
        const auto ours = reporter.seconds.find(fmt::format("BM_ArcOffset{}", what));
        const auto theirs = reporter.seconds.find(fmt::format("BM_Clipper{}", what));
        if (ours != reporter.seconds.end() && theirs != reporter.seconds.end() && theirs->second > 0)
            fmt::print("{}: exact arc offset takes {:.2f}x the time of Clipper on the flattened input\n", what,
                       ours->second / theirs->second);
    }
#else
    fmt::print("Clipper (libpolyclipping-dev) not found: no comparison\n");
#endif
    return 0;
}
