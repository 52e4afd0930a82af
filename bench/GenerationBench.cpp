// Background generation as the main thread pays for it.
//
// BM_SchedulePublish: queue every toolpath, start it, and publish what a
// generator that returns a fixed result hands back. "CPU" is the main
// thread's time only (the workers' is not counted); "main us/toolpath" is
// that time per toolpath. Goal: under 50 us per toolpath.
//
// BM_StalenessAfterMove: the staleness pass after one vector moved, on jobs
// of 10, 100 and 500 toolpaths over 1,000 and 20,000 paths, without and with
// 3D relief toolpaths (which add the cleared-floor and stock checks). Goal:
// under 8 ms for 500 toolpaths over 20,000 paths without relief.
//
// Both print wall time, the main thread's CPU time and the peak resident
// memory. Run it pinned (taskset -c 0,1) and on all cores.

#include <cmath>
#include <ctime>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QEventLoop>

#include "BenchApplication.h"
#include "BenchSupport.h"
#include "ModelBenchSupport.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Document.h"

namespace {

using namespace quarn;

using bench::CoolPower;
using bench::SilentDialogs;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Small closed outlines on a grid.
std::vector<VectorPath> gridPaths(int n) {
    std::vector<VectorPath> out;
    out.reserve(static_cast<std::size_t>(n));
    const int perRow = static_cast<int>(std::ceil(std::sqrt(n)));
    for (int i = 0; i < n; ++i) {
        const double cx = 10 + (i % perRow) * 12, cy = 10 + (i / perRow) * 12;
        std::vector<Vec2> points;
        for (int k = 0; k < 24; ++k) {
            const double a = 2 * std::numbers::pi * k / 24;
            points.push_back({cx + 4 * std::cos(a), cy + 4 * std::sin(a)});
        }
        out.push_back(VectorPath(Uuid::random(), std::move(points), true));
    }
    return out;
}

struct GenerationJob {
    MemorySettingsStore settings;
    ManualTaskQueue clock;
    SilentDialogs dialogs;
    ComputeBudgetProvider budget{std::make_unique<CoolPower>(), [](const std::string&) { return std::nullopt; }};
    std::unique_ptr<AppModel> model;

    // `toolpaths` over `paths`, the paths dealt out in turn; with `relief`
    // every tenth toolpath is a 3D roughing or finishing pass over a model.
    GenerationJob(int toolpaths, int paths, bool relief, GenerationScheduler::Generate generate = {}) {
        model = std::make_unique<AppModel>(AppModel::Services{settings, clock, dialogs, budget,
                                                              std::vector<std::shared_ptr<QuarnPlugin>>{},
                                                              std::move(generate), std::string("UTC"), std::nullopt,
                                                              std::nullopt});
        Project p = Project::newJob();
        p.job.width = 3000;
        p.job.height = 3000;
        for (VectorPath& v : gridPaths(paths)) p.paths.push_back(std::move(v));
        std::optional<Uuid> frame;
        if (relief) {
            const VectorPath box(Uuid::random(), std::vector<Vec2>{{0, 0}, {60, 0}, {60, 60}, {0, 60}}, true);
            p.paths.push_back(box);
            const HeightMap map(2, 2, {0.f, 1.f, 1.f, 0.f});
            p.models.mutate().push_back(PlacedModel(Uuid::random(), box.id, *map.pngData(), 6, "relief", true,
                                                    std::nullopt, map.maskPNGData()));
            frame = box.id;
        }
        const auto profile = ToolpathRegistry::shared().strategy(ToolpathKind("profile"));
        std::vector<ToolpathSpec>& specs = p.toolpaths.mutate();
        for (int t = 0; t < toolpaths; ++t) {
            std::vector<Uuid> ids;
            for (int i = t; i < paths; i += toolpaths) ids.push_back((*p.paths)[static_cast<std::size_t>(i)].id);
            ToolpathSpec s = profile->defaultSpec("Toolpath " + std::to_string(t + 1), Tool::defaults().front(), ids,
                                                  p.job);
            if (frame && t % 10 == 9) {
                s.kind = ToolpathKind(t % 20 == 9 ? "3d-rough" : "3d-finish");
                s.pathIDs = {*frame};
            }
            specs.push_back(std::move(s));
        }
        model->document().setProject(std::move(p));
    }
};

void BM_SchedulePublish(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // One model throughout, as in the application: its pool keeps its threads.
    GenerationJob job(n, n, false,
                      [](const ToolpathSpec& spec, const Project&, const ToolpathRegistry&,
                         std::shared_ptr<GenerationContext>) {
                          ToolpathResult r;
                          r.specID = spec.id;
                          r.tool = spec.tool;
                          r.moves = {Move(MoveKind::rapid, {0, 0, 5}), Move(MoveKind::feed, {10, 0, -1})};
                          return r;
                      });
    AppModel& m = *job.model;
    double mainSeconds = 0;
    std::int64_t toolpaths = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A job edit makes every result stale.
        const Project before = m.document().project();
        Project renamed = before;
        renamed.job.name += ".";
        m.document().setProject(std::move(renamed));
        m.generation().invalidateStaleResults(before, false);
        state.ResumeTiming();
        const double start = threadSeconds();
        m.generation().computeAllStale();
        while (m.generation().results().size() < static_cast<std::size_t>(n))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        mainSeconds += threadSeconds() - start;
        toolpaths += n;
    }
    state.counters["main us/toolpath"] = mainSeconds * 1e6 / static_cast<double>(toolpaths);
    state.counters["peak MB"] = bench::peakMemoryMB();
}
BENCHMARK(BM_SchedulePublish)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StalenessAfterMove(benchmark::State& state) {
    const int toolpaths = static_cast<int>(state.range(0));
    const int paths = static_cast<int>(state.range(1));
    const bool relief = state.range(2) != 0;
    GenerationJob job(toolpaths, paths, relief);
    AppModel& m = *job.model;
    const Project still = m.document().project();
    const Uuid movedID = (*still.paths)[static_cast<std::size_t>(paths / 2)].id;
    Project moved = still;
    moved.transformVectors({movedID}, Transform2D::translation(0.5, 0), false);
    bool there = false;
    for (auto _ : state) {
        state.PauseTiming();
        const Project& before = there ? moved : still;
        m.document().setProject(there ? still : moved);
        there = !there;
        state.ResumeTiming();
        m.generation().invalidateStaleResults(before, false);
    }
    state.counters["peak MB"] = bench::peakMemoryMB();
}
BENCHMARK(BM_StalenessAfterMove)
    ->ArgNames({"toolpaths", "paths", "relief"})
    ->ArgsProduct({{10, 100, 500}, {1000, 20000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const quarn::bench::ApplicationScope<QCoreApplication> application(argv[0]);
    return quarn::bench::runBenchmarks(argc, argv);
}
