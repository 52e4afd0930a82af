#include <cmath>
#include <filesystem>
#include <map>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QThreadPool>
#include <QTest>
#include <QWheelEvent>

#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"
#include "QuarnCore/Project/MoveList.h"
#include "QuarnCore/Project/ResultTable.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/canvas/BaseLayer.h"
#include "QuarnUI/canvas/Overlay.h"
#include "QuarnUI/canvas/VectorLayer.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/Canvas/CanvasFixture.h"
#include "QuarnUI/tests/ToolpathEditor/PictureFixture.h"
#include "QuarnPlatform/Images/ReadPictures.h"
#include "QuarnPlatform/Reading/ReadingClient.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Arrays.h"

namespace quarn {
namespace {

using testing::canvasJob;
using testing::BusyPools;
using testing::CanvasFixture;
using testing::rectanglePath;

TEST(CanvasRulerText, LabelsDropTrailingZerosAndNegativeZero) {
    struct Case {
        double mm;
        Units units;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{12.5, Units::millimeters, "12.5"},
                                           {100, Units::millimeters, "100"},
                                           {25.4, Units::inches, "1"},
                                           {-50, Units::millimeters, "-50"},
                                           {-0.0001, Units::millimeters, "0"},
                                           {0, Units::millimeters, "0"},
                                           {3.175, Units::inches, "0.125"},
                                           {1.5875, Units::inches, "0.062"},
                                           {1000, Units::millimeters, "1000"}})
        EXPECT_EQ(Overlay::rulerLabel(c.mm, c.units), c.text) << c.mm;
}

TEST(CanvasRulerText, MajorTicksAndTickLengths) {
    // Grid 10 mm at scale 2.5: 25 points a step, labels every 4th.
    EXPECT_EQ(Overlay::majorEvery(25), 4);
    EXPECT_EQ(Overlay::majorEvery(57.5), 1);
    EXPECT_EQ(Overlay::majorEvery(0.5), 100);
    EXPECT_DOUBLE_EQ(Overlay::tickLength(8, 4), 12.1);
    EXPECT_DOUBLE_EQ(Overlay::tickLength(-4, 4), 12.1);
    EXPECT_DOUBLE_EQ(Overlay::tickLength(2, 4), 7.7);
    EXPECT_DOUBLE_EQ(Overlay::tickLength(-2, 4), 7.7);
    EXPECT_NEAR(Overlay::tickLength(3, 4), 4.4, 1e-12);
    EXPECT_NEAR(Overlay::tickLength(7, 5), 4.4, 1e-12); // 5 / 2 = 2 in whole numbers: 7 is not a multiple
    EXPECT_DOUBLE_EQ(Overlay::tickLength(6, 5), 7.7);
}

TEST(CanvasRulerText, TheCursorReadoutIsRelativeToTheJobOrigin) {
    JobSetup job = canvasJob(200, 100);
    EXPECT_EQ(Overlay::cursorReadout({0, 0}, job), "X 0.00  Y 0.00 mm");
    job.xyOrigin = XYOrigin::center;
    EXPECT_EQ(Overlay::cursorReadout({50, 80}, job), "X -50.00  Y 30.00 mm");
    job = canvasJob(200, 100, Units::inches);
    job.xyOrigin = XYOrigin::topRight;
    EXPECT_EQ(Overlay::cursorReadout({200 - 25.4, 100}, job), "X -1.0000  Y 0.0000 in");
}

Move moveTo(MoveKind kind, double x, double y, double z) { return Move(kind, Vec3{x, y, z}); }

TEST(CanvasToolpathPaths, CutsAreSplitByShadeAndLengthAndRapidsSkipPureLifts) {
    JobSetup job = canvasJob(100, 100);
    job.safeZ = 5;
    ToolpathResult r;
    r.moves.push_back(moveTo(MoveKind::rapid, 0, 0, 5));
    r.moves.push_back(moveTo(MoveKind::plunge, 0, 0, -2));
    for (int i = 1; i <= 9; ++i) r.moves.push_back(moveTo(MoveKind::feed, i, 0, -2));
    r.moves.push_back(moveTo(MoveKind::rapid, 9, 0, 5)); // lift only
    r.moves.push_back(moveTo(MoveKind::rapid, 20, 0, 5));
    const BaseLayer::ToolpathPaths paths = BaseLayer::makeToolpathPaths(r, job);
    // The plunge is a segment at the full depth (shade 15) that Qt keeps as no
    // element; seven feeds fill the path to 8 segments and the last two start a second.
    ASSERT_EQ(paths.cuts.size(), 2u);
    EXPECT_EQ(paths.cuts[0].first, 15);
    EXPECT_EQ(paths.cuts[0].second.elementCount(), 8); // move + 7 drawn lines
    EXPECT_EQ(paths.cuts[1].second.elementCount(), 3); // move + 2 lines
    ASSERT_EQ(paths.rapids.size(), 1u);
    EXPECT_EQ(paths.rapids[0].elementCount(), 2); // the lift drew nothing

    // Never below zero: a depth range of 0.1 and shade 0.
    ToolpathResult above;
    above.moves = {moveTo(MoveKind::feed, 0, 0, 1), moveTo(MoveKind::feed, 5, 0, 1)};
    const auto shallow = BaseLayer::makeToolpathPaths(above, job);
    ASSERT_FALSE(shallow.cuts.empty());
    EXPECT_EQ(shallow.cuts[0].first, 0);

    // Half depth: 16 · 0.5 = 8.
    ToolpathResult half;
    half.moves = {moveTo(MoveKind::feed, 0, 0, -4), moveTo(MoveKind::feed, 5, 0, -2), moveTo(MoveKind::feed, 9, 0, -2)};
    const auto halves = BaseLayer::makeToolpathPaths(half, job);
    // The move up to -2 still takes the deeper -4 of its start; only the next is at half.
    ASSERT_EQ(halves.cuts.size(), 2u);
    EXPECT_EQ(halves.cuts[0].first, 15);
    EXPECT_EQ(halves.cuts[1].first, 8);
}

// A pass that a deeper one retraces is painted over by it: of the passes of
// one line only the last two are drawn, whatever the count.
TEST(CanvasToolpathPaths, OnlyTheLastTwoPassesOfARetracedLineAreDrawn) {
    JobSetup job = canvasJob(100, 100);
    job.safeZ = 5;
    struct Case {
        int passes;
        std::vector<int> shades; // of the cut paths that draw lines, in order
    } cases[] = {{1, {15}}, {2, {8, 15}}, {3, {10, 15}}, {5, {12, 15}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passes);
        ToolpathResult r;
        r.moves.push_back(moveTo(MoveKind::rapid, 0, 0, 5));
        for (int pass = 1; pass <= c.passes; ++pass) {
            const double z = -2.0 * pass;
            r.moves.push_back(moveTo(MoveKind::plunge, 0, 0, z));
            for (const auto& [x, y] : {std::pair{10, 0}, {10, 10}, {0, 10}, {0, 0}}) r.moves.push_back(moveTo(MoveKind::feed, x, y, z));
        }
        // A line drawn once after the passes, in the last pass's path.
        r.moves.push_back(moveTo(MoveKind::feed, 5, 5, -2.0 * c.passes));
        const BaseLayer::ToolpathPaths paths = BaseLayer::makeToolpathPaths(r, job);
        std::vector<int> shades;
        int lines = 0;
        // A plunge is a cut Qt keeps no line of.
        for (const auto& [shade, path] : paths.cuts)
            if (path.elementCount() > 1) {
                shades.push_back(shade);
                lines += path.elementCount() - 1;
            }
        EXPECT_EQ(shades, c.shades);
        EXPECT_EQ(lines, 4 * std::min(c.passes, 2) + 1);
    }
}

// A result of many moves is made by the maker, off the painting thread, and
// shows only once its paths are back for the result they were asked for.
TEST(CanvasToolpathPaths, ALargeResultIsMadeByTheMakerAndShowsOnceItLands) {
    const JobSetup job = canvasJob(100, 100);
    struct Asked {
        Uuid id;
        std::string key;
        std::shared_ptr<const ToolpathResult> result;
    };
    std::vector<Asked> asked;
    BaseLayer layer({}, [&](const Uuid& id, std::string key, std::shared_ptr<const ToolpathResult> result, double) {
        asked.push_back({id, std::move(key), std::move(result)});
    });
    const Uuid id = Uuid::random();
    ToolpathResult big;
    for (std::size_t i = 0; i < BaseLayer::movesMadeInPlace; ++i)
        big.moves.push_back(moveTo(MoveKind::feed, double(i % 100), double(i / 100), -1));
    ResultTable results;
    results.set(id, big);
    EXPECT_EQ(layer.toolpathPaths(id, results.at(id), job, 1, results), nullptr);
    EXPECT_EQ(layer.toolpathPaths(id, results.at(id), job, 1, results), nullptr);
    ASSERT_EQ(asked.size(), 1u) << "asked once for one result";
    EXPECT_EQ(asked[0].result.get(), &results.at(id)) << "the table's own result, shared";

    // The result is replaced before its paths are back: those are for the old one.
    EXPECT_EQ(layer.toolpathPaths(id, results.at(id), job, 2, results), nullptr);
    ASSERT_EQ(asked.size(), 2u);
    const std::uint64_t landed = layer.landedOffThread();
    layer.toolpathPathsMade(id, asked[0].key, BaseLayer::makeToolpathPaths(*asked[0].result, job));
    EXPECT_EQ(layer.landedOffThread(), landed);
    EXPECT_EQ(layer.toolpathPaths(id, results.at(id), job, 2, results), nullptr);
    EXPECT_EQ(asked.size(), 2u);

    layer.toolpathPathsMade(id, asked[1].key, BaseLayer::makeToolpathPaths(*asked[1].result, job));
    EXPECT_EQ(layer.landedOffThread(), landed + 1);
    const BaseLayer::ToolpathPaths* shown = layer.toolpathPaths(id, results.at(id), job, 2, results);
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->cuts.empty());

    // A small one is made in place.
    const Uuid small = Uuid::random();
    ToolpathResult few;
    few.moves = {moveTo(MoveKind::feed, 0, 0, -1), moveTo(MoveKind::feed, 5, 0, -1)};
    results.set(small, few);
    EXPECT_NE(layer.toolpathPaths(small, results.at(small), job, 1, results), nullptr);
    EXPECT_EQ(asked.size(), 2u);
}

// Thousands of lines retraced pass after pass, some written with -0 on one
// pass and 0 on the next: each is drawn by its last two passes alone.
TEST(CanvasToolpathPaths, ThousandsOfRetracedLinesKeepTheirLastTwoPasses) {
    constexpr int lines = 3000, passes = 4;
    ToolpathResult r;
    r.moves.push_back(moveTo(MoveKind::rapid, 0, 0, 5));
    for (int pass = 1; pass <= passes; ++pass) {
        const double z = -1.0 * pass;
        const double zero = pass % 2 ? -0.0 : 0.0;
        r.moves.push_back(moveTo(MoveKind::plunge, zero, zero, z));
        for (int k = 0; k < lines / 2; ++k) {
            const double y = 0.25 * k;
            r.moves.push_back(moveTo(MoveKind::feed, 100, y, z));
            r.moves.push_back(moveTo(MoveKind::feed, zero, y + 0.25, z));
        }
        r.moves.push_back(moveTo(MoveKind::rapid, zero, zero, 5));
    }
    const BaseLayer::ToolpathPaths paths = BaseLayer::makeToolpathPaths(r, 5.0);
    std::map<int, int> linesByShade;
    // A plunge is a cut Qt keeps no line of.
    for (const auto& [shade, path] : paths.cuts)
        if (path.elementCount() > 1) linesByShade[shade] += path.elementCount() - 1;
    // The last two passes' shades (-3 and -4 of 4 mm), each line of them once.
    EXPECT_EQ(linesByShade, (std::map<int, int>{{12, lines}, {15, lines}}));
}

TEST(CanvasToolpathPaths, DepthShadesRunFromPaleToDeepBlue) {
    const auto& shades = BaseLayer::depthShades();
    EXPECT_NEAR(shades[0].hsvSaturationF(), 0.3671875, 0.005);
    EXPECT_NEAR(shades[0].valueF(), 0.9359375, 0.005);
    EXPECT_NEAR(shades[15].hsvSaturationF(), 0.8828125, 0.005);
    EXPECT_NEAR(shades[15].valueF(), 0.5140625, 0.005);
    EXPECT_NEAR(shades[7].alphaF(), 0.9, 0.005);
}

// Renders the canvas into an image as a paint event would.
QImage renderCanvas(CanvasView& view, double pixelRatio = 1) { return testing::paintedCanvas(view, pixelRatio); }

ToolpathSpec addProfileSpec(AppModel& m, const VectorPath& over) {
    const auto strategy = ToolpathRegistry::shared().strategy("profile");
    ToolpathSpec s = strategy->defaultSpec("Profile", Tool::defaults().front(), {over.id}, m.document().project().job);
    m.document().mutate("Create toolpath", [&](Project& p) { p.toolpaths.mutate().push_back(s); });
    return m.document().project().toolpaths->back();
}

void publishMoves(AppModel& m, const ToolpathSpec& spec, std::vector<Move> moves, bool laser = false) {
    ToolpathResult r;
    r.specID = spec.id;
    r.tool = spec.tool;
    if (laser) {
        r.tool.type = ToolType::laser;
        r.tool.laserPower = 1;
        r.tool.diameter = 0.2;
        for (Move& mv : moves) mv.power = 1.0f;
    }
    r.moves = std::move(moves);
    m.generation().publish(r, spec, m.document().project());
}

// Preview copies are drawn where their moves put them: each outline sits
// where the placed copy's own outline does, turned copies included.
TEST_F(CanvasFixture, ArrayPreviewCopiesAreDrawnWhereTheirMovesPutThem) {
    const VectorPath r = rectanglePath(100, 100, 30, 10);
    m().editing().addPaths({r}, false, "Draw");
    m().editing().setSelection({r.id});
    m().arrays().beginArray();
    ASSERT_TRUE(m().arrays().arrayDraft());
    Arrays::ArrayDraft draft = *m().arrays().arrayDraft();
    draft.settings.layout = ArrayLayoutKind::circle;
    draft.settings.count = 5;
    draft.settings.faceCentre = true;
    ASSERT_TRUE(m().arrays().previewArray(draft));
    const Arrays::ArrayPreview& preview = *m().arrays().arrayPreview();
    ASSERT_EQ(preview.paths.size(), 4u);
    const LayerSteps steps = VectorLayer::steps(m().document(), m().arrays(), m().editing(), m().layers(), *view, 1, QPointF());
    ASSERT_GE(steps.size(), preview.paths.size());
    const std::size_t first = steps.size() - preview.paths.size();
    std::optional<QSizeF> margin;
    for (std::size_t i = 0; i < preview.paths.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(preview.move(i), Transform2D::identity);
        const QRectF want =
            VectorLayer::outline(preview.placed(i), *view).translated(-view->offset()).controlPointRect();
        const QRectF got = steps[first + i].bounds;
        EXPECT_NEAR(got.center().x(), want.center().x(), 1e-6);
        EXPECT_NEAR(got.center().y(), want.center().y(), 1e-6);
        const QSizeF grown = got.size() - want.size();
        if (!margin) margin = grown;
        EXPECT_NEAR(grown.width(), margin->width(), 1e-6);
        EXPECT_NEAR(grown.height(), margin->height(), 1e-6);
    }
}

TEST_F(CanvasFixture, SelectingRedrawsTheVectorLayerButNotTheBase) {
    const VectorPath r = rectanglePath(100, 100, 50, 50);
    m().editing().addPaths({r}, false, "Draw");
    settle();
    renderCanvas(*view);
    ASSERT_TRUE(view->baseLayer() && view->vectorLayer());
    const ContentKey base = view->baseLayer()->key;
    const ContentKey vectors = view->vectorLayer()->key;

    m().editing().setSelection({r.id});
    renderCanvas(*view);
    EXPECT_EQ(view->baseLayer()->key, base);
    EXPECT_NE(view->vectorLayer()->key.revision, vectors.revision);

    m().document().mutate("Job", [](Project& p) { p.job.width = 500; });
    renderCanvas(*view);
    EXPECT_NE(view->baseLayer()->key.revision, base.revision);
}

TEST_F(CanvasFixture, SlowLayersStretchWhileMovingAndRedrawSharplyAfterwards) {
    view->layerTimer() = [](const std::function<void()>& draw) {
        draw();
        return 0.010; // slower than 4 ms
    };
    // A new sheet size redraws the layers, now timed as slow.
    m().document().mutate("Job", [](Project& p) { p.job.width = 610; });
    settle();
    renderCanvas(*view);
    const ContentKey drawn = view->baseLayer()->key;

    // Ten pans 50 ms apart: each only stretches; one refresh stays pending.
    for (int i = 0; i < 10; ++i) {
        QWheelEvent e(QPointF(500, 300), QPointF(500, 300), QPoint(1, 0), QPoint(0, 0), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &e);
        renderCanvas(*view);
        EXPECT_EQ(view->baseLayer()->key, drawn) << i;
        EXPECT_TRUE(view->refreshPending());
        h.clock.advance(0.05);
    }
    // A content change redraws the vector layer at once, even while moving.
    m().editing().addPaths({rectanglePath(10, 10, 5, 5)}, false, "Draw");
    settle();
    renderCanvas(*view);
    EXPECT_EQ(view->vectorLayer()->key.offset, view->offset());

    h.clock.advance(0.12);
    EXPECT_FALSE(view->refreshPending());
    renderCanvas(*view);
    EXPECT_EQ(view->baseLayer()->key.offset, view->offset());
}

TEST_F(CanvasFixture, CheapLayersRedrawAtOnceWhenPanned) {
    view->layerTimer() = [](const std::function<void()>& draw) {
        draw();
        return 0.001;
    };
    m().document().mutate("Job", [](Project& p) { p.job.width = 610; });
    settle();
    renderCanvas(*view);
    QWheelEvent e(QPointF(500, 300), QPointF(500, 300), QPoint(1, 0), QPoint(0, 0), Qt::NoButton, {},
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &e);
    renderCanvas(*view);
    EXPECT_EQ(view->baseLayer()->key.offset, view->offset());
    EXPECT_FALSE(view->refreshPending());
}

TEST_F(CanvasFixture, LayerBitmapsFollowThePixelScaleAndAZeroSizeDrawsDirectly) {
    struct Case {
        double ratio;
        int width;
    };
    for (const Case& c : std::vector<Case>{{1, 1000}, {2, 2000}, {6, 4000}}) {
        renderCanvas(*view, c.ratio);
        ASSERT_TRUE(view->baseLayer());
        EXPECT_EQ(view->baseLayer()->image.width(), c.width) << c.ratio;
        EXPECT_EQ(view->baseLayer()->image.height(), c.width * 600 / 1000) << c.ratio;
    }
    view->resize(0, 600);
    renderCanvas(*view);
    EXPECT_FALSE(view->baseLayer());
    EXPECT_FALSE(view->vectorLayer());
}

TEST_F(CanvasFixture, ARecomputedToolpathNeverShowsItsStalePreview) {
    const VectorPath r = rectanglePath(300, 300, 50, 50);
    m().editing().addPaths({r}, false, "Draw");
    const ToolpathSpec spec = addProfileSpec(m(), r);
    // Same move count and end points, different middle.
    publishMoves(m(), spec, {moveTo(MoveKind::feed, 100, 100, -1), moveTo(MoveKind::feed, 150, 100, -1),
                             moveTo(MoveKind::feed, 150, 150, -1)});
    settle();
    const std::uint64_t first = view->baseRevision();
    QImage before = renderCanvas(*view);
    const QPointF probe = view->toView({140, 100});

    publishMoves(m(), spec, {moveTo(MoveKind::feed, 100, 100, -1), moveTo(MoveKind::feed, 100, 150, -1),
                             moveTo(MoveKind::feed, 150, 150, -1)});
    settle();
    EXPECT_NE(view->baseRevision(), first);
    QImage after = renderCanvas(*view);
    // The old bottom edge no longer carries the cut colour (the bare sheet is
    // far more red than blue; half a pixel of deep blue already tips it).
    EXPECT_GT(blueExcessNear(before, probe), 15);
    EXPECT_LT(blueExcessNear(after, probe), 0);
}

TEST_F(CanvasFixture, HidingToolpathsRemovesTheirPreviews) {
    const VectorPath r = rectanglePath(100, 100, 50, 50);
    m().editing().addPaths({r}, false, "Draw");
    const ToolpathSpec spec = addProfileSpec(m(), r);
    publishMoves(m(), spec, {moveTo(MoveKind::feed, 100, 120, -1), moveTo(MoveKind::feed, 150, 120, -1)});
    settle();
    const QPointF probe = view->toView({125, 120});
    EXPECT_GT(blueExcessNear(renderCanvas(*view), probe), 15);
    m().view().setShowToolpaths(false);
    settle();
    EXPECT_LT(blueExcessNear(renderCanvas(*view), probe), 0);
}

TEST_F(CanvasFixture, PathsOnHiddenLayersAreNotDrawnAndOpenEndsGetDots) {
    VectorPath open(Uuid::random(), {{100, 100}, {200, 100}}, false);
    m().editing().addPaths({open}, false, "Draw");
    settle();
    const QColor end = renderCanvas(*view).pixelColor(atWorld({100, 100}));
    EXPECT_GT(end.red(), 200); // orange dot
    EXPECT_GT(end.green(), 100);
    EXPECT_LT(end.blue(), 80);

    const Uuid layer = m().document().project().layers->front().id;
    m().layers().setLayerFlag(layer, false, std::nullopt);
    settle();
    const QColor gone = renderCanvas(*view).pixelColor(atWorld({150, 100}));
    EXPECT_GT(gone.red(), 200); // the sheet colour, no black line
    EXPECT_GT(gone.green(), 200);
}

TEST_F(CanvasFixture, RulersWithTheOriginAtTheCentre) {
    JobSetup job = canvasJob(400, 300);
    job.xyOrigin = XYOrigin::center;
    m().view().setShowDimensions(true);
    m().document().setProject(Project(job));
    m().editing().addPaths({rectanglePath(150, 120, 100, 60)}, true, "Draw");
    view->zoomToFit();
    QTest::mouseMove(view.get(), atWorld({230, 170}));
    const QImage image = shot();
    saveShot(image, "canvas-rulers-centre-origin");
    // The origin tick in the horizontal band is red.
    const QPointF o = view->toView({200, 150});
    const double bandTop = view->offset().y() - Overlay::rulerInset;
    int red = 0;
    for (double y = bandTop - 10; y < bandTop - 1; y += 1) {
        const QColor c = pixel(image, {std::round(o.x()) + 0.5, y});
        if (c.red() > 200 && c.green() < 120) ++red;
    }
    EXPECT_GT(red, 3);
}

// The rulers painted on a pool thread and copied over show what rulers
// painted straight into the window show: two levels of rounding apart at
// most (the band's translucent fill is blended once, not under each tick),
// with the pointer's marks and the rotated labels, at pixel ratios 1 and 2.
TEST_F(CanvasFixture, RulersCopiedFromThePoolMatchRulersPaintedInPlace) {
    m().view().setShowDimensions(true);
    m().document().setProject(Project(canvasJob(400, 300)));
    m().editing().addPaths({rectanglePath(-30, 40, 60, 40)}, true, "Draw"); // reaches under the vertical ruler
    view->zoomToFit();
    QTest::mouseMove(view.get(), atWorld({120, 90}));
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage copied = renderCanvas(*view, ratio);
        Overlay::setRulersOnPool(false);
        const QImage direct = renderCanvas(*view, ratio);
        Overlay::setRulersOnPool(true);
        const auto [changed, worst, over] = testing::pixelDifference(copied, direct);
        EXPECT_LE(worst, 2) << changed << " pixels differ";
    }
}

// Inside a window, where the canvas sits away from the window's corner, the
// copied rulers land where rulers painted in place do, not shifted by the
// canvas's place in the window.
TEST_F(CanvasFixture, RulersCopiedFromThePoolStayOnTheSheetInsideAWindow) {
    m().view().setShowDimensions(true);
    m().document().setProject(Project(canvasJob(400, 300)));
    QWidget window;
    window.resize(viewWidth + 160, viewHeight + 70);
    view->setParent(&window);
    view->move(131, 47);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view->zoomToFit();
    const auto screenShot = [&] {
        view->repaint();
        QCoreApplication::processEvents();
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage copied = screenShot();
    Overlay::setRulersOnPool(false);
    const QImage direct = screenShot();
    Overlay::setRulersOnPool(true);
    saveShot(copied, "canvas-rulers-in-a-window");
    // Taken out before the window goes, which would delete it.
    view->setParent(nullptr);
    ASSERT_EQ(copied.size(), direct.size());
    const auto [changed, worst, over] = testing::pixelDifference(copied, direct);
    EXPECT_LE(worst, 2) << changed << " pixels differ";
}

// A shape off the sheet that crosses the rulers leaves them as they were:
// the drawing stops at the bands.
TEST_F(CanvasFixture, ShapesOffTheSheetStayOutOfTheRulers) {
    m().view().setShowDimensions(true);
    m().document().setProject(Project(canvasJob(400, 300)));
    view->zoomToFit();
    const QImage empty = renderCanvas(*view);
    // Across the vertical band to the left and the horizontal band below.
    m().editing().addPaths({rectanglePath(-80, 60, 79, 40), rectanglePath(60, -70, 50, 69)}, false, "Draw");
    const QImage drawn = renderCanvas(*view);
    saveShot(drawn, "canvas-rulers-shapes-off-the-sheet");
    const QPointF s0 = view->offset();
    const double outer = Overlay::rulerInset + Overlay::rulerBand;
    // Band interiors in view points (y up), a point in from their edges.
    const QRectF vertical(s0.x() - outer + 1, s0.y() + 1, Overlay::rulerBand - 2, 300 * view->scale() - 2);
    const QRectF horizontal(s0.x() + 1, s0.y() - outer + 1, 400 * view->scale() - 2, Overlay::rulerBand - 2);
    for (const QRectF& band : {vertical, horizontal}) {
        int differing = 0;
        for (double y = band.top(); y < band.bottom(); y += 1)
            for (double x = band.left(); x < band.right(); x += 1)
                if (pixel(drawn, {x, y}) != pixel(empty, {x, y})) ++differing;
        EXPECT_EQ(differing, 0) << band.x() << "," << band.y();
    }
    // The shapes are drawn where no ruler is.
    const QPointF edge = view->toView({-80, 80});
    bool shown = false;
    for (int d = -2; d <= 2; ++d) shown = shown || pixel(drawn, edge + QPointF(d, 0)) != pixel(empty, edge + QPointF(d, 0));
    EXPECT_TRUE(shown);
}

TEST_F(CanvasFixture, ToolpathPreviewsScreenshot) {
    m().view().setShowDimensions(true);
    const VectorPath r = rectanglePath(100, 100, 200, 150);
    const VectorPath l = rectanglePath(350, 100, 150, 150);
    m().editing().addPaths({r, l}, false, "Draw");
    const ToolpathSpec router = addProfileSpec(m(), r);
    std::vector<Move> moves{moveTo(MoveKind::rapid, 100, 100, 5)};
    for (int ring = 0; ring < 12; ++ring) {
        const double d = ring * 5, z = -0.5 * (ring + 1);
        moves.push_back(moveTo(MoveKind::plunge, 100 + d, 100 + d, z));
        moves.push_back(moveTo(MoveKind::feed, 300 - d, 100 + d, z));
        moves.push_back(moveTo(MoveKind::feed, 300 - d, 250 - d, z));
        moves.push_back(moveTo(MoveKind::feed, 100 + d, 250 - d, z));
        moves.push_back(moveTo(MoveKind::feed, 100 + d, 100 + d, z));
        moves.push_back(moveTo(MoveKind::rapid, 100 + d, 100 + d, 5));
        moves.push_back(moveTo(MoveKind::rapid, 105 + d, 105 + d, 5));
    }
    publishMoves(m(), router, moves);
    const ToolpathSpec laser = addProfileSpec(m(), l);
    std::vector<Move> burn{moveTo(MoveKind::rapid, 350, 100, 0)};
    for (int row = 0; row <= 600; ++row) {
        const double y = 100 + row * 0.25;
        burn.push_back(moveTo(MoveKind::rapid, 350, y, 0));
        burn.push_back(moveTo(MoveKind::feed, 350 + 150 * (row + 1) / 601.0, y, 0));
    }
    publishMoves(m(), laser, burn, true);
    settle();
    const QImage image = shot();
    saveShot(image, "canvas-toolpath-previews");
    auto darkBurn = [](QColor c) { return c.red() < 150 && c.green() < 130 && c.blue() < 110; };
    EXPECT_TRUE(darkBurn(pixel(image, view->toView({495, 247}))));
    EXPECT_FALSE(darkBurn(pixel(image, view->toView({495, 110}))));
}

// A placed photo's pixels are decoded on the pool: the paint that first meets
// the picture lists it without them, and the canvas draws it once they come.
TEST_F(CanvasFixture, APlacedPictureIsDecodedOnThePoolAndThenDrawn) {
    QImage photo(1500, 1000, QImage::Format_Grayscale8);
    photo.fill(20);
    const VectorPath frame = rectanglePath(100, 100, 150, 100);
    PlacedImage image;
    image.id = Uuid::random();
    image.frameID = frame.id;
    image.png = testing::pngBytes(photo);
    settle();
    const QPointF middle = view->toView({175, 150});
    const int sheet = qGray(pixel(renderCanvas(*view), middle).rgb());
    m().document().mutate("Place image", [&](Project& p) {
        p.paths.push_back(frame);
        p.images.mutate().push_back(image);
    });
    EXPECT_EQ(qGray(pixel(renderCanvas(*view), middle).rgb()), sheet) << "drawn before its pixels came back";
    const bool drawn = testing::waitUntil(m(), [&] { return qGray(pixel(renderCanvas(*view), middle).rgb()) < 80; });
    EXPECT_TRUE(drawn) << "the sheet's grey " << sheet;
}

// A placed picture whose reading program is held: the main thread goes on
// answering and painting, the frame shown without its picture; once the
// program is let go the canvas draws the picture as a fresh paint of it does.
TEST_F(CanvasFixture, APictureHeldByItsReaderLeavesTheCanvasPainting) {
    std::string pattern = (std::filesystem::temp_directory_path() / "held-reader-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    const auto cleanUp = qScopeGuard([&] {
        installInProcessReading();
        ReadingClient::install(nullptr);
        std::filesystem::remove_all(folder);
    });
    const auto asked = folder / "asked";
    const auto release = folder / "release";
    ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
    // The reading program, started once it says so and the test lets it go.
    const auto held = folder / "reader";
    std::ofstream(held) << "#!/bin/sh\n: > '" << asked.string() << "'\nread go < '" << release.string()
                        << "'\nexec '" << QUARN_READER_PROGRAM << "' \"$@\"\n";
    std::filesystem::permissions(held, std::filesystem::perms::owner_all);
    ReadingLimits limits;
    limits.wallSeconds = 10;
    (void)installReadingProgram(held.string(), limits);

    QImage photo(1500, 1000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(20 + x % 40, 30 + y % 50, 40));
    const VectorPath frame = rectanglePath(100, 100, 150, 100);
    PlacedImage image;
    image.id = Uuid::random();
    image.frameID = frame.id;
    image.png = testing::pngBytes(photo);
    settle();
    const QPointF middle = view->toView({175, 150});
    const QPointF edge = view->toView({100, 150});
    const QImage before = renderCanvas(*view);
    m().document().mutate("Place image", [&](Project& p) {
        p.paths.push_back(frame);
        p.images.mutate().push_back(image);
    });
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return std::filesystem::exists(asked); })) << "the picture was not read";
    settle();
    const QImage reading = renderCanvas(*view);
    EXPECT_EQ(pixel(reading, middle), pixel(before, middle)) << "a picture drawn before it was read";
    EXPECT_NE(pixel(reading, edge), pixel(before, edge)) << "its frame not drawn while it is read";

    // Opened without waiting: a program already ended for its time has no end open to let go.
    const int go = ::open(release.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(go, 0) << "the reading program was ended while the canvas waited for it";
    ASSERT_EQ(::write(go, "go\n", 3), 3);
    ::close(go);
    const auto drawn = [&](CanvasView& v) { return qGray(testing::paintedCanvas(v, 1).pixel(at(middle))) < 80; };
    EXPECT_TRUE(testing::waitUntil(m(), [&] { return drawn(*view); }));
    // A fresh paint reads the picture here, in process.
    installInProcessReading();
    CanvasView fresh(testing::canvasFacets(m()), nullptr);
    fresh.resize(viewWidth, viewHeight);
    fresh.show();
    EXPECT_TRUE(testing::waitUntil(m(), [&] { return drawn(fresh); }));
    EXPECT_EQ(renderCanvas(*view), renderCanvas(fresh));
}

// A picture engraving computed as the application computes it: the canvas
// draws its burn from the map made on the background pool and decodes none
// of the picture's lines on the main thread.
TEST_F(CanvasFixture, APicturesBurnIsDrawnWithoutDecodingItOnTheMainThread) {
    const Project photo = BenchmarkFixtures::laserPhoto(0.5).project;
    const Uuid id = photo.toolpaths->front().id;
    m().document().mutate("Photo", [&](Project& p) {
        p.paths = photo.paths;
        p.images = photo.images;
        p.toolpaths = photo.toolpaths;
    });
    settle();
    // The photo itself, whose pixels are decoded on the pool, drawn before the burn.
    renderCanvas(*view);
    backgroundPool().waitForDone();
    settle();
    const QImage bare = renderCanvas(*view);
    const std::size_t decodedBefore = MoveList::piecesDecodedOnThisThread();
    m().generation().compute(id);
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return m().generation().results().contains(id); }, 60));
    // Until the map comes the canvas draws no burn, and walks nothing for one.
    if (m().generation().burnMapPending(id)) renderCanvas(*view);
    m().generation().waitForFollowUps();
    settle();
    EXPECT_TRUE(m().generation().burnMap(id) != nullptr) << "made on the pool";
    const QImage burnt = renderCanvas(*view);
    EXPECT_EQ(MoveList::piecesDecodedOnThisThread(), decodedBefore)
        << "of " << m().generation().results().at(id).moves.spanCount() << " lines";
    // The burn shows over the picture's frame (10 to 85 mm by 10 to 60 mm) and nowhere else.
    const auto changed = [&](Vec2 from, Vec2 to) {
        const QPoint a = atWorld(from), b = atWorld(to);
        QRect area = QRect(a, b).normalized();
        return testing::pixelDifference(bare.copy(area), burnt.copy(area), 40).overLimit;
    };
    EXPECT_GT(changed({20, 20}, {75, 50}), 500);
    EXPECT_EQ(changed({200, 200}, {300, 300}), 0);
}


// A large result's paths are the canvas's own work: long jobs holding every
// thread of the window's background pool (an import, an export) do not keep
// the toolpath off the canvas.
TEST_F(CanvasFixture, ALargeResultsPathsLandWhileLongJobsHoldTheBackgroundPool) {
    const VectorPath over = rectanglePath(0, 0, 600, 400);
    m().editing().addPaths({over}, false, "Draw");
    const ToolpathSpec spec = addProfileSpec(m(), over);
    std::vector<Move> moves{moveTo(MoveKind::rapid, 0, 0, 5)};
    for (std::size_t k = 0; moves.size() < BaseLayer::movesMadeInPlace; ++k) {
        const double y = 0.1 * static_cast<double>(k);
        moves.push_back(moveTo(MoveKind::feed, k % 2 ? 0 : 600, y, -3));
        moves.push_back(moveTo(MoveKind::feed, k % 2 ? 0 : 600, y + 0.1, -3));
    }
    const QImage before = renderCanvas(*view);
    BusyPools busy({&backgroundPool()});
    publishMoves(m(), spec, std::move(moves));
    settle();
    EXPECT_TRUE(testing::settleUntil([&] { return !view->makingToolpathPaths(); }, 15'000));
    EXPECT_TRUE(busy.stillHeld());
    const QImage after = renderCanvas(*view);
    // The middle of the sheet turned the blue of a cut.
    const QColor was = before.pixelColor(viewWidth / 2, viewHeight / 2);
    const QColor now = after.pixelColor(viewWidth / 2, viewHeight / 2);
    EXPECT_GT(now.blue(), now.red() + 40) << now.name().toStdString() << " over " << was.name().toStdString();
    busy.release();
}

} // namespace
} // namespace quarn
