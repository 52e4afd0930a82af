// Model import: reading and rasterising large models, and the CPU time of
// hostile 3MF packages under 1 MB built here (goal: at most 1 s each).
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Models/MeshSolid.h"
#include "QuarnCore/Models/ModelFormat.h"
#include "QuarnCore/Models/OBJReader.h"
#include "QuarnCore/Models/ThreeMFReader.h"
#include "QuarnCore/Models/ThreeMFWriter.h"
#include "QuarnCore/Models/ZipArchive.h"
#include "QuarnCore/tests/Support/HandZip.h"
#include "BenchSupport.h"
#include "Turns.h"

using namespace quarn;

namespace {


// A wavy terrain of about `triangles` triangles as corners.
TriangleList terrain(std::int64_t triangles) {
    // Each grid cell gives two triangles, so the side is the root of half the count, rounded down.
    // Asking for 5,000,000 gives a side of 1581 and 4,999,122 triangles; asking for 200,000 gives
    // 316 and 199,712.
    const auto n = static_cast<std::int64_t>(std::sqrt(static_cast<double>(triangles) / 2));
    auto z = [](std::int64_t x, std::int64_t y) {
        return static_cast<float>(std::sin(static_cast<double>(x) * 0.05) * std::cos(static_cast<double>(y) * 0.03));
    };
    TriangleList out;
    out.reserve(static_cast<std::size_t>(6 * n * n));
    for (std::int64_t y = 0; y < n; ++y)
        for (std::int64_t x = 0; x < n; ++x) {
            // Both triangles share the diagonal from a to c and run the same way round, so the
            // surface has one consistent facing. Neighbouring cells compute equal heights at
            // shared corners, which leaves no cracks.
            const Corner a{float(x), float(y), z(x, y)}, b{float(x + 1), float(y), z(x + 1, y)};
            const Corner c{float(x + 1), float(y + 1), z(x + 1, y + 1)}, d{float(x), float(y + 1), z(x, y + 1)};
            out.insert(out.end(), {a, b, c, a, c, d});
        }
    return out;
}

// Binary STL is an 80-byte header, a 32-bit triangle count, then 50 bytes a triangle: a 12-byte
// normal, three corners of 12 bytes and a 2-byte attribute. The zero fill supplies the header,
// normals and attributes, so only count and corners are copied in. Copying raw memory relies on
// Corner being three packed floats and on a little-endian machine, as the format stores its
// numbers that way.
std::vector<std::uint8_t> binarySTL(const TriangleList& t) {
    const auto n = static_cast<std::uint32_t>(t.size() / 3);
    std::vector<std::uint8_t> out(84 + 50 * static_cast<std::size_t>(n), 0);
    std::memcpy(out.data() + 80, &n, 4);
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) std::memcpy(out.data() + 84 + 50 * i + 12 + 12 * k, &t[3 * i + k], 12);
    return out;
}

// Writes OBJ when `obj` is set and ASCII STL otherwise, from the same corners, so both parsers get
// the same geometry. No vertices are shared in either form.
std::vector<std::uint8_t> text(const TriangleList& t, bool obj) {
    std::string s = obj ? "" : "solid bench\n";
    for (std::size_t i = 0; i < t.size(); i += 3) {
        if (!obj) s += "facet normal 0 0 1\nouter loop\n";
        for (int k = 0; k < 3; ++k) {
            const Corner& c = t[i + static_cast<std::size_t>(k)];
            s += obj ? "v " : "vertex ";
            s += fmt::format("{} {} {}\n", c.x, c.y, c.z);
        }
        // Negative OBJ indices count back from the latest vertex, so the same line fits every
        // triangle and no running number is needed.
        if (obj) s += "f -3 -2 -1\n";
        else s += "endloop\nendfacet\n";
    }
    return {s.begin(), s.end()};
}

// At 1, 2 and all workers (rows are drawn in bands, one worker a band); the
// label holds a hash of the heights, the same at every worker count.
// importMB is the import's peak above what was resident before it (the
// file), perTriangleData that against the corners' own 36 bytes a triangle.
void BM_BinarySTL5MRasterised(benchmark::State& state) {
    // Static, so the terrain is built once and shared by the runs at each worker count. It stays
    // resident, which is why the memory before the import has to be taken off the peak.
    static const auto data = binarySTL(terrain(5'000'000));
    // An argument of 0 stands for all workers. hardware_concurrency() may return 0 when the count
    // is unknown, hence the floor of 1.
    const int workers = state.range(0) > 0 ? static_cast<int>(state.range(0))
                                           : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const auto context = bench::contextFor(workers, ComputeBudget::mac().maxFieldCells);
    std::uint64_t hash = 1469598103934665603ull;
    double before = 0, peak = 0;
    for (auto _ : state) {
        before = bench::residentMB();
        peak = bench::peakMemoryOfMB([&] { GenerationContext::run(context, [&] {
            // The corners stay alive until the lambda ends, so the measured peak covers the corner
            // list and the height map together. The hashing below is inside the timed part too.
            auto corners = modelformat::triangles(ModelFormat::stl, data, modelformat::maxTriangles);
            auto result = HeightMap::fromTriangles(corners, HeightMap::Orientation::top, 1000);
            benchmark::DoNotOptimize(result.map.values.data());
            // Starting afresh in each iteration makes the label depend on one import alone.
            // Hashing the float's bits rather than its value shows even a change in the last bit.
            hash = 1469598103934665603ull;
            for (const float v : result.map.values) {
                std::uint32_t bits;
                std::memcpy(&bits, &v, 4);
                hash = (hash ^ bits) * 1099511628211ull;
            }
        }); });
    }
    // Beyond the file's bytes, against the corners' 36 bytes a triangle.
    const double triangleMB = 36.0 * static_cast<double>((data.size() - 84) / 50) / (1 << 20);
    // The corners of 4,999,122 triangles take about 171.6 MB, so a perTriangleData of 2 would mean
    // the import needed about 343 MB beyond the file.
    state.counters["importMB"] = peak - before;
    state.counters["perTriangleData"] = (peak - before) / triangleMB;
    state.counters["peakMB"] = bench::peakMemoryMB();
    state.counters["workers"] = workers;
    state.SetLabel(fmt::format("heights={:016x}", hash));
}
// Real time is reported because the default CPU time covers only the benchmark's own thread and
// would miss work done by the other workers.
BENCHMARK(BM_BinarySTL5MRasterised)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The text is made before the loop. The parsed list is a temporary, so each iteration also pays
// for freeing it.
void BM_AsciiSTLParse(benchmark::State& state) {
    const auto data = text(terrain(200'000), false);
    for (auto _ : state) benchmark::DoNotOptimize(HeightMap::stlTriangles(data).data());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_AsciiSTLParse)->Unit(benchmark::kMillisecond);

// Uses the same terrain as the ASCII STL case, but the bytes per second are not directly
// comparable, since OBJ spends fewer bytes on each triangle.
void BM_OBJParse(benchmark::State& state) {
    const auto data = text(terrain(200'000), true);
    for (auto _ : state) benchmark::DoNotOptimize(OBJReader::triangles(data).data());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_OBJParse)->Unit(benchmark::kMillisecond);

// Writes a solid with the project's own writer and times only reading it back. 501 points a side
// make 500 cells of 0.5, hence the extent of 250, and the triangle count comes to 1,004,000.
void BM_ThreeMFRead1M(benchmark::State& state) {
    HeightGrid g;
    g.cols = g.rows = 501; // 4 * 500 * 500 + 4 * 1000 triangles
    g.dx = g.dy = 0.5;
    g.xMax = g.yMax = 250;
    g.z.resize(501 * 501);
    for (std::size_t i = 0; i < g.z.size(); ++i) g.z[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.001));
    // The heights are sines and never go below -1, so the bottom lies under the whole surface and
    // throughZ lies under the bottom. Keep that order when changing the numbers.
    g.bottom = -2;
    g.throughZ = -3;
    const auto file = ThreeMFWriter::data({{"bench", MeshSolid::fromHeightGrid(g)}}, "bench", "Quarn");
    for (auto _ : state) benchmark::DoNotOptimize(ThreeMFReader::read(file, modelformat::maxTriangles).triangles.data());
    state.counters["peakMB"] = bench::peakMemoryMB();
}
BENCHMARK(BM_ThreeMFRead1M)->Unit(benchmark::kSecond)->Iterations(1);

// Hostile packages --------------------------------------------------------

using quarn::testing::HandZip;

HandZip::Data deflated(const std::string& text) { return HandZip::deflated(text); }

// Leaves model and resources open, so each builder must close both. The p prefix is declared here
// for the p:path attributes in sharedStream.
const std::string modelHead = R"(<?xml version="1.0"?><model unit="millimeter" xmlns:p="http://schemas.microsoft.com/3dmanufacturing/production/2015/06"><resources>)";

// A cube of 12 triangles (NaN corners when `unusable`) as object 1, and
// objects 2 to `levels` + 1 each placing the one below `fanOut` times, `step`
// apart along x (0 stacks every copy on the first).
std::vector<std::uint8_t> repeatedComponents(int fanOut, int levels, bool unusable, std::size_t padding = 0,
                                             int step = 1) {
    // The package holds 12 * fanOut^levels triangles once expanded, while its text grows only with
    // fanOut * levels. With 100 and 3, some 300 component lines stand for a million copies, or 12
    // million triangles.
    std::string m = modelHead + R"(<object id="1"><mesh><vertices>)";
    // The bits of v pick the corner: v = 6 gives x 0, y 1, z 1. When unusable, only x becomes NaN,
    // which is enough to spoil every corner.
    for (int v = 0; v < 8; ++v)
        m += fmt::format(R"(<vertex x="{}" y="{}" z="{}"/>)", unusable ? "nan" : std::to_string(v & 1), (v >> 1) & 1, v >> 2);
    m += "</vertices><triangles>";
    // The pattern gives three different vertices in range each time: t = 7 gives 7, 0 and 2. From
    // t = 8 on it repeats the first triangles.
    for (int t = 0; t < 12; ++t) m += fmt::format(R"(<triangle v1="{}" v2="{}" v3="{}"/>)", t % 8, (t + 1) % 8, (t + 3) % 8);
    m += "</triangles></mesh></object>";
    // Each object refers only to the one before it, so the references form no cycle. Offsets add
    // up across levels: with fan-out 100, three levels and step 1, the million copies fall on just
    // 298 places, 0 to 297.
    for (int level = 2; level <= levels + 1; ++level) {
        m += fmt::format(R"(<object id="{}"><components>)", level);
        for (int k = 0; k < fanOut; ++k)
            m += fmt::format(R"(<component objectid="{}" transform="1 0 0 0 1 0 0 0 1 {} 0 0"/>)", level - 1, k * step);
        m += "</components></object>";
    }
    // Only the topmost object is built; the others are reached through it.
    m += fmt::format(R"(</resources><build><item objectid="{}"/></build></model>)", levels + 1);
    HandZip zip;
    zip.add("3D/3dmodel.model", deflated(m));
    if (padding > 0) { // an incompressible picture, as slicers add
        std::string noise(padding, '\0');
        std::uint32_t x = 1;
        // The multiplication wraps at 32 bits and the top byte is kept, because the low bits of
        // such a generator repeat quickly. The fixed seed gives the same file in every run.
        for (char& c : noise) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
        zip.add("Metadata/thumbnail.png", HandZip::stored(noise));
    }
    return zip.finish();
}

// One object of `vertices` identical vertices and one triangle.
std::vector<std::uint8_t> vertexBomb(std::int64_t vertices) {
    // The middle string is repeated `vertices` times between a head and a tail. The triangle is
    // valid by its indices, but its three corners coincide, so it has no area.
    HandZip zip;
    zip.add("3D/3dmodel.model",
            HandZip::deflated(modelHead + R"(<object id="1"><mesh><vertices>)", R"(<vertex x="0" y="0" z="0"/>)", vertices,
                            R"(</vertices><triangles><triangle v1="0" v2="1" v3="2"/></triangles></mesh></object>)"
                            R"(</resources><build><item objectid="1"/></build></model>)"));
    return zip.finish();
}

// One comment of `bytes` before the model.
std::vector<std::uint8_t> hugeComment(std::int64_t bytes) {
    // The resources and the build are empty, so the comment is nearly all there is to read.
    HandZip zip;
    zip.add("3D/3dmodel.model",
            HandZip::deflated("<?xml version=\"1.0\"?><!--", "x", bytes,
                            "-->" + modelHead + R"(</resources><build/></model>)"));
    return zip.finish();
}

// `names` directory records sharing one part's data, each placed by a component.
std::vector<std::uint8_t> sharedStream(int names, std::int64_t partVertices) {
    // Object 9 in the root points at object 1 of each named part. The parts hold vertices but no
    // triangles, so reading them yields nothing to draw.
    HandZip zip;
    std::string root = modelHead + R"(<object id="9"><components>)";
    for (int k = 0; k < names; ++k)
        root += fmt::format(R"(<component p:path="/3D/p{}.model" objectid="1"/>)", k);
    root += R"(</components></object></resources><build><item objectid="9"/></build></model>)";
    zip.add("3D/3dmodel.model", deflated(root));
    const HandZip::Data part = HandZip::deflated(modelHead + R"(<object id="1"><mesh><vertices>)", R"(<vertex x="0" y="0" z="0"/>)",
                                          partVertices, R"(</vertices></mesh></object></resources></model>)");
    // The first name must be added before the others, since add returns the offset that their
    // directory records reuse. The package therefore grows by one short record a name, not by
    // another copy of the data.
    const std::uint32_t at = zip.add("3D/p0.model", part);
    for (int k = 1; k < names; ++k) zip.record(fmt::format("3D/p{}.model", k), part, at);
    return zip.finish();
}

// Content types with a long extension of the model type, and long entry names full of dots.
std::vector<std::uint8_t> longExtensions(int names, std::size_t nameBytes) {
    // Repeats two bytes until the length is reached, so 30,000 gives 15,000 dots and an odd length
    // ends up one byte longer.
    std::string dots;
    while (dots.size() < nameBytes) dots += "a.";
    const std::string types = R"(<Types><Default Extension=")" + dots +
                              R"(" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>)";
    HandZip zip;
    zip.add("[Content_Types].xml", deflated(types));
    // The added number means that no name ends in the declared extension, though each holds
    // thousands of dots after which an extension could start. ZIP stores a name's length in 16
    // bits, so nameBytes plus the digits must stay within 65,535.
    for (int k = 0; k < names; ++k) zip.add(dots + std::to_string(k), deflated("x"));
    // A single triangle with a real area, so the package still has a model to import and the time
    // goes into the names.
    zip.add("3D/3dmodel.model", deflated(modelHead + R"(<object id="1"><mesh><vertices><vertex x="0" y="0" z="0"/>)"
                                                     R"(<vertex x="1" y="0" z="0"/><vertex x="0" y="1" z="0"/></vertices>)"
                                                     R"(<triangles><triangle v1="0" v2="1" v3="2"/></triangles></mesh>)"
                                                     R"(</object></resources><build><item objectid="1"/></build></model>)"));
    return zip.finish();
}

// Times the import whether it succeeds or is refused: an ImportError becomes the label, cut to 60
// bytes, and a run without a label was imported. Other exceptions are not caught here and leave
// the benchmark.
void hostileThreeMF(benchmark::State& state, std::vector<std::uint8_t> file, std::int64_t side = 64) {
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(HeightMap::fromModel(file, ModelFormat::threeMF, HeightMap::Orientation::top, side));
        } catch (const HeightMap::ImportError& e) {
            state.SetLabel(e.reason().substr(0, 60));
        }
    }
    state.counters["fileKB"] = static_cast<double>(file.size()) / 1024;
    state.counters["peakMB"] = bench::peakMemoryMB();
}
// The capture's arguments are evaluated when the benchmark runs, before its loop, so building the
// package is not timed. Process CPU time adds up all threads, so spreading the work over workers
// cannot hide its cost.
BENCHMARK_CAPTURE(hostileThreeMF, repeatedComponents, repeatedComponents(100, 3, false))
    ->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
// Every copy on the first, drawn at the side the application imports models at:
// a million copies, and 144 (just under the rasteriser's work cap before it was
// tied to the cells).
BENCHMARK_CAPTURE(hostileThreeMF, stackedComponentsAtSide1000, repeatedComponents(100, 3, false, 0, 0), 1000)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
// Two levels of 12 make the 144 copies, 1,728 triangles in all.
BENCHMARK_CAPTURE(hostileThreeMF, stacked144AtSide1000, repeatedComponents(12, 2, false, 0, 0), 1000)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
// The same geometry as the first case with a million bytes of noise beside it, to show whether a
// larger file changes the cost.
BENCHMARK_CAPTURE(hostileThreeMF, repeatedComponentsIn1MB, repeatedComponents(100, 3, false, 1'000'000))
    ->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
// The peer: only writing the 5 million triangles a read may return into fresh memory.
void fiveMillionTrianglesWritten(benchmark::State& state) {
    // Nothing is reserved, so the time includes the list's repeated growth and copying. 15 million
    // corners come to 180 million bytes.
    for (auto _ : state) {
        TriangleList t;
        for (int i = 0; i < 15'000'000; ++i) t.push_back({1, 2, static_cast<float>(i)});
        benchmark::DoNotOptimize(t.data());
    }
}
BENCHMARK(fiveMillionTrianglesWritten)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
// The million copies again, now with NaN in every corner: the cost of expanding triangles that
// cannot be drawn.
BENCHMARK_CAPTURE(hostileThreeMF, repeatedUnusableComponents, repeatedComponents(100, 3, true))
    ->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
// A vertex element is 27 bytes of text, so this part inflates to about 405 million bytes.
BENCHMARK_CAPTURE(hostileThreeMF, vertexBomb400MB, vertexBomb(15'000'000))
    ->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
// Dividing by the 27 bytes of a vertex and taking off 100 vertices leaves 2,700 bytes for the head
// and tail, so the part ends just under the budget.
BENCHMARK_CAPTURE(hostileThreeMF, vertexBombAtTheBudget, vertexBomb(ThreeMFReader::minInflatedBudget / 27 - 100))
    ->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
// 64 << 20 is 67,108,864 bytes of comment.
BENCHMARK_CAPTURE(hostileThreeMF, comment64MB, hugeComment(64 << 20))
    ->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
// The 1,000 bytes held back cover the XML around the comment, which keeps the part just below the
// budget.
BENCHMARK_CAPTURE(hostileThreeMF, commentAtTheBudget, hugeComment(ThreeMFReader::minInflatedBudget - 1000))
    ->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
// One part is about 5.4 million bytes of text, so inflating it anew for each of the 2,000 names
// would come to some 10.8 billion bytes.
BENCHMARK_CAPTURE(hostileThreeMF, sharedStream, sharedStream(2000, 200'000))
    ->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
// ZIP keeps names uncompressed, once by the entry and once in the directory, so ten names of
// 30,000 bytes take about 600 KB and stay under the 1 MB limit.
BENCHMARK_CAPTURE(hostileThreeMF, longExtensions, longExtensions(10, 30'000))
    ->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();

} // namespace
