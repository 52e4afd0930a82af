// Medial axis of the distance-field benchmark's sign at 1 and 9 million nodes,
// at one worker, two workers and every processor. The label carries a hash of
// the axis points, which must not change with the worker count. With
// Boost.Polygon's headers present, the axis at 9 million nodes is also taken in
// turns with Boost's Voronoi diagram of the same outlines' segments.
//
// Building the distance field is outside every timing: each size's field is
// built once, with every processor, before the first benchmark that needs it
// (`fieldFor`). What is timed is the axis alone, `medialAxis` on the built
// field at the row's worker count, freeing the polylines it returns included;
// on Boost's side, `construct_voronoi` of the outline segments (made before
// the turns) into a fresh diagram, freeing it included. The comparison with
// Boost also times the axis with the build of its field.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include "QuarnCore/Foundation/BulkBlockCache.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "BenchSupport.h"
#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"
#include "QuarnCore/Diagnostics/PolylineHash.h"
#include "Turns.h"

#if __has_include(<boost/polygon/voronoi.hpp>)
#include <boost/polygon/segment_data.hpp>
#include <boost/polygon/voronoi.hpp>
#define QUARN_HAVE_BOOST_VORONOI 1
#endif

using namespace quarn;
using bench::contextFor;
using bench::peakMemoryMB;

namespace {

// The runs follow one another as the generations of one batch do, reusing
// each other's freed grid blocks.
const quarn::BulkBlockCache::Use batch;

constexpr double minAngle = 25;  // degrees, what V-carving asks for



// One field per size, built once with every processor.
const DistanceField& fieldFor(std::int64_t cells) {
    static std::map<std::int64_t, std::optional<DistanceField>> fields;
    auto& f = fields[cells];
    if (!f) {
        const auto loops = BenchmarkFixtures::signLoops(1);
        f.emplace(GenerationContext::run(contextFor(ComputeBudget::activeProcessors(), cells),
                                         [&] { return DistanceField(loops, 5, 0.001); }));
    }
    return *f;
}

void BM_MedialAxis(benchmark::State& state) {
    const std::int64_t cells = state.range(0);
    const int workers = state.range(1) > 0 ? static_cast<int>(state.range(1)) : ComputeBudget::activeProcessors();
    const DistanceField& field = fieldFor(cells);
    const auto ctx = contextFor(workers, cells);
    std::vector<std::vector<Vec2>> axis;
    for (auto _ : state) {
        axis = GenerationContext::run(ctx, [&] { return field.medialAxis(minAngle); });
        benchmark::DoNotOptimize(axis.data());
    }
    static std::map<std::int64_t, std::uint64_t> reference;
    const std::uint64_t hash = polylineHash(axis);
    const auto [it, inserted] = reference.emplace(cells, hash);
    if (!inserted && it->second != hash) state.SkipWithError("the axis differs between worker counts");
    std::size_t points = 0;
    for (const auto& pl : axis) points += pl.size();
    state.counters["nodes"] = static_cast<double>(field.nx()) * field.ny();
    state.counters["workers"] = workers;
    state.counters["polylines"] = static_cast<double>(axis.size());
    state.counters["axisPoints"] = static_cast<double>(points);
    state.counters["peakMB"] = peakMemoryMB();
    state.SetLabel(fmt::format("hash {:016x}", hash));
}

void workerGrid(benchmark::internal::Benchmark* b) {
    for (const std::int64_t cells : {1'000'000, 9'000'000})
        for (const std::int64_t workers : {1, 2, 0})  // 0: every processor
            b->Args({cells, workers});
    b->ArgNames({"cells", "workers"});
}

#ifdef QUARN_HAVE_BOOST_VORONOI
using IntPoint = boost::polygon::point_data<std::int32_t>;
using IntSegment = boost::polygon::segment_data<std::int32_t>;

// The outlines' sides on a 0.1 µm integer grid, as Boost's Voronoi takes them;
// sides that round to a point are left out.
std::vector<IntSegment> outlineSegments() {
    std::vector<IntSegment> out;
    const auto grid = [](Vec2 p) {
        return IntPoint{static_cast<std::int32_t>(std::lround(p.x * 1e4)), static_cast<std::int32_t>(std::lround(p.y * 1e4))};
    };
    for (const auto& loop : BenchmarkFixtures::signLoops(1))
        for (std::size_t k = 0; k < loop.size(); ++k) {
            const IntPoint a = grid(loop[k]), b = grid(loop[(k + 1) % loop.size()]);
            if (a != b) out.emplace_back(a, b);
        }
    return out;
}

// Our axis and Boost's diagram in turns, each side first every other turn, so
// that the machine's load falls on both alike; above 1 means the axis takes
// longer. A second comparison adds the build of the field the axis reads to
// our side (at the row's worker count), as a caller with outlines pays it.
void BM_MedialAxisAgainstVoronoi(benchmark::State& state) {
    const std::int64_t cells = state.range(0);
    const int workers = state.range(1) > 0 ? static_cast<int>(state.range(1)) : ComputeBudget::activeProcessors();
    const DistanceField& field = fieldFor(cells);
    const auto ctx = contextFor(workers, cells);
    const auto segments = outlineSegments();
    const auto loops = BenchmarkFixtures::signLoops(1);
    constexpr int rounds = 7;
    std::size_t voronoiCells = 0;
    const auto voronoi = [&] {
        boost::polygon::voronoi_diagram<double> diagram;
        boost::polygon::construct_voronoi(segments.begin(), segments.end(), &diagram);
        voronoiCells = diagram.num_cells();
        benchmark::DoNotOptimize(voronoiCells);
    };
    bench::Turns axisTurns, withFieldTurns;
    for (auto _ : state) {
        axisTurns = bench::inTurns(
            rounds,
            [&] { benchmark::DoNotOptimize(GenerationContext::run(ctx, [&] { return field.medialAxis(minAngle); })); },
            voronoi);
        withFieldTurns = bench::inTurns(
            rounds,
            [&] {
                benchmark::DoNotOptimize(GenerationContext::run(ctx, [&] {
                    const DistanceField built(loops, 5, 0.001);
                    return built.medialAxis(minAngle);
                }));
            },
            voronoi);
    }
    bench::reportTurns(state, fmt::format("Medial axis at {} nodes against Boost.Polygon's Voronoi", field.nx() * std::int64_t{field.ny()}),
                       "Boost", workers, axisTurns, "axis.");
    bench::reportTurns(state, "The same with the build of its field", "Boost", workers, withFieldTurns, "withField.");
    state.counters["segments"] = static_cast<double>(segments.size());
    state.counters["voronoiCells"] = static_cast<double>(voronoiCells);
}
#endif

} // namespace

#ifdef QUARN_HAVE_BOOST_VORONOI
BENCHMARK(BM_MedialAxisAgainstVoronoi)
    ->ArgsProduct({{9'000'000}, {1, 2, 0}})
    ->ArgNames({"cells", "workers"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif
BENCHMARK(BM_MedialAxis)->Apply(workerGrid)->Unit(benchmark::kMillisecond)->UseRealTime();
