// The Layers panel over a large design: 200 layers, 20,000 paths and 500
// toolpaths. Goals: a refresh after the first, and one per pointer move of a
// canvas drag (one path moved), each within 2 ms; the router sheet's rows of
// the same project. The peer is the plain road: each layer's vectors and
// toolpaths asked of the project one layer at a time, run in turns with each
// refresh.

#include <chrono>
#include <cstdio>

#include <benchmark/benchmark.h>
#include <QApplication>

#include "BenchApplication.h"
#include "BenchSupport.h"
#include "ModelBenchSupport.h"
#include "QuarnCore/Layers/LayerDepthRow.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/layers/LayersList.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "Turns.h"

namespace {

using namespace quarn;

// Builds one large project in a real AppModel with a LayersList on it, then times the list's
// refresh after no change, a moved path and a renamed toolpath. The benchmarks reach that Scene
// through scene() and change it by copying the document's project, editing the copy and setting it
// back. Edits alternate between two states, so the design does not drift as iterations add up.
// main() creates the QApplication first, runs the benchmarks through a reporter and prints the
// collected times beside their goals.
constexpr int layerCount = 200;
constexpr int pathCount = 20'000;
constexpr int toolpathCount = 500;

// Member order matters: the services come before the model built from them, and the model before
// the list that works on it. Destruction runs the other way, so the list goes first.
struct Scene {
    MemorySettingsStore settings;
    ManualTaskQueue clock;
    bench::SilentDialogs dialogs;
    ComputeBudgetProvider budget{std::make_unique<bench::CoolPower>(),
                                 [](const std::string&) { return std::nullopt; }};
    AppModel model{AppModel::Services{settings, clock, dialogs, budget, std::vector<std::shared_ptr<QuarnPlugin>>{},
                                      {}, std::string("UTC")}};
    std::unique_ptr<LayersList> list;

    Scene() {
        Project p = Project::newJob();
        p.job.units = Units::millimeters;
        std::vector<Layer> layers;
        for (int i = 0; i < layerCount; ++i)
            layers.emplace_back(Uuid::random(), "Layer " + std::to_string(i + 1) + (i % 3 ? " 3mm" : ""), "#336699");
        p.layers = layers;
        for (int i = 0; i < pathCount; ++i) {
            // The paths are 3 mm squares at a 5 mm pitch, 200 to a row and 100 rows. With 200
            // layers as well, each layer gets one column of 100 paths: path 401 is at x = 5, y =
            // 10 on layer index 1.
            const double x = (i % 200) * 5, y = (i / 200) * 5;
            VectorPath path(Uuid::random(), {{x, y}, {x + 3, y}, {x + 3, y + 3}, {x, y + 3}}, true);
            path.layerID = layers[static_cast<std::size_t>(i % layerCount)].id;
            p.paths.push_back(path);
        }
        const auto strategy = ToolpathRegistry::shared().strategy("profile");
        std::vector<ToolpathSpec> specs;
        for (int t = 0; t < toolpathCount; ++t) {
            // Every 40th path gets a toolpath, the last being path 19,960, so pathCount must stay
            // above that. Because 40 divides 200, the toolpaths fall on just five layers, indexes
            // 0, 40, 80, 120 and 160, with 100 on each.
            const VectorPath& over = p.paths[static_cast<std::size_t>(t * 40)];
            ToolpathSpec spec = strategy->defaultSpec("Profile " + std::to_string(t + 1), Tool::defaults().front(),
                                                      {over.id}, p.job);
            spec.layerID = over.layerID;
            specs.push_back(spec);
        }
        p.toolpaths = specs;
        model.document().setProject(p);
        list = std::make_unique<LayersList>(LayersList::Facets{.plugins = model.plugins(), .toolpaths = model.toolpaths(), .document = model.document(), .editing = model.editing(), .layers = model.layers(), .layersPanelState = model.layersPanelState(), .view = model.view(), .changes = model}, true);
        list->resize(244, 600);
    }
    // One pointer move of a drag: the first path moved by a step.
    void dragStep(double dx) {
        // The edit is made on a copy, so the document sees one whole new project per step.
        Project p = model.document().project();
        VectorPath& path = p.paths.mutableAt(0);
        std::vector<Vec2> points = path.points();
        for (Vec2& v : points) v.x += dx;
        path.setPoints(std::move(points));
        model.document().setProject(p);
    }
};

Scene& scene() { return bench::appFixture<Scene>(); }

void BM_RefreshUnchanged(benchmark::State& state) {
    Scene& s = scene();
    // This untimed refresh takes up the first fill of the list or edits left by another benchmark,
    // so the timed ones find nothing changed.
    s.list->refresh();
    for (auto _ : state) s.list->refresh();
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_RefreshAfterDragStep(benchmark::State& state) {
    Scene& s = scene();
    double dx = 0.5;
    for (auto _ : state) {
        // Copying and setting the project is paused out of the timing, which leaves the refresh
        // alone in the figure.
        state.PauseTiming();
        s.dragStep(dx);
        // Flipping the sign moves the path 0.5 to the right and then back, so it ends where it
        // began after an even number of steps.
        dx = -dx;
        state.ResumeTiming();
        s.list->refresh();
    }
}
BENCHMARK(BM_RefreshAfterDragStep)->Unit(benchmark::kMillisecond)->Iterations(50);

// A toolpath renamed: its layer's rows are compared and the one row redrawn.
void BM_RefreshAfterToolpathEdit(benchmark::State& state) {
    Scene& s = scene();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Project p = s.model.document().project();
        // The name alternates between "Profile 1" and "Profile 0", so each edit differs from the
        // one before it.
        p.toolpaths.mutate()[0].name = "Profile " + std::to_string(++n % 2);
        s.model.document().setProject(p);
        state.ResumeTiming();
        s.list->refresh();
    }
}
BENCHMARK(BM_RefreshAfterToolpathEdit)->Unit(benchmark::kMillisecond)->Iterations(20);

// Makes two queries for each layer, 400 in all for 200 layers. The sizes are summed only to give
// the compiler a result it cannot discard.
void perLayerQueries(Scene& s) {
    std::size_t n = 0;
    for (const Layer& l : *s.model.document().project().layers)
        n += s.model.document().project().pathIDsOnLayer(l.id).size() + s.model.document().project().toolpathsOnLayer(l.id).size();
    benchmark::DoNotOptimize(n);
}

void BM_PeerPerLayerQueries(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) perLayerQueries(s);
}
BENCHMARK(BM_PeerPerLayerQueries)->Unit(benchmark::kMillisecond)->Iterations(5);

// Each refresh in turns with the peer; what sets a refresh up runs untimed.
void BM_RefreshesAgainstPerLayerQueries(benchmark::State& state) {
    Scene& s = scene();
    const auto peer = [&] { perLayerQueries(s); };
    const auto refresh = [&] { s.list->refresh(); };
    double dx = 0.5;
    const auto dragStep = [&] {
        s.dragStep(dx);
        dx = -dx;
    };
    int n = 0;
    const auto renameToolpath = [&] {
        Project p = s.model.document().project();
        p.toolpaths.mutate()[0].name = "Profile " + std::to_string(++n % 2);
        s.model.document().setProject(p);
    };
    for (auto _ : state) {
        // Brings the list up to date before the first comparison, which is meant to measure
        // refreshes with nothing to do.
        refresh();
        quarn::bench::reportTurns(state, "Refresh, nothing changed", "per-layer queries", 1,
                                  quarn::bench::inTurns(9, refresh, peer), "unchanged.");
        quarn::bench::reportTurns(state, "Refresh after a drag step", "per-layer queries", 1,
                                  quarn::bench::inTurns(9, refresh, peer, dragStep), "drag.");
        quarn::bench::reportTurns(state, "Refresh after a toolpath edit", "per-layer queries", 1,
                                  quarn::bench::inTurns(9, refresh, peer, renameToolpath), "edit.");
    }
}
// One iteration is enough, as the repeats are the turns taken inside it. The time shown for this
// row therefore covers all three comparisons, not one refresh.
BENCHMARK(BM_RefreshesAgainstPerLayerQueries)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_RouterSheetRows(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) benchmark::DoNotOptimize(s.model.document().project().layerDepthRows());
}
BENCHMARK(BM_RouterSheetRows)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before any widget exists. The scene is first asked for
    // inside a benchmark, so its list is made after this.
    const quarn::bench::ApplicationScope<QApplication> application(argv[0]);
    quarn::bench::RatioReporter reporter;
    if (!quarn::bench::runReported(argc, argv, reporter)) return 1;
    // Against the goal, for what ran (none when only listed or filtered
    // out); the ratios to the per-layer peer are those of the runs in turns.
    const auto line = [&](const char* name, const char* what, const char* goal) {
        // Names must match in full, including the "/iterations:N" suffix that Google Benchmark
        // adds for a fixed count. Changing an Iterations() value means changing the name passed
        // below too, or its line silently vanishes. Times are kept in seconds, so 0.0015 prints as
        // 1.500 ms.
        const auto ran = reporter.seconds.find(name);
        if (ran != reporter.seconds.end()) std::printf("%s: %.3f ms%s\n", what, ran->second * 1000, goal);
    };
    line("BM_RefreshUnchanged/iterations:50", "refresh, nothing changed", " (goal 2 ms)");
    line("BM_RefreshAfterDragStep/iterations:50", "refresh after a drag step", " (goal 2 ms)");
    line("BM_RefreshAfterToolpathEdit/iterations:20", "refresh after a toolpath edit", " (goal 2 ms)");
    line("BM_RouterSheetRows/iterations:20", "router sheet rows", "");
    // With no times collected, as when benchmarks are only listed, the load average is left out
    // and the exit is still a success.
    if (reporter.seconds.empty()) return 0;
    std::printf("load average: %.1f\n", quarn::bench::loadAverage());
    return 0;
}
