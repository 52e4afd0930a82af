// Distance-field build and contour extraction at 1 and 9 million nodes, and
// the build of the pocket benchmark's sheet, at one worker, two workers and
// every processor. The label carries a hash of the values and nearest
// segments, which must not change with the worker count.
//
// Where OpenCV is present, the build of the sign's field takes turns with
// OpenCV's pair of exact Euclidean transforms of the same grid, one of the
// inside nodes and one of the outside nodes (a signed field needs both), at
// one thread each; the masks are made before the turns. Both sides keep their
// buffers between runs: ours through the block cache, OpenCV's as the same
// output images.
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include "QuarnCore/Foundation/BulkBlockCache.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "BenchSupport.h"
#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"
#include "Turns.h"

#if defined(QUARN_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace quarn;
using bench::contextFor;
using bench::peakMemoryMB;

namespace {

// The runs follow one another as the generations of one batch do, reusing
// each other's freed grid blocks.
const quarn::BulkBlockCache::Use batch;

std::uint64_t fieldHash(const DistanceField& f) {
    std::uint64_t h = 1469598103934665603ULL;
    auto feed = [&](std::uint32_t w) {
        h ^= w;
        h *= 1099511628211ULL;
    };
    for (const float v : f.values()) feed(std::bit_cast<std::uint32_t>(v));
    for (const std::int32_t s : f.feature()) feed(static_cast<std::uint32_t>(s));
    return h;
}


int workersArg(std::int64_t arg) { return arg > 0 ? static_cast<int>(arg) : ComputeBudget::activeProcessors(); }

// Hash of the first build per size; later worker counts must reproduce it.
std::map<std::int64_t, std::uint64_t>& referenceHashes() {
    static std::map<std::int64_t, std::uint64_t> hashes;
    return hashes;
}

// Builds the field of `loops` at the cell limit and worker count of the
// benchmark's arguments; `scene` keeps the reference hashes of scenes apart.
void buildField(benchmark::State& state, const DistanceField::Loops& loops, double margin, std::int64_t scene) {
    const std::int64_t cells = state.range(0);
    const int workers = workersArg(state.range(1));
    const auto ctx = contextFor(workers, cells);
    std::optional<DistanceField> field;
    for (auto _ : state) {
        state.PauseTiming();
        field.reset();  // the previous field's memory is released outside the timing
        state.ResumeTiming();
        field.emplace(GenerationContext::run(ctx, [&] { return DistanceField(loops, margin, 0.001); }));
        benchmark::DoNotOptimize(field->maxValue());
    }
    const std::uint64_t hash = fieldHash(*field);
    const int nx = field->nx(), ny = field->ny();
    const auto [it, inserted] = referenceHashes().emplace(scene * 1'000'000'000'000 + cells, hash);
    if (!inserted && it->second != hash) state.SkipWithError("the field differs between worker counts");
    state.counters["nodes"] = static_cast<double>(nx) * ny;
    state.counters["workers"] = workers;
    state.counters["peakMB"] = peakMemoryMB();
    state.SetLabel(fmt::format("hash {:016x}", hash));
}

void BM_DistanceFieldBuild(benchmark::State& state) { buildField(state, BenchmarkFixtures::signLoops(1), 5, 0); }

// The field of the pocket benchmark's sheet: 600 x 400 mm with 50 round
// islands of 12 mm radius as 256-gons.
void BM_DistanceFieldSheet(benchmark::State& state) {
    DistanceField::Loops loops{{{0, 0}, {600, 0}, {600, 400}, {0, 400}}};
    for (int k = 0; k < 50; ++k) {
        const Vec2 c(40.0 + (k % 10) * 58.0, 50.0 + (k / 10) * 75.0);
        std::vector<Vec2> island;
        for (int p = 0; p < 256; ++p) {
            const double a = 2 * std::numbers::pi * p / 256;
            island.push_back(c + Vec2(std::cos(a), std::sin(a)) * 12.0);
        }
        loops.push_back(island);
    }
    buildField(state, loops, 1, 1);
}

void BM_DistanceFieldContours(benchmark::State& state) {
    const std::int64_t cells = state.range(0);
    const auto loops = BenchmarkFixtures::signLoops(1);
    const DistanceField f = GenerationContext::run(contextFor(ComputeBudget::activeProcessors(), cells),
                                                   [&] { return DistanceField(loops, 5, 0.001); });
    std::size_t points = 0;
    for (auto _ : state) {
        points = 0;
        for (const double level : {-2.0, 0.5, 1.5, 3.0})
            for (const auto& ring : f.contours(level)) points += ring.size();
        benchmark::DoNotOptimize(points);
    }
    state.counters["ringPoints"] = static_cast<double>(points);
}

#if defined(QUARN_HAVE_OPENCV)
void BM_DistanceFieldAgainstOpenCV(benchmark::State& state) {
    const std::int64_t cells = state.range(0);
    const auto loops = BenchmarkFixtures::signLoops(1);
    const auto ctx = contextFor(1, cells);
    auto build = [&] { return GenerationContext::run(ctx, [&] { return DistanceField(loops, 5, 0.001); }); };
    cv::Mat inside, outside;
    {
        const DistanceField f = build();
        inside.create(f.ny(), f.nx(), CV_8U);
        for (int j = 0; j < f.ny(); ++j)
            for (int i = 0; i < f.nx(); ++i) inside.at<std::uint8_t>(j, i) = f.value(i, j) > 0 ? 255 : 0;
        cv::bitwise_not(inside, outside);
    }
    const int threadsBefore = cv::getNumThreads();
    cv::setNumThreads(1);
    cv::Mat toOutside, toInside;
    std::optional<DistanceField> field;
    bench::Turns turns;
    for (auto _ : state)
        turns = bench::inTurns(
            7, [&] { field.emplace(build()); },
            [&] {
                cv::distanceTransform(inside, toOutside, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
                cv::distanceTransform(outside, toInside, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
            },
            [&] { field.reset(); });
    cv::setNumThreads(threadsBefore);
    bench::reportTurns(state,
                       fmt::format("Distance field of the sign at {} nodes against OpenCV's pair of exact transforms",
                                   static_cast<std::int64_t>(inside.rows) * inside.cols),
                       "OpenCV", 1, turns);
    state.SetLabel(fmt::format("hash {:016x}", fieldHash(*field)));
}
BENCHMARK(BM_DistanceFieldAgainstOpenCV)
    ->Arg(1'000'000)
    ->Arg(9'000'000)
    ->ArgName("cells")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

void workerGrid(benchmark::internal::Benchmark* b) {
    for (const std::int64_t cells : {1'000'000, 9'000'000})
        for (const std::int64_t workers : {1, 2, 0})  // 0: every processor
            b->Args({cells, workers});
    b->ArgNames({"cells", "workers"});
}

} // namespace

BENCHMARK(BM_DistanceFieldBuild)->Apply(workerGrid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DistanceFieldSheet)
    ->ArgsProduct({{9'000'000}, {1, 2, 0}})
    ->ArgNames({"cells", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DistanceFieldContours)->Arg(1'000'000)->Arg(9'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
