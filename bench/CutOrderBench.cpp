// The router cut order of a job with 500 toolpaths on 20 layers with five
// bits, grouped by bit, with a through-cut every 25 toolpaths.
#include <vector>

#include <benchmark/benchmark.h>

#include "QuarnCore/Project/Project.h"
#include "Turns.h"

using namespace quarn;

namespace {

// Times the ordering alone: the project, its layers, bits and toolpaths are built once before the
// loop. Layers and bits must exist first, since each toolpath copies a bit and names a layer by
// identifier.
void routerOrder(benchmark::State& state) {
    Project project;
    project.job.thickness = 18;
    project.cutOrderOptions = CutOrderOptions{true};
    std::vector<Uuid> layers{project.layers->front().id};
    // Counting starts at 1 because the new project already brings one layer.
    for (int i = 1; i < 20; ++i) layers.push_back(project.addLayer());
    for (std::size_t i = 0; i < layers.size(); ++i) project.layers.mutate()[i].priority = static_cast<int>(i % 3);
    std::vector<Tool> bits(5);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        bits[i].id = Uuid::random();
        bits[i].diameter = 2.0 + static_cast<double>(i);
    }
    auto& specs = project.toolpaths.mutate();
    const auto count = static_cast<std::size_t>(state.range(0));
    for (std::size_t i = 0; i < count; ++i) {
        ToolpathSpec s;
        s.id = Uuid::random();
        s.kind = i % 25 == 0 ? "profile" : "pocket";
        s.cutDepth = i % 25 == 0 ? 18 : 3;
        // Stepping by 7 over five bits gives 0, 2, 4, 1, 3, so neighbouring toolpaths never share
        // a bit and grouping has work to do.
        s.tool = bits[(i * 7) % bits.size()];
        s.layerID = layers[(i * 11) % layers.size()];
        specs.push_back(std::move(s));
    }
    for (auto _ : state) benchmark::DoNotOptimize(project.routerCutOrder(*project.toolpaths));
}

BENCHMARK(routerOrder)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace
