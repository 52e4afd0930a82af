// Main-thread costs of the vector canvas tools: a node drag event on a
// 10,000-node path, the dimension drawing with 1,000 anchored dimensions in a
// 10,000-path project (through the anchor index and, as the peer, through a
// search of the paths per anchor, the two also in turns), the measure tool's
// anchor search per pointer move, and freehand smoothing of a 2,000-point
// stroke at mouse-up.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "QuarnKit/tests/fixtures/DesignFakes.h"
#include "QuarnVectorToolsPlugin/FreehandTools.h"
#include "QuarnVectorToolsPlugin/MeasureTool.h"
#include "QuarnVectorToolsPlugin/NodeEditTool.h"
#include "Turns.h"

namespace quarn {
namespace {

using testing::FakeCanvas;
using testing::FakeDesignHost;
using testing::RecordingGraphics;

std::vector<Vec2> ringPoints(int n, double r, Vec2 c) {
    std::vector<Vec2> out;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return out;
}

// Each iteration is one drag event of a node grabbed on a 10,000-node path;
// the goal is at most 8 ms.
void NodeDragEvent10k(benchmark::State& state) {
    FakeDesignHost host;
    FakeCanvas canvas(host);
    const Uuid id = host.add(VectorPath(Uuid::random(), ringPoints(10000, 500, {600, 600}), true));
    host.selected = {id};
    NodeEditTool tool;
    tool.activate(canvas);
    const Vec2 grabbed = host.path(id)->points()[0];
    tool.mouseDown(canvas.at(grabbed), canvas);
    if (tool.gesture() != NodeEditTool::Gesture::nodes) state.SkipWithError("no node was grabbed");
    double dx = 0;
    for (auto _ : state) {
        dx += 0.01;
        tool.mouseDragged(canvas.at(grabbed + Vec2{dx, 0}), canvas);
        benchmark::DoNotOptimize(host.doc.paths[0].points().data());
    }
    if (host.doc.paths[0].points()[0] == grabbed) state.SkipWithError("the node did not move");
    tool.mouseUp(canvas.at(grabbed), canvas);
}
BENCHMARK(NodeDragEvent10k)->Unit(benchmark::kMillisecond);

struct DimensionProject {
    FakeDesignHost host;
    FakeCanvas canvas{host};
    DimensionProject() {
        std::mt19937 random(3);
        std::uniform_real_distribution<double> at(0, 1000);
        std::vector<VectorPath> paths;
        for (int i = 0; i < 10000; ++i) {
            const Vec2 c{at(random), at(random)};
            paths.push_back(VectorPath(Uuid::random(), {c, c + Vec2{5, 0}, c + Vec2{5, 5}, c + Vec2{0, 5}}, true));
        }
        DimensionSet set;
        for (int i = 0; i < 1000; ++i) {
            const VectorPath& a = paths[std::size_t(random() % paths.size())];
            const VectorPath& b = paths[std::size_t(random() % paths.size())];
            set.items.push_back(Dimension{Uuid::random(), {a.points()[0], a.id, 0}, {b.points()[2], b.id, 2},
                                          Dimension::allKinds[i % 3], 10});
        }
        host.doc.paths.assign(std::move(paths));
        set.save(host.doc);
    }
};

void DimensionDrawIndexed(benchmark::State& state) {
    DimensionProject p;
    DimensionDecoration decoration;
    for (auto _ : state) {
        RecordingGraphics gc;
        p.canvas.labels.clear();
        decoration.draw(gc, p.canvas);
        benchmark::DoNotOptimize(gc.calls.size());
    }
}
BENCHMARK(DimensionDrawIndexed)->Unit(benchmark::kMillisecond);

// The peer: the same layouts with every anchor found by a search of the paths.
void DimensionLayoutsBySearch(benchmark::State& state) {
    DimensionProject p;
    for (auto _ : state) {
        const DimensionSet set = DimensionSet::load(p.host.doc);
        double sum = 0;
        for (const Dimension& d : set.items) sum += d.layout(p.host.doc).value;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(DimensionLayoutsBySearch)->Unit(benchmark::kMillisecond);

// The drawing through the index in turns with the layouts by search (which
// draw nothing); below 1, the index wins even with the drawing.
void DimensionDrawAgainstSearch(benchmark::State& state) {
    DimensionProject p;
    DimensionDecoration decoration;
    for (auto _ : state) {
        const bench::Turns t = bench::inTurns(
            9,
            [&] {
                RecordingGraphics gc;
                p.canvas.labels.clear();
                decoration.draw(gc, p.canvas);
                benchmark::DoNotOptimize(gc.calls.size());
            },
            [&] {
                const DimensionSet set = DimensionSet::load(p.host.doc);
                double sum = 0;
                for (const Dimension& d : set.items) sum += d.layout(p.host.doc).value;
                benchmark::DoNotOptimize(sum);
            });
        bench::reportTurns(state, "1,000 dimensions drawn through the anchor index", "layouts by a search of the paths",
                           1, t);
    }
}
BENCHMARK(DimensionDrawAgainstSearch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void MeasureAnchorSearch10k(benchmark::State& state) {
    DimensionProject p;
    MeasureTool tool;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> at(0, 1000);
    for (auto _ : state) {
        const Dimension::Anchor a = tool.anchor(p.canvas.at({at(random), at(random)}), p.canvas);
        benchmark::DoNotOptimize(a.point);
    }
}
BENCHMARK(MeasureAnchorSearch10k)->Unit(benchmark::kMillisecond);

// Mouse-up of a 2,000-point wobbly stroke with strong smoothing; the goal is at most 16 ms.
void FreehandSmoothing2000(benchmark::State& state) {
    std::vector<Vec2> stroke;
    for (int i = 0; i < 2000; ++i) {
        const double a = 2 * std::numbers::pi * 0.9 * i / 2000;
        const double r = 80 * (1 + 0.02 * std::sin(40 * a));
        stroke.push_back({100 + r * std::cos(a), 100 + r * std::sin(a)});
    }
    for (auto _ : state) {
        auto plain = FreehandTool::finish(stroke, 0.25, 0);
        auto smoothed = FreehandTool::finish(stroke, 0.25, 3);
        benchmark::DoNotOptimize(plain);
        benchmark::DoNotOptimize(smoothed);
    }
}
BENCHMARK(FreehandSmoothing2000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quarn
