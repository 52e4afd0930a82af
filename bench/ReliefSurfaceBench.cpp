// The relief surface's hot paths: bit-tip batches over a 1000 x 750 relief at
// one worker, two and every processor (points x footprint samples per second),
// the composite map of a 1000 x 1000 model with details, the floor of a
// 600 x 400 board at its cell cap, and reach at 240 and 800 cells a side.
// Where OpenCV is present, a flat end mill's tip heights over every pixel are
// set beside OpenCV's grey dilation with the same disc: the heights must be
// equal; both run in turns and min, median and the ratio of the minima are
// printed at the end.

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "Turns.h"

#if defined(QUARN_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace quarn;

namespace {

// A grid value v stands for the height (v - 1) * depth: 1 is the top at z = 0, 0.5 lies at -5 and
// 0 at -10.
constexpr double reliefDepth = 10;
// 200 x 150 mm, so the 1000 x 750 grid has square cells of 0.2 mm. The flat mill benchmark relies
// on this, taking one cell size for both axes.
const Rect2 reliefFrame{10, 10, 210, 160};

// The relief fixture's height grid at scale 1: 1000 x 750.
HeightMap reliefGrid() {
    constexpr int w = 1000, h = 750;
    std::vector<float> values(static_cast<std::size_t>(w * h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // These depend on the row alone, and t below on the column alone. The row shifts the
            // phase and strength of the waves, so neighbouring rows differ.
            const double u = (double(j) / h) * 4.5, a = u * 3.1, b = u * 7, cu = std::cos(u * 1.7);
            const double t = (double(i) / w) * 6;
            double v = std::sin(t * 2.1) * 0.25 * cu + 0.5;
            v = std::sin(t * 5.3 + a) * 0.15 + v;
            v = std::cos(t * 9 - b) * 0.1 + v;
            // The waves swing by at most 0.25, 0.15 and 0.1 about 0.5, so the clamp only catches
            // rounding at the ends. Written as !(v >= 0), the test would also turn a NaN into 0.
            values[static_cast<std::size_t>(j * w + i)] = !(v >= 0) ? 0.f : v >= 1 ? 1.f : static_cast<float>(v);
        }
    return HeightMap(w, h, std::move(values));
}

const ReliefSurface& reliefSurface() {
    // Built on first use and then shared by the benchmarks that call this, so the cost of making
    // the grid stays out of their timed loops.
    static const ReliefSurface s = [] {
        std::vector<ReliefSurface::Entry> entries;
        entries.emplace_back(reliefGrid(), reliefFrame, reliefDepth, std::vector<ReliefSurface::DetailField>{});
        return ReliefSurface(std::move(entries));
    }();
    return s;
}

Tool makeBit(ToolType type, double diameter, double angle = 90, double tipRadius = 0) {
    Tool t;
    t.type = type;
    t.diameter = diameter;
    t.angle = angle;
    t.tipRadius = tipRadius;
    return t;
}

std::shared_ptr<GenerationContext> contextFor(std::int64_t arg) {
    // Only the worker count changes between runs. The argument 0 asks for every processor.
    ComputeBudget budget = ComputeBudget::mac();
    budget.parallelWorkers = bench::workers(static_cast<int>(arg));
    return std::make_shared<GenerationContext>(budget);
}

// Raster points over the middle of the relief, `spacing` apart along x.
std::vector<Vec2> rasterPoints(double spacing, std::size_t count) {
    std::vector<Vec2> points;
    points.reserve(count);
    // Both loops stop at count, so exactly that many points come back. At 0.1 mm a row holds about
    // 1800, and 20,000 points end in the twelfth row, near y = 51.
    for (double y = 40; points.size() < count; y += 1.0)
        for (double x = 20; x < 200 && points.size() < count; x += spacing) points.push_back({x, y});
    return points;
}

void tipBatch(benchmark::State& state, const Tool& tool, double spacing) {
    const ReliefSurface& s = reliefSurface();
    // The footprint, points and context are made once outside the loop, which leaves only the
    // batch of tip heights to be timed.
    const ReliefSurface::Footprint fp(tool, spacing);
    const auto points = rasterPoints(0.1, 20'000);
    const auto ctx = contextFor(state.range(0));
    for (auto _ : state) {
        // Run inside the context so that the batch works under its budget of workers.
        auto z = GenerationContext::run(ctx, [&] { return s.toolZ(points, fp, 0); });
        benchmark::DoNotOptimize(z.data());
    }
    state.counters["workers"] = ctx->budget().parallelWorkers;
    state.counters["samples"] = static_cast<double>(fp.points.size());
    // The work of one iteration, which the library multiplies by the iterations and divides by the
    // time. With 700 footprint samples, 20,000 points count as 14 million.
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(points.size() * fp.points.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TipBall6(benchmark::State& state) { tipBatch(state, makeBit(ToolType::ballNose, 6), 0.1); }
void BM_TipBall3(benchmark::State& state) { tipBatch(state, makeBit(ToolType::ballNose, 3), 0.1); }
void BM_TipTaperedBall(benchmark::State& state) {
    tipBatch(state, makeBit(ToolType::taperedBallNose, 3.175, 10, 0.5), 0.1);
}
// Wall time is needed here: by default the library goes by the CPU time of the main thread, which
// leaves out work done on other threads.
BENCHMARK(BM_TipBall6)->Arg(1)->Arg(2)->Arg(0)->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TipBall3)->Arg(1)->Arg(2)->Arg(0)->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TipTaperedBall)->Arg(1)->Arg(2)->Arg(0)->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1000 x 1000 model over 100 x 100 mm with a sloped embossed ring and an engraved line.
void BM_CompositeMap(benchmark::State& state) {
    Project project;
    const Uuid frame = Uuid::random(), ring = Uuid::random(), line = Uuid::random();
    project.paths.push_back(VectorPath(frame, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true));
    std::vector<Vec2> circle;
    // 180 steps of 0.0349 radians, about 2 degrees each, end one step short of the full turn, and
    // the closed path supplies the last side.
    for (int k = 0; k < 180; ++k)
        circle.push_back(Vec2{50, 50} + Vec2{std::cos(k * 0.0349), std::sin(k * 0.0349)} * 30.0);
    project.paths.push_back(VectorPath(ring, circle, true));
    project.paths.push_back(VectorPath(line, {{10, 10}, {90, 20}, {50, 90}}, false));
    std::vector<float> values(1'000'000);
    // k % 1000 is the column and k / 1000 the row. The values stay between 0.1 and 0.9, inside the
    // range of a height map.
    for (std::size_t k = 0; k < values.size(); ++k)
        values[k] = float(0.5 + 0.4 * std::sin(double(k % 1000) * 0.01) * std::cos(double(k / 1000) * 0.013));
    SurfaceDetail emboss, engrave;
    emboss.id = Uuid::random();
    emboss.pathIDs = {ring};
    emboss.height = 2;
    emboss.wall = SurfaceDetail::Wall::sloped;
    engrave.id = Uuid::random();
    engrave.pathIDs = {line};
    engrave.carve = SurfaceDetail::Carve::engrave;
    engrave.height = 1;
    engrave.lineWidth = 1.5;
    // The details travel with the model and name their paths by ID, so ring and line must already
    // be in the project under the same IDs.
    project.models.mutate().emplace_back(Uuid::random(), frame, *HeightMap(1000, 1000, values).pngData(), 12.0,
                                         "relief", true, std::nullopt, std::nullopt,
                                         std::vector<SurfaceDetail>{emboss, engrave});
    // Only the frame is selected. The ring and the line reach the surface through the details of
    // the model that sits in that frame.
    const ReliefSurface s(project, {frame});
    for (auto _ : state) {
        auto m = s.compositeMap(0);
        benchmark::DoNotOptimize(m.first.values.data());
    }
    // A fixed figure, four cells for each of the 1,000,000 model pixels, and not read from the
    // map. It has to be changed along with the grid above.
    state.counters["cells/s"] = benchmark::Counter(4e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CompositeMap)->Unit(benchmark::kMillisecond)->UseRealTime();

// 0.1 mm model pixels on a 600 x 400 board: the grid coarsens to its cell cap.
void BM_Floor(benchmark::State& state) {
    std::vector<ReliefSurface::Entry> entries;
    HeightMap map = reliefGrid();
    // The same grid on a frame of 100 x 75 mm gives pixels of 0.1 mm. At that pitch the whole
    // board would need 6000 x 4000, or 24 million, cells.
    entries.emplace_back(std::move(map), Rect2{100, 100, 200, 175}, reliefDepth,
                         std::vector<ReliefSurface::DetailField>{});
    const ReliefSurface s(std::move(entries));
    std::int64_t cells = 0;
    for (auto _ : state) {
        // Built anew in each iteration, as the constructor is the work being timed. The floor at
        // -12 lies below the relief's deepest point, -10.
        const ReliefSurface::Background b(s, {0, 0, 600, 400}, -12, std::nullopt, false);
        // Read back from the finished grid, so the counter shows the size after coarsening.
        cells = b.nx * b.ny;
        benchmark::DoNotOptimize(b.toModel.data());
    }
    state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reach(benchmark::State& state) {
    const HeightMap map = reliefGrid();
    const Tool ball = makeBit(ToolType::ballNose, 3);
    double r = 0;
    // Both limits, 240 and 800, are below the map's longer side of 1000 cells. The result goes
    // into a counter, which also keeps the call from being optimised away.
    for (auto _ : state) r = ReliefDetail::reach(map, reliefFrame.width(), reliefDepth, ball, std::nullopt, state.range(0));
    state.counters["reach"] = r;
}
BENCHMARK(BM_Reach)->Arg(240)->Arg(800)->ArgName("maxSide")->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(QUARN_HAVE_OPENCV)
// Tip heights of a flat end mill at every pixel centre, footprint spacing = pixel,
// against the grey dilation of the pixel values with the same disc.
void BM_FlatMillBesideDilate(benchmark::State& state) {
    const ReliefSurface& s = reliefSurface();
    const HeightMap& map = s.entries[0].map;
    const double cell = reliefFrame.width() / static_cast<double>(map.width);
    const ReliefSurface::Footprint fp(makeBit(ToolType::endMill, 3), cell);
    // Filled row by row from the top edge, in the order of the map's values, so that z[k] and the
    // k-th dilated pixel belong to the same place.
    std::vector<Vec2> points;
    for (std::int64_t r = 0; r < map.height; ++r)
        for (std::int64_t c = 0; c < map.width; ++c)
            points.push_back({reliefFrame.minX + (c + 0.5) * cell, reliefFrame.maxY - (r + 0.5) * cell});
    // The radius of 1.5 mm over cells of 0.2 mm is 7.5, rounded up to 8, which makes a kernel of
    // 17 x 17 with its centre at (8, 8).
    const int n = static_cast<int>(std::ceil(1.5 / cell));
    cv::Mat kernel = cv::Mat::zeros(2 * n + 1, 2 * n + 1, CV_8U);
    // The kernel is marked from the footprint's own samples, so both sides use the same disc. An
    // offset of 0.4 mm in x is two cells and lands in column 10; lround absorbs the rounding of
    // the division.
    for (const auto& sample : fp.points)
        kernel.at<std::uint8_t>(n + static_cast<int>(std::lround(sample.offset.y / cell)),
                                n + static_cast<int>(std::lround(sample.offset.x / cell))) = 1;
    // Wraps the map's values without copying them. The cast is needed because cv::Mat takes a
    // plain pointer; dilate only reads the source, and the shared surface outlives it.
    const cv::Mat source(static_cast<int>(map.height), static_cast<int>(map.width), CV_32F,
                         const_cast<float*>(map.values.data()));
    const auto ctx = contextFor(0);
    std::vector<double> z;
    cv::Mat dilated;
    for (auto _ : state) {
        const bench::Turns t = bench::inTurns(
            7, [&] { z = GenerationContext::run(ctx, [&] { return s.toolZ(points, fp, 0); }); },
            [&] { cv::dilate(source, dilated, kernel); });
        // Compares the results of the last turn, before anything is reported. The flat index into
        // dilated works because OpenCV allocates a new matrix in one continuous block.
        for (std::size_t k = 0; k < z.size(); ++k) {
            // The same step from value to height as the surface's, done in double so that exact
            // equality can be asked for. A dilated value of 0.75 gives -2.5.
            const double expected = (static_cast<double>(dilated.ptr<float>()[k]) - 1) * reliefDepth;
            if (z[k] != expected) {
                state.SkipWithError("tip heights differ from the dilation");
                return;
            }
        }
        bench::reportTurns(state, "Flat mill tip heights beside grey dilation",
                           fmt::format("OpenCV dilate ({} threads)", cv::getNumThreads()),
                           ctx->budget().parallelWorkers, t);
    }
}
// One iteration, since the seven turns inside already repeat both sides and each pass would report
// again.
BENCHMARK(BM_FlatMillBesideDilate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
#endif

} // namespace
