// Model import: reading and rasterising large models.
#include <sys/resource.h>

#include <cmath>
#include <cstring>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Models/MeshSolid.h"
#include "QuarnCore/Models/ModelFormat.h"
#include "QuarnCore/Models/OBJReader.h"
#include "QuarnCore/Models/ThreeMFReader.h"
#include "QuarnCore/Models/ThreeMFWriter.h"
#include "BenchSupport.h"

using namespace quarn;

namespace {


// A wavy terrain of about `triangles` triangles as corners.
TriangleList terrain(std::int64_t triangles) {
    const auto n = static_cast<std::int64_t>(std::sqrt(static_cast<double>(triangles) / 2));
    auto z = [](std::int64_t x, std::int64_t y) {
        return static_cast<float>(std::sin(static_cast<double>(x) * 0.05) * std::cos(static_cast<double>(y) * 0.03));
    };
    TriangleList out;
    out.reserve(static_cast<std::size_t>(6 * n * n));
    for (std::int64_t y = 0; y < n; ++y)
        for (std::int64_t x = 0; x < n; ++x) {
            const Corner a{float(x), float(y), z(x, y)}, b{float(x + 1), float(y), z(x + 1, y)};
            const Corner c{float(x + 1), float(y + 1), z(x + 1, y + 1)}, d{float(x), float(y + 1), z(x, y + 1)};
            out.insert(out.end(), {a, b, c, a, c, d});
        }
    return out;
}

std::vector<std::uint8_t> binarySTL(const TriangleList& t) {
    const auto n = static_cast<std::uint32_t>(t.size() / 3);
    std::vector<std::uint8_t> out(84 + 50 * static_cast<std::size_t>(n), 0);
    std::memcpy(out.data() + 80, &n, 4);
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) std::memcpy(out.data() + 84 + 50 * i + 12 + 12 * k, &t[3 * i + k], 12);
    return out;
}

std::vector<std::uint8_t> text(const TriangleList& t, bool obj) {
    std::string s = obj ? "" : "solid bench\n";
    for (std::size_t i = 0; i < t.size(); i += 3) {
        if (!obj) s += "facet normal 0 0 1\nouter loop\n";
        for (int k = 0; k < 3; ++k) {
            const Corner& c = t[i + static_cast<std::size_t>(k)];
            s += obj ? "v " : "vertex ";
            s += fmt::format("{} {} {}\n", c.x, c.y, c.z);
        }
        if (obj) s += "f -3 -2 -1\n";
        else s += "endloop\nendfacet\n";
    }
    return {s.begin(), s.end()};
}

void BM_BinarySTL5MRasterised(benchmark::State& state) {
    const auto data = binarySTL(terrain(5'000'000));
    for (auto _ : state) {
        auto corners = modelformat::triangles(ModelFormat::stl, data, modelformat::maxTriangles);
        auto result = HeightMap::fromTriangles(corners, HeightMap::Orientation::top, 1000);
        benchmark::DoNotOptimize(result.map.values.data());
    }
    state.counters["peakMB"] = bench::peakMemoryMB();
}
BENCHMARK(BM_BinarySTL5MRasterised)->Unit(benchmark::kSecond)->Iterations(1);

void BM_AsciiSTLParse(benchmark::State& state) {
    const auto data = text(terrain(200'000), false);
    for (auto _ : state) benchmark::DoNotOptimize(HeightMap::stlTriangles(data).data());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_AsciiSTLParse)->Unit(benchmark::kMillisecond);

void BM_OBJParse(benchmark::State& state) {
    const auto data = text(terrain(200'000), true);
    for (auto _ : state) benchmark::DoNotOptimize(OBJReader::triangles(data).data());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_OBJParse)->Unit(benchmark::kMillisecond);

void BM_ThreeMFRead1M(benchmark::State& state) {
    HeightGrid g;
    g.cols = g.rows = 501; // 4 * 500 * 500 + 4 * 1000 triangles
    g.dx = g.dy = 0.5;
    g.xMax = g.yMax = 250;
    g.z.resize(501 * 501);
    for (std::size_t i = 0; i < g.z.size(); ++i) g.z[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.001));
    g.bottom = -2;
    g.throughZ = -3;
    const auto file = ThreeMFWriter::data({{"bench", MeshSolid::fromHeightGrid(g)}}, "bench", "Quarn");
    for (auto _ : state) benchmark::DoNotOptimize(ThreeMFReader::read(file, modelformat::maxTriangles).triangles.data());
    state.counters["peakMB"] = bench::peakMemoryMB();
}
BENCHMARK(BM_ThreeMFRead1M)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
