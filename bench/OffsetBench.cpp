// Region offsetting of a large outline set: a few thousand outlines of lines and
// arcs (some with holes), grown so that neighbours merge and shrunk so that
// narrow parts vanish. Reports outlines per second; where the Clipper library is
// present, the same offsets of the flattened input are timed too, and both are
// also run in turns, whose minima, medians and ratio of the minima are printed
// at the end.
//
// A second scene gives lettering as points only (bold letters with bowls,
// flattened to chords within 0.01 mm), as outlines arrive from a traced or
// point-based import; both sides offset the very same points.

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "QuarnCore/Geometry/ArcOffset.h"
#include "BenchSupport.h"
#include "QuarnCore/Geometry/PointList.h"

#if defined(QUARN_HAVE_CLIPPER)
#include "ClipperPaths.h"
#endif

using namespace quarn;

namespace {

constexpr double pi = std::numbers::pi;
constexpr double bezierTolerance = 0.002; // what toolpath generation passes
constexpr double letterChord = 0.01;      // mm a letter's chords may stray from its outline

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

// Every number of the outlines, so a change of result shows between runs.
std::uint64_t outlinesHash(const std::vector<PathCurve>& outlines) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&](double v) { h = (h ^ std::bit_cast<std::uint64_t>(v)) * 1099511628211ull; };
    for (const PathCurve& c : outlines) {
        mix(c.start.x);
        mix(c.start.y);
        for (const PathSegment& g : c.segments) {
            mix(static_cast<double>(g.kind));
            mix(g.to.x);
            mix(g.to.y);
            mix(g.bulge);
        }
    }
    return h;
}

// Bold capitals C, O, D, L, I, T: 10 mm tall, 1.6 mm strokes, bowls as arcs.
std::vector<PathCurve> letter(char c, Vec2 o) {
    const double h = 10, t = 1.6;
    const auto at = [&](double x, double y) { return o + Vec2(x, y); };
    const auto polygon = [&](std::initializer_list<Vec2> corners) {
        std::vector<Vec2> points;
        for (const Vec2 p : corners) points.push_back(o + p);
        return PathCurve::polyline(points, true);
    };
    switch (c) {
    case 'C': {
        const double a = pi / 4, bulge = std::tan(1.5 * pi / 4); // three quarters of a turn
        const Vec2 centre(5, 5);
        const auto on = [&](double r, double angle) { return at(centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)); };
        return {PathCurve(on(5, a), {PathSegment::arc(on(5, -a), bulge), PathSegment::line(on(5 - t, -a)),
                                     PathSegment::arc(on(5 - t, a), -bulge), PathSegment::line(on(5, a))})};
    }
    case 'O': return {PathCurve::circle(at(5, 5), 5), PathCurve::circle(at(5, 5), 5 - t).reversed()};
    case 'D':
        return {PathCurve(at(0, 0), {PathSegment::line(at(2, 0)), PathSegment::arc(at(2, h), 1), PathSegment::line(at(0, h)),
                                     PathSegment::line(at(0, 0))}),
                PathCurve(at(t, t), {PathSegment::line(at(2, t)), PathSegment::arc(at(2, h - t), 1),
                                     PathSegment::line(at(t, h - t)), PathSegment::line(at(t, t))})
                    .reversed()};
    case 'L': return {polygon({{0, 0}, {7, 0}, {7, t}, {t, t}, {t, h}, {0, h}})};
    case 'I': return {polygon({{0, 0}, {t, 0}, {t, h}, {0, h}})};
    default: return {polygon({{2.7, 0}, {4.3, 0}, {4.3, h - t}, {7, h - t}, {7, h}, {0, h}, {0, h - t}, {2.7, h - t}})};
    }
}

// Rows of the word COLDIT, every letter given as the points of its flattened outline.
Scene makeLetterScene(int rows, int words) {
    Scene s;
    const std::string word = "COLDIT";
    for (int j = 0; j < rows; ++j)
        for (int w = 0; w < words; ++w)
            for (std::size_t k = 0; k < word.size(); ++k)
                for (const PathCurve& c : letter(word[k], Vec2(w * 70.0 + static_cast<double>(k) * 11.0, j * 14.0)))
                    s.outlines.push_back(PathCurve::polyline(c.flattened(true, letterChord), true));
    for (const PathCurve& c : s.outlines) s.segments += c.segments.size();
    return s;
}

const Scene& letterScene() {
    static const Scene s = makeLetterScene(15, 8);
    return s;
}

void offsetArcs(benchmark::State& state, double distance, const Scene& s = scene()) {
    std::size_t produced = 0;
    std::uint64_t hash = 1469598103934665603ull;
    for (auto _ : state) {
        ArcOffset::RegionResult r = ArcOffset::offsetRegionOrFailure(s.outlines, distance, bezierTolerance);
        if (r.failure) state.SkipWithError(fmt::format("offset failed ({})", static_cast<int>(*r.failure)).c_str());
        produced = r.outlines.size();
        hash = outlinesHash(r.outlines);
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(fmt::format("hash={:016x}", hash));
    state.counters["outlines/s"] =
        benchmark::Counter(static_cast<double>(s.outlines.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["inputOutlines"] = static_cast<double>(s.outlines.size());
    state.counters["inputSegments"] = static_cast<double>(s.segments);
    state.counters["resultOutlines"] = static_cast<double>(produced);
}

#if defined(QUARN_HAVE_CLIPPER)
void offsetClipper(benchmark::State& state, double distance, const Scene& s = scene()) {
    const ClipperLib::Paths input = bench::clipperPaths(s.outlines);
    std::size_t produced = 0;
    for (auto _ : state) {
        ClipperLib::ClipperOffset offset(2.0, curveTolerance * bench::clipperScale);
        offset.AddPaths(input, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        ClipperLib::Paths out;
        offset.Execute(out, distance * bench::clipperScale);
        produced = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["outlines/s"] = benchmark::Counter(static_cast<double>(s.outlines.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate);
    state.counters["resultOutlines"] = static_cast<double>(produced);
}
#endif

void BM_ArcOffsetGrow(benchmark::State& state) { offsetArcs(state, 1.2); }
void BM_ArcOffsetShrink(benchmark::State& state) { offsetArcs(state, -0.8); }
void BM_ArcOffsetLettersGrow(benchmark::State& state) { offsetArcs(state, 0.3, letterScene()); }
void BM_ArcOffsetLettersShrink(benchmark::State& state) { offsetArcs(state, -0.3, letterScene()); }
BENCHMARK(BM_ArcOffsetGrow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArcOffsetShrink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArcOffsetLettersGrow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArcOffsetLettersShrink)->Unit(benchmark::kMillisecond);

#if defined(QUARN_HAVE_CLIPPER)
void BM_ClipperGrow(benchmark::State& state) { offsetClipper(state, 1.2); }
void BM_ClipperShrink(benchmark::State& state) { offsetClipper(state, -0.8); }
void BM_ClipperLettersGrow(benchmark::State& state) { offsetClipper(state, 0.3, letterScene()); }
void BM_ClipperLettersShrink(benchmark::State& state) { offsetClipper(state, -0.3, letterScene()); }
BENCHMARK(BM_ClipperGrow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipperShrink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipperLettersGrow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipperLettersShrink)->Unit(benchmark::kMillisecond);
#endif

#if defined(QUARN_HAVE_CLIPPER)
// Ours and Clipper in turns, several of each, the side going first swapping
// every turn, so that the machine's load falls on both alike; prints min and
// median of both, the ratio of the minima (above 1: ours takes longer) and
// the area the two results do not share over our result's area, our
// outlines flattened within the chord tolerance Clipper's arcs keep.
struct Turns {
    std::vector<double> ours, clipper;
    double loadBefore = 0, loadAfter = 0;
    double area = 0, apart = 0; // mm²
};

double clipperArea(const ClipperLib::Paths& paths) {
    double sum = 0;
    for (const ClipperLib::Path& p : paths) sum += ClipperLib::Area(p);
    return sum / (bench::clipperScale * bench::clipperScale);
}
std::map<std::string, Turns> turns;

double secondsOf(auto&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void inTurns(benchmark::State& state, const std::string& name, double distance, const Scene& s = letterScene()) {
    const ClipperLib::Paths input = bench::clipperPaths(s.outlines);
    Turns& t = turns[name];
    t.loadBefore = bench::loadAverage();
    std::uint64_t hash = 0;
    std::vector<PathCurve> oursLast;
    ClipperLib::Paths theirsLast;
    const auto ours = [&] {
        t.ours.push_back(secondsOf([&] {
            ArcOffset::RegionResult r = ArcOffset::offsetRegionOrFailure(s.outlines, distance, bezierTolerance);
            hash = outlinesHash(r.outlines);
            oursLast = std::move(r.outlines);
        }));
    };
    const auto clipper = [&] {
        t.clipper.push_back(secondsOf([&] {
            ClipperLib::ClipperOffset offset(2.0, curveTolerance * bench::clipperScale);
            offset.AddPaths(input, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
            ClipperLib::Paths out;
            offset.Execute(out, distance * bench::clipperScale);
            theirsLast = std::move(out);
        }));
    };
    // The side that goes first swaps every turn, so neither always meets a warm cache.
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            ours();
            clipper();
        } else {
            clipper();
            ours();
        }
        oursFirst = !oursFirst;
    }
    t.loadAfter = bench::loadAverage();
    const ClipperLib::Paths flattened = bench::clipperPaths(oursLast);
    ClipperLib::Clipper apart;
    apart.AddPaths(flattened, ClipperLib::ptSubject, true);
    apart.AddPaths(theirsLast, ClipperLib::ptClip, true);
    ClipperLib::Paths difference;
    apart.Execute(ClipperLib::ctXor, difference, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    t.area = clipperArea(flattened);
    t.apart = clipperArea(difference);
    state.SetLabel(fmt::format("hash={:016x}", hash));
}
void BM_TurnsLettersGrow(benchmark::State& state) { inTurns(state, "LettersGrow", 0.3); }
void BM_TurnsLettersShrink(benchmark::State& state) { inTurns(state, "LettersShrink", -0.3); }
void BM_TurnsGrow(benchmark::State& state) { inTurns(state, "Grow", 1.2, scene()); }
void BM_TurnsShrink(benchmark::State& state) { inTurns(state, "Shrink", -0.8, scene()); }
BENCHMARK(BM_TurnsLettersGrow)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();
BENCHMARK(BM_TurnsLettersShrink)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();
BENCHMARK(BM_TurnsGrow)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TurnsShrink)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
#endif

} // namespace

int main(int argc, char** argv) {
    bench::RatioReporter reporter;
    if (!bench::runReported(argc, argv, reporter)) return 1;
#if defined(QUARN_HAVE_CLIPPER)
    const auto minAndMedian = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::pair{v.front(), v[v.size() / 2]};
    };
    for (const auto& [name, t] : turns) {
        if (t.ours.empty()) continue;
        const auto [oursMin, oursMedian] = minAndMedian(t.ours);
        const auto [theirMin, theirMedian] = minAndMedian(t.clipper);
        fmt::print("{} in turns, {} runs each, 1 thread: ours min {:.2f} ms, median {:.2f} ms; Clipper min {:.2f} ms, "
                   "median {:.2f} ms; ratio of the minima {:.2f}x; area {:.1f} mm2, not shared {:.1e} of it; "
                   "load {:.2f} before, {:.2f} after\n",
                   name, t.ours.size(), oursMin * 1e3, oursMedian * 1e3, theirMin * 1e3, theirMedian * 1e3,
                   oursMin / theirMin, t.area, t.apart / t.area, t.loadBefore, t.loadAfter);
    }
#else
    fmt::print("Clipper (libpolyclipping-dev) not found: no comparison\n");
#endif
    return 0;
}
