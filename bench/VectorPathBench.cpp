// Vector paths: what a copy of many paths costs when their points share
// storage, how fast a text-on-a-curve sampler answers, and how fast paths are
// written to and read from JSON.

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Project/VectorPath.h"
#include "Turns.h"

namespace {

using namespace quarn;

std::vector<Vec2> ring(int n, double radius, double phase) {
    std::vector<Vec2> pts;
    pts.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n + phase;
        pts.emplace_back(radius * std::cos(a), radius * std::sin(a));
    }
    return pts;
}

std::vector<VectorPath> manyPaths(int count, int pointsEach) {
    std::vector<VectorPath> paths;
    paths.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) paths.emplace_back(Uuid::random(), ring(pointsEach, 10 + i % 50, i), true);
    return paths;
}

// A document keeps paths in a list; undo keeps copies of it. The points of
// untouched paths are shared, so a copy plus one edit costs the list, not the points.
void copyPathsAndEditOne(benchmark::State& state) {
    const auto paths = manyPaths(static_cast<int>(state.range(0)), 100);
    for (auto _ : state) {
        auto copy = paths;
        copy[copy.size() / 2].modifyPoints([](std::vector<Vec2>& p) { p.front().x += 1; });
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(copyPathsAndEditOne)->Arg(10000);

void samplerPointAt(benchmark::State& state) {
    const PathSampler sampler(ring(static_cast<int>(state.range(0)), 100, 0), true);
    double s = 0;
    const double step = sampler.length() / 977;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sampler.pointAt(s));
        benchmark::DoNotOptimize(sampler.tangentAt(s));
        s += step;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(samplerPointAt)->Arg(100000);

void pathsToJson(benchmark::State& state) {
    const auto paths = manyPaths(1000, 1000);
    for (auto _ : state) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& p : paths) list.push_back(p.toJson());
        benchmark::DoNotOptimize(list.size());
    }
}
BENCHMARK(pathsToJson)->Unit(benchmark::kMillisecond);

void pathsFromJson(benchmark::State& state) {
    const auto paths = manyPaths(1000, 1000);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : paths) list.push_back(p.toJson());
    for (auto _ : state) {
        std::vector<VectorPath> back;
        for (const auto& j : list) back.push_back(VectorPath::fromJson(j));
        benchmark::DoNotOptimize(back.data());
    }
}
BENCHMARK(pathsFromJson)->Unit(benchmark::kMillisecond);

void pathsJsonRoundTrip(benchmark::State& state) {
    const auto paths = manyPaths(1000, 1000); // a million points
    std::size_t bytes = 0;
    for (auto _ : state) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& p : paths) list.push_back(p.toJson());
        const std::string text = list.dump();
        const auto parsed = nlohmann::json::parse(text);
        std::vector<VectorPath> back;
        back.reserve(parsed.size());
        for (const auto& j : parsed) back.push_back(VectorPath::fromJson(j));
        benchmark::DoNotOptimize(back.data());
        bytes += text.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(pathsJsonRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace
