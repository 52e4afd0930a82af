// DXF import of two generated drawings: 200,000 entities (LINE, LWPOLYLINE with
// bulges, ARC) on 10 layers, and 200,000 LINE pieces on one layer that form
// closed squares in shuffled order. MB/s, entities per second, joinChains
// seconds, peak memory, and the ratios to dxflib parsing the same file into
// kept entities (when libdxflib-dev is installed): our reading to records
// alone, and our whole import. Then two hostile drawings of a few kilobytes
// (a refused spline in a block placed 1,000 times, hatches placed through
// nested arrays), with the peak resident memory of one import each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "BenchSupport.h"
#include "QuarnCore/Geometry/CurveChain.h"
#include "QuarnCore/Import/DXF/DXFImporter.h"

#ifdef QUARN_HAVE_DXFLIB
#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>
#endif

using namespace quarn;

namespace {

constexpr int entityCount = 200000;

std::string wrap(const std::string& entities) {
    return "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities +
           "0\nENDSEC\n0\nEOF\n";
}

const std::string& mixed() {
    static const std::string text = [] {
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(0, 2000);
        std::string e;
        e.reserve(entityCount * 120);
        for (int i = 0; i < entityCount; ++i) {
            const int layer = i % 10;
            const double x = u(rng), y = u(rng);
            switch (i % 3) {
            case 0:
                e += fmt::format("0\nLINE\n8\nL{}\n10\n{:.4f}\n20\n{:.4f}\n11\n{:.4f}\n21\n{:.4f}\n", layer, x, y, x + 7,
                                 y + 3);
                break;
            case 1:
                e += fmt::format("0\nLWPOLYLINE\n8\nL{}\n90\n4\n70\n1\n10\n{:.4f}\n20\n{:.4f}\n42\n0.4\n10\n{:.4f}\n20\n"
                                 "{:.4f}\n10\n{:.4f}\n20\n{:.4f}\n42\n-0.3\n10\n{:.4f}\n20\n{:.4f}\n",
                                 layer, x, y, x + 10, y, x + 10, y + 6, x, y + 6);
                break;
            default:
                e += fmt::format("0\nARC\n8\nL{}\n10\n{:.4f}\n20\n{:.4f}\n40\n5\n50\n{}\n51\n{}\n", layer, x, y, i % 360,
                                 (i * 7) % 360);
                break;
            }
        }
        return wrap(e);
    }();
    return text;
}

// Squares of 1 × 1 on a grid, their sides in random order and direction.
std::vector<PathCurve> squareSides() {
    std::vector<PathCurve> sides;
    std::mt19937 rng(5);
    for (int i = 0; i < entityCount / 4; ++i) {
        const Vec2 o(2.0 * (i % 250), 2.0 * (i / 250));
        const Vec2 c[4] = {o, o + Vec2(1, 0), o + Vec2(1, 1), o + Vec2(0, 1)};
        for (int k = 0; k < 4; ++k) {
            Vec2 a = c[k], b = c[(k + 1) % 4];
            if (rng() % 2) std::swap(a, b);
            sides.emplace_back(a, std::vector<PathSegment>{PathSegment::line(b)});
        }
    }
    std::shuffle(sides.begin(), sides.end(), rng);
    return sides;
}

const std::string& squares() {
    static const std::string text = [] {
        std::string e;
        for (const PathCurve& s : squareSides())
            e += fmt::format("0\nLINE\n8\nCut\n10\n{}\n20\n{}\n11\n{}\n21\n{}\n", s.start.x, s.start.y,
                             s.segments[0].to.x, s.segments[0].to.y);
        return wrap(e);
    }();
    return text;
}

double secondsOf(auto&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

#ifdef QUARN_HAVE_DXFLIB
// dxflib's parse kept as entities, as our reader keeps its records: each
// entity's data with its layer, polylines with their vertices.
struct Collector : DL_CreationAdapter {
    struct Polyline {
        DL_PolylineData data;
        std::string layer;
        std::vector<DL_VertexData> vertices;
    };
    std::vector<std::pair<DL_LineData, std::string>> lines;
    std::vector<std::pair<DL_ArcData, std::string>> arcs;
    std::vector<Polyline> polylines;
    std::size_t entities() const { return lines.size() + arcs.size() + polylines.size(); }
    void addLine(const DL_LineData& d) override { lines.emplace_back(d, getAttributes().getLayer()); }
    void addArc(const DL_ArcData& d) override { arcs.emplace_back(d, getAttributes().getLayer()); }
    void addPolyline(const DL_PolylineData& d) override { polylines.push_back({d, getAttributes().getLayer(), {}}); }
    void addVertex(const DL_VertexData& d) override {
        if (!polylines.empty()) polylines.back().vertices.push_back(d);
    }
};

double dxflibSeconds(const std::string& text) {
    return secondsOf([&] {
        Collector collector;
        std::stringstream in(text);
        DL_Dxf dxf;
        dxf.in(in, &collector);
        benchmark::DoNotOptimize(collector.entities());
    });
}
#endif

void importOf(benchmark::State& state, const std::string& text) {
    std::size_t paths = 0;
    for (auto _ : state) {
        const auto r = DXFImporter::importDXF(text);
        paths = r.paths.size();
        benchmark::DoNotOptimize(r.paths.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["entities/s"] =
        benchmark::Counter(static_cast<double>(entityCount * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["paths"] = static_cast<double>(paths);
    state.counters["peakMB"] = bench::peakMemoryMB();
#ifdef QUARN_HAVE_DXFLIB
    // Taken in turns, so the machine's load falls on both alike. Above 1 means
    // our import takes longer than dxflib's parse of the same bytes.
    state.counters["loadBefore"] = bench::loadAverage();
    // Reading to entities: our records of an entity's pairs (numbers still
    // text) against dxflib's kept data (numbers parsed); the whole import
    // also parses the numbers, makes paths and joins open pieces.
    constexpr int rounds = 7;
    std::vector<double> ours, read, theirs;
    const std::function<void()> sides[] = {
        [&] { ours.push_back(secondsOf([&] { benchmark::DoNotOptimize(DXFImporter::importDXF(text)); })); },
        [&] {
            read.push_back(secondsOf([&] {
                const DXFImporter::Document document = DXFImporter::readDocument(text);
                benchmark::DoNotOptimize(DXFImporter::sectionEntities(document.pairs, "ENTITIES"));
            }));
        },
        [&] { theirs.push_back(dxflibSeconds(text)); },
    };
    // Each round starts with the next side, so none always runs first (on a
    // cold cache) or last (after the others' allocations).
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 3; ++k) sides[(r + k) % 3]();
    for (auto* v : {&ours, &read, &theirs}) std::sort(v->begin(), v->end());
    state.counters["quarnMinS"] = ours.front();
    state.counters["quarnMedianS"] = ours[rounds / 2];
    state.counters["quarnReadMinS"] = read.front();
    state.counters["quarnReadMedianS"] = read[rounds / 2];
    state.counters["dxflibMinS"] = theirs.front();
    state.counters["dxflibMedianS"] = theirs[rounds / 2];
    state.counters["quarnOverDxflib"] = ours.front() / theirs.front();
    state.counters["readOverDxflib"] = read.front() / theirs.front();
    state.counters["loadAfter"] = bench::loadAverage();
    state.counters["workers"] = 1; // both read on the calling thread
#endif
}

void BM_DxfImportMixed(benchmark::State& state) { importOf(state, mixed()); }
BENCHMARK(BM_DxfImportMixed)->Unit(benchmark::kMillisecond);

void BM_DxfImportShuffledSquares(benchmark::State& state) { importOf(state, squares()); }
BENCHMARK(BM_DxfImportShuffledSquares)->Unit(benchmark::kMillisecond);

void BM_JoinChainsShuffledSquares(benchmark::State& state) {
    const std::vector<PathCurve> sides = squareSides();
    std::size_t chains = 0;
    std::uint64_t hash = 1469598103934665603ull;
    for (auto _ : state) {
        const auto out = joinChains(sides, 0.0001);
        chains = out.size();
        // What was joined, in order: the same before and after a change.
        hash = 1469598103934665603ull;
        auto mix = [&](double v) { hash = (hash ^ std::hash<double>{}(v)) * 1099511628211ull; };
        for (const CurveChain& c : out) {
            mix(c.closed);
            mix(c.curve.start.x);
            mix(c.curve.start.y);
            for (const PathSegment& s : c.curve.segments) {
                mix(s.to.x);
                mix(s.to.y);
            }
        }
    }
    state.counters["chains"] = static_cast<double>(chains);
    // Low 48 bits, which a double counter holds exactly.
    state.counters["hash48"] = static_cast<double>(hash & ((1ull << 48) - 1));
}
BENCHMARK(BM_JoinChainsShuffledSquares)->Unit(benchmark::kMillisecond);

std::string blockDrawing(const std::string& blocks, const std::string& entities) {
    return "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities +
           "0\nENDSEC\n0\nEOF\n";
}

// A block holding one rational SPLINE whose weights are all 0 (every sample is
// not a number, so nothing is imported), inserted 1,000 times.
const std::string& damagedSplineBlock() {
    static const std::string text = [] {
        constexpr int degree = 20, control = 400;
        std::string spline = fmt::format("0\nSPLINE\n71\n{}\n", degree);
        for (int k = 0; k < control + degree + 1; ++k) spline += fmt::format("40\n{}\n", k);
        for (int k = 0; k < control; ++k) spline += fmt::format("10\n{}\n20\n{}\n41\n0\n", k, k % 7);
        return blockDrawing("0\nBLOCK\n2\nBad\n10\n0\n20\n0\n" + spline + "0\nENDBLK\n",
                            "0\nINSERT\n2\nBad\n70\n1000\n44\n1\n10\n0\n20\n0\n");
    }();
    return text;
}

// A block of 20 HATCHes with elliptic edges, placed through three levels of
// 30 × 30 arrays: about 10 KB, and padded by a block never placed so the file's
// size buys a larger output budget.
std::string nestedHatches(std::size_t padding = 0) {
    std::string pad = "0\nBLOCK\n2\nPad\n10\n0\n20\n0\n";
    while (pad.size() < padding) pad += "0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n";
    pad += "0\nENDBLK\n";
    const std::string text = [&] {
        std::string hatches;
        for (int h = 0; h < 20; ++h) {
            hatches += fmt::format("0\nHATCH\n8\nH{}\n91\n1\n92\n1\n93\n4\n", h % 3);
            for (int k = 0; k < 4; ++k)
                hatches += fmt::format("72\n3\n10\n{}\n20\n0\n11\n5\n21\n0\n40\n0.5\n50\n{}\n51\n{}\n",
                                       h, 90 * k, 90 * k + 90);
        }
        const auto level = [](const std::string& name, const std::string& inner, double step) {
            return fmt::format("0\nBLOCK\n2\n{}\n10\n0\n20\n0\n0\nINSERT\n2\n{}\n70\n30\n71\n30\n44\n{}\n"
                               "45\n{}\n10\n0\n20\n0\n0\nENDBLK\n",
                               name, inner, step, step);
        };
        return blockDrawing((padding > 0 ? pad : std::string()) + "0\nBLOCK\n2\nH\n10\n0\n20\n0\n" + hatches +
                                "0\nENDBLK\n" + level("A", "H", 30) + level("B", "A", 1000) + level("C", "B", 40000),
                            "0\nINSERT\n2\nC\n10\n0\n20\n0\n");
    }();
    return text;
}

// Hostile drawings: CPU time per import, peak memory of one import, the output
// units the reader made and the file's size.
void hostileImportOf(benchmark::State& state, const std::string& text) {
    std::size_t produced = 0;
    for (auto _ : state) {
        const auto r = DXFImporter::importDXF(text);
        produced = r.produced;
        benchmark::DoNotOptimize(r.paths.data());
    }
    state.counters["fileKB"] = static_cast<double>(text.size()) / 1024.0;
    state.counters["producedPerByte"] = static_cast<double>(produced) / static_cast<double>(text.size());
    state.counters["peakRSSMB"] = bench::peakMemoryOfMB([&] { benchmark::DoNotOptimize(DXFImporter::importDXF(text)); });
}

void BM_DxfImportDamagedSplineBlock(benchmark::State& state) { hostileImportOf(state, damagedSplineBlock()); }
BENCHMARK(BM_DxfImportDamagedSplineBlock)->Unit(benchmark::kMillisecond);

void BM_DxfImportNestedHatches(benchmark::State& state) {
    hostileImportOf(state, nestedHatches(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_DxfImportNestedHatches)->Arg(0)->Arg(150'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace
