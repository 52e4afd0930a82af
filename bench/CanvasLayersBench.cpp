// Drawing the canvas's cached layers offscreen for a large design: 5,000 paths
// and 20 toolpath results on a 1600 × 1000 point view at a pixel ratio of 2.
// The canvas stretches a layer while zooming when it took more than 4 ms to
// draw; these figures show where each layer stands against that line.

#include <cmath>
#include <numbers>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QImage>
#include <QPainter>

#include "ModelBenchSupport.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/canvas/BaseLayer.h"
#include "QuarnUI/canvas/CanvasLayers.h"
#include "QuarnUI/canvas/CanvasView.h"
#include "QuarnUI/canvas/VectorLayer.h"
#include "QuarnUI/model/AppModel.h"

namespace {

using namespace quarn;

constexpr int designPaths = 5'000;
constexpr int toolpathCount = 20;
constexpr int movesPerToolpath = 5'000;
constexpr double pixelRatio = 2;

using bench::CoolPower;
using bench::SilentDialogs;

QApplication& guiApp() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "CanvasLayersBench";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

struct Scene {
    MemorySettingsStore settings;
    ManualTaskQueue clock;
    SilentDialogs dialogs;
    ComputeBudgetProvider budget{std::make_unique<CoolPower>(), [](const std::string&) { return std::nullopt; }};
    AppModel model{AppModel::Services{settings, clock, dialogs, budget, std::vector<std::shared_ptr<QuarnPlugin>>{},
                                      {}, std::string("UTC")}};
    std::unique_ptr<CanvasView> view;

    Scene() {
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
        model.setProject(p);
        const auto strategy = ToolpathRegistry::shared().strategy("profile");
        for (int t = 0; t < toolpathCount; ++t) {
            const Uuid over = (*model.project().paths)[static_cast<std::size_t>(t * 200)].id;
            ToolpathSpec spec = strategy->defaultSpec("Profile", Tool::defaults().front(), {over}, model.project().job);
            model.mutate("Toolpath", [&](Project& q) { q.toolpaths.mutate().push_back(spec); });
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
            model.publish(r, model.project().toolpaths->back(), model.project());
        }
        view = std::make_unique<CanvasView>(model, nullptr);
        view->resize(1600, 1000);
        view->zoomToFit();
    }
};

void runLayer(benchmark::State& state, bool base) {
    guiApp();
    Scene scene;
    BaseLayer layer;
    QImage target(static_cast<int>(1600 * pixelRatio), static_cast<int>(1000 * pixelRatio),
                  QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(pixelRatio);
    QPainter into(&target);
    const ContentKey key{1, QSizeF(1600, 1000), pixelRatio, scene.view->scale(), scene.view->offset()};
    auto draw = [&](QPainter& p) {
        if (base)
            layer.draw(p, scene.model, *scene.view);
        else
            VectorLayer::draw(p, scene.model, *scene.view);
    };
    // The first base draw builds the toolpath previews; later ones draw them from the cache.
    std::optional<CanvasLayer> first;
    CanvasLayers::drawLayer(first, key, into, {}, draw);
    state.counters["first draw ms"] = first ? first->drawTime * 1000 : 0;
    double total = 0;
    for (auto _ : state) {
        std::optional<CanvasLayer> cached;
        CanvasLayers::drawLayer(cached, key, into, {}, draw);
        total += cached ? cached->drawTime : 0;
    }
    state.counters["layer ms"] = total * 1000 / static_cast<double>(state.iterations());
    state.counters["over 4 ms"] = total / static_cast<double>(state.iterations()) > CanvasLayers::slowLayerSeconds;
}

void BM_BaseLayer(benchmark::State& state) { runLayer(state, true); }
BENCHMARK(BM_BaseLayer)->Unit(benchmark::kMillisecond);

void BM_VectorLayer(benchmark::State& state) { runLayer(state, false); }
BENCHMARK(BM_VectorLayer)->Unit(benchmark::kMillisecond);

} // namespace
