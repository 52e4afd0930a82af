// The toolpath views at 200 toolpaths whose results hold 1,000,000 moves in
// all: one refresh of the Toolpaths tab, of the bar's list popover and of the
// Cut Order sheet, after the first; and the tab laid out again in the
// sidebar's scroll area at a new width, which measures the rows it lays out. Each should fit in one frame (16 ms); the
// counter `frames` is the refresh over 16 ms. The peer is one pass over every
// move, the least a view that read the results on each refresh would pay; each
// view also runs in turns with it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include <QApplication>
#include <QScrollArea>

#include "BenchApplication.h"
#include "ModelBenchSupport.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ComputeBudgetProvider.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/toolpaths/CutOrderSheet.h"
#include "QuarnUI/toolpaths/ToolpathToolbar.h"
#include "QuarnUI/toolpaths/ToolpathsPanel.h"
#include "Turns.h"

namespace {

using namespace quarn;

// Times how long views over a large job take to refresh. One Job, reached through job(), holds the
// model, its project and the published results; the view benchmarks build their widgets on that
// model and hand a refresh callable to measure, which runs it once untimed and then times it on
// each iteration. The last benchmark instead alternates the views with everyMoveOnce through
// bench::inTurns and reports the ratios. Benchmark bodies run only from main, once the
// QApplication that widgets need exists.
constexpr int toolpathCount = 200;
constexpr int movesPerToolpath = 5'000;
constexpr double frameMs = 16;

// Members are built in declared order and destroyed in reverse, so model stays last: it is
// constructed from settings, clock, dialogs and budget, and goes before them.
struct Job {
    MemorySettingsStore settings;
    ManualTaskQueue clock;
    bench::SilentDialogs dialogs;
    ComputeBudgetProvider budget{std::make_unique<bench::CoolPower>(), [](const std::string&) { return std::nullopt; }};
    AppModel model{AppModel::Services{settings, clock, dialogs, budget, std::vector<std::shared_ptr<QuarnPlugin>>{},
                                      {}, std::string("UTC")}};

    // The order matters: the project goes into the document first, then results are published
    // against the specs and project read back from that document, so each result's specID names a
    // toolpath the document holds.
    Job() {
        Project p = Project::newJob();
        p.job.units = Units::millimeters;
        const char* kinds[] = {"profile", "pocket", "vcarve", "3d-finish", "laser-cut"};
        for (int t = 0; t < toolpathCount; ++t) {
            // A grid of 20 columns and 10 rows at a pitch of 30; squares of side 20 leave gaps of
            // 10. Toolpath 45 sits in column 5, row 2, at x = 160, y = 70. t / 20 is an integer
            // division, which gives the row.
            const double x = 10 + (t % 20) * 30, y = 10 + (t / 20) * 30;
            const VectorPath path(Uuid::random(), {{x, y}, {x + 20, y}, {x + 20, y + 20}, {x, y + 20}}, true);
            p.paths.push_back(path);
            const char* kind = kinds[t % 5];
            // Compared as a string because kind is a char pointer, and == would compare addresses.
            // t % 3 picks among the first three default tools, so defaults() must hold at least
            // three; toolpath 5, a profile, gets index 2.
            const Tool tool = std::string(kind) == "laser-cut" ? Tool::laser("Burn", "Bench", 0.5, 1000, 0.1)
                                                               : Tool::defaults()[static_cast<std::size_t>(t % 3)];
            // The strategy is used without a null check, so a name added to kinds has to be one
            // the registry knows.
            ToolpathSpec spec = ToolpathRegistry::shared().strategy(ToolpathKind(kind))->defaultSpec(
                "Toolpath " + std::to_string(t), tool, {path.id}, p.job);
            spec.id = Uuid::random();
            p.toolpaths.mutate().push_back(spec);
        }
        model.document().setProject(p);
        for (const ToolpathSpec& spec : *model.document().project().toolpaths) {
            ToolpathResult r;
            r.specID = spec.id;
            r.tool = spec.tool;
            r.moves.edit().reserve(movesPerToolpath);
            // The moves circle at radius 50, about eight turns in 5,000 steps of 0.01 rad, while z
            // sinks by 0.001 a move to -2.999 at k = 2999 and starts again from 0 at k = 3000. One
            // move in a hundred, beginning with k = 0, is a rapid: 50 in each result.
            for (int k = 0; k < movesPerToolpath; ++k)
                r.moves.push_back(Move(k % 100 == 0 ? MoveKind::rapid : MoveKind::feed,
                                       Vec3{std::cos(k * 0.01) * 50, std::sin(k * 0.01) * 50, -0.001 * (k % 3000)}));
            model.generation().publish(r, spec, model.document().project());
        }
    }
};

// Called only inside benchmark bodies, never at registration, since the BENCHMARK lines run before
// main has made the application.
Job& job() { return bench::appFixture<Job>(); }

using Clock = std::chrono::steady_clock;

// Keeps its own clock beside the library's so that the slowest refresh can be reported too.
// Nothing here runs the event loop, so work a refresh posts for later is timed only if the
// callable processes events itself, as ShownTab::newWidth does.
template <class Refresh> void measure(benchmark::State& state, Refresh&& refresh) {
    refresh(); // the first refresh builds the rows
    double worst = 0, total = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        refresh();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // One slow refresh hardly moves the mean: 19 at 2 ms and one at 40 ms give ms = 3.9, while
        // worst_ms shows 40.
        worst = std::max(worst, ms);
        total += ms;
        ++n;
    }
    // The max with 1 keeps the division defined if the loop never ran; ms is then 0.
    state.counters["ms"] = total / static_cast<double>(std::max<std::int64_t>(n, 1));
    state.counters["worst_ms"] = worst;
    // Taken from the mean, not the worst: 8 ms gives 0.5, and a value above 1 means the average
    // refresh misses its frame.
    state.counters["frames"] = total / static_cast<double>(std::max<std::int64_t>(n, 1)) / frameMs;
}

void ToolpathsTab(benchmark::State& state) {
    ToolpathsPanel panel({.plugins = job().model.plugins(), .toolpaths = job().model.toolpaths(), .generation = job().model.generation(), .exports = job().model.exports(), .document = job().model.document(), .editing = job().model.editing(), .view = job().model.view(), .changes = job().model});
    panel.resize(330, 900);
    measure(state, [&] { panel.refresh(); });
}

// The tab in the sidebar's scroll area, shown, as the window holds it.
struct ShownTab {
    std::unique_ptr<QScrollArea> scroll{ViewStyle::columnScroll(nullptr)};
    int width = 330;
    ShownTab() {
        // setWidget makes the scroll area the owner of the panel, so the bare new is freed
        // together with scroll.
        scroll->setWidget(new ToolpathsPanel({.plugins = job().model.plugins(), .toolpaths = job().model.toolpaths(), .generation = job().model.generation(), .exports = job().model.exports(), .document = job().model.document(), .editing = job().model.editing(), .view = job().model.view(), .changes = job().model}));
        scroll->resize(width, 900);
        // Qt puts off laying out hidden widgets, so the area has to be shown before layOut has
        // real work to do.
        scroll->show();
        layOut();
    }
    // A pixel wider or narrower, laid out until no layout waits.
    void layOut() {
        // Handling one event can post another, such as a layout request to a parent, so a single
        // pass may not settle the widgets. The fixed count also bounds the time of a call.
        for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
    }
    void newWidth() {
        // In Qt a resize to the size already held changes nothing, so the width flips between 330
        // and 331 and each call brings a real change.
        width = width == 330 ? 331 : 330;
        scroll->resize(width, 900);
        layOut();
    }
};

void ToolpathsTabNewWidth(benchmark::State& state) {
    ShownTab tab;
    // The untimed call in measure takes the width from 330 to 331; the timed ones flip it from
    // there.
    measure(state, [&] { tab.newWidth(); });
}

void ListPopover(benchmark::State& state) {
    ToolpathListPopover popover({.plugins = job().model.plugins(), .clock = job().model.clock(), .toolpaths = job().model.toolpaths(), .generation = job().model.generation(), .exports = job().model.exports(), .document = job().model.document(), .editing = job().model.editing(), .view = job().model.view(), .changes = job().model});
    measure(state, [&] { popover.refresh(); });
}

void CutOrder(benchmark::State& state) {
    CutOrderSheet sheet({.plugins = job().model.plugins(), .toolpaths = job().model.toolpaths(), .generation = job().model.generation(), .exports = job().model.exports(), .document = job().model.document(), .changes = job().model});
    measure(state, [&] { sheet.rebuild(); });
}

// The peer: reading every move once.
void everyMoveOnce() {
    // No move of the Job lies above z = 0, so starting from 0 still finds the true minimum,
    // -2.999.
    double lowest = 0;
    for (const auto& [id, r] : job().model.generation().results())
        for (const Move& m : r.moves) lowest = std::min(lowest, m.to.z);
    // Without this the compiler could drop both loops, as nothing else uses lowest.
    benchmark::DoNotOptimize(lowest);
}

void EveryMoveOnce(benchmark::State& state) {
    for (auto _ : state) everyMoveOnce();
}

// Each view's refresh in turns with the peer, on the main thread; below 1, the
// view refreshes in less than a read of its results.
void ViewsAgainstEveryMoveOnce(benchmark::State& state) {
    ToolpathsPanel panel({.plugins = job().model.plugins(), .toolpaths = job().model.toolpaths(), .generation = job().model.generation(), .exports = job().model.exports(), .document = job().model.document(), .editing = job().model.editing(), .view = job().model.view(), .changes = job().model});
    panel.resize(330, 900);
    ToolpathListPopover popover({.plugins = job().model.plugins(), .clock = job().model.clock(), .toolpaths = job().model.toolpaths(), .generation = job().model.generation(), .exports = job().model.exports(), .document = job().model.document(), .editing = job().model.editing(), .view = job().model.view(), .changes = job().model});
    CutOrderSheet sheet({.plugins = job().model.plugins(), .toolpaths = job().model.toolpaths(), .generation = job().model.generation(), .exports = job().model.exports(), .document = job().model.document(), .changes = job().model});
    ShownTab tab;
    // This benchmark doesn't go through measure, so the first refresh, which builds the rows, is
    // done here; otherwise it would fall into the first timed turn. The tab needs none, as its
    // constructor has laid it out.
    panel.refresh(), popover.refresh(), sheet.rebuild();
    for (auto _ : state) {
        // Of the nine turns the view goes first in five and the peer in four. The prefix keeps the
        // counters of the four comparisons apart on this one row.
        bench::reportTurns(state, "Toolpaths tab refresh", "every move read once", 1,
                           bench::inTurns(9, [&] { panel.refresh(); }, everyMoveOnce), "tab.");
        bench::reportTurns(state, "List popover refresh", "every move read once", 1,
                           bench::inTurns(9, [&] { popover.refresh(); }, everyMoveOnce), "popover.");
        bench::reportTurns(state, "Cut Order sheet rebuild", "every move read once", 1,
                           bench::inTurns(9, [&] { sheet.rebuild(); }, everyMoveOnce), "cutOrder.");
        bench::reportTurns(state, "Toolpaths tab laid out at a new width", "every move read once", 1,
                           bench::inTurns(9, [&] { tab.newWidth(); }, everyMoveOnce), "tabWidth.");
    }
}

BENCHMARK(ToolpathsTab)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ToolpathsTabNewWidth)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ListPopover)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(CutOrder)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(EveryMoveOnce)->Unit(benchmark::kMillisecond)->Iterations(20);
// One iteration is enough, since each comparison repeats itself nine times inside; a second would
// overwrite the counters and add four more summary lines.
BENCHMARK(ViewsAgainstEveryMoveOnce)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Made before the benchmarks run and destroyed after they return, so it spans the widgets they
    // create.
    const quarn::bench::ApplicationScope<QApplication> application(argv[0]);
    return quarn::bench::runBenchmarks(argc, argv);
}
