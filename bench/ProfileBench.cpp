// A profile of 2,000 letters' outlines with tabs: outside offsets, tab
// placement and four passes of every outline, through the generator.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "Turns.h"

using namespace quarn;

namespace {

// Letter-like outlines about 20 mm tall: an "O" with its counter, an "L".
std::vector<std::vector<Vec2>> letter(int i, Vec2 at) {
    // Even indices give the two-loop O and odd ones the one-loop L, so 2,000 letters make 3,000
    // paths.
    if (i % 2 == 0) {
        std::vector<Vec2> outer, inner;
        for (int k = 0; k < 48; ++k) {
            const double a = k * 6.283185307179586 / 48;
            outer.push_back(at + Vec2{7 * std::cos(a), 10 * std::sin(a)});
            // The negated angle runs the counter clockwise, against the counterclockwise outer
            // loop.
            inner.push_back(at + Vec2{4 * std::cos(-a), 7 * std::sin(-a)});
        }
        return {outer, inner};
    }
    return {{at + Vec2{-6, -10}, at + Vec2{6, -10}, at + Vec2{6, -6}, at + Vec2{-2, -6}, at + Vec2{-2, 10},
             at + Vec2{-6, 10}}};
}

// The project and spec are built once, ahead of the timed loop, so only generation is measured.
void profileLetters(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Project project;
    project.job.units = Units::millimeters;
    project.job.thickness = 6;
    Tool bit;
    bit.id = Uuid::random();
    bit.diameter = 3.175;
    bit.stepdown = 1.5;
    // The job's thickness and the bit must be set before this call, which takes both: 6 mm at a
    // 1.5 mm stepdown makes the four passes.
    ToolpathSpec spec = ProfileStrategy().defaultSpec("Letters", bit, {}, project.job);
    for (int i = 0; i < count; ++i) {
        // Rows hold 50 letters, and the integer division picks the row: letter 51 sits at (24,
        // 30). The pitch leaves 11 mm between neighbours in a row and 10 mm between rows.
        const Vec2 at{(i % 50) * 24.0, (i / 50) * 30.0};
        for (const auto& loop : letter(i, at)) {
            // Path and spec share this id, which is how the toolpath refers to its outline.
            const Uuid id = Uuid::random();
            project.paths.push_back(VectorPath(id, PathCurve::polyline(loop, true), true));
            spec.pathIDs.push_back(id);
        }
    }
    std::size_t moves = 0;
    for (auto _ : state) {
        const ToolpathResult r = ToolpathGenerator::generate(spec, project, ToolpathRegistry::shared());
        moves = r.moves.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["letters"] = count;
    state.counters["moves"] = static_cast<double>(moves);
}

BENCHMARK(profileLetters)->Arg(2000)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
