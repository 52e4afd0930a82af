// Sweeping a 6 mm ball-nose finishing raster through a 300 × 200 mm stock at
// the desktop's 3,000,000 cells: seconds at one worker and at every processor.
#include <cmath>
#include <memory>

#include <benchmark/benchmark.h>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Simulation/StockSimulator.h"

namespace {

quarn::JobSetup board() {
    quarn::JobSetup job;
    job.width = 300;
    job.height = 200;
    job.thickness = 20;
    return job;
}

// Passes along X every 0.6 mm (10 % of the bit), points every 0.5 mm
// following a gently rolling surface 1 to 5 mm deep, alternating direction.
quarn::ToolpathResult finishingRaster() {
    quarn::ToolpathResult r;
    r.specID = quarn::Uuid::random();
    r.tool.type = quarn::ToolType::ballNose;
    r.tool.diameter = 6;
    auto depth = [](double x, double y) { return -3 + 1.5 * std::sin(x / 23) * std::cos(y / 17) + 0.5 * std::sin(y / 7); };
    r.moves.emplace_back(quarn::MoveKind::rapid, quarn::Vec3(0, 0, 5));
    int pass = 0;
    for (double y = 0; y <= 200 + 1e-9; y += 0.6, ++pass) {
        for (int k = 0; k <= 600; ++k) {
            const double x = (pass % 2 ? 600 - k : k) * 0.5;
            r.moves.emplace_back(quarn::MoveKind::feed, quarn::Vec3(x, y, depth(x, y)));
        }
    }
    return r;
}

void BM_FinishingRasterSweep(benchmark::State& state) {
    const quarn::ToolpathResult raster = finishingRaster();
    quarn::ComputeBudget budget = quarn::ComputeBudget::mac();
    budget.parallelWorkers = static_cast<int>(state.range(0));
    budget.useGPU = false;
    auto ctx = std::make_shared<quarn::GenerationContext>(budget);
    for (auto _ : state) {
        quarn::StockSimulator sim(board(), 3'000'000);
        quarn::GenerationContext::run(ctx, [&] { sim.apply(raster); });
        benchmark::DoNotOptimize(sim.heights().data());
    }
    state.counters["moves"] = static_cast<double>(raster.moves.size());
}
BENCHMARK(BM_FinishingRasterSweep)
    ->Arg(1)
    ->Arg(quarn::ComputeBudget::activeProcessors())
    ->ArgName("workers")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace
