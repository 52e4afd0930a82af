// Squared distances to the outside of a footprint mask, as the edge clean-up
// of placed models computes them twice per opening.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "QuarnCore/Models/DistanceTransform.h"
#include "Turns.h"

namespace {

// A disc with a square hole: long runs inside, both edges, a hole to reach.
std::vector<std::uint8_t> footprint(std::int64_t n) {
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(n * n));
    const double c = static_cast<double>(n) / 2, r2 = c * c * 0.9;
    for (std::int64_t y = 0; y < n; ++y)
        for (std::int64_t x = 0; x < n; ++x) {
            const double dx = static_cast<double>(x) - c, dy = static_cast<double>(y) - c;
            const bool hole = dx > -n / 10 && dx < n / 10 && dy > -n / 10 && dy < n / 10;
            mask[static_cast<std::size_t>(y * n + x)] = dx * dx + dy * dy < r2 && !hole;
        }
    return mask;
}

void BM_SquaredDistanceToOutside(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const std::vector<std::uint8_t> mask = footprint(n);
    for (auto _ : state) {
        auto d = quarn::DistanceTransform::squaredDistanceToOutside(mask, n, n, true);
        benchmark::DoNotOptimize(d.data());
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}

} // namespace

BENCHMARK(BM_SquaredDistanceToOutside)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
