// Layers painted in tiles: a change repaints only the tiles it touches, and
// what those tiles show is exactly what a view drawing everything afresh shows.

#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QSemaphore>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QWheelEvent>

#include "QuarnCore/Geometry/Transform2D.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/canvas/LayerTiles.h"
#include "QuarnUI/canvas/Overlay.h"
#include "QuarnUI/canvas/ThinStroke.h"
#include "QuarnUI/canvas/VectorLayer.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/Canvas/CanvasFixture.h"
#include "QuarnVectorToolsPlugin/BooleanCommand.h"
#include "QuarnVectorToolsPlugin/OffsetCommand.h"

namespace quarn::testing {
namespace {

// A ring of 40 points, slightly wavy so no two rings are alike.
VectorPath wavyRing(double cx, double cy, int seed, bool closed) {
    std::vector<Vec2> points;
    for (int k = 0; k < 40; ++k) {
        const double a = 2 * std::numbers::pi * k / 40;
        const double r = 5 + 0.4 * std::sin(5 * a + seed);
        points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return VectorPath(Uuid::random(), std::move(points), closed);
}

// Rows of rings over a sheet, one in ten open (so it carries end dots).
Project ringSheet(double width, double height, int count) {
    Project p(canvasJob(width, height));
    for (int i = 0; i < count; ++i)
        p.paths.push_back(wavyRing(8 + (i % 100) * 12, 8 + (i / 100) * 15, i, i % 10 != 0));
    return p;
}

// What a view made afresh at another view's size, scale and offset shows.
QImage freshDraw(AppModel& model, const CanvasView& like, double pixelRatio,
                 QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
    CanvasView fresh(canvasFacets(model), nullptr);
    fresh.resize(like.size());
    fresh.setView(like.scale(), like.offset());
    return paintedCanvas(fresh, pixelRatio, format);
}

// Until the picture a moving view has painted ahead on the pool is whole and
// the view woken for it (a whole one may not have woken it yet).
void awaitPaintAhead(const CanvasView& view) {
    if (view.paintedAhead() != CanvasView::Ahead::none) view.awaitPaintedAhead(std::chrono::seconds(30));
}

// Past the stretch window, so the pending sharp redraw runs and is shown.
void settleOnScreen(ModelHarness& h, const CanvasView* view = nullptr) {
    h.clock.advance(1);
    if (view) awaitPaintAhead(*view);
    for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
    // The frames those asked for may leave layers painting on the pool.
    for (int round = 0; view && view->settling() && round < 4; ++round) {
        awaitSettling(*view);
        for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
    }
}

// What the window shows on the X server.
QImage onScreen(CanvasView& view) {
    return view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

Project withPathMoved(const Project& project, const Uuid& id, double dx, double dy) {
    Project moved = project;
    for (std::size_t i = 0; i < moved.paths.size(); ++i)
        if (moved.paths[i].id == id) {
            VectorPath& path = moved.paths.mutableAt(i);
            path = path.transformed(Transform2D::translation(dx, dy));
        }
    return moved;
}

// A picture settled at scale0 and offset0, over the backdrop, where the
// view's present scale and offset show it: a frame of the same size.
QImage keptWhereTheViewPutsIt(const CanvasView& view, const QImage& frame, double ratio, const QImage& settled,
                              double scale0, QPointF offset0) {
    QImage out(frame.size(), frame.format());
    out.setDevicePixelRatio(ratio);
    QPainter p(&out);
    const double r = view.scale() / scale0, H = view.height();
    p.fillRect(QRectF(0, 0, view.width(), H), view.colors().backdrop());
    p.translate(view.offset().x() - offset0.x() * r, H - r * H - (view.offset().y() - offset0.y() * r));
    p.scale(r, r);
    p.drawImage(QRectF(0, 0, view.width(), H), settled);
    return out;
}

// Hidden, so that only the test's own draws, at its pixel ratio, touch the layers.
struct CanvasTiles : CanvasFixture {
    CanvasTiles() : CanvasFixture(canvasJob(600, 400)) { view->hide(); }
    // Every layer counts as slower than 4 ms, so a moving view stretches it.
    void slowLayers() {
        view->layerTimer() = [](const std::function<void()>& draw) {
            draw();
            return 0.010;
        };
    }
    // The ring sheet drawn once with slow layers: the next zoom paints it ahead.
    void drawRingSheetSlowly(double ratio) {
        m().document().setProject(ringSheet(600, 400, 300));
        slowLayers();
        h.clock.advance(1);
        paintedCanvas(*view, ratio);
    }
};

TEST_F(CanvasTiles, AChangeRepaintsOnlyItsTilesAndThoseMatchAFreshDraw) {
    struct Case {
        const char* name;
        std::function<void(AppModel&, const Uuid& closed, const Uuid& open)> change;
    };
    const std::vector<Case> cases{
        {"drag a selected path",
         [](AppModel& m, const Uuid& closed, const Uuid&) {
             m.editing().setSelection({closed});
             m.document().setProject(withPathMoved(m.document().project(), closed, 3.3, -1.7));
         }},
        {"select a path", [](AppModel& m, const Uuid& closed, const Uuid&) { m.editing().setSelection({closed}); }},
        {"move an open path and its end dots",
         [](AppModel& m, const Uuid&, const Uuid& open) { m.document().setProject(withPathMoved(m.document().project(), open, -0.4, 2.5)); }},
        // A path onto a tile edge: both the tiles it left and those it reached repaint.
        {"move a path across tiles",
         [](AppModel& m, const Uuid& closed, const Uuid&) { m.document().setProject(withPathMoved(m.document().project(), closed, 60, 45)); }},
    };
    // First inside the stretch window of the fit, then after it: a change
    // under layers of the same view is recomposed by tiles on the pool
    // either way (the frame before it may be the first at its pixel ratio,
    // drawn in line).
    for (const bool composed : {false, true}) {
        if (composed) h.clock.advance(1);
        for (const double ratio : {1.0, 2.0})
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " at pixel ratio " + std::to_string(ratio) +
                             (composed ? ", composed" : ""));
                m().editing().setSelection({});
                m().document().setProject(ringSheet(600, 400, 800));
                const Uuid closed = (*m().document().project().paths)[122].id;
                const Uuid open = (*m().document().project().paths)[30].id;
                settle();
                paintedCanvas(*view, ratio);
                ASSERT_TRUE(view->vectorLayer());
                if (composed) {
                    EXPECT_TRUE(view->composedLastFrame());
                }
                const std::size_t all = LayerTiles::allTiles(view->vectorLayer()->image, view->vectorLayer()->tileOrigin).size();

                c.change(m(), closed, open);
                settle();
                const QImage shown = paintedCanvas(*view, ratio);
                ASSERT_TRUE(view->vectorLayer());
                EXPECT_TRUE(view->composedLastFrame());
                EXPECT_GT(view->vectorLayer()->tilesPainted, 0u);
                EXPECT_LT(view->vectorLayer()->tilesPainted, all / 4);

                CanvasView fresh(canvasFacets(m()), nullptr);
                fresh.resize(view->size());
                fresh.setView(view->scale(), view->offset());
                const QImage expected = paintedCanvas(fresh, ratio);
                ASSERT_TRUE(fresh.vectorLayer());
                EXPECT_EQ(fresh.vectorLayer()->tilesPainted, all);
                EXPECT_TRUE(view->vectorLayer()->image == fresh.vectorLayer()->image);
                EXPECT_TRUE(shown == expected);
                if (!composed) continue;
                // A view just panned draws its layers one by one: the same picture.
                CanvasView moving(canvasFacets(m()), nullptr);
                moving.resize(view->size());
                QWheelEvent pan(QPointF(500, 300), QPointF(500, 300), QPoint(1, 0), QPoint(0, 0), Qt::NoButton, {},
                                Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(&moving, &pan);
                moving.setView(view->scale(), view->offset());
                EXPECT_TRUE(paintedCanvas(moving, ratio) == expected);
                EXPECT_FALSE(moving.composedLastFrame());
            }
    }
}

TEST_F(CanvasTiles, ADifferentNumberOfStepsRepaintsEveryTile) {
    m().document().setProject(ringSheet(600, 400, 50));
    settle();
    paintedCanvas(*view, 1);
    const std::size_t all = LayerTiles::allTiles(view->vectorLayer()->image, view->vectorLayer()->tileOrigin).size();
    m().editing().addPaths({rectanglePath(10, 10, 5, 5)}, false, "Draw");
    settle();
    paintedCanvas(*view, 1);
    EXPECT_EQ(view->vectorLayer()->tilesPainted, all);
}

// A pan by whole pixels moves the layers' pixels and paints only what it
// uncovers and what changed; the picture is the one a fresh view draws.
TEST_F(CanvasTiles, APanByWholePixelsPaintsOnlyWhatItUncovers) {
    struct Case {
        const char* name;
        QPointF pan; // view points, y up
        bool movePath;
    };
    const std::vector<Case> cases{
        {"one point right", {1, 0}, false},
        {"three left and two up", {-3, 2}, false},
        {"across a tile row, down", {0, -137}, false},
        {"diagonal with a path moved in the same frame", {41, 29}, true},
    };
    h.clock.advance(1); // past the stretch window: the layers are composed
    for (const double ratio : {1.0, 2.0})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at pixel ratio " + std::to_string(ratio));
            m().editing().setSelection({});
            m().document().setProject(ringSheet(600, 400, 800));
            settle();
            paintedCanvas(*view, ratio);
            const std::size_t all = LayerTiles::allTiles(view->vectorLayer()->image, view->vectorLayer()->tileOrigin).size();
            view->setView(view->scale(), view->offset() + c.pan);
            if (c.movePath) m().document().setProject(withPathMoved(m().document().project(), (*m().document().project().paths)[122].id, 2.5, 1));
            settle();
            const QImage shown = paintedCanvas(*view, ratio);
            ASSERT_TRUE(view->vectorLayer() && view->baseLayer());
            EXPECT_TRUE(view->composedLastFrame());
            // The base kept its content: only the tiles the pan uncovered; the
            // vectors also the tiles the moved path left and reached.
            const QPoint by(static_cast<int>(c.pan.x() * ratio), static_cast<int>(-c.pan.y() * ratio));
            const std::size_t uncovered =
                LayerTiles::uncoveredByShift(view->baseLayer()->image, by, view->baseLayer()->tileOrigin).size();
            EXPECT_LT(uncovered, all);
            EXPECT_EQ(view->baseLayer()->tilesPainted, uncovered);
            EXPECT_GE(view->vectorLayer()->tilesPainted, uncovered);
            EXPECT_LE(view->vectorLayer()->tilesPainted, uncovered + (c.movePath ? 4 : 0));

            CanvasView fresh(canvasFacets(m()), nullptr);
            fresh.resize(view->size());
            fresh.setView(view->scale(), view->offset());
            const QImage expected = paintedCanvas(fresh, ratio);
            ASSERT_EQ(fresh.vectorLayer()->tilesPainted,
                      LayerTiles::allTiles(fresh.vectorLayer()->image, fresh.vectorLayer()->tileOrigin).size());
            // The tile edges moved with the pixels, to where a fresh view has them.
            EXPECT_EQ(view->vectorLayer()->tileOrigin, fresh.vectorLayer()->tileOrigin);
            // The moved outlines are mapped from the old view and moved: the
            // same coverage, but for rounding in the last bits.
            const int worst = pixelDifference(shown, expected).worst;
            EXPECT_LE(worst, 1);
        }
    // A pan by half a point is not whole pixels at ratio 1: everything repaints.
    settle();
    paintedCanvas(*view, 1);
    view->setView(view->scale(), view->offset() + QPointF(0.5, 0));
    paintedCanvas(*view, 1);
    EXPECT_EQ(view->vectorLayer()->tilesPainted, LayerTiles::allTiles(view->vectorLayer()->image, view->vectorLayer()->tileOrigin).size());
}

// A resize that keeps the view moves the kept pixels with the view's bottom
// edge and paints only the tiles that no whole tile of the old picture
// fills; the picture equals a fresh view's of the new size.
TEST_F(CanvasTiles, AResizeKeepingTheViewPaintsOnlyTilesItCannotCopy) {
    struct Case {
        const char* name;
        QSize size;
    };
    const std::vector<Case> cases{
        {"taller", {1000, 700}},
        {"narrower", {963, 600}},
        {"smaller both ways", {801, 517}},
        {"larger both ways", {1130, 655}},
    };
    h.clock.advance(1); // past the stretch window: the layers are composed
    m().document().setProject(ringSheet(600, 400, 800));
    for (const double ratio : {1.0, 2.0})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at pixel ratio " + std::to_string(ratio));
            view->resize(viewWidth, viewHeight);
            settle();
            paintedCanvas(*view, ratio);
            const QPointF offset = view->offset();
            view->resize(c.size);
            settle();
            const QImage shown = paintedCanvas(*view, ratio);
            ASSERT_TRUE(view->vectorLayer() && view->baseLayer());
            EXPECT_EQ(view->offset(), offset);
            const std::size_t all = LayerTiles::allTiles(view->baseLayer()->image, view->baseLayer()->tileOrigin).size();
            // The tiles at the pictures' edges repaint; at ratio 2 they are under half.
            const std::size_t most = ratio == 2 ? all / 2 : all - 1;
            EXPECT_LE(view->baseLayer()->tilesPainted, most);
            EXPECT_LE(view->vectorLayer()->tilesPainted, most);
            EXPECT_EQ(pixelDifference(shown, freshDraw(m(), *view, ratio)).changed, 0);
        }
}

TEST(CanvasTileGrid, AShiftOrAShiftedCopyMovesEveryPixelThatStaysInTheImage) {
    QImage image(700, 530, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] = qRgba(x & 255, y & 255, (x >> 8) | ((y >> 8) << 4), 255);
    for (const QPoint by : {QPoint(3, 0), QPoint(-5, 0), QPoint(0, 70), QPoint(0, -130), QPoint(7, -300),
                            QPoint(-256, 65), QPoint(1, 1), QPoint(-699, 529)}) {
        SCOPED_TRACE(std::to_string(by.x()) + ", " + std::to_string(by.y()));
        // In place, and copied moved into other pixels (a picture on show stays as it was).
        QImage moved = image.copy();
        LayerTiles::shift(moved, by);
        QImage copied(image.size(), image.format());
        copied.fill(Qt::transparent);
        const QImage shown = image.copy();
        LayerTiles::copyShifted(shown, copied, by);
        EXPECT_EQ(shown, image);
        for (const QImage* result : {&moved, &copied}) {
            int wrong = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const int fromX = x - by.x(), fromY = y - by.y();
                    if (fromX < 0 || fromY < 0 || fromX >= image.width() || fromY >= image.height()) continue;
                    if (result->pixel(x, y) != image.pixel(fromX, fromY)) ++wrong;
                }
            EXPECT_EQ(wrong, 0) << (result == &moved ? "shifted" : "copied");
        }
        // What nothing moved into is named for repainting, one rectangle a tile.
        QRegion left(image.rect());
        left -= QRegion(QRect(QPoint(std::max(0, by.x()), std::max(0, by.y())),
                              QSize(image.width() - std::abs(by.x()), image.height() - std::abs(by.y()))));
        const std::vector<QRect> uncovered = LayerTiles::uncoveredByShift(image, by);
        QRegion named;
        for (const QRect& r : uncovered) {
            EXPECT_EQ(r.x() / LayerTiles::tileSize, r.right() / LayerTiles::tileSize);
            EXPECT_EQ(r.y() / LayerTiles::tileSize, r.bottom() / LayerTiles::tileSize);
            named += r;
        }
        EXPECT_TRUE((left - named).isEmpty());
    }
}

// A paint started on the pool returns while its tiles are still painted, so
// the canvas can list the next layer meanwhile; once waited for, the picture
// is what a paint done at once gives, though the picture and the steps were
// moved to their new owners in between, as a redrawn layer moves them.
// Sixty overlapping rings in colour over a grey picture of several tiles.
LayerSteps ringSteps(int changed = -1) {
    LayerSteps steps;
    for (int k = 0; k < 60; ++k) {
        const QRectF box(11.0 * k + (k == changed ? 9 : 0), 7.0 * (k % 70), 40, 30);
        steps.push_back({box.adjusted(-2, -2, 2, 2),
                         [box, k](QPainter& p) {
                             p.setPen(QPen(QColor::fromHsv(k * 6, 200, 180), 2));
                             p.setBrush(QColor::fromHsv(k * 6, 120, 230, 128));
                             p.drawEllipse(box);
                         },
                         k == changed ? 0u : static_cast<std::uint64_t>(k + 1)});
    }
    return steps;
}

// A paint in line takes part in its own tiles: with every thread of the
// pools held in other work it still returns, with the picture it paints
// when the pools are free.
TEST(CanvasTileGrid, APaintInLineReturnsWhileThePoolsAreBusy) {
    canvasGuiApp();
    QImage idle(700, 530, QImage::Format_ARGB32_Premultiplied);
    const LayerSteps steps = ringSteps();
    LayerTiles::paint(idle, 1, idle.height(), steps, LayerTiles::allTiles(idle));
    QImage busy(idle.size(), idle.format());
    BusyPools pools;
    LayerTiles::paint(busy, 1, busy.height(), steps, LayerTiles::allTiles(busy));
    EXPECT_TRUE(pools.stillHeld());
    pools.release();
    EXPECT_TRUE(busy == idle);
}

// A paint on the pool over the pixels on show repaints only the tiles it is
// given, in a copy: the picture shown stays as it was, and the new one is
// the picture a whole paint of the new steps gives; so after its pixels
// moved along with a pan.
TEST(CanvasTileGrid, APaintInTheBackgroundOverThePictureOnShowLeavesItAsItWas) {
    canvasGuiApp();
    const int changed = 23;
    const LayerSteps before = ringSteps(), after = ringSteps(changed);
    for (const QPoint moved : {QPoint(), QPoint(37, -20)}) {
        SCOPED_TRACE(::testing::PrintToString(std::pair(moved.x(), moved.y())));
        QImage shown(700, 530, QImage::Format_ARGB32_Premultiplied);
        const double height = shown.height();
        LayerTiles::paint(shown, 1, height, before, LayerTiles::allTiles(shown));
        const QImage kept = shown.copy();
        // Points for pixels at ratio 1, y up.
        const QPointF stepShift(moved.x(), -moved.y());
        // The tile edges move with the pixels.
        auto wrap = [](int v) { return ((v % LayerTiles::tileSize) + LayerTiles::tileSize) % LayerTiles::tileSize; };
        const QPoint origin(wrap(moved.x()), wrap(moved.y()));
        QImage whole(shown.size(), shown.format());
        LayerTiles::paint(whole, 1, height, after, LayerTiles::allTiles(whole, origin), stepShift, origin);

        LayerTiles::Background::Layer layer;
        layer.image = shown;
        layer.steps = after;
        layer.stepShift = stepShift;
        layer.moved = moved;
        layer.origin = origin;
        std::vector<QRect> tiles = LayerTiles::changedTiles(shown, 1, height, before, after, stepShift, origin);
        const std::vector<QRect> uncovered = LayerTiles::uncoveredByShift(shown, moved, origin);
        tiles.insert(tiles.end(), uncovered.begin(), uncovered.end());
        layer.tiles = LayerTiles::mergedByTile(shown, tiles, origin);
        ASSERT_LT(layer.tiles->size(), LayerTiles::allTiles(shown, origin).size());
        std::vector<LayerTiles::Background::Layer> layers;
        layers.push_back(std::move(layer));
        QSemaphore done;
        auto paint = LayerTiles::paintInBackground(1, height, std::move(layers),
                                                   {QImage(shown.size(), QImage::Format_RGB32), {}, std::nullopt},
                                                   Qt::white, [&] { done.release(); });
        ASSERT_TRUE(done.tryAcquire(1, 30'000));
        ASSERT_TRUE(paint->finished());
        EXPECT_TRUE(shown == kept);
        EXPECT_EQ(pixelDifference(paint->layers()[0].image, whole).changed, 0);
    }
}

TEST(CanvasTileGrid, TilesMeetingARectangleCoverItsPixelsAndItsMargin) {
    QImage image(1000, 600, QImage::Format_ARGB32_Premultiplied);
    // A y-up rectangle at pixel scale 1 in a 600-point view: rows 600 - 310 … 600 - 300.
    const auto tiles = LayerTiles::tilesMeeting(image, 1, 600, QRectF(254, 300, 10, 10));
    // Columns 252…266 with the margin meet tiles 0 and 1; rows 288…302 only tile row 1.
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0], QRect(0, 256, 256, 256));
    EXPECT_EQ(tiles[1], QRect(256, 256, 256, 256));
    // The last column and row are cut at the image's edge.
    const auto corner = LayerTiles::tilesMeeting(image, 1, 600, QRectF(990, 0, 5, 5));
    ASSERT_EQ(corner.size(), 1u);
    EXPECT_EQ(corner[0], QRect(768, 512, 232, 88));
    EXPECT_TRUE(LayerTiles::tilesMeeting(image, 1, 600, QRectF(2000, 0, 5, 5)).empty());
}

// A large design at pixel ratio 2, where the outlines go through our own
// rasteriser, against the same view with every stroke left to QPainter: the
// same picture within the rasteriser's tolerance (a channel up to 12 levels
// apart, at most 1 % of the changed pixels more than 8).
TEST(CanvasLargeDesign, OurStrokesShowWhatQPaintersShow) {
    canvasGuiApp();
    ModelHarness h;
    h.m().document().setProject(ringSheet(1200, 800, 5000));
    auto draw = [&](bool ours) {
        ThinStroke::setEnabled(ours);
        CanvasView view(canvasFacets(h.m()), nullptr);
        view.resize(1600, 1000);
        view.zoomToFit();
        QImage image = paintedCanvas(view, 2);
        ThinStroke::setEnabled(true);
        return image;
    };
    const QImage ours = draw(true), qt = draw(false);
    CanvasFixture::saveShot(ours, "canvas-large-ratio2-our-strokes");
    CanvasFixture::saveShot(qt, "canvas-large-ratio2-qt-strokes");
    // A quarter of each, enlarged, to look at the lines themselves.
    CanvasFixture::saveShot(ours.copy(1200, 800, 400, 250).scaled(1600, 1000), "canvas-large-detail-our-strokes");
    CanvasFixture::saveShot(qt.copy(1200, 800, 400, 250).scaled(1600, 1000), "canvas-large-detail-qt-strokes");
    ASSERT_EQ(ours.size(), qt.size());
    const auto [changed, worst, overEight] = pixelDifference(ours, qt, 8);
    EXPECT_GT(changed, 0); // our rasteriser did draw
    EXPECT_LE(worst, 12);
    EXPECT_LE(overEight, changed / 100) << overEight << " of " << changed;
}

// The real window on a virtual X server (the canvas-on-screen test): a large
// design panned and a path dragged look exactly as a fresh offscreen draw.
TEST(CanvasOnScreen, APannedLargeDesignShowsWhatAFreshDrawShows) {
    canvasGuiApp();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    ModelHarness h;
    h.m().view().setShowDimensions(true);
    h.m().document().setProject(ringSheet(1200, 800, 5000));
    CanvasView view(canvasFacets(h.m()), nullptr);
    view.resize(1600, 1000);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto settleShown = [&] {
        // Past the stretch window, so the pending sharp redraw runs.
        settleOnScreen(h, &view);
        view.repaint();
        QCoreApplication::processEvents();
    };
    settleShown();
    // Pan with the right button, far enough not to open the menu.
    QTest::mousePress(&view, Qt::RightButton, {}, QPoint(800, 500));
    for (int i = 1; i <= 5; ++i) QTest::mouseMove(&view, QPoint(800 - 30 * i, 500 - 17 * i));
    QTest::mouseRelease(&view, Qt::RightButton, {}, QPoint(650, 415));
    settleShown();
    const Uuid dragged = (*h.m().document().project().paths)[2'550].id;
    h.m().editing().setSelection({dragged});
    h.m().document().setProject(withPathMoved(h.m().document().project(), dragged, 4, 3));
    // The pointer leaves, so neither picture carries a readout.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &leave);
    settleShown();

    const QImage screen = onScreen(view);
    const QImage expected = freshDraw(h.m(), view, 1, QImage::Format_RGB32);
    CanvasFixture::saveShot(screen, "canvas-on-screen");
    ASSERT_EQ(screen.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (screen.pixel(x, y) != expected.pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0);
}

// A paint on the pool is whole before it tells its owner, who takes its
// pictures as soon as it hears; a wait for it ends only once the owner has
// been told, so that whoever waited finds the frame it shows already asked
// for. A pool thread held between the two, as a loaded machine holds it:
TEST(CanvasTileGrid, AWaitForAPaintEndsOnlyOnceItsOwnerIsTold) {
    canvasGuiApp();
    LayerTiles::Background::Layer layer;
    layer.image = QImage(700, 530, QImage::Format_ARGB32_Premultiplied);
    layer.steps = ringSteps();
    std::vector<LayerTiles::Background::Layer> layers;
    layers.push_back(std::move(layer));
    QSemaphore telling, letGo;
    std::atomic<bool> told{false};
    auto paint = LayerTiles::paintInBackground(1, 530, std::move(layers),
                                               {QImage(700, 530, QImage::Format_RGB32), {}, std::nullopt}, Qt::white,
                                               [&] {
                                                   telling.release();
                                                   letGo.tryAcquire(1, 30'000);
                                                   told = true;
                                               });
    ASSERT_TRUE(telling.tryAcquire(1, 30'000));
    EXPECT_TRUE(paint->finished());
    EXPECT_FALSE(paint->waitFinished(std::chrono::milliseconds(0)));
    letGo.release();
    EXPECT_TRUE(paint->waitFinished(std::chrono::seconds(30)));
    EXPECT_TRUE(told);
}

// Sends a mouse event at a view point (y up), as the window would.
void sendMouse(CanvasView& view, QEvent::Type type, QPointF viewPoint, Qt::MouseButton button, Qt::MouseButtons held) {
    const QPointF at = view.widgetPoint(viewPoint);
    QMouseEvent event(type, at, view.mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &event);
}

// Frames that repaint only what changed, kept in one picture as the window's
// backing store keeps them, equal a whole render after every step: drags of
// a selected path, undo and redo, an edit away from the selection, the pointer moving over the rulers and the
// sheet, a marquee, other selections, pans, the rulers hidden and shown, a
// new sheet size.
TEST_F(CanvasTiles, FramesOfWhatChangedAddUpToAWholeRender) {
    constexpr double ratio = 2;
    m().document().setProject(ringSheet(600, 400, 300));
    m().view().setShowDimensions(true);
    view->zoomToFit();
    const std::vector<VectorPath> paths = m().document().project().paths.vector();
    h.clock.advance(1);
    QImage shown = paintedCanvas(*view, ratio);
    ASSERT_FALSE(view->prepareFrame(ratio).isEmpty());
    auto frame = [&](const char* step) {
        SCOPED_TRACE(step);
        h.clock.advance(1); // past any stretch window
        auto paintDirty = [&] {
            const QRegion dirty = view->prepareFrame(ratio);
            if (!dirty.isEmpty()) {
                QPainter painter(&shown);
                view->paintFrame(painter, dirty);
            }
            return dirty;
        };
        QRegion dirty = paintDirty();
        // Layers left painting on the pool ask for the frame they land in.
        if (view->settling()) {
            awaitSettling(*view);
            dirty += paintDirty();
        }
        const QImage whole = paintedCanvas(*view, ratio);
        const PixelDifference d = pixelDifference(shown, whole);
        EXPECT_EQ(d.changed, 0) << "worst channel " << d.worst;
        return dirty;
    };
    auto area = [](const QRegion& r) {
        double a = 0;
        for (const QRect& rect : r) a += static_cast<double>(rect.width()) * rect.height();
        return a;
    };
    const double widget = static_cast<double>(view->width()) * view->height();
    EXPECT_TRUE(frame("nothing changed").isEmpty());

    m().editing().setSelection({paths[150].id});
    frame("selected");
    const Project before = m().document().project();
    m().editing().beginLiveEdit();
    for (int k = 0; k < 4; ++k) {
        m().document().setProject(withPathMoved(m().document().project(), paths[150].id, 0.7, -0.4));
        const QRegion dirty = frame("a drag step");
        // Two tiles and the overlay near the path, not the window.
        EXPECT_GT(area(dirty), 0);
        EXPECT_LT(area(dirty), widget / 8);
    }
    m().editing().endLiveEdit(before);
    frame("drag ended");
    m().document().undo();
    frame("undone");
    m().document().redo();
    frame("redone");
    // Far from the selection and its overlay: only the layer's tiles tell.
    m().document().setProject(withPathMoved(m().document().project(), paths[10].id, 2.5, 1.5));
    frame("a path outside the selection moved");

    // The pointer over the sheet, then along both rulers.
    const auto [across, up] = Overlay::rulerBands(m().document().project().job, *view);
    for (QPointF at : {QPointF(300, 300), QPointF(310, 280), QPointF(400, across.center().y()),
                       QPointF(up.center().x(), 200), QPointF(up.center().x(), 230)}) {
        sendMouse(*view, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        const QRegion dirty = frame("pointer moved");
        EXPECT_LT(area(dirty), widget / 8);
    }
    // A marquee from an empty corner of the sheet.
    const QPointF corner = view->toView({590, 390});
    sendMouse(*view, QEvent::MouseButtonPress, corner, Qt::LeftButton, Qt::LeftButton);
    frame("marquee started");
    for (int k = 1; k <= 3; ++k) {
        sendMouse(*view, QEvent::MouseMove, corner - QPointF(40 * k, 25 * k), Qt::NoButton, Qt::LeftButton);
        frame("marquee grown");
    }
    sendMouse(*view, QEvent::MouseButtonRelease, corner - QPointF(120, 75), Qt::LeftButton, Qt::NoButton);
    frame("marquee released");
    m().editing().setSelection({paths[3].id, paths[299].id});
    frame("another selection");
    m().editing().setSelection({});
    frame("nothing selected");
    m().editing().setSelection({paths[42].id});
    frame("selected again");

    view->setView(view->scale(), view->offset() + QPointF(3, -2));
    frame("panned by whole points");
    view->setView(view->scale(), view->offset() + QPointF(0.25, 0));
    frame("panned by a fraction");
    m().view().setShowDimensions(false);
    frame("rulers hidden");
    m().document().setProject(withPathMoved(m().document().project(), paths[42].id, 1, 1));
    frame("moved without rulers");
    m().view().setShowDimensions(true);
    frame("rulers shown");
    m().document().mutate("Size", [](Project& p) { p.job.height = 380; });
    frame("a new sheet size");
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view.get(), &leave);
    frame("pointer left");

    // And a view made afresh shows the same.
    EXPECT_EQ(pixelDifference(shown, freshDraw(m(), *view, ratio)).changed, 0);
}

// The same in the real window on a virtual X server, where the platform's
// backing store keeps the pixels of the frames and shows only what each one
// repainted: after every step the screen shows what a whole render shows.
TEST(CanvasOnScreen, FramesOfWhatChangedShowWhatAWholeRenderShows) {
    canvasGuiApp();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    ModelHarness h;
    h.m().view().setShowDimensions(true);
    h.m().document().setProject(ringSheet(600, 400, 300));
    CanvasView view(canvasFacets(h.m()), nullptr);
    view.resize(1000, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto settleShown = [&] { settleOnScreen(h, &view); };
    int steps = 0;
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        settleShown();
        const QImage screen = onScreen(view);
        const QImage whole = paintedCanvas(view, 1, QImage::Format_RGB32);
        if (++steps == 6) CanvasFixture::saveShot(screen, "canvas-on-screen-frames");
        ASSERT_EQ(screen.size(), whole.size());
        EXPECT_EQ(pixelDifference(screen, whole).changed, 0);
    };
    // Straight to the view, with the buttons held said outright.
    auto mouse = [&](QEvent::Type type, Vec2 world, Qt::MouseButton button, Qt::MouseButtons held) {
        sendMouse(view, type, view.toView(world), button, held);
    };
    settleShown();
    check("shown");
    // Press the ring at (200, 23) on its outline, then drag it by small steps.
    const Vec2 grip{205, 23};
    mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    check("pressed");
    ASSERT_EQ(h.m().editing().selection().size(), 1u);
    const Rect2 was = h.m().editing().selectionBounds();
    for (int k = 1; k <= 4; ++k) {
        mouse(QEvent::MouseMove, grip + Vec2{4.0 * k, 3.0 * k}, Qt::NoButton, Qt::LeftButton);
        check("dragged");
    }
    mouse(QEvent::MouseButtonRelease, grip + Vec2{16, 12}, Qt::LeftButton, Qt::NoButton);
    check("released");
    EXPECT_GT(h.m().editing().selectionBounds().minX, was.minX + 10); // the drag moved it
    h.m().document().undo();
    check("undone");
    h.m().document().redo();
    check("redone");
    const Uuid away = (*h.m().document().project().paths)[10].id;
    h.m().document().setProject(withPathMoved(h.m().document().project(), away, 2.5, 1.5));
    check("a path outside the selection moved");
    // The pointer over the sheet and across the vertical ruler.
    const QRectF up = Overlay::rulerBands(h.m().document().project().job, view).second;
    for (QPointF p : {QPointF(500, 300), QPointF(520, 310), QPointF(up.center().x(), 250), QPointF(up.center().x(), 270)}) {
        sendMouse(view, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
        check("pointer moved");
    }
    // A pan with the right button, far enough not to open the menu.
    sendMouse(view, QEvent::MouseButtonPress, {500, 300}, Qt::RightButton, Qt::RightButton);
    for (int i = 1; i <= 3; ++i)
        sendMouse(view, QEvent::MouseMove, QPointF(500 - 20 * i, 300 - 10 * i), Qt::NoButton, Qt::RightButton);
    sendMouse(view, QEvent::MouseButtonRelease, {440, 270}, Qt::RightButton, Qt::NoButton);
    check("panned");
    h.m().editing().setSelection({});
    check("nothing selected");
}

// Turns of the wheel over the view's point `at` (y up): 120 a notch, as a
// plain mouse wheel sends them; negative notches zoom out.
// The ring sheet under a whole-sheet burn, slow, settled: its picture and view.
struct SettledSheet {
    QImage picture;
    double scale;
    QPointF offset;
};
void publishSheetBurn(AppModel& m, float level);
SettledSheet settleBurntRingSheet(CanvasTiles& t, double ratio) {
    t.m().document().setProject(ringSheet(600, 400, 300));
    publishSheetBurn(t.m(), 1);
    t.slowLayers();
    t.h.clock.advance(1);
    paintedCanvas(*t.view, ratio);
    return {paintedCanvas(*t.view, ratio), t.view->scale(), t.view->offset()};
}

void turnWheel(CanvasView& view, QPointF at, int notches) {
    const QPointF w = view.widgetPoint(at);
    QWheelEvent wheel(w, view.mapToGlobal(w), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
}

// While the wheel turns, slow layers show as the settled picture moved and
// scaled to where the new view puts its points, nearest pixels over the
// backdrop; once the view settles, the picture equals a fresh view's.
TEST_F(CanvasTiles, AWheelZoomShowsTheSettledPictureStretchedThenAFreshDraw) {
    constexpr double ratio = 2;
    m().document().setProject(ringSheet(600, 400, 300));
    slowLayers();
    for (const std::vector<int>& notches : std::vector<std::vector<int>>{{1}, {1, 1, 1}, {-1}, {-2, 1}}) {
        SCOPED_TRACE(::testing::PrintToString(notches));
        h.clock.advance(1);
        const QImage settled = paintedCanvas(*view, ratio);
        const double scale0 = view->scale();
        const QPointF offset0 = view->offset();
        for (const int n : notches) {
            turnWheel(*view, {310.5, 220.25}, n);
            const QImage moving = paintedCanvas(*view, ratio);
            // A view point v of the settled picture shows at offset + r (v - offset0) now.
            const double r = view->scale() / scale0;
            const double H = view->height();
            QImage expected(moving.size(), moving.format());
            expected.setDevicePixelRatio(ratio);
            {
                QPainter p(&expected);
                p.fillRect(QRectF(0, 0, view->width(), H), view->colors().backdrop());
                const double tx = view->offset().x() - offset0.x() * r;
                const double ty = view->offset().y() - offset0.y() * r;
                p.translate(tx, H - r * H - ty);
                p.scale(r, r);
                p.drawImage(QRectF(0, 0, view->width(), H), settled);
            }
            EXPECT_EQ(pixelDifference(moving, expected).changed, 0);
            EXPECT_TRUE(view->refreshPending());
            h.clock.advance(0.04);
        }
        EXPECT_NE(view->scale(), scale0);
        h.clock.advance(1);
        EXPECT_FALSE(view->refreshPending());
        awaitPaintAhead(*view);
        EXPECT_EQ(pixelDifference(paintedCanvas(*view, ratio), freshDraw(m(), *view, ratio)).changed, 0);
    }
}

// Holds the base layer's tile of a paint ahead that holds the device pixel
// `at`, on its pool thread, until let go.
struct HeldTile {
    QSemaphore reached, letGo;
    std::atomic<bool> first{true};
    // A frame painted meanwhile needs a thread besides the held one.
    const int threads = canvasPool().maxThreadCount();
    explicit HeldTile(QPoint at) {
        canvasPool().setMaxThreadCount(std::max(2, threads));
        LayerTiles::setBackgroundTileHook([this, at](std::size_t layer, const QRect& tile) {
            if (layer != 0 || !tile.contains(at) || !first.exchange(false)) return;
            reached.release();
            letGo.tryAcquire(1, 30'000);
        });
    }
    ~HeldTile() {
        letGo.release();
        LayerTiles::setBackgroundTileHook({});
        // Nothing of the paint may outlive the test that held it.
        canvasPool().waitForDone();
        canvasPool().setMaxThreadCount(threads);
    }
    bool held() { return reached.tryAcquire(1, 30'000); }
};

// A laser burn over the whole sheet, its power set by `level` (0 … 1), so that
// every tile of the base layer draws the burn's picture; at level 0 the
// result only travels, and burns nothing.
void publishSheetBurn(AppModel& m, float level) {
    const Project& project = m.document().project();
    if (project.toolpaths->empty()) {
        const auto strategy = ToolpathRegistry::shared().strategy("profile");
        ToolpathSpec spec = strategy->defaultSpec("Burn", Tool::defaults().front(), {(*project.paths)[0].id}, project.job);
        m.document().mutate("Toolpath", [&](Project& p) { p.toolpaths.mutate().push_back(spec); });
    }
    const ToolpathSpec& spec = m.document().project().toolpaths->back();
    ToolpathResult r;
    r.specID = spec.id;
    r.tool = spec.tool;
    r.tool.type = ToolType::laser;
    r.tool.laserPower = 1;
    r.tool.diameter = 0.5;
    const JobSetup& job = m.document().project().job;
    r.moves.push_back(Move(MoveKind::rapid, Vec3{0, 0, 0}));
    for (int row = 0; row * 8.0 <= job.height; ++row) {
        const double y = row * 8.0;
        const double x = row % 2 == 0 ? job.width : 0;
        Move line(MoveKind::feed, Vec3{x, y, 0});
        line.power = level * static_cast<float>(0.3 + 0.7 * (row % 3) / 2);
        r.moves.push_back(Move(MoveKind::rapid, Vec3{row % 2 == 0 ? 0 : job.width, y, 0}));
        if (level > 0) r.moves.push_back(line);
    }
    m.generation().publish(r, spec, m.document().project());
}

// A wheel step paints the picture of the view it leaves ahead on the pool, so
// that it is ready before the view settles. A frame after it is whole shows
// exactly what a fresh view shows, while the stretch window still runs; so
// does the settle after two quick steps, whether the first step's paint was
// still running or already whole when the second came.
TEST_F(CanvasTiles, AWheelStepPaintsTheSettledPictureAheadOfTheSettle) {
    constexpr double ratio = 2;
    m().document().setProject(ringSheet(600, 400, 300));
    publishSheetBurn(m(), 1);
    slowLayers();
    enum class First { one, held, whole };
    for (const First first : {First::one, First::held, First::whole}) {
        SCOPED_TRACE(static_cast<int>(first));
        h.clock.advance(1);
        paintedCanvas(*view, ratio);
        std::optional<HeldTile> hold;
        if (first == First::held) hold.emplace(QPoint(600, 400));
        turnWheel(*view, {310.5, 220.25}, 1);
        paintedCanvas(*view, ratio);
        // The paint starts after the frame, when the event loop turns.
        EXPECT_EQ(view->paintedAhead(), CanvasView::Ahead::none);
        h.clock.runPending();
        ASSERT_NE(view->paintedAhead(), CanvasView::Ahead::none);
        if (first == First::held) {
            ASSERT_TRUE(hold->held());
        }
        if (first == First::whole) awaitPaintAhead(*view);
        if (first != First::one) {
            turnWheel(*view, {200, 150}, 1);
            paintedCanvas(*view, ratio);
            // The first paint no longer stands for the view: dropped.
            EXPECT_EQ(view->paintedAhead(), CanvasView::Ahead::none);
            hold.reset();
            h.clock.runPending();
            ASSERT_NE(view->paintedAhead(), CanvasView::Ahead::none);
        }
        awaitPaintAhead(*view);
        ASSERT_EQ(view->paintedAhead(), CanvasView::Ahead::ready);
        // Still inside the stretch window: the picture painted ahead shows.
        EXPECT_EQ(pixelDifference(paintedCanvas(*view, ratio), freshDraw(m(), *view, ratio)).changed, 0);
        EXPECT_EQ(view->paintedAhead(), CanvasView::Ahead::none);
        EXPECT_TRUE(view->composedLastFrame());
        // And the settle that follows keeps it.
        h.clock.advance(1);
        EXPECT_EQ(pixelDifference(paintedCanvas(*view, ratio), freshDraw(m(), *view, ratio)).changed, 0);
    }
}

// The pictures kept for the next paint ahead are window-sized: a view at rest
// gives them back, and a view still turning keeps them.
TEST_F(CanvasTiles, APaintAheadsSparePicturesAreGivenBackOnceTheViewRests) {
    constexpr double ratio = 2;
    m().document().setProject(ringSheet(600, 400, 300));
    slowLayers();
    h.clock.advance(1);
    paintedCanvas(*view, ratio);
    for (int step = 0; step < 3; ++step) {
        turnWheel(*view, {310.5, 220.25}, 1);
        paintedCanvas(*view, ratio);
        h.clock.runPending();
        awaitPaintAhead(*view);
        paintedCanvas(*view, ratio);
        // Sooner than the rest period: kept for the next step.
        h.clock.advance(CanvasLayers::sparesKeptSeconds / 2);
        EXPECT_GT(view->sparePictures(), 0u) << step;
    }
    h.clock.advance(CanvasLayers::sparesKeptSeconds);
    EXPECT_EQ(view->sparePictures(), 0u);
    // Given back, the next step still settles on the exact picture.
    turnWheel(*view, {200, 150}, -1);
    paintedCanvas(*view, ratio);
    h.clock.runPending();
    awaitPaintAhead(*view);
    EXPECT_EQ(pixelDifference(paintedCanvas(*view, ratio), freshDraw(m(), *view, ratio)).changed, 0);
}

// Work the canvas gives its pool while a picture is painted ahead (a settled
// view's tiles, the pieces of a paint in line) waits for the tiles in hand.
TEST_F(CanvasTiles, APaintAheadGivesThePoolBackBetweenTiles) {
    constexpr double ratio = 2;
    drawRingSheetSlowly(ratio);
    QThreadPool& pool = canvasPool();
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(2);
    // Both threads held in the paint's first two tiles.
    QSemaphore in[2], go[2], ran;
    std::atomic<int> begun{0};
    LayerTiles::setBackgroundTileHook([&](std::size_t, const QRect&) {
        const int k = begun++;
        if (k < 2) {
            in[k].release();
            go[k].tryAcquire(1, 30'000);
        }
    });
    turnWheel(*view, {310.5, 220.25}, 1);
    paintedCanvas(*view, ratio);
    h.clock.runPending();
    ASSERT_TRUE(in[0].tryAcquire(1, 30'000) && in[1].tryAcquire(1, 30'000));
    int begunBefore = -1;
    pool.start([&] {
        begunBefore = begun;
        ran.release();
    });
    // The second thread ends its tile, then serves the waiting work.
    go[1].release();
    EXPECT_TRUE(ran.tryAcquire(1, 30'000));
    go[0].release();
    awaitPaintAhead(*view);
    const int begunInAll = begun;
    LayerTiles::setBackgroundTileHook({});
    pool.waitForDone();
    pool.setMaxThreadCount(threads);
    EXPECT_EQ(begunBefore, 2);
    EXPECT_GT(begunInAll, 100);
    h.clock.advance(1);
    EXPECT_EQ(pixelDifference(paintedCanvas(*view, ratio), freshDraw(m(), *view, ratio)).changed, 0);
}

// Qt's painter hands pieces of a large fill to its global pool and waits for
// them on the painting thread: with every thread of a paint ahead held in a
// tile, those threads are still free, and the main thread fills at once.
TEST_F(CanvasTiles, APaintAheadLeavesQtsOwnPoolFree) {
    constexpr double ratio = 2;
    drawRingSheetSlowly(ratio);
    QThreadPool& ours = canvasPool();
    QThreadPool& qts = *QThreadPool::globalInstance();
    const int oursBefore = ours.maxThreadCount();
    const int qtsBefore = qts.maxThreadCount();
    ours.setMaxThreadCount(2);
    qts.setMaxThreadCount(2);
    QSemaphore in, go;
    std::atomic<int> begun{0};
    LayerTiles::setBackgroundTileHook([&](std::size_t, const QRect&) {
        if (begun++ < 2) {
            in.release();
            go.tryAcquire(1, 30'000);
        }
    });
    turnWheel(*view, {310.5, 220.25}, 1);
    paintedCanvas(*view, ratio);
    h.clock.runPending();
    ASSERT_TRUE(in.tryAcquire(2, 30'000));
    QSemaphore ran;
    qts.start([&] { ran.release(); });
    const bool servedWhileHeld = ran.tryAcquire(1, 2'000);
    // A fill tall enough for Qt to split it among its threads.
    QImage big(2000, 2000, QImage::Format_ARGB32_Premultiplied);
    QPainter(&big).fillRect(big.rect(), QColor(200, 120, 40));
    go.release(2);
    if (!servedWhileHeld) ran.acquire();
    awaitPaintAhead(*view);
    LayerTiles::setBackgroundTileHook({});
    ours.waitForDone();
    qts.waitForDone();
    ours.setMaxThreadCount(oursBefore);
    qts.setMaxThreadCount(qtsBefore);
    EXPECT_TRUE(servedWhileHeld);
    EXPECT_EQ(big.pixel(1999, 1999), QColor(200, 120, 40).rgba());
}

// A path edited, or the laser burn replaced or taken away, while the picture
// is painted ahead: the settled picture is the new design's, never the one
// the paint was listed for; and the paint's tile held in the middle of its
// work while a frame lists the changed layer anew (which drops or replaces
// the burn's cached picture) reads only what it owns.
TEST_F(CanvasTiles, AModelChangeDuringAPaintAheadNeverShowsTheStalePicture) {
    constexpr double ratio = 2;
    struct Case {
        const char* name;
        std::optional<float> burn; // the new burn's level, else a path is edited
        bool frameWhileHeld;
    };
    for (const Case& c : {Case{"path, frame while held", std::nullopt, true}, Case{"path, no frame", std::nullopt, false},
                          Case{"burn replaced, frame while held", 0.4f, true}, Case{"burn replaced, no frame", 0.4f, false},
                          Case{"burn taken away, frame while held", 0.0f, true},
                          Case{"burn taken away, no frame", 0.0f, false}}) {
        SCOPED_TRACE(c.name);
        m().document().setProject(ringSheet(600, 400, 300));
        publishSheetBurn(m(), 1);
        makeView();
        view->hide();
        slowLayers();
        h.clock.advance(1);
        paintedCanvas(*view, ratio);
        // A tile in the sheet's middle, which draws the burn.
        std::optional<HeldTile> hold(std::in_place, QPoint(1000, 600));
        turnWheel(*view, {310.5, 220.25}, -1);
        paintedCanvas(*view, ratio);
        h.clock.runPending();
        ASSERT_TRUE(hold->held());
        const QImage before = freshDraw(m(), *view, ratio);
        if (c.burn) {
            publishSheetBurn(m(), *c.burn);
        } else {
            const Uuid edited = (*m().document().project().paths)[120].id;
            m().document().setProject(withPathMoved(m().document().project(), edited, 3, 2));
        }
        if (c.frameWhileHeld) paintedCanvas(*view, ratio);
        hold.reset();
        h.clock.advance(1);
        awaitPaintAhead(*view);
        const QImage settled = paintedCanvas(*view, ratio);
        const QImage fresh = freshDraw(m(), *view, ratio);
        EXPECT_GT(pixelDifference(before, fresh).changed, 0); // the change shows
        EXPECT_EQ(pixelDifference(settled, fresh).changed, 0);
    }
}

// Content that changes under slow layers already painted for where the view
// is, within a moment of a wheel notch (a toolpath landing just after the
// zoom's picture): the frame shows the kept picture and paints nothing in
// line, and the new content lands from the pool whether or not the clock
// runs on.
TEST_F(CanvasTiles, AChangeUnderLayersOfThisViewLandsFromThePoolWithoutWaitingForTheClock) {
    constexpr double ratio = 2;
    settleBurntRingSheet(*this, ratio);
    turnWheel(*view, {310.5, 220.25}, 1);
    paintedCanvas(*view, ratio);
    h.clock.runPending();
    awaitPaintAhead(*view);
    QCoreApplication::processEvents();
    const QImage settled = oneFrame(*view, ratio);
    ASSERT_EQ(view->paintedAhead(), CanvasView::Ahead::none); // taken into the layers
    publishSheetBurn(m(), 0.3f);
    QCoreApplication::processEvents();
    const QImage first = oneFrame(*view, ratio);
    EXPECT_EQ(pixelDifference(first, settled).changed, 0);
    EXPECT_TRUE(view->settling());
    const QImage fresh = freshDraw(m(), *view, ratio);
    EXPECT_GT(pixelDifference(settled, fresh).changed, 0); // the change shows
    EXPECT_EQ(pixelDifference(paintedCanvas(*view, ratio), fresh).changed, 0);
}

// Content changing faster than a paint ahead can finish (estimates, results,
// a selection arriving after a zoom): the paint running is not thrown away
// for each newer revision, or none would ever land. It lands as painted,
// and the newest content follows, settled on the pool.
TEST_F(CanvasTiles, ChangesArrivingFasterThanAPaintAheadLetItLandThenShowTheNewest) {
    constexpr double ratio = 2;
    const auto [settled, scale0, offset0] = settleBurntRingSheet(*this, ratio);
    // Every paint's tile in the sheet's middle waits until let go.
    QSemaphore reached, letGo;
    std::atomic<bool> holding{true};
    const int threads = canvasPool().maxThreadCount();
    canvasPool().setMaxThreadCount(std::max(2, threads));
    LayerTiles::setBackgroundTileHook([&](std::size_t layer, const QRect& tile) {
        if (layer != 0 || !tile.contains(QPoint(1000, 600)) || !holding) return;
        reached.release();
        letGo.tryAcquire(1, 30'000);
    });
    turnWheel(*view, {310.5, 220.25}, -1);
    paintedCanvas(*view, ratio);
    h.clock.runPending();
    ASSERT_TRUE(reached.tryAcquire(1, 30'000));
    const QImage painting = freshDraw(m(), *view, ratio);
    constexpr int changes = 5;
    for (int i = 0; i < changes; ++i) {
        publishSheetBurn(m(), 0.2f + 0.1f * static_cast<float>(i));
        const QImage frame = oneFrame(*view, ratio);
        // Still the settled picture, where the zoom puts it.
        EXPECT_EQ(pixelDifference(frame, keptWhereTheViewPutsIt(*view, frame, ratio, settled, scale0, offset0)).changed, 0)
            << i;
        h.clock.runPending();
    }
    holding = false;
    letGo.release(changes + 1);
    awaitPaintAhead(*view);
    QCoreApplication::processEvents();
    const QImage landed = oneFrame(*view, ratio);
    EXPECT_EQ(pixelDifference(landed, painting).changed, 0);
    settleOnScreen(h, view.get());
    const QImage newest = freshDraw(m(), *view, ratio);
    EXPECT_GT(pixelDifference(painting, newest).changed, 0); // the changes show
    EXPECT_EQ(pixelDifference(paintedCanvas(*view, ratio), newest).changed, 0);
    LayerTiles::setBackgroundTileHook({});
    canvasPool().waitForDone();
    canvasPool().setMaxThreadCount(threads);
}

// With every thread of the window's pools held in a long job, the frames of
// a zoom, of a new toolpath's burn and of a path moved return at once: they
// show the last finished picture (scaled to where the zoom puts it) and
// paint nothing of the sheet themselves; once the pools are free the new
// picture lands, and it is exactly a fresh view's.
TEST_F(CanvasTiles, FramesReturnWithoutWaitingWhileThePoolsAreBusy) {
    constexpr double ratio = 2;
    struct Case {
        const char* name;
        std::function<void(CanvasTiles&)> change;
        bool zooms;
    };
    const std::vector<Case> cases{
        {"a wheel notch", [](CanvasTiles& t) { turnWheel(*t.view, {310.5, 220.25}, 1); }, true},
        {"a new burn", [](CanvasTiles& t) { publishSheetBurn(t.m(), 0.4f); }, false},
        {"a path moved",
         [](CanvasTiles& t) {
             const Project& p = t.m().document().project();
             t.m().document().setProject(withPathMoved(p, (*p.paths)[120].id, 3, 2));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m().document().setProject(ringSheet(600, 400, 300));
        publishSheetBurn(m(), 1);
        h.clock.advance(1);
        paintedCanvas(*view, ratio);
        const QImage settled = paintedCanvas(*view, ratio);
        const double scale0 = view->scale();
        const QPointF offset0 = view->offset();
        std::optional<BusyPools> busy(std::in_place);
        c.change(*this);
        h.clock.advance(1); // past the stretch window: the frame that redraws
        const QImage frame = oneFrame(*view, ratio);
        EXPECT_TRUE(busy->stillHeld());
        EXPECT_TRUE(view->settling());
        // The settled picture where the new view shows its points.
        const QImage expected = keptWhereTheViewPutsIt(*view, frame, ratio, settled, scale0, offset0);
        EXPECT_EQ(view->scale() != scale0, c.zooms);
        EXPECT_EQ(pixelDifference(frame, expected).changed, 0);
        busy.reset();
        const QImage shown = paintedCanvas(*view, ratio);
        EXPECT_FALSE(view->settling());
        const QImage fresh = freshDraw(m(), *view, ratio);
        EXPECT_GT(pixelDifference(frame, fresh).changed, 0); // the change shows
        EXPECT_EQ(pixelDifference(shown, fresh).changed, 0);
    }
}

// A toolpath landing as the wheel turns: the content and the view change in
// one stretch window, so no layer can be stretched, and the frame shows the
// settled picture where the new view puts it instead of drawing the layers
// itself while the pools are busy.
TEST_F(CanvasTiles, AWheelNotchAsTheContentChangesShowsTheSettledPicture) {
    constexpr double ratio = 2;
    const auto [settled, scale0, offset0] = settleBurntRingSheet(*this, ratio);
    std::optional<BusyPools> busy(std::in_place);
    publishSheetBurn(m(), 0.4f);
    turnWheel(*view, {310.5, 220.25}, 1);
    const QImage frame = oneFrame(*view, ratio); // inside the stretch window
    EXPECT_TRUE(busy->stillHeld());
    ASSERT_NE(view->scale(), scale0);
    EXPECT_EQ(pixelDifference(frame, keptWhereTheViewPutsIt(*view, frame, ratio, settled, scale0, offset0)).changed, 0);
    busy.reset();
    settleOnScreen(h, view.get());
    const QImage shown = paintedCanvas(*view, ratio);
    EXPECT_EQ(pixelDifference(shown, freshDraw(m(), *view, ratio)).changed, 0);
}

// The real window on a virtual X server: the frames shown while the wheel
// zooms a large design in and out are stretched, and what the window shows
// once the view settles is exactly a fresh offscreen draw; so is a resize
// after the zoom.
TEST(CanvasOnScreen, AWheelZoomSettlesOnWhatAFreshDrawShows) {
    canvasGuiApp();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    ModelHarness h;
    h.m().view().setShowDimensions(true);
    h.m().document().setProject(ringSheet(1200, 800, 5000));
    CanvasView view(canvasFacets(h.m()), nullptr);
    view.resize(1600, 1000);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto settleShown = [&] { settleOnScreen(h, &view); };
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        settleShown();
        // The pointer leaves, so neither picture carries a readout.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&view, &leave);
        settleShown();
        const QImage screen = onScreen(view);
        const QImage expected = freshDraw(h.m(), view, 1, QImage::Format_RGB32);
        CanvasFixture::saveShot(screen, std::string("canvas-on-screen-") + step);
        ASSERT_EQ(screen.size(), expected.size());
        EXPECT_EQ(pixelDifference(screen, expected).changed, 0);
    };
    settleShown();
    const double fitted = view.scale();
    // Notches 30 ms apart, each frame shown before the next.
    for (int i = 0; i < 4; ++i) {
        turnWheel(view, {700, 430}, 1);
        for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
        h.clock.advance(0.03);
    }
    EXPECT_GT(view.scale(), fitted);
    check("wheel-zoomed-in");
    for (int i = 0; i < 6; ++i) {
        turnWheel(view, {300, 700}, -1);
        for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
        h.clock.advance(0.03);
    }
    EXPECT_LT(view.scale(), fitted);
    check("wheel-zoomed-out");
    // Zoomed by the user, a resize keeps the view and copies what it can.
    const double zoomed = view.scale();
    view.resize(1400, 870);
    check("resized");
    EXPECT_EQ(view.scale(), zoomed);
}

// The vector layer's steps listed through the kept chunks and steps equal a
// listing from nothing after every kind of edit: a live drag step, undo and
// redo, a delete, a reorder, a layer move, a hidden layer, colours by layer,
// a changed selection, a pan and another pixel ratio.
TEST_F(CanvasTiles, KeptVectorStepsMatchAFreshListingAcrossEdits) {
    m().document().setProject(ringSheet(600, 400, 300));
    const std::vector<VectorPath> paths = m().document().project().paths.vector();
    VectorLayer::StepCache cache;
    double pixelRatio = 2;
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        const LayerSteps kept = VectorLayer::steps(m().document(), m().arrays(), m().editing(), m().layers(), *view, pixelRatio, view->offset(), &cache);
        const LayerSteps fresh = VectorLayer::steps(m().document(), m().arrays(), m().editing(), m().layers(), *view, pixelRatio, view->offset());
        ASSERT_EQ(kept.size(), fresh.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].key, fresh[i].key) << i;
            EXPECT_EQ(kept[i].bounds, fresh[i].bounds) << i;
        }
    };
    check("first");
    check("again");
    m().editing().setSelection({paths[70].id});
    check("selected");
    const Project before = m().document().project();
    m().editing().beginLiveEdit();
    for (int k = 0; k < 3; ++k) {
        m().document().setProject(withPathMoved(m().document().project(), paths[70].id, 0.5, 0));
        check("a drag step");
    }
    m().editing().endLiveEdit(before);
    m().document().undo();
    check("undone");
    m().document().redo();
    check("redone");
    m().editing().deleteSelection(std::nullopt, true);
    check("deleted");
    m().document().mutate("Reorder", [](Project& p) {
        std::vector<VectorPath> v = p.paths.vector();
        std::rotate(v.begin(), v.begin() + 100, v.end());
        p.paths.assign(v);
    });
    check("reordered");
    m().layers().addLayer();
    const Uuid added = m().document().project().layers->back().id;
    m().editing().setSelection({paths[10].id, paths[250].id});
    m().layers().moveSelectionToLayer(added);
    check("moved to a new layer");
    m().layers().setColorByLayerChoice(true);
    check("colours by layer");
    m().layers().setLayerFlag(added, false, std::nullopt);
    check("layer hidden");
    m().layers().setLayerFlag(added, true, std::nullopt);
    m().editing().setSelection({paths[200].id});
    check("shown, another selection");
    view->setView(view->scale(), view->offset() + QPointF(3, -2));
    check("panned");
    pixelRatio = 1;
    check("another pixel ratio");
    m().document().mutate("Open", [&](Project& p) {
        VectorPath& path = p.paths.mutableAt(5);
        path = VectorPath(path.id, path.points(), false);
    });
    check("a path opened");
}

// A pocket over most of the sheet, its passes 0.5 mm apart: a base layer
// whose every tile draws thousands of lines.
void publishLargePocket(AppModel& m, const Uuid& boundary) {
    const auto strategy = ToolpathRegistry::shared().strategy("pocket");
    const Project& project = m.document().project();
    ToolpathSpec spec = strategy->defaultSpec("Pocket", Tool::defaults().front(), {boundary}, project.job);
    m.document().mutate("Toolpath", [&](Project& p) { p.toolpaths.mutate().push_back(spec); });
    ToolpathResult r;
    r.specID = spec.id;
    r.tool = spec.tool;
    r.moves.push_back(Move(MoveKind::rapid, Vec3{20, 20, 5}));
    for (int row = 0; 20 + row * 0.5 <= 380; ++row) {
        const double y = 20 + row * 0.5;
        r.moves.push_back(Move(MoveKind::feed, Vec3{row % 2 == 0 ? 20.0 : 580.0, y, -3}));
        r.moves.push_back(Move(MoveKind::feed, Vec3{row % 2 == 0 ? 580.0 : 20.0, y, -3}));
    }
    m.generation().publish(r, spec, m.document().project());
}

// Undo and redo of every kind of edit, each step's layers settled on the
// pool while a paint event of a small part of the window runs (the
// translucent card over the canvas repainted as its text changes): the
// settle lands between the frame the event prepares and the picture it
// paints. The frames after it repaint every tile it changed, so the window
// kept as a backing store keeps it shows what a fresh view shows; so with
// the shapes selected or not, and with the pools busy under a large pocket
// until the event.
TEST_F(CanvasTiles, ASettleLandingInAPaintEventIsShownWhole) {
    constexpr double ratio = 1;
    Project start(canvasJob(600, 400));
    const VectorPath sheet = rectanglePath(15, 15, 570, 370);
    const VectorPath box = rectanglePath(100, 100, 120, 80);
    const VectorPath left = rectanglePath(300, 150, 100, 100), right = rectanglePath(350, 200, 100, 100);
    for (const VectorPath& path : {sheet, box, left, right}) start.paths.push_back(path);
    using Edit = std::function<void(CanvasTiles&)>;
    // A drag of four steps, each moving the path by `step` once more.
    auto live = [](const Uuid& id, const Transform2D& step, const char* label) {
        return [id, step, label](CanvasTiles& f) {
            f.m().editing().setSelection({id});
            const Project before = f.m().document().project();
            f.m().editing().beginLiveEditWithLabel(label);
            for (int k = 0; k < 4; ++k) {
                Project p = f.m().document().project();
                for (std::size_t i = 0; i < p.paths.size(); ++i)
                    if (p.paths[i].id == id) p.paths.mutableAt(i) = p.paths[i].transformed(step);
                f.m().document().setProject(p);
            }
            f.m().editing().endLiveEdit(before);
        };
    };
    // The side handle pulled out: wider about the left edge.
    const Transform2D wider = Transform2D::translation(100, 0)
                                  .concatenating(Transform2D::scale(1.3, 1))
                                  .concatenating(Transform2D::translation(-100, 0));
    const struct {
        const char* name;
        Edit edit;
    } edits[] = {
        {"add", [](CanvasTiles& f) { f.m().editing().addPaths({rectanglePath(60, 220, 150, 90)}, true, "Draw"); }},
        {"delete",
         [&](CanvasTiles& f) {
             f.m().editing().setSelection({box.id});
             f.m().editing().deleteSelection(std::nullopt, true);
         }},
        {"move", live(box.id, Transform2D::translation(35, 22.5), "Move")},
        {"side-handle resize", live(box.id, wider, "Resize")},
        {"nudge",
         [&](CanvasTiles& f) {
             f.m().editing().setSelection({box.id});
             for (int k = 0; k < 10; ++k) {
                 QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier);
                 QCoreApplication::sendEvent(f.view.get(), &press);
             }
         }},
        {"inspector transform",
         [&](CanvasTiles& f) {
             f.m().editing().setSelection({box.id});
             f.m().editing().transformSelection(Transform2D::translation(100, 100)
                                                    .concatenating(Transform2D::scale(1.8, 1.6))
                                                    .concatenating(Transform2D::translation(-100, -100)),
                                                "Resize");
         }},
        {"weld",
         [&](CanvasTiles& f) {
             f.m().editing().setSelection({left.id, right.id});
             f.m().editing().run(std::make_shared<BooleanCommand>(BooleanCommand::Kind::weld));
         }},
        {"offset",
         [&](CanvasTiles& f) {
             f.m().editing().setSelection({box.id});
             ParameterValues values;
             values.set(OffsetCommand::distance().key, 12.0);
             f.m().editing().run(std::make_shared<OffsetCommand>(), values);
         }},
    };
    const int threads = canvasPool().maxThreadCount();
    canvasPool().setMaxThreadCount(std::max(2, threads));
    for (const auto& edit : edits)
        for (bool selected : {false, true})
            for (bool busy : {false, true}) {
                SCOPED_TRACE(std::string(edit.name) + (selected ? ", selected" : ", nothing selected") +
                             (busy ? ", pools busy" : ""));
                m().document().setProject(start);
                if (busy) publishLargePocket(m(), sheet.id);
                view->zoomToFit();
                settleOnScreen(h, view.get());
                edit.edit(*this);
                if (!selected) m().editing().setSelection({});
                settleOnScreen(h, view.get());
                for (bool undo : {true, false}) {
                    SCOPED_TRACE(undo ? "undone" : "redone");
                    // The window as a backing store keeps it, the step's last frame shown.
                    QImage shown = paintedCanvas(*view, ratio);
                    const QImage before = shown;
                    view->prepareFrame(ratio);
                    ASSERT_TRUE(view->prepareFrame(ratio).isEmpty());
                    QRegion painted;
                    auto paint = [&](const QRegion& region) {
                        painted += region;
                        QPainter painter(&shown);
                        view->render(painter, region);
                    };
                    // The settle waits on a held tile, or behind the busy pools.
                    QSemaphore reached, letGo;
                    std::atomic<bool> holding{!busy};
                    LayerTiles::setBackgroundTileHook([&](std::size_t, const QRect&) {
                        if (!holding.exchange(false)) return;
                        reached.release();
                        letGo.tryAcquire(1, 30'000);
                    });
                    std::optional<BusyPools> pools;
                    if (busy) pools.emplace();
                    if (undo)
                        m().document().undo();
                    else
                        m().document().redo();
                    // The step's own frame starts the settle.
                    const QRegion first = view->prepareFrame(ratio);
                    if (!first.isEmpty()) paint(first);
                    ASSERT_TRUE(view->settling());
                    if (!busy) {
                        ASSERT_TRUE(reached.tryAcquire(1, 30'000));
                    }
                    // The card's paint event: its frame prepared, then the settle lands, then its picture.
                    const QRect card(view->widgetPoint(view->toView({160, 240})).toPoint(), QSize(220, 160));
                    QRegion asked = view->prepareFrame(ratio) - card;
                    ASSERT_FALSE(view->settledOnPool());
                    letGo.release();
                    pools.reset();
                    awaitSettling(*view);
                    ASSERT_TRUE(view->settledOnPool());
                    paint(card);
                    LayerTiles::setBackgroundTileHook({});
                    // The frames asked for after it, as the window's event loop would paint them.
                    for (int round = 0; round < 4; ++round) {
                        asked += view->prepareFrame(ratio);
                        if (asked.isEmpty()) break;
                        paint(asked);
                        asked = {};
                        awaitSettling(*view);
                    }
                    const QImage fresh = freshDraw(m(), *view, ratio);
                    int uncovered = 0;
                    for (int y = 0; y < fresh.height(); ++y)
                        for (int x = 0; x < fresh.width(); ++x)
                            if (before.pixel(x, y) != fresh.pixel(x, y) && !painted.contains(QPoint(x, y))) ++uncovered;
                    EXPECT_EQ(uncovered, 0) << "pixels the step changed that no frame repainted";
                    EXPECT_GT(pixelDifference(before, fresh).changed, 0); // the step shows
                    EXPECT_EQ(pixelDifference(shown, fresh).changed, 0);
                    settleOnScreen(h, view.get());
                }
            }
    canvasPool().waitForDone();
    canvasPool().setMaxThreadCount(threads);
}

} // namespace
} // namespace quarn::testing
