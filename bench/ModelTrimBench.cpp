// A whole trim of a placed model by a drawn loop, as the trim tool runs it on
// mouse-up: decode the stored map, find the cells inside the loop, drop
// specks, crop, encode the new PNGs and trace the new outline.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Models/ModelTrim.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/VectorPath.h"
#include "Turns.h"

namespace {

using namespace quarn;

// A domed disc on a 1000 x 1000 grid in a 200 mm frame.
struct Scene {
    std::vector<VectorPath> paths;
    std::vector<PlacedModel> models;
    std::vector<ToolpathSpec> toolpaths;

    explicit Scene(std::int64_t n) {
        std::vector<float> values(static_cast<std::size_t>(n * n));
        HeightMap::Mask mask(values.size());
        const double c = static_cast<double>(n) / 2;
        for (std::int64_t y = 0; y < n; ++y)
            for (std::int64_t x = 0; x < n; ++x) {
                const double dx = (static_cast<double>(x) - c) / c, dy = (static_cast<double>(y) - c) / c;
                const double r2 = dx * dx + dy * dy;
                const auto i = static_cast<std::size_t>(y * n + x);
                mask[i] = r2 < 0.98;
                values[i] = mask[i] ? static_cast<float>(std::sqrt(1 - std::min(r2, 1.0))) : 0.0f;
            }
        const HeightMap map(n, n, std::move(values), std::move(mask));
        const Uuid frame = Uuid::random();
        paths.emplace_back(frame, std::vector<Vec2>{{0, 0}, {200, 0}, {200, 200}, {0, 200}}, true);
        models.emplace_back(Uuid::random(), frame, *map.pngData(), 10.0, "dome", true, std::nullopt,
                            map.maskPNGData());
    }
};

void BM_TrimInsideLoop(benchmark::State& state) {
    const Scene scene(state.range(0));
    // A wedge bitten out of the right side.
    const std::vector<Vec2> loop{{120, 100}, {220, 40}, {220, 160}};
    for (auto _ : state) {
        state.PauseTiming();
        Scene s = scene;
        state.ResumeTiming();
        const auto trimmed = ModelTrim::trimModelsInsideLoop({s.paths, s.models, s.toolpaths}, loop);
        benchmark::DoNotOptimize(trimmed.data());
    }
}

} // namespace

BENCHMARK(BM_TrimInsideLoop)->Arg(1000)->Unit(benchmark::kMillisecond);
