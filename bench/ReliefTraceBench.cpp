// Ridge and valley tracing of a 1000 x 1000 relief in a 250 x 250 mm frame:
// gentle waves carrying thin raised and sunk lines, a ring and two plateaus.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Relief/ReliefTrace.h"
#include "BenchSupport.h"
#include "Turns.h"

using namespace quarn;

namespace {

HeightMap relief(std::int64_t n) {
    std::vector<float> v(static_cast<std::size_t>(n * n));
    // Coordinates are divided by s, so the layout keeps its 1000-unit frame at any n: with n =
    // 500, s is 0.5 and column 250 gives x = 500. The cell widths named below hold at n = 1000.
    const double s = static_cast<double>(n) / 1000;
    for (std::int64_t r = 0; r < n; ++r)
        for (std::int64_t c = 0; c < n; ++c) {
            const double x = static_cast<double>(c) / s, y = static_cast<double>(r) / s;
            double h = 0.4 + 0.05 * std::sin(x / 90) * std::cos(y / 110);
            for (int k = 0; k < 4; ++k) // raised lines, 6 cells wide
                if (std::abs(y - (120 + 60 * k) - 20 * std::sin(x / 70)) < 3 && x > 80 && x < 920) h += 0.08;
            for (int k = 0; k < 3; ++k) // grooves, 4 cells wide
                if (std::abs(x - (150 + 80 * k)) < 2 && y > 450 && y < 950) h -= 0.08;
            // Distance from (700, 650): the ring takes 146 to 154, the plateau all below 60, so
            // the two never meet. With the waves at 0.35 to 0.45, heights stay between about 0.23
            // and 0.60.
            const double ring = std::hypot(x - 700, y - 650);
            if (std::abs(ring - 150) < 4) h += 0.1;
            if (std::hypot(x - 700, y - 650) < 60) h += 0.15;                 // a raised plateau
            if (x > 420 && x < 560 && y > 820 && y < 940) h -= 0.12;          // a sunk one
            v[static_cast<std::size_t>(r * n + c)] = static_cast<float>(h);
        }
    return HeightMap(n, n, v);
}

void BM_RidgeTrace(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    // Built before the loop, so only the tracing is timed.
    const HeightMap map = relief(n);
    const Rect2 rect{0, 0, 250, 250};
    // Kept outside the loop because the counters below read the last trace.
    ReliefTrace::Result result;
    for (auto _ : state) {
        result = ReliefTrace::trace(map, rect, 10, {});
        benchmark::DoNotOptimize(result.ridges.data());
    }
    state.counters["lines"] = static_cast<double>(result.lineCount());
    state.counters["shapes"] = static_cast<double>(result.shapeCount());
    state.counters["peakMB"] = bench::peakMemoryMB();
}

void BM_RidgeCount(benchmark::State& state) {
    const HeightMap map = relief(1000);
    ReliefTrace::Counts counts;
    for (auto _ : state) {
        // The argument goes to the count itself here, while the map stays at 1000 x 1000; in
        // BM_RidgeTrace it sets the map's size.
        counts = ReliefTrace::count(map, Rect2{0, 0, 250, 250}, 10, {}, state.range(0));
        benchmark::DoNotOptimize(counts);
    }
    state.counters["lines"] = static_cast<double>(counts.lines);
    state.counters["shapes"] = static_cast<double>(counts.shapes);
}

} // namespace

BENCHMARK(BM_RidgeTrace)->Arg(1000)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RidgeCount)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();
