#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ViewRequests.h"
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <QLabel>
#include <QOpenGLWidget>
#include <QToolButton>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Laser/LaserCutStrategy.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/preview/CutAnimationBar.h"
#include "QuarnUI/preview/CutAnimationController.h"
#include "QuarnUI/preview/PreviewGLWidget.h"
#include "QuarnUI/preview/PreviewView.h"
#include "QuarnUI/tests/fixtures/SchemeSwitch.h"
#include "QuarnUI/tests/Preview/PreviewFixture.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/tests/fixtures/OutputViewFacets.h"

namespace quarn {
namespace {

using testing::PreviewJob;

// Holds spawned builds until the test runs them, on the test's thread.
struct GatedSpawn {
    std::shared_ptr<std::vector<std::function<void()>>> tasks = std::make_shared<std::vector<std::function<void()>>>();
    PreviewBuilds::Spawn spawn() {
        return [t = tasks](std::function<void()> task) { t->push_back(std::move(task)); };
    }
    void runAll() {
        auto pending = std::move(*tasks);
        tasks->clear();
        for (auto& t : pending) t();
    }
};

std::shared_ptr<PreviewMesh> tinyMesh(double width) {
    auto m = std::make_shared<PreviewMesh>();
    m->job.width = width;
    return m;
}

TEST(PreviewBuildPolicy, BurstsCollapseAndOnlyTheNewestIsShown) {
    ManualTaskQueue clock;
    GatedSpawn gate;
    PreviewBuilds builds(clock, gate.spawn());
    std::vector<double> shown;
    builds.onMesh = [&](std::shared_ptr<const PreviewMesh> m) { shown.push_back(m->job.width); };
    std::vector<const GenerationContext*> contexts;
    auto work = [&](double w) {
        return [&, w](const GenerationContext& c) {
            contexts.push_back(&c);
            return tinyMesh(w);
        };
    };

    EXPECT_TRUE(builds.request("a", ComputeBudget::mac(), work(1)));
    clock.advance(0.1);
    EXPECT_TRUE(builds.request("b", ComputeBudget::mac(), work(2)));
    EXPECT_FALSE(builds.request("b", ComputeBudget::mac(), work(3))) << "the same key starts nothing";
    clock.advance(0.29);
    EXPECT_TRUE(gate.tasks->empty()) << "still settling";
    clock.advance(0.02);
    ASSERT_EQ(gate.tasks->size(), 1u) << "two keys within 0.3 s start one simulation";
    EXPECT_TRUE(builds.building());

    // A newer key while "b" simulates: "b" finishes but is never shown.
    auto older = std::move(*gate.tasks);
    gate.tasks->clear();
    EXPECT_TRUE(builds.request("c", ComputeBudget::mac(), work(4)));
    older[0]();
    ASSERT_EQ(contexts.size(), 1u);
    EXPECT_TRUE(contexts[0] != nullptr);
    clock.advance(0);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(builds.building());
    clock.advance(0.3);
    gate.runAll();
    clock.advance(0);
    EXPECT_EQ(shown, std::vector<double>{4});
    EXPECT_FALSE(builds.building());
}

TEST(PreviewBuildPolicy, ANewerRequestCancelsTheRunningGeneration) {
    ManualTaskQueue clock;
    GatedSpawn gate;
    PreviewBuilds builds(clock, gate.spawn());
    bool sawCancel = false;
    builds.request("a", ComputeBudget::mac(), [&](const GenerationContext&) -> std::shared_ptr<PreviewMesh> {
        return nullptr;
    });
    clock.advance(0.3);
    ASSERT_EQ(gate.tasks->size(), 1u);
    auto first = std::move(*gate.tasks);
    gate.tasks->clear();
    builds.request("b", ComputeBudget::mac(), [](const GenerationContext&) { return tinyMesh(1); });
    // The older build's context is cancelled by now; a simulation checking it stops.
    builds.onMesh = [&](std::shared_ptr<const PreviewMesh>) { sawCancel = true; };
    first[0]();
    clock.advance(0);
    EXPECT_FALSE(sawCancel);
    EXPECT_TRUE(builds.building()) << "a cancelled build leaves the flag to its successor";
}

TEST(PreviewBuildPolicy, AForgottenBuildIsNeverShownAndItsKeyBuildsAgain) {
    ManualTaskQueue clock;
    GatedSpawn gate;
    PreviewBuilds builds(clock, gate.spawn());
    int shown = 0;
    builds.onMesh = [&](std::shared_ptr<const PreviewMesh>) { ++shown; };
    auto work = [](const GenerationContext&) { return tinyMesh(1); };
    ASSERT_TRUE(builds.request("a", ComputeBudget::mac(), work));
    clock.advance(PreviewBuilds::settleSeconds);
    ASSERT_EQ(gate.tasks->size(), 1u);
    builds.forget();
    EXPECT_FALSE(builds.building());
    EXPECT_TRUE(builds.builtKey().empty());
    gate.runAll();
    clock.advance(0);
    EXPECT_EQ(shown, 0) << "the mesh under way when the build was forgotten";
    EXPECT_TRUE(builds.request("a", ComputeBudget::mac(), work)) << "the same key builds again";
    clock.advance(PreviewBuilds::settleSeconds);
    gate.runAll();
    clock.advance(0);
    EXPECT_EQ(shown, 1);
}

TEST(PreviewBuildPolicy, SimulationStopsAtAResultBoundaryWhenCancelled) {
    PreviewBuildInput in;
    in.job.width = 100;
    in.job.height = 100;
    in.job.thickness = 10;
    in.quality = PreviewQuality::draft;
    ToolpathSpec s;
    s.tool = testing::previewMill();
    in.results = {testing::pocketMoves(s)};
    GenerationContext live;
    EXPECT_NE(simulatePreview(in, live), nullptr);
    GenerationContext cancelled;
    cancelled.cancel();
    EXPECT_EQ(simulatePreview(in, cancelled), nullptr);
}

// The view reserves GPU room as a build starts: the image exactly when no
// laser burns it, else no smaller than the burnt image; the surface's
// vertices exactly and at least its indices.
TEST(PreviewBuildPolicy, TheReservationHoldsWhatTheBuildMakes) {
    ToolpathSpec mill;
    mill.tool = testing::previewMill();
    ToolpathResult fill;
    fill.tool.type = ToolType::laser;
    fill.tool.diameter = 0.1;
    fill.tool.laserPower = 0.8;
    for (double y = 20; y <= 30; y += 0.2) {
        fill.moves.emplace_back(MoveKind::rapid, Vec3(20, y, 0));
        fill.moves.emplace_back(MoveKind::feed, Vec3(120, y, 0), 0.8f);
    }
    struct Case {
        const char* name;
        double width, height;
        PreviewQuality quality;
        std::vector<ToolpathResult> results;
        bool burns;
    };
    const std::vector<Case> cases = {
        {"uncut board", 300, 200, PreviewQuality::fast, {}, false},
        {"pocket and hole", 300, 200, PreviewQuality::best, {testing::pocketMoves(mill), testing::holeMoves(mill)}, false},
        {"a long board at the texture cap", 3000, 120, PreviewQuality::fast, {testing::pocketMoves(mill)}, false},
        {"a small board finer than the cap", 40, 25, PreviewQuality::draft, {}, false},
        {"a laser fill", 300, 200, PreviewQuality::fast, {testing::pocketMoves(mill), fill}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewBuildInput in;
        in.job.width = c.width;
        in.job.height = c.height;
        in.job.thickness = 18;
        in.quality = c.quality;
        in.results = c.results;
        const PreviewReservation room = previewReservation(in);
        GenerationContext live;
        const auto mesh = simulatePreview(in, live);
        ASSERT_NE(mesh, nullptr);
        if (c.burns) {
            EXPECT_GE(room.texture[0], mesh->textureWidth);
            EXPECT_GE(room.texture[1], mesh->textureHeight);
        } else {
            EXPECT_EQ(room.texture, (std::array<int, 2>{mesh->textureWidth, mesh->textureHeight}));
        }
        EXPECT_EQ(room.surface[0], mesh->positions.size());
        EXPECT_GE(room.surface[1], mesh->indices.size());
    }
}

struct ViewHarness {
    bool ready = (testing::shellApp(), true);
    PreviewJob job;
    GatedSpawn gate;
    std::unique_ptr<PreviewView> view;
    explicit ViewHarness(ComputeBudget budget = ComputeBudget::mac()) : job(budget) {
        view = std::make_unique<PreviewView>(testing::previewFacets(job.h.m()), nullptr, gate.spawn());
        view->resize(900, 600);
        view->show();
        testing::settle();
    }
    AppModel& m() { return job.h.m(); }
    // Lets the settle wait pass and the builds run.
    void finishBuilds() {
        job.h.clock.advance(PreviewBuilds::settleSeconds);
        gate.runAll();
        job.h.clock.advance(0);
    }
};

TEST(PreviewViewPolicy, QualityFromTheSettingAndTheBudget) {
    struct Case {
        const char* stored;
        bool preferFast;
        PreviewQuality expected;
    };
    const Case cases[] = {
        {"fast", false, PreviewQuality::fast}, {"best", true, PreviewQuality::best},
        {"draft", false, PreviewQuality::best}, {"draft", true, PreviewQuality::fast},
        {"gibberish", false, PreviewQuality::best}, {nullptr, true, PreviewQuality::fast},
    };
    for (const Case& c : cases) {
        ComputeBudget b = ComputeBudget::mac();
        b.preferFastPreview = c.preferFast;
        ViewHarness v(b);
        if (c.stored) v.job.h.settings.setValue(PreviewView::qualityKey, std::string(c.stored));
        EXPECT_EQ(v.view->chosenQuality(), c.expected) << (c.stored ? c.stored : "(none)");
        EXPECT_EQ(v.view->quality(), c.expected) << (c.stored ? c.stored : "(none)");
    }
}

TEST(PreviewViewPolicy, AReducedBudgetFallsToDraftAndComesBackWithARebuild) {
    ViewHarness v;
    v.finishBuilds();
    const int before = v.view->stockGeneration();
    const std::string bestKey = v.view->key();
    v.job.h.power->set(false, true);
    testing::settle();
    EXPECT_EQ(v.view->quality(), PreviewQuality::draft);
    EXPECT_NE(v.view->key(), bestKey);
    v.finishBuilds();
    v.job.h.power->set(false, false);
    testing::settle();
    EXPECT_EQ(v.view->quality(), PreviewQuality::best);
    v.finishBuilds();
    EXPECT_EQ(v.view->stockGeneration(), before + 2);
}

// Tiles of 160 × 200 mm with 10 mm overlap over the 300 × 200 board.
void tileTheJob(ViewHarness& v) {
    Project p = v.m().document().project();
    p.job.tiling.enabled = true;
    p.job.tiling.tileWidth = 160;
    p.job.tiling.tileHeight = 200;
    p.job.tiling.overlap = 10;
    v.m().document().setProject(p);
    v.job.publishAll();
    testing::settle();
}

TEST(PreviewViewPolicy, TilesOfAJobWithOneTile) {
    ViewHarness v;
    EXPECT_EQ(v.view->tileCount(), 1);
    EXPECT_FALSE(v.view->findChild<QWidget*>("previewTileRow")->isVisible());
    for (std::int64_t request : {0, -1, 3}) {
        v.view->setPreviewTile(request);
        EXPECT_EQ(v.view->effectiveTile(), 0) << request;
    }
}

TEST(PreviewViewPolicy, TiledJobShowsTheRowAndDimsTheOutside) {
    ViewHarness v;
    tileTheJob(v);
    ASSERT_GE(v.view->tileCount(), 2);
    EXPECT_TRUE(v.view->findChild<QWidget*>("previewTileRow")->isVisible());
    for (std::int64_t request : {std::int64_t{0}, std::int64_t{-1}, v.view->tileCount() + 1}) {
        v.view->setPreviewTile(request);
        EXPECT_EQ(v.view->effectiveTile(), 0) << request;
    }
    v.view->setPreviewTile(1);
    EXPECT_EQ(v.view->effectiveTile(), 1);
    EXPECT_NE(v.view->caption().find("Tile 1 of "), std::string::npos);

    // A request waiting in the model is taken when the view comes into view.
    const std::int64_t count = v.view->tileCount();
    struct Request {
        std::int64_t tile, shown;
    };
    for (const Request& r : {Request{2, 2}, Request{0, 0}, Request{-1, 0}, Request{count + 1, 0}}) {
        v.view->hide();
        v.m().view().setPreviewTileRequest(r.tile);
        v.view->show();
        EXPECT_EQ(v.view->previewTile(), r.shown) << r.tile;
        EXPECT_FALSE(v.m().view().previewTileRequest()) << "the request is taken";
    }
}

TEST(PreviewViewPolicy, SimulateDuringABuildHidesTheProgressAndKeepsTheBuild) {
    ViewHarness v;
    auto* progress = v.view->findChild<QLabel*>("previewProgress");
    ASSERT_TRUE(v.view->building());
    EXPECT_TRUE(progress->isVisible());
    v.view->findChild<QToolButton*>("previewSimulate")->click();
    EXPECT_TRUE(v.view->simulate());
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(v.view->building());
    const int before = v.view->stockGeneration();
    v.finishBuilds();
    EXPECT_EQ(v.view->stockGeneration(), before + 1);
}

TEST(PreviewViewPolicy, SelectionOnlyRebuildsTheDimensions) {
    ViewHarness v;
    v.finishBuilds();
    const int stock = v.view->stockGeneration();
    const int dims = v.view->dimensionsGeneration();
    const std::string key = v.view->key();
    v.m().editing().selectAll();
    testing::settle();
    EXPECT_EQ(v.view->key(), key);
    EXPECT_EQ(v.view->dimensionsGeneration(), dims + 1);
    v.finishBuilds();
    EXPECT_EQ(v.view->stockGeneration(), stock);
    EXPECT_FALSE(v.view->building());
}

// At 1280 x 800 with both sidebars open the view is about 730 wide: the
// caption beside the controls wraps and shows whole, every line in its room.
TEST(PreviewViewPolicy, ANarrowViewWrapsTheCaptionWhole) {
    ViewHarness v;
    auto* label = v.view->findChild<QLabel*>("previewCaption");
    ASSERT_NE(label, nullptr);
    const QString whole = QString::fromStdString(v.view->caption());
    ASSERT_TRUE(whole.contains("Drag to orbit, scroll to zoom.")) << whole.toStdString();
    for (int width : {900, 730, 560}) {
        SCOPED_TRACE(width);
        v.view->resize(width, 600);
        testing::settle();
        EXPECT_EQ(label->text().toStdString(), whole.toStdString());
        const QRect room = label->contentsRect();
        // The lines the words break into at this width, as a reader sees them.
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000),
                                                                Qt::TextWordWrap, whole);
        EXPECT_LE(needed.width(), room.width());
        EXPECT_LE(needed.height(), room.height()) << "the caption's last line is cut";
        // Nothing of it is hidden under the view's edge.
        const QRect shown(label->mapTo(v.view.get(), QPoint(0, 0)), label->size());
        EXPECT_TRUE(v.view->rect().contains(shown));
    }
}

// A preview made light and switched live to dark and back draws as one made in
// that scheme: its under-page colour, buttons and captions (with stale toolpaths, the orange Recalculate).
TEST(PreviewViewPolicy, FollowsALiveSchemeSwitch) {
    PreviewJob job(ComputeBudget::mac());
    GatedSpawn gate;
    job.h.m().document().mutate("Deeper", [](Project& p) { p.job.thickness += 1; });
    const QStringList faults = testing::liveSwitchFaults(
        [&] {
            auto view = std::make_unique<PreviewView>(testing::previewFacets(job.h.m()), nullptr, gate.spawn());
            view->resize(900, 600);
            view->show();
            testing::settle();
            return std::unique_ptr<QWidget>(std::move(view));
        },
        [] { testing::settle(); }, "preview-view");
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}

// A window holding an OpenGL widget, even a hidden one, composes all its
// repaints through OpenGL: the scene waits for the view to show.
TEST(PreviewViewPolicy, TheSceneIsMadeWhenTheViewFirstShows) {
    testing::shellApp();
    if (!PreviewGLWidget::openGLAvailable()) GTEST_SKIP() << "this platform has no OpenGL";
    PreviewJob job(ComputeBudget::mac());
    GatedSpawn gate;
    QWidget window;
    window.resize(900, 600);
    auto* view = new PreviewView(testing::previewFacets(job.h.m()), &window, gate.spawn());
    view->hide();
    window.show();
    testing::settle();
    EXPECT_EQ(window.findChild<QOpenGLWidget*>(), nullptr);
    view->resize(900, 600);
    view->show();
    testing::settle();
    EXPECT_NE(view->findChild<PreviewGLWidget*>("previewScene"), nullptr);
}

TEST(PreviewViewPolicy, WithoutOpenGLOneLineAndWorkingControls) {
    if (PreviewGLWidget::openGLAvailable()) GTEST_SKIP() << "this platform has OpenGL";
    ViewHarness v;
    auto* message = v.view->findChild<QLabel*>("previewNoOpenGL");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("The 3D preview needs OpenGL 3.3."));
    EXPECT_TRUE(message->isVisible());
    const bool dims = v.m().view().showDimensions();
    v.view->findChild<QToolButton*>("previewDimensions")->click();
    EXPECT_EQ(v.m().view().showDimensions(), !dims);
    EXPECT_NE(v.view->caption().find("Showing 2 toolpaths."), std::string::npos) << v.view->caption();
    v.finishBuilds(); // a build with no scene to show it changes nothing visible and does not crash
    EXPECT_FALSE(v.view->building());
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

TEST(PreviewSimulate, AnimationBudgetsFollowTheFastPreviewFlag) {
    EXPECT_EQ(PreviewView::animationBudget(true), (PreviewView::AnimationBudget{300'000, 360, 50'331'648}));
    EXPECT_EQ(PreviewView::animationBudget(false), (PreviewView::AnimationBudget{800'000, 560, 167'772'160}));
}

TEST(PreviewSimulate, TheAnimationKeyFollowsEverythingThePlayedCodeDependsOn) {
    ViewHarness v;
    AppModel& m = v.m();
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"export flag", [&] { m.document().mutate("Export", [&](Project& p) { p.toolpaths.mutate()[0].exportEnabled = false; }); }},
        {"layer output",
         [&] {
             m.document().mutate("Output", [&](Project& p) {
                 const Uuid layer = p.layerID((*p.toolpaths)[1]);
                 for (Layer& l : p.layers.mutate())
                     if (l.id == layer) l.output = false;
             });
         }},
        {"back on", [&] { m.document().mutate("Back", [&](Project& p) {
             p.toolpaths.mutate()[0].exportEnabled = true;
             for (Layer& l : p.layers.mutate()) l.output = true;
         }); }},
        {"move count",
         [&] {
             const ToolpathSpec s = (*m.document().project().toolpaths)[1];
             ToolpathResult r = m.generation().results().at(s.id);
             r.moves.edit().pop_back();
             m.generation().publish(r, s, m.document().project());
         }},
        {"last x/y",
         [&] {
             const ToolpathSpec s = (*m.document().project().toolpaths)[1];
             ToolpathResult r = m.generation().results().at(s.id);
             Move& last = r.moves.edit().back();
             last.to = Vec3(last.to.x + 1, last.to.y, last.to.z);
             m.generation().publish(r, s, m.document().project());
         }},
        {"job", [&] { m.document().mutate("Thickness", [&](Project& p) { p.job.thickness = 19; }); }},
        {"arcs", [&] { m.settings().setValue("export.arcs", false); }},
        {"spindle on", [&] { m.settings().setValue("export.spindleOn", false); }},
        {"spindle delay", [&] { m.settings().setValue("export.spindleDelay", 2.0); }},
        {"park", [&] {
             ToolChangeSettings park = m.exports().toolChangeSettings();
             park.enabled = !park.enabled;
             m.exports().setToolChangeSettings(park);
         }},
        {"play", [&] { m.settings().setValue(PreviewView::playKey, std::string("laser")); }},
        {"selected router", [&] {
             RouterMachine r;
             r.id = Uuid::random();
             r.name = "Second router";
             m.machines().routers().add(r);
             m.machines().routers().setSelectedID(r.id);
         }},
        {"selected laser", [&] {
             LaserMachine l;
             l.id = Uuid::random();
             l.name = "Second laser";
             m.machines().lasers().add(l);
             m.machines().lasers().setSelectedID(l.id);
         }},
    };
    std::string key = v.view->animationKey();
    for (const Change& c : changes) {
        c.apply();
        testing::settle();
        const std::string next = v.view->animationKey();
        EXPECT_NE(next, key) << c.what;
        key = next;
    }
    EXPECT_EQ(v.view->animationKey(), key) << "nothing else moves it";
}

TEST(PreviewSimulate, TheTileIsPartOfTheKey) {
    ViewHarness v;
    tileTheJob(v);
    ASSERT_GE(v.view->tileCount(), 2);
    const std::string whole = v.view->animationKey();
    v.view->setPreviewTile(1);
    EXPECT_NE(v.view->animationKey(), whole);
    EXPECT_NE(v.view->animationKey().find("|tile1"), std::string::npos);
}

TEST(PreviewSimulate, NoReloadWhileAToolpathComputesAndOneWhenItEnds) {
    ViewHarness v;
    AppModel& m = v.m();
    v.view->setSimulate(true);
    EXPECT_EQ(v.view->animationLoads(), 1);
    const Uuid hole = v.job.hole;
    m.generation().compute(hole);
    ASSERT_TRUE(m.generation().computing().contains(hole));
    testing::settle();
    m.settings().setValue("export.spindleDelay", 3.0);
    m.view().setShowDimensions(!m.view().showDimensions()); // any model change runs the reactions
    testing::settle();
    EXPECT_EQ(v.view->animationLoads(), 1) << "no reload while computing";
    ASSERT_TRUE(testing::waitUntil(m, [&] { return m.generation().computing().empty(); }));
    testing::settle();
    EXPECT_EQ(v.view->animationLoads(), 2) << "one reload when computing ends";
    v.view->setSimulate(false);
    EXPECT_FALSE(v.view->animation().animation().playing());
}

TEST(PreviewSimulate, LaserWorkWithoutALaserSaysSo) {
    ViewHarness v;
    AppModel& m = v.m();
    m.machines().lasers().setMachines({});
    m.document().mutate("No laser", [&](Project& p) { p.job.laser.reset(); });
    m.document().mutate("Laser", [&](Project& p) {
        p.toolpaths.mutate()[0].tool = Tool::laser("Beam", "Engrave", 1, 1000, 0.2);
        p.toolpaths.mutate()[0].kind = LaserCutStrategy::kindID();
        p.toolpaths.mutate().erase(p.toolpaths.mutate().begin() + 1);
    });
    const ToolpathSpec s = (*m.document().project().toolpaths)[0];
    ToolpathResult r = testing::pocketMoves(s);
    m.generation().publish(r, s, m.document().project());
    testing::settle();
    v.view->setSimulate(true);
    EXPECT_EQ(v.view->animation().animation().message(),
              std::string("This job has laser toolpaths but no laser: choose one in Job Setup."));
    EXPECT_TRUE(v.view->bar()->isVisible());
}

TEST(PreviewSimulate, AStartRequestSwitchesSimulateOnWhenTheViewShows) {
    ViewHarness v;
    v.view->hide();
    v.m().view().setSimulateAt(0.5);
    v.view->show();
    EXPECT_TRUE(v.view->simulate());
    EXPECT_FALSE(v.m().view().simulateAt()) << "the request is taken";
    EXPECT_TRUE(v.view->bar()->isVisible());
    EXPECT_TRUE(v.view->animation().animation().preparing());
    v.finishBuilds();
    const CutAnimation& a = v.view->animation().animation();
    ASSERT_FALSE(a.message()) << *a.message();
    ASSERT_GT(a.duration(), 0);
    EXPECT_NEAR(a.time(), 0.5 * a.duration(), 1e-9);
    v.view->hide();
    EXPECT_FALSE(a.playing());
}

// Leaving for the 2D view lets go of the static build, the animation's
// programs, engine and stock; a return builds both again, the animation at
// the moment it was left.
TEST(PreviewSimulate, LeavingTheViewLetsGoOfTheStocksAndAReturnBuildsThemAgain) {
    ViewHarness v;
    AppModel& m = v.m();
    v.finishBuilds();
    v.view->setSimulate(true);
    v.finishBuilds();
    CutAnimation& a = v.view->animation().animation();
    ASSERT_FALSE(a.message()) << *a.message();
    ASSERT_NE(a.stock(), nullptr);
    ASSERT_NE(a.engine(), nullptr);
    a.setTime(0.25 * a.duration());
    const double at = a.time();
    const std::weak_ptr<AnimatedStock> stock = a.stock();
    const std::weak_ptr<CutAnimationEngine> engine = a.engine();
    const int builds = v.view->stockGeneration();
    const int loads = v.view->animationLoads();

    v.view->hide();
    EXPECT_EQ(a.stock(), nullptr);
    EXPECT_EQ(a.engine(), nullptr);
    EXPECT_EQ(a.timeline(), nullptr);
    EXPECT_EQ(a.bit(), nullptr);
    EXPECT_TRUE(stock.expired());
    // A seek still running on the engine's queue holds it until its answer
    // has reached the main queue.
    v.job.h.clock.advanceUntil([&] { return engine.expired(); }, std::chrono::seconds(5));
    EXPECT_TRUE(engine.expired());
    EXPECT_TRUE(v.view->simulate()) << "Simulate stays on for the return";
    m.settings().setValue("export.spindleDelay", 3.0);
    m.view().setShowDimensions(!m.view().showDimensions());
    testing::settle();
    v.finishBuilds();
    EXPECT_EQ(v.view->animationLoads(), loads) << "a hidden view loads nothing";
    EXPECT_EQ(a.stock(), nullptr);
    EXPECT_EQ(v.view->stockGeneration(), builds);

    v.view->show();
    testing::settle();
    EXPECT_TRUE(v.view->building()) << "the return builds the static stock again";
    v.finishBuilds();
    EXPECT_EQ(v.view->stockGeneration(), builds + 1);
    EXPECT_EQ(v.view->animationLoads(), loads + 1);
    ASSERT_NE(a.stock(), nullptr);
    EXPECT_NEAR(a.time(), at, 1e-9);
}

TEST(PreviewViewPolicy, ABuildEndingAfterTheViewLeftIsDropped) {
    ViewHarness v;
    v.job.h.clock.advance(PreviewBuilds::settleSeconds);
    ASSERT_EQ(v.gate.tasks->size(), 1u) << "the build is under way";
    const int builds = v.view->stockGeneration();
    v.view->hide();
    EXPECT_FALSE(v.view->building());
    v.gate.runAll();
    v.job.h.clock.advance(0);
    EXPECT_EQ(v.view->stockGeneration(), builds) << "no stock handed to a scene no one sees";
}

} // namespace
} // namespace quarn
