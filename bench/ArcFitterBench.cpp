// Arc fitting of machine-move sized point runs: the search per arc is bounded
// by the step limit, so the cost grows with the points, not with their square.
#include <cmath>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuarnCore/Geometry/ArcFitter.h"
#include "Turns.h"

using namespace quarn;

namespace {

// A spiral sampled every 2°, growing 1 mm per turn from radius 5: arcs of
// half a turn at most, each within the tolerance of its circle.
std::vector<Vec2> spiral(int points) {
    std::vector<Vec2> p;
    p.reserve(points);
    for (int k = 0; k < points; ++k) {
        const double a = k * std::numbers::pi / 90;
        const double r = 5 + a / (2 * std::numbers::pi);
        p.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return p;
}

void fitSpiral(benchmark::State& state) {
    const auto pts = spiral(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ArcFitter::fit(pts));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(fitSpiral)->Arg(1000)->Arg(10000);

// A half circle of radius 100 every 0.1°: one arc of 1800 steps, the longest
// search a single arc can take.
void fitLongArc(benchmark::State& state) {
    std::vector<Vec2> pts;
    for (int k = 0; k <= 1800; ++k) {
        const double a = k * std::numbers::pi / 1800;
        pts.push_back({100 * std::cos(a), 100 * std::sin(a)});
    }
    for (auto _ : state) benchmark::DoNotOptimize(ArcFitter::fit(pts));
}
BENCHMARK(fitLongArc);

} // namespace

namespace {

// A gentle curve of 10 m radius, too large for an arc: every start searches
// the whole run, which the plain search re-checked point by point at every end.
void fitGentleCurve(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Vec2> pts;
    for (int k = 0; k < n; ++k) {
        const double a = std::numbers::pi / 2 - 0.05 * k / n;
        pts.push_back({10000 * std::cos(a), 10000 * std::sin(a) - 10000});
    }
    for (auto _ : state) benchmark::DoNotOptimize(ArcFitter::fit(pts));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(fitGentleCurve)->Arg(1200)->Arg(2000);

} // namespace
