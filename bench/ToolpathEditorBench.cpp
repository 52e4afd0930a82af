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

QCoreApplication& benchApp() {
    static int argc = 1;
    static char name[] = "ToolpathEditorBench";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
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
    double stall = 0;
    int step = 0;
    for (auto _ : state) {
        ParameterValues values;
        values.set("contrast", 0.01 * (++step % 50));
        const std::int64_t shown = model.rendersShown();
        StallProbe probe;
        model.refresh(picture, values, 3000, 6000, false);
        while (model.rendersShown() == shown) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        stall = std::max(stall, probe.worstMs());
    }
    state.counters["worstStallMs"] = stall;
    state.counters["load"] = bench::loadAverage();
}
BENCHMARK(BM_SliderToShown)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_VCarvePassDepths(benchmark::State& state) {
    const bench::Sign s = bench::sign(0, false);
    for (auto _ : state) benchmark::DoNotOptimize(ToolpathDefaults::passDepths(s.vcarve, s.project));
    state.counters["load"] = bench::loadAverage();
}
BENCHMARK(BM_VCarvePassDepths)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
