// Canvas picking: a click is hit-tested against every path of the design, so
// it must stay well under a frame even for large imported drawings. 10,000
// closed paths of 100 points each, laid out on a grid with some overlap.

#include <cmath>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuarnCore/Project/Project.h"
#include "Turns.h"

namespace {

using namespace quarn;

Project gridOfRings(int count, int pointsEach) {
    std::vector<VectorPath> paths;
    paths.reserve(static_cast<std::size_t>(count));
    const int side = static_cast<int>(std::ceil(std::sqrt(count)));
    for (int i = 0; i < count; ++i) {
        const Vec2 c{(i % side) * 10.0, (i / side) * 10.0};
        const double r = 4 + (i % 7); // neighbours overlap
        std::vector<Vec2> pts;
        pts.reserve(static_cast<std::size_t>(pointsEach));
        for (int k = 0; k < pointsEach; ++k) {
            const double a = 2 * std::numbers::pi * k / pointsEach;
            pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
        }
        paths.emplace_back(Uuid::random(), std::move(pts), true);
    }
    Project p;
    p.paths = std::move(paths);
    return p;
}

// A click on an edge in the middle of the drawing.
void hitTestOnAnEdge(benchmark::State& state) {
    const Project p = gridOfRings(static_cast<int>(state.range(0)), 100);
    const Vec2 at{500 + 4, 500};
    for (auto _ : state) benchmark::DoNotOptimize(p.hitTestPath(at, 0.5));
}
BENCHMARK(hitTestOnAnEdge)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A click inside shapes, away from edges: the second pass looks for the smallest shape around it.
void hitTestInsideShapes(benchmark::State& state) {
    const Project p = gridOfRings(static_cast<int>(state.range(0)), 100);
    const Vec2 at{500.3, 500.2};
    for (auto _ : state) benchmark::DoNotOptimize(p.hitTestPath(at, 0.1));
}
BENCHMARK(hitTestInsideShapes)->Arg(10000)->Unit(benchmark::kMicrosecond);

// With a locked layer the unselectable set is built on every call.
void hitTestWithALockedLayer(benchmark::State& state) {
    Project p = gridOfRings(static_cast<int>(state.range(0)), 100);
    const Uuid locked = p.addLayer(std::string("locked"));
    p.layers.mutate().back().locked = true;
    for (std::size_t i = 0; i < p.paths.size(); i += 2) p.paths.mutableAt(i).layerID = locked;
    const Vec2 at{500 + 4, 500};
    for (auto _ : state) benchmark::DoNotOptimize(p.hitTestPath(at, 0.5));
}
BENCHMARK(hitTestWithALockedLayer)->Arg(10000)->Unit(benchmark::kMicrosecond);

void rubberBand(benchmark::State& state) {
    const Project p = gridOfRings(static_cast<int>(state.range(0)), 100);
    const Rect2 band{200, 200, 600, 600};
    for (auto _ : state) benchmark::DoNotOptimize(p.pathIDsEnclosedBy(band));
}
BENCHMARK(rubberBand)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
