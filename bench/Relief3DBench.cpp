// 3D roughing and finishing of the benchmark relief at scale 2 (2000 x 1500
// pixels over a 400 x 300 mm frame, 10 mm deep): finishing with a 3 mm ball
// nose at one worker, two and every processor, roughing with a 6 mm end mill, and the share of the finishing's time that
// its lifts' stock-ceiling queries take. Counters: sample points, footprint
// samples, surface lookups, moves, peak memory, lifts, the lifts that finish
// their descent by plunge (rapids stop 0.5 mm above the material when the
// roughing may sit in another file) and the seconds those plunges add.

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnCore/Relief/Relief3DFinishingStrategy.h"
#include "QuarnCore/Relief/Relief3DRoughingStrategy.h"
#include "QuarnCore/Relief/ReliefRaster.h"
#include "QuarnCore/Relief/ReliefStock.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "Turns.h"

#ifdef QUARN_HAVE_OPENCAMLIB
#include <batchdropcutter.hpp>
#include <ballcutter.hpp>
#include <clpoint.hpp>
#include <stlsurf.hpp>
#include <triangle.hpp>
#endif

using namespace quarn;

namespace {

// The suite's relief at scale 2: a 2000 x 1500 grid over a 400 x 300 mm frame.
constexpr double fixtureScale = 2;
const Rect2 frameRect{10, 10, 200 * fixtureScale + 10, 150 * fixtureScale + 10};

struct BenchFixture {
    Project project;
    ToolpathSpec rough, finish;
    BenchFixture() {
        auto relief = BenchmarkFixtures::relief3DFinish(fixtureScale);
        project = std::move(relief.project);
        rough = relief.specs.at(0);
        finish = relief.specs.at(1);
    }
};

const BenchFixture& fixture() {
    static const BenchFixture f;
    return f;
}

double peakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::shared_ptr<GenerationContext> contextWith(int workers) {
    ComputeBudget b = ComputeBudget::mac();
    b.parallelWorkers = bench::workers(workers);
    return std::make_shared<GenerationContext>(b);
}

void BM_Finish3D(benchmark::State& state) {
    const auto& f = fixture();
    const int workers = static_cast<int>(state.range(0));
    ToolpathResult r;
    for (auto _ : state) r = ToolpathGenerator::generate(f.finish, f.project, ToolpathRegistry::shared(), contextWith(workers));
    const ReliefSurface surface(f.project, f.finish.pathIDs);
    const auto steps = Relief3DFinishingStrategy::steps(f.finish.tool, surface.cellSize);
    const ReliefSurface::Footprint fp(f.finish.tool, steps.footprintSpacing);
    const auto layout = ReliefRaster::layout(frameRect, steps.stepover, steps.sample, true);
    std::int64_t lifts = 0, plunged = 0;
    double plungeSeconds = 0;
    for (std::size_t i = 1; i < r.moves.size(); ++i) {
        const Move& m = r.moves[i];
        if (m.kind != MoveKind::plunge || r.moves[i - 1].kind != MoveKind::rapid) continue;
        ++lifts;
        const double from = r.moves[i - 1].to.z;
        if (from >= 0.5 - 1e-9) {
            ++plunged;
            plungeSeconds += (from - m.to.z) / f.finish.tool.plungeRate * 60;
        }
    }
    state.counters["samplePoints"] = static_cast<double>(layout.points());
    state.counters["footprintSamples"] = static_cast<double>(fp.points.size());
    state.counters["zCalls"] = static_cast<double>(layout.points()) * static_cast<double>(fp.points.size());
    state.counters["moves"] = static_cast<double>(r.moves.size());
    state.counters["peakMB"] = peakMegabytes();
    state.counters["lifts"] = static_cast<double>(lifts);
    state.counters["plungedLifts"] = static_cast<double>(plunged);
    state.counters["plungeSeconds"] = plungeSeconds;
}
BENCHMARK(BM_Finish3D)->Arg(1)->Arg(2)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Rough3D(benchmark::State& state) {
    const auto& f = fixture();
    ToolpathResult r;
    for (auto _ : state) r = ToolpathGenerator::generate(f.rough, f.project, ToolpathRegistry::shared(), contextWith(0));
    state.counters["moves"] = static_cast<double>(r.moves.size());
    state.counters["peakMB"] = peakMegabytes();
}
BENCHMARK(BM_Rough3D)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The finishing's ceiling queries, one per lift to a run start, timed apart.
void BM_CeilingShare(benchmark::State& state) {
    const auto& f = fixture();
    const auto ctx = contextWith(0);
    double finishSeconds = 0, ceilingSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const ToolpathResult r = ToolpathGenerator::generate(f.finish, f.project, ToolpathRegistry::shared(), ctx);
        const auto t1 = std::chrono::steady_clock::now();
        GenerationContext::run(ctx, [&] {
            const ReliefSurface surface(f.project, f.finish.pathIDs);
            const auto ceiling = ReliefStock::roughingCeiling(f.finish, surface, f.project, ToolpathRegistry::shared());
            if (!ceiling) return;
            for (std::size_t i = 1; i < r.moves.size(); ++i)
                if (r.moves[i].kind == MoveKind::plunge && r.moves[i - 1].kind == MoveKind::rapid)
                    benchmark::DoNotOptimize(ceiling->ceiling(r.moves[i].to.xy(), f.finish.tool.diameter / 2));
        });
        const auto t2 = std::chrono::steady_clock::now();
        finishSeconds = std::chrono::duration<double>(t1 - t0).count();
        ceilingSeconds = std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["finishSeconds"] = finishSeconds;
    state.counters["ceilingSeconds"] = ceilingSeconds;
    state.counters["ceilingShare"] = finishSeconds > 0 ? ceilingSeconds / finishSeconds : 0;
}
BENCHMARK(BM_CeilingShare)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The tip at one point with the exact contact against the samples alone (the
// footprint of the Part, which sits up to 0.006 mm under the surface here), on
// the finishing's own raster through a 30 x 30 mm window, one thread. The time
// per point is the figure to hold against an exact drop cutter's.
void BM_ExactContactInTurns(benchmark::State& state) {
    const auto& f = fixture();
    const ReliefSurface surface(f.project, f.finish.pathIDs);
    const auto steps = Relief3DFinishingStrategy::steps(f.finish.tool, surface.cellSize);
    const ReliefSurface::Footprint sampled(f.finish.tool, steps.footprintSpacing);
    const auto exact = ReliefSurface::Footprint::exact(f.finish.tool, steps.footprintSpacing);
    std::vector<Vec2> points;
    for (double y = 100; y < 130; y += steps.stepover)
        for (double x = 150; x < 180; x += steps.sample) points.push_back({x, y});
    const auto tips = [&](const ReliefSurface::Footprint& fp) {
        double sum = 0;
        for (const Vec2 p : points) sum += surface.toolZ(p, fp, 0);
        benchmark::DoNotOptimize(sum);
    };
    for (auto _ : state) {
        const auto t = bench::inTurns(5, [&] { tips(exact); }, [&] { tips(sampled); });
        bench::reportTurns(state, "tips with the exact contact, " + std::to_string(points.size()) + " points",
                           "the samples alone", 1, t);
        const auto perPoint = [&](const std::vector<double>& s) {
            return *std::min_element(s.begin(), s.end()) / static_cast<double>(points.size()) * 1e6;
        };
        state.counters["exactMicrosecondsPerPoint"] = perPoint(t.ours);
        state.counters["sampledMicrosecondsPerPoint"] = perPoint(t.peer);
    }
}
BENCHMARK(BM_ExactContactInTurns)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// How far the exact contact's tips come below the height map's true surface,
// the bilinear patch between the samples' centres, which a drop onto the
// map's triangles cannot see (they lie below the patches): each tip is held
// against the ball resting on a fine grid of points of every patch it
// reaches. Each grid point is a point of the surface, so a tip below one is
// a gouge; the grid finds the deepest one to within its spacing. One point in
// `stride` of the window's, one thread.
void BM_ExactContactAgainstTheBilinearSurface(benchmark::State& state) {
    const auto& f = fixture();
    const ReliefSurface surface(f.project, f.finish.pathIDs);
    const auto steps = Relief3DFinishingStrategy::steps(f.finish.tool, surface.cellSize);
    const auto exact = ReliefSurface::Footprint::exact(f.finish.tool, steps.footprintSpacing);
    const double R = f.finish.tool.diameter / 2;
    const ReliefSurface::Entry& e = surface.entries.at(0);
    const double cw = e.rect.width() / static_cast<double>(e.map.width);
    const double ch = e.rect.height() / static_cast<double>(e.map.height);
    const auto height = [&](std::int64_t c, std::int64_t r) {
        return (e.map.values[static_cast<std::size_t>(r * e.map.width + c)] - 1) * e.depth;
    };
    constexpr int grid = 8; // points a side of each patch
    constexpr std::size_t stride = 7;
    std::vector<Vec2> points;
    for (double y = 100; y < 130; y += steps.stepover)
        for (double x = 150; x < 180; x += steps.sample) points.push_back({x, y});
    double deepest = 0;
    std::size_t pastGoal = 0, checked = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < points.size(); i += stride) {
            const Vec2 p = points[i];
            const double ours = surface.toolZ(p, exact, 0);
            // Patch (c, r) spans the centres of samples c..c+1 and r..r+1.
            const auto c0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor((p.x - R - e.rect.minX) / cw - 0.5)));
            const auto c1 = std::min<std::int64_t>(e.map.width - 2, static_cast<std::int64_t>(std::floor((p.x + R - e.rect.minX) / cw - 0.5)));
            const auto r0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor((e.rect.maxY - p.y - R) / ch - 0.5)));
            const auto r1 = std::min<std::int64_t>(e.map.height - 2, static_cast<std::int64_t>(std::floor((e.rect.maxY - p.y + R) / ch - 0.5)));
            double floor = -std::numeric_limits<double>::infinity();
            for (auto r = r0; r <= r1; ++r)
                for (auto c = c0; c <= c1; ++c) {
                    const double z00 = height(c, r), z10 = height(c + 1, r), z01 = height(c, r + 1), z11 = height(c + 1, r + 1);
                    for (int j = 0; j <= grid; ++j)
                        for (int k = 0; k <= grid; ++k) {
                            const double u = static_cast<double>(k) / grid, v = static_cast<double>(j) / grid;
                            const double x = e.rect.minX + (static_cast<double>(c) + 0.5 + u) * cw;
                            const double y = e.rect.maxY - (static_cast<double>(r) + 0.5 + v) * ch;
                            const double d2 = (x - p.x) * (x - p.x) + (y - p.y) * (y - p.y);
                            if (d2 >= R * R) continue;
                            const double z = (1 - u) * (1 - v) * z00 + u * (1 - v) * z10 + (1 - u) * v * z01 + u * v * z11;
                            floor = std::max(floor, z + std::sqrt(R * R - d2) - R);
                        }
                }
            if (!std::isfinite(floor)) continue;
            ++checked;
            deepest = std::max(deepest, floor - ours);
            pastGoal += floor - ours > 0.001;
        }
    }
    state.counters["points"] = static_cast<double>(checked);
    state.counters["deepestBelowSurfaceMm"] = deepest;
    state.counters["pointsPastTheGoal"] = static_cast<double>(pastGoal);
}
BENCHMARK(BM_ExactContactAgainstTheBilinearSurface)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

#ifdef QUARN_HAVE_OPENCAMLIB
// The same points against OpenCAMLib's exact drop cutter on the height map's
// triangles (each cell split along the diagonal below the bilinear patch), one
// thread; its kd-tree is built before the turns, so both sides only drop.
void BM_ExactContactAgainstOpenCAMLib(benchmark::State& state) {
    const auto& f = fixture();
    const ReliefSurface surface(f.project, f.finish.pathIDs);
    const auto steps = Relief3DFinishingStrategy::steps(f.finish.tool, surface.cellSize);
    const auto exact = ReliefSurface::Footprint::exact(f.finish.tool, steps.footprintSpacing);
    const double R = f.finish.tool.diameter / 2;
    const Rect2 window{150, 100, 180, 130};
    std::vector<Vec2> points;
    for (double y = window.minY; y < window.maxY; y += steps.stepover)
        for (double x = window.minX; x < window.maxX; x += steps.sample) points.push_back({x, y});

    const ReliefSurface::Entry& e = surface.entries.at(0);
    const double cw = e.rect.width() / static_cast<double>(e.map.width);
    const double ch = e.rect.height() / static_cast<double>(e.map.height);
    const auto vertex = [&](std::int64_t c, std::int64_t r) {
        const double v = e.map.values[static_cast<std::size_t>(r * e.map.width + c)];
        return ocl::Point(e.rect.minX + (static_cast<double>(c) + 0.5) * cw,
                          e.rect.maxY - (static_cast<double>(r) + 0.5) * ch, (v - 1) * e.depth);
    };
    ocl::STLSurf stl;
    const auto c0 = static_cast<std::int64_t>(std::floor((window.minX - R - e.rect.minX) / cw)) - 2;
    const auto c1 = static_cast<std::int64_t>(std::ceil((window.maxX + R - e.rect.minX) / cw)) + 2;
    const auto r0 = static_cast<std::int64_t>(std::floor((e.rect.maxY - window.maxY - R) / ch)) - 2;
    const auto r1 = static_cast<std::int64_t>(std::ceil((e.rect.maxY - window.minY + R) / ch)) + 2;
    for (auto r = std::max<std::int64_t>(0, r0); r + 1 < e.map.height && r <= r1; ++r)
        for (auto c = std::max<std::int64_t>(0, c0); c + 1 < e.map.width && c <= c1; ++c) {
            const ocl::Point a = vertex(c, r), b = vertex(c + 1, r), d = vertex(c, r + 1), g = vertex(c + 1, r + 1);
            if (a.z + g.z - b.z - d.z > 0) {
                stl.addTriangle(ocl::Triangle(a, b, d));
                stl.addTriangle(ocl::Triangle(b, g, d));
            } else {
                stl.addTriangle(ocl::Triangle(a, b, g));
                stl.addTriangle(ocl::Triangle(a, g, d));
            }
        }
    ocl::BallCutter ball(f.finish.tool.diameter, 20);
    ocl::BatchDropCutter drop;
    drop.setThreads(1);
    drop.setCutter(&ball);
    drop.setSTL(stl);

    std::vector<double> ours(points.size()), theirs(points.size());
    for (auto _ : state) {
        const auto t = bench::inTurns(
            5,
            [&] {
                for (std::size_t i = 0; i < points.size(); ++i) ours[i] = surface.toolZ(points[i], exact, 0);
            },
            [&] {
                drop.clearCLPoints();
                for (const Vec2 p : points) {
                    ocl::CLPoint cl(p.x, p.y, -2 * e.depth - 10);
                    drop.appendPoint(cl);
                }
                drop.run();
                const auto cls = drop.getCLPoints();
                for (std::size_t i = 0; i < cls.size(); ++i) theirs[i] = cls[i].z;
            });
        bench::reportTurns(state, "tips with the exact contact, " + std::to_string(points.size()) + " points",
                           "OpenCAMLib's drop cutter on the map's triangles", 1, t);
        double below = 0;
        for (std::size_t i = 0; i < points.size(); ++i) below = std::max(below, theirs[i] - ours[i]);
        state.counters["deepestBelowOpenCAMLibMm"] = below;
        state.counters["triangles"] = static_cast<double>(stl.size());
    }
}
BENCHMARK(BM_ExactContactAgainstOpenCAMLib)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
#endif

} // namespace
