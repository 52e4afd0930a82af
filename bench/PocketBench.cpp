// A pocket of a 600 x 400 mm sheet with 50 islands at a 6 mm bit, and how
// soon a cancelled pocket generation gives up.
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/PocketStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

using namespace quarn;

namespace {

struct Sheet {
    Project project;
    ToolpathSpec spec;
};

Sheet sheet() {
    Sheet s;
    s.project.job.units = Units::millimeters;
    s.project.job.thickness = 12;
    Tool bit;
    bit.id = Uuid::random();
    bit.diameter = 6;
    bit.stepdown = 3;
    bit.stepover = 0.4;
    s.spec = PocketStrategy().defaultSpec("Sheet", bit, {}, s.project.job);
    s.spec.cutDepth = 6;
    auto add = [&](const PathCurve& curve) {
        const Uuid id = Uuid::random();
        s.project.paths.push_back(VectorPath(id, curve, true));
        s.spec.pathIDs.push_back(id);
    };
    add(PathCurve::roundedRectangle(Rect2{0, 0, 600, 400}, 0));
    for (int i = 0; i < 50; ++i) add(PathCurve::circle(Vec2{40.0 + (i % 10) * 58.0, 50.0 + (i / 10) * 75.0}, 12));
    return s;
}

void pocketSheet(benchmark::State& state) {
    const Sheet s = sheet();
    std::size_t moves = 0;
    for (auto _ : state) {
        const ToolpathResult r = ToolpathGenerator::generate(s.spec, s.project, ToolpathRegistry::shared());
        moves = r.moves.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["moves"] = static_cast<double>(moves);
}

// Cancels some milliseconds into a generation and reports the time until it gives up.
void pocketCancelLatency(benchmark::State& state) {
    const Sheet s = sheet();
    double worst = 0;
    for (auto _ : state) {
        auto context = std::make_shared<GenerationContext>();
        std::atomic<bool> finished{false};
        std::chrono::steady_clock::time_point ended;
        std::thread worker([&] {
            try {
                ToolpathGenerator::generate(s.spec, s.project, ToolpathRegistry::shared(), context);
            } catch (const Error&) {
            }
            ended = std::chrono::steady_clock::now();
            finished = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
        const auto cancelled = std::chrono::steady_clock::now();
        context->cancel();
        worker.join();
        const double ms = std::chrono::duration<double, std::milli>(ended - cancelled).count();
        worst = std::max(worst, ms);
    }
    state.counters["latencyMs"] = worst;
}

BENCHMARK(pocketSheet)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(pocketCancelLatency)->DenseRange(10, 310, 50)->Arg(500)->Arg(900)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
