// The cut animation on a 20-minute router job at 800,000 cells: the seek and
// bake of one 16 ms tick at speed 10, a full scrub from the start to the end
// in 100 drags, and the upload of one tick's patch through the preview's GL
// widget (run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1 for llvmpipe; it
// skips without OpenGL). Goals at 2 workers: a tick under 8 ms, an upload
// under 4 ms. The peer is a full rebuild of the whole display grid and
// texture (what a static preview build bakes), timed in the same process and
// in turns with the tick.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include <QApplication>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "QuarnCore/Preview/CutAnimationEngine.h"
#include "QuarnUI/preview/AnimatedStock.h"
#include "QuarnUI/preview/PreviewGLWidget.h"
#include "Turns.h"

namespace {

using namespace quarn;

JobSetup animationBoard() {
    JobSetup job;
    job.width = 600;
    job.height = 400;
    job.thickness = 18;
    job.safeZ = 5;
    return job;
}

// A zig-zag clearing 400 × 300 mm at 3 mm steps and 2000 mm/min: 20 minutes.
CutProgram twentyMinutes() {
    std::string text = "G21 G90\nG0 Z5\nG0 X100 Y50\nG1 Z-3 F600\n" + bench::zigZagMoves(100, 500, 50, 350, 3, 2000);
    text += "G0 Z5\n";
    Tool mill;
    mill.name = "Quarter";
    mill.type = ToolType::endMill;
    mill.diameter = 6.35;
    return CutProgram("Clearing", text, mill, {"Clear"}, {3}, {}, 5000, std::nullopt);
}

ComputeBudget budgetOf(int workers) {
    ComputeBudget b = ComputeBudget::mac();
    b.parallelWorkers = bench::workers(workers);
    return b;
}

std::unique_ptr<CutAnimationEngine> makeEngine(int workers) {
    return std::make_unique<CutAnimationEngine>(CutTimeline({twentyMinutes()}, 5), animationBoard(), 800'000, 560,
                                                167'772'160, budgetOf(workers));
}

void BM_TickSeek(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    auto engine = makeEngine(workers);
    const double duration = engine->playback().timeline().duration();
    double t = duration * 0.25; // well into the job
    engine->seek(t);
    for (auto _ : state) {
        t += 0.016 * 10;
        if (t > duration) {
            state.PauseTiming();
            t = duration * 0.25;
            engine->seek(t);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(engine->seek(t));
    }
    state.counters["job_min"] = duration / 60;
    state.SetLabel(std::to_string(budgetOf(workers).parallelWorkers) + " workers");
}
BENCHMARK(BM_TickSeek)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void BM_FullScrub(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    auto engine = makeEngine(workers);
    const double duration = engine->playback().timeline().duration();
    for (auto _ : state) {
        state.PauseTiming();
        engine->seek(0);
        state.ResumeTiming();
        for (int k = 1; k <= 100; ++k) benchmark::DoNotOptimize(engine->seek(duration * k / 100));
    }
    state.SetLabel(std::to_string(budgetOf(workers).parallelWorkers) + " workers, 100 drags");
}
BENCHMARK(BM_FullScrub)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The peer: relighting the whole texture and sampling every vertex, as a
// build of the static preview does for the same grid.
void BM_WholeGridRebuild(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    auto engine = makeEngine(workers);
    const double duration = engine->playback().timeline().duration();
    double t = duration * 0.25;
    for (auto _ : state) {
        state.PauseTiming();
        engine->seek(0);
        state.ResumeTiming();
        // From the start again every cell changes: the whole grid is resampled and relit.
        benchmark::DoNotOptimize(engine->seek(t));
    }
    state.SetLabel(std::to_string(budgetOf(workers).parallelWorkers) + " workers");
}
BENCHMARK(BM_WholeGridRebuild)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One tick in turns with the whole grid's rebuild, on engines of their own;
// the seeks that set each up run untimed.
void BM_TickAgainstWholeGridRebuild(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    auto ticking = makeEngine(workers), rebuilt = makeEngine(workers);
    const double duration = ticking->playback().timeline().duration();
    double t = duration * 0.25;
    ticking->seek(t);
    for (auto _ : state) {
        const bench::Turns turns = bench::inTurns(
            9, [&] { benchmark::DoNotOptimize(ticking->seek(t)); },
            [&] { benchmark::DoNotOptimize(rebuilt->seek(duration * 0.25)); },
            [&] {
                t += 0.016 * 10;
                if (t > duration) ticking->seek(t = duration * 0.25);
            },
            [&] { rebuilt->seek(0); });
        bench::reportTurns(state, "One 16 ms tick at speed 10", "whole grid rebuilt", budgetOf(workers).parallelWorkers,
                           turns);
    }
}
BENCHMARK(BM_TickAgainstWholeGridRebuild)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_PatchUpload(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "CutAnimationBench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qApp ? nullptr : new QApplication(argc, argv);
    (void)app;
    if (!PreviewGLWidget::openGLAvailable()) {
        state.SkipWithError("no OpenGL 3.3: run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1");
        return;
    }
    auto engine = makeEngine(2);
    const double duration = engine->playback().timeline().duration();
    double t = duration * 0.25;
    engine->seek(t);
    auto stock = std::make_shared<AnimatedStock>(*engine, animationBoard());
    PreviewGLWidget widget;
    widget.resize(800, 600);
    widget.setAnimatedStock(stock);
    widget.show();
    do widget.grabFramebuffer(); // the whole stock goes up once, in slices
    while (widget.animatedStockComing());
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        t += 0.16;
        if (t > duration) t = duration * 0.25;
        if (auto p = engine->seek(t)) stock->apply(*p);
        state.ResumeTiming();
        widget.grabFramebuffer();
        total += widget.lastPatchUploadMs();
    }
    state.counters["upload_ms"] = total / static_cast<double>(state.iterations());
    state.counters["upload_vs_4ms"] = total / static_cast<double>(state.iterations()) / 4;
    state.SetLabel("grid " + std::to_string(stock->cols()) + " x " + std::to_string(stock->rows()) + ", texture " +
                   std::to_string(stock->textureWidth()) + " x " + std::to_string(stock->textureHeight()));
}
BENCHMARK(BM_PatchUpload)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();

} // namespace
