// Drawing the canvas for a large design: 5,000 paths and 20 toolpath results
// (100,000 moves) on a 1600 × 1000 point view at a pixel ratio of 2.
//
// Goals: each layer redrawn after a view change within 8 ms, a full redraw of
// all layers within 16 ms, the first draw within 100 ms, and a drag step of one
// selected path (only the overlay and the tiles the path touches repainted)
// within 4 ms. Real view changes (a wheel step in and out, a pan by a quarter
// of the view, a resize keeping the view): the full redraw within 16 ms at 8
// workers and 50 ms at 2. The canvas stretches a layer while zooming when it
// took more than 4 ms to draw. Each real view change is also run on the live
// clock (the main event loop, its timers in real time): the wait from the
// last step to the exact picture in the window, painted ahead on the pool
// while the view moves, against the redraw once the refresh delay runs out.
//
// Where the time went before (perf, loaded machine): Qt's raster engine hands
// every span batch above about a hundred spans, of a painter on a thread
// outside the global pool, to that pool and waits on a semaphore; thousands of
// small strokes made thousands of thread hand-offs (futex waits and wake-ups
// were over half the samples, 0.6-3 s for the base layer). Each redraw also
// allocated and zeroed a fresh 25.6 MB image (page faults), and the vector
// layer was stroked whole for a change of one path. Now the layers are
// painted in 256-pixel tiles on the pool itself, into the stale layer's own
// pixels, and a content change repaints only the tiles whose steps changed.
// After that, Qt's stroker and rasteriser for two-pixel lines were over two
// thirds of the samples (1-2 µs a vertex); plain outlines and toolpath lines
// now go through our own exact-area rasteriser (ThinStroke). Every timing is
// printed for our strokes and, in turns in the same process, for Qt's
// ("Qt strokes"), with the load before and after and the worker count.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <numbers>
#include <optional>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <QHashFunctions>
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWheelEvent>

#include "BenchApplication.h"
#include "BenchSupport.h"
#include "ModelBenchSupport.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/canvas/CanvasLayers.h"
#include "QuarnUI/canvas/CanvasView.h"
#include "QuarnUI/canvas/Overlay.h"
#include "QuarnUI/canvas/ThinStroke.h"
#include "QuarnUI/canvas/VectorLayer.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/MainQueue.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ViewRequests.h"
#include "Turns.h"

namespace {

using namespace quarn;

constexpr int designPaths = 5'000;
constexpr int toolpathCount = 20;
constexpr int movesPerToolpath = 5'000;
constexpr double pixelRatio = 2;

using bench::CoolPower;
using bench::SilentDialogs;

CanvasView::Facets canvasFacets(AppModel& m) {
    return {.plugins = m.plugins(), .settings = m.settings(), .clock = m.clock(), .toolpaths = m.toolpaths(),
            .generation = m.generation(), .imports = m.imports(), .document = m.document(), .texts = m.texts(),
            .arrays = m.arrays(), .editing = m.editing(), .layers = m.layers(), .messages = m.messages(),
            .view = m.view(), .changes = m};
}

struct Scene {
    MemorySettingsStore settings;
    // A clock moved by hand, or, live, the application's own: the main event
    // loop, whose timers fire in real time while the pool paints.
    std::unique_ptr<TaskQueue> clock;
    SilentDialogs dialogs;
    ComputeBudgetProvider budget{std::make_unique<CoolPower>(), [](const std::string&) { return std::nullopt; }};
    AppModel model;
    std::unique_ptr<CanvasView> view;

    explicit Scene(bool live = false)
        : clock(live ? std::unique_ptr<TaskQueue>(std::make_unique<MainQueue>())
                     : std::unique_ptr<TaskQueue>(std::make_unique<ManualTaskQueue>())),
          model(AppModel::Services{settings, *clock, dialogs, budget, std::vector<std::shared_ptr<QuarnPlugin>>{}, {},
                                   std::string("UTC")}) {
        Project p = Project::newJob();
        p.job.units = Units::millimeters;
        p.job.width = 1200;
        p.job.height = 800;
        // 40-point wobbly outlines on a grid, one in ten open.
        for (int i = 0; i < designPaths; ++i) {
            const double cx = 8 + (i % 100) * 12, cy = 8 + (i / 100) * 15;
            std::vector<Vec2> points;
            for (int k = 0; k < 40; ++k) {
                const double a = 2 * std::numbers::pi * k / 40;
                const double r = 5 + 0.4 * std::sin(5 * a + i);
                points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
            }
            p.paths.push_back(VectorPath(Uuid::random(), std::move(points), i % 10 != 0));
        }
        model.document().setProject(p);
        const auto strategy = ToolpathRegistry::shared().strategy("profile");
        for (int t = 0; t < toolpathCount; ++t) {
            const Uuid over = (*model.document().project().paths)[static_cast<std::size_t>(t * 200)].id;
            ToolpathSpec spec = strategy->defaultSpec("Profile", Tool::defaults().front(), {over}, model.document().project().job);
            model.document().mutate("Toolpath", [&](Project& q) { q.toolpaths.mutate().push_back(spec); });
            ToolpathResult r;
            r.specID = spec.id;
            r.tool = spec.tool;
            const double ox = 30 + (t % 5) * 230, oy = 30 + (t / 5) * 190;
            r.moves.push_back(Move(MoveKind::rapid, Vec3{ox, oy, 5}));
            for (int k = 0; k < movesPerToolpath; ++k) {
                const double a = k * 0.05;
                const double rad = 2 + k * 0.018;
                const double z = -0.5 - 3.0 * k / movesPerToolpath;
                r.moves.push_back(Move(k % 500 == 0 ? MoveKind::rapid : MoveKind::feed,
                                       Vec3{ox + 100 + rad * std::cos(a), oy + 90 + rad * std::sin(a), z}));
            }
            model.generation().publish(r, model.document().project().toolpaths->back(), model.document().project());
        }
        view = std::make_unique<CanvasView>(canvasFacets(model), nullptr);
        view->resize(1600, 1000);
        view->zoomToFit();
    }
};

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

QImage windowImage() {
    QImage target(static_cast<int>(1600 * pixelRatio), static_cast<int>(1000 * pixelRatio),
                  QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(pixelRatio);
    return target;
}

// CANVAS_ONLY_OURS=1 leaves out the runs with Qt's strokes (for profiling).
bool onlyOurs() { return qEnvironmentVariableIntValue("CANVAS_ONLY_OURS") > 0; }

// CPU milliseconds of every thread in the last renderMs: on a quiet machine
// the wall time approaches the main thread's part plus this over the workers.
double lastRenderCpuMs = 0;
// CPU milliseconds of the main thread alone in the last frameMs.
double lastFrameOwnCpuMs = 0;
// Points of the widget the last frameMs painted.
double lastFramePixels = 0;

// A redraw once the view rests (the clock moves on first, so no layer is
// stretched) until the window shows the exact picture: a frame hands stale
// layers to the canvas's pool and shows the last picture scaled meanwhile, so
// the time runs to the frame after they land.
double renderMs(Scene& scene, QImage& target) {
    static_cast<ManualTaskQueue&>(scene.model.clock()).advance(1);
    const double cpu0 = bench::processCpuSeconds();
    const auto t0 = Clock::now();
    {
        QPainter painter(&target);
        scene.view->render(painter);
    }
    if (scene.view->settling()) {
        while (!scene.view->settledOnPool()) QThread::usleep(100);
        QPainter painter(&target);
        scene.view->render(painter);
    }
    const double ms = msSince(t0);
    lastRenderCpuMs = (bench::processCpuSeconds() - cpu0) * 1000;
    return ms;
}

// A frame as the window gets it: the changes' region worked out, then a
// paint event for that region (Qt copies and shows only it).
double frameMs(Scene& scene, QImage& target) {
    static_cast<ManualTaskQueue&>(scene.model.clock()).advance(1);
    QPainter painter(&target);
    const double cpu0 = bench::processCpuSeconds(), own0 = bench::threadCpuSeconds();
    const auto t0 = Clock::now();
    const QRegion dirty = scene.view->prepareFrame(pixelRatio);
    if (!dirty.isEmpty()) scene.view->paintFrame(painter, dirty);
    const double ms = msSince(t0);
    lastRenderCpuMs = (bench::processCpuSeconds() - cpu0) * 1000;
    lastFrameOwnCpuMs = (bench::threadCpuSeconds() - own0) * 1000;
    lastFramePixels = 0;
    for (const QRect& r : dirty) lastFramePixels += static_cast<double>(r.width()) * r.height();
    return ms;
}

// Milliseconds until the layers a frame left painting on the pool land,
// and the frame that shows them.
double landMs(Scene& scene, QImage& target) {
    const auto t0 = Clock::now();
    while (scene.view->settling() && !scene.view->settledOnPool()) QThread::usleep(200);
    if (scene.view->settling()) frameMs(scene, target);
    return msSince(t0);
}

// Min and median of the runs with our strokes and of those with Qt's.
void report(benchmark::State& state, const std::string& what, std::vector<double> ours, std::vector<double> qt) {
    std::sort(ours.begin(), ours.end());
    std::sort(qt.begin(), qt.end());
    state.counters[what + "min ms"] = ours.front();
    state.counters[what + "median ms"] = ours[ours.size() / 2];
    if (qt.empty()) return;
    state.counters[what + "Qt strokes min ms"] = qt.front();
    state.counters[what + "Qt strokes median ms"] = qt[qt.size() / 2];
}

// A pair of those runs taken in turns: the ratio of the minima on the row, and
// the summary line at the end of the program (min and median of both, load).
void reportPair(benchmark::State& state, const std::string& what, const std::string& peerName,
                const std::vector<double>& oursMs, const std::vector<double>& peerMs, double loadBefore) {
    if (oursMs.empty() || peerMs.empty()) return;
    bench::Turns t;
    for (const double ms : oursMs) t.ours.push_back(ms / 1000);
    for (const double ms : peerMs) t.peer.push_back(ms / 1000);
    t.loadBefore = loadBefore;
    t.loadAfter = bench::loadAverage();
    state.counters[what + " ratio of minima to " + peerName] =
        *std::min_element(oursMs.begin(), oursMs.end()) / *std::min_element(peerMs.begin(), peerMs.end());
    bench::turnsReport.add(bench::turnsSummary(what, peerName, canvasPool().maxThreadCount(), t));
}

void reportConditions(benchmark::State& state, double loadBefore) {
    state.counters["peak MB"] = bench::peakMemoryMB();
    state.counters["load before"] = loadBefore;
    state.counters["load after"] = bench::loadAverage();
    state.counters["workers"] = canvasPool().maxThreadCount();
}

// A new view over the scene: no layer, no toolpath preview cached.
void BM_FirstDraw(benchmark::State& state) {
    const double load = bench::loadAverage();
    Scene scene;
    QImage target = windowImage();
    std::vector<double> ms[2], cpu[2];
    int k = 0;
    for (auto _ : state) {
        const bool qt = ++k % 2 == 0;
        ThinStroke::setEnabled(!qt);
        scene.view = std::make_unique<CanvasView>(canvasFacets(scene.model), nullptr);
        scene.view->resize(1600, 1000);
        scene.view->zoomToFit();
        ms[qt].push_back(renderMs(scene, target));
        cpu[qt].push_back(lastRenderCpuMs);
    }
    ThinStroke::setEnabled(true);
    report(state, "", ms[0], ms[1]);
    report(state, "CPU ", cpu[0], cpu[1]);
    reportPair(state, "first draw", "Qt strokes", ms[0], ms[1], load);
    reportConditions(state, load);
}
BENCHMARK(BM_FirstDraw)->Unit(benchmark::kMillisecond)->Iterations(10);

// A pan by one point and back: every layer is redrawn for the new view.
void BM_ViewChange(benchmark::State& state) {
    const double load = bench::loadAverage();
    Scene scene;
    QImage target = windowImage();
    renderMs(scene, target);
    const QPointF offset = scene.view->offset();
    // [0] our strokes, [1] Qt's, [2] our strokes with every pan repainting
    // whole layers (the program before pans moved the pixels along).
    std::vector<double> base[3], vectors[3], full[3], cpu[3];
    int k = 0;
    for (auto _ : state) {
        // Each pan moves the view, so every layer redraws; the three in turns.
        const int turn = onlyOurs() ? 0 : (k / 2) % 3;
        ThinStroke::setEnabled(turn != 1);
        CanvasLayers::setShiftReuse(turn != 2);
        scene.view->setView(scene.view->scale(), offset + QPointF(++k % 2, 0));
        full[turn].push_back(renderMs(scene, target));
        cpu[turn].push_back(lastRenderCpuMs);
        base[turn].push_back(scene.view->baseLayer()->drawTime * 1000);
        vectors[turn].push_back(scene.view->vectorLayer()->drawTime * 1000);
    }
    CanvasLayers::setShiftReuse(true);
    ThinStroke::setEnabled(true);
    // The main thread's share of a vector redraw: listing its steps (mapping
    // every outline into the view, keys, pens).
    std::vector<double> listing;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(VectorLayer::steps(scene.model.document(), scene.model.arrays(), scene.model.editing(),
                                                    scene.model.layers(), *scene.view, pixelRatio, scene.view->offset()));
        listing.push_back(msSince(t0));
    }
    std::sort(listing.begin(), listing.end());
    state.counters["vector steps listed min ms"] = listing.front();
    report(state, "base ", base[0], base[1]);
    report(state, "vector ", vectors[0], vectors[1]);
    report(state, "full ", full[0], full[1]);
    report(state, "full CPU ", cpu[0], cpu[1]);
    if (!onlyOurs()) {
        report(state, "whole-layer base ", base[2], {});
        report(state, "whole-layer vector ", vectors[2], {});
        report(state, "whole-layer full ", full[2], {});
        report(state, "whole-layer full CPU ", cpu[2], {});
    }
    reportPair(state, "view change, base", "Qt strokes", base[0], base[1], load);
    reportPair(state, "view change, vector", "Qt strokes", vectors[0], vectors[1], load);
    reportPair(state, "view change, full", "Qt strokes", full[0], full[1], load);
    reportPair(state, "view change, base", "whole-layer pans", base[0], base[2], load);
    reportPair(state, "view change, vector", "whole-layer pans", vectors[0], vectors[2], load);
    reportPair(state, "view change, full", "whole-layer pans", full[0], full[2], load);
    reportConditions(state, load);
}
BENCHMARK(BM_ViewChange)->Unit(benchmark::kMillisecond)->Iterations(60);

// Real view changes, each undone by the next run: one wheel step in and out
// about the view's centre, a pan by a quarter of the view (whole points, so
// the kept pixels move along), and a resize of the window with the view kept.
// Each is timed twice: the frame shown while the wheel or the pointer still
// moves (a slow layer is stretched), and the full redraw once the view has
// settled, which is what the user then sees. Ours and Qt's strokes in turns.
enum class ViewChange { zoomIn, zoomOut, pan, resize };

void applyChange(Scene& scene, ViewChange change, bool forward) {
    CanvasView& view = *scene.view;
    const QPointF centre(view.width() / 2.0, view.height() / 2.0);
    const double step = std::pow(CanvasView::wheelBase, CanvasView::wheelNotch);
    switch (change) {
    case ViewChange::zoomIn:
    case ViewChange::zoomOut: {
        const bool in = (change == ViewChange::zoomIn) == forward;
        view.zoom(in ? step : 1 / step, centre);
        break;
    }
    case ViewChange::pan: {
        // As a two-finger scroll sends it: a precise delta pans.
        const QPoint by(view.width() / 4 * (forward ? 1 : -1), view.height() / 4 * (forward ? 1 : -1));
        QWheelEvent wheel(centre, view.mapToGlobal(centre), by, QPoint(), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
        break;
    }
    case ViewChange::resize: view.resize(forward ? QSize(1400, 900) : QSize(1600, 1000)); break;
    }
}

// The fitted view, drawn; the out row starts one wheel step in, so that it
// zooms back to the fitted view.
void startView(Scene& scene, ViewChange change, QImage& target) {
    if (change == ViewChange::zoomOut) applyChange(scene, ViewChange::zoomIn, true);
    renderMs(scene, target);
}

// The live scene: a frame as the window paints it, for the region the view
// asks for.
void liveFrame(Scene& scene, QImage& target) {
    QPainter painter(&target);
    const QRegion dirty = scene.view->prepareFrame(pixelRatio);
    if (!dirty.isEmpty()) scene.view->paintFrame(painter, dirty);
}

// Whether the layers are the exact picture of the view as it is.
bool settledOn(const CanvasView& view) {
    const QSizeF size(view.size());
    return view.baseLayer() && view.vectorLayer() &&
           view.baseLayer()->key == ContentKey{view.baseRevision(), size, pixelRatio, view.scale(), view.offset()} &&
           view.vectorLayer()->key == ContentKey{view.contentRevision(), size, pixelRatio, view.scale(), view.offset()};
}

// The window's event loop until `done` or `until`: each turn waits for what
// comes (timers, the pool's word that a paint ahead or a settle is whole) as
// the window does, and paints a frame when the view would ask for one then
// (its refresh delay ran out, or a picture painted on the pool is whole).
template <class Done> void runWindow(Scene& scene, QImage& target, Clock::time_point until, Done done) {
    CanvasView& view = *scene.view;
    bool refreshWas = view.refreshPending();
    while (!done() && Clock::now() < until) {
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(std::max(1, static_cast<int>(std::ceil(
                                   std::chrono::duration<double, std::milli>(until - Clock::now()).count()))));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const bool fired = refreshWas && !view.refreshPending();
        if (fired || view.paintedAhead() == CanvasView::Ahead::ready || view.settledOnPool()) liveFrame(scene, target);
        refreshWas = view.refreshPending();
    }
}

struct Waited {
    double ms = 0, cpuMs = 0;
};

// A change sent `steps` times, `gap` seconds apart, each step's frame painted
// at once, then the window's loop until it shows the exact picture: the time
// from the last step, and the CPU of every thread from the first.
Waited liveChange(Scene& scene, QImage& target, ViewChange change, bool forward, int steps, double gap) {
    const double cpu0 = bench::processCpuSeconds();
    Clock::time_point last;
    for (int i = 0; i < steps; ++i) {
        if (i > 0)
            runWindow(scene, target,
                      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(gap)),
                      [] { return false; });
        last = Clock::now();
        applyChange(scene, change, forward);
        liveFrame(scene, target);
    }
    runWindow(scene, target, Clock::now() + std::chrono::seconds(10), [&] { return settledOn(*scene.view); });
    Waited out{msSince(last), (bench::processCpuSeconds() - cpu0) * 1000};
    // The user pauses: timers still pending fire, untimed.
    runWindow(scene, target, Clock::now() + std::chrono::milliseconds(250), [] { return false; });
    return out;
}

// On the live clock, the time the user waits once the view stops: the
// picture painted ahead while the view moves ("ahead", shown once whole)
// against the redraw when the refresh delay runs out (the program before);
// one step, and for the wheel two steps 30 ms apart (the first step's paint
// superseded, its CPU counted). Turns ABBA, our strokes.
void reportLiveWaits(benchmark::State& state, ViewChange change, double load) {
    constexpr int runs = 8;
    constexpr double gap = 0.03;
    Scene scene(true);
    QImage target = windowImage();
    CanvasView::setPaintAhead(true);
    if (change == ViewChange::zoomOut) liveChange(scene, target, ViewChange::zoomIn, true, 1, 0);
    liveFrame(scene, target);
    const bool wheel = change == ViewChange::zoomIn || change == ViewChange::zoomOut;
    std::vector<double> wait[2], cpu[2], wait2[2], cpu2[2];
    std::optional<std::size_t> aheadHash;
    for (int r = 0; r < runs; ++r) {
        const bool peer = ((r + 1) / 2) % 2 == 1;
        CanvasView::setPaintAhead(!peer);
        const Waited one = liveChange(scene, target, change, true, 1, 0);
        if (!peer && !aheadHash) aheadHash = qHashBits(target.constBits(), static_cast<std::size_t>(target.sizeInBytes()));
        wait[peer].push_back(one.ms);
        cpu[peer].push_back(one.cpuMs);
        liveChange(scene, target, change, false, 1, 0);
        if (!wheel) continue;
        const Waited two = liveChange(scene, target, change, true, 2, gap);
        wait2[peer].push_back(two.ms);
        cpu2[peer].push_back(two.cpuMs);
        liveChange(scene, target, change, false, 2, gap);
    }
    CanvasView::setPaintAhead(true);
    static const char* const names[] = {"wheel zoom in", "wheel zoom out", "quarter pan", "resize"};
    const std::string name = names[static_cast<int>(change)];
    auto both = [&](const std::string& what, const std::vector<double>& ours, const std::vector<double>& before) {
        report(state, what + " ", ours, {});
        report(state, what + " redraw at settle ", before, {});
    };
    both("wait", wait[0], wait[1]);
    // The same wait counted from the refresh delay's end (0 when the picture
    // showed before it).
    auto afterDelay = [](std::vector<double> ms) {
        for (double& v : ms) v = std::max(0.0, v - CanvasLayers::refreshDelaySeconds * 1000);
        return ms;
    };
    both("wait past the delay", afterDelay(wait[0]), afterDelay(wait[1]));
    both("wait CPU", cpu[0], cpu[1]);
    reportPair(state, name + ", wait once the view stops", "redraw at the settle", wait[0], wait[1], load);
    reportPair(state, name + ", wait CPU", "redraw at the settle", cpu[0], cpu[1], load);
    if (wheel) {
        both("two steps wait", wait2[0], wait2[1]);
        both("two steps CPU", cpu2[0], cpu2[1]);
        reportPair(state, name + ", two steps 30 ms apart, wait", "redraw at the settle", wait2[0], wait2[1], load);
        reportPair(state, name + ", two steps 30 ms apart, CPU", "redraw at the settle", cpu2[0], cpu2[1], load);
    }
    if (aheadHash)
        bench::turnsReport.add(fmt::format("{}: settled picture hash {:016x} on the live clock ({} workers)", name,
                                           static_cast<std::uint64_t>(*aheadHash),
                                           canvasPool().maxThreadCount()));
}

void BM_RealViewChange(benchmark::State& state) {
    const auto change = static_cast<ViewChange>(state.range(0));
    const double load = bench::loadAverage();
    // The settled rows time the whole redraw the settle makes without a
    // picture painted ahead.
    CanvasView::setPaintAhead(false);
    Scene scene;
    QImage target = windowImage();
    startView(scene, change, target);
    // [0] ours, [1] Qt's strokes; moving frames and settled redraws.
    std::vector<double> moving[2], settled[2], cpu[2], layerMs[2][2];
    double tilesPainted = 0;
    int k = 0;
    for (auto _ : state) {
        const bool qt = !onlyOurs() && (k / 2) % 2 == 1;
        ThinStroke::setEnabled(!qt);
        // Out and back: the timed run goes the named way, the other restores.
        for (const bool forward : {true, false}) {
            applyChange(scene, change, forward);
            QPainter painter(&target);
            const auto t0 = Clock::now();
            scene.view->render(painter);
            const double movingMs = msSince(t0);
            painter.end();
            const double settledMs = renderMs(scene, target);
            if (!settledOn(*scene.view)) state.SkipWithError("the settled frame shows another view's picture");
            if (forward) {
                tilesPainted += static_cast<double>(scene.view->baseLayer()->tilesPainted +
                                                    scene.view->vectorLayer()->tilesPainted) / 2;
                layerMs[qt][0].push_back(scene.view->baseLayer()->drawTime * 1000);
                layerMs[qt][1].push_back(scene.view->vectorLayer()->drawTime * 1000);
                moving[qt].push_back(movingMs);
                settled[qt].push_back(settledMs);
                cpu[qt].push_back(lastRenderCpuMs);
            }
        }
        ++k;
    }
    ThinStroke::setEnabled(true);
    // The settled picture's hash, to hold a change of the drawing to the
    // same pixels at every worker count: a new view, so that no pixel kept
    // from a run with Qt's strokes shows, moved the named way.
    scene.view = std::make_unique<CanvasView>(canvasFacets(scene.model), nullptr);
    scene.view->resize(1600, 1000);
    scene.view->zoomToFit();
    startView(scene, change, target);
    applyChange(scene, change, true);
    renderMs(scene, target);
    const auto pictureHash = qHashBits(target.constBits(), static_cast<std::size_t>(target.sizeInBytes()));
    CanvasView::setPaintAhead(true);
    reportLiveWaits(state, change, load);
    static const char* const names[] = {"wheel zoom in", "wheel zoom out", "quarter pan", "resize"};
    const std::string name = names[state.range(0)];
    report(state, "moving ", moving[0], moving[1]);
    report(state, "settled ", settled[0], settled[1]);
    report(state, "settled CPU ", cpu[0], cpu[1]);
    state.counters["tiles painted a layer"] = tilesPainted / static_cast<double>(k);
    report(state, "settled base ", layerMs[0][0], layerMs[1][0]);
    report(state, "settled vector ", layerMs[0][1], layerMs[1][1]);
    reportPair(state, name + ", frame while moving", "Qt strokes", moving[0], moving[1], load);
    reportPair(state, name + ", settled full redraw", "Qt strokes", settled[0], settled[1], load);
    bench::turnsReport.add(fmt::format("{}: settled picture hash {:016x} ({} workers)", name,
                                       static_cast<std::uint64_t>(pictureHash), canvasPool().maxThreadCount()));
    reportConditions(state, load);
}
BENCHMARK(BM_RealViewChange)->ArgName("change")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(20);

// A selected path dragged by small steps: each step assigns a moved copy of
// the project, as a live edit does, and paints the frame the window asks for.
void BM_DragStep(benchmark::State& state) {
    const double load = bench::loadAverage();
    Scene scene;
    const Uuid dragged = (*scene.model.document().project().paths)[2'550].id;
    scene.model.editing().setSelection({dragged});
    QImage target = windowImage();
    renderMs(scene, target);
    scene.view->prepareFrame(pixelRatio); // the frame shown before the drag
    // [0] our strokes, [1] Qt's, [2] our strokes with the rulers painted on
    // the main thread (the program before they were painted on the pool),
    // [3] our strokes painting the whole window every step (the program
    // before frames asked only for what changed).
    std::vector<double> ms[4], cpu[4], landed[4];
    double tiles = 0, pixels = 0;
    int k = 0;
    for (auto _ : state) {
        const int turn = (k / 2) % 4;
        ThinStroke::setEnabled(turn != 1);
        Overlay::setRulersOnPool(turn != 2);
        Project moved = scene.model.document().project();
        const double dx = (++k % 2 == 1) ? 0.5 : -0.5;
        for (std::size_t i = 0; i < moved.paths.size(); ++i)
            if (moved.paths[i].id == dragged) {
                VectorPath& path = moved.paths.mutableAt(i);
                path = path.transformed(Transform2D::translation(dx, 0));
            }
        scene.model.document().setProject(std::move(moved));
        ms[turn].push_back(turn == 3 ? renderMs(scene, target) : frameMs(scene, target));
        cpu[turn].push_back(lastRenderCpuMs);
        if (turn == 0) pixels += lastFramePixels;
        landed[turn].push_back(landMs(scene, target));
        tiles += static_cast<double>(scene.view->vectorLayer()->tilesPainted);
    }
    ThinStroke::setEnabled(true);
    Overlay::setRulersOnPool(true);
    report(state, "", ms[0], ms[1]);
    report(state, "CPU ", cpu[0], cpu[1]);
    report(state, "rulers in place ", ms[2], {});
    report(state, "whole window ", ms[3], {});
    report(state, "whole window CPU ", cpu[3], {});
    // The step's tiles are painted on the pool after its frame, and shown in the next.
    report(state, "landed ", landed[0], landed[1]);
    reportPair(state, "drag step", "Qt strokes", ms[0], ms[1], load);
    reportPair(state, "drag step", "whole window", ms[0], ms[3], load);
    state.counters["tiles painted"] = tiles / static_cast<double>(ms[0].size() + ms[1].size() + ms[2].size() + ms[3].size());
    state.counters["points painted"] = ms[0].empty() ? 0 : pixels / static_cast<double>(ms[0].size());
    state.counters["rulers shown"] = scene.model.view().showDimensions();
    reportConditions(state, load);
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond)->Iterations(qEnvironmentVariableIntValue("DRAG_ITERATIONS") > 0 ? qEnvironmentVariableIntValue("DRAG_ITERATIONS") : 48);

// Holds every thread of the window's pool in long jobs (a STEP read, a mesh
// export, an estimate) until it goes. They block rather than spin, so the
// figures tell the pool's threads being taken from the CPUs being taken.
struct HeldPool {
    QSemaphore started, letGo;
    int jobs = backgroundPool().maxThreadCount();
    HeldPool() {
        for (int k = 0; k < jobs; ++k)
            backgroundPool().start([this] {
                started.release();
                letGo.acquire();
            });
        started.acquire(jobs);
    }
    ~HeldPool() {
        letGo.release(jobs);
        backgroundPool().waitForDone();
    }
};

// A wheel notch in or out, past the stretch window, with the window's pool
// idle and with every thread of it held in another job, in turns: the main
// thread's frame (it shows the last picture scaled and hands the new one to
// the canvas's pool) and the wait until the new picture lands. Before, the
// frame painted the layers on the window's pool and waited for them there, so
// with its threads held it waited for the jobs to end.
void BM_ZoomWhileThePoolIsBusy(benchmark::State& state) {
    const double load = bench::loadAverage();
    Scene scene;
    QImage target = windowImage();
    renderMs(scene, target);
    landMs(scene, target);
    // [0] the pool idle, [1] held.
    std::vector<double> frame[2], own[2], landed[2];
    int k = 0;
    for (auto _ : state) {
        const bool busy = k % 2 == 1;
        std::optional<HeldPool> held;
        if (busy) held.emplace();
        scene.view->zoom(k % 4 < 2 ? 1.25 : 0.8, QPointF(800, 500));
        ++k;
        frame[busy].push_back(frameMs(scene, target));
        own[busy].push_back(lastFrameOwnCpuMs);
        landed[busy].push_back(landMs(scene, target));
    }
    report(state, "frame ", frame[0], {});
    report(state, "frame, pool held ", frame[1], {});
    report(state, "frame main-thread CPU ", own[0], {});
    report(state, "frame main-thread CPU, pool held ", own[1], {});
    report(state, "landed ", landed[0], {});
    report(state, "landed, pool held ", landed[1], {});
    reportPair(state, "zoom frame, pool held", "pool idle", frame[1], frame[0], load);
    reportPair(state, "zoom frame main-thread CPU, pool held", "pool idle", own[1], own[0], load);
    reportConditions(state, load);
}
BENCHMARK(BM_ZoomWhileThePoolIsBusy)->Unit(benchmark::kMillisecond)->Iterations(12);

// One thread stroking the scene's outline (40 points, 12 pixels across, two
// pixels wide, mitred) into a tile, our rasteriser and Qt's painter in turns:
// CPU microseconds a stroke.
void BM_StrokeOneOutline(benchmark::State& state) {
    const double load = bench::loadAverage();
    QPolygonF ring;
    for (int k = 0; k < 40; ++k) {
        const double a = 2 * std::numbers::pi * k / 40;
        const double r = 6 + 0.5 * std::sin(5 * a);
        ring << QPointF(20.3 + r * std::cos(a), 20.7 + r * std::sin(a));
    }
    QPen pen(Qt::black, 2);
    pen.setCosmetic(true);
    pen.setJoinStyle(Qt::MiterJoin);
    QImage tile(256, 256, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    constexpr int strokes = 2'000;
    auto cpuMicros = [&](bool ours) {
        QPainter p(&tile);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(2, 2);
        p.setPen(pen);
        const double t0 = bench::threadCpuSeconds();
        for (int i = 0; i < strokes; ++i) {
            p.translate(0.01, 0);
            if (!ours || !ThinStroke::stroke(p, ring, true, pen)) p.drawPolygon(ring);
        }
        return (bench::threadCpuSeconds() - t0) * 1e6 / strokes;
    };
    std::vector<double> ours, qt;
    for (auto _ : state) {
        ours.push_back(cpuMicros(true));
        qt.push_back(cpuMicros(false));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(qt.begin(), qt.end());
    state.counters["ours min us"] = ours.front();
    state.counters["ours median us"] = ours[ours.size() / 2];
    state.counters["Qt min us"] = qt.front();
    state.counters["Qt median us"] = qt[qt.size() / 2];
    state.counters["ratio of mins"] = ours.front() / qt.front();
    state.counters["load before"] = load;
    state.counters["load after"] = bench::loadAverage();
}
BENCHMARK(BM_StrokeOneOutline)->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

int main(int argc, char** argv) {
    const quarn::bench::ApplicationScope<QApplication> application(argv[0]);
    // CANVAS_WORKERS=n paints the tiles on n threads (default: one a core).
    if (const int n = qEnvironmentVariableIntValue("CANVAS_WORKERS"); n > 0)
        quarn::canvasPool().setMaxThreadCount(quarn::bench::workers(n));
    return quarn::bench::runBenchmarks(argc, argv);
}
