// Saving and opening a large project: 10,000 paths, 1,000,000 points and a few
// megabytes of height maps, reported as MB of file text per second. Then
// opening projects of many models whose depths need mending, each frame
// grouped with a second path and cut by its own toolpath, and four toolpaths
// cutting every path: a 17 MB one against a 1 MB one, printed as a ratio of
// times (17 for linear work).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <numbers>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <tbb/task_arena.h>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"
#include "BenchSupport.h"
#include "Turns.h"

namespace {

using namespace quarn;

Project largeProject() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    std::vector<VectorPath> paths;
    paths.reserve(10'000);
    for (int i = 0; i < 10'000; ++i) {
        std::vector<Vec2> pts;
        pts.reserve(100);
        for (int k = 0; k < 100; ++k) {
            const double a = 2 * std::numbers::pi * k / 100;
            pts.emplace_back(i % 100 * 30 + (10 + jitter(random)) * std::cos(a),
                             i / 100 * 30 + (10 + jitter(random)) * std::sin(a));
        }
        paths.emplace_back(Uuid::random(), std::move(pts), true);
    }
    Project p(Project::defaultJob(), std::move(paths));

    std::vector<PlacedModel> models;
    for (int m = 0; m < 4; ++m) {
        // Noisy heights so that the PNGs do not compress away: about 1 MB each.
        std::vector<float> values(700 * 700);
        for (float& v : values) v = static_cast<float>(jitter(random) + 0.5);
        const auto png = HeightMap(700, 700, std::move(values)).pngData().value();
        models.emplace_back(Uuid::random(), p.paths->at(static_cast<std::size_t>(m)).id, png, 6, "relief");
    }
    p.models = std::move(models);
    return p;
}

const Project& sharedProject() {
    static const Project p = largeProject();
    return p;
}

void encodeProject(benchmark::State& state) {
    const Project& p = sharedProject();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = p.encoded();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["fileMB"] = double(bytes) / 1e6;
}
BENCHMARK(encodeProject)->Unit(benchmark::kMillisecond)->UseRealTime();

void decodeProject(benchmark::State& state) {
    const std::string text = sharedProject().encoded();
    for (auto _ : state) {
        Project p = Project::decode(text);
        benchmark::DoNotOptimize(p.paths->size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
    state.counters["fileMB"] = double(text.size()) / 1e6;
}
BENCHMARK(decodeProject)->Unit(benchmark::kMillisecond)->UseRealTime();

// Saving and opening against their floor, nlohmann alone: the dump of the
// project's JSON built beforehand, and the parse of its text into JSON. Each
// pair runs in turns, so the machine's load falls on both alike. The floor
// holds no picture work: saving copies the models' PNG bytes as they are, and
// opening only reads their sizes from the PNG headers. Saving writes its
// paths on TBB's threads, here held to the row's workers (0: all processors);
// the floor has one thread, so the one-worker row compares like with like.
// Opening and the floor run on the calling thread.
void saveAndOpenAgainstFloor(benchmark::State& state) {
    const Project& p = sharedProject();
    const nlohmann::json built = p.toJson();
    const std::string text = p.encoded();
    const int saveWorkers = state.range(0) > 0 ? static_cast<int>(state.range(0)) : ComputeBudget::activeProcessors();
    tbb::task_arena arena(saveWorkers);
    const auto save = [&] { arena.execute([&] { benchmark::DoNotOptimize(p.encoded().size()); }); };
    const auto dump = [&] { benchmark::DoNotOptimize(built.dump(2).size()); };
    const auto open = [&] { benchmark::DoNotOptimize(Project::decode(text).paths->size()); };
    const auto parse = [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text).size()); };
    for (auto _ : state) {
        const bench::Turns both = bench::inTurns(7, [&] { save(), open(); }, [&] { dump(), parse(); });
        bench::reportTurns(state, fmt::format("Save ({} worker{}) and open", saveWorkers, saveWorkers == 1 ? "" : "s"),
                           "nlohmann dump and parse", saveWorkers, both, "both.");
        bench::reportTurns(state, "Save", "nlohmann dump", saveWorkers, bench::inTurns(7, save, dump), "save.");
        bench::reportTurns(state, "Open", "nlohmann parse", 1, bench::inTurns(7, open, parse), "open.");
    }
    state.counters["workers"] = saveWorkers;
    state.counters["fileMB"] = double(text.size()) / 1e6;
}
BENCHMARK(saveAndOpenAgainstFloor)->ArgName("workers")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// `models` placed models with a depth of 0, which opening mends.
std::string modelsProjectText(int models) {
    std::vector<VectorPath> paths;
    std::vector<ToolpathSpec> toolpaths;
    std::vector<PlacedModel> placed;
    const auto png = HeightMap(2, 2, {0.f, 0.25f, 0.5f, 1.f}).pngData().value();
    for (int i = 0; i < models; ++i) {
        const double x = i % 100 * 50, y = i / 100 * 50;
        const Uuid group = Uuid::random();
        VectorPath frame(Uuid::random(), std::vector<Vec2>{{x, y}, {x + 40, y}, {x + 40, y + 20}, {x, y + 20}}, true,
                         group);
        VectorPath member(Uuid::random(), std::vector<Vec2>{{x + 5, y + 5}, {x + 6, y + 6}}, false, group);
        ToolpathSpec spec;
        spec.pathIDs = {frame.id, member.id};
        spec.startDepth = 1;
        spec.cutDepth = 50;
        toolpaths.push_back(std::move(spec));
        placed.emplace_back(Uuid::random(), frame.id, png, 0, "relief " + std::to_string(i));
        paths.push_back(std::move(frame));
        paths.push_back(std::move(member));
    }
    // And a few toolpaths that cut everything, as a finishing pass would: a
    // look for each frame in their lists made opening quadratic.
    for (int k = 0; k < 4; ++k) {
        ToolpathSpec all;
        for (const VectorPath& path : paths) all.pathIDs.push_back(path.id);
        all.cutDepth = 50;
        toolpaths.push_back(std::move(all));
    }
    Project p(Project::defaultJob(), std::move(paths));
    p.job.thickness = 20;
    p.toolpaths = std::move(toolpaths);
    p.models = std::move(placed);
    return p.encoded();
}

// The model count whose file comes closest to `megabytes`.
const std::string& modelsProjectOf(int megabytes) {
    static std::map<int, std::string> made;
    auto& text = made[megabytes];
    if (text.empty()) {
        const double perModel = static_cast<double>(modelsProjectText(1000).size()) / 1000;
        text = modelsProjectText(static_cast<int>(megabytes * 1e6 / perModel));
    }
    return text;
}

void openModelsProject(benchmark::State& state) {
    const std::string& text = modelsProjectOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Project p = Project::decode(text);
        benchmark::DoNotOptimize(p.models->size());
    }
    state.counters["fileMB"] = double(text.size()) / 1e6;
}
BENCHMARK(openModelsProject)->Arg(1)->Arg(17)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    quarn::bench::RatioReporter reporter;
    if (!quarn::bench::runReported(argc, argv, reporter)) return 1;
    double small = 0, large = 0;
    for (const auto& [name, seconds] : reporter.seconds) {
        if (name.starts_with("openModelsProject/1/")) small = seconds;
        if (name.starts_with("openModelsProject/17/")) large = seconds;
    }
    if (small > 0 && large > 0)
        fmt::print("Opening a 17 MB project of models to mend takes {:.1f}x the time of a 1 MB one (goal: at most 25x)\n",
                   large / small);
    return 0;
}
