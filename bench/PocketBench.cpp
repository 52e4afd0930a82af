// A pocket of a 600 x 400 mm sheet with 50 islands at a 6 mm bit, at 1, 2 and
// all workers, and how soon a cancelled pocket generation gives up.
//
// Where the Clipper library is present, the same ring set is computed with it
// as a baseline: the even-odd union of the flattened outlines, then inward
// offsets by the bit radius plus j stepovers, round joins, until nothing is
// left; `pocketAgainstClipper` takes the pocket at 1, 2 and all workers in
// turns with that ring set ordered, linked and written as moves, and the
// program ends with min, median and the ratio of the minima of each, the load
// before and after and the workers. "peakMB" is the growth of the peak
// resident memory during a benchmark; as freed field grids are kept for reuse,
// a benchmark that runs after another counts little of its field. The label
// holds a hash of the moves, so a change of result shows between runs and
// between worker counts.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Foundation/BulkBlockCache.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/PocketStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "BenchSupport.h"
#include "Turns.h"

#if defined(QUARN_HAVE_CLIPPER)
#include "ClipperPaths.h"
#endif

using namespace quarn;

namespace {

// The runs follow one another as the generations of one batch do, reusing
// each other's freed grid blocks.
const quarn::BulkBlockCache::Use batch;

constexpr double bitDiameter = 6;
constexpr double stepoverFraction = 0.4;

struct Sheet {
    Project project;
    ToolpathSpec spec;
    std::vector<PathCurve> outlines;
};

Sheet sheet() {
    Sheet s;
    s.project.job.units = Units::millimeters;
    s.project.job.thickness = 12;
    Tool bit;
    bit.id = Uuid::random();
    bit.diameter = bitDiameter;
    bit.stepdown = 3;
    bit.stepover = stepoverFraction;
    s.spec = PocketStrategy().defaultSpec("Sheet", bit, {}, s.project.job);
    s.spec.cutDepth = 6;
    auto add = [&](const PathCurve& curve) {
        const Uuid id = Uuid::random();
        s.project.paths.push_back(VectorPath(id, curve, true));
        s.spec.pathIDs.push_back(id);
        s.outlines.push_back(curve);
    };
    add(PathCurve::roundedRectangle(Rect2{0, 0, 600, 400}, 0));
    for (int i = 0; i < 50; ++i) add(PathCurve::circle(Vec2{40.0 + (i % 10) * 58.0, 50.0 + (i / 10) * 75.0}, 12));
    return s;
}

// The processors this process may run on (taskset narrows them).
int allWorkers() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

// A fresh context, so a fresh field cache: the field is built every time.
std::shared_ptr<GenerationContext> contextFor(int workers) {
    return bench::contextFor(workers, ComputeBudget::mac().maxFieldCells);
}

// kB of a /proc/self/status line, 0 when absent.
long statusKilobytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
    return 0;
}

// Resets the peak resident size to the current one, so the next reading covers what follows.
long resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKilobytes("VmRSS");
}

double peakGrowthMB(long before) { return static_cast<double>(statusKilobytes("VmHWM") - before) / 1024; }

std::uint64_t movesHash(const ToolpathResult& r) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (const Move& m : r.moves) {
        mix(static_cast<std::uint64_t>(m.kind));
        mix(std::bit_cast<std::uint64_t>(m.to.x));
        mix(std::bit_cast<std::uint64_t>(m.to.y));
        mix(std::bit_cast<std::uint64_t>(m.to.z));
    }
    return h;
}

void pocketSheet(benchmark::State& state) {
    const Sheet s = sheet();
    const int workers = state.range(0) == 0 ? allWorkers() : static_cast<int>(state.range(0));
    std::size_t moves = 0;
    std::uint64_t hash = 0;
    const long before = resetPeak();
    for (auto _ : state) {
        const ToolpathResult r = ToolpathGenerator::generate(s.spec, s.project, ToolpathRegistry::shared(), contextFor(workers));
        moves = r.moves.size();
        hash = movesHash(r);
        benchmark::DoNotOptimize(r);
    }
    state.counters["moves"] = static_cast<double>(moves);
    state.counters["workers"] = workers;
    state.counters["peakMB"] = peakGrowthMB(before);
    state.SetLabel(fmt::format("hash={:016x}", hash));
}

double worstLatencyMs = 0;

// Cancels some milliseconds into a generation and reports the time until it gives up.
void pocketCancelLatency(benchmark::State& state) {
    const Sheet s = sheet();
    double worst = 0;
    for (auto _ : state) {
        auto context = contextFor(2);
        std::chrono::steady_clock::time_point ended;
        std::thread worker([&] {
            try {
                ToolpathGenerator::generate(s.spec, s.project, ToolpathRegistry::shared(), context);
            } catch (const Error&) {
            }
            ended = std::chrono::steady_clock::now();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
        const auto cancelled = std::chrono::steady_clock::now();
        context->cancel();
        worker.join();
        const double ms = std::chrono::duration<double, std::milli>(ended - cancelled).count();
        worst = std::max(worst, ms);
    }
    worstLatencyMs = std::max(worstLatencyMs, worst);
    state.counters["latencyMs"] = worst;
}

#if defined(QUARN_HAVE_CLIPPER)
// The even-odd union of the outlines, then its inward offsets by the bit
// radius plus j stepovers until nothing is left.
std::vector<ClipperLib::Paths> clipperRingSet(const Sheet& s) {
    const double r = bitDiameter / 2, step = stepoverFraction * bitDiameter;
    const ClipperLib::Paths input = bench::clipperPaths(s.outlines);
    ClipperLib::Clipper clipper;
    clipper.AddPaths(input, ClipperLib::ptSubject, true);
    ClipperLib::Paths region;
    clipper.Execute(ClipperLib::ctUnion, region, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    ClipperLib::ClipperOffset offset(2.0, curveTolerance * bench::clipperScale);
    offset.AddPaths(region, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    std::vector<ClipperLib::Paths> set;
    for (int j = 0;; ++j) {
        ClipperLib::Paths out;
        offset.Execute(out, -(r + j * step) * bench::clipperScale);
        if (out.empty()) break;
        set.push_back(std::move(out));
    }
    return set;
}

// The ring set cut the simple way, as moves: at every pass depth, from the
// deepest level out to the wall, each level's rings taken nearest first from
// where the tool is, each entered at its vertex nearest the tool by a feed
// straight to it, then cut once round. What it leaves out: the pocket's
// grouping of rings by region, its check that a link stays inside cleared
// material (else a retract, rapid and plunge or ramp) and its arc-length
// sampling of each ring.
std::vector<Move> clipperPocketMoves(const std::vector<ClipperLib::Paths>& set) {
    constexpr double safeZ = 5;
    const std::vector<double> depths{3, 6};
    const double unit = 1 / bench::clipperScale;
    struct Box {
        double minX, minY, maxX, maxY;
    };
    std::vector<std::vector<Box>> boxes(set.size());
    std::size_t points = 0;
    for (std::size_t l = 0; l < set.size(); ++l)
        for (const ClipperLib::Path& ring : set[l]) {
            Box b{1e300, 1e300, -1e300, -1e300};
            for (const ClipperLib::IntPoint& q : ring) {
                const double x = static_cast<double>(q.X) * unit, y = static_cast<double>(q.Y) * unit;
                b = {std::min(b.minX, x), std::min(b.minY, y), std::max(b.maxX, x), std::max(b.maxY, y)};
            }
            boxes[l].push_back(b);
            points += ring.size() + 2;
        }
    std::vector<Move> moves;
    moves.reserve(depths.size() * points + 2);
    Vec3 at(0, 0, safeZ);
    moves.emplace_back(MoveKind::rapid, at);
    for (const double depth : depths) {
        for (std::size_t l = set.size(); l-- > 0;) {
            const ClipperLib::Paths& rings = set[l];
            std::vector<bool> done(rings.size(), false);
            for (std::size_t left = rings.size(); left > 0; --left) {
                double best = std::numeric_limits<double>::infinity();
                std::size_t pick = 0, start = 0;
                for (std::size_t k = 0; k < rings.size(); ++k) {
                    if (done[k]) continue;
                    const Box& b = boxes[l][k];
                    const double dx = std::max({b.minX - at.x, 0.0, at.x - b.maxX});
                    const double dy = std::max({b.minY - at.y, 0.0, at.y - b.maxY});
                    if (dx * dx + dy * dy >= best) continue;
                    for (std::size_t v = 0; v < rings[k].size(); ++v) {
                        const double x = static_cast<double>(rings[k][v].X) * unit - at.x;
                        const double y = static_cast<double>(rings[k][v].Y) * unit - at.y;
                        if (x * x + y * y < best) {
                            best = x * x + y * y;
                            pick = k;
                            start = v;
                        }
                    }
                }
                done[pick] = true;
                const ClipperLib::Path& ring = rings[pick];
                for (std::size_t v = 0; v <= ring.size(); ++v) {
                    const ClipperLib::IntPoint& q = ring[(start + v) % ring.size()];
                    at = Vec3(static_cast<double>(q.X) * unit, static_cast<double>(q.Y) * unit, -depth);
                    moves.emplace_back(v == 0 && moves.size() == 1 ? MoveKind::plunge : MoveKind::feed, at);
                }
            }
        }
    }
    at.z = safeZ;
    moves.emplace_back(MoveKind::rapid, at);
    return moves;
}

void clipperRings(benchmark::State& state) {
    const Sheet s = sheet();
    std::size_t rings = 0, levels = 0;
    const long before = resetPeak();
    for (auto _ : state) {
        const std::vector<ClipperLib::Paths> set = clipperRingSet(s);
        levels = set.size();
        rings = 0;
        for (const auto& level : set) rings += level.size();
        benchmark::DoNotOptimize(set);
    }
    state.counters["levels"] = static_cast<double>(levels);
    state.counters["rings"] = static_cast<double>(rings);
    state.counters["peakMB"] = peakGrowthMB(before);
}
BENCHMARK(clipperRings)->Unit(benchmark::kMillisecond)->Iterations(3);

// The pocket and the Clipper ring set, ordered, linked and written as moves,
// taken in turns, seven of each, so that the machine's load falls on both
// alike. The baseline leaves out the pocket's grouping of rings by region,
// its check of links against the cleared area and its sampling of the rings.
void pocketAgainstClipper(benchmark::State& state) {
    const Sheet s = sheet();
    const int workers = state.range(0) == 0 ? allWorkers() : static_cast<int>(state.range(0));
    bench::Turns turns;
    for (auto _ : state)
        turns = bench::inTurns(
            7,
            [&] {
                benchmark::DoNotOptimize(ToolpathGenerator::generate(s.spec, s.project, ToolpathRegistry::shared(),
                                                                     contextFor(workers))
                                             .moves.size());
            },
            [&] { benchmark::DoNotOptimize(clipperPocketMoves(clipperRingSet(s)).size()); });
    bench::reportTurns(state,
                       "Pocket against the Clipper ring set ordered, linked and written as moves (leaving out "
                       "grouping by region, checking links against the cleared area and sampling the rings)",
                       "Clipper", workers, turns);
    state.counters["baselineMoves"] = static_cast<double>(clipperPocketMoves(clipperRingSet(s)).size());
}
BENCHMARK(pocketAgainstClipper)->Arg(1)->Arg(2)->Arg(0)->ArgName("workers")->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

BENCHMARK(pocketSheet)->Arg(1)->Arg(2)->Arg(0)->ArgName("workers")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(pocketCancelLatency)->DenseRange(10, 310, 50)->Arg(500)->Arg(900)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#if !defined(QUARN_HAVE_CLIPPER)
    fmt::print("Clipper (libpolyclipping-dev) not found: no ring baseline\n");
#endif
    if (worstLatencyMs > 0) fmt::print("Worst cancellation latency: {:.1f} ms\n", worstLatencyMs);
    return 0;
}
