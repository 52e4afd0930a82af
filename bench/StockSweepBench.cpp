// Sweeping the stock at the desktop's 3,000,000 cells: a 6 mm ball-nose
// finishing raster through a 300 × 200 mm stock, and the pocket strategy's own
// moves with a flat bit, at one worker, four and every processor. The label holds
// a hash of the heights, so a change of result shows between builds and
// between worker counts; the load average before and after is printed.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Simulation/StockSimulator.h"
#include "QuarnCore/Toolpaths/PocketStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "BenchSupport.h"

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

// The pocket strategy's moves for the preview test board's 80 × 120 mm
// pocket, 6 mm deep, with a 6 mm flat bit whose stepdown is left at 0.
quarn::ToolpathResult appPocket() {
    using namespace quarn;
    Project project;
    project.job = board();
    project.job.thickness = 18;
    project.job.units = Units::millimeters;
    project.job.safeZ = 5;
    Tool bit;
    bit.id = Uuid::random();
    bit.type = ToolType::endMill;
    bit.diameter = 6;
    bit.stepdown = 0;
    bit.stepover = 0.4;
    bit.feedRate = 1000;
    bit.plungeRate = 300;
    ToolpathSpec spec = PocketStrategy().defaultSpec("Pocket", bit, {}, project.job);
    spec.cutDepth = 6;
    const Uuid id = Uuid::random();
    project.paths.push_back(VectorPath(id, PathCurve::roundedRectangle(Rect2{20, 40, 80, 120}, 0), true));
    spec.pathIDs.push_back(id);
    return ToolpathGenerator::generate(spec, project, ToolpathRegistry::shared(), bench::contextFor(2, 9'000'000));
}

std::uint64_t heightsHash(const std::vector<float>& heights) {
    std::uint64_t h = 1469598103934665603ull;
    for (float v : heights) h = (h ^ std::bit_cast<std::uint32_t>(v)) * 1099511628211ull;
    return h;
}

void sweep(benchmark::State& state, const quarn::ToolpathResult& path) {
    quarn::ComputeBudget budget = quarn::ComputeBudget::mac();
    budget.parallelWorkers = quarn::bench::workers(static_cast<int>(state.range(0)));
    budget.useGPU = false;
    auto ctx = std::make_shared<quarn::GenerationContext>(budget);
    std::uint64_t hash = 0;
    for (auto _ : state) {
        quarn::StockSimulator sim(board(), 3'000'000);
        quarn::GenerationContext::run(ctx, [&] { sim.apply(path); });
        benchmark::DoNotOptimize(sim.heights().data());
        hash = heightsHash(sim.heights());
    }
    state.counters["moves"] = static_cast<double>(path.moves.size());
    state.counters["workers"] = static_cast<double>(budget.parallelWorkers);
    state.SetLabel(fmt::format("heights={:016x}", hash));
}

void BM_FinishingRasterSweep(benchmark::State& state) {
    static const quarn::ToolpathResult raster = finishingRaster();
    sweep(state, raster);
}
void BM_PocketSweep(benchmark::State& state) {
    static const quarn::ToolpathResult pocket = appPocket();
    sweep(state, pocket);
}

// Four is the goal's worker count; a machine with fewer processors leaves
// that row out and says so.
void atOneFourAndEveryWorker(benchmark::internal::Benchmark* b) {
    const int all = quarn::ComputeBudget::activeProcessors();
    static bool told = false;
    if (all < 4 && !told) std::printf("only %d processors: no row at four workers\n", all);
    told = true;
    b->Arg(1);
    if (all > 4) b->Arg(4);
    b->Arg(all)->ArgName("workers");
    b->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime();
}
BENCHMARK(BM_FinishingRasterSweep)->Apply(atOneFourAndEveryWorker);
BENCHMARK(BM_PocketSweep)->Apply(atOneFourAndEveryWorker);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("load average before: %.2f\n", quarn::bench::loadAverage());
    benchmark::RunSpecifiedBenchmarks();
    std::printf("load average after: %.2f\n", quarn::bench::loadAverage());
    benchmark::Shutdown();
    return 0;
}
