// The toolpath editor's background work: the picture preview of an 8192-pixel
// picture at 1000 and 3000 dots, a slider change until the new picture shows,
// and the V-carve pass depths of the benchmark sign, each with the longest
// stall of the main thread while it ran (a 1 ms timer probe; goal: none over
// 16 ms).

#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include "BenchSupport.h"
#include "VCarveSign.h"
#include "QuarnCore/Laser/LaserImagePreview.h"
#include "QuarnCore/Laser/LaserImageStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathDefaults.h"
#include "QuarnUI/model/LaserImagePreviewModel.h"
#include "QuarnUI/model/MainQueue.h"

using namespace quarn;

namespace {

// Times each event the main thread handles (a render landing is one), so the
// longest handler shows apart from what the machine's load adds to the probe.
class TimedApp : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        QElapsedTimer t;
        t.start();
        const bool handled = QCoreApplication::notify(receiver, event);
        longestNs = std::max(longestNs, t.nsecsElapsed());
        return handled;
    }
    qint64 longestNs = 0;
};

TimedApp& benchApp() {
    static int argc = 1;
    static char name[] = "ToolpathEditorBench";
    static char* argv[] = {name, nullptr};
    static auto* app = new TimedApp(argc, argv);
    return *app;
}

// A soft gradient with detail, 8192 x 4096 pixels, over a 400 x 200 mm frame.
const LaserImagePreviewModel::Picture& bigPicture() {
    static const LaserImagePreviewModel::Picture picture = [] {
        QImage image(8192, 4096, QImage::Format_Grayscale8);
        for (int y = 0; y < image.height(); ++y) {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x) line[x] = uchar((x / 32 + y / 16 + (x * y) % 7) & 0xff);
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        PlacedImage placed;
        placed.id = Uuid::random();
        placed.frameID = Uuid::random();
        placed.png = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        placed.name = "big.png";
        return LaserImagePreviewModel::Picture{placed, Rect2(0, 0, 400, 200)};
    }();
    return picture;
}

// The longest gap between ticks of a 1 ms timer while `running` holds.
struct StallProbe {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    StallProbe() {
        timer.setInterval(1);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    double worstMs() const { return double(worst) / 1e6; }
};

void BM_PicturePreview(benchmark::State& state) {
    const auto& picture = bigPicture();
    ParameterValues values;
    double peak = 0;
    for (auto _ : state) {
        peak = bench::peakMemoryOfMB([&] {
            benchmark::DoNotOptimize(LaserImagePreview::make(picture.image, picture.frame, values, state.range(0)));
        });
    }
    state.counters["peakMB"] = peak;
}
BENCHMARK(BM_PicturePreview)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SliderToShown(benchmark::State& state) {
    benchApp();
    MainQueue queue;
    LaserImagePreviewModel model(queue);
    const auto& picture = bigPicture();
    double stall = 0, handler = 0;
    int step = 0;
    for (auto _ : state) {
        ParameterValues values;
        values.set("contrast", 0.01 * (++step % 50));
        const std::int64_t shown = model.rendersShown();
        StallProbe probe;
        benchApp().longestNs = 0;
        model.refresh(picture, values, 3000, 6000, state.range(0) != 0);
        while (model.rendersShown() == shown) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        handler = std::max(handler, double(benchApp().longestNs) / 1e6);
        stall = std::max(stall, probe.worstMs());
    }
    // The peer: the same probe over an idle event loop for as long, which
    // shows what the machine's load alone does to the timer.
    double idle = 0;
    {
        StallProbe probe;
        QElapsedTimer wall;
        wall.start();
        const qint64 span = static_cast<qint64>(state.iterations()) * 1500;
        while (wall.elapsed() < span) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        idle = probe.worstMs();
    }
    state.counters["worstStallMs"] = stall;
    state.counters["x 16ms goal"] = stall / 16;
    state.counters["idleStallMs"] = idle;
    // The longest single piece of main-thread work while the render ran.
    state.counters["longestHandlerMs"] = handler;
    state.counters["handler x 16ms"] = handler / 16;
    state.counters["x idle"] = idle > 0 ? stall / idle : 0;
    state.counters["load"] = bench::loadAverage();
}
// 0: the 1000-dot preview; 1: full detail (3000 dots), the largest picture to take over.
BENCHMARK(BM_SliderToShown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_VCarvePassDepths(benchmark::State& state) {
    const bench::Sign s = bench::sign(0, false);
    for (auto _ : state) benchmark::DoNotOptimize(ToolpathDefaults::passDepths(s.vcarve, s.project));
    state.counters["load"] = bench::loadAverage();
}
BENCHMARK(BM_VCarvePassDepths)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
