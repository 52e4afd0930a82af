// The whole-job line in both machine windows and its parts on the model, over
// the model's real controllers with recording sessions.
#include <gtest/gtest.h>

#include <QApplication>

#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/tests/Laser/LaserStrategyFixture.h"
#include "QuarnCore/tests/MachineControl/ControllerTestSupport.h"
#include "QuarnUI/export/WholeJobLine.h"
#include "QuarnUI/look/Appearance.h"
#include "QuarnUI/machine/windows/CNCControlWindow.h"
#include "QuarnUI/machine/windows/LaserControlWindow.h"
#include "QuarnUI/machine/windows/MachineWindowCards.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/tests/Inspector/WidgetSupport.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/tests/fixtures/OutputViewFacets.h"
#include "QuarnUI/tests/fixtures/ProfileJob.h"

namespace quarn {
namespace {

using controllertest::RecordingSession;

// Three steps of the run sheet, the controllers over recording sessions.
struct ThreeStepRig {
    testing::ModelHarness h;
    ManualTaskQueue resume{"com.quarn.resume"};
    std::map<std::string, std::shared_ptr<RecordingSession>> grbl;

    ThreeStepRig() {
        h.m().machines().controllerKit() = [this](const std::string& noun) {
            ControllerKit kit;
            auto local = std::make_shared<RecordingSession>();
            grbl[noun] = local;
            kit.sessions = {local, std::make_shared<RecordingSession>(), std::make_shared<RecordingSession>(),
                            std::make_shared<RecordingSession>()};
            kit.services.main = &h.clock;
            kit.services.settings = &h.settings;
            kit.services.resumeQueue = &resume;
            kit.services.eventLog = [](const std::string&) {};
            kit.services.serialPorts = [] { return std::vector<std::string>{"/dev/ttyUSB0"}; };
            return kit;
        };
        h.m().exports().runSheetStepsMaker() = [](const AppModel&) {
            Tool bit;
            bit.diameter = 6;
            std::vector<RunSheetStep> steps;
            for (const char* id : {"a", "b", "c"})
                steps.emplace_back(id, std::string("File ") + id, bit, std::vector<std::string>{},
                                   std::vector<Uuid>{}, 600.0, std::vector<std::string>{}, MachineKind::router);
            return steps;
        };
        WholeJobLine::fillMachineWindowSlot();
    }
    ~ThreeStepRig() { WholeJobLineSlot::factory() = nullptr; }
    AppModel& m() { return h.m(); }
    void deliver(const std::string& noun, GrblEvent event) {
        grbl.at(noun)->emit(std::move(event));
        settle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            h.clock.runPending();
            testing::settle();
        }
    }
    void startJob(const std::string& noun, std::vector<std::string> steps) {
        LaserController& c =
            noun == "laser" ? m().machines().laserController() : m().machines().cncController();
        deliver(noun, {GrblEvent::Connected{}});
        deliver(noun, {GrblEvent::Identified{ControllerIdentity{}}});
        auto job = controllertest::streamJob(std::vector<std::string>(100, "G1 X1 F500"), "Sign");
        job.steps = std::move(steps);
        ASSERT_TRUE(c.stream(job));
        deliver(noun, {GrblEvent::Job{GrblJobState::running, 10, 100}});
    }
};

WholeJobLine* lineIn(QWidget& window) { return window.findChild<WholeJobLine*>("wholeJobLine"); }

TEST(WholeJobLine, BothWindowsFollowTheJobTheCNCRunsAndItsEnd) {
    ThreeStepRig rig;
    CNCControlWindow cnc(testing::cncWindowFacets(rig.m()));
    LaserControlWindow laser(testing::laserWindowFacets(rig.m()));
    cnc.show();
    laser.show();
    rig.settle();
    ASSERT_TRUE(lineIn(cnc) && lineIn(laser));
    // Nothing ran yet and nothing is ticked: no line.
    EXPECT_FALSE(lineIn(cnc)->isVisible());
    EXPECT_TRUE(lineIn(cnc)->text().isEmpty());

    rig.startJob("machine", {"a", "b"});
    for (QWidget* w : {static_cast<QWidget*>(&cnc), static_cast<QWidget*>(&laser)}) {
        WholeJobLine* line = lineIn(*w);
        EXPECT_TRUE(line->isVisible());
        EXPECT_TRUE(line->text().startsWith("Step 1 of 3: File a \u00B7 whole job about ")) << line->text().toStdString();
    }
    testing::saveScreenshot(cnc, "whole-job-line-cnc");

    // The job ends: its steps are ticked and the line moves on to the next file.
    rig.deliver("machine", {GrblEvent::JobFinished{}});
    rig.deliver("machine", {GrblEvent::Job{GrblJobState::none, 100, 100}});
    EXPECT_EQ(rig.m().document().project().runSheet->done, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(lineIn(laser)->text(), "Step 3 of 3: File c \u00B7 whole job about 10 min left");
}

TEST(WholeJobLine, TheLaserJobCountsWhenTheCNCRunsNothingOfThisJob) {
    ThreeStepRig rig;
    LaserControlWindow laser(testing::laserWindowFacets(rig.m()));
    laser.show();
    rig.settle();
    rig.startJob("machine", {"zz"}); // an older job: its key names no step
    rig.startJob("laser", {"c"});
    ASSERT_TRUE(lineIn(laser));
    EXPECT_TRUE(lineIn(laser)->text().startsWith("Step 3 of 3: File c \u00B7 whole job about "))
        << lineIn(laser)->text().toStdString();
    EXPECT_EQ(rig.m().exports().wholeJobLine(), lineIn(laser)->text().toStdString());
}

TEST(WholeJobLine, LookingNeverMakesAController) {
    ThreeStepRig rig;
    Project p = rig.m().document().project();
    p.runSheet.mutate().done = {"a"};
    rig.m().document().setProject(std::move(p));
    EXPECT_EQ(rig.m().exports().wholeJobLine(), "Step 2 of 3: File b \u00B7 whole job about 20 min left");
    WholeJobLine line(rig.m().exports(), rig.m().machines(), rig.m());
    EXPECT_EQ(line.text().toStdString(), *rig.m().exports().wholeJobLine());
    EXPECT_EQ(rig.m().machines().madeCNCController(), nullptr);
    EXPECT_EQ(rig.m().machines().madeLaserController(), nullptr);
    EXPECT_TRUE(rig.grbl.empty());
}

// A tiled job with a picture engraving big enough that its steps are made on
// the worker, beside a few small cuts.
struct TiledPictureRig {
    testing::ModelHarness h;
    AppModel& m() { return h.m(); }

    TiledPictureRig() {
        Project p = m().document().project();
        p.job.width = 700;
        p.job.height = 450;
        p.job.thickness = 4;
        p.job.tiling.enabled = true;
        p.job.tiling.tileWidth = 300;
        p.job.tiling.tileHeight = 300;
        const PlacedImage image = lasertest::ringPicture(640, 420);
        p.paths.push_back(VectorPath(image.frameID, lasertest::rect(250, 100, 64, 42), true));
        p.images.mutate().push_back(image);
        ToolpathSpec picture = lasertest::laserSpec("laser-image");
        picture.name = "Picture";
        picture.parameters.set("imageMode", "grayscale");
        picture.parameters.set("lineInterval", 0.1);
        picture.pathIDs = {image.frameID};
        p.toolpaths.mutate().push_back(picture);
        m().document().setProject(p);
        ToolpathResult result = ToolpathGenerator::generate(picture, p, ToolpathRegistry::shared());
        result.summarize();
        m().generation().publish(result, picture, m().document().project());
    }
    // A small laser cut, as the material test adds 25 of them.
    void addCut(int k) {
        Project p = m().document().project();
        const Uuid path = Uuid::random();
        p.paths.push_back(VectorPath(path, lasertest::rect(20 + 12 * (k % 5), 20 + 12 * (k / 5), 10, 10), true));
        ToolpathSpec cut = lasertest::laserSpec("laser-cut");
        cut.name = "Test " + std::to_string(k + 1);
        cut.pathIDs = {path};
        p.toolpaths.mutate().push_back(cut);
        m().document().setProject(p);
        ToolpathResult r = ToolpathGenerator::generate(cut, p, ToolpathRegistry::shared());
        r.summarize();
        m().generation().publish(r, cut, m().document().project());
    }
    // Lets the background pool's pass land; no more than a minute. The
    // estimates timed meanwhile stay on the model's clock, which is not run,
    // so no pass follows from them.
    bool landed(const std::function<bool()>& done) { return testing::settleUntil(done); }
};

// The line of a tiled job with a picture engraving is made on a worker: asking
// for it on the main thread clips and decodes nothing there, and the line
// follows once the pass lands.
TEST(WholeJobLine, ATiledPictureJobsLineIsMadeOffTheMainThread) {
    TiledPictureRig rig;
    const auto& results = rig.m().generation().results();
    std::size_t moves = 0;
    for (const auto& [id, r] : results) moves += r.moves.size();
    EXPECT_GT(moves, 250'000u) << "the picture is a large job";
    const std::size_t before = MoveList::piecesDecodedOnThisThread();
    EXPECT_FALSE(rig.m().exports().wholeJobLine()); // nothing finished yet
    WholeJobLine line(rig.m().exports(), rig.m().machines(), rig.m());
    line.refresh();
    EXPECT_EQ(MoveList::piecesDecodedOnThisThread(), before);
    EXPECT_EQ(rig.m().exports().stepsMade(), 1u);
    ASSERT_TRUE(rig.landed([&] { return rig.m().exports().runSheetSteps().size() >= 2; }));
    const auto steps = rig.m().exports().runSheetSteps();
    // With the first file ticked, the line names the second.
    Project p = rig.m().document().project();
    p.runSheet.mutate().done = {steps[0].id};
    rig.m().document().setProject(std::move(p));
    const auto text = rig.m().exports().wholeJobLine();
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("Step 2 of " + std::to_string(steps.size()) + ": " + steps[1].title)) << *text;
    EXPECT_EQ(MoveList::piecesDecodedOnThisThread(), before);
}

// Twenty-five toolpaths added one after another, the line asked for after
// each, cost the pass under way and one more, not one each.
TEST(WholeJobLine, TwentyFiveAddedToolpathsCostOnePassNotTwentyFive) {
    TiledPictureRig rig;
    ASSERT_TRUE(rig.landed([&] { return rig.m().exports().runSheetSteps().size() >= 2; }));
    const std::size_t passes = rig.m().exports().stepsMade();
    for (int k = 0; k < 25; ++k) {
        rig.addCut(k);
        (void)rig.m().exports().wholeJobLine();
    }
    const auto named = [&] {
        for (const RunSheetStep& step : rig.m().exports().runSheetSteps())
            for (const std::string& name : step.toolpathNames)
                if (name == "Test 25") return true;
        return false;
    };
    ASSERT_TRUE(rig.landed(named));
    EXPECT_LE(rig.m().exports().stepsMade() - passes, 2u);
}

// A router job of tens of thousands of moves has its steps made on the
// worker too, a small one at once.
TEST(WholeJobLine, AJobOfTensOfThousandsOfMovesHasItsStepsMadeOnTheWorker) {
    struct Case {
        std::size_t moves;
        bool atOnce;
    } cases[] = {{1'000, true}, {25'000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moves);
        std::vector<Move> moves;
        for (std::size_t i = 0; i < c.moves; ++i)
            moves.push_back(Move(MoveKind::feed, Vec3{10.0 + double(i % 100), 10.0 + double(i / 1000), -1}));
        testing::ProfileJob job(std::move(moves));
        AppModel& m = job.h.m();
        EXPECT_EQ(!m.exports().runSheetSteps().empty(), c.atOnce);
        ASSERT_TRUE(testing::settleUntil([&] { return !m.exports().runSheetSteps().empty(); }));
    }
}

// The background is stronger in the dark scheme than in the light one.
TEST(WholeJobLine, DarkSchemeFillsMoreStrongly) {
    ThreeStepRig rig;
    Project p = rig.m().document().project();
    p.runSheet.mutate().done = {"a"};
    rig.m().document().setProject(std::move(p));
    double alpha[2];
    int i = 0;
    for (const QPalette& palette : {lightPalette(), darkPalette()}) {
        WholeJobLine line(rig.m().exports(), rig.m().machines(), rig.m());
        line.setPalette(palette);
        line.resize(400, 40);
        const QImage image = line.grab().toImage();
        const QColor corner = image.pixelColor(image.width() / 2, 3);
        const QColor window = palette.color(QPalette::Window);
        alpha[i++] = std::abs(corner.blueF() - corner.redF()) - std::abs(window.blueF() - window.redF());
        if (i == 2) testing::saveScreenshot(line, "whole-job-line-dark");
    }
    EXPECT_GT(alpha[1], alpha[0]);
    EXPECT_GT(alpha[0], 0);
}

} // namespace
} // namespace quarn
