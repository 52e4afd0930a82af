// Drilling a perforated panel of 10,000 holes: the whole generation, from the
// project's paths to the retract, with the nearest-next hole order.
#include <vector>

#include <benchmark/benchmark.h>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/DrillStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "Turns.h"

using namespace quarn;

namespace {

void drillPanel(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    Project project;
    project.job.units = Units::millimeters;
    project.job.thickness = 18;
    project.job.safeZ = 5;
    Tool drill;
    drill.id = Uuid::random();
    drill.type = ToolType::drill;
    drill.diameter = 3;
    ToolpathSpec spec = DrillStrategy().defaultSpec("Panel", drill, {}, project.job);
    spec.peckDepth = 2;
    // Rows alternate their offset, so the nearest-next walk has ties to break.
    for (int row = 0; row < side; ++row)
        for (int col = 0; col < side; ++col) {
            const Uuid id = Uuid::random();
            const Vec2 c(col * 8.0 + (row % 2) * 4.0, row * 7.0);
            project.paths.push_back(VectorPath(id, PathCurve::circle(c, 1.5), true));
            spec.pathIDs.push_back(id);
        }
    std::size_t moves = 0;
    for (auto _ : state) {
        const ToolpathResult r = ToolpathGenerator::generate(spec, project, ToolpathRegistry::shared());
        moves = r.moves.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["holes"] = static_cast<double>(side * side);
    state.counters["moves"] = static_cast<double>(moves);
}

BENCHMARK(drillPanel)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
