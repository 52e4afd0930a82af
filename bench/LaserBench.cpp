// Picture engraving of 10.66 M dots split into its stages, the generation
// alone at 10.66 M and 16.0 M dots, the estimate of the 16.0 M-dot picture's
// program, fill engraving
// of a few thousand letter outlines, the picture preview, and the burn map of
// the engraved picture.
//
// The label carries a hash of the moves, which speed work must leave alone.
// Figures of an earlier 16 M-dot picture on the shared 8-core virtual machine
// (load 20-30), 2 workers, first run in the process, wall seconds:
//                    decode resample darkness scan moves  peak MB
//   Jarvis  before    0.71    0.99     2.03     13.16      1276
//           after     0.94    0       1.11      2.87       708   (warm run: 0.28 / 0 / 0.63 / 1.40)
//   grey    before    0.89    0.47     6.64     14.16      1276
//           after     0.22    0       0.12      4.49      1162   (warm run: 0.25 / 0 / 0.10 / 1.14)
//   halftone before   0.55    0.45     2.42      4.38      1276
//           after     0.31    0       0.90      0.63      1162
// The moves are kept as runs of dots and decoded when read (the hashes are
// those of the decoded moves, unchanged); `heldBytesPerDot` is what the
// result holds once made, goal at most 8 a dot. Current figures are in
// bench/README.md. Every row gives the load average before and
// after it and the workers it ran on; the program ends with the load at its
// start and end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "Turns.h"
#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"
#include "QuarnCore/Export/JobTimes.h"
#include "QuarnCore/JobRun/JobTimeEstimate.h"
#include "QuarnCore/Laser/BurnMap.h"
#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnCore/Laser/LaserImagePreview.h"
#include "QuarnCore/Laser/LaserImageStrategy.h"
#include "QuarnCore/Project/PlacedImage.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"

namespace {

using namespace quarn;
using Clock = std::chrono::steady_clock;

// The suite's laser photo at 4000 x 2666 pixels (10.66 M dots at 0.1 mm),
// and at 4897 x 3265 (16.0 M dots, the most a picture may have).
struct Picture {
    const PlacedImage& image;
    double frameWidth, frameHeight; // mm: one dot a pixel at 0.1 mm lines
    double dots;
};

std::uint32_t bigEndian(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

const Picture& photo(bool large = false) {
    if (!large) {
        static const PlacedImage small = BenchmarkFixtures::laserPhoto(8.0 / 3).project.images->front();
        static const Picture picture{small, 400.0, 400.0 * 2666 / 4000, 4000.0 * 2666.0};
        return picture;
    }
    static const PlacedImage big = BenchmarkFixtures::laserPhoto(3.265).project.images->front();
    // The PNG header's size, where the fixture's rounding put it.
    static const Picture picture = [] {
        const double w = bigEndian(*big.png, 16), h = bigEndian(*big.png, 20);
        return Picture{big, w / 10, h / 10, w * h};
    }();
    return picture;
}

std::uint64_t hashOf(const MoveList& moves) {
    std::uint64_t h = 1469598103934665603ull;
    for (const Move& m : moves) h = (h ^ std::hash<Move>{}(m)) * 1099511628211ull;
    return h;
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void reportConditions(benchmark::State& state, double loadBefore, int workers) {
    state.counters["loadBefore"] = loadBefore;
    state.counters["loadAfter"] = bench::loadAverage();
    state.counters["workers"] = workers;
}

// The workers of the context a row runs in.
int defaultWorkers() { return std::max(1, GenerationContext::current()->budget().parallelWorkers); }

// The photo placed in a frame of its proportions, with a picture toolpath over it.
struct PhotoJob {
    Project project;
    ToolpathSpec spec;
};

PhotoJob photoJob(const ParameterValues& values, const Picture& picture = photo()) {
    PhotoJob job;
    const Uuid frameID = Uuid::random();
    const double w = picture.frameWidth, h = picture.frameHeight;
    job.project.paths.push_back(VectorPath(frameID, {{0, 0}, {w, 0}, {w, h}, {0, h}}, true));
    PlacedImage placed = picture.image;
    placed.frameID = frameID;
    job.project.images.mutate().push_back(placed);
    job.spec.kind = "laser-image";
    job.spec.tool.type = ToolType::laser;
    job.spec.tool.laserPower = 0.6;
    job.spec.tool.feedRate = 3000;
    job.spec.parameters = values;
    job.spec.pathIDs = {frameID};
    return job;
}

void pictureStages(benchmark::State& state, const char* mode, int workers) {
    const Rect2 frame(0, 0, 400, 400);
    const ParameterValues values{{"imageMode", ParameterValue::ofString(mode)},
                                 {"lineInterval", ParameterValue::ofDouble(0.1)}};
    const PlacedImage& image = photo().image;
    const PhotoJob job = photoJob(values);
    const ToolpathInput input(job.spec, job.project, {}, {}, 0.05);
    const auto context = bench::contextFor(workers, 8'000'000);
    const double loadBefore = bench::loadAverage();
    double decode = 0, resample = 0, dark = 0, scan = 0;
    std::size_t moves = 0;
    std::uint64_t movesHash = 0;
    for (auto _ : state) {
        GenerationContext::run(context, [&] {
            const auto t0 = Clock::now();
            const GrayImage source = LaserImageStrategy::sourceImage(image, frame, values);
            const auto t1 = Clock::now();
            const auto [columns, rows] =
                LaserImageStrategy::outputSize(source, image.name, frame, values, LaserImageStrategy::maxCells);
            const bool sameSize = source.width == columns && source.height == rows;
            GrayImage resized;
            if (!sameSize) resized = source.resampled(columns, rows);
            const GrayImage& sized = sameSize ? source : resized;
            const auto t2 = Clock::now();
            benchmark::DoNotOptimize(LaserImageProcessing::darkness(sized, LaserImageStrategy::style(values),
                                                                    LaserImageStrategy::adjustments(values), 0.5,
                                                                    {45, 45, 0.1}));
            const auto t3 = Clock::now();
            MoveBuilder builder(5, 1);
            builder.takesBlocks = true;
            std::vector<std::string> warnings;
            LaserImageStrategy().generate(input, builder, warnings);
            const auto t4 = Clock::now();
            decode += seconds(t0, t1);
            resample += seconds(t1, t2);
            dark += seconds(t2, t3);
            // The whole generation repeats decode, resample and darkness.
            scan += seconds(t3, t4) - seconds(t0, t3);
            const MoveList list = builder.taken();
            moves = list.size();
            movesHash = hashOf(list);
        });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["decode_s"] = decode / n;
    state.counters["resample_s"] = resample / n;
    state.counters["darkness_s"] = dark / n;
    state.counters["scanMoves_s"] = scan / n;
    state.counters["moves"] = static_cast<double>(moves);
    state.counters["peakMB"] = bench::peakMemoryMB();
    reportConditions(state, loadBefore, workers);
    // In full in the label: speed work must leave the moves byte for byte the same.
    char label[40];
    std::snprintf(label, sizeof label, "moves hash %016llx", static_cast<unsigned long long>(movesHash));
    state.SetLabel(label);
}

int allWorkers() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

void BM_PictureJarvis2(benchmark::State& s) { pictureStages(s, "jarvis", 2); }
void BM_PictureJarvisAll(benchmark::State& s) { pictureStages(s, "jarvis", allWorkers()); }
void BM_PictureGrey2(benchmark::State& s) { pictureStages(s, "grayscale", 2); }
void BM_PictureGreyAll(benchmark::State& s) { pictureStages(s, "grayscale", allWorkers()); }
void BM_PictureHalftone2(benchmark::State& s) { pictureStages(s, "halftone", 2); }
void BM_PictureHalftoneAll(benchmark::State& s) { pictureStages(s, "halftone", allWorkers()); }
BENCHMARK(BM_PictureJarvis2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PictureJarvisAll)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PictureGrey2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PictureGreyAll)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PictureHalftone2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PictureHalftoneAll)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole generation, as a user waits for it: the moves and then their
// kept figures (what the result is published with), wall and CPU seconds
// of the process (all threads), `figures_s` the share of the figures, and
// the peak memory it adds over what was resident before, per dot. Run one of these alone to see a process's first
// run, e.g. --benchmark_filter=Generate/mode:0/workers:2 (modes: 0 grey,
// 1 Jarvis, 2 halftone; workers 0: all), Generate16M/ for 16.0 M dots.
void pictureGenerate(benchmark::State& state, const char* mode, int workers, const Picture& picture) {
    const ParameterValues values{{"imageMode", ParameterValue::ofString(mode)},
                                 {"lineInterval", ParameterValue::ofDouble(0.1)}};
    const PhotoJob job = photoJob(values, picture);
    const ToolpathInput input(job.spec, job.project, {}, {}, 0.05);
    const auto context = bench::contextFor(workers, 8'000'000);
    const double loadBefore = bench::loadAverage();
    std::vector<double> walls, cpus, figureWalls;
    double peakAdded = 0, held = 0;
    std::size_t moves = 0;
    std::uint64_t movesHash = 0;
    for (auto _ : state) {
        const double resident = bench::residentMB();
        double wall = 0, cpu = 0, figureWall = 0;
        const double peak = bench::peakMemoryOfMB([&] {
            GenerationContext::run(context, [&] {
                const double c0 = bench::processCpuSeconds();
                const auto t0 = Clock::now();
                MoveBuilder builder(5, 1);
                builder.takesBlocks = true;
                std::vector<std::string> warnings;
                LaserImageStrategy().generate(input, builder, warnings);
                MoveList list = builder.taken();
                const auto t1 = Clock::now();
                list.summarize({job.spec.tool.plungeRate, job.spec.tool.feedRate});
                const auto t2 = Clock::now();
                wall = seconds(t0, t2);
                figureWall = seconds(t1, t2);
                cpu = bench::processCpuSeconds() - c0;
                moves = list.size();
                held = static_cast<double>(list.bytes());
                state.PauseTiming();
                movesHash = hashOf(list);
                state.ResumeTiming();
            });
        });
        walls.push_back(wall);
        cpus.push_back(cpu);
        figureWalls.push_back(figureWall);
        peakAdded = std::max(peakAdded, peak - resident);
    }
    const double dots = picture.dots;
    const auto sorted = [](std::vector<double> v) { std::sort(v.begin(), v.end()); return v; };
    const auto w = sorted(walls), c = sorted(cpus);
    state.counters["first_s"] = walls.front();
    state.counters["firstCpu_s"] = cpus.front();
    state.counters["min_s"] = w.front();
    state.counters["median_s"] = w[w.size() / 2];
    state.counters["minCpu_s"] = c.front();
    state.counters["figures_s"] = sorted(figureWalls)[figureWalls.size() / 2];
    state.counters["peakAddedMB"] = peakAdded;
    state.counters["bytesPerDot"] = peakAdded * 1048576.0 / dots;
    // What the result itself holds once made.
    state.counters["heldBytesPerDot"] = held / dots;
    state.counters["moves"] = static_cast<double>(moves);
    state.counters["dots"] = dots;
    reportConditions(state, loadBefore, workers);
    char label[64];
    std::snprintf(label, sizeof label, "%s moves hash %016llx", mode, static_cast<unsigned long long>(movesHash));
    state.SetLabel(label);
}

const char* const modes[] = {"grayscale", "jarvis", "halftone"};
int workersOf(std::int64_t arg) { return arg == 0 ? allWorkers() : static_cast<int>(arg); }

// The 10.66 M-dot photo, and the same photo at 16.0 M dots.
void BM_PictureGenerate(benchmark::State& s) { pictureGenerate(s, modes[s.range(0)], workersOf(s.range(1)), photo()); }
void BM_PictureGenerate16M(benchmark::State& s) {
    pictureGenerate(s, modes[s.range(0)], workersOf(s.range(1)), photo(true));
}
BENCHMARK(BM_PictureGenerate)
    ->ArgsProduct({{0, 1, 2}, {1, 2, 0}})
    ->ArgNames({"mode", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_PictureGenerate16M)
    ->ArgsProduct({{0, 1, 2}, {1, 2, 0}})
    ->ArgNames({"mode", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The laser window's estimate of the 16.0 M-dot picture through the Grbl
// laser post: the program timed as the post writes it, a piece at a time
// (mode 0), against the same program rendered whole and timed line by line
// (mode 1, the peer, as it was timed before). Peak memory added over what was
// resident with the moves held, and its ratio to the bytes the moves hold;
// the seconds of both agree.
void BM_PictureEstimate16M(benchmark::State& state) {
    const bool whole = state.range(0) == 1;
    const PhotoJob job = photoJob({{"imageMode", ParameterValue::ofString(modes[state.range(1)])},
                                   {"lineInterval", ParameterValue::ofDouble(0.1)}},
                                  photo(true));
    const ToolpathInput input(job.spec, job.project, {}, {}, 0.05);
    PostToolpath item{job.spec, {}};
    item.result.tool = job.spec.tool;
    GenerationContext::run(bench::contextFor(2, 8'000'000), [&] {
        MoveBuilder builder(5, 1);
        builder.takesBlocks = true;
        std::vector<std::string> warnings;
        LaserImageStrategy().generate(input, builder, warnings);
        item.result.moves = builder.taken();
        item.result.summarize();
    });
    const std::vector<PostToolpath> items{item};
    const PostProcessor post = PostProcessor::laserPost(LaserMachine::generic());
    const JobSetup& setup = job.project.job;
    const double loadBefore = bench::loadAverage();
    double seconds = 0, peakAdded = 0;
    for (auto _ : state) {
        const double resident = bench::residentMB();
        const double peak = bench::peakMemoryOfMB([&] {
            if (whole) {
                const std::string text = post.render(setup, items);
                seconds = JobTimeEstimate(text, 6000, std::nullopt, Vec3(0, 0, setup.safeZ),
                                          post.dwellsInMilliseconds(), post.units)
                              .total();
            } else {
                const std::atomic<bool> go{false};
                seconds = JobTimes::programSeconds(setup, items, post, std::nullopt, std::nullopt, 6000, nullptr,
                                                   std::nullopt, go)
                              .value_or(0);
            }
        });
        peakAdded = std::max(peakAdded, peak - resident);
    }
    const double held = static_cast<double>(item.result.moves.bytes()) / 1048576.0;
    state.counters["jobSeconds"] = seconds;
    state.counters["peakAddedMB"] = peakAdded;
    state.counters["heldMB"] = held;
    state.counters["peakOverHeld"] = peakAdded / held;
    state.counters["moves"] = static_cast<double>(item.result.moves.size());
    reportConditions(state, loadBefore, 1);
    state.SetLabel(whole ? "whole text (peer)" : "pieces");
}
BENCHMARK(BM_PictureEstimate16M)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"whole", "mode"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A few thousand letter-like outlines: the sign sheet repeated on a grid.
std::vector<std::vector<Vec2>> letterSheet() {
    std::vector<std::vector<Vec2>> loops;
    const auto sign = BenchmarkFixtures::signLoops(1);
    for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 4; ++bx)
            for (const auto& l : sign) {
                std::vector<Vec2> moved;
                for (Vec2 p : l) moved.push_back(p + Vec2(bx * 310.0, by * 210.0));
                loops.push_back(std::move(moved));
            }
    return loops;
}

void BM_FillLetters(benchmark::State& state) {
    const double interval = static_cast<double>(state.range(0)) / 100.0;
    const auto loops = letterSheet();
    ToolpathSpec spec;
    spec.kind = "laser-fill";
    spec.tool.type = ToolType::laser;
    spec.tool.feedRate = 3000;
    spec.parameters = {{"lineInterval", ParameterValue::ofDouble(interval)},
                       {"crossHatch", ParameterValue::ofBool(true)}};
    const ToolpathInput input(spec, Project(), loops, {}, 0.05);
    GenerationContext::run(bench::defaultContext(), [&] {
        const double loadBefore = bench::loadAverage();
        std::size_t moves = 0;
        for (auto _ : state) {
            MoveBuilder builder(5, 1);
            std::vector<std::string> warnings;
            LaserEngraveStrategy().generate(input, builder, warnings);
            moves = builder.moves.size();
        }
        state.counters["loops"] = static_cast<double>(loops.size());
        state.counters["moves"] = static_cast<double>(moves);
        reportConditions(state, loadBefore, defaultWorkers());
    });
}
BENCHMARK(BM_FillLetters)->Arg(10)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_PicturePreview(benchmark::State& state) {
    const ParameterValues values{{"imageMode", ParameterValue::ofString("jarvis")}};
    GenerationContext::run(bench::defaultContext(), [&] {
        const double loadBefore = bench::loadAverage();
        for (auto _ : state)
            benchmark::DoNotOptimize(LaserImagePreview::make(photo().image, Rect2(0, 0, 400, 400), values, 1000));
        reportConditions(state, loadBefore, defaultWorkers());
    });
}
BENCHMARK(BM_PicturePreview)->Unit(benchmark::kMillisecond);

// The canvas preview's burn map (1600 cells along the longer side) of the
// 16,000,000-dot picture's moves, generated once outside the timing.
void BM_BurnMapOfPicture(benchmark::State& state) {
    static const std::vector<ToolpathResult> results = [] {
        const PhotoJob job = photoJob({{"imageMode", ParameterValue::ofString("jarvis")},
                                       {"lineInterval", ParameterValue::ofDouble(0.1)}});
        const ToolpathInput input(job.spec, job.project, {}, {}, 0.05);
        ToolpathResult result;
        result.tool = job.spec.tool;
        result.tool.diameter = 0.1;
        GenerationContext::run(bench::contextFor(allWorkers(), 8'000'000), [&] {
            MoveBuilder builder(5, 1);
            builder.takesBlocks = true;
            std::vector<std::string> warnings;
            LaserImageStrategy().generate(input, builder, warnings);
            result.moves = builder.taken();
        });
        return std::vector<ToolpathResult>{std::move(result)};
    }();
    const double loadBefore = bench::loadAverage();
    std::int64_t width = 0, height = 0;
    for (auto _ : state) {
        const auto map = BurnMap::make(results, 1600);
        width = map ? map->width : 0;
        height = map ? map->height : 0;
        benchmark::DoNotOptimize(map);
    }
    state.counters["moves"] = static_cast<double>(results.front().moves.size());
    state.counters["width"] = static_cast<double>(width);
    state.counters["height"] = static_cast<double>(height);
    reportConditions(state, loadBefore, 1); // the map is made on the calling thread
}
BENCHMARK(BM_BurnMapOfPicture)->Unit(benchmark::kMillisecond);

} // namespace
