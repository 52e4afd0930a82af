// The texture strategy's hot paths: the height field at its 8,000,000-node
// cap on one worker and on every processor (nodes per second), and a whole
// texture toolpath over a 300 x 200 mm rectangle with a 1/8 in ball nose.

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"
#include "QuarnTexturePlugin/TextureField.h"
#include "QuarnTexturePlugin/TextureStrategy.h"
#include "Turns.h"

using namespace quarn;

namespace {

// One loop of four corners starting at the origin; the first corner isn't repeated at the end.
std::vector<std::vector<Vec2>> board(double w, double h) { return {{{0, 0}, {w, 0}, {w, h}, {0, h}}}; }

// A request of 0 stands for every processor. bench::workers turns it into the real count, which
// fieldAtCap reads back from the budget for its counter.
std::shared_ptr<GenerationContext> contextWith(int workers) {
    ComputeBudget budget = ComputeBudget::mac();
    budget.parallelWorkers = bench::workers(workers);
    return std::make_shared<GenerationContext>(budget);
}

void fieldAtCap(benchmark::State& state, TexturePattern pattern) {
    const auto context = contextWith(static_cast<int>(state.range(0)));
    const auto loops = board(600, 400);
    std::int64_t nodes = 0;
    for (auto _ : state) {
        GenerationContext::run(context, [&] {
            // The constructor does all the work being timed, and the field is freed inside the
            // timing too. The node count comes from the field's own grid, so the rate follows what
            // was built even if that differs from the cap.
            const TextureField f(loops, pattern, 25, 2, 15, 7, 1, 0.05, TextureStrategy::maxFieldCells);
            nodes = f.nx * f.ny;
            benchmark::DoNotOptimize(f.depths.data());
        });
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["workers"] = context->budget().parallelWorkers;
    state.SetItemsProcessed(state.iterations() * nodes);
}

void strategy(benchmark::State& state) {
    Tool ball;
    ball.name = "Ball 1/8";
    ball.type = ToolType::ballNose;
    // 1/8 in is 25.4 / 8 = 3.175 mm.
    ball.diameter = 3.175;
    ball.stepover = 0.4;
    ball.stepdown = 1;
    JobSetup job = Project::defaultJob();
    job.units = Units::millimeters;
    job.width = 320;
    job.height = 220;
    job.thickness = 18;
    ToolpathSpec spec = TextureStrategy().defaultSpec("Texture", ball, {}, job);
    // Must come before the input is built, because both the input and its project take the spec as
    // it stands there.
    spec.parameters.set("pattern", "woodGrain");
    const ToolpathInput input(spec, Project(job, {}, {spec}), board(300, 200), {}, 0.05);
    const auto context = contextWith(0);
    std::size_t moves = 0;
    for (auto _ : state) {
        GenerationContext::run(context, [&] {
            // A new builder and warning list for each iteration keep moves at the count of one
            // toolpath; a shared builder would pile them up.
            MoveBuilder builder(10, 2);
            std::vector<std::string> warnings;
            TextureStrategy().generate(input, builder, warnings);
            moves = builder.moves.size();
        });
    }
    state.counters["moves"] = static_cast<double>(moves);
}

} // namespace

BENCHMARK_CAPTURE(fieldAtCap, hammered, TexturePattern::hammered)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fieldAtCap, twill, TexturePattern::twill)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
// Fixed at two iterations, so the library doesn't repeat a whole toolpath until its minimum time
// is reached.
BENCHMARK(strategy)->Unit(benchmark::kMillisecond)->Iterations(2);
