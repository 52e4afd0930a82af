// Joining 10,000 open fragments (500 outlines cut into 20 pieces each,
// shuffled, a third reversed) with the optimiser's default gap.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuarnCore/Vectors/VectorOptimizer.h"
#include "Turns.h"

using namespace quarn;

namespace {

// Times VectorOptimizer as it joins shuffled open pieces end to end. fragments() builds the input
// once per benchmark run from a fixed seed, so shapes, reversals and order repeat while the ids
// are fresh. BM_JoinOpenPaths then hands the joiner a new copy in every iteration, with the
// copying and resetting kept out of the timing.
std::vector<VectorPath> fragments(int outlines, int pieces) {
    std::mt19937 rng(7);
    std::vector<VectorPath> out;
    for (int o = 0; o < outlines; ++o) {
        // Centres sit 12 apart and the radius peaks at 5.5, so neighbouring outlines stay about 1
        // apart, well beyond the 0.1 join gap.
        const Vec2 c(12.0 * (o % 25), 12.0 * (o / 25));
        std::vector<Vec2> ring;
        const int n = pieces * 4;
        // Index n repeats the start point: with 20 pieces n is 80, and the last piece takes points
        // 76 to 80.
        for (int k = 0; k <= n; ++k) {
            const double a = 2 * std::numbers::pi * k / n;
            ring.push_back(c + Vec2(std::cos(a), std::sin(a)) * (5 + 0.5 * std::sin(5 * a)));
        }
        for (int p = 0; p < pieces; ++p) {
            std::vector<Vec2> piece(ring.begin() + 4 * p, ring.begin() + 4 * p + 5);
            // Pieces end a few hundredths short of each other, as imports do.
            piece.back() = piece.back() + Vec2(0.03, 0.02);
            if (rng() % 3 == 0) std::reverse(piece.begin(), piece.end());
            out.emplace_back(Uuid::random(), piece, false);
        }
    }
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

void BM_JoinOpenPaths(benchmark::State& state) {
    const auto input = fragments(static_cast<int>(state.range(0)) / 20, 20);
    VectorOptimizer::Report report;
    for (auto _ : state) {
        state.PauseTiming();
        report = {};
        VectorOptimizer::Replacements repl;
        for (const auto& p : input) repl[p.id] = {p.id};
        auto copy = input;
        state.ResumeTiming();
        // Piece ends were moved by (0.03, 0.02), about 0.036 in length, which is within the 0.1
        // passed here.
        auto out = VectorOptimizer::joinOpenPaths(std::move(copy), 0.1, report, repl);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["fragments"] = static_cast<double>(input.size());
    state.counters["joined"] = static_cast<double>(report.gapsJoined);
    state.counters["closed"] = static_cast<double>(report.pathsClosed);
}

} // namespace

BENCHMARK(BM_JoinOpenPaths)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();
