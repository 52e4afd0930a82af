// Editing a large design through the application model: one mutate that moves
// one path, one undo, one step of a live drag, and the resident memory that
// 200 undo steps cost. A frame is 16 ms; undo snapshots share what they did
// not change, so 200 of them should cost little more than the paths they moved.

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>

#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include "BenchApplication.h"
#include "ModelBenchSupport.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"

namespace {

using namespace quarn;

// At these sizes the design holds 1,000,000 points. The grid below has 100 columns, so 10,000
// paths fill 100 rows.
constexpr int designPaths = 10'000;
constexpr int pointsPerPath = 100;

using bench::CoolPower;
using bench::SilentDialogs;

// Linux reports VmRSS in kB: `substr(6)` drops the label, `stod` skips the blanks and stops at the
// unit, and 1024 turns it into MiB. Without that file or line the result is 0.
double residentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Closed 100-point outlines on a grid, each a wobbly circle.
Project generatedDesign() {
    Project p = Project::newJob();
    p.job.width = 2000;
    p.job.height = 2000;
    for (int i = 0; i < designPaths; ++i) {
        // Path 5000 lies in column 0, row 50, centred on (10, 1010). Centres are 20 apart and
        // radii stay within 8.5, so no two outlines touch and all fit the 2000 × 2000 job.
        const double cx = 10 + (i % 100) * 20, cy = 10 + (i / 100) * 20;
        std::vector<Vec2> points;
        points.reserve(pointsPerPath);
        for (int k = 0; k < pointsPerPath; ++k) {
            // `k` stops one step short of the full turn, so the first point isn't repeated; the
            // `true` passed to VectorPath closes the outline.
            const double a = 2 * std::numbers::pi * k / pointsPerPath;
            const double r = 8 + 0.5 * std::sin(5 * a + i);
            points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        p.paths.push_back(VectorPath(Uuid::random(), std::move(points), true));
    }
    return p;
}

// Members are built in the order declared and destroyed in reverse, so the services handed to
// `model` must stay above it.
struct Bench {
    MemorySettingsStore settings;
    ManualTaskQueue clock;
    SilentDialogs dialogs;
    ComputeBudgetProvider budget{std::make_unique<CoolPower>(), [](const std::string&) { return std::nullopt; }};
    AppModel model{AppModel::Services{settings, clock, dialogs, budget, std::vector<std::shared_ptr<QuarnPlugin>>{},
                                      {}, std::string("UTC")}};
    Uuid moved;

    Bench() {
        model.document().setProject(generatedDesign());
        model.document().setDirty(false);
        // Ids are random on each run, so the id is read back from the document.
        moved = (*model.document().project().paths)[designPaths / 2].id;
        model.editing().setSelection({moved});
    }
};

// Only the 200 edits are timed. One iteration is enough and keeps the figures meaningful: memory
// freed by an earlier pass could stay resident and hide the growth of the next.
void BM_ResidentAfter200Edits(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const double empty = residentMB();
        auto b = std::make_unique<Bench>();
        const double design = residentMB();
        state.ResumeTiming();
        for (int i = 0; i < 200; ++i) b->model.editing().transformSelection(Transform2D::translation(0.1, 0), "Move");
        state.PauseTiming();
        const double edited = residentMB();
        state.counters["design MB"] = design - empty;
        state.counters["200 undo steps MB"] = edited - design;
        b.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ResidentAfter200Edits)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MutateMovesOnePath(benchmark::State& state) {
    Bench b;
    // The same Bench serves all iterations, so the path drifts 0.1 further each time and the
    // history carries over.
    for (auto _ : state) b.model.editing().transformSelection(Transform2D::translation(0.1, 0), "Move");
    state.counters["undo steps"] = static_cast<double>(b.model.document().undoStack().size());
}
BENCHMARK(BM_MutateMovesOnePath)->Unit(benchmark::kMillisecond);

void BM_Undo(benchmark::State& state) {
    Bench b;
    for (int i = 0; i < 200; ++i) b.model.editing().transformSelection(Transform2D::translation(0.1, 0), "Move");
    for (auto _ : state) {
        b.model.document().undo();
        state.PauseTiming();
        // Puts the undone step back off the clock, so every iteration undoes from the same depth.
        b.model.document().redo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond);

void BM_LiveDragStep(benchmark::State& state) {
    Bench b;
    const Project start = b.model.document().project();
    b.model.editing().beginLiveEdit();
    double dx = 0;
    // What a tool does on each pointer move: the moved copy of its start state.
    for (auto _ : state) {
        dx += 0.1;
        // Each step starts again from `start` with the total offset, 0.3 on the third, so moves
        // don't compound. The project copy is part of the measured cost.
        Project step = start;
        step.transformVectors({b.moved}, Transform2D::translation(dx, 0), false);
        b.model.document().setProject(std::move(step));
    }
    b.model.editing().endLiveEdit(start);
}
BENCHMARK(BM_LiveDragStep)->Unit(benchmark::kMillisecond);


} // namespace

int main(int argc, char** argv) {
    // Must outlive the benchmark run, as the models are created inside it.
    const quarn::bench::ApplicationScope<QCoreApplication> application(argv[0]);
    return quarn::bench::runBenchmarks(argc, argv);
}
