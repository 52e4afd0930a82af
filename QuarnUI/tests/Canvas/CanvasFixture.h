#pragma once

// A canvas of 1000 × 600 points on the offscreen platform over a headless
// model, with helpers that drive it through QTest in view points (y up).

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include <atomic>
#include <initializer_list>
#include <utility>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include "QuarnUI/canvas/CanvasView.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"

namespace quarn::testing {

inline QApplication& canvasGuiApp() {
    static int argc = 1;
    static char name[] = "UICanvasTests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct CanvasGui {
    CanvasGui() { canvasGuiApp(); }
};

// How far two pictures of one size are apart: pixels that differ, the largest
// difference of a channel, and pixels with a channel more than `over` apart.
struct PixelDifference {
    int changed = 0, worst = 0, overLimit = 0;
};
inline PixelDifference pixelDifference(const QImage& one, const QImage& other, int over = 255) {
    PixelDifference d;
    for (int y = 0; y < std::min(one.height(), other.height()); ++y)
        for (int x = 0; x < std::min(one.width(), other.width()); ++x) {
            const QRgb a = reinterpret_cast<const QRgb*>(one.constScanLine(y))[x];
            const QRgb b = reinterpret_cast<const QRgb*>(other.constScanLine(y))[x];
            if (a == b) continue;
            ++d.changed;
            const int channel = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                          std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            d.worst = std::max(d.worst, channel);
            if (channel > over) ++d.overLimit;
        }
    return d;
}

// One frame rendered as it returns, whatever is still painted on the pool.
inline QImage oneFrame(CanvasView& view, double pixelRatio, QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
    QImage image(static_cast<int>(view.width() * pixelRatio), static_cast<int>(view.height() * pixelRatio), format);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::black);
    QPainter p(&image);
    view.render(p);
    return image;
}

// The deadline only ends a wait whose paint never finishes.
inline void awaitSettling(const CanvasView& view) {
    if (view.settling()) view.awaitSettledOnPool(std::chrono::seconds(30));
}

// A frame, and when it left layers painting on the pool, the frame after
// they landed.
inline QImage paintedCanvas(CanvasView& view, double pixelRatio,
                            QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
    QImage image = oneFrame(view, pixelRatio, format);
    if (!view.settling()) return image;
    awaitSettling(view);
    return oneFrame(view, pixelRatio, format);
}

inline JobSetup canvasJob(double width, double height, Units units = Units::millimeters) {
    JobSetup job = Project::defaultJob();
    job.units = units;
    job.width = width;
    job.height = height;
    return job;
}

inline CanvasView::Facets canvasFacets(AppModel& m) {
    return {.plugins = m.plugins(), .settings = m.settings(), .clock = m.clock(), .toolpaths = m.toolpaths(),
            .generation = m.generation(), .imports = m.imports(), .document = m.document(), .texts = m.texts(),
            .arrays = m.arrays(), .editing = m.editing(), .layers = m.layers(), .messages = m.messages(),
            .view = m.view(), .changes = m};
}

struct CanvasFixture : ::testing::Test {
    CanvasGui gui; // before the model: the application must be a GUI one
    ModelHarness h;
    std::unique_ptr<CanvasView> view;

    static constexpr int viewWidth = 1000;
    static constexpr int viewHeight = 600;

    explicit CanvasFixture(JobSetup job = canvasJob(600, 400)) {
        h.m().view().setShowDimensions(false);
        h.m().document().setProject(Project(job));
        makeView();
    }
    void makeView() {
        view = std::make_unique<CanvasView>(canvasFacets(h.m()), nullptr);
        view->resize(viewWidth, viewHeight);
        view->show();
        settle();
    }
    AppModel& m() { return h.m(); }
    // The events of a change handled, and the layers that left painting on
    // the pool landed and shown.
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        awaitLayers();
    }
    void awaitLayers() {
        if (!view || !view->settling()) return;
        awaitSettling(*view);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    // View points (y up) to the widget's pixels.
    QPoint at(QPointF v) const { return view->widgetPoint(v).toPoint(); }
    QPoint atWorld(Vec2 w) const { return at(view->toView(w)); }

    void drag(Qt::MouseButton button, QPointF from, QPointF to, Qt::KeyboardModifiers mods = {}, int steps = 4) {
        QTest::mousePress(view.get(), button, mods, at(from));
        for (int i = 1; i <= steps; ++i) {
            const QPointF p = from + (to - from) * (static_cast<double>(i) / steps);
            QTest::mouseMove(view.get(), at(p));
        }
        QTest::mouseRelease(view.get(), button, mods, at(to));
        settle();
    }

    // The pixel covering a view point (y up).
    QColor pixel(const QImage& image, QPointF v) const {
        const QPointF w = view->widgetPoint(v);
        return image.pixelColor(static_cast<int>(std::floor(w.x())), static_cast<int>(std::floor(w.y())));
    }
    // The largest blue-over-red excess within `radius` points of a view point:
    // thin antialiased lines spread over neighbouring pixels.
    int blueExcessNear(const QImage& image, QPointF v, int radius = 2) const {
        int best = -255;
        for (int dx = -radius; dx <= radius; ++dx)
            for (int dy = -radius; dy <= radius; ++dy) {
                const QColor c = pixel(image, v + QPointF(dx, dy));
                best = std::max(best, c.blue() - c.red());
            }
        return best;
    }

    QImage shot() {
        settle();
        QImage image = view->grab().toImage();
        if (!view->settling()) return image;
        awaitLayers();
        return view->grab().toImage();
    }
    static void saveShot(const QImage& image, const std::string& name) {
        std::filesystem::path dir = std::filesystem::path(QUARN_SCREENSHOT_DIR);
        std::filesystem::create_directories(dir);
        image.save(QString::fromStdString((dir / (name + ".png")).string()));
    }
};

// Holds every thread of the given pools (the window's two by default) in a
// long job, as a model import or an export would, until let go.
struct BusyPools {
    QSemaphore started, letGo;
    std::atomic<bool> outwaited{false};
    std::vector<std::pair<QThreadPool*, int>> pools;
    int held = 0;
    explicit BusyPools(std::initializer_list<QThreadPool*> holding = {&backgroundPool(), &canvasPool()}) {
        for (QThreadPool* pool : holding) {
            pools.emplace_back(pool, pool->maxThreadCount());
            pool->setMaxThreadCount(2);
            for (int k = 0; k < 2; ++k, ++held)
                pool->start([this] {
                    started.release();
                    if (!letGo.tryAcquire(1, 20'000)) outwaited = true;
                });
        }
        started.acquire(held);
    }
    // Whether every job was still held when this was called.
    bool stillHeld() const { return !outwaited; }
    void release() {
        letGo.release(held);
        held = 0;
    }
    ~BusyPools() {
        release();
        for (auto [pool, threads] : pools) {
            pool->waitForDone();
            pool->setMaxThreadCount(threads);
        }
    }
};

} // namespace quarn::testing
