// Tracing: a 2048 × 2048 line-art scan and a photo-like picture at the Image
// to Vectors sheet's defaults (σ 1, threshold 0.5, specks 4, detail 2), beside
// potrace's potrace_trace on the same picture cut at 0.5 (turdsize 2,
// alphamax 1, opttolerance 0.2). The tracer runs on one thread, so one worker
// is the only case. Then the Trace Model Detail sheet's work: the quick count
// on a copy of at most 400 cells, the full trace of a 2000 × 2000 relief on
// the main thread, and adding 5,000 traced loops to a design.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "BenchApplication.h"
#include "BenchSupport.h"
#include "ModelBenchSupport.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnCore/Relief/ReliefTrace.h"
#include "QuarnCore/Tracing/BitmapTracer.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Editing.h"
#include "Turns.h"

#ifdef QUARN_HAVE_POTRACE
#include <potracelib.h>
#endif

namespace {

using namespace quarn;

// Computes its input from formulas, so that each run traces the same data, and times the tracers
// on it. picture() supplies two gray images to BM_Trace and, where QUARN_HAVE_POTRACE is defined,
// to the potrace benchmarks, for which PotraceInput packs an image into a bitmap before timing
// starts. relief() gives the quick count and the full trace the same map, and the last benchmark
// adds generated circles to a new AppModel. The loops counter lets the two tracers be compared by
// what they find as well as by time.
constexpr std::int64_t side = 2048;
// Shared by BM_Trace and the comparison in turns, so both time the tracer at the same settings.
const TraceOptions sheetOptions(0.5, false, 1.0, 16, 0.5);

// Ink strokes of a scanned drawing: rings, curves and letters-like bars, with
// a little paper grain.
GrayImage lineArt() {
    std::vector<float> px(static_cast<std::size_t>(side * side));
    for (std::int64_t y = 0; y < side; ++y)
        for (std::int64_t x = 0; x < side; ++x) {
            // Paper stays between 0.95 and 0.99 and the strokes below lie between 0.05 and 0.1, so
            // the grain never crosses the threshold of 0.5.
            double v = 0.97 + 0.02 * std::sin(x * 0.7 + y * 1.3);
            // The picture repeats in 8 × 8 tiles of 256 pixels, with cx and cy running from -128
            // to 127 around each tile's centre.
            const double cx = static_cast<double>(x % 256) - 128, cy = static_cast<double>(y % 256) - 128;
            const double r = std::hypot(cx, cy);
            if (std::abs(r - 80) < 6 || std::abs(r - 40) < 3) v = 0.05;
            if (std::abs(cy - 50 * std::sin(cx / 30)) < 4 && std::abs(cx) < 110) v = 0.1;
            // Integer division gives the tile's column and row, so the bar appears where their sum
            // divides by 3: in tiles (0, 0) and (1, 2) but not (0, 1), 21 of the 64. Where strokes
            // cross, the last one assigned wins.
            if ((x / 256 + y / 256) % 3 == 0 && std::abs(cx) < 10 && std::abs(cy) < 100) v = 0.08;
            px[static_cast<std::size_t>(y * side + x)] = static_cast<float>(v);
        }
    return GrayImage(side, side, std::move(px));
}

// Smooth shading with many soft edges, as a photograph has.
GrayImage photo() {
    std::vector<float> px(static_cast<std::size_t>(side * side));
    for (std::int64_t y = 0; y < side; ++y)
        for (std::int64_t x = 0; x < side; ++x) {
            const double u = x / 97.0, w = y / 131.0;
            // The amplitudes 0.3, 0.15 and 0.05 add up to 0.5 around a middle of 0.5, so v stays
            // within 0 to 1 and the clamp below only catches rounding.
            const double v = 0.5 + 0.3 * std::sin(u) * std::cos(w) + 0.15 * std::sin(u * 0.37 + w * 0.61) +
                             0.05 * std::sin(x * 0.9) * std::sin(y * 1.1);
            px[static_cast<std::size_t>(y * side + x)] = static_cast<float>(std::clamp(v, 0.0, 1.0));
        }
    return GrayImage(side, side, std::move(px));
}

// Both pictures are made on the first call, whichever is asked for, and live until the program
// ends, so the reference stays valid. Callers fetch it before their timed loop, which keeps the
// drawing out of the measurement. A nonzero argument gives the photo.
const GrayImage& picture(int which) {
    static const GrayImage art = lineArt();
    static const GrayImage shot = photo();
    return which == 0 ? art : shot;
}

void BM_Trace(benchmark::State& state) {
    const GrayImage& image = picture(static_cast<int>(state.range(0)));
    std::size_t loops = 0;
    for (auto _ : state) loops = BitmapTracer::trace(image, sheetOptions).loops.size();
    state.counters["loops"] = static_cast<double>(loops);
}
BENCHMARK(BM_Trace)->Arg(0)->Arg(1)->ArgNames({"photo"})->Unit(benchmark::kMillisecond);

#ifdef QUARN_HAVE_POTRACE
// The picture cut at 0.5 as potrace's bitmap, with the sheet's parameters.
struct PotraceInput {
    // bm points into this buffer and param is freed by the destructor, which is why copying is
    // deleted: a copy would share the first object's pixels and free param twice.
    std::vector<potrace_word> map;
    potrace_bitmap_t bm{};
    potrace_param_t* param = potrace_param_default();
    explicit PotraceInput(const GrayImage& image) {
        constexpr int bits = 8 * sizeof(potrace_word);
        // Words in a row, rounded up so that a partial word still gets room: with 64-bit words,
        // (2048 + 63) / 64 = 32.
        const int dy = static_cast<int>((side + bits - 1) / bits);
        // Starts all clear, because the loop only ORs ink bits in. A pixel is ink when it is
        // darker than 0.5: 0.1 gives 0.9 and is set. The leftmost pixel takes the highest bit, so
        // with 64-bit words x = 65 lands in word 1, bit 62, and y = 0 goes to row 2047.
        map.assign(static_cast<std::size_t>(dy * side), 0);
        // potrace's rows count from the bottom.
        for (std::int64_t y = 0; y < side; ++y)
            for (std::int64_t x = 0; x < side; ++x)
                if (1 - image.pixels[static_cast<std::size_t>(y * side + x)] > 0.5f)
                    map[static_cast<std::size_t>((side - 1 - y) * dy + x / bits)] |=
                        potrace_word(1) << (bits - 1 - x % bits);
        // Set after map has its final size, since a later reallocation would leave bm pointing at
        // freed memory.
        bm = {static_cast<int>(side), static_cast<int>(side), dy, map.data()};
        param->turdsize = 2;
        param->alphamax = 1;
        param->opttolerance = 0.2;
    }
    PotraceInput(const PotraceInput&) = delete;
    PotraceInput& operator=(const PotraceInput&) = delete;
    ~PotraceInput() { potrace_param_free(param); }
    std::size_t trace() const {
        potrace_state_t* st = potrace_trace(param, &bm);
        std::size_t paths = 0;
        // next links all the paths in one list, holes included, so this counts every outline. A
        // null state counts as 0.
        for (potrace_path_t* p = st ? st->plist : nullptr; p; p = p->next) ++paths;
        potrace_state_free(st);
        return paths;
    }
};

void BM_Potrace(benchmark::State& state) {
    // Packing the bitmap stays outside the loop, so potrace is timed from a ready bitmap.
    const PotraceInput input(picture(static_cast<int>(state.range(0))));
    std::size_t paths = 0;
    for (auto _ : state) paths = input.trace();
    state.counters["loops"] = static_cast<double>(paths);
}
BENCHMARK(BM_Potrace)->Arg(0)->Arg(1)->ArgNames({"photo"})->Unit(benchmark::kMillisecond);

// Ours and potrace in turns; above 1, ours takes longer (limit 1.0).
void BM_TraceAgainstPotrace(benchmark::State& state) {
    const GrayImage& image = picture(static_cast<int>(state.range(0)));
    const PotraceInput input(image);
    for (auto _ : state) {
        // Seven turns put our tracer first in four and potrace first in three. Both sides hand
        // their count to DoNotOptimize, so neither trace can be dropped as unused.
        const bench::Turns t = bench::inTurns(
            7, [&] { benchmark::DoNotOptimize(BitmapTracer::trace(image, sheetOptions).loops.size()); },
            [&] { benchmark::DoNotOptimize(input.trace()); });
        bench::reportTurns(state, state.range(0) ? "Trace of the photo" : "Trace of the line art", "potrace", 1, t);
    }
}
BENCHMARK(BM_TraceAgainstPotrace)->Arg(0)->Arg(1)->ArgNames({"photo"})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
#endif

// A dome with raised letters and grooves, n × n cells over 200 × 200 mm.
HeightMap relief(std::int64_t n) {
    std::vector<float> v(static_cast<std::size_t>(n * n));
    for (std::int64_t r = 0; r < n; ++r)
        for (std::int64_t c = 0; c < n; ++c) {
            // Cell centres mapped to -1 to 1: with n = 2000, column 0 gives -0.9995. The shape
            // therefore stays the same at any n.
            const double u = (c + 0.5) / n * 2 - 1, w = (r + 0.5) / n * 2 - 1;
            // The dome is 0.4 high in the middle. Near the corners u² + w² approaches 2 and the
            // term falls to about -0.2, so the max keeps sqrt from returning NaN and the height
            // there is 0.
            double h = 0.4 * std::sqrt(std::max(0.0, 1 - 0.6 * (u * u + w * w)));
            // Five raised bars at w = -0.6, -0.3, 0, 0.3 and 0.6, each 0.04 wide, which is 4 mm on
            // the 200 mm frame. They don't overlap, so a cell gains 0.06 at most once here.
            for (int k = 0; k < 5; ++k)
                if (std::abs(w - (-0.6 + 0.3 * k)) < 0.02 && std::abs(u) < 0.7) h += 0.06;
            // This block crosses the middle bar, and both add up: cells in the overlap rise by
            // 0.16.
            if (std::abs(u - 0.2) < 0.1 && std::abs(w) < 0.1) h += 0.1;
            v[static_cast<std::size_t>(r * n + c)] = static_cast<float>(h);
        }
    return HeightMap(n, n, std::move(v));
}

const Rect2 reliefFrame(0, 0, 200, 200);

void BM_QuickCount(benchmark::State& state) {
    const HeightMap map = relief(2000);
    ReliefTrace::Options options;
    for (auto _ : state) {
        // Downsampling is inside the loop because the quick count pays for it each time; only
        // building the full map is left out.
        const HeightMap small = ReliefDetail::downsample(map, 400);
        benchmark::DoNotOptimize(ReliefTrace::trace(small, reliefFrame, 10, options));
    }
}
BENCHMARK(BM_QuickCount)->Unit(benchmark::kMillisecond);

void BM_FullReliefTrace(benchmark::State& state) {
    const HeightMap map = relief(2000);
    ReliefTrace::Options options;
    // Takes the same map, frame and arguments as BM_QuickCount, so the two differ only in the
    // downsampling and the number of cells traced.
    for (auto _ : state) benchmark::DoNotOptimize(ReliefTrace::trace(map, reliefFrame, 10, options));
}
BENCHMARK(BM_FullReliefTrace)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_AddTracedVectors(benchmark::State& state) {
    std::vector<std::vector<Vec2>> loops;
    for (int i = 0; i < 5000; ++i) {
        // Circles of radius 2 at a pitch of 6, in 100 columns and 50 rows, stay 2 apart and never
        // touch. Loop 250 is centred at x = 305, y = 17.
        const double cx = 5 + (i % 100) * 6, cy = 5 + (i / 100) * 6;
        std::vector<Vec2> loop;
        // The 24 points are 15 degrees apart and end at 345, so the first point is not repeated at
        // the end.
        for (int k = 0; k < 24; ++k) {
            const double a = 2 * std::numbers::pi * k / 24;
            loop.push_back({cx + 2 * std::cos(a), cy + 2 * std::sin(a)});
        }
        loops.push_back(std::move(loop));
    }
    for (auto _ : state) {
        // Each iteration gets a new model, as the loops would otherwise pile up on those added
        // before; setting it up is kept out of the time.
        state.PauseTiming();
        MemorySettingsStore settings;
        ManualTaskQueue clock;
        bench::SilentDialogs dialogs;
        ComputeBudgetProvider budget{std::make_unique<bench::CoolPower>(),
                                     [](const std::string&) { return std::nullopt; }};
        // Declared after the services it is built from, so it is destroyed before them at the end
        // of the iteration.
        AppModel model{AppModel::Services{settings, clock, dialogs, budget,
                                          std::vector<std::shared_ptr<QuarnPlugin>>{}, {}, std::string("UTC")}};
        state.ResumeTiming();
        // loops is passed without a move, because the next iteration adds the same ones again.
        model.editing().addTracedVectors(loops, 0.05, true);
    }
}
BENCHMARK(BM_AddTracedVectors)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // A QCoreApplication is enough here, as these benchmarks create no widgets.
    const quarn::bench::ApplicationScope<QCoreApplication> application(argv[0]);
    bench::RatioReporter reporter;
    // A failed run ends with exit code 1 and skips the load line below. The summaries of the
    // comparisons in turns come later still, when turnsReport is destroyed after main.
    if (!bench::runReported(argc, argv, reporter)) return 1;
    std::printf("load average %.1f\n", bench::loadAverage());
    return 0;
}
