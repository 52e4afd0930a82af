// The static 3D preview's stages on a 600 × 400 mm board with 20 router
// toolpaths and one laser fill: cutting the stock, burning the laser map and
// meshing with the baked lighting, at the fast and best qualities and 1, 2
// and all workers. The counters give each stage's share of a build. The
// upload of the best mesh and its texture goes through the preview's GL
// widget (run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1 for llvmpipe; it
// skips without OpenGL); the goal is under 0.3 s. It also prints what the
// first build costs the main thread (first_build_main_ms: the reservation as
// the build starts and the frame that uploads its stock), for the board with
// and without the laser fill, reserved as the view does, at the largest
// image the quality allows (as it did before) and not at all. Nearly all of
// it is the driver's own allocation: llvmpipe writes new texture and buffer
// storage through as glTexStorage2D and glBufferData make it (clearing the
// mapped buffers ourselves after that takes about 1 ms).

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "QuarnCore/Platform/HugePages.h"
#include "QuarnCore/Laser/BurnMap.h"
#include "QuarnCore/Preview/PreviewContent.h"
#include "QuarnCore/Preview/PreviewMesh.h"
#include "QuarnCore/Preview/CutAnimationEngine.h"
#include "QuarnCore/Simulation/StockSimulator.h"
#include "QuarnUI/preview/AnimatedStock.h"
#include "QuarnUI/preview/PreviewBuilds.h"
#include "QuarnUI/preview/PreviewGLWidget.h"
#include "QuarnUI/preview/PreviewView.h"
#include "Turns.h"

namespace {

using namespace quarn;

JobSetup previewBoard() {
    JobSetup job;
    job.width = 600;
    job.height = 400;
    job.thickness = 18;
    return job;
}

// 20 pockets cleared by zig-zag passes, each in its own cell of a 5 × 4 grid,
// and a laser fill over a strip along the front edge.
std::vector<ToolpathResult> previewResults() {
    std::vector<ToolpathResult> out;
    for (int k = 0; k < 20; ++k) {
        ToolpathResult r;
        r.tool.type = ToolType::endMill;
        r.tool.diameter = k % 2 ? 6.35 : 3.175;
        const double x0 = 20 + (k % 5) * 115.0, y0 = 90 + (k / 5) * 75.0;
        const double depth = -2.0 - (k % 4) * 2.0;
        r.moves.emplace_back(MoveKind::rapid, Vec3(x0, y0, 5));
        r.moves.emplace_back(MoveKind::plunge, Vec3(x0, y0, depth));
        bool right = true;
        for (double y = y0; y <= y0 + 50; y += r.tool.diameter * 0.4) {
            r.moves.emplace_back(MoveKind::feed, Vec3(right ? x0 : x0 + 80, y, depth));
            r.moves.emplace_back(MoveKind::feed, Vec3(right ? x0 + 80 : x0, y, depth));
            right = !right;
        }
        out.push_back(std::move(r));
    }
    ToolpathResult fill;
    fill.tool.type = ToolType::laser;
    fill.tool.diameter = 0.1;
    fill.tool.laserPower = 0.8;
    for (double y = 20; y <= 70; y += 0.2) {
        fill.moves.emplace_back(MoveKind::rapid, Vec3(20, y, 0));
        fill.moves.emplace_back(MoveKind::feed, Vec3(580, y, 0), 0.8f);
    }
    out.push_back(std::move(fill));
    return out;
}

void BM_PreviewBuild(benchmark::State& state) {
    const PreviewQuality quality = state.range(0) ? PreviewQuality::best : PreviewQuality::fast;
    const int workers = state.range(1) ? static_cast<int>(state.range(1)) : ComputeBudget::activeProcessors();
    const JobSetup job = previewBoard();
    const std::vector<ToolpathResult> results = previewResults();
    std::vector<ToolpathResult> lasers(results.end() - 1, results.end());
    double simulate = 0, burn = 0, mesh = 0;
    using clock = std::chrono::steady_clock;
    auto seconds = [](clock::time_point a, clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    for (auto _ : state) {
        GenerationContext::run(bench::contextFor(workers, 1 << 24), [&] {
            const auto t0 = clock::now();
            StockSimulator sim(job, quality.simulationCells());
            for (const ToolpathResult& r : results) sim.apply(r);
            const auto t1 = clock::now();
            const auto map = BurnMap::make(lasers, quality.burnTexture());
            const auto t2 = clock::now();
            PreviewMesh m = PreviewMesh::build(sim, job, quality.meshVertices(), nullptr, map ? &*map : nullptr,
                                               quality.burnTexture());
            m.makeColorLevels(); // as the view's builds do
            benchmark::DoNotOptimize(m.colorPixels.data());
            const auto t3 = clock::now();
            simulate += seconds(t0, t1);
            burn += seconds(t1, t2);
            mesh += seconds(t2, t3);
        });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["simulate_s"] = simulate / n;
    state.counters["burn_s"] = burn / n;
    state.counters["mesh_bake_s"] = mesh / n;
    state.SetLabel(std::string(quality.rawValue()) + ", " + std::to_string(workers) + " workers");
}

BENCHMARK(BM_PreviewBuild)
    ->ArgsProduct({{0, 1}, {1, 2, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// The application the widget needs, and whether it gets OpenGL 3.3; the
// case is skipped without.
bool withOpenGL(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "PreviewBench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qApp ? nullptr : new QApplication(argc, argv);
    (void)app;
    if (PreviewGLWidget::openGLAvailable()) return true;
    state.SkipWithError("no OpenGL 3.3: run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1");
    return false;
}

void BM_PreviewUpload(benchmark::State& state) {
    if (!withOpenGL(state)) return;
    const PreviewQuality quality = PreviewQuality::best;
    const JobSetup job = previewBoard();
    // The router pockets alone, or with the laser fill.
    const bool burns = state.range(0) != 0;
    std::vector<ToolpathResult> results = previewResults();
    if (!burns) results.pop_back();
    std::vector<ToolpathResult> lasers;
    for (const ToolpathResult& r : results)
        if (r.tool.type == ToolType::laser) lasers.push_back(r);
    auto mesh = GenerationContext::run(bench::contextFor(2, 1 << 24), [&] {
        StockSimulator sim(job, quality.simulationCells());
        for (const ToolpathResult& r : results) sim.apply(r);
        const auto map = lasers.empty() ? std::nullopt : BurnMap::make(lasers, quality.burnTexture());
        auto m = std::make_shared<PreviewMesh>(PreviewMesh::build(sim, job, quality.meshVertices(), nullptr,
                                                                  map ? &*map : nullptr, quality.burnTexture()));
        m->makeColorLevels();
        return std::shared_ptr<const PreviewMesh>(std::move(m));
    });
    // The view reserves the colour texture and the surface's buffers as it
    // starts a build: 2 as it does now (the image's own size when no laser
    // burns it), 1 as it did (the largest image the quality allows), 0 not at
    // all, so the first upload pays for new storage.
    const int reservation = static_cast<int>(state.range(1));
    const bool reserved = reservation != 0;
    PreviewGLWidget widget;
    widget.resize(800, 600);
    widget.show();
    widget.grabFramebuffer();
    QElapsedTimer reserving;
    reserving.start();
    double reserveTextureMs = 0;
    std::array<int, 2> reservedTexture{};
    if (reserved) {
        PreviewBuildInput in{job, results, quality, std::nullopt};
        PreviewReservation room = previewReservation(in);
        if (reservation == 1) room.texture = PreviewMesh::textureBound(job.width, job.height, quality.burnTexture());
        reservedTexture = room.texture;
        widget.reserveTexture(room.texture[0], room.texture[1]);
        reserveTextureMs = static_cast<double>(reserving.nsecsElapsed()) / 1e6;
        widget.reserveMesh(room.surface[0], room.surface[1]);
    }
    const double reserveMs = static_cast<double>(reserving.nsecsElapsed()) / 1e6;
    // The room is made on the upload thread while the build runs; the build
    // takes longer than that, so the upload finds it made.
    widget.waitForUploads();
    const double roomReadyMs = static_cast<double>(reserving.nsecsElapsed()) / 1e6;
    // The driver may defer work to the frame that draws the new stock, so the
    // whole frame counts too, against a frame that uploads nothing.
    using clock = std::chrono::steady_clock;
    auto elapsedMs = [](clock::time_point a) {
        return std::chrono::duration<double, std::milli>(clock::now() - a).count();
    };
    // With an upload thread the stock is handed to it in one frame and shown
    // in the first frame after it is written; both are the main thread's.
    double total = 0, buffers = 0, texture = 0, mipmaps = 0, frame = 0, plain = 0, first = -1, firstFrame = 0;
    PreviewGLWidget::UploadSplit firstSplit;
    for (auto _ : state) {
        auto t0 = clock::now();
        widget.setStock(mesh);
        widget.grabFramebuffer();
        double thisFrame = elapsedMs(t0);
        widget.waitForUploads();
        t0 = clock::now();
        widget.grabFramebuffer();
        thisFrame += elapsedMs(t0);
        frame += thisFrame;
        total += widget.lastStockUploadMs();
        // Later uploads of the same size write over the first one's texture.
        if (first < 0) {
            first = widget.lastStockUploadMs();
            firstFrame = thisFrame;
            firstSplit = widget.lastUploadSplit();
        }
        buffers += widget.lastUploadSplit().buffersMs;
        texture += widget.lastUploadSplit().textureMs;
        mipmaps += widget.lastUploadSplit().mipmapsMs;
        t0 = clock::now();
        widget.update();
        widget.grabFramebuffer();
        plain += elapsedMs(t0);
    }
    // The peer: the same stocks written on the main thread, in the frame that shows them.
    double peerFrame = 0, peerUpload = 0;
    {
        PreviewGLWidget here;
        here.writeOnMainThread();
        here.resize(800, 600);
        here.show();
        here.grabFramebuffer();
        if (reserved) {
            here.reserveTexture(reservedTexture[0], reservedTexture[1]);
            here.reserveMesh(mesh->positions.size(), mesh->indices.size());
        }
        for (std::int64_t k = 0; k < state.iterations(); ++k) {
            const auto t0 = clock::now();
            here.setStock(mesh);
            here.grabFramebuffer();
            peerFrame += elapsedMs(t0);
            peerUpload += here.lastStockUploadMs();
        }
    }
    const double n = static_cast<double>(state.iterations());
    const double ms = total / n;
    // The main thread's share of taking a stock: the two frames beyond two
    // that upload nothing, against the peer's writing in its frame.
    state.counters["handing_frames_extra_ms"] = (frame - 2 * plain) / n;
    state.counters["peer_frame_with_upload_ms"] = peerFrame / n;
    state.counters["peer_written_here_ms"] = peerUpload / n;
    // Where the stock was written: on the upload thread.
    state.counters["upload_ms"] = ms;
    state.counters["upload_vs_300ms"] = ms / 300;
    state.counters["first_upload_ms"] = first;
    state.counters["first_upload_vs_300ms"] = first / 300;
    state.counters["reserve_ms"] = reserveMs;
    state.counters["room_ready_ms"] = roomReadyMs;
    state.counters["room_on_worker"] = widget.allocations().worker;
    state.counters["main_thread_mb"] = static_cast<double>(widget.stockBytes().mainThread) / 1e6;
    state.counters["worker_mb"] = static_cast<double>(widget.stockBytes().worker) / 1e6;
    // What the first build costs the main thread: the reservation as it
    // starts and the frames that hand over and draw its stock.
    state.counters["first_build_main_ms"] = reserveMs + firstFrame;
    state.counters["reserve_texture_ms"] = reserveTextureMs;
    state.counters["first_buffers_ms"] = firstSplit.buffersMs;
    state.counters["first_texture_ms"] = firstSplit.textureMs;
    state.counters["first_mipmaps_ms"] = firstSplit.mipmapsMs;
    state.counters["buffers_ms"] = buffers / n;
    state.counters["texture_ms"] = texture / n;
    state.counters["mipmaps_ms"] = mipmaps / n;
    state.counters["frame_with_upload_ms"] = frame / n;
    state.counters["frame_alone_ms"] = plain / n;
    // The application starts itself with the C library's large pages (HugePages.h); run
    // this with GLIBC_TUNABLES=glibc.malloc.hugetlb=1 for its figures, without for the old ones.
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const bool large = tunables && std::string_view(tunables).find(HugePages::tunable) != std::string_view::npos;
    const char* reservedAs[] = {"unreserved", "reserved at the largest image", "reserved as the view does"};
    state.SetLabel(std::string(burns ? "router and laser, " : "router only, ") + reservedAs[reservation] +
                   (reserved ? " (" + std::to_string(reservedTexture[0]) + " x " + std::to_string(reservedTexture[1]) + ")" : "") +
                   ", best: " + std::to_string(mesh->positions.size()) + " vertices, texture " +
                   std::to_string(mesh->textureWidth) + " x " + std::to_string(mesh->textureHeight) +
                   (large ? ", large pages" : ", small pages"));
}
// Each case in a process of its own (--benchmark_filter=PreviewUpload/1/2):
// the driver reuses the storage an earlier case freed.
BENCHMARK(BM_PreviewUpload)->ArgsProduct({{0, 1}, {2, 1, 0}})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A frame of the best-quality stock as the scene draws it (level blocks
// merged), against its peer in the same process: the same stock's top drawn
// quad by quad, as every frame drew it before.
void BM_PreviewFrame(benchmark::State& state) {
    if (!withOpenGL(state)) return;
    const PreviewQuality quality = PreviewQuality::best;
    const JobSetup job = previewBoard();
    const std::vector<ToolpathResult> results = previewResults();
    auto merged = GenerationContext::run(bench::contextFor(2, 1 << 24), [&] {
        StockSimulator sim(job, quality.simulationCells());
        for (const ToolpathResult& r : results) sim.apply(r);
        auto m = std::make_shared<PreviewMesh>(PreviewMesh::build(sim, job, quality.meshVertices(), nullptr, nullptr,
                                                                  quality.burnTexture()));
        m->makeColorLevels();
        return m;
    });
    auto quadByQuad = std::make_shared<PreviewMesh>(*merged);
    quadByQuad->drawIndices.clear();
    using clock = std::chrono::steady_clock;
    auto frames = [&](const std::shared_ptr<PreviewMesh>& mesh, std::size_t& triangles) {
        PreviewGLWidget widget;
        widget.resize(800, 600);
        widget.show();
        widget.setStock(mesh);
        widget.waitForUploads();
        widget.grabFramebuffer();
        triangles = widget.lastFrameTriangles();
        const auto t0 = clock::now();
        constexpr int count = 5;
        for (int k = 0; k < count; ++k) {
            widget.update();
            widget.grabFramebuffer();
        }
        return std::chrono::duration<double, std::milli>(clock::now() - t0).count() / count;
    };
    double ms = 0, peerMs = 0;
    std::size_t triangles = 0, peerTriangles = 0;
    for (auto _ : state) {
        ms += frames(merged, triangles);
        peerMs += frames(quadByQuad, peerTriangles);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_ms"] = ms / n;
    state.counters["peer_frame_ms"] = peerMs / n;
    state.counters["frame_vs_peer"] = ms / peerMs;
    state.counters["triangles"] = static_cast<double>(triangles);
    // Before, a frame also sent the bottom under the holes, the grid again:
    // the peer leaves it out, so the ratio is the top's alone.
    state.counters["peer_triangles"] = static_cast<double>(peerTriangles);
    state.SetLabel("router and laser, best: " + std::to_string(merged->positions.size()) + " vertices, 800 x 600");
}
BENCHMARK(BM_PreviewFrame)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The main thread's first frame of a preview: the widget's context, its
// program and the frame, with the program built ahead on a thread of its own
// (as the window does from its first idle turn) or not (the program before).
// The application asks whether OpenGL is there as the window is made, so the
// driver is loaded before either. Each case in a process of its own
// (--benchmark_filter=PreviewFirstFrame/1): the driver's caches serve the
// whole process.
void BM_PreviewFirstFrame(benchmark::State& state) {
    if (!withOpenGL(state)) return;
    const bool ahead = state.range(0) != 0;
    QElapsedTimer building;
    building.start();
    if (ahead) {
        PreviewGLWidget::buildProgramsAhead();
        PreviewGLWidget::waitForProgramsAhead();
    }
    const double aheadMs = static_cast<double>(building.nsecsElapsed()) / 1e6;
    std::vector<double> ms;
    bool linked = false;
    for (auto _ : state) {
        PreviewGLWidget widget;
        widget.resize(800, 600);
        QElapsedTimer t;
        t.start();
        widget.show();
        widget.grabFramebuffer();
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        if (ms.size() == 1) linked = widget.linkedItsProgram();
    }
    state.counters["first_frame_ms"] = ms.front();
    state.counters["later_first_frames_min_ms"] = *std::min_element(ms.begin() + 1, ms.end());
    state.counters["built_ahead_ms"] = aheadMs;
    state.counters["linked_in_first_frame"] = linked;
    state.counters["load"] = bench::loadAverage();
    state.SetLabel(ahead ? "program built ahead" : "program linked in the first frame");
}
BENCHMARK(BM_PreviewFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The first frames of the cut animation's stock, at the size the preview
// gives it: the router road's full-sheet pocket on 600 × 400 mm and the
// photo road's 160 mm engraving on a 700 × 450 mm job, uploaded whole in one
// frame or a slice a frame. Per run: the longest frame from setting the
// stock until it is drawn, and how many frames that took; min and median
// over the runs.
void BM_AnimationFirstFrames(benchmark::State& state) {
    if (!withOpenGL(state)) return;
    const bool photo = state.range(0) != 0, sliced = state.range(1) != 0;
    JobSetup job;
    job.width = photo ? 700 : 600;
    job.height = photo ? 450 : 400;
    job.thickness = photo ? 6 : 18;
    job.safeZ = 5;
    std::string text = "G21 G90\nG0 Z5\n";
    Tool tool;
    if (photo) {
        tool = Tool::laser("Beam", "Engrave", 1, 1000, 0.2);
        text += "M4 S0\nG0 X270 Y145\n";
        for (double y = 145; y <= 305.01; y += 1) {
            char line[96];
            std::snprintf(line, sizeof line, "G1 X430 Y%.3f S800 F6000\nG0 X270 Y%.3f\n", y, y + 1);
            text += line;
        }
        text += "M5\n";
    } else {
        tool.type = ToolType::endMill;
        tool.diameter = 3.175;
        text += "G0 X5 Y5\nG1 Z-3 F600\n" + bench::zigZagMoves(5, 595, 5, 395, 3, 2000) + "G0 Z5\n";
    }
    CutProgram program(photo ? "Photo" : "Pocket", text, tool, {photo ? "Photo" : "Pocket"}, {1}, {}, 5000,
                       photo ? std::optional<double>(1000) : std::nullopt);
    const PreviewView::AnimationBudget b = PreviewView::animationBudget(false);
    CutAnimationEngine engine(CutTimeline({program}, job.safeZ), job, b.cells, b.meshVertices, b.memory);
    engine.seek(engine.playback().timeline().duration() / 2);
    auto stock = std::make_shared<AnimatedStock>(engine, job);
    std::vector<double> longest, frames;
    for (auto _ : state) {
        PreviewGLWidget widget;
        widget.resize(800, 600);
        if (!sliced) widget.setUploadSlice(std::numeric_limits<std::int64_t>::max());
        widget.show();
        widget.grabFramebuffer();
        widget.setAnimatedStock(stock);
        double most = 0;
        int n = 0;
        do {
            QElapsedTimer t;
            t.start();
            widget.grabFramebuffer();
            most = std::max(most, static_cast<double>(t.nsecsElapsed()) / 1e6);
            ++n;
        } while (widget.animatedStockComing());
        longest.push_back(most);
        frames.push_back(n);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["longest_frame_min_ms"] = *std::min_element(longest.begin(), longest.end());
    state.counters["longest_frame_median_ms"] = median(longest);
    state.counters["frames_until_drawn"] = median(frames);
    state.counters["load"] = bench::loadAverage();
    state.SetLabel(std::string(photo ? "photo" : "router") + (sliced ? ", sliced" : ", whole") + ": grid " +
                   std::to_string(stock->cols()) + " x " + std::to_string(stock->rows()) + ", texture " +
                   std::to_string(stock->textureWidth()) + " x " + std::to_string(stock->textureHeight()));
}
BENCHMARK(BM_AnimationFirstFrames)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

} // namespace
