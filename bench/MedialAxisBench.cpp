// Medial axis of the distance-field benchmark's sign at 1 and 9 million nodes,
// at one worker, two workers and every processor. The label carries a hash of
// the axis points, which must not change with the worker count.
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "BenchSupport.h"
#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"

using namespace quarn;
using bench::contextFor;
using bench::peakMemoryMB;

namespace {

constexpr double minAngle = 25;  // degrees, what V-carving asks for

std::uint64_t axisHash(const std::vector<std::vector<Vec2>>& axis) {
    std::uint64_t h = 1469598103934665603ULL;
    auto feed = [&](std::uint64_t w) {
        h ^= w;
        h *= 1099511628211ULL;
    };
    for (const auto& pl : axis) {
        feed(pl.size());
        for (const Vec2& p : pl) {
            feed(std::bit_cast<std::uint64_t>(p.x));
            feed(std::bit_cast<std::uint64_t>(p.y));
        }
    }
    return h;
}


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
    const std::uint64_t hash = axisHash(axis);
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

} // namespace

BENCHMARK(BM_MedialAxis)->Apply(workerGrid)->Unit(benchmark::kMillisecond)->UseRealTime();
