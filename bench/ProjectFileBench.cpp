// Saving and opening a large project: 10,000 paths, 1,000,000 points and a few
// megabytes of height maps, reported as MB of file text per second.

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"

namespace {

using namespace quarn;

Project largeProject() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    std::vector<VectorPath> paths;
    paths.reserve(10'000);
    for (int i = 0; i < 10'000; ++i) {
        std::vector<Vec2> pts;
        pts.reserve(100);
        for (int k = 0; k < 100; ++k) {
            const double a = 2 * std::numbers::pi * k / 100;
            pts.emplace_back(i % 100 * 30 + (10 + jitter(random)) * std::cos(a),
                             i / 100 * 30 + (10 + jitter(random)) * std::sin(a));
        }
        paths.emplace_back(Uuid::random(), std::move(pts), true);
    }
    Project p(Project::defaultJob(), std::move(paths));

    std::vector<PlacedModel> models;
    for (int m = 0; m < 4; ++m) {
        // Noisy heights so that the PNGs do not compress away: about 1 MB each.
        std::vector<float> values(700 * 700);
        for (float& v : values) v = static_cast<float>(jitter(random) + 0.5);
        const auto png = HeightMap(700, 700, std::move(values)).pngData().value();
        models.emplace_back(Uuid::random(), p.paths->at(static_cast<std::size_t>(m)).id, png, 6, "relief");
    }
    p.models = std::move(models);
    return p;
}

const Project& sharedProject() {
    static const Project p = largeProject();
    return p;
}

void encodeProject(benchmark::State& state) {
    const Project& p = sharedProject();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = p.encoded();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["fileMB"] = double(bytes) / 1e6;
}
BENCHMARK(encodeProject)->Unit(benchmark::kMillisecond)->UseRealTime();

void decodeProject(benchmark::State& state) {
    const std::string text = sharedProject().encoded();
    for (auto _ : state) {
        Project p = Project::decode(text);
        benchmark::DoNotOptimize(p.paths->size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
    state.counters["fileMB"] = double(text.size()) / 1e6;
}
BENCHMARK(decodeProject)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
