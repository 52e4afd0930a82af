// The whole-job line in both machine windows and its parts on the model, over
// the model's real controllers with recording sessions.
#include <gtest/gtest.h>

#include <QApplication>

#include "QuarnCore/tests/MachineControl/ControllerTestSupport.h"
#include "QuarnUI/export/WholeJobLine.h"
#include "QuarnUI/look/Appearance.h"
#include "QuarnUI/machine/windows/CNCControlWindow.h"
#include "QuarnUI/machine/windows/LaserControlWindow.h"
#include "QuarnUI/machine/windows/MachineWindowCards.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/tests/Inspector/WidgetSupport.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/tests/fixtures/OutputViewFacets.h"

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
