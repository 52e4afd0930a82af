// Model export at the best detail: mesh building and file writing.
#include <cmath>

#include <benchmark/benchmark.h>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Models/MeshSolid.h"
#include "QuarnCore/Models/OBJWriter.h"
#include "QuarnCore/Models/ThreeMFWriter.h"
#include "Turns.h"

using namespace quarn;

namespace {

// The detail limit handed to fromRelief. It equals the side of the grid that relief() fills, so
// change the two together to keep the map as fine as the mesh asked for.
constexpr std::int64_t bestDetail = 1400;

// Fills the grid row by row with a smooth product of waves. Sine times cosine stays within -1 to
// 1, so the halving and the 0.5 offset keep each height within 0 to 1.
HeightMap relief() {
    const std::int64_t n = 1400;
    std::vector<float> v(static_cast<std::size_t>(n * n));
    for (std::int64_t r = 0; r < n; ++r)
        for (std::int64_t c = 0; c < n; ++c)
            v[static_cast<std::size_t>(r * n + c)] =
                static_cast<float>(0.5 + 0.5 * std::sin(static_cast<double>(r) * 0.01) * std::cos(static_cast<double>(c) * 0.013));
    return HeightMap(n, n, std::move(v));
}

// The map is made before the loop, so only meshing is timed.
void BM_ReliefMesh(benchmark::State& state) {
    const HeightMap map = relief();
    for (auto _ : state) {
        auto mesh = MeshSolid::fromRelief(map, Rect2(0, 0, 300, 300), 10, bestDetail);
        benchmark::DoNotOptimize(mesh.indices.data());
        state.counters["triangles"] = static_cast<double>(mesh.triangleCount());
    }
}
BENCHMARK(BM_ReliefMesh)->Unit(benchmark::kSecond)->Iterations(1);

// Meshing and the shift by 10 happen before the loop, which leaves the writer as the measured
// work. MB here means a million bytes.
void BM_ThreeMFWrite(benchmark::State& state) {
    const auto mesh = MeshSolid::fromRelief(relief(), Rect2(0, 0, 300, 300), 10, bestDetail).translated(10);
    for (auto _ : state) {
        auto bytes = ThreeMFWriter::data({{"relief", mesh}}, "bench", "Quarn");
        state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    }
}
BENCHMARK(BM_ThreeMFWrite)->Unit(benchmark::kSecond)->Iterations(1);

void BM_OBJWrite(benchmark::State& state) {
    const auto mesh = MeshSolid::fromRelief(relief(), Rect2(0, 0, 300, 300), 10, bestDetail).translated(10);
    for (auto _ : state) {
        auto bytes = OBJWriter::data({{"relief", mesh}}, "Quarn");
        state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    }
}
BENCHMARK(BM_OBJWrite)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
